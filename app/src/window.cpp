#include "quorvelle_app_lib/window.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/json.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/bridge.hpp"
#include "quorvelle_app_lib/catalogue_scheme.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/desktop.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/lib.hpp"
#include "quorvelle_app_lib/menu.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "quorvelle_app_lib/stop_signals.hpp"
#include "quorvelle_app_lib/window_audio.hpp"

// Last: Xlib defines words such as None and Status as macros (this file is
// also compiled alone, out of the batches, for them).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quorvelle_app_lib::window {

// A file's bytes are read as WebKit takes them (off the main thread, as a
// file cannot be polled) from a descriptor of their own, never held whole.
GInputStream* body_stream(const http::Response& r, std::int64_t& length) {
  if (!r.file_body) {
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<std::int64_t>(r.body.size());
    return stream;
  }
  const auto& part = *r.file_body;
  // Only the window's audio route puts a header of its own before a file's
  // bytes; the schemes answer files as they are.
  if (!part.lead.empty()) return nullptr;
  const int fd = ::fcntl(part.file->native_handle(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::lseek(fd, static_cast<off_t>(part.offset), SEEK_SET) != static_cast<off_t>(part.offset)) {
    ::close(fd);
    return nullptr;
  }
  length = static_cast<std::int64_t>(part.length);
  return g_unix_input_stream_new(fd, TRUE);
}

std::string scheme_target(std::string_view uri) {
  const auto sep = uri.find("://");
  std::string_view rest = sep == std::string_view::npos ? uri : uri.substr(sep + 3);
  const auto slash = rest.find_first_of("/?#");
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  rest = rest.substr(0, rest.find('#'));
  std::string out(rest);
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

namespace {

constexpr const char* kHandler = "quorvelle";
constexpr const char* kLabel = "main";

// Runs a function on the GTK main thread, in the order handed over.
class MainQueue {
 public:
  void post(std::function<void()> f) {
    bool arm = false;
    {
      std::lock_guard l(m_);
      arm = q_.empty();
      q_.push_back(std::move(f));
    }
    if (arm) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer self) {
    auto* q = static_cast<MainQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard l(q->m_);
      batch.swap(q->q_);
    }
    for (auto& f : batch) f();
    return G_SOURCE_REMOVE;
  }
  std::mutex m_;
  std::deque<std::function<void()>> q_;
};

std::string to_lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// "CmdOrCtrl+Shift+O" → "<Primary><Shift>o"
std::string gtk_accelerator(std::string_view accel) {
  std::string out;
  std::string_view rest = accel;
  while (true) {
    const auto plus = rest.find('+');
    if (plus == std::string_view::npos) break;
    const std::string mod = to_lower(std::string(rest.substr(0, plus)));
    if (mod == "cmdorctrl" || mod == "cmd" || mod == "ctrl" || mod == "control" || mod == "commandorcontrol") out += "<Primary>";
    else if (mod == "shift") out += "<Shift>";
    else if (mod == "alt" || mod == "option") out += "<Alt>";
    rest.remove_prefix(plus + 1);
  }
  std::string key = std::string(rest);
  if (key == ",") key = "comma";
  else if (key == ".") key = "period";
  else if (key == "/") key = "slash";
  else if (key == "=") key = "equal";
  else if (key == "-") key = "minus";
  else if (key.size() == 1) key = to_lower(key);
  return out + key;
}

class GtkShell final : public shell::Shell, public menu::MenuShell, public bridge::View, public bridge::WindowControl {
 public:
  explicit GtkShell(shell::PackageInfo info) : info_(std::move(info)) {}

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* menubar = nullptr;
  GtkAccelGroup* accels = nullptr;
  GtkApplication* app = nullptr;
  bridge::Bridge* bridge = nullptr;
  MainQueue main;
  std::atomic<int> status{0};
  bool fullscreen = false;
  bool quit_key_sent = false;   // the quit's key went to the page, behind the keys before it
  QuitWaits waits;
  bool close_told = false;      // the producer was told that closing the window keeps the program

  // shell::Shell
  shell::PackageInfo package_info() const override { return info_; }
  bool has_main_window() const override { return window != nullptr; }
  std::optional<bool> main_visible() const override {
    if (!window) return std::nullopt;
    return gtk_widget_get_visible(window) != FALSE;
  }
  std::optional<bool> main_fullscreen() const override {
    if (!window) return std::nullopt;
    return fullscreen;
  }
  std::optional<shell::Monitor> current_monitor() const override {
    if (!window) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    const double scale = gdk_monitor_get_scale_factor(m);
    // GDK measures in logical pixels; the shell's monitor is physical.
    return shell::Monitor{r.width * scale, r.height * scale, scale};
  }
  // bridge::WindowControl: the page's drag regions and window queries.
  void start_dragging() override {
    if (!window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The press has already reached the page; the move starts from where the pointer is now.
    gtk_window_begin_move_drag(GTK_WINDOW(window), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
  }
  void toggle_maximize() override {
    if (!window) return;
    if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
    else gtk_window_maximize(GTK_WINDOW(window));
  }
  double scale_factor() override { return window ? gtk_widget_get_scale_factor(window) : 1.0; }
  bool is_maximized() override { return window && gtk_window_is_maximized(GTK_WINDOW(window)); }
  bool is_fullscreen() override { return fullscreen; }

  bool set_main_inner_size(double w, double h) override {
    if (!window) return false;
    gtk_window_resize(GTK_WINDOW(window), static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
    return true;
  }
  bool center_main() override {
    if (!window) return false;
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    return true;
  }
  bool unminimize_main() override {
    if (!window) return false;
    gtk_window_deiconify(GTK_WINDOW(window));
    return true;
  }
  bool show_main() override {
    if (!window) return false;
    gtk_widget_show(window);
    return true;
  }
  bool focus_main() override {
    if (!window) return false;
    gtk_window_present(GTK_WINDOW(window));
    return true;
  }
  bool hide_main() override {
    if (!window) return false;
    gtk_widget_hide(window);
    return true;
  }
  bool leave_fullscreen_main() override {
    if (!window) return false;
    gtk_window_unfullscreen(GTK_WINDOW(window));
    return true;
  }
  std::optional<std::string> main_url() const override {
    // Read from any thread: the view's address is always the interface's own page.
    return std::string(bridge::kPageUrl);
  }
  bool emit(std::string_view event, std::string_view payload_json) override {
    if (!bridge) return false;
    bridge->emit(event, payload_json);
    return true;
  }
  std::optional<std::filesystem::path> app_log_dir() const override {
    return crash_log::log_dir_from_env(info_.identifier);
  }
  std::optional<std::filesystem::path> app_cache_dir() const override {
    return std::filesystem::path(g_get_user_cache_dir()) / info_.identifier;
  }
  std::expected<std::filesystem::path, std::string> resource_path(std::string_view name) const override {
    return shell::resource_beside_executable(name);
  }
  // The quit first asks the page to save what it has pending (a note typed
  // a moment ago waits for its save delay) and ends when the page says it
  // has, or after the page's wait (quit_waits), whichever comes first.
  void exit(int s) override {
    status = s;
    main.post([this] { ask_page_then_quit(); });
  }
  void ready_to_quit() override {
    if (quit_asked) quit_now();
  }

  // bridge::View

  void eval(std::string script) override {
    main.post([this, script = std::move(script)] {
      if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  // menu::MenuShell
  std::expected<void, std::string> set_menu_bar(const menu::MenuBar& bar) override {
    bar_ = bar;
    return {};
  }
  const menu::MenuBar& menu_bar() const { return bar_; }

 private:
  void ask_page_then_quit() {
    if (quit_asked) return;
    quit_asked = true;
    if (!bridge || !view) return quit_now();
    bridge->emit(bridge::kBeforeQuitEvent, "null");
    quit_timer_ = g_timeout_add(
        waits.page,
        +[](gpointer d) -> gboolean {
          auto* self = static_cast<GtkShell*>(d);
          self->quit_timer_ = 0;
          self->quit_now();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  void quit_now() {
    if (quit_done_) return;
    quit_done_ = true;
    if (quit_timer_) g_source_remove(std::exchange(quit_timer_, 0));
    g_application_quit(G_APPLICATION(app));
  }

  bool quit_asked = false;
  bool quit_done_ = false;
  guint quit_timer_ = 0;
  shell::PackageInfo info_;
  menu::MenuBar bar_;
};

struct Program {
  const app_context::AppContext& context;
  std::shared_ptr<state::AppState> state;
  GtkShell shell;
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
  std::unique_ptr<bridge::Bridge> bridge;
  std::vector<std::string> dragged;
  bool drag_inside = false;
  bool entered = false;
  bridge::Point enter_at;
  bool checked = false;
  // The player's sounds, over loopback HTTP (none when it cannot listen:
  // the page then asks the scheme), and the page's policy, which admits it.
  std::unique_ptr<window_audio::Route> audio;
  std::string csp;
  // The page is being loaded again after its process ended.
  bool reloading = false;
  // The page is drawn without GL (see page_drawing), and why, for the log.
  bool without_gl = false;
  std::string drawing;
};

// ---- the local schemes ----

void finish(WebKitURISchemeRequest* request, const http::Response& r) {
  std::int64_t length = 0;
  GInputStream* stream = body_stream(r, length);
  if (!stream) {
    finish(request, audio::empty_status(500));
    return;
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string type = "application/octet-stream";
  for (const auto& [k, v] : r.headers) {
    // WebKit gives the page an answer's headers from this list alone: the
    // type set apart from it decides how the bytes are read, but the page
    // would find no "Content-Type" among the headers.
    if (k == "content-type") type = v;
    soup_message_headers_append(headers, k.c_str(), v.c_str());
  }
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

http::Request request_of(WebKitURISchemeRequest* request) {
  http::Request r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  r.uri = scheme_target(uri ? uri : "");
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
  }
  return r;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* p = static_cast<Program*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto served = app_context::serve(p->context.assets, p->csp, path && *path ? path : "/");
  http::Response r;
  if (!served) {
    r.status = 404;
    r.headers.emplace_back("content-type", "text/plain");
    r.body = "asset not found";
  } else {
    r.headers.emplace_back("content-type", served->content_type);
    if (served->csp) r.headers.emplace_back("Content-Security-Policy", *served->csp);
    r.body = served->body;
  }
  finish(request, r);
}

// Files are read off the main thread; the answer is handed back on it.
template <typename Serve>
void serve_off_main(WebKitURISchemeRequest* request, Program* p, Serve serve) {
  g_object_ref(request);
  std::thread([request, p, serve, in = request_of(request)] {
    auto r = std::make_shared<http::Response>(serve(in));
    p->shell.main.post([request, r] {
      finish(request, *r);
      g_object_unref(request);
    });
  }).detach();
}

void serve_audio(WebKitURISchemeRequest* request, gpointer data) {
  auto* p = static_cast<Program*>(data);
  serve_off_main(request, p, [p](const http::Request& r) { return audio::serve(*p->state, &p->shell, r); });
}

void serve_catalogue(WebKitURISchemeRequest* request, gpointer data) {
  auto* p = static_cast<Program*>(data);
  serve_off_main(request, p, [p](const http::Request& r) { return catalogue_scheme::serve(&p->shell, r); });
}

// ---- navigation ----

// The opener is waited for away from the main thread; a failure is written
// to the app log, as nobody waits for an answer.
void open_outside(const std::string& uri) {
  if (!(uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:"))) return;
  try {
    std::thread([uri] {
      crash_log::set_thread_name("quorvelle-open");
      if (auto opened = desktop::open(uri); !opened) app_log::log("opening " + uri + " failed: " + opened.error().words);
    }).detach();
  } catch (const std::system_error&) {
    app_log::log("opening " + uri + " failed: no thread to wait for the opener");
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bridge::origin_of(uri) == bridge::kOrigin) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing else opens inside the window; links the user follows go to the system's opener.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    open_outside(uri);
  return TRUE;
}

// ---- the bridge ----

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* p = static_cast<Program*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(p->shell.view);
  p->bridge->receive(kLabel, uri ? uri : "", text);
  g_free(text);
}

void pick(Program* p, const bridge::DialogRequest& r, std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      r.title.empty() ? nullptr : r.title.c_str(), GTK_WINDOW(p->shell.window),
      r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), r.multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!r.directory) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Audio");
    for (const auto& e : r.extensions) {
      const std::string upper = [&] {
        std::string s = e;
        for (auto& c : s) c = static_cast<char>(g_ascii_toupper(c));
        return s;
      }();
      gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  auto* held = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* cb = static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(data);
                     std::optional<std::vector<std::string>> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       chosen.emplace();
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* f = files; f; f = f->next) {
                         chosen->emplace_back(static_cast<char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                     }
                     (*cb)(std::move(chosen));
                     delete cb;
                     g_object_unref(d);
                   }),
                   held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- drops ----

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return out;
  for (gchar** u = uris; *u; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      out.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return out;
}

bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool uri = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (uri) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, gpointer data) {
  auto* p = static_cast<Program*>(data);
  if (!offers_files(c)) return FALSE;
  if (!p->drag_inside) {
    p->drag_inside = true;
    g_object_set_data(G_OBJECT(c), "quorvelle-drop", nullptr);
    p->entered = false;
    p->enter_at = {static_cast<double>(x), static_cast<double>(y)};
    gtk_drag_get_data(w, c, gdk_atom_intern_static_string("text/uri-list"), time);
    p->dragged.clear();
  } else if (p->entered) {
    // Moves are told only after the enter, which waits for the paths.
    p->bridge->drag_over({static_cast<double>(x), static_cast<double>(y)});
  }
  gdk_drag_status(c, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* c, guint, gpointer data) {
  auto* p = static_cast<Program*>(data);
  if (!offers_files(c)) return;
  // GTK sends a leave before every drop; the drop itself tells the page.
  if (p->drag_inside) {
    p->drag_inside = false;
    p->bridge->drag_leave();
  }
  g_signal_stop_emission_by_name(p->shell.view, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, gpointer) {
  if (!offers_files(c)) return FALSE;
  g_object_set_data(G_OBJECT(c), "quorvelle-drop", GINT_TO_POINTER(1));
  g_object_set_data(G_OBJECT(c), "quorvelle-x", GINT_TO_POINTER(x));
  g_object_set_data(G_OBJECT(c), "quorvelle-y", GINT_TO_POINTER(y));
  gtk_drag_get_data(w, c, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data(GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* sel, guint, guint time, gpointer data) {
  auto* p = static_cast<Program*>(data);
  if (!offers_files(c)) return;
  g_signal_stop_emission_by_name(p->shell.view, "drag-data-received");
  auto paths = local_paths(sel);
  if (g_object_get_data(G_OBJECT(c), "quorvelle-drop")) {
    const bridge::Point at{static_cast<double>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c), "quorvelle-x"))),
                           static_cast<double>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c), "quorvelle-y")))};
    p->bridge->drop(paths, at);
    p->drag_inside = false;
    gtk_drag_finish(c, TRUE, FALSE, time);
    return;
  }
  p->dragged = paths;
  if (!p->drag_inside || p->entered) return;
  p->entered = true;
  p->bridge->drag_enter(paths, p->enter_at);
}

// ---- closing the window ----

// Where the program notes that the producer has been told what closing its
// window does, so that it is said once.
std::filesystem::path close_told_marker(const Program* p) { return p->state->db_path.parent_path() / "window-close-told"; }

// Closing the window leaves the program running (its watchers go on), which
// nothing on this desktop would show: the first close says so over the
// window, and how to bring it back, before hiding it; the producer may quit
// instead.
void tell_close_keeps_running(Program* p) {
  auto& s = p->shell;
  s.close_told = true;
  std::thread([marker = close_told_marker(p)] {
    std::error_code ec;
    std::filesystem::create_directories(marker.parent_path(), ec);
    if (FILE* f = std::fopen(marker.c_str(), "w")) std::fclose(f);
  }).detach();
  const std::string& name = p->context.identity.product_name;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(s.window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                             "%s keeps running", name.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Closing the window hides it; %s goes on watching your folders and bounces. Start %s again to bring the "
      "window back. To end it, choose Quit (Ctrl+Q).",
      name.c_str(), name.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), ("Quit " + name).c_str(), GTK_RESPONSE_REJECT, "Hide Window",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* prog = static_cast<Program*>(data);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (response == GTK_RESPONSE_REJECT) prog->shell.exit(0);
                     else (void)on_close_requested(prog->shell, kLabel);
                   }),
                   p);
  gtk_widget_show(dialog);
}

// ---- losing the display ----

// What ends the program in order once its display has gone; set while the
// window's loop runs.
std::function<void()> g_display_gone;

// Xlib ends the process when the display's connection breaks, and GDK's own
// handler ends it at once, without the quit. This one runs the quit's steps
// first, then ends. The page cannot be asked to save first: its web process
// keeps a display connection of its own, and GDK's handler in that process
// ends it (status 1) as soon as that connection breaks, on its own and
// whatever this process does; what the page held went with it.
int on_display_gone(Display*) {
  static std::atomic<bool> once{false};
  if (!once.exchange(true) && g_display_gone) g_display_gone();
  end_process(0);
}

void end_with_the_display(GdkDisplay* display) {
  if (GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(&on_display_gone);
  g_signal_connect(display, "closed", G_CALLBACK(+[](GdkDisplay*, gboolean, gpointer) { on_display_gone(nullptr); }),
                   nullptr);
}

// ---- the quit ----

// A quit asked by its key waits for the keys typed just before it: the view
// hands the page one key at a time, so those may still be on their way when
// the key reaches the menu, and the page's save at the quit must see them.
// The key is handed to the page behind them; a key the page leaves alone
// comes back to the window once the page has had it, reaches this menu item
// again, and the quit begins. A page that keeps the key, or does not answer,
// is quit after the key's wait (quit_waits).

void quit_chosen(Program* p) {
  auto& s = p->shell;
  GdkEvent* event = gtk_get_current_event();
  const bool by_key = event && event->type == GDK_KEY_PRESS;
  if (!by_key || !s.view || s.quit_key_sent) {
    if (event) gdk_event_free(event);
    s.exit(0);
    return;
  }
  s.quit_key_sent = true;
  gtk_widget_event(GTK_WIDGET(s.view), event);
  gdk_event_free(event);
  g_timeout_add(
      s.waits.key,
      +[](gpointer d) -> gboolean {
        static_cast<GtkShell*>(d)->exit(0);
        return G_SOURCE_REMOVE;
      },
      &s);
}

// ---- menus ----

void add_items(Program* p, GtkWidget* menu, const std::vector<menu::Item>& items) {
  for (const auto& item : items) {
    GtkWidget* w = nullptr;
    if (item.kind == menu::Item::Kind::Separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    std::optional<std::string> accel = item.accelerator;
    std::function<void()> act;
    std::string title = item.title;
    using S = menu::SystemItem;
    if (item.kind == menu::Item::Kind::Custom) {
      const std::string id = item.id;
      act = [p, id] { on_menu_event(p->shell, id); };
    } else {
      const auto edit = [p](const char* cmd) { return [p, cmd] { webkit_web_view_execute_editing_command(p->shell.view, cmd); }; };
      switch (item.system) {
        case S::About:
          title = "About " + p->context.identity.product_name;
          act = [p] {
            gtk_show_about_dialog(GTK_WINDOW(p->shell.window), "program-name", p->context.identity.product_name.c_str(),
                                  "version", p->context.identity.version.text().c_str(), nullptr);
          };
          break;
        case S::Hide: title = "Hide " + p->context.identity.product_name; accel = "CmdOrCtrl+H"; act = [p] { p->shell.hide_main(); }; break;
        case S::HideOthers: case S::ShowAll: continue;  // no other windows to hide or show here
        case S::Quit: title = "Quit " + p->context.identity.product_name; accel = "CmdOrCtrl+Q"; act = [p] { quit_chosen(p); }; break;
        case S::CloseWindow: title = "Close Window"; accel = "CmdOrCtrl+W"; act = [p] { (void)on_close_requested(p->shell, kLabel); }; break;
        case S::Undo: title = "Undo"; accel = "CmdOrCtrl+Z"; act = edit(WEBKIT_EDITING_COMMAND_UNDO); break;
        case S::Redo: title = "Redo"; accel = "CmdOrCtrl+Shift+Z"; act = edit(WEBKIT_EDITING_COMMAND_REDO); break;
        case S::Cut: title = "Cut"; accel = "CmdOrCtrl+X"; act = edit(WEBKIT_EDITING_COMMAND_CUT); break;
        case S::Copy: title = "Copy"; accel = "CmdOrCtrl+C"; act = edit(WEBKIT_EDITING_COMMAND_COPY); break;
        case S::Paste: title = "Paste"; accel = "CmdOrCtrl+V"; act = edit(WEBKIT_EDITING_COMMAND_PASTE); break;
        case S::SelectAll: title = "Select All"; accel = "CmdOrCtrl+A"; act = edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
        case S::Minimize: title = "Minimize"; accel = "CmdOrCtrl+M"; act = [p] { gtk_window_iconify(GTK_WINDOW(p->shell.window)); }; break;
        case S::Maximize: title = "Maximize"; act = [p] {
            p->shell.toggle_maximize();
          }; break;
      }
    }
    w = gtk_menu_item_new_with_label(title.c_str());
    // Editing keys stay with the page's own fields; the menu shows them without taking them.
    const bool editing = item.kind == menu::Item::Kind::System &&
                         (item.system == S::Undo || item.system == S::Redo || item.system == S::Cut ||
                          item.system == S::Copy || item.system == S::Paste || item.system == S::SelectAll);
    if (accel) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(gtk_accelerator(*accel).c_str(), &key, &mods);
      if (key != 0) {
        if (editing) {
          GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        } else {
          gtk_widget_add_accelerator(w, "activate", p->shell.accels, key, mods, GTK_ACCEL_VISIBLE);
        }
      }
    }
    auto* held = new std::function<void()>(std::move(act));
    g_signal_connect_data(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) { (*static_cast<std::function<void()>*>(d))(); }),
                          held, +[](gpointer d, GClosure*) { delete static_cast<std::function<void()>*>(d); },
                          GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
}

GtkWidget* build_menubar(Program* p) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& sub : p->shell.menu_bar()) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), p->shell.accels);
    add_items(p, menu, sub.items);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

// ---- the start-up check ----

// With QUORVELLE_WINDOW_CHECK naming a file, the loaded page calls "app_info"
// through the bridge, reads and sets a localStorage key, and the program writes
// what it saw to that file and quits: how the window is checked end to end.
// With QUORVELLE_WINDOW_SCRIPT naming a file as well, the page runs that
// file's text as the body of an async function instead, the program writes
// what it returns and goes on running, for a test that drives the window
// further from outside.
void run_window_check(Program* p, const std::string& out) {
  static const char* kBody =
      "const info = await window.__QUORVELLE_BRIDGE__.invoke('app_info', {});"
      "const scale = await window.__QUORVELLE_BRIDGE__.window('scaleFactor');"
      "const refused = await window.__QUORVELLE_BRIDGE__.window('setTitle').then(() => null, (e) => e);"
      "const before = localStorage.getItem('quorvelle.window-check');"
      "localStorage.setItem('quorvelle.window-check', 'kept');"
      "const grouped = (4307).toLocaleString();"
      "return JSON.stringify({info, before, scale, refused, grouped});";
  std::string body = kBody;
  bool stays = false;
  if (const char* script = g_getenv("QUORVELLE_WINDOW_SCRIPT"); script && *script) {
    gchar* text = nullptr;
    if (g_file_get_contents(script, &text, nullptr, nullptr)) {
      body = text;
      stays = true;
    }
    g_free(text);
  }
  struct Target {
    Program* p;
    std::string out;
    bool stays;
  };
  auto* target = new Target{p, out, stays};
  webkit_web_view_call_async_javascript_function(
      p->shell.view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer d) {
        std::unique_ptr<Target> t(static_cast<Target*>(d));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        std::string text;
        if (v) {
          gchar* c = jsc_value_to_string(v);
          text = c;
          g_free(c);
          g_object_unref(v);
        } else {
          text = std::string("error: ") + (error ? error->message : "unknown");
          g_clear_error(&error);
        }
        g_file_set_contents(t->out.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
        if (!t->stays) t->p->shell.exit(0);
      },
      target);
}

// ---- the window ----

std::filesystem::path data_dir(const std::string& identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier / "webview";
}

}  // namespace

std::vector<std::string> page_languages(const std::vector<std::string>& desktop) {
  std::vector<std::string> out;
  for (std::string name : desktop) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    std::replace(name.begin(), name.end(), '_', '-');
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  if (out.empty()) out.emplace_back("en-US");
  return out;
}

QuitWaits quit_waits(const char* script, const char* raised) {
  QuitWaits waits;
  if (!script || !*script || !raised) return waits;
  const std::string_view text(raised);
  unsigned ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc() || end != text.data() + text.size()) return waits;
  waits.key = std::max(waits.key, ms);
  waits.page = std::max(waits.page, ms);
  return waits;
}

namespace {

// The page's web context: its persistent store, languages and the program's schemes.
WebKitWebContext* make_web_context(Program* p) {
  const auto data = data_dir(p->context.identity.identifier);
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / p->context.identity.identifier / "webview";
  // A persistent store: the page's localStorage survives restarts.
  WebKitWebsiteDataManager* store = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(store);
  g_object_unref(store);
  {
    std::vector<std::string> desktop;
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) desktop.emplace_back(*n);
    const auto languages = page_languages(desktop);
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web, list.data());
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  for (const char* scheme : {"quorvelle", "quorvelle-audio", "quorvelle-catalogue"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(web, "quorvelle", serve_page, p, nullptr);
  webkit_web_context_register_uri_scheme(web, "quorvelle-audio", serve_audio, p, nullptr);
  webkit_web_context_register_uri_scheme(web, "quorvelle-catalogue", serve_catalogue, p, nullptr);
  return web;
}

// The bridge's message handler and the page script it injects.
WebKitUserContentManager* make_content(Program* p) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(on_script_message), p);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  std::optional<bridge::AudioAddress> audio;
  if (p->audio) audio = p->audio->address();
  const std::string script = bridge::page_script(kHandler, audio);
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);
  return content;
}

// The page runs in a process of its own. When that process ends, the window
// would keep its last picture and take no input: the page is loaded again,
// with what the producer had open (the page keeps it), and says it was.
// One that ends again before the new page has loaded is left as it is, so
// that a page that cannot start never loops.
void on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer d) {
  auto* p = static_cast<Program*>(d);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went past its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was ended"
                                                                       : "crashed";
  const bool again = p->reloading;
  const std::string what = std::string("The window's page process ") + why +
                           (again ? " while its page was loaded again; the page was left as it was"
                                  : "; the page was reloaded");
  crash_log::record_process_end("WebKitWebProcess", what);
  app_log::log(what);
  // The sound the ended page asked for has no one left to pause it.
  p->state->player->stop();
  if (again) return;
  p->reloading = true;
  // A test's page script runs in the new page too.
  p->checked = false;
  webkit_web_view_load_uri(view, (std::string(bridge::kPageUrl) + "?reloaded=1").c_str());
  // The keys go to the new page at once (the page puts them on the row or
  // field they were on).
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// Where the display's GL renderer draws on the processor (Mesa's llvmpipe:
// virtual machines, remote desktops, a machine without its GPU's driver),
// WebKit's GPU drawing ends the page's process now and then, its painting
// and compositor threads faulting inside the renderer. There the page is
// drawn without GL (the hardware-acceleration policy "never": no compositor
// and no GPU painting in the page's process), which on such a renderer
// scrolls as fast as WebKit's GPU drawing or faster, though a clicked row
// reaches the inspector later (bench/window_previews, its paint mode);
// painting the tiles on the processor but compositing on GL ended the page
// as seldom in the walks, keeps the compositor on the renderer and was
// slower at both. A real GPU keeps
// WebKit's own drawing, and a choice made through WebKit's own variables
// stands as it is.
void page_drawing(Program* p) {
  for (const char* own : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_SKIA_GPU_PAINTING_THREADS"})
    if (g_getenv(own)) {
      p->drawing = std::string("The page draws as ") + own + " asks";
      return;
    }
  const auto found = platform::gl_renderer::probe();
  if (!found) {
    p->drawing = "The display's GL renderer could not be read; the page draws as WebKit chooses";
    return;
  }
  p->without_gl = platform::gl_renderer::is_software(found->renderer);
  p->drawing = "The display's GL renderer: " + found->renderer +
               (p->without_gl ? ", which draws on the processor: the page is drawn without GL" : "");
}

// The view takes over the context and the content manager.
void make_view(Program* p, WebKitWebContext* web, WebKitUserContentManager* content) {
  const auto& cfg = p->context.window;
  auto& s = p->shell;
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(web);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("QUORVELLE_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (p->without_gl) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA bg;
  gdk_rgba_parse(&bg, cfg.background.c_str());
  webkit_web_view_set_background_color(s.view, &bg);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), p);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(on_page_ended), p);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     auto* prog = static_cast<Program*>(d);
                     if (e == WEBKIT_LOAD_FINISHED) prog->reloading = false;
                     // A page loaded anew starts with nothing playing.
                     if (e == WEBKIT_LOAD_STARTED) prog->state->player->stop();
                   }),
                   p);
  if (const char* check = g_getenv("QUORVELLE_WINDOW_CHECK"); check && *check)
    g_signal_connect(s.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                       if (e != WEBKIT_LOAD_FINISHED) return;
                       auto* prog = static_cast<Program*>(d);
                       if (prog->checked) return;
                       prog->checked = true;
                       run_window_check(prog, g_getenv("QUORVELLE_WINDOW_CHECK"));
                     }),
                     p);
  g_signal_connect(s.view, "drag-motion", G_CALLBACK(on_drag_motion), p);
  g_signal_connect(s.view, "drag-leave", G_CALLBACK(on_drag_leave), p);
  g_signal_connect(s.view, "drag-drop", G_CALLBACK(on_drag_drop), p);
  g_signal_connect(s.view, "drag-data-received", G_CALLBACK(on_drag_data), p);
}

// The top-level window, its title bar and the view inside it.
void make_window(Program* p) {
  const auto& cfg = p->context.window;
  auto& s = p->shell;
  s.window = gtk_application_window_new(s.app);
  gtk_window_set_title(GTK_WINDOW(s.window), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  GdkGeometry min{};
  min.min_width = static_cast<int>(cfg.min_width);
  min.min_height = static_cast<int>(cfg.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &min, GDK_HINT_MIN_SIZE);
  s.accels = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(s.window), s.accels);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string css_text = "window { background-color: " + cfg.background + "; } headerbar { background-color: " +
                               cfg.background + "; background-image: none; border: none; box-shadow: none; }";
  gtk_css_provider_load_from_data(css, css_text.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // A dark title bar without title text: the menus on the left, the window
  // buttons on the right; the page's own drag regions move the window too.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_label_new(nullptr));
  s.menubar = build_menubar(p);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), s.menubar);
  gtk_window_set_titlebar(GTK_WINDOW(s.window), header);
  gtk_widget_show_all(header);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(s.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(s.window), box);

  g_signal_connect(s.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* prog = static_cast<Program*>(d);
                     if (!prog->shell.fullscreen && !prog->shell.close_told) {
                       tell_close_keeps_running(prog);
                       return TRUE;
                     }
                     return on_close_requested(prog->shell, kLabel) ? FALSE : TRUE;
                   }),
                   p);
  g_signal_connect(s.window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer d) -> gboolean {
                     static_cast<Program*>(d)->shell.fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     return FALSE;
                   }),
                   p);

  gtk_widget_show_all(box);
  gtk_widget_realize(s.window);
  webkit_web_view_load_uri(s.view, std::string(bridge::kPageUrl).c_str());
}

void create_window(Program* p) {
  const auto& cfg = p->context.window;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", cfg.dark_theme ? TRUE : FALSE, nullptr);
  WebKitWebContext* web = make_web_context(p);
  WebKitUserContentManager* content = make_content(p);
  make_view(p, web, content);
  make_window(p);
}

// The copy already running is asked to bring its window back, and this one
// waits for its answer, so that it ends only once the window is on its way
// (GLib's own activation is sent without waiting and was lost now and then
// when this process ended first). The wait is bounded: a copy that does not
// answer is said, not waited on.
constexpr int kHandOverMs = 10'000;

int hand_over(GtkApplication* app, const std::string& product, char* argv0, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  GApplication* g = G_APPLICATION(app);
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  // A launcher's startup id carries the time of the producer's click, which
  // lets the window manager give the window the keyboard.
  if (const char* startup = g_getenv("DESKTOP_STARTUP_ID"); startup && *startup)
    g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(g_application_get_dbus_connection(g), g_application_get_application_id(g),
                                                g_application_get_dbus_object_path(g), "org.freedesktop.Application",
                                                "Activate", g_variant_new("(a{sv})", &platform), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                static_cast<int>(std::max<std::int64_t>(left.count(), 1)), nullptr, &error);
  int status = 0;
  if (reply) {
    g_variant_unref(reply);
  } else {
    std::fprintf(stderr, "%s is already running but did not bring its window back: %s\n", product.c_str(),
                 error ? error->message : "no answer");
    status = 1;
  }
  g_clear_error(&error);
  // Running the application is what leaves the session bus in order; its
  // local options' handler ends the run before it would activate again.
  g_signal_connect(app, "handle-local-options", G_CALLBACK(+[](GApplication*, GVariantDict*, gpointer) -> gint { return 0; }),
                   nullptr);
  char* args[] = {argv0, nullptr};
  (void)g_application_run(g, 1, args);
  g_object_unref(app);
  return status;
}

}  // namespace

int run(const app_context::AppContext& context, std::shared_ptr<state::AppState> state,
        commands::wheel::ZuvirSession& wheel, std::shared_ptr<BlockingPool> pool, int argc, char** argv) {
  (void)argc;
  (void)argv;
  const auto& id = context.identity;
  shell::PackageInfo info{id.product_name, id.version.text(), id.identifier,
                          "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                              std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()),
                          std::nullopt};
  Program p{context, state, GtkShell(info), nullptr, nullptr, {}, false, false, {}, false, nullptr, {}, false, false, {}};
  if (auto m = menu::build(p.shell, id.product_name); !m) {
    std::fprintf(stderr, "thread 'main' panicked: error while building Quorvelle: %s\n", m.error().c_str());
    return 101;
  }
  p.dispatcher = std::make_unique<dispatch::Dispatcher>(commands::table(), dispatch::Context{state, &p.shell, nullptr, &wheel}, pool);
  p.bridge = std::make_unique<bridge::Bridge>(*p.dispatcher, p.shell, kLabel);
  p.bridge->set_picker([pp = &p](const bridge::DialogRequest& r, auto done) { pick(pp, r, std::move(done)); });
  p.bridge->set_window_control(&p.shell);
  p.shell.bridge = p.bridge.get();
  // One program per user: a second launch brings this window back.
  GtkApplication* app = gtk_application_new(id.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // The registration asks a copy already running for its actions and would
  // wait 25 s on one that does not answer: it shares the hand-over's bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverMs);
  GError* error = nullptr;
  GCancellable* bound = g_cancellable_new();
  bool registered = false;
  {
    std::mutex m;
    std::condition_variable cv;
    bool back = false;
    std::thread timer([&] {
      std::unique_lock lock(m);
      if (!cv.wait_until(lock, deadline, [&] { return back; })) g_cancellable_cancel(bound);
    });
    registered = g_application_register(G_APPLICATION(app), bound, &error);
    {
      std::lock_guard lock(m);
      back = true;
    }
    cv.notify_one();
    timer.join();
  }
  const bool unanswered = !registered && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_object_unref(bound);
  g_clear_error(&error);
  if (unanswered) {
    std::fprintf(stderr, "%s heard nothing back from the session bus or the copy already running within %d s\n",
                 id.product_name.c_str(), kHandOverMs / 1000);
    g_object_unref(app);
    return 1;
  }
  if (!registered) {
    // Without a session bus the program still runs, alone.
    g_object_unref(app);
    app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  } else if (g_application_get_is_remote(G_APPLICATION(app))) {
    return hand_over(app, id.product_name, argv[0], deadline);
  }
  p.shell.app = app;
  page_drawing(&p);
  // Only the one copy that runs listens for its player's sounds.
  p.audio = window_audio::Route::start(context, state, p.shell, bridge::kOrigin);
  if (!p.audio) app_log::log("The window's audio route could not listen on 127.0.0.1; sounds are asked of the scheme");
  // The page plays from the route, and asks it whether a sound that failed
  // was answered at all (a refused connection is not an unreadable file).
  p.csp = p.audio ? window_audio::with_source(window_audio::with_source(context.csp, "media-src", p.audio->origin()),
                                              "connect-src", p.audio->origin())
                  : context.csp;
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer d) {
                     auto* prog = static_cast<Program*>(d);
                     if (!prog->shell.window) {
                       end_with_the_display(gdk_display_get_default());
                       create_window(prog);
                       setup_hook(prog->shell, *prog->state, prog->context);
                       app_log::log(prog->drawing);
                       gtk_widget_show(prog->shell.window);
                     } else {
                       // A Mac brings the application to the front before
                       // it tells it of the reopen; here nothing else does,
                       // so a window left up behind others is raised too.
                       const bool shown = prog->shell.main_visible().value_or(false);
                       on_reopen(prog->shell);
                       if (shown) (void)prog->shell.focus_main();
                     }
                   }),
                   &p);
  // The stop signals' handlers were installed at start; a signal that came
  // before the loop runs is waiting in the descriptor and quits at once.
  const auto quit = +[](gint fd, GIOCondition, gpointer d) -> gboolean {
    char drained[64];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
    static_cast<GtkShell*>(d)->exit(0);
    return G_SOURCE_CONTINUE;
  };
  if (stop_signals::fd() >= 0) g_unix_fd_add(stop_signals::fd(), G_IO_IN, quit, &p.shell);
  p.shell.close_told = std::filesystem::exists(close_told_marker(&p));
  p.shell.waits = quit_waits(g_getenv("QUORVELLE_WINDOW_SCRIPT"), g_getenv("QUORVELLE_WINDOW_QUIT_WAIT_MS"));
  g_display_gone = [&] {
    app_log::log("The display has gone; Quorvelle quits");
    QuitBudget budget;
    end_calls(*state, *pool, budget);
    on_exit(*state, wheel, budget);
  };
  // The window keeps the program alive while hidden; only quitting ends it.
  g_application_hold(G_APPLICATION(app));
  char* no_args[] = {argv[0], nullptr};
  g_application_run(G_APPLICATION(app), 1, no_args);
  g_display_gone = nullptr;
  QuitBudget budget;
  // The page has saved what it had: the window goes now, not once the
  // quit's own steps are done.
  if (p.shell.window) {
    gtk_widget_hide(p.shell.window);
    gdk_display_flush(gtk_widget_get_display(p.shell.window));
  }
  if (p.audio) p.audio->stop();
  end_calls(*state, *pool, budget);
  on_exit(*state, wheel, budget);
  if (p.shell.window) gtk_widget_destroy(p.shell.window);
  p.shell.window = nullptr;
  p.shell.view = nullptr;
  g_object_unref(app);
  end_process(p.shell.status.load());
}

}  // namespace quorvelle_app_lib::window
