#include "store/index_room.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace library::detail {
namespace {

using OpenCall = int (*)(const char*, int, int);
using CloseCall = int (*)(int);

OpenCall g_open = nullptr;
CloseCall g_close = nullptr;

// The open log indexes: name to descriptor, and back. Never destroyed: a
// connection may still open or close a file while the process ends.
struct Indexes {
  std::mutex mutex;
  std::unordered_map<std::string, int> by_name;
  std::unordered_map<int, std::string> by_fd;
};
Indexes& indexes() {
  static auto* kept = new Indexes;
  return *kept;
}

// What an index grows by, a piece at a time; plain bytes with nothing to
// destroy, for the same reason.
constexpr char kZeros[32768] = {};

bool is_index(std::string_view name) { return name.size() > 4 && name.substr(name.size() - 4) == "-shm"; }

int watched_open(const char* name, int flags, int mode) {
  const int fd = g_open(name, flags, mode);
  if (fd >= 0 && name && is_index(name)) {
    Indexes& open = indexes();
    std::lock_guard lock(open.mutex);
    if (auto old = open.by_name.find(name); old != open.by_name.end()) open.by_fd.erase(old->second);
    open.by_name[name] = fd;
    open.by_fd[fd] = name;
  }
  return fd;
}

int watched_close(int fd) {
  {
    Indexes& open = indexes();
    std::lock_guard lock(open.mutex);
    if (auto it = open.by_fd.find(fd); it != open.by_fd.end()) {
      if (auto n = open.by_name.find(it->second); n != open.by_name.end() && n->second == fd) open.by_name.erase(n);
      open.by_fd.erase(it);
    }
  }
  return g_close(fd);
}

int descriptor_of(const std::string& index) {
  Indexes& open = indexes();
  std::lock_guard lock(open.mutex);
  const auto it = open.by_name.find(index);
  return it == open.by_name.end() ? -1 : it->second;
}

}  // namespace

void watch_index_descriptors(sqlite3_vfs* vfs) {
  if (!vfs || !vfs->xGetSystemCall || !vfs->xSetSystemCall || g_open) return;
  auto* open = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
  auto* close = reinterpret_cast<CloseCall>(vfs->xGetSystemCall(vfs, "close"));
  if (!open || !close) return;
  g_open = open;
  g_close = close;
  if (vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(watched_open)) != SQLITE_OK) return;
  if (vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(watched_close)) != SQLITE_OK)
    vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(open));
}

int give_index_room(const char* db_name, sqlite3_int64 bytes, bool grow) {
  // The connection that asks has the index open, so the default keeps this
  // descriptor open while it is used here.
  const int fd = descriptor_of(std::string(db_name) + "-shm");
  if (fd < 0) return ENOENT;
  struct ::stat st{};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_size < bytes) {
    if (!grow) return 0;
    for (sqlite3_int64 at = st.st_size; at < bytes;) {
      const auto n = std::min<sqlite3_int64>(bytes - at, static_cast<sqlite3_int64>(sizeof kZeros));
      const ssize_t w = ::pwrite(fd, kZeros, static_cast<std::size_t>(n), static_cast<off_t>(at));
      if (w > 0) at += w;
      else if (w < 0 && errno != EINTR) return errno;
    }
    return 0;
  }
  // As long already: holes show as fewer blocks than bytes (a file this
  // small keeps its block map in its inode).
  if (static_cast<sqlite3_int64>(st.st_blocks) * 512 >= bytes) return 0;
  int rc;
  do {
    rc = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  } while (rc == EINTR);
  return rc;
}

}  // namespace library::detail
