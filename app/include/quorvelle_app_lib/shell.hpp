#pragma once
// What the program needs of its window shell: the package facts, the main
// window, global events, the standard folders, and ending the program. The
// GTK window shell and the head-less serve mode implement it; tests use a
// recording fake.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelle_app_lib::shell {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
  std::optional<std::string> copyright;
};

struct Monitor {
  double width = 0;   // physical pixels
  double height = 0;  // physical pixels
  double scale = 1;
};

class Shell {
 public:
  virtual ~Shell() = default;

  virtual PackageInfo package_info() const = 0;

  // The window labelled "main". Queries answer none when the window is gone
  // or cannot tell; requests answer whether they were carried out.
  virtual bool has_main_window() const = 0;
  virtual std::optional<bool> main_visible() const = 0;
  virtual std::optional<bool> main_fullscreen() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual bool set_main_inner_size(double width, double height) = 0;
  virtual bool center_main() = 0;
  virtual bool unminimize_main() = 0;
  virtual bool show_main() = 0;
  virtual bool focus_main() = 0;
  virtual bool hide_main() = 0;
  virtual bool leave_fullscreen_main() = 0;
  // The URL the main window's page shows, when it can be read.
  virtual std::optional<std::string> main_url() const = 0;

  // Sends a global event with a JSON payload to the page.
  virtual bool emit(std::string_view event, std::string_view payload_json) = 0;

  // The application's standard log and cache folders, when the shell can name them.
  virtual std::optional<std::filesystem::path> app_log_dir() const = 0;
  virtual std::optional<std::filesystem::path> app_cache_dir() const = 0;

  // A file of the application's resources, or why it cannot be named.
  virtual std::expected<std::filesystem::path, std::string> resource_path(std::string_view name) const = 0;

  // Ends the program with the status; the exit event runs first.
  virtual void exit(int status) = 0;
};

// The program's resources lie in the folder "resources" beside its executable,
// where the build places them.
std::expected<std::filesystem::path, std::string> resource_beside_executable(std::string_view name);

// The folder `name` in the application's cache folder; without a shell, or
// one that names none, under the system's temporary folder.
std::filesystem::path cache_folder(const Shell* shell, std::string_view name);

}  // namespace quorvelle_app_lib::shell
