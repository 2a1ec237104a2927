#pragma once
// The product mark, drawn from shapes at any size: a glass bubble, twelve
// slot dots on a ring around it (the first in the accent indigo) and a crate
// in the middle. `QuorvelleMark` draws it still; `MarkReveal` plays it in
// (the dots spiral into place one after another while the bubble grows in
// behind them, then the rim and the crate fade in and the top dot turns
// indigo) and then stands as the still mark. Main thread only.

#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "QuorvelleZuvir/Motion.hpp"
#include "ZuvirCore/MainLoop.hpp"

class QPainter;
class QSvgRenderer;

namespace QuorvelleZuvir {

// Where the parts of the mark sit in a square of `size` points; the drawing
// is designed on a square 734 units across.
struct MarkGeometry {
  double size;
  double unit() const { return size / 734.0; }
  double bubbleDiameter() const { return 524 * unit(); }
  double ringRadius() const { return 338 * unit(); }
  double dotDiameter() const { return 58 * unit(); }
  // Never thinner than one point.
  double rimWidth() const;
  double crateWidth() const { return 370.8 * unit(); }
  // The square the crate fits in: the picture's proportions, or 0.8 of the
  // width for the stand-in symbol.
  double crateSide(bool picture) const;
  // Dot i (0 to 11) at i × 30° from the top, clockwise.
  static double dotAngle(int index);
  QPointF dotCentre(int index) const;
};

// An offset given as an angle and a radius, so moving between two of them
// (each number on its own) follows a spiral arc, not a straight line.
struct MarkSlotPlacement {
  double angle = 0;  // radians
  double radius = 0;
  QPointF offset() const;
  static MarkSlotPlacement between(const MarkSlotPlacement& from, const MarkSlotPlacement& to, double progress);
};

// What every part shows at one moment; the defaults are the still mark.
struct MarkLook {
  struct Dot {
    double opacity = 1, scale = 1;
    MarkSlotPlacement placement;
  };
  double bubbleScale = 1, bubbleOpacity = 1, rimOpacity = 1;
  double crateScale = 1, crateOpacity = 1;
  double accent = 1;  // dot 0: 0 grey, 1 indigo
  double opacity = 1;  // the whole mark
  std::array<Dot, 12> dots;
  static MarkLook still(const MarkGeometry& geometry);
};

class QuorvelleMark : public QWidget {
 public:
  explicit QuorvelleMark(double size, QWidget* parent = nullptr);
  double size() const { return size_; }
  QSize sizeHint() const override;
  // The mark in `look` in the square at `origin`. Without the crate picture
  // the "shippingbox" symbol stands in.
  static void paint(QPainter& painter, QPointF origin, const MarkGeometry& geometry, const MarkLook& look,
                    const QSvgRenderer* crate);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
};

class MarkReveal : public QWidget {
 public:
  struct Timing {
    double slotStep;  // seconds between the starts of two dots
    Animation slots;
    double bubbleDelay;
    Animation bubble;
    double rimDelay;
    Animation rim;
    double crateDelay;
    Animation crate;
    double accentDelay;
    Animation accent;
    double total;  // seconds until the reveal counts as finished
    // The setup window's first opening; the About window's (short is a
    // C++ keyword, hence "brief").
    static const Timing full;
    static const Timing brief;
  };

  MarkReveal(double size, const Timing& timing, bool playing, std::function<void()> onFinished = {},
             QWidget* parent = nullptr);
  ~MarkReveal() override;

  // When it turns false the reveal finishes at once.
  void setPlaying(bool playing);
  bool playing() const { return playing_; }
  bool started() const { return started_; }
  bool finished() const { return finished_; }
  // Starts the reveal (or finishes it when not playing); the view does this
  // when it first comes on screen.
  void start();

  // Dot 1 starts first, dot 0 last.
  static double dotDelay(const Timing& timing, int index);
  // The drawing `seconds` after the start (before it: every part hidden).
  static MarkLook look(const Timing& timing, const MarkGeometry& geometry, double seconds);
  // What the view shows now.
  MarkLook look() const;
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void finish();

  double size_;
  Timing timing_;
  bool playing_;
  std::function<void()> onFinished_;
  bool reduceMotion_;
  bool started_ = false, finished_ = false;
  ZuvirCore::MainLoop::Clock::time_point startedAt_{};
  ZuvirCore::Timer end_, frames_;
};

}  // namespace QuorvelleZuvir
