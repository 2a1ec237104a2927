/*
 * Draws the product mark, a bubble with a rim, twelve dots on a ring and a crate in the middle,
 * either still or as a timed reveal. MarkGeometry turns the mark's size into lengths, a MarkLook
 * holds the scale, opacity and placement of the parts at one moment, and QuorvelleMark::paint
 * draws the two together for both widgets. MarkReveal keeps only a start time and a few flags:
 * each repaint works out its look from the clock, and once finished it shows the same look as the
 * still mark. Showing the widget starts the reveal, and it plays at most once.
 */
#include "QuorvelleZuvir/ProductMark.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuorvelleZuvir/BrandAssets.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Symbols.hpp"
#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

namespace {

constexpr double pi = std::numbers::pi;
const QColor indigo(0x6E, 0x7B, 0xFF);
const QColor ink(0xED, 0xED, 0xED);
constexpr double frameSeconds = 1.0 / 60;

// An animation's progress `seconds` after its start (0 before it).
double at(const Animation& animation, double seconds) {
  if (seconds <= 0) return 0;
  if (animation.kind == Animation::Kind::spring) return animation.spring.position(seconds);
  const double duration = animation.duration();
  // A curve with no duration counts as done, which also avoids dividing by zero.
  return duration <= 0 ? 1 : animation.curve(std::min(1.0, seconds / duration));
}

// Not clamped, so a spring's overshoot carries through: mix(0.6, 1, 1.05) is 1.02.
double mix(double from, double to, double progress) { return from + (to - from) * progress; }

QColor blend(const QColor& from, const QColor& to, double progress) {
  // Colour channels must stay within 0 to 1, so overshoot is cut off here.
  const double t = std::clamp(progress, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF(), t)),
                          static_cast<float>(mix(from.greenF(), to.greenF(), t)),
                          static_cast<float>(mix(from.blueF(), to.blueF(), t)),
                          static_cast<float>(mix(from.alphaF(), to.alphaF(), t)));
}

// The crate picture as a template: its shape in the ink colour.
void paintCrate(QPainter& painter, const QRectF& box, const QSvgRenderer& renderer) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // A picture without a size of its own gets these proportions, as an empty size could not be
  // scaled to fit.
  const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(1012, 1133.44) : QSizeF(renderer.defaultSize());
  QSizeF fitted = natural.scaled(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
  // Twice the device's pixels, scaled down smoothly when drawn: 50 by 56 at a ratio of 2 gives 200
  // by 224. At least one pixel each way, since a painter cannot open on an empty image.
  QImage image((fitted * ratio * 2).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const_cast<QSvgRenderer&>(renderer).render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
    // SourceIn keeps the alpha already drawn and replaces its colour, so only the picture's
    // outline and transparency survive. The inner scope ends this painter before the image is
    // used.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), ink);
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
}

void paintSymbol(QPainter& painter, const QRectF& box, std::string_view name) {
  const auto drawing = Symbols::drawing(name);
  if (!drawing) return;
  painter.save();
  painter.translate(box.topLeft());
  // Symbols are drawn on a 24 by 24 grid. The pen scales with it: in a box 48 wide, a stroke of
  // 1.1 comes out 2.2 wide.
  painter.scale(box.width() / 24.0, box.height() / 24.0);
  QPainterPath filled = svgPath(drawing->fill);
  filled.setFillRule(Qt::OddEvenFill);
  painter.fillPath(filled, ink);
  // Light weight: a thinner stroke than the icons'.
  painter.strokePath(svgPath(drawing->stroke), QPen(ink, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.restore();
}

}  // namespace

// --- geometry --------------------------------------------------------------------

double MarkGeometry::rimWidth() const { return std::max(3 * unit(), 1.0); }

double MarkGeometry::crateSide(bool picture) const {
  // The box is square and the picture is fitted into it, so the side is the picture's height: a
  // crateWidth of 100 gives 112, and the fitted picture is 100 wide again.
  return picture ? crateWidth() * 1133.44 / 1012 : 0.8 * crateWidth();
}

// Dot 0 is at the top and the rest follow clockwise, 30 degrees apart, because y grows downwards:
// dot 3 has angle 0, to the right.
double MarkGeometry::dotAngle(int index) { return index * 2 * pi / 12 - pi / 2; }

QPointF MarkGeometry::dotCentre(int index) const {
  return MarkSlotPlacement{dotAngle(index), ringRadius()}.offset();
}

QPointF MarkSlotPlacement::offset() const { return {std::cos(angle) * radius, std::sin(angle) * radius}; }

// Angle and radius move separately, so a dot sweeps round the centre instead of cutting straight
// across. Angles are not wrapped; the two ends must be given on the same turn.
MarkSlotPlacement MarkSlotPlacement::between(const MarkSlotPlacement& from, const MarkSlotPlacement& to,
                                             double progress) {
  return {mix(from.angle, to.angle, progress), mix(from.radius, to.radius, progress)};
}

MarkLook MarkLook::still(const MarkGeometry& geometry) {
  MarkLook look;
  for (int i = 0; i < 12; ++i) look.dots[i].placement = {MarkGeometry::dotAngle(i), geometry.ringRadius()};
  return look;
}

// --- the still mark ----------------------------------------------------------------

QuorvelleMark::QuorvelleMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(sizeHint());
  setAccessibleName(QStringLiteral("Quorvelle Zuvir"));
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize QuorvelleMark::sizeHint() const {
  // Rounded up so that a fractional size is not cut off; painting still uses the exact size.
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

void QuorvelleMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const MarkGeometry geometry{size_};
  const auto crate = BrandAssets::mark();
  paint(painter, QPointF(0, 0), geometry, MarkLook::still(geometry), crate.get());
}

void QuorvelleMark::paint(QPainter& painter, QPointF origin, const MarkGeometry& g, const MarkLook& look,
                          const QSvgRenderer* crate) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // From here the origin is the mark's centre, so scaling a part grows it in place.
  painter.translate(origin + QPointF(g.size / 2, g.size / 2));
  painter.setOpacity(look.opacity);

  // The bubble and its rim, growing about the centre.
  {
    painter.save();
    painter.scale(look.bubbleScale, look.bubbleScale);
    // setOpacity replaces the painter's value instead of multiplying it, so each part has to bring
    // in look.opacity itself.
    painter.setOpacity(look.opacity * std::clamp(look.bubbleOpacity, 0.0, 1.0));
    const double r = g.bubbleDiameter() / 2;
    const QRectF frame(-r, -r, 2 * r, 2 * r);
    QRadialGradient fill(QPointF(frame.left() + 0.5 * frame.width(), frame.top() + 0.29 * frame.height()),
                         262 * 1.42 * g.unit());
    fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.11f));
    fill.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.035f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(frame);
    const double w = g.rimWidth();
    QLinearGradient rim(frame.topLeft(), frame.bottomLeft());
    rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.30f));
    rim.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0.11f));
    rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.04f));
    // Multiplied onto the bubble's opacity, so the rim cannot outshine its bubble: half and half
    // gives a quarter.
    painter.setOpacity(painter.opacity() * std::clamp(look.rimOpacity, 0.0, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(rim), w));
    // Inset by half the pen, so the stroke's outer edge lies on the bubble's edge.
    painter.drawEllipse(frame.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    painter.restore();
  }

  // The dots.
  const QColor grey = QColor::fromRgbF(237 / 255.f, 237 / 255.f, 237 / 255.f, 0.42f);
  for (int i = 0; i < 12; ++i) {
    const auto& dot = look.dots[i];
    painter.save();
    painter.translate(dot.placement.offset());
    painter.scale(dot.scale, dot.scale);
    painter.setOpacity(look.opacity * std::clamp(dot.opacity, 0.0, 1.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(i == 0 ? blend(grey, indigo, look.accent) : grey);
    const double d = g.dotDiameter();
    painter.drawEllipse(QRectF(-d / 2, -d / 2, d, d));
    painter.restore();
  }

  // The crate.
  {
    painter.save();
    painter.scale(look.crateScale, look.crateScale);
    painter.setOpacity(look.opacity * std::clamp(look.crateOpacity, 0.0, 1.0));
    const double side = g.crateSide(crate != nullptr);
    const QRectF box(-side / 2, -side / 2, side, side);
    if (crate)
      paintCrate(painter, box, *crate);
    else
      paintSymbol(painter, box, "shippingbox");
    painter.restore();
  }
  painter.restore();
}

// --- the reveal ----------------------------------------------------------------------

const MarkReveal::Timing MarkReveal::Timing::full{
    0.03, Tokens::Motion::markDots, 0.15, Tokens::Motion::markBubble, 0.3, Animation::springy(0.3, 1), 0.6,
    Animation::springy(0.3, 1), 0.66, Animation::springy(0.24, 1), 1.02};
const MarkReveal::Timing MarkReveal::Timing::brief{
    0.02, Animation::springy(0.34, 0.8), 0.1, Animation::springy(0.36, 0.86), 0.22, Animation::springy(0.24, 1),
    0.42, Animation::springy(0.24, 1), 0.48, Animation::springy(0.2, 1), 0.8};

MarkReveal::MarkReveal(double size, const Timing& timing, bool playing, std::function<void()> onFinished,
                       QWidget* parent)
    : QWidget(parent),
      size_(size),
      timing_(timing),
      playing_(playing),
      onFinished_(std::move(onFinished)),
      reduceMotion_(DisplaySettings::shared().reduceMotion()) {
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAccessibleName(QStringLiteral("Quorvelle Zuvir"));
  setAttribute(Qt::WA_TranslucentBackground);
}

MarkReveal::~MarkReveal() {
  end_.cancel();
  frames_.cancel();
}

QSize MarkReveal::sizeHint() const { return size(); }

// Dot 1 goes first and dot 0, the accented one, last: with a slotStep of 0.03 dot 0 waits 11
// steps, 0.33 seconds.
double MarkReveal::dotDelay(const Timing& timing, int index) { return ((index + 11) % 12) * timing.slotStep; }

// Depends only on its arguments, so any moment can be drawn in any order. Before a part's delay
// has passed its progress is 0.
MarkLook MarkReveal::look(const Timing& t, const MarkGeometry& g, double s) {
  MarkLook look;
  const double bubble = at(t.bubble, s - t.bubbleDelay);
  look.bubbleScale = mix(0.6, 1, bubble);
  look.bubbleOpacity = bubble;
  look.rimOpacity = at(t.rim, s - t.rimDelay);
  const double crate = at(t.crate, s - t.crateDelay);
  look.crateScale = mix(0.85, 1, crate);
  look.crateOpacity = crate;
  look.accent = at(t.accent, s - t.accentDelay);
  for (int i = 0; i < 12; ++i) {
    const double p = at(t.slots, s - dotDelay(t, i));
    const double angle = MarkGeometry::dotAngle(i);
    auto& dot = look.dots[i];
    dot.opacity = p;
    dot.scale = mix(0.4, 1, p);
    // Each dot starts 30 degrees behind its slot and 12 percent further out, then winds in: dot 3
    // goes from -30 degrees to 0.
    dot.placement = MarkSlotPlacement::between({angle - pi / 6, g.ringRadius() * 1.12}, {angle, g.ringRadius()}, p);
  }
  return look;
}

MarkLook MarkReveal::look() const {
  const MarkGeometry geometry{size_};
  if (finished_ || !playing_) return MarkLook::still(geometry);
  const double seconds =
      started_ ? std::chrono::duration<double>(ZuvirCore::MainLoop::current().now() - startedAt_).count() : 0;
  if (reduceMotion_) {
    MarkLook still = MarkLook::still(geometry);
    // With reduced motion nothing moves; the whole mark fades in at its final place.
    still.opacity = started_ ? at(Tokens::Motion::crossfade, seconds) : 0;
    return still;
  }
  // A negative time is before every delay, so nothing shows until start() has run.
  return look(timing_, geometry, started_ ? seconds : -1);
}

void MarkReveal::start() {
  // Every show event ends up here, so showing the widget again must not restart the reveal.
  if (started_ || finished_) return;
  if (!playing_) {
    // Nothing to play, but onFinished_ is still owed its call.
    finish();
    return;
  }
  started_ = true;
  startedAt_ = ZuvirCore::MainLoop::current().now();
  const double total = reduceMotion_ ? Tokens::Motion::crossfade.duration() : timing_.total;
  end_ = ZuvirCore::MainLoop::after(total, [this] { finish(); });
  // Frames only ask for repaints; look() reads the clock, so a late frame skips ahead and does not
  // slow the reveal.
  frames_ = ZuvirCore::MainLoop::current().schedule(
      ZuvirCore::MainLoop::Duration(frameSeconds), [this] { update(); }, ZuvirCore::MainLoop::Duration(frameSeconds));
  update();
}

void MarkReveal::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  if (!playing) finish();
  update();
}

void MarkReveal::finish() {
  end_.cancel();
  frames_.cancel();
  if (finished_) return;
  // Set before the callback, so a call back into finish() returns early and onFinished_ runs at
  // most once. It is never reset, so setPlaying(true) afterwards replays nothing.
  finished_ = true;
  update();
  if (onFinished_) onFinished_();
}

void MarkReveal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  start();
}

void MarkReveal::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto crate = BrandAssets::mark();
  QuorvelleMark::paint(painter, QPointF(0, 0), MarkGeometry{size_}, look(), crate.get());
}

}  // namespace QuorvelleZuvir
