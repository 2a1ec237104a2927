#pragma once
// Whether this computer can run the sound sorter's model (macOS 14 or later
// on Apple Silicon), and why not when it cannot; also the one reader of the
// macOS product version.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sample_analysis::embed::platform {

inline constexpr std::string_view kVersionFile = "/System/Library/CoreServices/SystemVersion.plist";

struct MacInfo {
  enum class Os { macos, macos_unknown_version, not_macos };
  std::string arch;  // the architecture the program was built for: "x86_64", "aarch64", ...
  Os os = Os::not_macos;
  std::uint32_t major = 0;  // with Os::macos
  std::uint32_t minor = 0;

  friend bool operator==(const MacInfo&, const MacInfo&) = default;
};

enum class Unsupported { NeedsAppleSilicon, NeedsMacos14, NotMacos };
// "the sound sorter needs a Mac with Apple Silicon", and so on.
std::string_view text(Unsupported reason);

// (major, minor) of the ProductVersion string in a SystemVersion.plist text,
// by plain text search; none when it is absent or not numeric.
std::optional<std::pair<std::uint32_t, std::uint32_t>> product_version(std::string_view plist_text);
// The same, read from a version file (at most 1 MiB); none when it cannot be read.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_product_version(
    const std::filesystem::path& file = std::filesystem::path(kVersionFile));

// This computer as the sorter sees it: a build for another system than macOS
// is never macOS, whatever files it finds.
MacInfo this_mac();
// Fine, or the first reason in the order: not macOS, not Apple Silicon, below macOS 14.
std::expected<void, Unsupported> sorter_support(const MacInfo& mac);

}  // namespace sample_analysis::embed::platform
