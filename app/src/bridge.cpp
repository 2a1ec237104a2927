/*
 * Connects the web page with the native program by JSON messages one way and evaluated script the
 * other. page_script installs the page's side, which numbers each call and posts it; receive
 * checks the sender and passes the call on to the dispatcher, the file picker or the window. The
 * answer returns through settle under the same number. Answers and channel messages that arrive
 * later first pass a shared gate, which the destructor closes. Events and drags go to the page
 * unasked and carry no number.
 */
#include "quorvelle_app_lib/bridge.hpp"

#include <algorithm>

#include "common/json.hpp"
#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::bridge {
namespace json = common::json;

std::string origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  const auto end = url.find_first_of("/?#", sep + 3);
  const auto origin = url.substr(0, end);
  if (origin.size() == sep + 3) return {};
  return std::string(origin);
}

// Written in lower case without dots, the form read_dialog brings each requested extension to
// before comparing.
const std::vector<std::string>& picker_extensions() {
  static const std::vector<std::string> kinds{"wav", "aif", "aiff", "flac", "mp3"};
  return kinds;
}

// An empty result means the request is refused: it is not an object, or it asks for files without
// naming a kind from the list. A title or flag of the wrong type is ignored, not refused.
// Extensions ["WAV", "wav", "txt"] come out as just "wav".
std::optional<DialogRequest> read_dialog(std::string_view options_json) {
  const auto v = json::read_strict(options_json);
  if (!v || !v->is_object()) return std::nullopt;
  DialogRequest r;
  const auto flag = [&](const char* key) { return v->contains(key) && (*v)[key].is_boolean() && (*v)[key].get<bool>(); };
  if (v->contains("title") && (*v)["title"].is_string()) r.title = (*v)["title"].get<std::string>();
  r.directory = flag("directory");
  r.multiple = flag("multiple");
  if (r.directory) return r;  // several folders or one folder
  // Files are offered only as audio of the kinds the library reads.
  if (!v->contains("extensions") || !(*v)["extensions"].is_array()) return std::nullopt;
  for (const auto& e : (*v)["extensions"]) {
    if (!e.is_string()) continue;
    std::string ext = e.get<std::string>();
    // tolower is undefined for negative values, which a plain char may hold, hence the unsigned
    // parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& kinds = picker_extensions();
    if (std::find(kinds.begin(), kinds.end(), ext) != kinds.end() &&
        std::find(r.extensions.begin(), r.extensions.end(), ext) == r.extensions.end())
      r.extensions.push_back(ext);
  }
  if (r.extensions.empty()) return std::nullopt;
  return r;
}

namespace {

// A channel made by the page: its messages go back in the order sent.
struct PageChannel : dispatch::Channel {
  // Not owned. A channel may outlive the Bridge, so the view is used only while the gate is open.
  View* view;
  std::shared_ptr<Bridge::Gate> gate;
  std::uint64_t id;
  void send(const dispatch::Json& m) override {
    // Held until eval returns, so the destructor cannot close the gate in the middle of a message.
    std::lock_guard lock(gate->m);
    if (!gate->open) return;
    view->eval("window.__QUORVELLE_BRIDGE__.__channel(" + std::to_string(id) + "," + json::write_lossy(m) + ")");
  }
};

std::string point_json(Point p) {
  json::Value v = json::Value::object();
  v["x"] = p.x;
  v["y"] = p.y;
  return json::write_lossy(v);
}

std::string paths_json(const std::vector<std::string>& paths) {
  json::Value v = json::Value::array();
  for (const auto& p : paths) v.push_back(p);
  return json::write_lossy(v);
}

}  // namespace

Bridge::Bridge(dispatch::Dispatcher& dispatcher, View& view, std::string window_label)
    : dispatcher_(dispatcher), view_(view), label_(std::move(window_label)) {}

// Waits for a send or late answer in progress, then shuts out later ones. The gate itself lives on
// in the callbacks and channels that share it.
Bridge::~Bridge() {
  std::lock_guard lock(gate_->m);
  gate_->open = false;
}

// The gate comes in as an argument, not from gate_, so a closed one is found before any member of
// the Bridge is read.
void Bridge::settle_later(const std::shared_ptr<Gate>& gate, std::uint64_t id, bool ok, std::string_view json_text) {
  std::lock_guard lock(gate->m);
  if (gate->open) settle(id, ok, json_text);
}

// The text is placed in the script as it stands, so it must already be JSON; a plain string needs
// its quotes. The gate is not taken here: receive calls this directly, and late callers go through
// settle_later.
void Bridge::settle(std::uint64_t id, bool ok, std::string_view json_text) {
  view_.eval("window.__QUORVELLE_BRIDGE__.__settle(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," +
             std::string(json_text) + ")");
}

// False means the message was dropped without any reply to the page. True means it was taken, and
// its answer goes out under its id, at once or later.
bool Bridge::receive(std::string_view window_label, std::string_view page_url, std::string_view message_json) {
  if (window_label != label_ || origin_of(page_url) != kOrigin) return false;
  // Room for the envelope around the largest arguments; a larger message is
  // dropped before it is parsed into a tree of many times its size.
  if (message_json.size() > dispatch::kMaxArgsBytes + 4096) return false;
  const auto m = json::read_strict(message_json);
  if (!m || !m->is_object() || !m->contains("id") || !(*m)["id"].is_number_unsigned() || !m->contains("kind") ||
      !(*m)["kind"].is_string())
    return false;
  const auto id = (*m)["id"].get<std::uint64_t>();
  const auto kind = (*m)["kind"].get<std::string>();

  if (kind == "invoke") {
    if (!m->contains("cmd") || !(*m)["cmd"].is_string()) return false;
    const auto name = (*m)["cmd"].get<std::string>();
    // Missing and null arguments both reach the dispatcher as an empty object.
    const json::Value args = m->contains("args") && !(*m)["args"].is_null() ? (*m)["args"] : json::Value::object();
    const auto resolver = [this](const dispatch::Json& v) -> std::expected<dispatch::ChannelPtr, std::string> {
      if (v.is_object() && v.size() == 1 && v.contains("__channel") && v["__channel"].is_number_unsigned()) {
        auto c = std::make_shared<PageChannel>();
        c->view = &view_;
        c->gate = gate_;
        c->id = v["__channel"].get<std::uint64_t>();
        return c;
      }
      return std::unexpected("expected a channel, found " + json::write_lossy(v));
    };
    // The answer may come after this function has returned, so the callback holds its own share of
    // the gate.
    const bool known = dispatcher_.invoke(name, json::write_lossy(args), resolver,
                                          [this, gate = gate_, id](dispatch::Answer a) { settle_later(gate, id, a.ok, a.json); });
    if (!known) {
      const auto a = dispatch::reject_string(dispatch::not_found_text(name));
      settle(id, a.ok, a.json);
    }
    return true;
  }

  if (kind == "dialog") {
    const json::Value options = m->contains("options") ? (*m)["options"] : json::Value::object();
    const auto request = read_dialog(json::write_lossy(options));
    // An unacceptable request and a missing picker get the same rejection, and the page's promise
    // is settled either way.
    if (!request || !picker_) {
      settle(id, false, json::write_lossy(json::Value("This picker is not offered.")));
      return true;
    }
    // No choice resolves with null and is not a rejection, so the page must check for it. An empty
    // list would arrive as [].
    picker_(*request, [this, gate = gate_, id](std::optional<std::vector<std::string>> chosen) {
      settle_later(gate, id, true, chosen ? paths_json(*chosen) : "null");
    });
    return true;
  }

  if (kind == "window") {
    // A missing or non-string op becomes empty and ends in the last branch, which rejects it.
    const std::string op = m->contains("op") && (*m)["op"].is_string() ? (*m)["op"].get<std::string>() : "";
    if (!window_) {
      settle(id, false, json::write_lossy(json::Value("This window operation is not offered.")));
      return true;
    }
    if (op == "startDragging") {
      window_->start_dragging();
      settle(id, true, "null");
    } else if (op == "toggleMaximize") {
      window_->toggle_maximize();
      settle(id, true, "null");
    } else if (op == "scaleFactor") {
      settle(id, true, json::write_lossy(json::Value(window_->scale_factor())));
    } else if (op == "isMaximized") {
      settle(id, true, window_->is_maximized() ? "true" : "false");
    } else if (op == "isFullscreen") {
      settle(id, true, window_->is_fullscreen() ? "true" : "false");
    } else if (op == "readyToQuit") {
      // The reply goes out before the call, the reverse of the operations above, so the page has
      // its answer before quitting can begin.
      settle(id, true, "null");
      window_->ready_to_quit();
    } else {
      settle(id, false, json::write_lossy(json::Value("This window operation is not offered.")));
    }
    return true;
  }
  return false;
}

// The event name is quoted here, but the payload must already be JSON. The gate is not checked, so
// the Bridge must still be alive.
void Bridge::emit(std::string_view event, std::string_view payload_json) {
  view_.eval("window.__QUORVELLE_BRIDGE__.__event(" + json::write_lossy(json::Value(std::string(event))) + "," +
             std::string(payload_json) + ")");
}

void Bridge::drag_event(std::string_view body) { view_.eval("window.__QUORVELLE_BRIDGE__.__drag(" + std::string(body) + ")"); }

void Bridge::drag_enter(const std::vector<std::string>& paths, Point at) {
  // The pieces join into one object, such as {"type":"enter","paths":["a.wav"],"position":{...}}.
  // Paths go through the JSON writer, so quotes and backslashes in file names are escaped.
  drag_event(R"({"type":"enter","paths":)" + paths_json(paths) + R"(,"position":)" + point_json(at) + "}");
}
void Bridge::drag_over(Point at) { drag_event(R"({"type":"over","position":)" + point_json(at) + "}"); }
void Bridge::drag_leave() { drag_event(R"({"type":"leave"})"); }
void Bridge::drop(const std::vector<std::string>& paths, Point at) {
  drag_event(R"({"type":"drop","paths":)" + paths_json(paths) + R"(,"position":)" + point_json(at) + "}");
}

// Builds the script from a fixed text with two words to fill in, HANDLER and AUDIO. Each is
// replaced once, at its first place in capitals, so neither may appear earlier in the text, nor
// AUDIO in the handler name.
std::string page_script(std::string_view handler_name, const std::optional<AudioAddress>& audio) {
  // The script runs in the top frame only and once per page. Each call waits in pending until
  // __settle takes it out, so a second answer to the same id does nothing. invoke notes the
  // channels found directly among its arguments, not those nested deeper, and they are released
  // two seconds after the call settles. The channel list is removed before posting, so the native
  // side does not receive it.
  std::string s = R"JS((() => {
  if (window.top !== window || window.__QUORVELLE_BRIDGE__) return;
  const handler = window.webkit.messageHandlers[HANDLER];
  const post = (m) => handler.postMessage(JSON.stringify(m));
  let nextCall = 1;
  let nextChannel = 1;
  const pending = new Map();
  const channels = new Map();
  const listeners = new Map();
  const drops = new Set();
  // The player's sounds come from the audio route, whose token is handed
  // only to the interface's own page.
  const audio = location.protocol === "quorvelle:" && location.host === "localhost" ? AUDIO : null;
  const call = (message) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject, channels: message.channels || [] });
    delete message.channels;
    try { post({ ...message, id }); } catch (e) { pending.delete(id); reject(String(e)); }
  });
  const bridge = {
    invoke(cmd, args) {
      const used = [];
      for (const v of Object.values(args || {}))
        if (v && typeof v === "object" && typeof v.__channel === "number") used.push(v.__channel);
      return call({ kind: "invoke", cmd, args: args || {}, channels: used });
    },
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { __channel: id };
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => { listeners.get(event)?.delete(handler); };
    },
    fileSrc(scheme, key) {
      if (scheme === "quorvelle-audio" && audio) return audio.prefix + encodeURIComponent(key) + audio.query;
      return scheme + "://localhost/" + encodeURIComponent(key);
    },
    openDialog(options) { return call({ kind: "dialog", options: options || {} }); },
    onDragDrop(handler) { drops.add(handler); return () => { drops.delete(handler); }; },
    window(op) { return call({ kind: "window", op }); },
    __settle(id, ok, value) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      // Messages sent just after the reply still find their channel.
      setTimeout(() => { for (const c of p.channels) channels.delete(c); }, 2000);
      (ok ? p.resolve : p.reject)(value);
    },
    __channel(id, message) { const f = channels.get(id); if (f) f(message); },
    __event(event, payload) { for (const h of [...(listeners.get(event) || [])]) h(payload); },
    __drag(e) { for (const h of [...drops]) h(e); },
  };
  Object.defineProperty(window, "__QUORVELLE_BRIDGE__", { value: Object.freeze(bridge), configurable: false, writable: false });
  // A press on a drag region moves the window, a double press toggles
  // maximised. "deep" regions drag from their children too, except from the
  // controls inside them.
  const controls = "button, a, input, select, textarea, label, [role=button], [contenteditable], [data-no-drag]";
  const inRegion = (target) => {
    for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
      const mode = el.getAttribute("data-drag-region");
      if (mode !== null) return el === target || mode === "deep";
    }
    return false;
  };
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!inRegion(e.target) || e.target.closest(controls)) return;
    e.preventDefault();
    call({ kind: "window", op: e.detail === 2 ? "toggleMaximize" : "startDragging" }).catch(() => {});
  });
})();)JS";
  // Written as JSON, the name becomes a quoted script string, so it fits between the brackets as a
  // key.
  const std::string name = json::write_lossy(json::Value(std::string(handler_name)));
  s.replace(s.find("HANDLER"), 7, name);
  // Without an address the page gets null, and fileSrc falls back to the plain scheme form for
  // sounds too.
  json::Value a = nullptr;
  if (audio) a = json::Value{{"prefix", audio->prefix}, {"query", audio->query}};
  s.replace(s.find("AUDIO"), 5, json::write_lossy(a));
  return s;
}

}  // namespace quorvelle_app_lib::bridge
