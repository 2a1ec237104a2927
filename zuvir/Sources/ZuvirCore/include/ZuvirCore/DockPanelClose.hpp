#pragma once
// The docked library panel never closes: every way of closing it (its close
// button, the window manager's close request) undocks it instead, and the
// panel stays for the next docking.

#include <functional>
#include <string_view>

namespace ZuvirCore {

class DockCloseGuard {
 public:
  static constexpr std::string_view reason = "close";
  using OnClose = std::function<void(std::string_view reason)>;

  explicit DockCloseGuard(OnClose onClose) : onClose_(std::move(onClose)) {}
  DockCloseGuard() = delete;

  // Undocks with "close" and refuses the close.
  bool windowShouldClose() const;

 private:
  const OnClose onClose_;
};

}  // namespace ZuvirCore
