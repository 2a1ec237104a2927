#pragma once
// The wheel program's shared look on Qt: colour conversions, the dark
// window appearance, the named text styles, the one number formatter, the
// display settings for motion and transparency, and the `Theme` object the
// QML views read all of it from.

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "ZuvirCore/SlotColor.hpp"

class QApplication;
class QWidget;

namespace QuorvelleZuvir {

// A colour's sRGB components, opacity dropped; a colour that cannot be
// converted (invalid, or a value that is no colour) gives the default
// accent #6E7BFF.
ZuvirCore::SlotColor slotColor(const QColor& color);
// A colour value as QML hands it over (a colour, or a text such as "#RRGGBB").
ZuvirCore::SlotColor slotColor(const QVariant& value);
QColor qColor(const ZuvirCore::SlotColor& color);

// The greys of the wheel's surfaces.
namespace Greys {
inline constexpr QRgb surface = 0xFF1B1B1B;  // glass base, window
inline constexpr QRgb edge = 0xFF3A3A3A;     // outlines
inline constexpr QRgb deep = 0xFF121212;     // badge rims, fields
inline constexpr QRgb box = 0xFF262626;      // box fills, cards of the status rows
inline constexpr QRgb line = 0xFF2C2C2C;     // lines between rows
inline constexpr QRgb secondary = 0xFF8A8A8A;  // secondary text
inline constexpr QRgb primary = 0xFFEDEDED;    // primary text
}  // namespace Greys

// Good states and warnings.
namespace Signal {
inline constexpr QRgb success = 0xFF3CC45A;
inline constexpr QRgb warning = 0xFFE5484D;
}  // namespace Signal

// Moves content down by whole display pixels: the offset times the display
// scale (at least 1), rounded half away from zero, in points again.
struct PixelShift {
  static double offset(double points, double scale);
};

// A widget's text in one colour (its palette's window text).
void setTextColor(QWidget& widget, QRgb colour);

// The style sheet of a row of checkable push buttons that reads as one
// segmented control, the chosen segment in the accent.
QString segmentedStyle();
// The same with the chosen segment in `accent` (a style sheet reads the
// palette once, so a control that follows the accent is given it).
QString segmentedStyle(const QColor& accent);

// Fusion with a dark palette in those greys, and the body text style.
void applyDarkAppearance(QApplication& app);

enum class TextStyle { title3, body, callout, caption, caption2, headline };
// Inter at the style's size and weight, emoji from Noto Color Emoji.
QFont font(TextStyle style);

// Thousands grouped as the number locale has it (the process's own unless set).
QString formatNumber(qint64 value);
void setNumberLocale(const QLocale& locale);
// That locale, for dates and times too.
QLocale formatLocale();

struct Animation;
// The one way an animation's easing reaches Qt, so none hands Qt a spline
// longer than it can hold (Animation::maxEasingSegments).
// As Qt Quick's animations take it, through Motion.easingType and
// Motion.bezier: {duration: milliseconds, curve: the Bézier spline's points}.
QVariantMap motionView(const Animation& animation);
// As a widget's QPropertyAnimation or QVariantAnimation takes it.
QEasingCurve easingCurve(const Animation& animation);

// Reduce motion and reduce transparency. Linux desktops have no such
// settings, so both start off; the settings window and tests set them.
class DisplaySettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY reduceTransparencyChanged)

 public:
  static DisplaySettings& shared();

  bool reduceMotion() const { return reduceMotion_; }
  bool reduceTransparency() const { return reduceTransparency_; }
  void setReduceMotion(bool on);
  void setReduceTransparency(bool on);

 Q_SIGNALS:
  void reduceMotionChanged();
  void reduceTransparencyChanged();

 private:
  bool reduceMotion_ = false;
  bool reduceTransparency_ = false;
};

// What QML views read as `Theme`: the display settings, motion tokens,
// symbols, text styles and numbers.
class ThemeObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY reduceTransparencyChanged)
  Q_PROPERTY(int maxEasingSegments READ maxEasingSegments CONSTANT)

 public:
  explicit ThemeObject(QObject* parent = nullptr);

  static int maxEasingSegments();

  bool reduceMotion() const { return DisplaySettings::shared().reduceMotion(); }
  bool reduceTransparency() const { return DisplaySettings::shared().reduceTransparency(); }

  // {duration: milliseconds, curve: the Bézier spline's points} of a token.
  Q_INVOKABLE QVariantMap motion(const QString& token) const;
  // The symbol's drawing in a 24 × 24 box: {fill: path, stroke: path}.
  Q_INVOKABLE QVariantMap symbol(const QString& name) const;
  // A text style by name: "title3", "body", "callout", "caption", "caption2".
  Q_INVOKABLE QFont font(const QString& style) const;
  Q_INVOKABLE QString number(qint64 value) const { return formatNumber(value); }
  Q_INVOKABLE QString colorTitle(const QVariant& color) const;
  // A modifier key as this platform names it: "shift", "control", "option"
  // or "command" (Alt and Super on Linux).
  Q_INVOKABLE QString key(const QString& name) const;

 Q_SIGNALS:
  void reduceMotionChanged();
  void reduceTransparencyChanged();
};

}  // namespace QuorvelleZuvir
