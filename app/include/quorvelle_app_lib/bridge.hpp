#pragma once
// The command bridge between the main window's page and the dispatcher. The
// page posts JSON messages; replies, channel messages, global events and drop
// events go back as script the view evaluates. Nothing here knows GTK: the
// window shell supplies a View, tests a fake.
//
// Page → core:  {"kind":"invoke","id":n,"cmd":"name","args":{...}}
//               {"kind":"dialog","id":n,"options":{title,directory,multiple,extensions}}
//               {"kind":"window","id":n,"op":"startDragging"|"toggleMaximize"|"scaleFactor"|
//                                            "isMaximized"|"isFullscreen"}
// A channel argument is sent as {"__channel": n}.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelle_app_lib::dispatch {
class Dispatcher;
}

namespace quorvelle_app_lib::bridge {

// Where script goes. `eval` may be called from any thread; the view runs the
// scripts in the order they were handed over.
class View {
 public:
  virtual ~View() = default;
  virtual void eval(std::string script) = 0;
};

// The origin of the page the window shows: the interface's own scheme and host.
inline constexpr std::string_view kOrigin = "quorvelle://localhost";
inline constexpr std::string_view kPageUrl = "quorvelle://localhost/";

// "scheme://host[:port]" of a URL, or empty when it has none.
std::string origin_of(std::string_view url);

// What a picker may offer: folders, or audio files of these kinds.
struct DialogRequest {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<std::string> extensions;
};
// The audio kinds the file picker offers; other extensions asked for are dropped.
const std::vector<std::string>& picker_extensions();
// Reads the page's picker options; none when they ask for nothing this shell offers.
std::optional<DialogRequest> read_dialog(std::string_view options_json);

struct Point {
  double x = 0;
  double y = 0;
};

// What the page may do to its own window: read its scale factor and state,
// move it from a drag region and toggle maximised. Everything else (sizing,
// titling, showing, closing) stays with the shell and is refused.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  virtual double scale_factor() = 0;
  virtual bool is_maximized() = 0;
  virtual bool is_fullscreen() = 0;
  // The page has saved what it had pending after the quit asked it to.
  virtual void ready_to_quit() {}
};

// The event that asks the page to save its pending writes before the quit;
// the page answers "readyToQuit" (a window operation, or the serve mode's
// "/quit-ready") once they are stored.
inline constexpr const char* kBeforeQuitEvent = "quorvelle:before-quit";

class Bridge {
 public:
  // Opens a picker and calls back with the chosen paths (none: cancelled). Runs on the view's thread.
  using Picker = std::function<void(const DialogRequest&, std::function<void(std::optional<std::vector<std::string>>)>)>;

  Bridge(dispatch::Dispatcher& dispatcher, View& view, std::string window_label);
  // Answers that arrive later (commands still running, a picker still open,
  // channel messages) are dropped once the bridge is gone.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  struct Gate {
    std::mutex m;
    bool open = true;
  };

  void set_picker(Picker picker) { picker_ = std::move(picker); }
  void set_window_control(WindowControl* control) { window_ = control; }

  // A message posted by a page of a window. Messages from any window but the
  // main one, or from a page not at the interface's own origin, are refused
  // (answers false) and never reach the dispatcher.
  bool receive(std::string_view window_label, std::string_view page_url, std::string_view message_json);

  void emit(std::string_view event, std::string_view payload_json);
  void drag_enter(const std::vector<std::string>& paths, Point at);
  void drag_over(Point at);
  void drag_leave();
  void drop(const std::vector<std::string>& paths, Point at);

 private:
  void settle(std::uint64_t id, bool ok, std::string_view json);
  void settle_later(const std::shared_ptr<Gate>& gate, std::uint64_t id, bool ok, std::string_view json);
  void drag_event(std::string_view json);

  dispatch::Dispatcher& dispatcher_;
  View& view_;
  std::string label_;
  Picker picker_;
  WindowControl* window_ = nullptr;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Where the page's player loads samples and bounces from, when not from the
// "quorvelle-audio" scheme: the address ahead of the percent-encoded key and
// the query after it.
struct AudioAddress {
  std::string prefix;
  std::string query;
};

// The script injected before the page's own: defines window.__QUORVELLE_BRIDGE__
// over the named script message handler. Its `fileSrc` gives "quorvelle-audio"
// keys at `audio` when given.
std::string page_script(std::string_view handler_name, const std::optional<AudioAddress>& audio = std::nullopt);

}  // namespace quorvelle_app_lib::bridge
