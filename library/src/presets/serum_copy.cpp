/*
 * Copies the Serum presets used in the most projects into one managed folder below Serum's presets
 * folder and records each new copy with its SHA-256 digest. The requested pass and the automatic
 * one share a path: find the destination, open the folder, rank and sort the presets, copy the
 * candidates, then prune what is no longer wanted. A mutex keeps the passes apart. The records in
 * preset_copies tie them together: the digest shows whether a copy is still as written, and a
 * marker in its place remembers a copy that was deleted by hand.
 */
#include "library/presets/serum_copy.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "als_core/cloud.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/installs/chains.hpp"
#include "library/store/library.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/presets/presets.hpp"
#include "library/query/meta.hpp"
#include "platform/fs.hpp"
#include "platform/fs_write.hpp"
#include "platform/regular_file.hpp"
#include "platform/words.hpp"
#include "store/sql_util.hpp"
#include "store/write_below.hpp"

namespace fs = std::filesystem;

namespace library::serum_copy {

namespace {

// Used both to build the managed folder's path and to check it, with exact case. Under another
// name check_destination would reject the copies already recorded, and prune would pass over them.
constexpr std::string_view kManaged = "Quorvelle";
// Stored in the sha256 column in place of a digest once a wanted copy's file is found missing. It
// contains letters outside the hex range, so it cannot equal a real digest.
constexpr std::string_view kGone = "gone";
// 16 MiB, applied to the size that stat reports and again as the limit of the read itself.
constexpr std::uint64_t kMaxSource = 16'777'216;
// Ceiling on the ranked rows, for "all" as well as for a larger number asked for.
constexpr std::int64_t kMaxRanked = 10'000;
constexpr std::uint32_t kCopyMode = 0666;  // a preset is an ordinary file of the producer's

std::mutex copy_lock;  // serialises the passes over the managed folder

std::string text_of(const fs::path& p) { return common::text::lossy_utf8(p.native()); }

// Returns a view into its argument, so the text passed in must outlive the result. The white space
// set is spelled out and does not depend on the locale.
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Leading dots and white space removed, in any mix, and trailing white space:
// a name left starting with "." would be hidden, and one of only dots and
// spaces gives nothing.
std::string clean_name(std::string_view s) {
  while (!s.empty() && (s.front() == '.' || trim(s.substr(0, 1)).empty())) s.remove_prefix(1);
  return std::string(trim(s));
}

// Changes just the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through
// unaltered.
std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether `inner` lies inside `outer`, compared component by component.
bool inside(const fs::path& inner, const fs::path& outer) {
  // Comparing components keeps /a/bc from counting as inside /a/b, which a plain text prefix would
  // allow. A path counts as inside itself. The test is on the text alone: links and ".." are not
  // resolved here, so callers deal with them.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Tells a file that is gone from one that cannot be looked at. prune changes records on the first
// and leaves them on the second.
bool not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

CopyError io(const fs::path& p, std::error_code ec) { return CopyError::Io{text_of(p), ec}; }

// The mutex is not recursive, so code holding this lock must not call copy or sync, which take it
// themselves. run and prune do not lock and rely on their caller.
std::unique_lock<std::mutex> take_lock() { return std::unique_lock<std::mutex>(copy_lock); }

}  // namespace

// Wording for messages. The value stored in the database's serum column comes from
// serum_folder::text, so changing this text does not affect records.
std::string_view display_name(SerumVersion v) { return v == SerumVersion::serum2 ? "Serum 2" : "Serum"; }

std::string CopyError::to_string() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, NotFound>)
          return "Serum's preset folder was not found on this " + std::string(platform::words::computer());
        else if constexpr (std::is_same_v<T, PrefsPointNowhere>)
          return e.serum + "'s settings name " + e.path +
                 " as its presets folder, and that folder isn't there (a drive not connected?) — Quorvelle copies "
                 "only into the folder " + e.serum + " uses";
        else if constexpr (std::is_same_v<T, PrefsUnreadable>)
          return e.serum + "'s settings file could not be read, so Quorvelle can't tell which presets folder " +
                 e.serum + " uses, and copies nothing";
        else if constexpr (std::is_same_v<T, FolderRefused>)
          return std::string(platform::words::system_name()) + " isn't letting Quorvelle open " + e.serum +
                 "'s presets folder. " + std::string(platform::words::allow_read()) + ", then try again";
        else if constexpr (std::is_same_v<T, NotAFolder>) return e.path + " is not a folder";
        else if constexpr (std::is_same_v<T, NotWritable>) return e.path + " cannot be written to";
        else if constexpr (std::is_same_v<T, InsideApp>)
          return "that folder is inside an application — Quorvelle never writes there";
        else if constexpr (std::is_same_v<T, SerumOwnFolder>)
          return e.name + " is one of Serum's own folders — Quorvelle never writes there";
        else if constexpr (std::is_same_v<T, OutsideManagedFolder>)
          return "that folder is not inside Serum's Quorvelle folder";
        else if constexpr (std::is_same_v<T, Link>) return detail::through_link_text(e.path);
        else if constexpr (std::is_same_v<T, NotAPreset>) return e.text + " is not a readable Serum preset";
        else if constexpr (std::is_same_v<T, NoFreeName>)
          return "a name for this preset could not be found — 99 files already use it";
        else if constexpr (std::is_same_v<T, NeedsName>) return "a preset needs a name";
        else if constexpr (std::is_same_v<T, Io>) {
          // The message shows just the last component; the full path and the system's error text
          // are available from detail(). A path ending in a separator has no file name and is
          // shown whole.
          const fs::path p(e.path);
          const std::string last = p.has_filename() ? text_of(p.filename()) : e.path;
          return "Quorvelle couldn't read or write “" + last + "”.";
        } else return e.to_string();
      },
      v_);
}

std::optional<std::string> CopyError::detail() const {
  if (const auto* e = std::get_if<Io>(&v_)) return "io error at " + e->path + ": " + e->error.message();
  return std::nullopt;
}

// ---- Destination

CopyResult<Destination> destination(const SerumFolders& folders) {
  // Turns the first note about the given version into the matching error, or gives nothing when
  // that version has no note.
  auto from_note = [&](SerumVersion v) -> std::optional<CopyError> {
    for (const auto& note : folders.notes) {
      if (note.serum != v) continue;
      const std::string name(display_name(v));
      switch (note.kind) {
        case serum_folder::LocateNote::Kind::prefs_unreadable: return CopyError::PrefsUnreadable{name};
        case serum_folder::LocateNote::Kind::prefs_point_nowhere:
          return CopyError::PrefsPointNowhere{name, note.path.value_or("")};
        case serum_folder::LocateNote::Kind::folder_refused: return CopyError::FolderRefused{name};
      }
    }
    return std::nullopt;
  };
  auto chosen = [](const serum_folder::SerumFolder& f) {
    // Subfolders by tag are allowed for a Serum 2 destination alone; run combines this flag with
    // the user's option.
    return Destination{f.presets_dir, f.presets_dir / kManaged, f.serum, f.serum == SerumVersion::serum2};
  };
  // The order matters: a problem noted for Serum 2 ends the search at once, even if a Serum 1
  // folder is available, so copies do not quietly land in the other version's folder. Serum 1 is
  // considered when Serum 2 has neither a note nor a folder.
  if (auto e = from_note(SerumVersion::serum2)) return std::unexpected(*e);
  if (folders.serum2) return chosen(*folders.serum2);
  if (auto e = from_note(SerumVersion::serum1)) return std::unexpected(*e);
  if (folders.serum1) return chosen(*folders.serum1);
  return std::unexpected(CopyError::NotFound{});
}

// Finding no preset folder at all is not treated as a refusal, so both that case and success
// return nothing.
std::optional<std::string> refusal(const SerumFolders& folders) {
  auto d = destination(folders);
  if (d || d.error().is<CopyError::NotFound>()) return std::nullopt;
  return d.error().to_string();
}

// Accepts the managed folder M and its direct subfolders, judged by the path text alone. Below
// presets folder P, P/M and P/M/Bass pass, while P itself and P/M/Bass/Deep are refused. Copying
// and pruning both go through this check, so loosening it widens where files may be written and
// deleted.
CopyResult<void> check_destination(const fs::path& presets_dir, const fs::path& target) {
  for (const auto& c : target)
    if (ends_with(c.native(), ".app")) return std::unexpected(CopyError::InsideApp{});
  if (!inside(target, presets_dir)) return std::unexpected(CopyError::OutsideManagedFolder{});
  std::vector<std::string> rest;
  {
    // Skips as many components as the presets folder has. The inside test above has shown that
    // these match, so what remains is the part below that folder.
    auto t = target.begin();
    for (auto o = presets_dir.begin(); o != presets_dir.end(); ++o)
      if (!o->empty()) ++t;
    for (; t != target.end(); ++t)
      if (!t->empty()) rest.push_back(text_of(*t));
  }
  if (rest.empty()) return std::unexpected(CopyError::OutsideManagedFolder{});
  // Needed because the checks count components without resolving them: P/M/.. has two, which would
  // pass the final test, yet it names P again.
  for (const auto& c : rest)
    if (c == "." || c == "..") return std::unexpected(CopyError::OutsideManagedFolder{});
  // Lower case makes "User" and "USER" alike. These folders would fail the final test anyway; the
  // branch exists to give the more telling error.
  const std::string first = ascii_lower(rest.front());
  if (first == "user" || first == "packs" || first == "factory")
    return std::unexpected(CopyError::SerumOwnFolder{rest.front()});
  if (rest.front() == kManaged && rest.size() <= 2) return {};
  return std::unexpected(CopyError::OutsideManagedFolder{});
}

namespace {

// Opens `target` (checked to lie in the managed folder) from Serum's presets
// folder down, making what is missing when `create`, never through a link.
// A folder that cannot be made is reported as `unwritable` not taking it.
CopyResult<platform::fs::FolderBelow> open_below(const Destination& dest, const fs::path& target, bool create,
                                                 const fs::path& unwritable) {
  // Comes first so that nothing is opened or created for a path outside the managed folder.
  if (auto r = check_destination(dest.presets_dir, target); !r) return std::unexpected(r.error());
  auto opened = platform::fs::FolderBelow::open(dest.presets_dir, common::paths::strip_prefix(target, dest.presets_dir).value_or(fs::path()), create);
  if (opened) return std::move(*opened);
  const auto& f = opened.error();
  if (f.is_link()) return std::unexpected(CopyError::Link{text_of(f.at)});
  if (f.error == std::errc::not_a_directory) return std::unexpected(CopyError::NotAFolder{text_of(f.at)});
  // These three all mean that the place does not accept writing, a read-only volume for instance,
  // and become one error naming the folder given by the caller. Other failures keep their system
  // error.
  if (f.error == std::errc::permission_denied || f.error == std::errc::operation_not_permitted ||
      f.error == std::errc::read_only_file_system)
    return std::unexpected(CopyError::NotWritable{text_of(unwritable)});
  return std::unexpected(io(f.at, f.error));
}

}  // namespace

// The presets folder has to exist already; create applies to what lies below it. If the managed
// folder cannot be made, the presets folder is reported, since it is the one that refused the new
// entry.
CopyResult<void> open_folder(const Destination& dest, bool create) {
  auto pd = platform::fs::stat(dest.presets_dir);
  if (!pd || !pd->is_dir()) return std::unexpected(CopyError::NotAFolder{text_of(dest.presets_dir)});
  auto folder = open_below(dest, dest.folder, create, dest.presets_dir);
  if (!folder) return std::unexpected(folder.error());
  // A temporary file made and dropped again at once: the folder takes new files.
  if (!platform::fs::TempFile::create_in(*folder, kCopyMode))
    return std::unexpected(CopyError::NotWritable{text_of(dest.folder)});
  return {};
}

// Uses lstat so that a link to a directory does not count as one.
bool is_real_dir(const fs::path& path) {
  auto m = platform::fs::lstat(path);
  return m && m->is_dir();
}

// ---- Options

namespace {

// Falls back to 50 for a missing, empty, non-numeric, zero or too large value. "+25" gives 25,
// while "-5" fails the digit test and gives 50.
CopyCount parse_count(const std::optional<std::string>& v) {
  if (!v) return CopyCount::Top(50);
  if (*v == "all") return CopyCount::All();
  std::string_view s = *v;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return CopyCount::Top(50);
  std::uint64_t n = 0;
  for (char c : s) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so n is at most 0xFFFFFFFF before the next multiplication by ten
    // and the 64-bit value cannot wrap.
    if (n > 0xFFFF'FFFFull) return CopyCount::Top(50);
  }
  if (n == 0) return CopyCount::Top(50);
  return CopyCount::Top(static_cast<std::uint32_t>(n));
}

}  // namespace

std::expected<CopyOptions, LibraryError> stored_options(Library& lib) {
  auto& conn = lib.conn();
  auto count = query::get_meta_conn(conn, "serum_copy_count");
  if (!count) return std::unexpected(count.error());
  auto by_tag = query::get_meta_conn(conn, "serum_copy_by_tag");
  if (!by_tag) return std::unexpected(by_tag.error());
  auto keep = query::get_meta_conn(conn, "serum_copy_keep");
  if (!keep) return std::unexpected(keep.error());
  CopyOptions o;
  o.count = parse_count(*count);
  // A key that was never stored reads as on, here and for keep_up_to_date. sync reads the keep key
  // itself and treats a missing one as off, so these defaults do not start automatic passes.
  o.by_tag = !*by_tag || **by_tag == "on";
  o.keep_up_to_date = !*keep || **keep == "on";
  return o;
}

// The keep key is written last because ever_copied takes its presence as the sign of an earlier
// copy. If one of the first two writes fails, that sign is not set by this call.
std::expected<void, LibraryError> store_options(Library& lib, const CopyOptions& options) {
  const std::string count = options.count.all ? "all" : std::to_string(options.count.top);
  if (auto r = query::set_meta(lib, "serum_copy_count", count); !r) return r;
  if (auto r = query::set_meta(lib, "serum_copy_by_tag", options.by_tag ? "on" : "off"); !r) return r;
  return query::set_meta(lib, "serum_copy_keep", options.keep_up_to_date ? "on" : "off");
}

std::expected<bool, LibraryError> ever_copied(Library& lib) {
  auto keep = query::get_meta_conn(lib.conn(), "serum_copy_keep");
  if (!keep) return std::unexpected(keep.error());
  // Presence is what counts, not the value: store_options writes "off" as well as "on", so
  // switching the automatic pass off does not erase the answer.
  return keep->has_value();
}

// ---- Planning

std::expected<void, LibraryError> refresh_verdicts(Library& lib, const SerumFolders& folders) {
  if (!folders.serum2 && !folders.serum1) return {};
  // Built before the transaction opens, so that the work of indexing does not hold the database's
  // write lock.
  const auto idx = serum_folder::index(folders);
  auto& conn = lib.conn();
  return detail::guarded([&]() -> std::expected<void, LibraryError> {
    // IMMEDIATE takes the write lock at the start, so no other connection can change the rows
    // between reading and updating them. The file facts and the new tags are committed together or
    // not at all.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);  // rolled back unless committed
    auto stats = presets::stat_plugin_files(conn);
    if (!stats) return std::unexpected(stats.error());
    auto changed = presets::refresh_plugin_files_with(conn, &idx, *stats);
    if (!changed) return std::unexpected(changed.error());
    if (*changed > 0)
      if (auto r = preset_tags::retag_all(conn); !r) return std::unexpected(r.error());
    tx.commit();
    return {};
  });
}

// Ranks the presets, then puts each in exactly one group: missing, needing Serum 2, already there,
// or a candidate for copying. With trust_records any record of a copy counts, even that of a
// deleted one; without it the file has to exist.
std::expected<CopyPlan, LibraryError> plan_current(Library& lib, const std::optional<Destination>& dest,
                                                   CopyCount count, bool trust_records) {
  CopyPlan plan;
  if (!dest) return plan;
  plan.destination = dest;
  const std::int64_t limit =
      count.all ? kMaxRanked : std::min<std::int64_t>(static_cast<std::int64_t>(count.top), kMaxRanked);
  auto& conn = lib.conn();
  return detail::guarded([&]() -> std::expected<CopyPlan, LibraryError> {
    // The inner DISTINCT makes a preset used several times in one project count once. A project
    // weighs 1.0 if changed within 365 days, 0.7 within 1095 days and 0.4 otherwise, times 1.5
    // when finished: a finished recent one and an unfinished one two years old give 1.5 + 0.7 =
    // 2.2. The score breaks ties between equal project counts, so three old projects still rank
    // above two fresh ones.
    SQLite::Statement ranked(conn, R"(
SELECT pr.id, pr.identity, pr.name, pr.plugin_family, pr.resolved_path, u.project_count
FROM (
  SELECT preset_id, count(*) AS project_count, sum(w) AS score, max(mtime) AS last_used
  FROM (
    SELECT DISTINCT pu.preset_id AS preset_id, p.id AS project_id, p.mtime AS mtime,
      (CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0
            WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 94608000 THEN 0.7
            ELSE 0.4 END)
      * (CASE WHEN p.finished OR p.finished_hint THEN 1.5 ELSE 1.0 END) AS w
    FROM preset_uses pu JOIN projects p ON p.id = pu.project_id
    WHERE p.status IN ('ok', 'cloud_only'))
  GROUP BY preset_id) u
JOIN presets pr ON pr.id = u.preset_id
LEFT JOIN user_marks m ON m.entity_type = 'preset' AND m.entity_id = pr.id
WHERE pr.kind = 'plugin' AND pr.plugin_family IN ('serum2', 'serum1') AND COALESCE(m.hidden, 0) = 0
ORDER BY u.project_count DESC, u.score DESC, u.last_used DESC, pr.name COLLATE NOCASE, pr.id
LIMIT ?2)");
    ranked.bind(1, static_cast<int64_t>(now()));
    // The limit applies before the sorting into groups, so a top 50 of which 10 are missing yields
    // at most 40 candidates; lower ranks do not move up.
    ranked.bind(2, static_cast<int64_t>(limit));
    SQLite::Statement copies(conn, "SELECT path, sha256 FROM preset_copies WHERE identity = ?1 AND serum = ?2");
    const std::string version(serum_folder::text(dest->serum));
    while (ranked.executeStep()) {
      Candidate c;
      c.preset_id = ranked.getColumn(0).getInt64();
      c.identity = ranked.getColumn(1).getString();
      c.name = ranked.getColumn(2).getString();
      c.family = ranked.getColumn(3).getString();
      c.path = detail::opt_text(ranked.getColumn(4));
      c.project_count = ranked.getColumn(5).getInt64();
      // Added before the checks below, so a preset whose file is missing still counts as wanted
      // and prune leaves its copy alone.
      plan.wanted.push_back(c.identity);
      if (!c.path) {
        ++plan.missing;
        continue;
      }
      // The reverse is allowed: a Serum 1 preset may be copied into a Serum 2 folder.
      if (c.family == "serum2" && dest->serum == SerumVersion::serum1) {
        ++plan.needs_serum2;
        continue;
      }
      // The preset's own file is already in the managed folder, so copying it would only duplicate
      // a copy.
      if (inside(fs::path(*c.path), dest->folder)) {
        ++plan.already;
        continue;
      }
      bool has_copy = false;
      copies.reset();
      copies.bind(1, c.identity);
      copies.bind(2, version);
      while (!has_copy && copies.executeStep()) {
        if (trust_records) {
          has_copy = true;
        } else {
          const std::string sha = copies.getColumn(1).getString();
          // The marker or a vanished file means there is no usable copy, so a requested pass makes
          // a deleted copy again. The loop goes on to further records until one holds.
          has_copy = sha != kGone && platform::fs::stat(copies.getColumn(0).getString()).has_value();
        }
      }
      if (has_copy) {
        ++plan.already;
        continue;
      }
      auto shown = preset_tags::tags_of(lib, c.identity);
      if (!shown) return std::unexpected(shown.error());
      // The first tag alone decides the subfolder; without tags the copy goes directly into the
      // managed folder.
      if (!shown->tags.empty()) c.tag = shown->tags.front().label;
      ++(c.family == "serum2" ? plan.serum2 : plan.serum1);
      plan.candidates.push_back(std::move(c));
    }
    return plan;
  });
}

// Works out what a copy would do without touching the preset folders, though it does refresh the
// file facts in the database. Without a usable destination the plan stays empty and the refusal
// text, if there is one, gives the reason.
std::expected<CopyPlan, LibraryError> plan(Library& lib, const SerumFolders& folders, CopyCount count) {
  if (auto r = refresh_verdicts(lib, folders); !r) return std::unexpected(r.error());
  auto dest = destination(folders);
  auto p = plan_current(lib, dest ? std::optional<Destination>(*dest) : std::nullopt, count, false);
  if (!p) return p;
  p->refusal = refusal(folders);
  return p;
}

// ---- The copy run

std::string folder_name(std::string_view label) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  // The limit is 64 characters, not bytes, so a multi-byte character is not cut in half. Dropped
  // control characters do not count, because their branch skips the increment.
  while (i < label.size() && kept < 64) {
    const auto c = static_cast<unsigned char>(label[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off at the end of the label must not read past it.
    len = std::min(len, label.size() - i);
    std::string_view ch = label.substr(i, len);
    i += len;
    char32_t cp = c;
    // Two-byte characters are decoded because the control range up to 0x9F reaches into them:
    // bytes C2 85 give 0x80 | 0x05 = 0x85, which is dropped. For longer characters the lead byte
    // stands in, and at 0xE0 or more it matches none of the tests below.
    if (len == 2) cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(ch[1]) & 0x3F);
    // Replacing separators keeps a label to a single folder level: "Bass/Sub" becomes "Bass-Sub".
    if (cp == '/' || cp == ':' || cp == '\\') {
      out += '-';
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      continue;
    } else {
      out += ch;
    }
    ++kept;
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return chains::hex_digest(bytes); }

// Whole seconds since the Unix epoch, with a clock set before 1970 read as 0. The ranking
// subtracts project mtimes from it, so both have to be in the same unit.
std::int64_t now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

// Drops the records of one preset whose files are no longer there, including those marked as gone,
// so they do not linger beside the record of a new copy. lstat is used, so a dangling link still
// counts as present.
std::expected<void, LibraryError> forget_gone_copies(Library& lib, std::string_view identity, SerumVersion serum) {
  auto& conn = lib.conn();
  return detail::guarded([&] {
    // Ids are collected first and deleted afterwards, so the table does not change under the open
    // query.
    std::vector<std::int64_t> gone;
    SQLite::Statement s(conn, "SELECT id, path FROM preset_copies WHERE identity = ?1 AND serum = ?2");
    s.bind(1, std::string(identity));
    s.bind(2, std::string(serum_folder::text(serum)));
    while (s.executeStep())
      if (!platform::fs::lstat(s.getColumn(1).getString())) gone.push_back(s.getColumn(0).getInt64());
    SQLite::Statement del(conn, "DELETE FROM preset_copies WHERE id = ?1");
    for (auto id : gone) {
      del.reset();
      del.bind(1, static_cast<int64_t>(id));
      del.exec();
    }
  });
}

namespace {

// The bytes travel with the path so that run can record the digest of what was written without
// reading the file again.
struct Written {
  fs::path path;
  std::string bytes;
};

// One candidate onto disk: the written copy, none when an identical file is
// already in place, or the error that stopped it.
CopyResult<std::optional<Written>> copy_one(const Destination& dest, const Candidate& c, bool subfolders) {
  if (!c.path) return std::unexpected(CopyError::NotAPreset{c.name});
  const fs::path source(*c.path);
  const auto format = serum_folder::format_of(source);
  if (!format) return std::unexpected(CopyError::NotAPreset{*c.path});
  auto meta = platform::fs::stat(source);
  // Placeholders whose content is still in the cloud are refused before the read, along with
  // folders, pipes and oversized files.
  if (!meta || meta->size > kMaxSource || !meta->is_file() || als_core::cloud::is_cloud_placeholder(source, *meta))
    return std::unexpected(CopyError::NotAPreset{*c.path});
  // The checks above may be stale by now (the file swapped for a pipe, or
  // grown): the read itself refuses anything but a regular file within the cap,
  // so the bytes copied are the bytes checked.
  auto bytes = platform::fs::read_regular_whole(source, kMaxSource);
  const std::string_view magic = *format == serum_folder::Format::serum_preset ? "XferJson" : "CcnK";
  // The content has to begin with the mark of the format reported for the file, so a file of
  // another kind under a preset's name is not copied.
  if (!bytes || !bytes->starts_with(magic)) return std::unexpected(CopyError::NotAPreset{*c.path});

  fs::path target = dest.folder;
  if (subfolders && c.tag) {
    const std::string sub = clean_name(folder_name(*c.tag));
    // A label such as "..." cleans to nothing, and the copy then goes directly into the managed
    // folder.
    if (!sub.empty()) target /= sub;
  }
  auto folder = open_below(dest, target, true, target);
  if (!folder) return std::unexpected(folder.error());

  const std::string stem = clean_name(common::text::lossy_utf8(source.stem().native()));
  // The name comes from the source file, not from the preset's name in the database. A separator
  // in it is refused rather than replaced, unlike in tag labels.
  if (stem.empty() || stem.find_first_of("/:\\") != std::string::npos)
    return std::unexpected(CopyError::NeedsName{});
  const std::string ext = source.extension().native();  // with its dot
  const fs::path first = target / platform::fs::namesake(stem, 1, ext);
  // Keeps repeated passes from piling up numbered duplicates. The comparison covers the first name
  // alone; a file there with other content leads to a new name below.
  if (auto fm = platform::fs::lstat(first); fm && fm->is_file()) {
    // One byte past the source's size is enough to tell a longer file apart.
    auto existing = platform::fs::read_regular_capped(first, bytes->size());
    if (existing && !existing->truncated && existing->bytes == *bytes) return std::optional<Written>{};
  }

  // The bytes go into a temporary file in the target folder, which gets its real name once it is
  // complete. A failure part way therefore leaves no half-written preset under a preset's name.
  auto tmp = platform::fs::TempFile::create_in(*folder, kCopyMode);
  if (!tmp) return std::unexpected(CopyError::NotWritable{text_of(target)});
  if (auto w = tmp->write(*bytes); !w) return std::unexpected(io(target, w.error()));
  if (auto w = tmp->finish(); !w) return std::unexpected(io(target, w.error()));
  auto named = platform::fs::move_to_free_name(*tmp, folder->path(), stem, ext);
  if (!named) {
    if (named.error().error == std::errc::file_exists) return std::unexpected(CopyError::NoFreeName{});
    return std::unexpected(io(named.error().target, named.error().error));
  }
  return std::optional<Written>{Written{std::move(*named), std::move(*bytes)}};
}

}  // namespace

// A preset that cannot be copied is noted in the report and the run goes on, whereas a database
// error ends it, since later copies could not be recorded either. The caller must hold the copy
// lock and have opened the folder.
CopyResult<CopyReport> run(Library& lib, const Destination& dest, const CopyPlan& plan, bool by_tag) {
  CopyReport report;
  report.folder = text_of(dest.folder);
  report.already = plan.already;
  report.missing = plan.missing;
  report.needs_serum2 = plan.needs_serum2;
  const bool subfolders = by_tag && dest.by_tag_allowed;
  const std::string version(serum_folder::text(dest.serum));
  for (const auto& c : plan.candidates) {
    auto one = copy_one(dest, c, subfolders);
    if (!one) {
      report.failures.push_back({c.name, one.error().to_string()});
      continue;
    }
    // An identical file was already in place. No record is added for it, so prune does not take a
    // file for its own that this run did not write.
    if (!*one) {
      ++report.already;
      continue;
    }
    // Done after the new file exists, so a failed copy leaves the old records, and with them the
    // memory of a deletion, as they were.
    if (auto r = forget_gone_copies(lib, c.identity, dest.serum); !r) return std::unexpected(r.error());
    auto recorded = detail::guarded([&] {
      // A path can be used again once its earlier file is gone. The conflict clause then hands the
      // old row to the new preset, keeping one record per path.
      SQLite::Statement ins(lib.conn(),
                            "INSERT INTO preset_copies(identity, source_path, path, sha256, serum, copied_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(path) DO UPDATE SET identity = "
                            "excluded.identity, source_path = excluded.source_path, sha256 = excluded.sha256, "
                            "serum = excluded.serum, copied_at = excluded.copied_at");
      ins.bind(1, c.identity);
      ins.bind(2, common::text::lossy_utf8(*c.path));
      ins.bind(3, text_of((*one)->path));
      const auto& b = (*one)->bytes;
      ins.bind(4, sha256_hex({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}));
      ins.bind(5, version);
      ins.bind(6, static_cast<int64_t>(now()));
      ins.exec();
    });
    if (!recorded) return std::unexpected(recorded.error());
    ++report.copied;
  }
  return report;
}

// ---- Passes and pruning

CopyResult<CopyReport> copy(Library& lib, const SerumFolders& folders, const CopyOptions& options) {
  auto lock = take_lock();
  auto dest = destination(folders);
  if (!dest) return std::unexpected(dest.error());
  // Comes before the database work, so a folder that takes no files ends the pass early. This is
  // also where a requested pass may create the managed folder.
  if (auto r = open_folder(*dest, true); !r) return std::unexpected(r.error());
  if (auto r = refresh_verdicts(lib, folders); !r) return std::unexpected(r.error());
  auto p = plan_current(lib, *dest, options.count, false);
  if (!p) return std::unexpected(p.error());
  auto report = run(lib, *dest, *p, options.by_tag);
  if (!report) return report;
  // The user asked for a one-time copy when this is off, so nothing is removed.
  if (options.keep_up_to_date)
    if (auto r = prune(lib, *dest, p->wanted, *report); !r) return std::unexpected(r.error());
  // Stored last: a pass that ended in an error leaves the earlier settings, and with them the
  // automatic pass, unchanged.
  if (auto r = store_options(lib, options); !r) return std::unexpected(r.error());
  return report;
}

CopyResult<std::optional<CopyReport>> sync(Library& lib, const SerumFolders& folders) {
  auto keep = query::get_meta_conn(lib.conn(), "serum_copy_keep");
  if (!keep) return std::unexpected(keep.error());
  // Runs after an explicit "on" alone; an empty result tells the caller that no pass took place.
  if (!*keep || **keep != "on") return std::optional<CopyReport>{};
  auto dest = destination(folders);
  if (!dest) {
    // Having no Serum folder is an ordinary state for an automatic pass and stays silent, while a
    // folder that exists but cannot be used is reported.
    if (dest.error().is<CopyError::NotFound>()) return std::optional<CopyReport>{};
    return std::unexpected(dest.error());
  }
  auto lock = take_lock();
  // The automatic pass never creates the managed folder.
  if (!is_real_dir(dest->folder)) return std::optional<CopyReport>{};
  if (auto r = open_folder(*dest, false); !r) return std::unexpected(r.error());
  auto options = stored_options(lib);
  if (!options) return std::unexpected(options.error());
  // The scan has just refreshed the file verdicts; a deleted copy stays
  // deleted because any record counts here.
  auto p = plan_current(lib, *dest, options->count, true);
  if (!p) return std::unexpected(p.error());
  auto report = run(lib, *dest, *p, options->by_tag);
  if (!report) return std::unexpected(report.error());
  if (auto r = prune(lib, *dest, p->wanted, *report); !r) return std::unexpected(r.error());
  return std::optional<CopyReport>{std::move(*report)};
}

// Matches the path as exact text. prune asks this before deleting, because a project that recorded
// the copy's path would lose its preset file. An aggregate query yields one row even for no
// matches, so the step needs no check.
std::expected<bool, LibraryError> recorded_by_a_set(Library& lib, std::string_view path) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "SELECT count(*) FROM preset_uses WHERE recorded_path = ?1");
    s.bind(1, std::string(path));
    s.executeStep();
    return s.getColumn(0).getInt64() > 0;
  });
}

// True if the source still exists outside the managed folder with the recorded content. Any doubt,
// such as an unreadable file or a failed lookup, gives false, which makes prune keep the copy.
bool original_still_there(const fs::path& folder, const fs::path& source, std::string_view sha256) {
  auto m = platform::fs::stat(source);
  if (!m || !m->is_file()) return false;
  std::error_code ec;
  const fs::path src = fs::canonical(source, ec);
  if (ec) return false;
  const fs::path dir = fs::canonical(folder, ec);
  if (ec) return false;
  // Both paths have their links resolved by now, so a source that is a link into the managed
  // folder does not pass for an independent original.
  if (inside(src, dir)) return false;
  const auto digest = chains::sha256_of_file(src);
  return digest && *digest == sha256;
}

// Removes a copy when it is unwanted, unchanged since it was written, not used by a project and
// still backed by its original; otherwise the file stays. wanted must be the full ranked list
// rather than just the candidates, or copies made earlier would look unwanted.
CopyResult<void> prune(Library& lib, const Destination& dest, const std::vector<std::string>& wanted,
                       CopyReport& report) {
  struct Row {
    std::int64_t id;
    std::string identity, path, sha256, source_path;
  };
  auto& conn = lib.conn();
  // All rows are read before the loop, since the loop updates and deletes in the same table.
  auto rows = detail::guarded([&] {
    std::vector<Row> out;
    SQLite::Statement s(conn,
                        "SELECT id, identity, path, sha256, source_path FROM preset_copies WHERE serum = ?1 "
                        "ORDER BY id");
    s.bind(1, std::string(serum_folder::text(dest.serum)));
    while (s.executeStep())
      out.push_back({s.getColumn(0).getInt64(), s.getColumn(1).getString(), s.getColumn(2).getString(),
                     s.getColumn(3).getString(), s.getColumn(4).getString()});
    return out;
  });
  if (!rows) return std::unexpected(rows.error());
  auto exec_id = [&](const char* sql, std::int64_t id, std::optional<std::string_view> text = {}) {
    return detail::guarded([&] {
      SQLite::Statement s(conn, sql);
      s.bind(1, static_cast<int64_t>(id));
      if (text) s.bind(2, std::string(*text));
      s.exec();
    });
  };
  auto drop_row = [&](std::int64_t id) { return exec_id("DELETE FROM preset_copies WHERE id = ?1", id); };

  for (const auto& row : *rows) {
    const fs::path copy_path(row.path);
    if (std::find(wanted.begin(), wanted.end(), row.identity) != wanted.end()) {
      // Already marked, and the marker has to stay: it is what stops the automatic pass from
      // bringing the copy back.
      if (row.sha256 == kGone) continue;
      auto m = platform::fs::lstat(copy_path);
      if (!m && not_found(m.error()))
        if (auto r = exec_id("UPDATE preset_copies SET sha256 = ?2 WHERE id = ?1", row.id, kGone); !r)
          return std::unexpected(r.error());
      continue;
    }
    if (row.sha256 == kGone) {
      // Once the preset is no longer wanted the memory of its deletion goes too, so it can be
      // copied afresh if it ranks again.
      if (auto r = drop_row(row.id); !r) return std::unexpected(r.error());
      continue;
    }
    if (!copy_path.has_parent_path() || copy_path.parent_path() == copy_path) continue;
    const fs::path parent = copy_path.parent_path();
    // Only files in the managed folder or one of its direct subfolders are ever considered.
    if (!check_destination(dest.presets_dir, parent)) continue;
    auto pm = platform::fs::lstat(parent);
    // With its folder gone the copy is gone as well, so the record is dropped. Other lstat
    // failures fall through to the next test and keep the copy.
    if (!pm && not_found(pm.error())) {
      if (auto r = drop_row(row.id); !r) return std::unexpected(r.error());
      continue;
    }
    auto fm = platform::fs::lstat(dest.folder);
    if (!pm || !pm->is_dir() || !fm || !fm->is_dir()) {
      ++report.kept;
      continue;
    }
    std::error_code ec;
    // The earlier check looked at the path text alone. Resolving both folders catches a link
    // further up that leads elsewhere: the real parent must be the managed folder or sit directly
    // in it.
    const fs::path canon_folder = fs::canonical(dest.folder, ec);
    const fs::path canon_parent = ec ? fs::path() : fs::canonical(parent, ec);
    if (ec || (canon_parent != canon_folder && canon_parent.parent_path() != canon_folder)) {
      ++report.kept;
      continue;
    }
    auto cm = platform::fs::lstat(copy_path);
    if (!cm) {
      if (not_found(cm.error()))
        if (auto r = drop_row(row.id); !r) return std::unexpected(r.error());
      continue;
    }
    // A link or folder now stands where the copy was. This is tested before hashing, so that a
    // link's target is not mistaken for the copy.
    if (!cm->is_file()) {
      ++report.kept;
      continue;
    }
    const auto digest = chains::sha256_of_file(copy_path);
    if (!digest || *digest != row.sha256) {
      ++report.kept;  // the user changed it
      continue;
    }
    auto loaded = recorded_by_a_set(lib, row.path);
    if (!loaded) return std::unexpected(loaded.error());
    if (*loaded || !original_still_there(dest.folder, row.source_path, row.sha256)) {
      ++report.kept;
      continue;
    }
    // The file goes before its record. If removal fails, the record remains for a later pass; if
    // dropping the record fails, the next pass finds the file missing and drops it then.
    if (auto removed = platform::fs::remove_file(copy_path); !removed)
      return std::unexpected(io(copy_path, removed.error()));
    if (auto r = drop_row(row.id); !r) return std::unexpected(r.error());
    ++report.removed;
    if (canon_parent != canon_folder) (void)platform::fs::remove_dir(parent);  // only succeeds when now empty
  }
  return {};
}

// Counts the recorded copies by comparing each file's digest with the recorded one, and changes
// nothing. Without a destination all counts keep their initial values.
std::expected<CopiesState, LibraryError> copies_state(Library& lib, const SerumFolders& folders) {
  CopiesState state;
  auto dest = destination(folders);
  if (!dest) return state;
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "SELECT path, sha256 FROM preset_copies WHERE serum = ?1");
    s.bind(1, std::string(serum_folder::text(dest->serum)));
    while (s.executeStep()) {
      const std::string sha = s.getColumn(1).getString();
      if (sha == kGone) {
        ++state.gone;
        continue;
      }
      const auto digest = chains::sha256_of_file(s.getColumn(0).getString());
      // A file that cannot be hashed for whatever reason counts as gone here, which is coarser
      // than prune, where just a missing file loses its record.
      if (!digest) ++state.gone;
      else if (*digest == sha) ++state.unchanged;
      else ++state.changed;
    }
    return state;
  });
}

}  // namespace library::serum_copy
