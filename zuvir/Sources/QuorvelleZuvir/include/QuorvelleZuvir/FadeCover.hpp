#pragma once
// A view's fade-in without a graphics effect: a cover over the view that
// paints the colour behind it at (1 - the view's opacity) and lets every
// click through. The view itself is always drawn straight into the window,
// where its clicks go; drawn through an effect's cached picture, a table
// could show at the place it had before its layout moved it.

#include <QColor>
#include <QWidget>

namespace QuorvelleZuvir {

class FadeCover final : public QWidget {
 public:
  // Over `view`, in its parent; follows the view's place and size.
  explicit FadeCover(QWidget& view);

  // How much of the view shows: 1 takes the cover away.
  void setOpacity(double opacity);
  double opacity() const { return opacity_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget& view_;
  double opacity_ = 1.0;
};

}  // namespace QuorvelleZuvir
