/*
 * Finds which Library.cfg to believe when several Live versions have left preference folders, and
 * supplies its text. The steps run in order: candidates lists the folders that hold a cfg, newest
 * ranks them through version_key, and read_cfg_text loads the winner. The pointer from newest
 * points into the list it was given, so that list must outlive it. platform_default is the answer
 * for callers that get nothing usable from these steps.
 */
#include "als_core/live_library.hpp"

#include <algorithm>
#include <system_error>

#include "als_core/resolve/user_library_candidates.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/regular_file.hpp"

namespace als_core::live_library {
namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits into a 64-bit number; nothing when they do not fit.
std::optional<std::uint64_t> to_u64(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v * 10 + d cannot wrap. With v at 1844674407370955161, a next
    // digit of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Looks for a 'b' between two digits: "Live 12.1b3" is a beta, while "Live 12 beta" is not. The
// loop bounds guarantee that both neighbours exist.
bool names_beta(std::string_view name) {
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == 'b' && is_digit(name[i - 1]) && is_digit(name[i + 1])) return true;
  }
  return false;
}

bool is_folder(const fs::path& p) {
  const auto m = platform::fs::stat(p);
  return m && m->is_dir();
}

bool is_file_at(const fs::path& p) {
  const auto m = platform::fs::stat(p);
  return m && m->is_file();
}

}  // namespace

fs::path default_prefs_dir(const fs::path& home) { return home / "Library" / "Preferences" / "Ableton"; }

VersionKey version_key(std::string_view text) {
  VersionKey key;
  std::string_view last_rest;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::size_t run = 0;
    while (run < part.size() && is_digit(part[run])) ++run;
    const auto value = run == 0 ? std::nullopt : to_u64(part.substr(0, run));
    if (!value) return key;  // the parts before this one make up the numbers; no beta
    key.numbers.push_back(*value);
    // Overwritten for each part, so only text after the last number can name a beta: "12.1.5b3"
    // gives 12, 1, 5 and beta 3, but "12.1b3.4" gives no beta number.
    last_rest = part.substr(run);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (last_rest.starts_with('b')) {
    std::string_view n = last_rest.substr(1);
    if (n.starts_with('+')) n.remove_prefix(1);
    // The empty test matters because all_of is true for no characters at all.
    if (!n.empty() && std::all_of(n.begin(), n.end(), is_digit)) {
      if (const auto beta = to_u64(n)) key.beta_number = *beta;
    }
  }
  return key;
}

std::vector<CfgCandidate> candidates(const fs::path& prefs_root) {
  std::vector<CfgCandidate> out;
  std::error_code ec;
  fs::directory_iterator it(prefs_root, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error part way through keeps the folders found so far; their order is whatever the
    // directory yields.
    if (ec) break;
    const fs::path entry = it->path();
    if (!is_folder(entry)) continue;
    const std::string name = common::paths::file_name_text(entry);
    if (!name.starts_with("Live ")) continue;
    fs::path cfg = entry / "Library.cfg";
    if (!is_file_at(cfg)) continue;
    // The 5 is the length of "Live ", so "Live 12.1.5" is stored as "12.1.5".
    out.push_back({name.substr(5), std::move(cfg), names_beta(name)});
  }
  return out;
}

const CfgCandidate* newest(const std::vector<CfgCandidate>& list) {
  // One release is enough to rule out the betas, even those with higher numbers.
  const bool any_release = std::any_of(list.begin(), list.end(), [](const CfgCandidate& c) { return !c.beta; });
  const CfgCandidate* best = nullptr;
  VersionKey best_key;
  for (const auto& c : list) {
    if (any_release && c.beta) continue;
    VersionKey key = version_key(c.version);
    // Equal keys go to the later entry. An empty list leaves best null, which callers must check.
    if (!best || best_key <= key) {
      best = &c;
      best_key = std::move(key);
    }
  }
  return best;
}

std::optional<std::string> read_cfg_text(const fs::path& cfg_path) {
  // A pipe or an oversized file in Live's place is treated like an unreadable one.
  auto bytes = platform::fs::read_regular_whole(cfg_path, kCfgReadCap);
  if (!bytes || !common::text::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

UserLibrary platform_default(const fs::path& home) {
  const auto defaults = resolve::user_library_candidates(home);
  for (const auto& p : defaults) {
    if (is_folder(p)) return {p, std::nullopt, true};
  }
  // No default exists as a folder: the first one is still named, with false to say that it was not
  // found.
  return {defaults[0], std::nullopt, false};
}

}  // namespace als_core::live_library
