#pragma once
// Openbox on a test's private X server.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace QuorvelleZuvirTests {

// A window manager on the private server, stopped when the object goes:
// Openbox with no key bindings of its own, so the wheel's hot key stays
// free, and a click that focuses and raises the window under it.
class WindowManagerRun {
 public:
  WindowManagerRun(const std::string& display, const std::filesystem::path& folder) {
    const auto rc = folder / "openbox-rc.xml";
    std::ofstream(rc) << R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <keyboard/>
  <mouse><context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context></mouse>
</openbox_config>
)";
    std::string env = "DISPLAY=" + display, home = "HOME=" + folder.string();
    char* envp[] = {env.data(), home.data(), nullptr};
    const std::string file = rc.string();
    const char* argv[] = {"openbox", "--config-file", file.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "openbox", &quiet, nullptr, const_cast<char**>(argv), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~WindowManagerRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  WindowManagerRun(const WindowManagerRun&) = delete;
  WindowManagerRun& operator=(const WindowManagerRun&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace QuorvelleZuvirTests
