#pragma once
// Bounces: audio renders recorded from watched folders, their export sessions,
// links to projects and version numbers; the bounce folders, the watch
// settings and the bounces waiting for an unsaved Live document.
//
// Nothing here opens a transaction or reads the clock: callers pass `now` and
// wrap several calls in their own transaction when they must be atomic.

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "library/store/sql_value.hpp"

namespace library::bounces {

// Who made a link: Live's own log at render time, the user, or a later match.
enum class LinkKind { live_log, manual, matched_later };
std::string_view link_kind_name(LinkKind kind);
std::optional<LinkKind> parse_link_kind(std::string_view word);

// The project filter's bounce condition.
enum class BounceCondition { any, some, none, stale };
std::string_view condition_name(BounceCondition c);
std::optional<BounceCondition> parse_condition(std::string_view word);

struct Bounce {
  std::int64_t id = 0;
  std::string path;
  std::string file_name;
  std::string format;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::string head_hash;
  std::optional<double> duration_seconds;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> channels;
  std::optional<bool> live_signature;
  std::int64_t exported_at = 0;
  std::int64_t session_id = 0;
  std::optional<std::string> project_root;
  std::optional<std::int64_t> project_id;  // the project whose root_path is project_root
  std::optional<std::string> set_path;
  std::optional<std::string> link_kind;
  std::optional<std::string> link_route;
  double confidence = 0;
  std::optional<std::string> pending_session;
  std::string state;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> link_reasons;
  std::optional<std::int64_t> confirmed_at;
  std::optional<std::int64_t> version;  // only while numbered under the current root
  bool operator==(const Bounce&) const = default;
};

// A probed audio file to record.
struct NewBounce {
  std::string path;
  std::string format;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::string head_hash;
  std::optional<double> duration_seconds;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> channels;
  std::optional<bool> live_signature;
  std::int64_t exported_at = 0;
  std::optional<std::int64_t> session_id;  // absent: the bounce opens its own session
  std::optional<std::string> project_root;
  std::optional<std::string> set_path;
  std::optional<LinkKind> link_kind;
  std::optional<std::string> link_route;
  double confidence = 0;
  std::optional<std::string> pending_session;
  std::int64_t now = 0;
};

struct Counts {
  std::int64_t total = 0;     // not dismissed
  std::int64_t unlinked = 0;  // present, no root or a root that names no project
  std::int64_t missing = 0;
  std::int64_t pending = 0;  // not dismissed, waiting on an unsaved document
  bool operator==(const Counts&) const = default;
};

// The stored (version, version_root) of a row, unmasked.
using Numbering = std::pair<std::optional<std::int64_t>, std::optional<std::string>>;

struct BounceFolder {
  std::string path;
  bool enabled = true;
  std::int64_t added_at = 0;
  bool operator==(const BounceFolder&) const = default;
};

struct RebounceFacts {
  std::string root_path;
  bool needs_rebounce = false;
  std::optional<std::int64_t> newest_set_mtime;  // newest non-backup set
};

// ---- SQL text shared with the project queries. Aliases are fixed SQL aliases
// of the caller's own statement, never outside input.

// The 26 expressions every bounce read selects, for the alias "b".
const std::string& columns_sql();
// True when the bounce has no root or its root names no project.
std::string unlinked_sql(std::string_view alias);
// 1 when the project's newest non-backup set is more than 120 s newer than its
// newest present bounce, else 0.
std::string rebounce_sql(std::string_view alias);
// The project filter's bounce condition; none for "any".
std::optional<std::string> filter_sql(BounceCondition condition, std::string_view alias);
// Bounce count, first bounce of the newest session, needs-rebounce flag.
std::string row_columns_sql(std::string_view alias);

// ---- Reads

// SELECT columns_sql() FROM bounces b <tail>, with ?1, ?2 ... bound in order.
Result<std::vector<Bounce>> query(Library& lib, std::string_view tail, std::span<const SqlValue> params);
// One bounce from a row of columns_sql(), by position.
Result<Bounce> row(SQLite::Statement& s);
Result<std::optional<Bounce>> get(Library& lib, std::int64_t id);
Result<std::optional<Bounce>> by_path(Library& lib, std::string_view path);
Result<std::optional<std::string>> path_of(Library& lib, std::int64_t id);
Result<std::vector<Bounce>> for_project(Library& lib, std::string_view root);
Result<std::vector<Bounce>> unlinked(Library& lib);
Result<Counts> counts(Library& lib);
Result<Numbering> numbering_of(Library& lib, std::int64_t id);
// The recorded bounce a newly seen file is a moved copy of.
Result<std::optional<Bounce>> find_moved(Library& lib, std::int64_t size, std::string_view head_hash,
                                         std::int64_t mtime);
// The root of the project a Live Set belongs to: its scanned project, else the
// nearest ancestor folder that is a project root.
Result<std::optional<std::string>> project_for_set(Library& lib, std::string_view set_path);
// The last component of a path, or the whole text when it has none.
std::string file_name_of(std::string_view path);

// ---- Writes

Result<Bounce> insert_or_update(Library& lib, const NewBounce& n);
Result<void> renumber_re_export(Library& lib, std::int64_t id, std::int64_t old_session,
                               std::optional<std::int64_t> new_session, const Numbering& before);
Result<std::optional<Bounce>> link(Library& lib, std::int64_t id, const std::optional<std::string>& root,
                                   LinkKind kind, std::string_view route, double confidence, std::int64_t now);
Result<bool> forget(Library& lib, std::int64_t id, std::int64_t now);
Result<bool> restore(Library& lib, std::int64_t id, std::int64_t now);
Result<void> move_to(Library& lib, std::int64_t id, std::string_view new_path, std::int64_t mtime, std::int64_t now);
Result<bool> mark_missing(Library& lib, std::string_view path, std::int64_t now);
Result<bool> mark_present(Library& lib, std::string_view path, std::int64_t now);

// ---- Folders, settings, pending sessions

Result<void> add_folder(Library& lib, std::string_view path, std::int64_t now);
Result<bool> remove_folder(Library& lib, std::string_view path);
Result<std::vector<BounceFolder>> folders(Library& lib);
// "bounce_watch": on unless stored exactly "off".
Result<bool> watch_enabled(Library& lib);
// "bounce_min_seconds": an unsigned 32-bit whole number, else 10.
Result<double> min_seconds(Library& lib);
Result<std::optional<std::int64_t>> seen_until(Library& lib);
Result<void> set_seen_until(Library& lib, std::int64_t time);
Result<std::vector<std::string>> project_roots(Library& lib);
Result<std::vector<std::string>> pending_sessions(Library& lib);
Result<bool> has_pending(Library& lib);
// Links every waiting bounce of `key` to the set it was saved as.
Result<std::int64_t> link_pending(Library& lib, std::string_view key, std::string_view set_path, std::int64_t now);
Result<std::int64_t> clear_pending(Library& lib, std::string_view key, std::int64_t now);
Result<std::vector<std::int64_t>> unlinked_in_session(Library& lib, std::int64_t session_id);
// The export sessions of the rows waiting on the pending key.
Result<std::vector<std::int64_t>> sessions_pending_on(Library& lib, std::string_view key);
// How many bounces the export session holds.
Result<std::int64_t> session_size(Library& lib, std::int64_t session_id);
// After a scan: gives unlinked bounces the project their set now belongs to.
Result<std::int64_t> relink_by_set_path(Library& lib);
Result<std::optional<RebounceFacts>> rebounce_facts(Library& lib, std::int64_t project_id);

}  // namespace library::bounces
