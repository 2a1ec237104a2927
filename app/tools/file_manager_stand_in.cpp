// A stand-in for the desktop's file manager on a private session bus, for
// the tests of showing items: it serves "org.freedesktop.FileManager1" and
// writes each "ShowItems" call's addresses, one per line and then "---", to
// a file.
//   file_manager_stand_in BUS-ADDRESS LOG [fail]
// It prints "ready" once it owns the name; with "fail" every call answers
// an error. It ends with its bus or on SIGTERM.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// GDBus checks incoming calls against this description, so a method or argument signature not
// declared here is refused before on_call runs. The in-arguments must stay in step with the format
// string on_call unpacks.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

struct Served {
  std::string log;
  bool fail = false;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  // Points at the Served in main's frame, which outlives the main loop.
  const auto* served = static_cast<const Served*>(data);
  if (std::string(method) != "ShowItems") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  // "as" allocates an iterator that has to be freed below, while "&s" only borrows a string owned
  // by parameters.
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  {
    // Appending keeps the entries of earlier calls. The enclosing block closes the file before the
    // call is answered, so a caller that has its reply, even an error, can read the whole entry.
    std::ofstream out(served->log, std::ios::app);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) out << uri << '\n';
    // Addresses a and b give the lines a, b and ---; an empty list gives --- alone.
    out << "---\n";
  }
  g_variant_iter_free(uris);
  // The null value in the success answer stands for an empty tuple, as the method declares no
  // out-arguments.
  if (served->fail)
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no window to show it in");
  else
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: file_manager_stand_in BUS-ADDRESS LOG [fail]\n", stderr);
    return 2;
  }
  // Only the exact word "fail" switches the errors on; another third argument leaves the calls
  // succeeding.
  Served served{argv[2], argc > 3 && std::string(argv[3]) == "fail"};
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      argv[1],
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "file_manager_stand_in: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a caller that finds the name finds
  // the object behind it.
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, &served,
                                    nullptr, &error);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned) {
    std::fprintf(stderr, "file_manager_stand_in: %s\n", error->message);
    return 1;
  }
  g_variant_unref(owned);
  std::puts("ready");
  // Standard output to a pipe is buffered in full; without the flush a waiting parent would not
  // see the line while the loop runs.
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect_swapped(bus, "closed", G_CALLBACK(g_main_loop_quit), loop);
  // GLib runs this callback from the main loop and not inside the signal handler, so it may call
  // g_main_loop_quit.
  g_unix_signal_add(SIGTERM, +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}
