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

// Why resolution did not find a file. Only `missing` says it is gone; the
// others say it could not be looked at, so a caller must not treat the file as
// deleted (a drive that is away, a lookup the system refused).
enum class AbsenceKind : std::uint8_t {
  missing = 0,               // not where it was looked for, or something else is there
  volume_not_connected = 1,  // it lies on a drive that is not mounted
  unreadable = 2,            // a lookup failed for another reason (permission, I/O)
  // It leads to a place in the system's own trees or in a hidden folder of
  // the home ("~/.ssh" …), by its text or through links and "..": such a
  // place is never looked at, so a shared set cannot lead the program to a
  // key or a system file.
  private_place = 3,
};

struct Absence {
  AbsenceKind kind = AbsenceKind::missing;
  std::optional<std::string> volume;  // the drive's name, for volume_not_connected
  // For private_place: the place the reference led to, by its real path
  // (links and ".." resolved), or by its text when that alone said so.
  std::optional<std::string> place = std::nullopt;

  bool operator==(const Absence&) const = default;
};

struct Resolution {
  // The found file's path as its bytes (not always UTF-8), or when nothing
  // was found the best display text.
  std::optional<std::string> path;
  bool exists = false;  // true exactly when a file was found
  ResolveMethod method = ResolveMethod::unresolved;
  // Set exactly when nothing was found: the most hopeful reason over every
  // place looked at (a drive that is away, then a refused lookup, then missing).
  std::optional<Absence> absence;
  // Found, but a cloud placeholder: its content is not on this machine and
  // reading it would download it.
  bool cloud_placeholder = false;
  // Found only once letter case was let differ: the path as the reference
  // spells it, which is not there. Where the library knows a file of exactly
  // that spelling beside the one found (case twins on a disk that keeps
  // case), the reference means that file, and it is gone.
  std::optional<std::string> spelt = std::nullopt;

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
    std::optional<Absence> absence;  // why the places the reference names gave nothing
    bool operator==(const Unresolved&) const = default;
  };

  std::variant<Resolved, Default, Unresolved> value;

  bool operator==(const PresetResolution&) const = default;
};

}  // namespace als_core::model
