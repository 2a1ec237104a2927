#pragma once
// Installing device chains (racks) into a folder Live browses: by default a
// "Quorvelle" folder inside each rack kind's folder of the User Library.
// Folders of Live itself and of installed Packs are refused, a new rack never
// takes the place of an existing file, and an installed rack is replaced later
// only while it is still exactly what was written. Nothing is kept in the
// database; callers record what was installed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "als_core/preset_file.hpp"

namespace library::chain_install {

// Where installs go: `root` (normally the User Library) and the folder each
// rack kind's folder gets for installs.
struct InstallTarget {
  std::filesystem::path root;
  std::optional<std::string> subfolder;
  bool operator==(const InstallTarget&) const = default;
};

struct InstalledChain {
  std::filesystem::path path;  // the written file
  std::string file_name;       // the name chosen for it, such as "Bass Rack 2.adg"
  bool operator==(const InstalledChain&) const = default;
};

struct InstallError {
  enum class Kind {
    NoTarget,
    NotAFolder,
    NotWritable,
    InsideApp,
    InsidePack,
    NotARack,
    NoFreeName,
    NeedsName,
    OutsideTarget,
    Changed,
    Gone,
    Link,  // a folder below the install root is a link
    Io,
  };
  Kind kind = Kind::Io;
  std::string path;       // the path as text when it failed, for the kinds that name one
  std::error_code error;  // the system's error, for Io
  // The text shown to the user.
  std::string message() const;
  bool operator==(const InstallError&) const = default;
};

template <class T>
using InstallResult = std::expected<T, InstallError>;

// The permission bits of an installed rack: the producer's alone.
inline constexpr std::uint32_t kRackMode = 0600;

// The User Library's rack folders with the subfolder "Quorvelle"; none while
// the User Library folder does not exist.
std::optional<InstallTarget> default_install_target();

// The folder for racks of `kind`: the root, the kind's folder, then the
// subfolder when it holds anything but white space (as stored, untrimmed).
std::filesystem::path install_destination(const InstallTarget& target, als_core::preset_file::RackKind kind);
// Whether installs can use the subfolder: nothing but white space (no
// subfolder), or names joined by "/" that stay inside the kind's folder: no
// "." or "..", not a full location, no NUL byte.
bool subfolder_stays_inside(std::string_view subfolder);

// Writes a copy of the rack `source` into `destination` (which lies in `root`)
// under the first free name made from `rack_name`.
InstallResult<InstalledChain> install_into_folder(const std::filesystem::path& source,
                                                  const std::filesystem::path& root,
                                                  const std::filesystem::path& destination,
                                                  std::string_view rack_name);

// Puts a copy of `source` in place of `installed`, but only while `installed`
// is still the regular file whose SHA-256 is `expected_sha256`.
InstallResult<void> replace_unchanged(const std::filesystem::path& source, const std::filesystem::path& installed,
                                      std::string_view expected_sha256);

// Whether the file can be installed as a rack: a regular ".adg" file (any
// letter case, links followed), not a cloud placeholder, starting with the
// gzip signature.
bool source_is_a_rack(const std::filesystem::path& path);

// The file stem a rack name gives: its last "/" or "\" part, without one final
// ".adg", leading dots and surrounding white space; NeedsName when nothing is left.
InstallResult<std::string> safe_stem(std::string_view rack_name);

// The last component of the path as text (invalid bytes replaced), or the
// whole path text when it has no last component.
std::string shown_name(const std::filesystem::path& path);

}  // namespace library::chain_install
