// The program with a hold point, for the quit tests: the bounce watcher's
// first library open stops inside the open, as a slow disk or a busy machine
// can keep it there, and says so on standard error ("held: ..."). It stays
// there until the process runs its exit handlers, the point at which the
// destructors of static objects run; then it goes on with its open, so that
// whatever those destructors freed is used where the sanitizer sees it. An
// orderly quit that ends the process without running them never lets it go.
// With QUORVELLE_HELD_HANG set to a folder, every file lookup under it stops
// and never comes back, as on a drive that stopped answering, and the first
// one says so ("hung: ...").
// Built by the test build only; never shipped.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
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
    static bool told = false;
    std::unique_lock lock(m);
    if (!told) {
      told = true;
      std::fprintf(stderr, "hung: a lookup of %s waits for good\n", p.c_str());
    }
    never.wait_for(lock, std::chrono::hours(1), [] { return false; });
    return std::nullopt;
  };
  platform::fs::set_hooks_for_tests(std::move(h));
}

int main(int argc, char** argv) {
  if (const char* drive = std::getenv("QUORVELLE_HELD_HANG"); drive && *drive) hang_lookups_under(drive);
  library::testing_hooks::set_inside_open(&inside_open);
  std::atexit(&let_go_at_exit);
  return quorvelle_app_lib::run(argc, argv);
}
