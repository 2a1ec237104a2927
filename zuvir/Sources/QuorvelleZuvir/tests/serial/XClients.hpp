#pragma once
// Helper X clients on a test's private X server: any program (a tray host,
// a compositor), and Openbox set up for the tests.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace QuorvelleZuvirTests {

// A helper X client on the display, its output dropped, ended when the
// object goes. It runs `program` (found on the PATH) when given, under the
// name argv[0]; else argv[0] itself.
class XClient {
 public:
  XClient(std::vector<std::string> argv, std::vector<std::string> env, std::string program = {}) {
    if (program.empty()) program = argv.at(0);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, program.c_str(), &quiet, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~XClient() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A window manager on the private server, stopped when the object goes:
// Openbox with no key bindings of its own, so the wheel's hot key stays
// free, and a click that focuses and raises the window under it.
class WindowManagerRun {
 public:
  WindowManagerRun(const std::string& display, const std::filesystem::path& folder)
      : openbox_({"openbox", "--config-file", rc_file(folder).string()}, {"DISPLAY=" + display, "HOME=" + folder.string()}) {}
  bool running() const { return openbox_.started(); }

 private:
  static std::filesystem::path rc_file(const std::filesystem::path& folder) {
    const auto rc = folder / "openbox-rc.xml";
    std::ofstream(rc) << R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <keyboard/>
  <mouse><context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context></mouse>
</openbox_config>
)";
    return rc;
  }
  XClient openbox_;
};

}  // namespace QuorvelleZuvirTests
