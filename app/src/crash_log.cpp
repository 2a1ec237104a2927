/*
 * Writes a record to "crash.log" when the program dies, and reads the file's end back. There are
 * two ways in: ordinary code and the terminate handler build a note from strings and append it
 * through record(), while fatal signals use fixed buffers and plain system calls. Both need the
 * folder and the program's details, kept in mutex-guarded globals and copied into a signal view
 * that can be read without a lock. Whatever changes those globals must therefore publish the view
 * again, as install() and set_dir() do. Until a folder is set, nothing is written.
 */
#include "quorvelle_app_lib/crash_log.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/text.hpp"
#include "platform/words.hpp"
#include "quorvelle_app_lib/app_log.hpp"

namespace quorvelle_app_lib::crash_log {
namespace fs = std::filesystem;
namespace {

// Guards g_slot. The mutex is not recursive and publish_signal_view() takes it too, so callers
// must let go of it before they publish.
std::mutex g_slot_mutex;
std::optional<fs::path> g_slot;

struct Captures {
  std::string product;
  std::string version;
  std::optional<std::string> home;
};
std::mutex g_captures_mutex;
// Replaced as a whole and never edited in place, so a reader can copy the pointer under the lock
// and use the contents after releasing it.
std::shared_ptr<const Captures> g_captures;

std::terminate_handler g_previous_terminate = nullptr;
// Set once on_terminate starts, so that the SIGABRT which normally follows does not add a second
// record for the same crash.
std::atomic<bool> g_terminating{false};
std::atomic<bool> g_in_signal{false};

// Copies of the folder and the captures for the signal path, which may not
// lock or allocate. Written rarely (start-up), read only by a dying thread.
constexpr std::size_t kPathMax = 4096;
struct SignalView {
  char folder[kPathMax] = {};
  char product[256] = {};
  char version[64] = {};
  char home[kPathMax] = {};
};
// Two buffers, so that a new view is filled in while the other stays readable. g_signal_view holds
// the index of the current one, or -1 before the first publication.
SignalView g_signal_views[2];
std::atomic<int> g_signal_view{-1};
std::mutex g_signal_view_mutex;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Indexed by signal number, not by position in kSignals, so on_signal can look up its entry
// directly.
struct sigaction g_old_actions[NSIG];
bool g_signals_installed = false;

// Holds the full name, since the system's own copy is cut to 15 bytes. Being thread-local, it can
// be read without a lock.
thread_local std::string t_full_name;

// Room on the disk kept ahead for the next record's first lines: a crash on
// a full disk (a likely cause of one) still leaves its record's beginning.
constexpr off_t kKeptRoom = 4096;

// Keeps that room past the end of "crash.log", making the file when it is
// missing. The file's length stays, and so does its modification time, which
// the crash notice reads as the time of the last crash: a file made here
// carries the epoch, as it holds none. Best effort: without room to take,
// or on a file system that cannot keep it, nothing changes.
void keep_room(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;
  const fs::path file = folder / "crash.log";
  struct ::stat before{};
  // Has to be asked before the open below, which creates a missing file and would hide the
  // difference.
  const bool existed = ::stat(file.c_str(), &before) == 0;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct ::stat st{};
  // The fstat comes before the reservation, so st_mtim still holds the time to be put back. The
  // reservation starts at the current length, past the last byte of the log.
  if (::fstat(fd, &st) == 0) {
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, kKeptRoom);
    const struct timespec times[2] = {{0, UTIME_OMIT}, existed ? st.st_mtim : timespec{0, 0}};
    (void)::futimens(fd, times);
  }
  ::close(fd);
}

// Cuts `src` to cap - 1 bytes and always adds the terminator, so `cap` must be at least 1. A cut
// can fall inside a multi-byte character.
void copy_cstr(char* dst, std::size_t cap, std::string_view src) {
  const std::size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

void publish_signal_view() {
  std::lock_guard lock(g_signal_view_mutex);
  // Picks the buffer not in use: -1 gives 0, 0 gives 1 and 1 gives 0. The index is stored last,
  // after every field is filled in, so a signal in the meantime still finds the earlier view
  // complete.
  const int next = g_signal_view.load() == 0 ? 1 : 0;
  SignalView& v = g_signal_views[next];
  {
    std::lock_guard slot(g_slot_mutex);
    // With no folder set this copies an empty string, which write_signal_record() takes as a
    // reason to write nothing.
    copy_cstr(v.folder, sizeof v.folder, g_slot ? g_slot->native() : std::string());
  }
  std::shared_ptr<const Captures> c;
  {
    std::lock_guard cl(g_captures_mutex);
    c = g_captures;
  }
  copy_cstr(v.product, sizeof v.product, c ? c->product : std::string());
  copy_cstr(v.version, sizeof v.version, c ? c->version : std::string());
  copy_cstr(v.home, sizeof v.home, c && c->home ? *c->home : std::string());
  g_signal_view.store(next);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Shifts the count to start at 0000-03-01, so that a leap day falls at the end of a year. Day 0
  // becomes 719468: era 4, doe 135080, yoe 369, so y = 1969; doy 306 and mp 10 then give d = 1 and
  // m = 1.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they need one more: the 1969 of
  // the example above becomes 1970-01-01.
  if (m <= 2) ++y;
}

// Writes "YYYY-MM-DDTHH:MM:SSZ" without allocating; answers its length.
std::size_t format_timestamp(char* out, std::size_t cap, std::uint64_t seconds) {
  std::int64_t y;
  unsigned m, d;
  // For 90061 seconds the day count is 1 and the remainder 3661, which gives
  // "1970-01-02T01:01:01Z".
  civil_from_days(static_cast<std::int64_t>(seconds / 86400), y, m, d);
  const std::uint64_t rem = seconds % 86400;
  const int n = std::snprintf(out, cap, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), m, d,
                              static_cast<unsigned>(rem / 3600), static_cast<unsigned>(rem % 3600 / 60),
                              static_cast<unsigned>(rem % 60));
  // snprintf answers the length it wanted, not the length it wrote. With cap 8 it says 20, but
  // only 7 characters are in the buffer, so the result is limited to cap - 1.
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < cap ? static_cast<std::size_t>(n) : cap - 1;
}

std::string demangle_frame(const char* symbol) {
  // glibc form: "module(mangled+0x12) [0xaddr]".
  std::string s = symbol;
  const auto open = s.find('(');
  const auto plus = s.find('+', open == std::string::npos ? 0 : open);
  // Lines without a symbol name are returned as they are. In "app(+0x12)" the plus directly
  // follows the bracket, so there is nothing to demangle; "app(_Z3foov+0x12)" goes on and becomes
  // "app(foo()+0x12)".
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return s;
  const std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !readable) {
    // The result of __cxa_demangle is allocated with malloc, so it is released with free here and
    // below; free accepts null.
    std::free(readable);
    return s;
  }
  std::string out = s.substr(0, open + 1) + readable + s.substr(plus);
  std::free(readable);
  return out;
}

std::string system_thread_name() {
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0 && buf[0] != '\0') return buf;
  return {};
}

// The shared part of every hook: the record, written only when the slot is free.
// `elsewhere`: the name of another process whose end this one noted, which
// stands for the thread, with no stack trace of this program's own.
void write_record(std::string_view message, const std::optional<std::string>& location,
                  const std::optional<std::string>& elsewhere = std::nullopt) {
  std::optional<fs::path> folder;
  {
    // Only tries the lock: the dying thread may already hold this mutex, and waiting would then
    // hang the program. A record is given up rather than risk that, here and for the captures
    // below.
    std::unique_lock lock(g_slot_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    folder = g_slot;
  }
  if (!folder) return;
  std::shared_ptr<const Captures> caps;
  {
    std::unique_lock cl(g_captures_mutex, std::try_to_lock);
    if (!cl.owns_lock()) return;
    caps = g_captures;
  }
  // Building the note allocates and may throw. Nothing may escape, since this also runs inside the
  // terminate handler.
  try {
    Crash crash{elsewhere.value_or(thread_name()), message.empty() ? std::string(kNoMessage) : std::string(message),
                elsewhere ? "(none: it ran in a process of its own)" : capture_backtrace(), location};
    const std::string note = format_note(caps ? caps->product : "", caps ? caps->version : "",
                                         app_log::now_seconds(), crash);
    (void)record(*folder, app_log::scrub(note, caps ? caps->home : std::nullopt));
  } catch (...) {
  }
}

[[noreturn]] void on_terminate() {
  g_terminating = true;
  std::string message = kNoMessage;
  // There is no current exception when std::terminate was called directly; the default message
  // then stands. Rethrowing is the way to get at the type and, for a std::exception, its text.
  if (const auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      if (ex.what() && *ex.what()) message = ex.what();
    } catch (...) {
    }
  }
  write_record(message, std::nullopt);
  // A terminate handler is not supposed to return; the abort below covers the case that the
  // earlier one does.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// ---- the signal path: no locks, no allocation ----

struct Buf {
  // A writer over memory it does not own. Text beyond `cap` is silently dropped, and no terminator
  // is added, so `len` must be used for the length.
  char* data;
  std::size_t cap;
  std::size_t len = 0;
  void add(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && len < cap; ++i) data[len++] = s[i];
  }
  void add(const char* s) { add(s, std::strlen(s)); }
};

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "fatal signal SIGSEGV (invalid memory access)";
    case SIGBUS: return "fatal signal SIGBUS (bus error)";
    case SIGFPE: return "fatal signal SIGFPE (arithmetic error)";
    case SIGILL: return "fatal signal SIGILL (illegal instruction)";
    case SIGABRT: return "fatal signal SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

// Copies `in` to `out` with every standalone occurrence of `home` written "~".
// Non-ASCII bytes after a match count as part of a longer name.
std::size_t scrub_home_raw(const char* in, std::size_t n, const char* home, char* out, std::size_t cap) {
  // Trailing slashes are left out of the match, so "/home/u/" is compared as "/home/u". A home of
  // "/" shrinks to length 0 and is never replaced, which would otherwise turn every slash into
  // "~".
  std::size_t hl = std::strlen(home);
  while (hl > 0 && home[hl - 1] == '/') --hl;
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < n && o < cap) {
    if (hl >= 1 && std::strlen(home) >= 2 && i + hl <= n && std::memcmp(in + i, home, hl) == 0) {
      const std::size_t after = i + hl;
      const unsigned char c = after < n ? static_cast<unsigned char>(in[after]) : 0;
      // Looks at the byte after the match: "/home/u/x" becomes "~/x", but in "/home/u2/x" the "2"
      // continues the name, so the text is copied unchanged. The end of the input counts as the
      // end of the name.
      const bool longer = after < n && (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80);
      if (!longer) {
        out[o++] = '~';
        i = after;
        continue;
      }
      const std::size_t take = hl < cap - o ? hl : cap - o;
      std::memcpy(out + o, in + i, take);
      o += take;
      i = after;
      continue;
    }
    out[o++] = in[i++];
  }
  return o;
}

// Produces the same layout as format_note(), without the "at:" line. A change to one format has to
// be made in the other too.
void write_signal_record(int sig) {
  const int idx = g_signal_view.load();
  if (idx < 0) return;
  const SignalView& v = g_signal_views[idx];
  if (v.folder[0] == '\0') return;

  // Static because together they are larger than the 64 KiB alternate stack. They are not shared
  // between threads, since on_signal lets only one caller through.
  static char raw[65536];
  static char clean[65536];
  Buf b{raw, sizeof raw};
  char ts[64];
  const std::size_t tl = format_timestamp(ts, sizeof ts, static_cast<std::uint64_t>(::time(nullptr) < 0 ? 0 : ::time(nullptr)));
  b.add("--- ");
  b.add(v.product);
  b.add(" ");
  b.add(v.version);
  b.add(" crashed at ");
  b.add(ts, tl);
  b.add(" ---\nbuild: release \xC2\xB7 ");
  const std::string_view system = platform::words::build_system(), arch = platform::words::build_arch();
  b.add(system.data(), system.size());
  b.add(" ");
  b.add(arch.data(), arch.size());
  b.add("\nthread: ");
  const char* name = t_full_name.empty() ? nullptr : t_full_name.c_str();
  char sysname[32] = {};
  if (!name && pthread_getname_np(pthread_self(), sysname, sizeof sysname) == 0 && sysname[0]) name = sysname;
  b.add(name ? name : "unnamed");
  b.add("\nmessage: ");
  b.add(signal_text(sig));
  b.add("\nbacktrace:\n");
  void* frames[64];
  const int n = backtrace(frames, 64);
  int fds[2];
  // backtrace_symbols, without the "_fd", would allocate, so the text goes through a pipe into the
  // buffer, where the home folder can be scrubbed. The write end is closed before reading, so that
  // read() reports the end of the data instead of waiting.
  if (n > 0 && ::pipe(fds) == 0) {
    backtrace_symbols_fd(frames, n, fds[1]);
    ::close(fds[1]);
    while (b.len < b.cap) {
      const ssize_t r = ::read(fds[0], b.data + b.len, b.cap - b.len);
      if (r <= 0) break;
      b.len += static_cast<std::size_t>(r);
    }
    ::close(fds[0]);
  }
  while (b.len > 0 && (b.data[b.len - 1] == '\n' || b.data[b.len - 1] == ' ')) --b.len;
  b.add("\n\n");

  // Scrubbing never lengthens the text, as "~" replaces at least one byte, so `clean` needs to be
  // no larger than `raw`. Without a known home the raw text is written.
  const std::size_t out_len = v.home[0] ? scrub_home_raw(raw, b.len, v.home, clean, sizeof clean) : b.len;
  const char* out = v.home[0] ? clean : raw;

  char file[kPathMax + 32];
  char older[kPathMax + 32];
  std::snprintf(file, sizeof file, "%s/crash.log", v.folder);
  std::snprintf(older, sizeof older, "%s/crash.log.1", v.folder);
  ::mkdir(v.folder, 0755);
  struct ::stat st{};
  // The same rotation as in record(): a log above the limit becomes "crash.log.1", replacing an
  // older one. If the rename fails the record is not written.
  if (::stat(file, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateAbove && ::rename(file, older) != 0) return;
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < out_len) {
    const ssize_t w = ::write(fd, out + done, out_len - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
}

// Only the first fatal signal is recorded; a second one, for instance a fault while writing the
// record, goes straight to the handover. The signal is blocked while its handler runs, so the
// raised one is delivered after the return, to the restored action.
void on_signal(int sig, siginfo_t*, void*) {
  // An abort raised by our own terminate handler has been recorded already.
  if (!g_terminating.load() && !g_in_signal.exchange(true)) write_signal_record(sig);
  // Hand over to what was there before, then let the signal take its course.
  ::sigaction(sig, &g_old_actions[sig], nullptr);
  ::raise(sig);
}

void install_signal_handlers() {
  // A second run would save on_signal itself as the old action, and the handover would then come
  // back here for ever.
  if (g_signals_installed) return;
  g_signals_installed = true;
  // Load the unwinder now: its first use may allocate, which a signal handler cannot.
  void* warm[2];
  (void)backtrace(warm, 2);
  // An alternate stack for this thread, so a stack overflow can still be recorded.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  ::sigaltstack(&ss, nullptr);
  for (const int sig : kSignals) {
    struct sigaction sa{};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, &g_old_actions[sig]);
  }
}

}  // namespace

// Can move the log at any time after install(), for both the ordinary and the signal path.
void set_dir(const fs::path& folder) {
  {
    std::lock_guard lock(g_slot_mutex);
    g_slot = folder;
  }
  publish_signal_view();
  keep_room(folder);
}

std::optional<fs::path> current_dir() {
  std::lock_guard lock(g_slot_mutex);
  return g_slot;
}

// For the identifier "app" and the home "/h" this gives "/h/Library/Logs/app". It only builds the
// path and creates nothing.
std::optional<fs::path> log_dir_for(std::string_view identifier, const std::optional<std::string>& home) {
  if (!home) return std::nullopt;
  return fs::path(*home) / "Library" / "Logs" / std::string(identifier);
}

std::optional<fs::path> log_dir_from_env(std::string_view identifier) {
  return log_dir_for(identifier, app_log::home_from_env());
}

// The details are stored and published before the handlers go in, so a crash right after finds
// them ready. Without a folder, one set earlier stays in force.
void install(const std::optional<fs::path>& folder, std::string_view product, std::string_view version) {
  if (folder) {
    std::lock_guard lock(g_slot_mutex);
    g_slot = *folder;
  }
  {
    std::lock_guard cl(g_captures_mutex);
    g_captures = std::make_shared<const Captures>(
        Captures{std::string(product), std::string(version), app_log::home_from_env()});
  }
  publish_signal_view();
  if (folder) keep_room(*folder);
  const std::terminate_handler previous = std::set_terminate(on_terminate);
  // On a repeated install the handler in place is already on_terminate; storing that would make it
  // call itself without end.
  if (previous != on_terminate) g_previous_terminate = previous;
  install_signal_handlers();
}

// Records and prints, then returns: it does not end the program. The line on stderr appears even
// when no record could be written.
void report_panic(std::string_view message, const std::optional<std::string>& location) {
  write_record(message, location);
  const std::string name = thread_name();
  const std::string text = message.empty() ? std::string(kNoMessage) : std::string(message);
  std::fprintf(stderr, "thread '%s' panicked: %s\n", name.c_str(), text.c_str());
}

// The process name takes the place of the thread name, and the fixed text about a separate process
// replaces the backtrace.
void record_process_end(std::string_view process, std::string_view message) {
  write_record(message, std::nullopt, std::string(process));
}

std::string utc_timestamp(std::uint64_t seconds) {
  char buf[64];
  return std::string(buf, format_timestamp(buf, sizeof buf, seconds));
}

std::string format_note(std::string_view product, std::string_view version, std::uint64_t seconds, const Crash& c) {
  std::string out;
  out += "--- ";
  out.append(product);
  out += ' ';
  out.append(version);
  out += " crashed at ";
  out += utc_timestamp(seconds);
  out += " ---\n";
  // The system it was built for: a Linux build never names itself a Mac's.
  out += fmt::format("build: release \u00B7 {} {}\n", platform::words::build_system(), platform::words::build_arch());
  out += "thread: " + c.thread + "\n";
  out += "message: " + c.message + "\n";
  if (c.location) out += "at: " + *c.location + "\n";
  out += "backtrace:\n";
  std::string_view bt = c.backtrace;
  while (!bt.empty() && std::isspace(static_cast<unsigned char>(bt.back()))) bt.remove_suffix(1);
  out.append(bt);
  out += "\n\n";
  return out;
}

std::expected<fs::path, std::error_code> record(const fs::path& folder, std::string_view text) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  const fs::path file = folder / "crash.log";
  struct ::stat st{};
  // The size is checked before appending, so the file may pass the limit by one record and is
  // moved aside at the next. At most one older file is kept.
  if (::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
    fs::rename(file, folder / "crash.log.1", ec);
    if (ec) return std::unexpected(ec);
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from `done`. An interruption by
    // a signal is retried; any other error closes the file and is returned.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code err(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  keep_room(folder);  // for the next record
  return file;
}

// Answers the last `max` lines: "a\nb\nc\n" with max 2 gives three lines, from = 1, and so "b\nc".
// With max 0 the result is an empty string, not nullopt.
std::optional<std::string> tail(const fs::path& folder, std::size_t max) {
  std::ifstream in(folder / "crash.log", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text = common::text::lossy_utf8(std::string{std::istreambuf_iterator<char>(in), {}});
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const std::string_view trimmed = common::text::trim_view(text);
  // keep_room() can create the file with nothing in it, so an empty log has to read the same as a
  // missing one.
  if (trimmed.empty()) return std::nullopt;
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (true) {
    const auto nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  const std::size_t from = lines.size() > max ? lines.size() - max : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

// Falls back from the full name set here to the system's name, then to "unnamed".
std::string thread_name() {
  if (!t_full_name.empty()) return t_full_name;
  std::string sys = system_thread_name();
  return sys.empty() ? "unnamed" : sys;
}

void set_thread_name(std::string_view name) {
  t_full_name = std::string(name);
  // Linux allows 15 bytes and a terminator and rejects longer names outright, so
  // "background-indexer" is passed on as "background-inde".
  const std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

std::string capture_backtrace() {
  void* frames[128];
  const int n = backtrace(frames, 128);
  std::string out;
  if (n <= 0) return out;
  // backtrace_symbols returns one malloc block that holds the pointers and the strings, so a
  // single free releases everything. If it returns null, each frame is still listed, as "?".
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, n), &std::free);
  for (int i = 0; i < n; ++i) {
    out += std::to_string(i) + ": ";
    out += symbols ? demangle_frame(symbols.get()[i]) : std::string("?");
    out += '\n';
  }
  return out;
}

}  // namespace quorvelle_app_lib::crash_log
