/*
 * Converts colours between Qt and the core's SlotColor, applies a fixed dark palette to the
 * application, and supplies shared fonts, number formatting and motion curves. ThemeObject answers
 * lookups by string name, handing most of the work to the free functions here and falling back to
 * a default when a name is unknown. Two pieces of state are process-wide: the number locale,
 * reached under a mutex, and the DisplaySettings singleton, whose change signals each ThemeObject
 * passes on.
 */
#include "QuorvelleZuvir/Theme.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>
#include <cmath>
#include <mutex>

#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/Symbols.hpp"
#include "ZuvirCore/KeyNames.hpp"

namespace QuorvelleZuvir {

ZuvirCore::SlotColor slotColor(const QColor& color) {
  if (!color.isValid()) return ZuvirCore::SlotColor::quorvelleIndigo;
  // Qt's colours are sRGB (or a model of it: HSV, CMYK and the others
  // convert exactly); extended values outside 0 to 1 are clamped.
  // Components as 16-bit integers: the float ones lose the exact values of
  // 8-bit colours, and a swatch would no longer find its name.
  const QRgba64 rgb = color.toRgb().rgba64();
  // Dividing by 65535 keeps 8-bit colours exact: 0x26 widens to 0x2626, and 9766 / 65535 equals 38
  // / 255. Alpha is dropped.
  return ZuvirCore::SlotColor(rgb.red() / 65535.0, rgb.green() / 65535.0, rgb.blue() / 65535.0);
}

ZuvirCore::SlotColor slotColor(const QVariant& value) {
  // The exact type is tested before the string conversion, because a QColor also converts to a
  // string and would lose its 16-bit precision on the way.
  if (value.metaType() == QMetaType::fromType<QColor>()) return slotColor(value.value<QColor>());
  if (value.canConvert<QString>()) {
    const QString text = value.toString();
    if (QColor::isValidColorName(text)) return slotColor(QColor::fromString(text));
  }
  return ZuvirCore::SlotColor::quorvelleIndigo;
}

QColor qColor(const ZuvirCore::SlotColor& color) {
  // Rounding, not truncating, undoes the division in slotColor, so 38 / 255 comes back as 9766.
  // Components must lie within 0 to 1, or the cast to quint16 would wrap.
  const auto word = [](double c) { return static_cast<quint16>(std::lround(c * 65535.0)); };
  return QColor::fromRgba64(word(color.red), word(color.green), word(color.blue));
}

void applyDarkAppearance(QApplication& app) {
  // Fusion draws its controls from the palette set below; the application takes ownership of the
  // style.
  app.setStyle(QStyleFactory::create("Fusion"));
  const QColor surface(Greys::surface), edge(Greys::edge), deep(Greys::deep);
  const QColor text(0xEB, 0xEB, 0xF0), dim(0x8A, 0x8A, 0x8A);
  const QColor accent = qColor(ZuvirCore::SlotColor::quorvelleIndigo);
  QPalette p;
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, deep);
  p.setColor(QPalette::AlternateBase, surface);
  p.setColor(QPalette::ToolTipBase, surface);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, dim);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x26, 0x26, 0x26));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Light, edge.lighter(130));
  p.setColor(QPalette::Midlight, edge);
  p.setColor(QPalette::Mid, edge);
  p.setColor(QPalette::Dark, deep);
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, accent);
  // Setting a role without a group fills every group, so the disabled colours have to come after
  // the general ones.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, dim);
  app.setPalette(p);
  app.setFont(font(TextStyle::body));
}

// Starts from the widget's own palette so its other roles survive. The colour goes to all groups,
// replacing the dimmed disabled text too.
void setTextColor(QWidget& widget, QRgb colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(colour));
  widget.setPalette(palette);
}

QString segmentedStyle() {
  return QStringLiteral(
      "QPushButton { background: #262626; color: #EDEDED; border: 1px solid #3A3A3A; padding: 3px 8px; }"
      "QPushButton:checked { background: palette(highlight); border-color: palette(highlight); }"
      "QPushButton:hover:!checked { background: #2C2C2C; }");
}

// Swaps both highlight placeholders for a fixed colour, such as #ff0000 for pure red. The searched
// text must match the sheet above letter for letter.
QString segmentedStyle(const QColor& accent) {
  return segmentedStyle().replace(QStringLiteral("palette(highlight)"), accent.name());
}

QFont font(TextStyle style) {
  struct Row {
    double points;
    QFont::Weight weight;
  };
  // Indexed by the numeric value of TextStyle, so the rows must keep the enum's order and a new
  // style needs its own row.
  static constexpr Row rows[] = {
      {15, QFont::Normal},  // title 3
      {13, QFont::Normal},  // body
      {12, QFont::Normal},  // callout
      {10, QFont::Normal},  // caption
      {10, QFont::Medium},  // caption 2
      {13, QFont::DemiBold},  // headline
  };
  const Row& r = rows[static_cast<int>(style)];
  QFont f;
  f.setFamilies({"Inter", "Noto Color Emoji"});
  f.setPointSizeF(r.points);
  f.setWeight(r.weight);
  return f;
}

namespace {

std::mutex localeLock;
// Hands out a reference to the shared locale, so callers hold localeLock for as long as they use
// it.
QLocale& numberLocale() {
  static QLocale locale;
  return locale;
}

}  // namespace

// Snaps to the nearest device pixel: 1.3 points at scale 2 gives 2.6, rounds to 3, and returns
// 1.5. Scales below 1 count as 1.
double PixelShift::offset(double points, double scale) {
  const double factor = std::max(scale, 1.0);
  return std::round(points * factor) / factor;
}

QString formatNumber(qint64 value) {
  const std::lock_guard lock(localeLock);
  return numberLocale().toString(value);
}

// Returns a copy, which stays usable after the lock is released.
QLocale formatLocale() {
  const std::lock_guard lock(localeLock);
  return numberLocale();
}

void setNumberLocale(const QLocale& locale) {
  const std::lock_guard lock(localeLock);
  numberLocale() = locale;
}

DisplaySettings& DisplaySettings::shared() {
  static DisplaySettings* settings = new DisplaySettings;  // lives as long as the program
  return *settings;
}

void DisplaySettings::setReduceMotion(bool on) {
  if (on == reduceMotion_) return;
  // Stored before the signal, so listeners that read the setting back see the new value.
  reduceMotion_ = on;
  Q_EMIT reduceMotionChanged();
}

void DisplaySettings::setReduceTransparency(bool on) {
  if (on == reduceTransparency_) return;
  reduceTransparency_ = on;
  Q_EMIT reduceTransparencyChanged();
}

ThemeObject::ThemeObject(QObject* parent) : QObject(parent) {
  auto& s = DisplaySettings::shared();
  connect(&s, &DisplaySettings::reduceMotionChanged, this, &ThemeObject::reduceMotionChanged);
  connect(&s, &DisplaySettings::reduceTransparencyChanged, this, &ThemeObject::reduceTransparencyChanged);
}

QVariantMap motionView(const Animation& animation) {
  QVariantList curve;
  for (const double v : animation.easingPoints()) curve.append(v);
  // The duration is scaled to a whole number, 0.25 becoming 250.
  return {{"duration", qRound(animation.duration() * 1000)}, {"curve", curve}};
}

QEasingCurve easingCurve(const Animation& animation) {
  const auto points = animation.easingPoints();
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // Each segment takes six values: two control points and an end point. Thirteen values give two
  // segments, and the leftover is never read.
  for (std::size_t i = 0; i + 6 <= points.size(); i += 6)
    curve.addCubicBezierSegment({points[i], points[i + 1]}, {points[i + 2], points[i + 3]},
                                {points[i + 4], points[i + 5]});
  return curve;
}

int ThemeObject::maxEasingSegments() { return Animation::maxEasingSegments; }

// An unknown token yields an empty map.
QVariantMap ThemeObject::motion(const QString& token) const {
  for (const auto& named : Tokens::Motion::all)
    if (QLatin1StringView(named.name.data(), static_cast<qsizetype>(named.name.size())) == token)
      return motionView(*named.animation);
  return {};
}

QVariantMap ThemeObject::symbol(const QString& name) const {
  const auto d = Symbols::drawing(name.toStdString());
  if (!d) return {};
  return {{"fill", QString::fromUtf8(d->fill.data(), static_cast<qsizetype>(d->fill.size()))},
          {"stroke", QString::fromUtf8(d->stroke.data(), static_cast<qsizetype>(d->stroke.size()))}};
}

QFont ThemeObject::font(const QString& style) const {
  static const std::pair<const char*, TextStyle> styles[] = {{"title3", TextStyle::title3},
                                                             {"body", TextStyle::body},
                                                             {"callout", TextStyle::callout},
                                                             {"caption", TextStyle::caption},
                                                             {"caption2", TextStyle::caption2},
                                                             {"headline", TextStyle::headline}};
  // The qualified call is needed because the member named font hides the free function.
  for (const auto& [n, s] : styles)
    if (style == QLatin1StringView(n)) return QuorvelleZuvir::font(s);
  return QuorvelleZuvir::font(TextStyle::body);
}

QString ThemeObject::colorTitle(const QVariant& color) const {
  return QString::fromStdString(slotColor(color).title());
}

QString ThemeObject::key(const QString& name) const {
  using ZuvirCore::KeyNames::Key;
  const std::pair<const char*, Key> keys[] = {
      {"shift", Key::shift}, {"control", Key::control}, {"option", Key::option}, {"command", Key::command}};
  for (const auto& [n, k] : keys)
    if (name == QLatin1StringView(n)) {
      const std::string_view named = ZuvirCore::KeyNames::name(k);
      return QString::fromUtf8(named.data(), static_cast<qsizetype>(named.size()));
    }
  // Names outside the table come back unchanged.
  return name;
}

}  // namespace QuorvelleZuvir
