/*
 * Decides whether the sound sorter can run on this computer and supplies the text for a refusal.
 * `this_mac` gathers the architecture and, on Apple builds, the version that
 * `read_product_version` takes from a property list. `sorter_support` judges that record without
 * touching the system, so it can be given any `MacInfo`.
 */
#include "sample_analysis/embed/platform.hpp"

#include <charconv>
#include <fstream>
#include <limits>

#include "common/text.hpp"
#include "platform/words.hpp"

namespace sample_analysis::embed::platform {

namespace {

// An unsigned 32-bit decimal number with an optional leading "+".
std::optional<std::uint32_t> number(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
    // 4294967295 passes and 4294967296 is refused.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string_view text(Unsupported reason) {
  switch (reason) {
#if defined(__APPLE__)
    case Unsupported::NeedsAppleSilicon: return "the sound sorter needs a Mac with Apple Silicon";
    case Unsupported::NeedsMacos14: return "the sound sorter needs macOS 14 or later";
#else
    // Only a Mac is asked about its processor and version.
    case Unsupported::NeedsAppleSilicon:
    case Unsupported::NeedsMacos14:
#endif
    case Unsupported::NotMacos: break;
  }
  return "the sound sorter doesn't run on this system";
}

// Searches the text for the key instead of parsing XML. "14.5.1" gives {14, 5} and "14" gives {14,
// 0}, but "14." gives nothing because its minor part is empty.
std::optional<std::pair<std::uint32_t, std::uint32_t>> product_version(std::string_view plist) {
  constexpr std::string_view kKey = "<key>ProductVersion</key>";
  const auto key = plist.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  std::string_view after = plist.substr(key + kKey.size());
  // Stops at a repeated key, so a first key without a string does not borrow the value of the
  // second.
  after = after.substr(0, after.find(kKey));
  constexpr std::string_view kOpen = "<string>";
  const auto open = after.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view value = after.substr(open + kOpen.size());
  value = common::text::trim_view(value.substr(0, value.find("</string>")));
  const auto dot = value.find('.');
  const auto major = number(value.substr(0, dot));
  if (!major) return std::nullopt;
  if (dot == std::string_view::npos) return std::pair{*major, 0u};
  const auto rest = value.substr(dot + 1);
  const auto minor = number(rest.substr(0, rest.find('.')));
  if (!minor) return std::nullopt;
  return std::pair{*major, *minor};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_product_version(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(1u << 20, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reading a file shorter than the 1 MiB buffer sets the end and fail flags, which is normal
  // here, so only `bad` counts as an error and `gcount` gives the real length.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return product_version(text);
}

MacInfo this_mac() {
  MacInfo mac;
  mac.arch = std::string(::platform::words::build_arch());
#if defined(__APPLE__)
  if (const auto version = read_product_version()) {
    mac.os = MacInfo::Os::macos;
    mac.major = version->first;
    mac.minor = version->second;
  } else {
    // An unreadable version is kept apart from not being a Mac, so the refusal can name the
    // version requirement.
    mac.os = MacInfo::Os::macos_unknown_version;
  }
#else
  mac.os = MacInfo::Os::not_macos;
#endif
  return mac;
}

// The first failed check gives the reason: a Mac with another processor and macOS 13 is told about
// the processor. An unknown version is refused like an old one.
std::expected<void, Unsupported> sorter_support(const MacInfo& mac) {
  if (mac.os == MacInfo::Os::not_macos) return std::unexpected(Unsupported::NotMacos);
  if (mac.arch != "aarch64") return std::unexpected(Unsupported::NeedsAppleSilicon);
  if (mac.os != MacInfo::Os::macos || mac.major < 14) return std::unexpected(Unsupported::NeedsMacos14);
  return {};
}

}  // namespace sample_analysis::embed::platform
