/*
 * Decides at start-up which library database to open, and copies an older library to the new
 * location when that location is still empty. startup sweeps leftover copies, looks for the
 * current file, then for the legacy one. If it finds just the legacy file, adopt makes a temporary
 * copy beside the target, copy_and_check verifies it and writes the adoption record into it, and a
 * hard link publishes it under its final name. If that fails, the legacy file is opened instead.
 * Later, adopted_from reads the record back and take_adoption_notice uses up its one-time notice.
 */
#include "library/store/location.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/meta.hpp"
#include "library/store/schema.hpp"
#include "platform/host.hpp"
#include "store/sql_util.hpp"

namespace library::location {
namespace {

// Must match the name adopt builds, or sweep_stale_copies would not recognise the copies an
// interrupted run leaves behind.
constexpr std::string_view kCopyPrefix = "library.db.adopting-";
constexpr std::int64_t kOneHour = 3600;
constexpr std::int64_t kOneDay = 86400;

// Together with the process id, this keeps the temporary names of two adoptions in one process
// apart.
std::atomic<std::uint64_t> g_adoption_counter{0};
std::atomic<void (*)()> g_before_publish{nullptr};

std::string shown(const std::filesystem::path& p) { return common::paths::to_text(p); }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "{pid}-{counter}" with both runs of digits and nothing else; the pid as a number.
std::optional<std::uint64_t> copy_owner(std::string_view rest) {
  // Sidecar files carry their database's name plus a suffix, so the suffix goes first:
  // "4711-0-wal" and "4711-0" both give owner 4711.
  if (rest.ends_with("-wal") || rest.ends_with("-shm")) rest.remove_suffix(4);
  else if (rest.ends_with("-journal")) rest.remove_suffix(8);
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid_text = rest.substr(0, dash);
  const auto counter = rest.substr(dash + 1);
  // Empty runs are refused too, and a second dash fails as part of the counter: "12-3-4" leaves
  // "3-4".
  if (!all_digits(pid_text) || !all_digits(counter)) return std::nullopt;
  std::uint64_t pid = 0;
  for (char c : pid_text) {
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit sum can't overflow however long the run is: the value
    // being multiplied is at most 4294967295.
    if (pid > 0xFFFFFFFFull) return std::nullopt;
  }
  return pid;
}

using platform::host::ProcessState;

struct Attempt {
  std::optional<Outcome::Kind> published;  // Adopted or AdoptedElsewhere
  std::string cause;
};

Outcome failed(std::string cause) { return Outcome{Outcome::Kind::Failed, std::move(cause)}; }

std::string missing_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + names[i] + "\"";
  }
  return out + "]";
}

// Steps after the temporary name is chosen: copy, check, record, publish.
// Returns the outcome; the caller removes the temporary copy afterwards.
Outcome copy_and_check(const LibraryPaths& paths, const std::filesystem::path& temp) {
  {
    std::int64_t legacy_version = 0;
    try {
      // Opened read-only, with a busy timeout of 5000 ms to wait out another connection's lock.
      SQLite::Database legacy(paths.legacy_file.native(), SQLite::OPEN_READONLY, 5000);
      {
        SQLite::Statement v(legacy, "PRAGMA user_version");
        v.executeStep();
        legacy_version = v.getColumn(0).getInt64();
      }
      if (legacy_version > kSchemaVersion) {
        return failed(fmt::format("it was written by a newer build (schema {}, this build reads up to {})",
                                  legacy_version, kSchemaVersion));
      }
      if (!common::text::is_valid_utf8(temp.native())) return failed(fmt::format("{} is not a UTF-8 path", shown(temp)));
      // VACUUM INTO writes one consistent snapshot, including committed pages that are still in
      // the write-ahead log, which a plain copy of the main file would miss. It refuses a target
      // that already has content, so adopt clears the temporary name first.
      SQLite::Statement vacuum(legacy, "VACUUM INTO ?1");
      vacuum.bind(1, temp.native());
      vacuum.exec();
    } catch (const SQLite::Exception& e) {
      return failed(e.what());
    }
  }

  {
    auto copy = Library::open(temp);
    if (!copy) return failed(copy.error().to_string());
    const auto version = copy->schema_version();
    if (!version) return failed(version.error().to_string());
    if (*version != kSchemaVersion) return failed(fmt::format("the copy is at schema {}, not {}", *version, kSchemaVersion));
    try {
      SQLite::Statement check(copy->conn(), "PRAGMA quick_check");
      // quick_check answers with the single row "ok" when it finds nothing. Otherwise its first
      // row is a problem, which becomes the cause.
      check.executeStep();
      const auto line = check.getColumn(0).getString();
      if (line != "ok") return failed(fmt::format("the copy failed its integrity check: {}", line));
    } catch (const SQLite::Exception& e) {
      return failed(e.what());
    }
    // A fresh in-memory library supplies the expected table names, so no list has to be kept by
    // hand. Extra tables in the copy are accepted; absent ones fail it.
    std::set<std::string> reference;
    {
      auto fresh = Library::in_memory();
      if (!fresh) return failed(fresh.error().to_string());
      auto names = table_names(fresh->conn());
      if (!names) return failed(names.error());
      reference = std::move(*names);
    }
    auto present = table_names(copy->conn());
    if (!present) return failed(present.error());
    std::vector<std::string> missing;
    for (const auto& name : reference)
      if (!present->contains(name)) missing.push_back(name);
    if (!missing.empty()) return failed("the copy is missing tables: " + missing_list(missing));
    // Written before publishing, so the library can't appear under its final name without its
    // adoption record.
    if (auto r = record_adoption(*copy, paths.legacy_file, paths.legacy_playlists_root); !r)
      return failed(r.error().to_string());
    try {
      // Moves the write-ahead log into the main file, because the hard link publishes that one
      // file alone. The first result column is nonzero when the checkpoint was blocked.
      SQLite::Statement checkpoint(copy->conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
      checkpoint.executeStep();
      if (checkpoint.getColumn(0).getInt64() != 0) return failed("the copy's journal could not be folded in");
    } catch (const SQLite::Exception& e) {
      return failed(e.what());
    }
  }  // the copy is closed here

  std::error_code ec;
  // Looks again after closing: anything still in the "-wal" file would be missing from the
  // published library.
  const auto wal = sidecar(temp, "-wal");
  if (std::filesystem::exists(wal, ec) && !ec) {
    const auto size = std::filesystem::file_size(wal, ec);
    if (!ec && size > 0) return failed("the copy's journal was not folded in when it closed");
  }

  if (auto* hook = g_before_publish.load()) hook();
  // Creating a hard link fails when the target exists, where a rename could replace it. Of two
  // processes racing here, one publishes and the other reports AdoptedElsewhere. The data stays
  // reachable through the new name after adopt removes the temporary one.
  std::filesystem::create_hard_link(temp, paths.current_file, ec);
  if (!ec) return Outcome{Outcome::Kind::Adopted, {}};
  if (ec == std::errc::file_exists) return Outcome{Outcome::Kind::AdoptedElsewhere, {}};
  return failed(fmt::format("could not publish the copy at {}: {}", shown(paths.current_file), ec.message()));
}

Outcome adopt(const LibraryPaths& paths) {
  const auto folder = paths.current_file.parent_path();
  if (folder.empty()) return failed(fmt::format("{} has no folder", shown(paths.current_file)));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failed(fmt::format("could not create {}: {}", shown(folder), ec.message()));
  const auto temp =
      folder / fmt::format("{}.adopting-{}-{}", "library.db", ::getpid(), g_adoption_counter.fetch_add(1));
  // Leftovers of an earlier process with the same id could block the copy or put a foreign journal
  // beside it.
  remove_with_sidecars(temp);
  auto outcome = copy_and_check(paths, temp);
  remove_with_sidecars(temp);
  return outcome;
}

}  // namespace

namespace testing_hooks {
// Passing nullptr switches the hook off. It runs after the checks and just before the hard link,
// the moment at which another process could publish first.
void set_before_publish(void (*hook)()) { g_before_publish.store(hook); }
}  // namespace testing_hooks

// Without a home on macOS, or without appdata on Windows, both files fall back to dot-folders
// under base, which is the current directory when home is absent too. The legacy playlists root is
// derived from base on every platform.
LibraryPaths paths_for(Platform platform, const std::optional<std::filesystem::path>& home,
                       const std::optional<std::filesystem::path>& appdata) {
  const std::filesystem::path base = home ? *home : std::filesystem::path(".");
  LibraryPaths paths;
  paths.legacy_playlists_root = playlists::legacy_playlists_root_under(base);
  std::optional<std::filesystem::path> app_folder;
  if (platform == Platform::MacOs && home) app_folder = *home / "Library" / "Application Support";
  if (platform == Platform::Windows && appdata) app_folder = *appdata;
  if (app_folder) {
    paths.current_file = *app_folder / "Quorvelle" / "library.db";
    paths.legacy_file = *app_folder / "Pellowyn" / "library.db";
  } else {
    paths.current_file = base / ".quorvelle" / "library.db";
    paths.legacy_file = base / ".pellowyn" / "library.db";
  }
  return paths;
}

LibraryPaths paths_from_env() {
  auto env = [](const char* name) -> std::optional<std::filesystem::path> {
    if (const char* v = std::getenv(name)) return std::filesystem::path(v);
    return std::nullopt;
  };
  return paths_for(Platform::MacOs, env("HOME"), env("APPDATA"));
}

// Appends to the file name itself, since += on a path adds no separator: "library.db" and "-wal"
// give "library.db-wal".
std::filesystem::path sidecar(const std::filesystem::path& path, std::string_view suffix) {
  auto with = path;
  with += std::string(suffix);
  return with;
}

// Best effort: errors are dropped, and a file that doesn't exist isn't an error.
void remove_with_sidecars(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(sidecar(path, suffix), ec);
}

std::expected<std::set<std::string>, std::string> table_names(SQLite::Database& conn) {
  try {
    // An underscore is a wildcard in LIKE, so it is escaped: names that really begin with
    // "sqlite_" are left out, while one such as "sqliteXnotes" would stay.
    SQLite::Statement s(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    std::set<std::string> names;
    while (s.executeStep()) names.insert(s.getColumn(0).getString());
    return names;
  } catch (const SQLite::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Deletes temporary copies that a process left behind. A file has to pass each test on its name,
// type and age before it is removed; whatever can't be determined leaves it in place.
void sweep_stale_copies(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = common::time::now_unix_seconds();
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().native();
    if (!common::text::is_valid_utf8(name) || !std::string_view(name).starts_with(kCopyPrefix)) continue;
    const auto owner = copy_owner(std::string_view(name).substr(kCopyPrefix.size()));
    if (!owner) continue;
    std::error_code type_ec;
    const auto status = std::filesystem::symlink_status(it->path(), type_ec);
    // symlink_status doesn't follow links, so symbolic links and folders with a matching name are
    // left alone.
    if (type_ec || status.type() != std::filesystem::file_type::regular) continue;
    std::int64_t age = 0;
    std::error_code time_ec;
    const auto mtime = std::filesystem::last_write_time(it->path(), time_ec);
    // A time in the future counts as age 0, and so does an unreadable one, which keeps the file.
    if (!time_ec) age = std::max<std::int64_t>(0, now - common::time::unix_seconds(mtime));
    const auto process = platform::host::process_state(*owner);
    // Process ids get reused, so after a day the file goes even if the id seems alive. At two
    // hours old it goes only if the process is gone, and at half an hour it stays either way.
    if (age >= kOneDay || (process == ProcessState::Gone && age >= kOneHour)) {
      std::error_code rm;
      std::filesystem::remove(it->path(), rm);
    }
  }
}

Startup startup(const LibraryPaths& paths) {
  sweep_stale_copies(paths.current_file.parent_path());
  std::error_code ec;
  // An error while looking counts as existing, so a file that can't be examined is never taken for
  // absent and adopted over.
  const bool current = std::filesystem::exists(paths.current_file, ec) || ec;
  if (current) return Startup{paths.current_file, Outcome{Outcome::Kind::Existing, {}}};
  ec.clear();
  const bool legacy = std::filesystem::exists(paths.legacy_file, ec) || ec;
  if (!legacy) return Startup{paths.current_file, Outcome{Outcome::Kind::Fresh, {}}};
  auto outcome = adopt(paths);
  // Opening the old file keeps the user's library available. As nothing was published, the next
  // start finds the same situation and tries again.
  if (outcome.kind == Outcome::Kind::Failed) return Startup{paths.legacy_file, std::move(outcome)};
  return Startup{paths.current_file, std::move(outcome)};
}

std::optional<std::string> Startup::log_line(const LibraryPaths& paths) const {
  switch (outcome.kind) {
    case Outcome::Kind::Existing:
    case Outcome::Kind::Fresh:
      return std::nullopt;
    case Outcome::Kind::Adopted:
      return fmt::format("copied the library from {} to {}. The old file is untouched", shown(paths.legacy_file),
                         shown(paths.current_file));
    case Outcome::Kind::AdoptedElsewhere:
      return fmt::format("another process copied the library to {} first. Opening that one", shown(paths.current_file));
    case Outcome::Kind::Failed:
      return fmt::format(
          "could not copy the library from {} ({}). Opening it in place for this launch, and the next launch tries again",
          shown(paths.legacy_file), outcome.cause);
  }
  return std::nullopt;
}

// Notes where the library came from and marks the notice as pending. Playlist folders aren't
// moved: if the playlists root is unset or blank and a stored playlist folder lies under the
// legacy root, that root is saved as the setting. One match is enough, hence the break.
Result<void> record_adoption(Library& lib, const std::filesystem::path& legacy_file,
                             const std::filesystem::path& legacy_playlists_root) {
  nlohmann::ordered_json record;
  record["at"] = std::max<std::int64_t>(0, common::time::now_unix_seconds());
  record["path"] = shown(legacy_file);
  if (auto r = query::set_meta(lib, "adopted_from", record.dump()); !r) return r;

  const auto root = query::get_meta(lib, query::keys::playlists_root);
  if (!root) return std::unexpected(root.error());
  if (!*root || common::text::trim(**root).empty()) {
    auto folders = detail::guarded([&] {
      std::vector<std::string> out;
      SQLite::Statement s(lib.conn(), "SELECT folder_path FROM playlists WHERE folder_path IS NOT NULL");
      while (s.executeStep()) out.push_back(s.getColumn(0).getString());
      return out;
    });
    if (!folders) return std::unexpected(folders.error());
    for (const auto& folder : *folders) {
      if (common::paths::starts_with(folder, legacy_playlists_root)) {
        if (auto r = query::set_meta(lib, query::keys::playlists_root, shown(legacy_playlists_root)); !r) return r;
        break;
      }
    }
  }
  return query::set_meta(lib, "adoption_notice", "pending");
}

Result<std::optional<AdoptedFrom>> adopted_from(Library& lib) {
  const auto stored = query::get_meta(lib, "adopted_from");
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<AdoptedFrom>{};
  // Parsing with exceptions off gives a discarded value for bad text. It is treated like an empty
  // object, so a damaged record still reports an adoption, with default fields.
  auto doc = nlohmann::json::parse(**stored, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) doc = nlohmann::json::object();
  AdoptedFrom out;
  if (auto p = doc.find("path"); p != doc.end() && p->is_string()) out.path = p->get<std::string>();
  if (auto a = doc.find("at"); a != doc.end()) {
    if (a->is_number_unsigned()) {
      const auto v = a->get<std::uint64_t>();
      // The parser stores non-negative numbers as unsigned, so one above INT64_MAX has to be
      // caught before the cast; it becomes 0.
      out.at = v <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v) : 0;
    } else if (a->is_number_integer()) {
      out.at = a->get<std::int64_t>();
    }
  }
  return std::optional<AdoptedFrom>{out};
}

// Hands out the adoption record once, to the caller that turns the notice from "pending" into
// "shown".
Result<std::optional<AdoptedFrom>> take_adoption_notice(Library& lib) {
  auto changed = detail::guarded([&] {
    // Testing and changing the value in one statement lets a single caller win, even across
    // processes: its update changes one row, and later ones change none and get an empty result.
    SQLite::Statement s(lib.conn(), "UPDATE meta SET value = ?1 WHERE key = ?2 AND value = ?3");
    s.bind(1, "shown");
    s.bind(2, "adoption_notice");
    s.bind(3, "pending");
    return s.exec();
  });
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::optional<AdoptedFrom>{};
  auto record = adopted_from(lib);
  if (!record) return record;
  // The notice was pending but no record is stored, so the caller still gets a value, with default
  // fields.
  if (!*record) return std::optional<AdoptedFrom>{AdoptedFrom{}};
  return record;
}

}  // namespace library::location
