#pragma once
// Work a view asks for many times in one turn of the loop (a redraw after
// several observed changes) and runs once, on the next turn, while the view
// still exists. Main thread only.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

namespace QuorvelleZuvir {

class NextTurn {
 public:
  // `owner`: the view whose going away drops a pending run.
  NextTurn(QObject* owner, std::function<void()> work) : owner_(owner), work_(std::move(work)) {}
  NextTurn(const NextTurn&) = delete;
  NextTurn& operator=(const NextTurn&) = delete;

  void request() {
    if (*queued_) return;
    *queued_ = true;
    QTimer::singleShot(0, owner_, [queued = std::weak_ptr<bool>(queued_), work = work_] {
      const auto still = queued.lock();
      if (!still) return;
      *still = false;
      work();
    });
  }
  bool pending() const { return *queued_; }

 private:
  QObject* owner_;
  std::function<void()> work_;
  std::shared_ptr<bool> queued_ = std::make_shared<bool>(false);
};

}  // namespace QuorvelleZuvir
