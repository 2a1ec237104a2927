#pragma once
// A scroll area as tall as its content while there is room: it never grows
// past the content's height and, when the space runs short, gives way down
// to `minHeight` (or the content's height, when that is less) and scrolls.
// Laid out above a part that takes the rest, it is sized first.

#include <QScrollArea>
#include <utility>

namespace QuorvelleZuvir {

class FittingScroll final : public QScrollArea {
 public:
  static constexpr int startHeight = 320;  // before the first measurement

  FittingScroll(int minHeight, QWidget* content, QWidget* parent = nullptr);

  int minHeight() const { return minHeight_; }
  // The content's last measured height.
  int contentHeight() const { return height_; }
  // The heights the area may take for a content height: from
  // min(minHeight, height) up to height.
  static std::pair<int, int> range(int minHeight, int contentHeight);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void measure();
  // The content's least height: what its text needs at the viewport's width.
  void place();

  int minHeight_;
  int height_ = startHeight;
  int measuredWidth_ = -1;
};

}  // namespace QuorvelleZuvir
