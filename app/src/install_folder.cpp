#include "quorvelle_app_lib/install_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"
#include "platform/fs_write.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/package_archive.hpp"

namespace quorvelle_app_lib::install_folder {
namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& p) { return common::text::lossy_utf8(p.native()); }

// A folder descriptor closed on every way out.
struct Dir {
  int fd;
  explicit Dir(int f) : fd(f) {}
  Dir(const Dir&) = delete;
  ~Dir() {
    if (fd >= 0) ::close(fd);
  }
};

// What an install writes beside the folder starts with this, so the next
// install can tell an interrupted one's leftovers from anything else there.
std::string leftover_prefix(const fs::path& folder) { return "." + folder.filename().string() + ".update-"; }

// Removes what an install wrote (a link among it is removed, never followed);
// why that could not be done, if it could not.
std::optional<std::string> remove_written(const fs::path& p) {
  auto removed = platform::fs::remove_tree(p);
  if (removed) return std::nullopt;
  return fmt::format("{} could not be removed ({}: {})", shown(p), shown(removed.error().at), removed.error().error.message());
}

void remove_leftovers(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  for (const auto& p : found)
    if (auto why = remove_written(p)) app_log::log("what an earlier update left beside the install folder: " + *why);
}

std::string fresh_name(const fs::path& folder) {
  std::random_device random;
  return leftover_prefix(folder) + fmt::format("{:08x}{:08x}", random(), random());
}

bool regular_at(int dir, std::string_view name, bool executable) {
  struct ::stat st{};
  if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  return !executable || (st.st_mode & 0111) != 0;
}

struct Swapped {
  fs::path folder;
  fs::path replaced;
};
std::mutex swapped_mutex;
std::optional<Swapped> swapped;

// Unpacks into the new folder `fresh` and checks that it is an install.
std::expected<void, std::string> fill(std::string_view package, int parent_fd, const std::string& fresh,
                                      const fs::path& folder, const Step& step, const update_bounds::Bounds& bounds) {
  Dir dir(::openat(parent_fd, fresh.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return std::unexpected(fmt::format("a new folder beside {} could not be opened: {}", shown(folder), std::strerror(errno)));
  if (auto r = package_archive::unpack(package, dir.fd, [&] { if (step) step("entry"); }, bounds); !r) return r;
  if (!regular_at(dir.fd, kProgram, true) || !regular_at(dir.fd, kMarker, false))
    return std::unexpected(fmt::format("the update package holds no install folder (no {} program and {} file at its top)",
                                       kProgram, kMarker));
  struct ::stat old{};
  if (::stat(folder.c_str(), &old) == 0) (void)::fchmod(dir.fd, old.st_mode & 07777);
  // Written through before the swap, so not even a power cut leaves a
  // half-written program in the install folder's place.
  (void)::syncfs(dir.fd);
  return {};
}

}  // namespace

std::optional<std::string> refusal(const fs::path& folder) {
  std::error_code ec;
  // A link is not followed: the swap would put the new version in place of
  // the link and leave the folder it points to as it was.
  const auto kind = fs::symlink_status(folder, ec);
  if (fs::is_symlink(kind))
    return fmt::format("Quorvelle is reached through a link ({} is a link, not the install folder itself), so an update cannot be put in place.",
                       shown(folder));
  if (folder.empty() || !fs::is_directory(kind))
    return fmt::format("This copy of Quorvelle is not an installed copy ({} is no folder), so an update cannot be put in place.",
                       shown(folder));
  if (!fs::is_regular_file(fs::symlink_status(folder / kMarker, ec)))
    return fmt::format("This copy of Quorvelle is not an installed copy ({} holds no {} file), so an update cannot be put in place.",
                       shown(folder), kMarker);
  for (const fs::path& p : {folder, folder.parent_path()})
    if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0)
      return fmt::format("Quorvelle is installed in {}, which {}, so the update was not put in place.", shown(folder),
                         errno == EROFS ? "is on a read-only volume" : "this user cannot change");
  struct ::stat here{}, above{};
  if (::stat(folder.c_str(), &here) != 0 || ::stat(folder.parent_path().c_str(), &above) != 0 || here.st_dev != above.st_dev)
    return fmt::format("Quorvelle is installed in {}, a volume of its own, so the update cannot be put beside it and swapped in.",
                       shown(folder));
  return std::nullopt;
}

std::expected<fs::path, std::string> put_in_place(std::string_view package, const fs::path& folder, const Step& step,
                                                  const update_bounds::Bounds& bounds) {
  if (auto why = refusal(folder)) return std::unexpected(*why);
  const fs::path parent = folder.parent_path();
  Dir parent_dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_dir.fd < 0) return std::unexpected(fmt::format("{} could not be opened: {}", shown(parent), std::strerror(errno)));
  // One install at a time beside a folder; the lock goes with the process.
  if (::flock(parent_dir.fd, LOCK_EX | LOCK_NB) != 0)
    return std::unexpected(fmt::format("another update is being put in place in {}", shown(parent)));
  remove_leftovers(parent, leftover_prefix(folder));
  const std::string fresh = fresh_name(folder);
  if (::mkdirat(parent_dir.fd, fresh.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("a new folder beside {} could not be made: {}", shown(folder), std::strerror(errno)));
  const fs::path fresh_path = parent / fresh;
  const auto give_up = [&](std::string why) -> std::expected<fs::path, std::string> {
    if (auto left = remove_written(fresh_path)) why += fmt::format("; the unpacked folder {}", *left);
    return std::unexpected(std::move(why));
  };
  if (auto filled = fill(package, parent_dir.fd, fresh, folder, step, bounds); !filled) return give_up(filled.error());
  if (step) step("unpacked");
  // Both names stay taken throughout: whenever the process stops, the
  // install folder holds either the old version or the new one, whole.
  if (::renameat2(parent_dir.fd, fresh.c_str(), parent_dir.fd, folder.filename().c_str(), RENAME_EXCHANGE) != 0)
    return give_up(fmt::format("the new version could not be swapped in for {}: {}", shown(folder), std::strerror(errno)));
  (void)::fsync(parent_dir.fd);
  if (step) step("swapped");
  return fresh_path;
}

fs::path own_executable() {
  {
    std::lock_guard lock(swapped_mutex);
    if (swapped) return swapped->folder / kProgram;
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

void record_swap(const fs::path& folder, const fs::path& replaced) {
  std::lock_guard lock(swapped_mutex);
  swapped = Swapped{folder, replaced};
}

void discard_replaced() {
  fs::path replaced;
  {
    std::lock_guard lock(swapped_mutex);
    if (!swapped) return;
    replaced = std::exchange(swapped->replaced, {});
  }
  if (replaced.empty()) return;
  if (auto why = remove_written(replaced)) app_log::log("the version an update replaced: " + *why);
}

}  // namespace quorvelle_app_lib::install_folder
