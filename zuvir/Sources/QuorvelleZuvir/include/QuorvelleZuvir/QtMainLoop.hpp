#pragma once
// The main loop on Qt's event loop. Construct it on the main thread after
// the QCoreApplication (or QApplication) and install it with ScopedMainLoop.
// Posts are queued events to an object on the main thread, so they keep their
// order; timers are Qt timers on that thread, which also fire while a nested
// loop runs (an open menu, a modal dialog, a live resize).

#include <memory>

#include "ZuvirCore/MainLoop.hpp"

class QObject;

namespace QuorvelleZuvir {

class QtMainLoop final : public ZuvirCore::MainLoop {
 public:
  QtMainLoop();
  ~QtMainLoop() override;

  void post(Work work) override;
  Clock::time_point now() const override;

 protected:
  void postDelayed(Duration delay, Work fire) override;

 private:
  std::unique_ptr<QObject> context_;
};

}  // namespace QuorvelleZuvir
