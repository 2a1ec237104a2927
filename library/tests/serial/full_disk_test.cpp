// Tag and note writes on a small disk of 1 KiB blocks that another process
// fills while they go on: every write answers (stored, or the full-disk
// error), none is half-stored, and the writer lives.
//
// The writes run in a child process, as the program's commands would: each
// opens its own library, and a reader kept open (as the program's cached
// reader is) keeps the log and its index in place between most of them. The
// test drives the child one write at a time, so how many writes meet a full
// disk never depends on timing.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/marks/notes.hpp"
#include "library/marks/sample_tags.hpp"
#include "testing/small_disk.hpp"

namespace {

using library::Library;
using library::notes::NoteKind;

std::string sample_key(int i) { return "/Samples/Full Disk/hit " + std::to_string(i) + ".wav"; }
std::string note_body(int i) {
  // Long enough that a few notes need a page of their own.
  return "note " + std::to_string(i) + ": " + std::string(1500, static_cast<char>('a' + i % 26));
}
bool is_tag_write(int i) { return i % 2 == 0; }

// One write as a command makes it: a library of its own for the write.
std::string write_once(const std::filesystem::path& path, int i) {
  auto lib = Library::open(path);
  if (!lib) return lib.error().is_disk_full() ? "full" : "error: " + lib.error().to_string();
  if (is_tag_write(i)) {
    auto r = library::sample_tags::add_user_tag(*lib, sample_key(i), "full-disk");
    if (r) return "stored";
    return r.error().is_disk_full() ? "full" : "error: " + r.error().to_string();
  }
  auto r = library::notes::set_note(*lib, NoteKind::sample, sample_key(i), note_body(i));
  if (r) return "stored";
  return r.error().is_disk_full() ? "full" : "error: " + r.error().to_string();
}

// The child: answers one line per command: "n" one more write, "c" close
// every connection (closing the last one removes the log and its index, and
// the next write makes them anew), "q" stop.
[[noreturn]] void writer(const std::filesystem::path& path, int commands, int answers) {
  std::optional<Library> reader;
  char c = 0;
  for (int i = 0; ::read(commands, &c, 1) == 1 && c != 'q';) {
    std::string line = "closed";
    if (c == 'c') {
      reader.reset();
    } else {
      line = write_once(path, i++);
      // The reader looks, as the interface would after a change.
      if (!reader)
        if (auto r = Library::open(path)) reader.emplace(std::move(*r));
      if (reader) try {
          SQLite::Statement s(reader->conn(), "SELECT count(*) FROM sample_tags");
          s.executeStep();
        } catch (const std::exception&) {
        }
    }
    for (auto& ch : line)
      if (ch == '\n') ch = ' ';
    line += '\n';
    if (::write(answers, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
  }
  ::_exit(0);
}

TEST(FullDisk, TagAndNoteWritesAnswerWhileAnotherProcessFillsTheDisk) {
  testing_support::SmallDisk disk;
  QUORVELLE_NEED_SMALL_DISK(disk);
  const auto path = disk.root() / "Quorvelle" / "library.db";
  ASSERT_TRUE(Library::open(path));

  // A writer that dies leaves its command pipe without a reader: a write to
  // it must fail, not end this program.
  struct IgnorePipe {
    void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipe() { std::signal(SIGPIPE, old); }
  } ignore_pipe;
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    writer(path, to_child[0], from_child[1]);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  testing_support::ChildOnDisk writer_process{child};
  FILE* answers = ::fdopen(from_child[0], "r");
  ASSERT_NE(answers, nullptr);

  std::vector<std::string> outcomes;
  // One command; false once the child stopped answering.
  const auto ask = [&](char command) -> bool {
    if (::write(to_child[1], &command, 1) != 1) return false;
    char line[4096];
    if (!std::fgets(line, sizeof line, answers)) return false;
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (command == 'n') outcomes.push_back(s);
    return true;
  };
  const auto one = [&] { return ask('n'); };

  bool alive = true;
  for (int i = 0; i < 20 && alive; ++i) alive = one();
  // Writes go on while the other process fills the disk, then on the full disk.
  disk.start_filling();
  while (alive && !disk.filled()) alive = one();
  disk.wait_filled();
  for (int i = 0; i < 20 && alive; ++i) alive = one();
  // The other process gives back a little room at a time, less and more than
  // a write and a new log index need, and the writes take it: once with the
  // log and its index in place, once with both made anew.
  for (const char before : {'n', 'c'}) {
    for (int kib = 4; kib <= 64 && alive; kib += 4) {
      if (before == 'c') alive = ask('c');
      disk.start_filling();
      disk.give_back(kib);
      for (int i = 0; i < 3 && alive; ++i) alive = one();
    }
  }
  disk.make_room();
  for (int i = 0; i < 10 && alive; ++i) alive = one();
  (void)::write(to_child[1], "q", 1);
  ::close(to_child[1]);
  std::fclose(answers);
  const int status = writer_process.wait();
  ASSERT_NE(status, -1);
  // A fault ends the writer by its signal, or through the sanitizer's report with status 1.
  ASSERT_TRUE(alive && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the writer died after " << outcomes.size() << " writes: "
      << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                              : "status " + std::to_string(WEXITSTATUS(status)));

  std::size_t full = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i] == "stored" || outcomes[i] == "full") << "write " << i << ": " << outcomes[i];
    full += outcomes[i] == "full";
  }
  EXPECT_GT(full, 0u) << "no write met the full disk";

  // What answered stored is there whole; what answered full left nothing.
  auto db = library_test::raw(path);
  EXPECT_EQ(library_test::text(db, "PRAGMA integrity_check"), "ok");
  for (std::size_t n = 0; n < outcomes.size(); ++n) {
    const int i = static_cast<int>(n);
    const bool stored = outcomes[n] == "stored";
    if (is_tag_write(i)) {
      SQLite::Statement s(db, "SELECT count(*) FROM sample_tags WHERE entity_key = ?1 AND slug = 'full-disk'");
      s.bind(1, sample_key(i));
      s.executeStep();
      EXPECT_EQ(s.getColumn(0).getInt64(), stored ? 1 : 0) << "tag write " << i << ": " << outcomes[n];
    } else {
      SQLite::Statement s(db, "SELECT body FROM notes WHERE entity_key = ?1");
      s.bind(1, sample_key(i));
      if (stored) {
        ASSERT_TRUE(s.executeStep()) << "note write " << i;
        EXPECT_EQ(s.getColumn(0).getString(), note_body(i)) << "note write " << i;
      } else {
        EXPECT_FALSE(s.executeStep()) << "note write " << i << " answered full";
      }
    }
  }
}

}  // namespace
