#include "TextCheck.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTextDocumentFragment>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace SceneCheck {

namespace {

// One text as drawn: where it lies on screen, in which window, and the
// scrolling area it moves with (texts in different ones may pass over each
// other as they scroll; texts in one never should), and whether it is fully
// shown: a text part way through a fade is crossing over to or from another
// state, where two texts may briefly lie over each other.
struct Placed {
  QString name;
  QRectF rect;
  const QObject* window;
  const QObject* scroller;
  bool settled = true;
};

QString quoted(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (text.size() > 48) text = text.left(47) + QChar(0x2026);
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// --- widgets ----------------------------------------------------------------------------

// Hidden under an opacity effect that has faded it out (content still arriving).
bool fadedOut(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (const auto* fade = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect()))
      if (fade->isEnabled() && fade->opacity() < 0.05) return true;
  return false;
}

// The scrolling viewport a widget moves in, if any.
const QWidget* scrollerOf(const QWidget* widget) {
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
      return w;
  return nullptr;
}

// The part of `rect` (in the widget's own coordinates) its parents leave in
// view, up to the scrolling viewport or the window, in global coordinates.
QRectF visibleInParents(const QWidget* widget, QRectF rect) {
  rect.translate(widget->mapToGlobal(QPoint(0, 0)));
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
      break;
    rect = rect.intersected(QRectF(w->mapToGlobal(QPoint(0, 0)), QSizeF(w->size())));
    if (w->isWindow()) break;
  }
  return rect;
}

void checkLabel(const QLabel& label, QStringList& faults, std::vector<Placed>& placed) {
  if (label.text().isEmpty() || !label.pixmap().isNull()) return;
  const QString name = quoted(label.textFormat() == Qt::RichText || Qt::mightBeRichText(label.text())
                                  ? QTextDocumentFragment::fromHtml(label.text()).toPlainText()
                                  : label.text());
  const QRect inside = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
  if (label.wordWrap()) {
    const int need = label.heightForWidth(label.width());
    if (need > label.height())
      faults << QStringLiteral("%1 needs %2 px of height at its width of %3 px, and has %4")
                    .arg(name)
                    .arg(need)
                    .arg(label.width())
                    .arg(label.height());
  } else {
    const QSize need = label.sizeHint();
    if (need.width() > label.width() + 1 || need.height() > label.height() + 1)
      faults << QStringLiteral("%1 needs %2 × %3 px, and has %4 × %5")
                    .arg(name)
                    .arg(need.width())
                    .arg(need.height())
                    .arg(label.width())
                    .arg(label.height());
  }
  // Where the words are drawn: plain text by the label's own rule, rich
  // text anywhere in its box.
  QRectF drawn = inside;
  if (label.textFormat() != Qt::RichText && !Qt::mightBeRichText(label.text()))
    drawn = label.fontMetrics().boundingRect(inside, int(label.alignment()) | (label.wordWrap() ? int(Qt::TextWordWrap) : 0),
                                             label.text());
  const QRectF seen = visibleInParents(&label, drawn);
  if (seen.height() + 1 < drawn.height() || seen.width() + 1 < drawn.width())
    faults << QStringLiteral("%1 is cut off by what holds it").arg(name);
  placed.push_back({name, drawn.translated(label.mapToGlobal(QPoint(0, 0))), label.window(), scrollerOf(&label)});
}

void checkButton(const QAbstractButton& button, QStringList& faults, std::vector<Placed>& placed) {
  // A tool button that shows only its icon keeps its text for tool tips
  // and readers of the screen.
  if (const auto* tool = qobject_cast<const QToolButton*>(&button);
      tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
    return;
  QString text = button.text();
  text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  if (text.isEmpty()) return;
  const QString name = quoted(text);
  const QStyle* style = button.style();
  int need = button.fontMetrics().horizontalAdvance(text);
  if (!button.icon().isNull()) need += button.iconSize().width() + 4;
  if (qobject_cast<const QCheckBox*>(&button))
    need += style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
  else if (qobject_cast<const QRadioButton*>(&button))
    need += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
  if (need > button.width())
    faults << QStringLiteral("button %1 needs %2 px of width, and has %3").arg(name).arg(need).arg(button.width());
  const int textWidth = std::min(button.width(), button.fontMetrics().horizontalAdvance(text));
  const int textHeight = std::min(button.height(), button.fontMetrics().height());
  QRectF drawn(0, 0, textWidth, textHeight);
  drawn.moveCenter(QRectF(button.rect()).center());
  if (qobject_cast<const QCheckBox*>(&button) || qobject_cast<const QRadioButton*>(&button))
    drawn.moveRight(button.width());
  placed.push_back({name, drawn.translated(button.mapToGlobal(QPoint(0, 0))), button.window(), scrollerOf(&button)});
}

// --- Qt Quick ---------------------------------------------------------------------------

double opacityOf(const QQuickItem* item) {
  double opacity = 1;
  for (; item; item = item->parentItem()) opacity *= item->opacity();
  return opacity;
}

// The text's own drawn rectangle in its item's coordinates, from its
// content size, padding and alignment.
QRectF drawnText(const QQuickItem& text) {
  const double left = text.property("leftPadding").toDouble(), right = text.property("rightPadding").toDouble();
  const double top = text.property("topPadding").toDouble(), bottom = text.property("bottomPadding").toDouble();
  const double w = text.property("contentWidth").toDouble(), h = text.property("contentHeight").toDouble();
  const double roomX = text.width() - left - right, roomY = text.height() - top - bottom;
  const int horizontal = text.property("effectiveHorizontalAlignment").toInt();
  const int vertical = text.property("verticalAlignment").toInt();
  double x = left, y = top;
  if (horizontal & Qt::AlignRight) x += roomX - w;
  else if (horizontal & Qt::AlignHCenter) x += (roomX - w) / 2;
  if (vertical & Qt::AlignBottom) y += roomY - h;
  else if (vertical & Qt::AlignVCenter) y += (roomY - h) / 2;
  return {x, y, w, h};
}

void checkQuickText(const QQuickItem& text, QPointF windowAt, const QObject* window, QStringList& faults,
                    std::vector<Placed>& placed) {
  const QString shown = text.property("text").toString();
  if (shown.isEmpty() || text.property("color").value<QColor>().alpha() == 0) return;
  const QString name = quoted(shown);
  const bool elides = text.property("elide").toInt() != 0;  // Text.ElideNone
  if (text.property("truncated").toBool() && !elides)
    faults << QStringLiteral("%1 is cut to %2 lines").arg(name).arg(text.property("lineCount").toInt());
  const QRectF drawn = drawnText(text);
  const QRectF box(0, 0, text.width(), text.height());
  if (!elides && (drawn.width() > box.width() + 1 || drawn.height() > box.height() + 1))
    faults << QStringLiteral("%1 needs %2 × %3 px, and has %4 × %5")
                  .arg(name)
                  .arg(drawn.width(), 0, 'f', 0)
                  .arg(drawn.height(), 0, 'f', 0)
                  .arg(box.width(), 0, 'f', 0)
                  .arg(box.height(), 0, 'f', 0);
  // Clipping containers up to the nearest one that scrolls.
  const QQuickItem* scroller = nullptr;
  const QRectF inScene = text.mapRectToScene(drawn);
  QRectF seen = inScene;
  for (const QQuickItem* up = text.parentItem(); up; up = up->parentItem()) {
    if (up->inherits("QQuickFlickable")) {
      scroller = up;
      break;
    }
    if (up->clip()) seen = seen.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
  }
  if (seen.width() + 1 < inScene.width() || seen.height() + 1 < inScene.height())
    faults << QStringLiteral("%1 is cut off by what holds it").arg(name);
  placed.push_back({name, inScene.translated(windowAt), window, scroller, opacityOf(&text) >= 0.99});
}

void walkQuick(const QQuickItem* item, QPointF windowAt, const QObject* window, QStringList& faults,
               std::vector<Placed>& placed) {
  if (!item || !item->isVisible() || item->opacity() < 0.05) return;
  if (item->inherits("QQuickText") && opacityOf(item) >= 0.05)
    checkQuickText(*item, windowAt, window, faults, placed);
  for (const QQuickItem* child : item->childItems()) walkQuick(child, windowAt, window, faults, placed);
}

void overlaps(const std::vector<Placed>& placed, QStringList& faults) {
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const Placed& a = placed[i];
      const Placed& b = placed[j];
      if (a.window != b.window || a.scroller != b.scroller || !a.settled || !b.settled) continue;
      const QRectF both = a.rect.intersected(b.rect);
      if (both.width() >= 2 && both.height() >= 2) faults << QStringLiteral("%1 lies over %2").arg(a.name, b.name);
    }
}

}  // namespace

QStringList unreadableTexts() {
  QStringList faults;
  std::vector<Placed> placed;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || top->objectName() == QStringLiteral("backdrop")) continue;
    // Each widget once, with the window it lies in: a dialog is a window of
    // its own and a child of the window that opened it.
    const auto visible = [top](const QWidget* w) { return w->window() == top && w->isVisible() && !fadedOut(w); };
    for (const QLabel* label : top->findChildren<QLabel*>())
      if (visible(label)) checkLabel(*label, faults, placed);
    if (const auto* label = qobject_cast<const QLabel*>(top); label && visible(label))
      checkLabel(*label, faults, placed);
    for (const QAbstractButton* button : top->findChildren<QAbstractButton*>())
      if (visible(button)) checkButton(*button, faults, placed);
    for (const QQuickWidget* view : top->findChildren<QQuickWidget*>())
      if (visible(view))
        walkQuick(view->quickWindow()->contentItem(), view->mapToGlobal(QPoint(0, 0)), top, faults, placed);
  }
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick || !quick->isVisible() || quick->objectName() == QStringLiteral("backdrop")) continue;
    walkQuick(quick->contentItem(), quick->position(), quick, faults, placed);
  }
  overlaps(placed, faults);
  faults.removeDuplicates();
  return faults;
}

bool finish(QApplication& app, const QString& out) {
  // Widget layouts asked for but not yet run (a view rebuilt a moment ago on
  // a busy machine) are run first: the check reads what settles, not a
  // half-laid frame. Nothing else runs, so no animation moves on.
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QStringList faults = unreadableTexts();
  for (const QString& fault : faults) std::fprintf(stderr, "scene text: %s\n", qPrintable(fault));
  const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
  QDir().mkpath(QFileInfo(out).absolutePath());
  const bool saved = shot.save(out);
  if (!saved) std::fprintf(stderr, "scene: the picture was not saved\n");
  return saved && faults.isEmpty();
}

}  // namespace SceneCheck
