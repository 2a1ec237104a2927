/*
 * Supplies what the bounce watcher's other steps lean on: an environment whose clocks and log fall
 * back to the real ones, a cached library handle, the status that others read, and helpers for
 * roots and file times. The engine keeps its library open between steps and opens it again when
 * the database file has been replaced. Roots are collected once per round and then used to decide
 * which folder a path belongs to.
 */
#include <time.h>

#include <cstdlib>

#include "common/paths.hpp"
#include "library/bounces/bounces.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"

namespace quorvelle_app_lib::bounce_watch {

namespace fs = std::filesystem;

// Without HOME the preferences folder stays unset, and the log steps then report Live's log as
// absent.
Env Env::this_mac() {
  Env env;
  if (const char* home = std::getenv("HOME")) env.prefs_folder = fs::path(home) / "Library" / "Preferences" / "Ableton";
  env.live_running = [] { return live_apps::live_running(); };
  env.match_pass = match_pass::engine();
  return env;
}

std::int64_t Env::now_unix() const { return unix_now ? unix_now() : background::unix_now(); }

Instant Env::now_steady() const { return steady_now ? steady_now() : std::chrono::steady_clock::now(); }

void Env::say(std::string_view line) const {
  if (log) log(line);
  else app_log::log(line);
}

Engine::Engine(fs::path db_path, std::vector<Root> watched, Env environment, std::shared_ptr<BounceWatchStatus> shared)
    : db(std::move(db_path)), roots(std::move(watched)), env(std::move(environment)), status(std::move(shared)) {}

namespace {
// Device and inode together tell a replaced file from the old one at the same path.
std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_of(const fs::path& p) {
  const auto m = platform::fs::stat(p);
  if (!m) return std::nullopt;
  return std::pair{m->dev, m->ino};
}
}  // namespace

// Returns null when the library cannot be opened. Callers hold a shared pointer, so a handle they
// already have outlives a reopening here.
std::shared_ptr<library::Library> Engine::lib() {
  const auto now = identity_of(db);
  if (lib_ && lib_identity_ && now && *lib_identity_ == *now) return lib_;
  lib_.reset();
  lib_identity_.reset();
  auto opened = library::Library::open(db);
  if (!opened) return nullptr;
  lib_ = std::make_shared<library::Library>(std::move(*opened));
  // Opening may have made the file: its identity is read afterwards. Without
  // one the next call opens again.
  lib_identity_ = identity_of(db);
  return lib_;
}

void Engine::forget_lib() {
  lib_.reset();
  lib_identity_.reset();
}

void Engine::changed() {
  status->update([](auto& s) { ++s.changes; });
}

// Publishes the count and the earliest creation time among the settling files; with none left the
// time is empty.
void Engine::publish_settling() {
  std::optional<std::int64_t> since;
  for (const auto& [path, entry] : settling)
    if (!since || entry.created < *since) since = entry.created;
  const std::uint64_t count = settling.size();
  status->update([&](auto& s) {
    s.settling = count;
    s.settling_since = since;
  });
}

std::optional<Instant> Engine::next_match_due() const {
  std::optional<Instant> first;
  for (const auto& [session, at] : match_due_at)
    if (!first || at < *first) first = at;
  return first;
}

std::vector<Root> watched_roots(const fs::path& db) {
  std::vector<Root> out;
  for (auto& r : background::watched_roots(db).value_or(std::vector<background::WatchedRoot>{}))
    out.push_back({std::move(r.watched), RootKind::ProjectRoot});
  auto lib = library::Library::open(db);
  if (!lib) return out;
  auto folders = library::bounces::folders(*lib);
  if (!folders) return out;
  for (const auto& f : *folders) {
    if (!f.enabled) continue;
    std::error_code ec;
    fs::path path = fs::canonical(f.path, ec);
    // A folder that cannot be resolved, such as one on an absent disk, is still listed under its
    // stored path.
    if (ec) path = f.path;
    out.push_back({std::move(path), RootKind::BounceRoot});
  }
  return out;
}

// The deepest root containing the path wins: with /a and /a/b, the file /a/b/x.wav belongs to
// /a/b. At equal depth the later root wins, so a folder listed both ways counts as a bounce root,
// since watched_roots appends those last.
std::optional<Root> root_for(const std::vector<Root>& roots, const fs::path& path) {
  const Root* best = nullptr;
  std::size_t best_depth = 0;
  for (const auto& root : roots) {
    if (!common::paths::strip_prefix(path, root.path)) continue;
    const std::size_t depth = common::paths::components(root.path.native()).size();
    if (best && depth < best_depth) continue;
    best = &root;
    best_depth = depth;
  }
  if (!best) return std::nullopt;
  return *best;
}

// A birth time comes in whole seconds; the modification time used in its place keeps its fraction.
double birth_of(const platform::fs::Metadata& meta) {
  if (meta.birth_s) return static_cast<double>(*meta.birth_s);
  return static_cast<double>(meta.mtime_s) + static_cast<double>(meta.mtime_ns) / 1e9;
}

std::int64_t mtime_of(const platform::fs::Metadata& meta) { return meta.mtime_s; }

// The offset is the one in force at that moment, so daylight saving follows the date asked about.
// It is in seconds east of UTC, and 0 if the conversion fails.
std::int64_t utc_offset_at(std::int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace quorvelle_app_lib::bounce_watch
