// A crash on a full disk still leaves its record's first line: the room the
// crash log keeps ahead was taken while there was some.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "quorvelle_app_lib/crash_log.hpp"
#include "testing/small_disk.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;

TEST(CrashLogFullDisk, ARecordOnAFullDiskKeepsItsFirstLine) {
  testing_support::SmallDisk disk;
  QUORVELLE_NEED_SMALL_DISK(disk);
  const auto folder = disk.root() / "Logs";
  // The child installs the hook, says so, waits for the disk to be full and
  // dies of a fatal signal, as a program whose disk filled under it would.
  int ready[2], go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    crash_log::install(folder, "Quorvelle", "1.0.1");
    char c = 'i';
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    if (::read(go[0], &c, 1) != 1) ::_exit(4);
    ::raise(SIGILL);
    ::_exit(0);
  }
  testing_support::ChildOnDisk crashing{child};
  ::close(ready[1]);
  ::close(go[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  disk.start_filling();
  disk.wait_filled();
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  const int status = crashing.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGILL);
  const std::string text = testing_support::read_file(folder / "crash.log");
  EXPECT_EQ(text.rfind("--- Quorvelle 1.0.1 crashed at ", 0), 0u) << "crash.log holds: " << text;
  EXPECT_NE(text.find(" ---\n"), std::string::npos) << text;
  ::close(ready[0]);
  ::close(go[1]);
}

}  // namespace
