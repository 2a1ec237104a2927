#pragma once
// The main program's side of the link to the wheel program: the session that
// holds the open link, if any.

#include <memory>
#include <mutex>

namespace quorvelle_app_lib::commands::wheel {

// An open link to the wheel program.
class WheelLink {
 public:
  virtual ~WheelLink() = default;
  // Tells the wheel program to undock; a write failure is ignored.
  virtual void send_undock() = 0;
};

class ZuvirSession {
 public:
  void open(std::unique_ptr<WheelLink> link);
  // Undocks an open link and drops it; with no link it only clears the state.
  void close();
  bool linked() const;

 private:
  mutable std::mutex m_;
  std::unique_ptr<WheelLink> link_;
};

}  // namespace quorvelle_app_lib::commands::wheel
