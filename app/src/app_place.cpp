/*
 * Finds out where the running app bundle lies and can move it into an Applications folder. The
 * place is worked out from the path of the program and, for mounted volumes, from whether they are
 * read-only. A move goes through fixed steps: check the place, check that the target is free,
 * copy, start the copy, and leave. Failures from the system or from the copy tool are sorted into
 * a few known kinds so that the caller can explain them.
 */
#include "quorvelle_app_lib/app_place.hpp"

#include <sys/statvfs.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/process.hpp"

namespace quorvelle_app_lib::app_place {
namespace fs = std::filesystem;
using error::MoveFailure;

// Walks up from the program file: "/X/A.app/Contents/MacOS/a" gives "/X/A.app". Any other layout,
// such as a bare program in a build folder, gives nothing.
std::optional<fs::path> bundle_of(const fs::path& exe) {
  const fs::path macos = exe.parent_path();
  if (macos.filename() != "MacOS") return std::nullopt;
  const fs::path contents = macos.parent_path();
  if (contents.filename() != "Contents") return std::nullopt;
  const fs::path bundle = contents.parent_path();
  if (bundle.extension() != ".app" || bundle.filename() == ".app") return std::nullopt;
  return bundle;
}

AppPlace place_of(const fs::path& bundle, const std::optional<fs::path>& home,
                  const std::function<bool(const fs::path&)>& read_only) {
  // The root folder is its own parent, and a bare name has none; both then stand in for their own
  // parent.
  const fs::path parent = bundle.has_parent_path() && bundle.parent_path() != bundle ? bundle.parent_path() : bundle;
  if (common::paths::equal(parent, "/Applications")) return AppPlace::Applications;
  if (home && common::paths::equal(parent, *home / "Applications")) return AppPlace::Applications;
  for (const auto& part : bundle)
    if (part == "AppTranslocation") return AppPlace::Translocated;
  // A writable volume, such as an external drive, is an ordinary place. Only a read-only one is
  // taken for a disk image.
  if (common::paths::starts_with(bundle, "/Volumes")) return read_only(parent) ? AppPlace::DiskImage : AppPlace::Elsewhere;
  return AppPlace::Elsewhere;
}

bool volume_read_only(const fs::path& folder) {
  const std::string& s = folder.native();
  // The system call would stop at the zero byte and look at a different, shorter path.
  if (s.find('\0') != std::string::npos) return false;
  struct ::statvfs st{};
  // A volume that cannot be examined counts as writable, so place_of does not call it a disk
  // image.
  if (::statvfs(s.c_str(), &st) != 0) return false;
  return (st.f_flag & ST_RDONLY) != 0;
}

std::optional<std::pair<fs::path, AppPlace>> this_bundle() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const auto bundle = bundle_of(exe);
  if (!bundle) return std::nullopt;
  std::optional<fs::path> home;
  if (const char* h = std::getenv("HOME")) home = fs::path(h);
  return std::pair{*bundle, place_of(*bundle, home, volume_read_only)};
}

// Names only the two places from which move_to_applications agrees to move; every other case gives
// nothing.
std::optional<std::string> launch_place() {
  const auto b = this_bundle();
  if (!b) return std::nullopt;
  if (b->second == AppPlace::DiskImage) return "disk_image";
  if (b->second == AppPlace::Translocated) return "translocated";
  return std::nullopt;
}

std::expected<fs::path, AppError> move_target(const fs::path& bundle, const fs::path& applications) {
  // A path that ends in a slash has no file name, and the target would then be the Applications
  // folder itself.
  if (!bundle.has_filename()) return std::unexpected(AppError::invalid("This isn't an app bundle."));
  const fs::path target = applications / bundle.filename();
  struct ::stat st{};
  // lstat does not follow links, so a link that leads nowhere also counts as taken.
  if (::lstat(target.c_str(), &st) == 0)
    return std::unexpected(AppError::move(MoveFailure::AlreadyThere, common::text::lossy_utf8(target.native()) + " already exists"));
  return target;
}

// Returns nothing for an error outside the known kinds, and the caller then passes the plain error
// on.
std::optional<MoveFailure> failure_from_io(const std::error_code& e) {
  if (e == std::errc::permission_denied || e == std::errc::read_only_file_system || e == std::errc::operation_not_permitted)
    return MoveFailure::PermissionDenied;
  if (e == std::errc::file_exists) return MoveFailure::AlreadyThere;
  if (e == std::errc::no_space_on_device) return MoveFailure::DiskFull;
  return std::nullopt;
}

std::optional<MoveFailure> failure_from_text(std::string_view text) {
  std::string lower(text);
  // Only ASCII letters are lowered, so the bytes of other UTF-8 characters stay whole. "cp: a:
  // Permission denied" then matches "permission denied".
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
  const auto has = [&](const char* s) { return lower.find(s) != std::string::npos; };
  if (has("permission denied") || has("operation not permitted") || has("read-only file system"))
    return MoveFailure::PermissionDenied;
  if (has("no space left") || has("disk full")) return MoveFailure::DiskFull;
  if (has("file exists")) return MoveFailure::AlreadyThere;
  return std::nullopt;
}

// There are two ways to fail. If the tool cannot be started, the error code is sorted; if it ran
// and failed, only its error text can tell why.
std::expected<void, AppError> copy_bundle(const fs::path& source, const fs::path& target, const fs::path& ditto) {
  std::error_code ec;
  const bool have_ditto = fs::exists(ditto, ec);
  const process::Command cmd = have_ditto ? process::Command{ditto.native(), {"--noqtn", source.native(), target.native()}}
                                          : process::Command{"cp", {"-R", source.native(), target.native()}};
  const auto out = process::run(cmd);
  if (!out) {
    if (const auto f = failure_from_io(out.error())) return std::unexpected(AppError::move(*f, out.error().message()));
    return std::unexpected(AppError(out.error()));
  }
  if (!out->success) {
    // A partly made copy left here would make the next attempt end with AlreadyThere. An error
    // from the removal is ignored so that the copy's own error is reported.
    fs::remove_all(target, ec);
    std::string msg(common::text::trim(common::text::lossy_utf8(out->stderr_text)));
    if (msg.empty()) msg = "the copy into Applications ended with " + process::describe_status(out->raw_status);
    if (const auto f = failure_from_text(msg)) return std::unexpected(AppError::move(*f, msg));
    return std::unexpected(AppError::other(msg));
  }
  return {};
}

// The bundle, the folder and the actions come from env, and empty actions are skipped. Nothing is
// changed before the place and the target have been checked.
std::expected<void, AppError> move_to_applications(const MoveEnv& env) {
  if (!env.bundle) return std::unexpected(AppError::invalid("This isn't an app bundle."));
  const auto& [bundle, place] = *env.bundle;
  if (place != AppPlace::DiskImage && place != AppPlace::Translocated)
    return std::unexpected(AppError::move(MoveFailure::NotFromDiskImage,
                                          common::text::lossy_utf8(bundle.native()) + " is not on a disk image or a translocated path"));
  auto target = move_target(bundle, env.applications);
  if (!target) return std::unexpected(target.error());
  // Comes after the checks, so a refused move leaves the helper running. A copy that fails later
  // does not start it again.
  if (env.quit_helper) env.quit_helper();
  if (auto c = copy_bundle(bundle, *target); !c) return c;
  // The new copy is started before this one exits, so if the start fails the user still has a
  // running app. "-n" asks for a new instance, since this one is still open.
  if (auto s = process::spawn_reaped({"open", {"-n", target->native()}}); !s) return std::unexpected(AppError(s.error()));
  if (env.exit_app) env.exit_app(0);
  return {};
}

}  // namespace quorvelle_app_lib::app_place
