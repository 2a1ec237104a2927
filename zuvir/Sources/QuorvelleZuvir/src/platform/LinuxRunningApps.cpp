#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "platform/X11Connection.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/RunningCopy.hpp"

namespace QuorvelleZuvir {

namespace fs = std::filesystem;
using ZuvirPlatform::RunningApp;
using ZuvirPlatform::Subscription;

std::string_view wheelIdentifier() { return ZuvirCore::RunningCopy::bundleID; }

namespace {

std::string_view lastPiece(std::string_view path) {
  const auto at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// A file of /proc, whole; empty when it cannot be read. A process may end
// while its files are read (the read then fails with ESRCH), which is no
// fault: it simply is not running any more.
std::string slurp(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) out.clear();
    break;
  }
  ::close(fd);
  return out;
}

// The value of `name` in a NUL-separated environment block, when set.
std::optional<std::string_view> variable(std::string_view block, std::string_view name) {
  while (!block.empty()) {
    const auto end = block.find('\0');
    const std::string_view entry = block.substr(0, end);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// ":1.0" and ":1" name one display: the screen number does not count.
std::string_view displayOnly(std::string_view display) {
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return display;
  const auto dot = display.find('.', colon);
  return dot == std::string_view::npos ? display : display.substr(0, dot);
}

// Our own environment as a NUL-separated block of the variables that say
// which desktop session this is.
std::string ownSession() {
  std::string block;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID"})
    if (const char* value = std::getenv(name)) block += std::string(name) + "=" + value + '\0';
  return block;
}

}  // namespace

bool sameDesktopSession(std::string_view theirs, std::string_view ours) {
  // The first of these that both name decides; with none the process counts
  // as ours.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID"}) {
    auto a = variable(theirs, name), b = variable(ours, name);
    if (!a || !b || a->empty() || b->empty()) continue;
    if (name[0] == 'D') return displayOnly(*a) == displayOnly(*b);
    return *a == *b;
  }
  return true;
}

ProcessIdentity processIdentity(const fs::path& executable, std::string_view argv0) {
  ProcessIdentity id;
  const std::string exe = executable.string();
  const std::string_view name = lastPiece(exe);
  if (name == "QuorvelleZuvir") {
    id.bundleID = std::string(wheelIdentifier());
  } else if (name.starts_with("Ableton Live") || lastPiece(argv0).starts_with("Ableton Live")) {
    id.bundleID = "com.ableton.live";
  }
  if (!exe.empty()) {
    const auto inside = exe.find(".app/Contents/MacOS/");
    id.bundlePath = inside != std::string::npos ? fs::path(exe.substr(0, inside + 4)) : executable.parent_path();
  }
  return id;
}

bool isLive(const RunningApp& app) {
  return !app.terminated && app.bundleID && app.bundleID->starts_with("com.ableton.live");
}

bool liveIsFrontmost(const ZuvirPlatform::RunningApps& apps) {
  const auto front = apps.frontmostPID();
  if (!front) return false;
  const auto list = apps.list();
  const auto app = std::find_if(list.begin(), list.end(), [&](const RunningApp& a) { return a.pid == *front; });
  return app != list.end() && isLive(*app);
}

// What a scan made of each process, for the next: a process running the
// same executable is the same program, so its command line and environment
// need no second read. A process with no executable to show (a zombie, a
// kernel thread) is read from its stat line the first time only.
namespace {

struct SeenProcess {
  std::string exe;
  ProcessIdentity id;
  bool zombie = false;
  bool elsewhere = false;  // a wheel copy of another desktop session
};

}  // namespace

struct LinuxRunningApps::Seen {
  std::mutex m;
  std::unordered_map<std::int32_t, SeenProcess> processes;
};

struct LinuxRunningApps::State {
  ZuvirCore::MainLoop* loop = nullptr;
  int next = 0;
  std::vector<std::pair<int, Changed>> watchers;
  std::vector<std::pair<int, std::function<void(std::optional<std::int32_t>)>>> frontWatchers;
  std::vector<RunningApp> last;
  std::optional<std::int32_t> lastFront;
  ZuvirCore::Timer poll;
  bool rootWatched = false;
};

LinuxRunningApps::LinuxRunningApps(std::optional<std::string> display, fs::path proc)
    : proc_(std::move(proc)),
      x_(X11Connection::open(display)),
      state_(std::make_shared<State>()),
      seen_(std::make_unique<Seen>()) {}

LinuxRunningApps::~LinuxRunningApps() {
  state_->poll.cancel();
  x_.reset();  // ends the event thread before the state goes
}


namespace {

// Reads what the executable's link does not say: whether the process has
// ended, its identity, and for a wheel copy whose session it serves. False
// when it has gone meanwhile.
bool readProcess(const fs::path& folder, std::int32_t pid, const fs::path& exe, bool wasRunning,
                 SeenProcess& process) {
  if (exe.empty()) {
    if (wasRunning) return true;  // still no executable: as before
    // "pid (comm) S ...": the state follows the last ")".
    const std::string stat = slurp(folder / "stat");
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) return false;
    process.zombie = paren + 2 < stat.size() && stat[paren + 2] == 'Z';
  }
  const std::string cmdline = slurp(folder / "cmdline");
  process.id = processIdentity(exe, std::string_view(cmdline.c_str()));
  // A wheel copy of another desktop session (another display, or the same
  // user logged in twice) serves that session, not this one.
  if (process.id.bundleID == wheelIdentifier() && pid != ::getpid()) {
    static const std::string ours = ownSession();
    const std::string environ = slurp(folder / "environ");
    process.elsewhere = !environ.empty() && !sameDesktopSession(environ, ours);
  }
  return true;
}

}  // namespace

std::vector<RunningApp> LinuxRunningApps::list() const {
  std::vector<RunningApp> out;
  std::unordered_map<std::int32_t, SeenProcess> now;
  std::lock_guard lock(seen_->m);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc_, ec)) {
    const std::string name = entry.path().filename().string();
    std::int32_t pid = 0;
    const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    struct stat st{};
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    SeenProcess process;
    const auto known = seen_->processes.find(pid);
    const bool same = known != seen_->processes.end() && known->second.exe == exe.string();
    if (same && !exe.empty()) {
      process = known->second;
    } else {
      if (same) process = known->second;
      process.exe = exe.string();
      if (!readProcess(entry.path(), pid, exe, same && !known->second.zombie, process)) continue;
    }
    if (!process.elsewhere) out.push_back(RunningApp{pid, process.id.bundleID, process.id.bundlePath, process.zombie});
    now.emplace(pid, std::move(process));
  }
  seen_->processes = std::move(now);
  std::sort(out.begin(), out.end(), [](const RunningApp& a, const RunningApp& b) { return a.pid < b.pid; });
  return out;
}

LinuxRunningApps& desktopRunningApps() {
  // Lives as long as the process, as its watchers do.
  static auto* apps = new LinuxRunningApps;
  return *apps;
}

std::optional<std::int32_t> LinuxRunningApps::frontmostPID() const {
  if (!x_) return std::nullopt;
  xcb_window_t active = XCB_NONE;
  auto* e = x_->ewmh();
  if (!xcb_ewmh_get_active_window_reply(e, xcb_ewmh_get_active_window(e, 0), &active, nullptr) || active == XCB_NONE) {
    return std::nullopt;
  }
  std::uint32_t pid = 0;
  if (!xcb_ewmh_get_wm_pid_reply(e, xcb_ewmh_get_wm_pid(e, active), &pid, nullptr) || pid == 0) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

Subscription LinuxRunningApps::watch(Changed onChange) {
  auto& s = *state_;
  const int id = s.next++;
  if (s.watchers.empty()) {
    s.last = list();
    std::weak_ptr<State> weak = state_;
    s.poll = ZuvirCore::MainLoop::current().schedule(
        std::chrono::seconds(1),
        [this, weak] {
          const auto state = weak.lock();
          if (!state) return;
          auto now = list();
          if (now == state->last) return;
          const auto before = std::exchange(state->last, std::move(now));
          const auto watchers = state->watchers;
          for (const auto& [n, w] : watchers) w(before, state->last);
        },
        std::chrono::seconds(1));
  }
  s.watchers.emplace_back(id, std::move(onChange));
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id] {
    if (const auto state = weak.lock()) {
      std::erase_if(state->watchers, [id](const auto& w) { return w.first == id; });
      if (state->watchers.empty()) state->poll.cancel();
    }
  });
}

Subscription LinuxRunningApps::watchFrontmost(std::function<void(std::optional<std::int32_t>)> onChange) {
  auto& s = *state_;
  const int id = s.next++;
  s.frontWatchers.emplace_back(id, std::move(onChange));
  if (x_ && !s.rootWatched) {
    // The root's property changes stand for activations and desktop switches.
    s.rootWatched = true;
    s.loop = &ZuvirCore::MainLoop::current();
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_connection_t* c = x_->get();
    xcb_change_window_attributes(c, x_->root(), XCB_CW_EVENT_MASK, &mask);
    // A round trip: every change from here on is reported, also one another
    // client makes at once (requests of two connections are not ordered
    // otherwise). The front program is read after it, so none falls between.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    s.lastFront = frontmostPID();
    const xcb_atom_t active = x_->ewmh()->_NET_ACTIVE_WINDOW;
    std::weak_ptr<State> weak = state_;
    x_->listen("Quorvelle Zuvir front", [this, weak, active, loop = s.loop](const xcb_generic_event_t& event) {
      if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
      if (reinterpret_cast<const xcb_property_notify_event_t&>(event).atom != active) return;
      loop->post([this, weak] {
        const auto state = weak.lock();
        if (!state) return;
        const auto front = frontmostPID();
        if (front == state->lastFront) return;
        state->lastFront = front;
        const auto watchers = state->frontWatchers;
        for (const auto& [n, w] : watchers) w(front);
      });
    });
  }
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id] {
    if (const auto state = weak.lock()) std::erase_if(state->frontWatchers, [id](const auto& w) { return w.first == id; });
  });
}

}  // namespace QuorvelleZuvir
