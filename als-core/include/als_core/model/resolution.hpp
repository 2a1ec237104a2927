#pragma once
// What resolution against the disk found for a sample use or a device's preset
// reference. The reader leaves these absent; resolution fills them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace als_core::model {

// How a sample use's file was found, in stored order.
enum class ResolveMethod : std::uint8_t {
  absolute = 0,     // the recorded absolute path names an existing file
  relative = 1,     // the recorded relative path, joined to its base folder
  legacy_path = 2,  // the path decoded from legacy alias data
  name_search = 3,  // the exact file name in the project's "Samples" folder
  live_pack = 4,    // the folder of a pack the reference names (never for samples)
  unresolved = 5,   // nothing found
};

// The label the library stores for a method ("absolute", …, "unresolved").
std::string_view label(ResolveMethod method);

// The label stored for a sample use that carries no resolution.
inline constexpr std::string_view kNotAttemptedLabel = "not_attempted";

struct Resolution {
  // The found file's path, or when nothing was found the best display text.
  std::optional<std::string> path;
  bool exists = false;  // true exactly when a file was found
  ResolveMethod method = ResolveMethod::unresolved;

  bool operator==(const Resolution&) const = default;
};

struct PresetResolution {
  // The preset file was found at `path`.
  struct Resolved {
    std::string path;
    bool operator==(const Resolved&) const = default;
  };
  // The device was loaded with its own default preset.
  struct Default {
    std::optional<std::string> device_id;
    bool operator==(const Default&) const = default;
  };
  // Nothing found; `display` is what the reference named, if anything.
  struct Unresolved {
    std::optional<std::string> display;
    bool operator==(const Unresolved&) const = default;
  };

  std::variant<Resolved, Default, Unresolved> value;

  bool operator==(const PresetResolution&) const = default;
};

}  // namespace als_core::model
