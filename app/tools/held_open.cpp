// The program with a hold point, for the quit tests: the bounce watcher's
// first library open stops inside the open, as a slow disk or a busy machine
// can keep it there, and says so on standard error ("held: ..."). It stays
// there until the process runs its exit handlers, the point at which the
// destructors of static objects run; then it goes on with its open, so that
// whatever those destructors freed is used where the sanitizer sees it. An
// orderly quit that ends the process without running them never lets it go.
// With QUORVELLE_HELD_HANG set to a folder, every file lookup under it stops
// and never comes back, as on a drive that stopped answering, and the first
// first on each thread says so ("hung: ... (the thread's name)").
// With QUORVELLE_HELD_READS set to a folder, files under it open and give
// their first QUORVELLE_HELD_READS_AFTER bytes (64 KiB unless told), and a
// read past those never comes back, as on a drive that stops answering in
// the middle of a sound; the first such read on each thread says so.
// Built by the test build only; never shipped.

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "library/store/library.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/lib.hpp"

namespace {

struct Hold {
  std::mutex m;
  std::condition_variable cv;
  bool parked = false;
  bool released = false;
  bool came_back = false;
};

// Never destroyed: the exit handler below runs among the destructors.
Hold& hold() {
  static Hold* h = new Hold;
  return *h;
}

void inside_open() {
  if (quorvelle_app_lib::crash_log::thread_name() != "quorvelle-bounces") return;
  Hold& h = hold();
  std::unique_lock lock(h.m);
  if (h.parked) {
    // The watcher's next open: the held one has ended.
    h.came_back = true;
    h.cv.notify_all();
    return;
  }
  h.parked = true;
  std::fputs("held: the bounce watcher is parked in its first library open\n", stderr);
  h.cv.wait(lock, [&] { return h.released; });
}

// Lets the watcher go on and gives it its open's rest, until it opens the
// library again; the bound only keeps a watcher that never comes back from
// holding the end.
void let_go_at_exit() {
  Hold& h = hold();
  std::unique_lock lock(h.m);
  if (!h.parked) return;
  h.released = true;
  h.cv.notify_all();
  h.cv.wait_for(lock, std::chrono::seconds(30), [&] { return h.came_back; });
}

}  // namespace

// Lookups under `drive` wait for good (for an hour, so that no stray process
// outlives a test run by much).
void hang_lookups_under(const std::string& drive) {
  platform::fs::Hooks h;
  h.fail = [prefix = drive + "/"](platform::fs::Op, const std::filesystem::path& p) -> std::optional<std::error_code> {
    if (!p.native().starts_with(prefix)) return std::nullopt;
    static std::mutex m;
    static std::condition_variable never;
    static std::set<std::string> told;
    std::unique_lock lock(m);
    if (told.insert(quorvelle_app_lib::crash_log::thread_name()).second)
      std::fprintf(stderr, "hung: a lookup of %s waits for good (%s)\n", p.c_str(),
                   quorvelle_app_lib::crash_log::thread_name().c_str());
    never.wait_for(lock, std::chrono::hours(1), [] { return false; });
    return std::nullopt;
  };
  platform::fs::set_hooks_for_tests(std::move(h));
}

namespace {

struct HeldReads {
  std::string prefix;  // the folder, with its closing slash; empty: no read is held
  std::uint64_t after = 64 * 1024;
};

HeldReads& held_reads() {
  static HeldReads* h = new HeldReads;
  return *h;
}

using PreadFn = ssize_t (*)(int, void*, std::size_t, off_t);

ssize_t held_or_real(const char* name, int fd, void* buf, std::size_t size, off_t offset) {
  static const PreadFn real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread64"));
  const HeldReads& h = held_reads();
  if (!h.prefix.empty() && offset >= 0 && static_cast<std::uint64_t>(offset) + size > h.after) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n > 0 && std::string_view(path, static_cast<std::size_t>(n)).starts_with(h.prefix)) {
      static std::mutex m;
      static std::condition_variable never;
      static std::set<std::string> told;
      std::unique_lock lock(m);
      if (told.insert(quorvelle_app_lib::crash_log::thread_name()).second)
        std::fprintf(stderr, "hung: a read (%s) of %.*s waits for good (%s)\n", name, static_cast<int>(n), path,
                     quorvelle_app_lib::crash_log::thread_name().c_str());
      never.wait_for(lock, std::chrono::hours(1), [] { return false; });
    }
  }
  return real(fd, buf, size, offset);
}

}  // namespace

// The program's positioned reads come here first (the system's own are found
// behind these).
extern "C" ssize_t held_pread(int fd, void* buf, std::size_t size, off_t offset) __asm__("pread");
extern "C" ssize_t held_pread(int fd, void* buf, std::size_t size, off_t offset) {
  return held_or_real("pread", fd, buf, size, offset);
}
extern "C" ssize_t held_pread64(int fd, void* buf, std::size_t size, off_t offset) __asm__("pread64");
extern "C" ssize_t held_pread64(int fd, void* buf, std::size_t size, off_t offset) {
  return held_or_real("pread64", fd, buf, size, offset);
}

int main(int argc, char** argv) {
  if (const char* drive = std::getenv("QUORVELLE_HELD_READS"); drive && *drive) {
    held_reads().prefix = std::string(drive) + "/";
    if (const char* after = std::getenv("QUORVELLE_HELD_READS_AFTER"); after && *after)
      held_reads().after = std::stoull(after);
  }
  if (const char* drive = std::getenv("QUORVELLE_HELD_HANG"); drive && *drive) hang_lookups_under(drive);
  library::testing_hooks::set_inside_open(&inside_open);
  std::atexit(&let_go_at_exit);
  return quorvelle_app_lib::run(argc, argv);
}
