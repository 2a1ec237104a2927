/*
 * Digs file paths out of binary preference data without parsing its format. Bytes come in as a
 * string view, runs of two-byte characters are lifted out as UTF-8, and those that look like
 * absolute paths to sets are kept, either as a list or as the first acceptable one. The render
 * folder takes another route: two ASCII names are located, then a length-prefixed string just
 * after them. The functions share no state, so they can be called in whatever order suits.
 */
#include "als_core/live_prefs.hpp"

#include <algorithm>
#include <cstdint>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/regular_file.hpp"

namespace als_core::live_prefs {
namespace {

bool printable(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c >= 0xA0; }

// True when a printable code unit with a zero high byte starts at i.
bool unit_at(std::string_view d, std::size_t i) {
  return i + 1 < d.size() && d[i + 1] == 0 && printable(static_cast<unsigned char>(d[i]));
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool ends_with_als(std::string_view t) {
  // Without this check `t.size() - 4` would wrap and `substr` would throw. It also lets
  // absolute_als call `front()`, since a match is at least four characters long.
  if (t.size() < 4) return false;
  const std::string_view tail = t.substr(t.size() - 4);
  // Setting bit 0x20 folds ASCII capitals to lower case, so ".ALS" and ".Als" match too.
  return tail[0] == '.' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 's';
}

bool drive_prefix(std::string_view t) {
  return t.size() >= 3 && ascii_letter(t[0]) && t[1] == ':' && (t[2] == '/' || t[2] == '\\');
}

}  // namespace

// The caller's cap can lower kReadCap but not raise it.
std::optional<std::string> read_capped(const std::filesystem::path& path, std::size_t cap) {
  auto r = platform::fs::read_regular_capped(path, std::min(cap, kReadCap));
  if (!r) return std::nullopt;
  return std::move(r->bytes);
}

// Advances a byte at a time between runs, because strings may start at odd offsets. Runs shorter
// than four units are dropped as chance matches.
std::vector<std::string> utf16_strings(std::string_view d) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i + 1 < d.size()) {
    if (!unit_at(d, i)) {
      ++i;
      continue;
    }
    std::string text;
    std::size_t j = i, count = 0;
    while (unit_at(d, j)) {
      // The low byte is the code point itself (0xE9 is U+00E9 and becomes two UTF-8 bytes); the
      // cast stops a negative `char` from being sign-extended.
      common::text::append_utf8(text, static_cast<unsigned char>(d[j]));
      ++count;
      j += 2;
    }
    if (count >= 4) {
      out.push_back(std::move(text));
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

std::optional<std::string> absolute_als(std::string_view t) {
  if (!ends_with_als(t)) return std::nullopt;
  if (t.front() == '/' || drive_prefix(t)) return std::string(t);
  return std::nullopt;
}

std::vector<std::filesystem::path> recent_docs(std::string_view data) {
  std::vector<std::filesystem::path> out;
  for (const auto& s : utf16_strings(data)) {
    auto text = absolute_als(s);
    if (!text) continue;
    std::filesystem::path p(*text);
    // Documents keep the order of their first appearance; a later path that compares equal is
    // dropped.
    const bool seen =
        std::any_of(out.begin(), out.end(), [&](const std::filesystem::path& q) { return common::paths::equal(p, q); });
    if (!seen) out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::filesystem::path> crash_original(std::string_view data) {
  for (const auto& s : utf16_strings(data)) {
    auto text = absolute_als(s);
    if (!text) continue;
    // Live's own copies sit in its "Crash" and "BaseFiles" folders, written
    // with either separator.
    bool own_copy = false;
    std::size_t start = 0;
    // `<=` together with `slash + 1` ends the loop after the last part. "/a/Crash/x.als" splits
    // into "", "a", "Crash" and "x.als"; whole parts are compared, so a folder named "Crash songs"
    // does not count.
    while (start <= text->size()) {
      std::size_t slash = text->find('/', start);
      if (slash == std::string::npos) slash = text->size();
      const std::string_view part = std::string_view(*text).substr(start, slash - start);
      if (part == "Crash" || part == "BaseFiles") own_copy = true;
      start = slash + 1;
    }
    if (own_copy || text->find("\\BaseFiles\\") != std::string::npos ||
        text->find("\\Crash\\") != std::string::npos) {
      continue;
    }
    return std::filesystem::path(*text);
  }
  return std::nullopt;
}

std::optional<std::string> render_directory(std::string_view d) {
  constexpr std::string_view kKey = "RenderAudioPrefs";
  constexpr std::string_view kName = "Directory";
  if (d.size() < 16) return std::nullopt;
  const std::size_t key = d.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  const std::size_t after_key = key + kKey.size();
  if (d.size() - after_key < kName.size()) return std::nullopt;
  const std::size_t name = d.find(kName, after_key);
  if (name == std::string_view::npos) return std::nullopt;
  const std::size_t value_start = name + kName.size();
  // The length's exact position varies, so 16 offsets are tried. With FF 04 00 00 00 and then
  // "/tmp" in two-byte units, the first offset reads 1279, which a short buffer cannot hold; the
  // second reads 4 and yields "/tmp".
  for (std::size_t k = value_start; k < value_start + 16; ++k) {
    if (k + 4 > d.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])); };
    const std::uint32_t n = byte(k) | byte(k + 1) << 8 | byte(k + 2) << 16 | byte(k + 3) << 24;
    // Four zero bytes are taken as an empty value and end the search.
    if (n == 0) return std::nullopt;
    if (n > 4096 || d.size() - (k + 4) < std::size_t{n} * 2) continue;
    std::string text;
    bool ok = true;
    for (std::uint32_t u = 0; u < n && ok; ++u) {
      const std::size_t at = k + 4 + std::size_t{u} * 2;
      ok = unit_at(d, at);
      if (ok) common::text::append_utf8(text, static_cast<unsigned char>(d[at]));
    }
    if (!ok) continue;
    // The first plausible value decides; a relative one means no folder.
    const bool absolute = text.starts_with('/') || (text.size() >= 4 && drive_prefix(text));
    if (absolute) return text;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace als_core::live_prefs
