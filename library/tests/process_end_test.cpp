// A library still being opened on one thread while another ends the process:
// the end runs the exit handlers, and with them the destructors of static
// objects, as when a program returns from main with a thread still at work.
// The file layer keeps nothing that those destructors could take from under
// the open.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "library/store/library.hpp"

namespace {

using library::Library;

// 1: the thread is held inside its open; 2: let go; 3: its open has ended.
std::atomic<int> stage{0};
std::filesystem::path* folder = nullptr;

void reach(int s) {
  stage.store(s);
  stage.notify_all();
}

void held_inside_open() {
  reach(1);
  for (int now = stage.load(); now < 2; now = stage.load()) stage.wait(now);
}

// One of the exit handlers, registered before the file layer is first used,
// so that it runs after whatever that use left to destroy. The bound only
// keeps an open that never ends from holding the process.
void let_go_at_exit() {
  reach(2);
  for (int i = 0; i < 30'000 && stage.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::error_code ec;
  std::filesystem::remove_all(*folder, ec);
}

[[noreturn]] void end_while_a_thread_opens() {
  char name[] = "/tmp/quorvelle-process-end-XXXXXX";
  if (!::mkdtemp(name)) std::_Exit(2);
  folder = new std::filesystem::path(name);
  const auto db = *folder / "library.db";
  std::atexit(&let_go_at_exit);
  // The file layer's first use, a connection made and closed again; the
  // held one is then the only one, so its first read makes the log index
  // anew and gives it its room.
  if (!Library::open(db)) std::_Exit(3);
  library::testing_hooks::set_inside_open(&held_inside_open);
  std::thread([db] {
    (void)Library::open(db);
    reach(3);
  }).detach();
  for (int now = stage.load(); now < 1; now = stage.load()) stage.wait(now);
  std::exit(0);
}

TEST(ProcessEnd, AnOpenUnderWayWhileTheProcessEndsFindsTheFileLayerWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_while_a_thread_opens(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
