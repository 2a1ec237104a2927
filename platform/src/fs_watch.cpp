/*
 * Watches whole folder trees through inotify, which by itself covers single folders, by adding one
 * watch for each folder found. A background thread waits for events, turns watch descriptors back
 * into paths through a map, and hands the handler one batch per read. Folders that appear later
 * are added by that same thread, while watch() adds roots from the caller's thread, so a mutex
 * guards the map. When events may have been lost, the handler gets a rescan request instead of
 * paths. The destructor wakes the thread through an eventfd and joins it before the descriptors
 * are closed.
 */
#include "platform/fs_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/fs.hpp"
#include "platform/host.hpp"

namespace platform::fs_watch {

namespace {
// The last two are conditions, not events: a watch is refused on anything but a folder, and a link
// is not followed, which keeps link cycles out of the walk.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
}

struct RecursiveWatcher::State {
  int fd = -1;
  int stop_fd = -1;
  Handler handler;
  std::mutex mutex;
  std::unordered_map<int, std::filesystem::path> folders;  // watch descriptor -> folder
  std::thread thread;

  // Runs once the thread has ended or was never started; closing earlier would pull the
  // descriptors from under its poll.
  ~State() {
    if (fd >= 0) ::close(fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Adds a watch on `folder` and every folder below it. New files found in a
  // folder that appeared after watching began go to `found`.
  std::error_code add_tree(const std::filesystem::path& folder, std::vector<std::filesystem::path>* found) {
    std::vector<std::filesystem::path> todo{folder};
    std::error_code first;
    while (!todo.empty()) {
      const auto dir = std::move(todo.back());
      todo.pop_back();
      // The watch comes before the listing: an entry made in between is then seen by one or both
      // of them. In the opposite order it could be missed altogether.
      const int wd = ::inotify_add_watch(fd, dir.c_str(), kMask);
      if (wd < 0) {
        const auto e = fs::errno_code(errno);
        if (!first) first = e;
        if (errno == ENOSPC) return e;  // out of watches: the caller reports lost events
        continue;
      }
      {
        std::lock_guard lock(mutex);
        // inotify returns the same descriptor for a folder it already watches, so after a move
        // within the tree this replaces the old path with the new one.
        folders[wd] = dir;
      }
      const auto listing = fs::list_dir(dir, false);
      if (!listing) continue;
      for (const auto& e : listing->entries) {
        auto type = e.type;
        const auto p = dir / e.name;
        // The listing did not tell the type; without this lookup such folders would go unwatched.
        if (type == std::filesystem::file_type::none || type == std::filesystem::file_type::unknown) {
          const auto m = fs::lstat(p);
          if (!m) continue;
          type = m->type;
        }
        if (type == std::filesystem::file_type::directory) todo.push_back(p);
        if (found) found->push_back(p);
      }
    }
    return dir_error(first, folder);
  }

  // Only a failure on the top folder itself fails the watch.
  std::error_code dir_error(std::error_code first, const std::filesystem::path& folder) {
    std::lock_guard lock(mutex);
    // A folder below may vanish or be unreadable during the walk, and that is tolerated as long as
    // the top one is in the map.
    for (const auto& [wd, p] : folders)
      if (p == folder) return {};
    return first ? first : fs::errno_code(ENOENT);
  }

  // The thread's loop. The handler is called from here, without the mutex, and must not destroy
  // the watcher: the thread would be joining itself.
  void run() {
    platform::host::set_thread_name("quorvelle-fswatch");
    alignas(inotify_event) char buf[65536];
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        handler(Event{{}, true});
        return;
      }
      // Looked at before the events, so a stop request wins over a backlog.
      if (fds[1].revents) return;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        handler(Event{{}, true});
        return;
      }
      Event out;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        // The length covers the name with its zero padding: the name "a.txt" padded to 16 bytes
        // makes a 32-byte record with the 16-byte header.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        // An overflow belongs to no folder, so it has to be caught before the map lookup would
        // drop it.
        if (ev->mask & IN_Q_OVERFLOW) {
          out.rescan = true;
          continue;
        }
        // Copied out while the lock is held: add_tree below takes the same mutex, which cannot be
        // locked twice by one thread.
        std::filesystem::path folder;
        {
          std::lock_guard lock(mutex);
          const auto it = folders.find(ev->wd);
          if (it == folders.end()) continue;
          folder = it->second;
          // The kernel has dropped this watch, for instance because the folder was deleted, so its
          // descriptor no longer stands for a path.
          if (ev->mask & IN_IGNORED) {
            folders.erase(it);
            continue;
          }
        }
        // An event without a name is about the watched folder itself.
        const auto path = ev->len ? folder / ev->name : folder;
        out.paths.push_back(path);
        if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
          // A folder that appeared (or moved in) is watched from now on; what
          // it already holds is reported, as its creation events are gone.
          if (add_tree(path, &out.paths) == std::errc::no_space_on_device) out.rescan = true;
        }
      }
      // A rescan covers whatever the paths would have said.
      if (out.rescan) out.paths.clear();
      if (out.rescan || !out.paths.empty()) handler(out);
    }
  }
};

RecursiveWatcher::RecursiveWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<RecursiveWatcher>, std::error_code> RecursiveWatcher::create(Handler handler) {
  auto state = std::make_unique<State>();
  state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0) return std::unexpected(fs::errno_code(errno));
  state->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_fd < 0) return std::unexpected(fs::errno_code(errno));
  state->handler = std::move(handler);
  // Moving the unique_ptr below leaves the State where it is on the heap, so the thread's pointer
  // stays valid.
  State* raw = state.get();
  try {
    state->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
  return std::unique_ptr<RecursiveWatcher>(new RecursiveWatcher(std::move(state)));
}

RecursiveWatcher::~RecursiveWatcher() {
  if (!state_) return;
  const std::uint64_t one = 1;
  (void)!::write(state_->stop_fd, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

// May be called for several roots, each adding its tree to the same map.
std::expected<void, std::error_code> RecursiveWatcher::watch(const std::filesystem::path& root) {
  const auto m = fs::stat(root);
  if (!m) return std::unexpected(m.error());
  if (!m->is_dir()) return std::unexpected(fs::errno_code(ENOTDIR));
  if (const auto e = state_->add_tree(root, nullptr)) return std::unexpected(e);
  return {};
}

}  // namespace platform::fs_watch
