// Two handles opening one new or old file at the same moment, in threads of
// one process and in two processes: both succeed and every step body runs once.
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <thread>

#include "fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::build_at;
using library_test::raw;
using library_test::scalar;
using library_test::text;

// Each worker writes only its own slot of `errors`, and the slots are read after both joins, so no
// lock is needed. An open that succeeds leaves its slot empty.
void open_in_two_threads(const std::filesystem::path& path) {
  std::barrier start(2);
  std::array<std::string, 2> errors;
  auto worker = [&](int i) {
    start.arrive_and_wait();
    auto lib = Library::open(path);
    if (!lib) errors[static_cast<std::size_t>(i)] = lib.error().to_string();
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
}

TEST(Concurrency, TwoThreadsOpenANewFile) {
  for (int round = 0; round < 3; ++round) {
    testing_support::TempDir tmp;
    const auto path = tmp / "library.db";
    library_test::StepCounter steps;
    open_in_two_threads(path);
    for (int n = 1; n <= 31; ++n) EXPECT_EQ(steps[n], 1) << "step " << n;
    auto db = raw(path);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 31);
  }
}

TEST(Concurrency, TwoThreadsOpenAnOldFile) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  build_at(path, 3);
  {
    auto db = raw(path);
    db.exec("INSERT INTO projects(root_path, name, status, scanned_at, engine_version) VALUES ('/p', 'p', 'ok', 0, '0.1.0')");
  }
  // Made after build_at, so the steps that built the version 3 file are not counted: 1 to 3 must
  // show 0, and 4 to 31 must show 1 across both threads together.
  library_test::StepCounter steps;
  open_in_two_threads(path);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(steps[n], 0) << "step " << n;
  for (int n = 4; n <= 31; ++n) EXPECT_EQ(steps[n], 1) << "step " << n;
  auto db = raw(path);
  EXPECT_EQ(text(db, "SELECT engine_version FROM projects"), "0.1.0+pre-v4+pre-v5+pre-v9+pre-v11+pre-v20");
}

// Each child reports the steps it applied through a pipe, one byte per step.
void open_in_two_processes(const std::filesystem::path& path, std::array<int, 40>& applied) {
  // Static because the observer lambda captures nothing and still has to reach the descriptor. It
  // is set after the fork, so each child changes only its own copy.
  static int report_fd = -1;
  int gate[2], report[2];
  ASSERT_EQ(::pipe(gate), 0);
  ASSERT_EQ(::pipe(report), 0);
  pid_t children[2];
  for (auto& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(gate[1]);
      ::close(report[0]);
      report_fd = report[1];
      library::schema::set_step_observer([](int step) {
        // Step numbers here stay at 31 or below, so one char holds them, and one-byte pipe writes
        // from two children cannot split each other.
        const char b = static_cast<char>(step);
        (void)!::write(report_fd, &b, 1);
      });
      // No byte is ever sent. The read returns at end of file, which comes only when the parent
      // and both children have closed their copies of gate[1].
      char go;
      (void)!::read(gate[0], &go, 1);  // both start when the parent closes the gate
      auto lib = Library::open(path);
      ::_exit(lib ? 0 : 1);
    }
  }
  ::close(report[1]);
  ::close(gate[0]);
  ::close(gate[1]);
  // Waiting before reading is fine: the few step bytes fit in the pipe's buffer, so no child
  // blocks on a full pipe.
  for (auto child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The loop ends at end of file, which needs the parent's own report[1] closed above as well as
  // both children gone.
  char b;
  while (::read(report[0], &b, 1) == 1) applied[static_cast<std::size_t>(b)]++;
  ::close(report[0]);
}

TEST(Concurrency, TwoProcessesOpenANewFile) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  std::array<int, 40> applied{};
  open_in_two_processes(path, applied);
  // Counts are summed over both children, so 1 means one process ran the step and the other did
  // not.
  for (int n = 1; n <= 31; ++n) EXPECT_EQ(applied[static_cast<std::size_t>(n)], 1) << "step " << n;
}

TEST(Concurrency, TwoProcessesOpenAVersion20File) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  build_at(path, 20);
  std::array<int, 40> applied{};
  open_in_two_processes(path, applied);
  // build_at ran in the parent, before any child set its observer, so steps 1 to 20 would show
  // here only if a child repeated them.
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(applied[static_cast<std::size_t>(n)], 0) << "step " << n;
  for (int n = 21; n <= 31; ++n) EXPECT_EQ(applied[static_cast<std::size_t>(n)], 1) << "step " << n;
  auto db = raw(path);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 31);
}

}  // namespace
