/*
 * Runs posted and delayed work through Qt's event loop, on the thread that owns `context_`. Work
 * still pending when that object is destroyed is dropped.
 */
#include "QuorvelleZuvir/QtMainLoop.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace QuorvelleZuvir {

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(Work work) {
  QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

ZuvirCore::MainLoop::Clock::time_point QtMainLoop::now() const { return Clock::now(); }

void QtMainLoop::postDelayed(Duration delay, Work fire) {
  // Rounded up so that work never fires early: 0.0004 s becomes 1 ms, not 0. The cap keeps the
  // value within an int.
  const auto ms = static_cast<int>(std::min(std::ceil(delay.count() * 1000.0), 2.0e9));
  QObject* context = context_.get();
  auto start = [context, ms, fire = std::move(fire)]() mutable {
    // A precise timer: the coarse kind may fire up to 5% early or late.
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fire));
  };
  // A timer must start on the context's own thread; other threads queue the start there.
  if (QThread::currentThread() == context->thread()) {
    start();
  } else {
    QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
  }
}

}  // namespace QuorvelleZuvir
