/*
 * Keeps the `bounces` table: it records exported audio files, links them to projects and sets,
 * groups them in sessions and numbers their versions. Whole bounces are read through query, which
 * joins columns_sql with a caller's tail, and row, which takes the columns by position.
 * insert_or_update is the way in for a file; it writes facts and link apart and calls
 * renumber_re_export when the file has changed. Forgotten bounces stay as rows in state
 * 'dismissed', which many statements here filter out. The folders and settings of the watch are
 * kept alongside.
 */
#include "library/bounces/bounces.hpp"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "als_core/volumes.hpp"
#include "library/query/meta.hpp"
#include "store/sql_util.hpp"

namespace library::bounces {

namespace {

// How much newer than the last export a set file must be before the project counts as stale; see
// rebounce_sql.
constexpr std::int64_t kRebounceSlackSeconds = 120;
// How far the recorded and the found mtime may lie apart, either way, for find_moved to take both
// for one file.
constexpr std::int64_t kMovedMtimeSlackSeconds = 2;
// Used by min_seconds when the setting is absent or is not a number.
constexpr double kMinSecondsDefault = 10;

using detail::fail;

void bind_text_opt(SQLite::Statement& s, int i, const std::optional<std::string>& v) { detail::bind_opt(s, i, v); }
void bind_i64_opt(SQLite::Statement& s, int i, const std::optional<std::int64_t>& v) { detail::bind_opt(s, i, v); }
// For this and the next helper, an absent value is bound as NULL, so "not known" stays distinct
// from 0 or false in the table.
void bind_f64_opt(SQLite::Statement& s, int i, const std::optional<double>& v) {
  if (v) s.bind(i, *v);
  else s.bind(i);
}
void bind_bool_opt(SQLite::Statement& s, int i, const std::optional<bool>& v) {
  if (v) s.bind(i, *v ? 1 : 0);
  else s.bind(i);
}

// Narrows a query to its first row; an error passes through, and no rows become an empty optional
// rather than an error.
Result<std::optional<Bounce>> first(Result<std::vector<Bounce>> rows) {
  if (!rows) return fail(rows);
  if (rows->empty()) return std::optional<Bounce>{};
  return std::optional<Bounce>(std::move(rows->front()));
}

// For reading a row back right after writing it, where a missing row is an error and not an
// ordinary empty answer.
Result<Bounce> get_or_gone(Library& lib, std::int64_t id) {
  auto b = get(lib, id);
  if (!b) return fail(b);
  if (!*b) return std::unexpected(LibraryError::message("the bounce went"));
  return std::move(**b);
}

}  // namespace

// These words are stored in `link_kind`, and statements below compare with 'manual' and write
// 'matched_later' as literals. Changing a word here means changing those and the stored rows.
std::string_view link_kind_name(LinkKind kind) {
  switch (kind) {
    case LinkKind::live_log: return "live_log";
    case LinkKind::manual: return "manual";
    case LinkKind::matched_later: return "matched_later";
  }
  return "manual";
}

// The reverse of link_kind_name. The match is exact, so another spelling or case gives nothing
// instead of falling back to "manual".
std::optional<LinkKind> parse_link_kind(std::string_view word) {
  if (word == "live_log") return LinkKind::live_log;
  if (word == "manual") return LinkKind::manual;
  if (word == "matched_later") return LinkKind::matched_later;
  return std::nullopt;
}

std::string_view condition_name(BounceCondition c) {
  switch (c) {
    case BounceCondition::any: return "any";
    case BounceCondition::some: return "some";
    case BounceCondition::none: return "none";
    case BounceCondition::stale: return "stale";
  }
  return "any";
}

// An unknown word gives nothing, which lets the caller tell it from a real "any".
std::optional<BounceCondition> parse_condition(std::string_view word) {
  if (word == "any") return BounceCondition::any;
  if (word == "some") return BounceCondition::some;
  if (word == "none") return BounceCondition::none;
  if (word == "stale") return BounceCondition::stale;
  return std::nullopt;
}

// ------------------------------------------------------------ SQL text

const std::string& columns_sql() {
  // row reads these by index, 0 for `b.id` to 25 for the version, so both must change together.
  // The table has to carry the alias `b`. The last column hides a version counted under another
  // root: after a move from project A to B, A's number is not shown as B's.
  static const std::string text =
      "b.id, b.path, b.file_name, b.format, b.size, b.mtime, b.head_hash, b.duration_seconds, b.sample_rate, "
      "b.channels, b.live_signature, b.exported_at, b.session_id, b.project_root, "
      "(SELECT p.id FROM projects p WHERE p.root_path = b.project_root), b.set_path, b.link_kind, b.link_route, "
      "b.confidence, b.pending_session, b.state, b.created_at, b.updated_at, b.link_reasons, b.confirmed_at, "
      "CASE WHEN b.version_root IS b.project_root THEN b.version END";
  return text;
}

// `a` is the alias of a bounces row. A root that no longer names any project counts as unlinked
// too, not just a NULL one.
std::string unlinked_sql(std::string_view a) {
  return fmt::format("({0}.project_root IS NULL OR NOT EXISTS (SELECT 1 FROM projects po_ WHERE po_.root_path = "
                     "{0}.project_root))",
                     a);
}

// `a` is the alias of a projects row. With a last export at 1000, a set saved at 1120 gives 0 and
// one saved at 1121 gives 1, since + binds tighter than >. Without set files or without a present
// bounce the comparison is NULL, which COALESCE turns into 0. Backups do not count as saves.
std::string rebounce_sql(std::string_view a) {
  return fmt::format(
      "COALESCE((SELECT MAX(sf_.mtime) FROM set_files sf_ WHERE sf_.project_id = {0}.id AND sf_.is_backup = 0) > "
      "(SELECT MAX(b_.exported_at) FROM bounces b_ WHERE b_.project_root = {0}.root_path AND b_.state <> "
      "'dismissed' AND b_.state = 'present') + {1}, 0)",
      a, kRebounceSlackSeconds);
}

// Nothing for `any`, so the caller adds no condition at all. `some` and `none` count missing
// bounces as well, while `stale` looks only at present ones. A project without a bounce is `none`,
// not `stale`.
std::optional<std::string> filter_sql(BounceCondition condition, std::string_view a) {
  const auto some = fmt::format(
      "EXISTS (SELECT 1 FROM bounces bf_ WHERE bf_.project_root = {}.root_path AND bf_.state <> 'dismissed')", a);
  switch (condition) {
    case BounceCondition::any: return std::nullopt;
    case BounceCondition::some: return some;
    case BounceCondition::none: return fmt::format("NOT {}", some);
    case BounceCondition::stale: return fmt::format("({}) = 1", rebounce_sql(a));
  }
  return std::nullopt;
}

// Gives three columns: the number of bounces, the id of the earliest present bounce in the newest
// session, and the stale flag. If session 5 has exports at 10 and 20 and session 3 one at 15, the
// newest export is the one at 20, so the id is that of session 5's export at 10.
std::string row_columns_sql(std::string_view a) {
  return fmt::format(
      "(SELECT count(*) FROM bounces bc_ WHERE bc_.project_root = {0}.root_path AND bc_.state <> 'dismissed'), "
      "(SELECT bp_.id FROM bounces bp_ WHERE bp_.project_root = {0}.root_path AND bp_.state <> 'dismissed' AND "
      "bp_.state = 'present' AND bp_.session_id = (SELECT bn_.session_id FROM bounces bn_ WHERE bn_.project_root = "
      "{0}.root_path AND bn_.state <> 'dismissed' AND bn_.state = 'present' ORDER BY bn_.exported_at DESC, bn_.id "
      "DESC LIMIT 1) ORDER BY bp_.exported_at, bp_.id LIMIT 1), {1}",
      a, rebounce_sql(a));
}

// ------------------------------------------------------------ reads

Result<Bounce> row(SQLite::Statement& s) {
  // Expects a statement that stands on a row and selects columns_sql() first, in its order.
  return detail::guarded([&] {
    using namespace detail;
    Bounce b;
    b.id = col_i64(s.getColumn(0));
    b.path = col_text(s.getColumn(1));
    b.file_name = col_text(s.getColumn(2));
    b.format = col_text(s.getColumn(3));
    b.size = col_i64(s.getColumn(4));
    b.mtime = col_i64(s.getColumn(5));
    b.head_hash = col_text(s.getColumn(6));
    b.duration_seconds = col_opt_f64(s.getColumn(7));
    b.sample_rate = col_opt_i64(s.getColumn(8));
    b.channels = col_opt_i64(s.getColumn(9));
    b.live_signature = col_opt_flag(s.getColumn(10));
    b.exported_at = col_i64(s.getColumn(11));
    b.session_id = col_i64(s.getColumn(12));
    b.project_root = col_opt_text(s.getColumn(13));
    b.project_id = col_opt_i64(s.getColumn(14));
    b.set_path = col_opt_text(s.getColumn(15));
    b.link_kind = col_opt_text(s.getColumn(16));
    b.link_route = col_opt_text(s.getColumn(17));
    b.confidence = col_f64(s.getColumn(18));
    b.pending_session = col_opt_text(s.getColumn(19));
    b.state = col_text(s.getColumn(20));
    b.created_at = col_i64(s.getColumn(21));
    b.updated_at = col_i64(s.getColumn(22));
    b.link_reasons = col_opt_text(s.getColumn(23));
    b.confirmed_at = col_opt_i64(s.getColumn(24));
    b.version = col_opt_i64(s.getColumn(25));
    return b;
  });
}

// `tail` becomes part of the SQL text and may use the alias `b`; values belong in `params`, as ?1
// onwards. A row that cannot be read fails the whole query, so no partial list is returned.
Result<std::vector<Bounce>> query(Library& lib, std::string_view tail, std::span<const SqlValue> params) {
  return detail::guarded([&]() -> Result<std::vector<Bounce>> {
    const auto sql = fmt::format("SELECT {} FROM bounces b {}", columns_sql(), tail);
    auto s = lib.cached(sql.c_str());
    detail::bind_all(*s, params);
    std::vector<Bounce> out;
    while (s->executeStep()) {
      auto b = row(*s);
      if (!b) return fail(b);
      out.push_back(std::move(*b));
    }
    return out;
  });
}

// Finds dismissed bounces too, unlike path_of; callers that care must look at the state.
Result<std::optional<Bounce>> get(Library& lib, std::int64_t id) {
  const SqlValue p[] = {id};
  return first(query(lib, "WHERE b.id = ?1", p));
}

Result<std::optional<Bounce>> by_path(Library& lib, std::string_view path) {
  const SqlValue p[] = {std::string(path)};
  return first(query(lib, "WHERE b.path = ?1", p));
}

// A dismissed bounce answers like an unknown id. A missing one still gives its last recorded path.
Result<std::optional<std::string>> path_of(Library& lib, std::int64_t id) {
  return detail::guarded([&]() -> std::optional<std::string> {
    auto s = lib.cached("SELECT path FROM bounces WHERE id = ?1 AND state <> 'dismissed'");
    s->bind(1, static_cast<int64_t>(id));
    if (!s->executeStep()) return std::nullopt;
    return detail::col_text(s->getColumn(0));
  });
}

// Newest export first, with the higher id first on a tie. Missing files are part of the list.
Result<std::vector<Bounce>> for_project(Library& lib, std::string_view root) {
  const SqlValue p[] = {std::string(root)};
  return query(lib, "WHERE b.project_root = ?1 AND b.state <> 'dismissed' ORDER BY b.exported_at DESC, b.id DESC",
               p);
}

// Only files that are present; one whose root names no project is included through unlinked_sql.
Result<std::vector<Bounce>> unlinked(Library& lib) {
  static const std::string tail =
      fmt::format("WHERE {} AND b.state = 'present' ORDER BY b.exported_at DESC, b.id DESC", unlinked_sql("b"));
  return query(lib, tail, {});
}

// SQLite comparisons yield 0 or 1, so each sum counts the rows where its condition holds. Over an
// empty table sum is NULL, hence the COALESCE. A missing bounce adds to both the first and the
// third number.
Result<Counts> counts(Library& lib) {
  return detail::guarded([&] {
    static const std::string sql = fmt::format(
        "SELECT COALESCE(sum(b.state <> 'dismissed'), 0), COALESCE(sum({} AND b.state = 'present'), 0), "
        "COALESCE(sum(b.state = 'missing'), 0), COALESCE(sum(b.pending_session IS NOT NULL AND b.state <> "
        "'dismissed'), 0) FROM bounces b",
        unlinked_sql("b"));
    auto s = lib.cached(sql.c_str());
    s->executeStep();
    using detail::col_i64;
    return Counts{col_i64(s->getColumn(0)), col_i64(s->getColumn(1)), col_i64(s->getColumn(2)),
                  col_i64(s->getColumn(3))};
  });
}

// Raw values, unlike the version in columns_sql, which is hidden under another root.
// renumber_re_export needs them this way to see whether a write has changed the numbering. An
// unknown id gives an empty Numbering.
Result<Numbering> numbering_of(Library& lib, std::int64_t id) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT version, version_root FROM bounces WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    if (!s->executeStep()) return Numbering{};
    return Numbering{detail::col_opt_i64(s->getColumn(0)), detail::col_opt_text(s->getColumn(1))};
  });
}

// Looks for a recorded bounce that the file at hand may be, under a new path. Size and head hash
// must be equal and the mtime within 2 s: 998 to 1002 for a file at 1000. Bounces already marked
// missing are tried first, then the lower id.
Result<std::optional<Bounce>> find_moved(Library& lib, std::int64_t size, std::string_view head_hash,
                                         std::int64_t mtime) {
  const SqlValue p[] = {size, std::string(head_hash), mtime, kMovedMtimeSlackSeconds};
  auto candidates = query(lib,
                          "WHERE b.size = ?1 AND b.head_hash = ?2 AND abs(b.mtime - ?3) <= ?4 AND b.state IN "
                          "('present', 'missing') ORDER BY (b.state = 'missing') DESC, b.id",
                          p);
  if (!candidates) return fail(candidates);
  for (auto& c : *candidates) {
    // status sets `ec` for a path that does not exist, so no error means the recorded file is
    // there and this one is something else, such as a copy.
    std::error_code ec;
    (void)std::filesystem::status(c.path, ec);
    if (!ec) continue;  // the file is still where it was recorded
    if (als_core::volumes::unreachable_volume(c.path)) continue;  // its drive is only away
    return std::optional<Bounce>(std::move(c));
  }
  return std::optional<Bounce>{};
}

// Two steps: a set already known gives its own project; otherwise the nearest folder above it that
// is a project root wins. Empty if neither is found.
Result<std::optional<std::string>> project_for_set(Library& lib, std::string_view set_path) {
  return detail::guarded([&]() -> std::optional<std::string> {
    {
      auto s = lib.cached("SELECT p.root_path FROM set_files s JOIN projects p ON p.id = s.project_id WHERE s.path = ?1");
      s->bind(1, std::string(set_path));
      if (s->executeStep()) return detail::col_text(s->getColumn(0));
    }
    auto s = lib.cached("SELECT root_path FROM projects WHERE root_path = ?1");
    // For "/m/Song/old/a.als" this tries "/m/Song/old", "/m/Song" and "/m", then stops before "/".
    // Going from the inside out lets a nested project win over the one around it.
    std::filesystem::path folder = std::filesystem::path(std::string(set_path)).parent_path();
    // The file-system root itself is never a project folder.
    while (!folder.empty() && folder.has_relative_path()) {
      s->reset();
      s->bind(1, folder.native());
      if (s->executeStep()) return detail::col_text(s->getColumn(0));
      folder = folder.parent_path();
    }
    return std::nullopt;
  });
}

// "a/b.wav" gives "b.wav" and "a/b/" gives "b". Where there is no name, as for "/" or "a/..", the
// whole path comes back, so a non-empty path does not give an empty name.
std::string file_name_of(std::string_view path) {
  // The last normal component; "." components are skipped and ".." or a bare
  // root has no name.
  std::string_view last;
  bool any = false;
  std::size_t i = 0;
  // The bound includes path.size() so that the text after the last slash gets its turn; `i` then
  // becomes size + 1 and ends the loop, for an empty path as well.
  while (i <= path.size()) {
    const auto j = std::min(path.find('/', i), path.size());
    const auto part = path.substr(i, j - i);
    if (!part.empty() && !(part == "." && (any || i > 0))) {
      last = part;
      any = true;
    }
    i = j + 1;
  }
  if (!any || last == "." || last == "..") return std::string(path);
  return std::string(last);
}

// ------------------------------------------------------------ writes

namespace {

// The file's facts, from parameter `first` on: format, size, mtime, head
// hash, duration, sample rate, channels, Live's signature, export time.
void bind_facts(SQLite::Statement& s, int first, const NewBounce& n) {
  // Takes nine slots in a row: 3 to 11 in insert_new, 2 to 10 in update_facts. A field added here
  // shifts the numbers that follow in both statements.
  s.bind(first, n.format);
  s.bind(first + 1, static_cast<int64_t>(n.size));
  s.bind(first + 2, static_cast<int64_t>(n.mtime));
  s.bind(first + 3, n.head_hash);
  bind_f64_opt(s, first + 4, n.duration_seconds);
  bind_i64_opt(s, first + 5, n.sample_rate);
  bind_i64_opt(s, first + 6, n.channels);
  bind_bool_opt(s, first + 7, n.live_signature);
  s.bind(first + 8, static_cast<int64_t>(n.exported_at));
}

// Its link, from parameter `first` on: project root, set, kind, route,
// confidence, pending session.
void bind_link(SQLite::Statement& s, int first, const NewBounce& n, const std::optional<std::string>& root) {
  // Takes six slots in a row: 13 to 18 in insert_new, 2 to 7 in update_link. The root comes in
  // apart from `n`, as insert_or_update may have found it from the set.
  bind_text_opt(s, first, root);
  bind_text_opt(s, first + 1, n.set_path);
  if (n.link_kind) s.bind(first + 2, std::string(link_kind_name(*n.link_kind)));
  else s.bind(first + 2);
  bind_text_opt(s, first + 3, n.link_route);
  s.bind(first + 4, n.confidence);
  bind_text_opt(s, first + 5, n.pending_session);
}

// A bounce not seen before, in its own session unless it joins one.
Result<Bounce> insert_new(Library& lib, const NewBounce& n, const std::optional<std::string>& root) {
  auto id = detail::guarded([&] {
    auto s = lib.cached(
        "INSERT INTO bounces(path, file_name, format, size, mtime, head_hash, duration_seconds, sample_rate, "
        "channels, live_signature, exported_at, session_id, project_root, set_path, link_kind, link_route, "
        "confidence, pending_session, state, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, 'present', ?19, ?19)");
    s->bind(1, n.path);
    s->bind(2, file_name_of(n.path));
    bind_facts(*s, 3, n);
    // 0 stands in until the row has an id, which the update below then uses as its session.
    s->bind(12, static_cast<int64_t>(n.session_id.value_or(0)));
    bind_link(*s, 13, n, root);
    s->bind(19, static_cast<int64_t>(n.now));
    s->exec();
    return static_cast<std::int64_t>(lib.conn().getLastInsertRowid());
  });
  if (!id) return fail(id);
  // A session is named by the id of the bounce that opened it: a new row 42 without a session gets
  // session 42. renumber_re_export relies on this to recognise an opener.
  if (!n.session_id) {
    auto opened = detail::guarded([&] {
      auto s = lib.cached("UPDATE bounces SET session_id = id WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(*id));
      s->exec();
    });
    if (!opened) return fail(opened);
  }
  // Read back from the table so that the looked-up project id and the version are filled in.
  return get_or_gone(lib, *id);
}

// The file's facts as recorded now: present again, whatever its link.
Result<void> update_facts(Library& lib, std::int64_t id, const NewBounce& n) {
  // Leaves path, session, version and link alone. insert_or_update has turned dismissed rows away
  // before this, so setting 'present' does not bring back a forgotten one.
  return detail::guarded([&] {
    auto s = lib.cached(
        "UPDATE bounces SET format = ?2, size = ?3, mtime = ?4, head_hash = ?5, duration_seconds = ?6, "
        "sample_rate = ?7, channels = ?8, live_signature = ?9, exported_at = ?10, state = 'present', updated_at = "
        "?11 WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    bind_facts(*s, 2, n);
    s->bind(11, static_cast<int64_t>(n.now));
    s->exec();
  });
}

// Writes the whole link, so a value absent from `n` clears the older one instead of keeping it.
Result<void> update_link(Library& lib, std::int64_t id, const NewBounce& n, const std::optional<std::string>& root) {
  return detail::guarded([&] {
    auto s = lib.cached(
        "UPDATE bounces SET project_root = ?2, set_path = ?3, link_kind = ?4, link_route = ?5, confidence = ?6, "
        "pending_session = ?7 WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    bind_link(*s, 2, n, root);
    s->exec();
  });
}

}  // namespace

Result<Bounce> insert_or_update(Library& lib, const NewBounce& n) {
  std::optional<std::string> root = n.project_root;
  // A root given by the caller wins; only without one is it looked up from the set.
  if (!root && n.set_path) {
    auto r = project_for_set(lib, *n.set_path);
    if (!r) return fail(r);
    root = std::move(*r);
  }
  // This also finds dismissed rows, which is what keeps a forgotten file from being inserted anew.
  auto existing = by_path(lib, n.path);
  if (!existing) return fail(existing);
  if (!*existing) return insert_new(lib, n, root);

  const Bounce& old = **existing;
  if (old.state == "dismissed") return old;  // forgotten until restored

  // Compared with the copy read before the writes below. The same file seen again has its facts
  // refreshed but keeps its session and version.
  const bool changed = old.head_hash != n.head_hash || old.size != n.size || old.mtime != n.mtime;
  // Must be read before update_link, whose write may number the row; renumber_re_export compares
  // the two states to notice that.
  auto before = numbering_of(lib, old.id);
  if (!before) return fail(before);
  if (auto facts = update_facts(lib, old.id, n); !facts) return fail(facts);
  // A manual link survives every automatic re-recording.
  const bool keep_manual = old.link_kind == "manual" && n.link_kind != LinkKind::manual;
  if (!keep_manual)
    if (auto linked = update_link(lib, old.id, n, root); !linked) return fail(linked);
  if (changed) {
    if (auto r = renumber_re_export(lib, old.id, old.session_id, n.session_id, *before); !r) return fail(r);
  }
  return get_or_gone(lib, old.id);
}

// Gives a re-exported bounce its place: first the session it leaves, then the one it enters, then
// its version. `before` is the numbering from ahead of the facts and link writes.
Result<void> renumber_re_export(Library& lib, std::int64_t id, std::int64_t old_session,
                               std::optional<std::int64_t> new_session, const Numbering& before) {
  return detail::guarded([&]() -> Result<void> {
    // Without a session to join, the bounce opens one of its own under its id.
    const std::int64_t target = new_session.value_or(id);
    if (old_session == id) {
      // The bounce opened its session: the others carry on under the smallest of their ids.
      auto s = lib.cached(
          "UPDATE bounces SET session_id = (SELECT min(o.id) FROM bounces o WHERE o.session_id = ?1 AND o.id <> ?2) "
          "WHERE session_id = ?1 AND id <> ?2");
      // If 5 is exported again out of a session of 5, 7 and 9, then 7 and 9 become session 7. If 5
      // was alone, no row matches and nothing happens.
      s->bind(1, static_cast<int64_t>(old_session));
      s->bind(2, static_cast<int64_t>(id));
      s->exec();
    }
    {
      auto s = lib.cached("UPDATE bounces SET session_id = ?2 WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(id));
      s->bind(2, static_cast<int64_t>(target));
      s->exec();
    }
    std::optional<std::string> root;
    {
      // Read from the table rather than taken from the caller, since a manual link may have been
      // kept over the new one.
      auto s = lib.cached("SELECT project_root FROM bounces WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(id));
      if (s->executeStep()) root = detail::col_opt_text(s->getColumn(0));
    }
    // Versions are counted per project, so a bounce without one is not numbered here.
    if (!root) return {};
    std::optional<std::int64_t> number;
    // Bounces of one session share a version: joining a session that holds version 3 in this
    // project gives 3, not 4. Versions counted under another root are left out.
    if (target != id) {
      auto s = lib.cached(
          "SELECT max(version) FROM bounces WHERE session_id = ?1 AND id <> ?2 AND project_root = ?3 AND "
          "version_root = ?3");
      s->bind(1, static_cast<int64_t>(target));
      s->bind(2, static_cast<int64_t>(id));
      s->bind(3, *root);
      if (s->executeStep()) number = detail::col_opt_i64(s->getColumn(0));
    }
    if (!number) {
      // Numbering again after the trigger would skip a number: it gave 4, and a second count would
      // give 5.
      auto now = numbering_of(lib, id);
      if (!now) return fail(now);
      if (*now != before && now->first && now->second == root) return {};  // the link trigger numbered it
      // One above the highest number under this root, whether or not that bounce still belongs to
      // the project: 1, 2 and 4 lead to 5, and the first gets 1.
      auto s = lib.cached("SELECT COALESCE(MAX(version), 0) + 1 FROM bounces WHERE version_root = ?1");
      s->bind(1, *root);
      s->executeStep();
      number = detail::col_i64(s->getColumn(0));
    }
    // Both columns go together, as columns_sql shows a version only where its root equals the
    // project root.
    auto s = lib.cached("UPDATE bounces SET version = ?2, version_root = ?3 WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    s->bind(2, static_cast<int64_t>(*number));
    s->bind(3, *root);
    s->exec();
    return {};
  });
}

// An empty `root` takes the project away, still with the given kind and route. `set_path` is left
// as it was. A dismissed bounce is not changed but is still returned, so an empty answer means an
// unknown id.
Result<std::optional<Bounce>> link(Library& lib, std::int64_t id, const std::optional<std::string>& root,
                                   LinkKind kind, std::string_view route, double confidence, std::int64_t now) {
  auto r = detail::guarded([&] {
    auto s = lib.cached(
        "UPDATE bounces SET project_root = ?2, link_kind = ?3, link_route = ?4, confidence = ?5, pending_session = "
        "NULL, updated_at = ?6 WHERE id = ?1 AND state <> 'dismissed'");
    s->bind(1, static_cast<int64_t>(id));
    bind_text_opt(*s, 2, root);
    s->bind(3, std::string(link_kind_name(kind)));
    s->bind(4, std::string(route));
    s->bind(5, confidence);
    s->bind(6, static_cast<int64_t>(now));
    s->exec();
  });
  if (!r) return fail(r);
  return get(lib, id);
}

// Keeps the row, so that insert_or_update recognises the path later and leaves it forgotten. The
// suggestions go, as does the pending session, so a later save does not link it. The answer is
// true for any existing row, even one already dismissed.
Result<bool> forget(Library& lib, std::int64_t id, std::int64_t now) {
  return detail::guarded([&] {
    bool changed = false;
    {
      auto s = lib.cached("UPDATE bounces SET state = 'dismissed', pending_session = NULL, updated_at = ?2 WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(id));
      s->bind(2, static_cast<int64_t>(now));
      changed = s->exec() > 0;
    }
    auto s = lib.cached("DELETE FROM bounce_suggestions WHERE bounce_id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    s->exec();
    return changed;
  });
}

// False if the bounce was not dismissed. The suggestions and the pending session dropped by forget
// do not come back with it.
Result<bool> restore(Library& lib, std::int64_t id, std::int64_t now) {
  return detail::guarded([&] {
    auto s = lib.cached("UPDATE bounces SET state = 'present', updated_at = ?2 WHERE id = ?1 AND state = 'dismissed'");
    s->bind(1, static_cast<int64_t>(id));
    s->bind(2, static_cast<int64_t>(now));
    return s->exec() > 0;
  });
}

// Keeps the id, and with it link, session and version. The stored file name must follow the path,
// so it is derived again here.
Result<void> move_to(Library& lib, std::int64_t id, std::string_view new_path, std::int64_t mtime, std::int64_t now) {
  return detail::guarded([&] {
    auto s = lib.cached(
        "UPDATE bounces SET path = ?2, file_name = ?3, mtime = ?4, state = 'present', updated_at = ?5 WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    s->bind(2, std::string(new_path));
    s->bind(3, file_name_of(new_path));
    s->bind(4, static_cast<int64_t>(mtime));
    s->bind(5, static_cast<int64_t>(now));
    s->exec();
  });
}

namespace {
// `sql` must take the path as ?1 and the time as ?2. The answer is whether a row really changed
// state.
Result<bool> flip_state(Library& lib, const char* sql, std::string_view path, std::int64_t now) {
  return detail::guarded([&] {
    auto s = lib.cached(sql);
    s->bind(1, std::string(path));
    s->bind(2, static_cast<int64_t>(now));
    return s->exec() > 0;
  });
}
}  // namespace

// The state test leaves dismissed bounces alone, and a second call for the same path answers false
// without touching `updated_at`.
Result<bool> mark_missing(Library& lib, std::string_view path, std::int64_t now) {
  return flip_state(lib, "UPDATE bounces SET state = 'missing', updated_at = ?2 WHERE path = ?1 AND state = 'present'",
                    path, now);
}

// The way back from mark_missing; a dismissed bounce is not revived by its file turning up again.
Result<bool> mark_present(Library& lib, std::string_view path, std::int64_t now) {
  return flip_state(lib, "UPDATE bounces SET state = 'present', updated_at = ?2 WHERE path = ?1 AND state = 'missing'",
                    path, now);
}

// ------------------------------------------------------------ folders and settings

Result<void> add_folder(Library& lib, std::string_view path, std::int64_t now) {
  // Adding a known folder changes nothing: its enabled flag and the time it was added stay.
  return detail::guarded([&] {
    auto s = lib.cached(
        "INSERT INTO bounce_folders(path, enabled, added_at) VALUES (?1, 1, ?2) ON CONFLICT(path) DO NOTHING");
    s->bind(1, std::string(path));
    s->bind(2, static_cast<int64_t>(now));
    s->exec();
  });
}

// False if the folder was not listed. Bounces already recorded from it are not touched.
Result<bool> remove_folder(Library& lib, std::string_view path) {
  return detail::guarded([&] {
    auto s = lib.cached("DELETE FROM bounce_folders WHERE path = ?1");
    s->bind(1, std::string(path));
    return s->exec() > 0;
  });
}

// In the order they were added; rowid settles folders added in the same second.
Result<std::vector<BounceFolder>> folders(Library& lib) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT path, enabled, added_at FROM bounce_folders ORDER BY added_at, rowid");
    std::vector<BounceFolder> out;
    while (s->executeStep())
      out.push_back({detail::col_text(s->getColumn(0)), detail::col_flag(s->getColumn(1)),
                     detail::col_i64(s->getColumn(2))});
    return out;
  });
}

Result<bool> watch_enabled(Library& lib) { return query::switch_on(lib, query::keys::bounce_watch, true); }

// A stored "30" gives 30.0. A value that does not parse falls back to the default and is not an
// error, while a failed read is.
Result<double> min_seconds(Library& lib) {
  auto v = query::get_meta(lib, query::keys::bounce_min_seconds);
  if (!v) return fail(v);
  if (!*v) return kMinSecondsDefault;
  const auto n = query::parse_u32(**v);
  return n ? static_cast<double>(*n) : kMinSecondsDefault;
}

// Empty as long as no time has been stored.
Result<std::optional<std::int64_t>> seen_until(Library& lib) {
  auto v = query::get_meta(lib, query::keys::bounce_watch_seen_until);
  if (!v) return fail(v);
  if (!*v) return std::optional<std::int64_t>{};
  return query::parse_i64(**v);
}

Result<void> set_seen_until(Library& lib, std::int64_t time) {
  return query::set_meta(lib, query::keys::bounce_watch_seen_until, std::to_string(time));
}

namespace {
// For statements without parameters whose first column is text; other columns are ignored.
Result<std::vector<std::string>> texts(Library& lib, const char* sql) {
  return detail::guarded([&] {
    auto s = lib.cached(sql);
    std::vector<std::string> out;
    while (s->executeStep()) out.push_back(detail::col_text(s->getColumn(0)));
    return out;
  });
}
}  // namespace

Result<std::vector<std::string>> project_roots(Library& lib) {
  return texts(lib, "SELECT root_path FROM projects ORDER BY root_path");
}

// Each key once, however many bounces wait on it.
Result<std::vector<std::string>> pending_sessions(Library& lib) {
  return texts(lib,
               "SELECT DISTINCT pending_session FROM bounces WHERE pending_session IS NOT NULL AND state <> "
               "'dismissed'");
}

// EXISTS stops at the first hit, which makes this cheaper than listing the keys.
Result<bool> has_pending(Library& lib) {
  return detail::guarded([&] {
    auto s = lib.cached(
        "SELECT EXISTS (SELECT 1 FROM bounces WHERE pending_session IS NOT NULL AND state <> 'dismissed')");
    s->executeStep();
    return detail::col_flag(s->getColumn(0));
  });
}

// Links the bounces that waited on an unsaved document once its set is known, and answers how
// many. If the set belongs to no known project, the path is stored with a NULL root, and
// relink_by_set_path can fill that in later. `IS NOT 'manual'` lets a NULL link kind through,
// where <> would drop it.
Result<std::int64_t> link_pending(Library& lib, std::string_view key, std::string_view set_path, std::int64_t now) {
  auto root = project_for_set(lib, set_path);
  if (!root) return fail(root);
  return detail::guarded([&] {
    auto s = lib.cached(
        "UPDATE bounces SET set_path = ?2, project_root = ?3, link_kind = 'matched_later', link_route = "
        "'saved_later', confidence = 0.7, pending_session = NULL, updated_at = ?4 WHERE pending_session = ?1 AND "
        "state <> 'dismissed' AND link_kind IS NOT 'manual'");
    s->bind(1, std::string(key));
    s->bind(2, std::string(set_path));
    bind_text_opt(*s, 3, *root);
    s->bind(4, static_cast<int64_t>(now));
    return static_cast<std::int64_t>(s->exec());
  });
}

// Gives up the wait without linking. There is no state or link filter, so no row keeps the key.
Result<std::int64_t> clear_pending(Library& lib, std::string_view key, std::int64_t now) {
  return detail::guarded([&] {
    auto s = lib.cached("UPDATE bounces SET pending_session = NULL, updated_at = ?2 WHERE pending_session = ?1");
    s->bind(1, std::string(key));
    s->bind(2, static_cast<int64_t>(now));
    return static_cast<std::int64_t>(s->exec());
  });
}

// To be asked before link_pending or clear_pending, which remove the key this looks for.
Result<std::vector<std::int64_t>> sessions_pending_on(Library& lib, std::string_view key) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT DISTINCT session_id FROM bounces WHERE pending_session = ?1");
    s->bind(1, std::string(key));
    std::vector<std::int64_t> out;
    while (s->executeStep()) {
      const auto column = s->getColumn(0);
      if (column.isInteger()) out.push_back(column.getInt64());
    }
    return out;
  });
}

// Counts every row of the session, dismissed and missing ones included.
Result<std::int64_t> session_size(Library& lib, std::int64_t session_id) {
  return detail::guarded([&]() -> std::int64_t {
    auto s = lib.cached("SELECT count(*) FROM bounces WHERE session_id = ?1");
    s->bind(1, static_cast<int64_t>(session_id));
    return s->executeStep() ? s->getColumn(0).getInt64() : 1;
  });
}

// Narrower than unlinked_sql: a root that names no project still counts as a link here.
Result<std::vector<std::int64_t>> unlinked_in_session(Library& lib, std::int64_t session_id) {
  return detail::guarded([&] {
    auto s = lib.cached(
        "SELECT id FROM bounces WHERE session_id = ?1 AND project_root IS NULL AND state = 'present' ORDER BY id");
    s->bind(1, static_cast<int64_t>(session_id));
    std::vector<std::int64_t> out;
    while (s->executeStep()) out.push_back(detail::col_i64(s->getColumn(0)));
    return out;
  });
}

// Links bounces whose set file has become known to a project since they were recorded.
// unlinked_sql gets the table's own name, as the UPDATE sets no alias. Links made by hand stay,
// and the kind, route and confidence are not rewritten.
Result<std::int64_t> relink_by_set_path(Library& lib) {
  return detail::guarded([&] {
    static const std::string sql =
        fmt::format("UPDATE bounces SET project_root = p.root_path FROM set_files s JOIN projects p ON p.id = "
                    "s.project_id WHERE bounces.set_path IS NOT NULL AND bounces.set_path = s.path AND {} AND bounces.state <> "
                    "'dismissed' AND bounces.link_kind IS NOT 'manual'",
                    unlinked_sql("bounces"));
    auto s = lib.cached(sql.c_str());
    return static_cast<std::int64_t>(s->exec());
  });
}

// Empty for an unknown project. The last value is the newest set save without backups, and is
// absent if the project has no such set.
Result<std::optional<RebounceFacts>> rebounce_facts(Library& lib, std::int64_t project_id) {
  return detail::guarded([&]() -> std::optional<RebounceFacts> {
    static const std::string sql =
        fmt::format("SELECT p.root_path, {}", rebounce_sql("p")) +
        ", (SELECT MAX(sf_.mtime) FROM set_files sf_ WHERE sf_.project_id = p.id AND sf_.is_backup = 0) FROM "
        "projects p WHERE p.id = ?1";
    auto s = lib.cached(sql.c_str());
    s->bind(1, static_cast<int64_t>(project_id));
    if (!s->executeStep()) return std::nullopt;
    return RebounceFacts{detail::col_text(s->getColumn(0)), detail::col_flag(s->getColumn(1)),
                         detail::col_opt_i64(s->getColumn(2))};
  });
}

}  // namespace library::bounces
