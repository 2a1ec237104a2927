/*
 * Turns the model's slots and the bloom's numbers into Qt values such as QVariantMap, QFont and
 * QColor for a view layer to bind to. Slots and labels come in as text, are parsed, and pass
 * through SlotView or BubbleFaceContent, whose answers are packed into maps. BubbleLooks raises a
 * revision when the model changes. BloomClock runs a BloomTrack against the clock and publishes a
 * pose, which the glass and grow methods take back as a map.
 */
#include "QuorvelleZuvir/BubbleLooks.hpp"

#include <QColor>
#include <QFontMetricsF>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/ZuvirGeometry.hpp"
#include "QuorvelleZuvir/ZuvirView.hpp"

namespace QuorvelleZuvir {

namespace {

// Null means that no model was chosen, and model() then falls back to the shared one.
AppModel*& chosenModel() {
  static AppModel* model = nullptr;
  return model;
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// Reads the text form that slotText writes: a prefix, then the id or raw value. An unknown prefix,
// a bad folder id or an unknown smart value gives no slot, while whatever follows "item:" is taken
// as it stands.
std::optional<ZuvirCore::Slot> slotFromText(const QString& text) {
  if (text.startsWith("item:")) return ZuvirCore::Slot::item(utf8(text.mid(5)));
  if (text.startsWith("folder:")) {
    if (const auto id = ZuvirCore::UUID::parse(utf8(text.mid(7)))) return ZuvirCore::Slot::folder(*id);
    return std::nullopt;
  }
  if (text.startsWith("smart:")) {
    if (const auto wheel = ZuvirCore::SmartZuvir::fromRaw(utf8(text.mid(6)))) return ZuvirCore::Slot::smart(*wheel);
  }
  return std::nullopt;
}

QString slotText(const std::optional<ZuvirCore::Slot>& slot) {
  // No slot becomes an empty string, which slotFromText reads back as no slot.
  if (!slot) return {};
  return std::visit(
      [](const auto& content) -> QString {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, ZuvirCore::Slot::Item>) {
          return "item:" + QString::fromStdString(content.id);
        } else if constexpr (std::is_same_v<T, ZuvirCore::Slot::Folder>) {
          return "folder:" + QString::fromStdString(content.id.text());
        } else {
          // This branch takes whatever is neither item nor folder, so a new kind of content would
          // land here and need a rawValue() to compile.
          return "smart:" + QString::fromUtf8(content.rawValue().data(), static_cast<qsizetype>(content.rawValue().size()));
        }
      },
      slot->content);
}

std::optional<ZuvirCore::BubbleFace> faceFromText(const QString& stored) {
  if (stored.isEmpty()) return std::nullopt;
  return ZuvirCore::BubbleFace::fromStored(utf8(stored));
}

QVariantMap faceView(const FaceDrawing& d) {
  // A drawing with a style takes its font from that style; otherwise its size is in pixels and is
  // turned into points first.
  QFont f = d.style ? font(*d.style) : systemFont(pointsForPixels(d.size), d.weight);
  // Just the weight is replaced, so the style keeps its own family and size. Going through
  // systemFont maps the numeric weight to a Qt step in the same way as elsewhere.
  if (d.style && d.weight != FontWeight::regular) f.setWeight(systemFont(f.pointSizeF(), d.weight).weight());
  return {{"kind", d.kind == FaceDrawing::Kind::symbol ? "symbol" : "text"},
          {"content", QString::fromStdString(d.content)},
          {"font", f},
          {"color", QColor::fromRgba(d.color)},
          {"lines", d.lines},
          {"minimumScale", d.minimumScale},
          {"tightens", d.tightens},
          {"frameWidth", d.frameWidth},
          {"frameHeight", d.frameHeight},
          {"accessible", d.accessible},
          // A symbol stands as tall as the capitals of its style, a little more.
          {"symbolSize", QFontMetricsF(f).capHeight() * 1.6}};
}

BubbleLooks::BubbleLooks(QObject* parent) : QObject(parent) {
  // The subscriptions are tied to the model found here, so useModel has to be called before the
  // object is made. A later call changes what the methods read but not what is observed.
  AppModel& m = model();
  subscriptions_.push_back(m.configObservable().observe([this](const auto&) { bump(); }));
  subscriptions_.push_back(m.byId.observe([this](const auto&) { bump(); }));
  subscriptions_.push_back(m.missingIDs.observe([this](const auto&) { bump(); }));
}

BubbleLooks::~BubbleLooks() = default;

void BubbleLooks::useModel(AppModel* model) { chosenModel() = model; }

AppModel& BubbleLooks::model() { return chosenModel() ? *chosenModel() : AppModel::shared(); }

// The looks are plain method calls that can't announce a new answer, so a change of revision is
// the signal to ask for them again.
void BubbleLooks::bump() {
  ++revision_;
  Q_EMIT revisionChanged();
}

QString BubbleLooks::title(const QString& slot) const {
  return QString::fromStdString(model().slotTitle(slotFromText(slot)));
}

QVariantMap BubbleLooks::face(const QString& slot, const QString& label, double diameter) const {
  return faceView(BubbleFaceContent(slotFromText(slot), faceFromText(label), diameter).body(model()));
}

// Rooms are worked out for the whole ring at once, since the key holds all the slots. A flag
// absent from a slot's map counts as false.
QVariantList BubbleLooks::nameRooms(const QVariantList& slots, bool fullNames) const {
  ZuvirView::RoomsKey key;
  key.fullNames = fullNames;
  for (const QVariant& v : slots) {
    const QVariantMap s = v.toMap();
    key.slots.push_back({s.value("key").toBool(), s.value("type").toBool(), s.value("missing").toBool()});
  }
  QVariantList out;
  for (const auto& room : ZuvirView::nameRooms(key))
    out.append(QVariantMap{{"left", room.left}, {"right", room.right}, {"lines", room.lines}});
  return out;
}

QVariantMap BubbleLooks::placePill(double left, double right, double w, double h) const {
  const auto placed = NameRoomLayout{left, right}.place(w, h);
  return {{"width", placed.width}, {"height", placed.height}, {"centre", placed.centre}};
}

}  // namespace QuorvelleZuvir

namespace QuorvelleZuvir {

namespace {

QVariantMap poseMap(const Bloom::Pose& p) {
  return {{"scale", p.scale}, {"opacity", p.opacity}, {"travelX", p.travel.width}, {"travelY", p.travel.height}};
}

// Absent fields take their resting values, so an empty map is a pose at full scale and opacity
// with no travel.
Bloom::Pose poseFrom(const QVariantMap& m) {
  return {m.value("scale", 1).toDouble(), m.value("opacity", 1).toDouble(),
          {m.value("travelX", 0).toDouble(), m.value("travelY", 0).toDouble()}};
}

// An installed main loop supplies the time, so the bloom follows that loop's clock; without one
// the plain clock is read.
ZuvirCore::MainLoop::Clock::time_point clockNow() {
  if (ZuvirCore::MainLoop::installed()) return ZuvirCore::MainLoop::current().now();
  return ZuvirCore::MainLoop::Clock::now();
}

}  // namespace

// Fills in a SlotView from loose arguments and packs its answers. The first entries are there for
// every layer, while "tint", "pill" and "badges" are added when they apply, so a reader must allow
// for their absence.
QVariantMap BubbleLooks::slotLook(const QString& slot, const QString& label, int index, const QVariant& keyLabel,
                                  bool hovered, const QString& emptyHint, const QString& layer,
                                  const QVariant& room) const {
  SlotView view;
  view.slot = slotFromText(slot);
  view.label = faceFromText(label);
  view.index = index;
  // An invalid, null or empty label leaves keyLabel unset, so the view sees no key instead of a
  // blank one.
  if (keyLabel.isValid() && !keyLabel.isNull() && !keyLabel.toString().isEmpty()) view.keyLabel = keyLabel.toString().toStdString();
  view.hovered = hovered;
  view.emptyHint = emptyHint.toStdString();
  // Any text other than "name" or "badge" means the bubble layer.
  view.layer = layer == "name" ? SlotView::Layer::name : layer == "badge" ? SlotView::Layer::badge : SlotView::Layer::bubble;
  if (room.isValid() && !room.isNull()) {
    const QVariantMap r = room.toMap();
    // A room that gives no line count is allowed 2 lines.
    view.nameRoom = {r.value("left").toDouble(), r.value("right").toDouble(), r.value("lines", 2).toInt()};
  }
  const AppModel& m = model();
  const auto disc = view.disc(m);
  QVariantMap out{{"accessibleName", QString::fromStdString(view.accessibilityLabel(m))},
                  {"interactive", view.interactive()},
                  {"grow", disc.grow},
                  {"typeOffset", view.typeBadgeOffset()},
                  {"hitDiameter", SlotView::hitDiameter}};
  if (disc.tint) {
    // The opacity travels in the colour's alpha, so the map has no separate entry for it.
    QColor tint = qColor(*disc.tint);
    tint.setAlphaF(static_cast<float>(disc.tintOpacity));
    out.insert("tint", tint);
  }
  if (view.layer == SlotView::Layer::name) {
    if (const auto pill = view.pill(m)) {
      QFont f = pill->captionStyle ? font(TextStyle::caption2) : systemFont(pill->size, FontWeight::medium);
      // The caption style keeps its own size and has its weight set to medium, matching the weight
      // asked for in the other case.
      if (pill->captionStyle) f.setWeight(QFont::Medium);
      out.insert("pill", QVariantMap{{"title", QString::fromStdString(pill->title)},
                                     {"font", f},
                                     {"lines", pill->lines},
                                     {"minimumScale", pill->minimumScale},
                                     {"width", pill->width}});
    }
  }
  if (view.layer == SlotView::Layer::badge) {
    // An absent symbol or key goes out as an empty string, so the reader tests for emptiness.
    const auto b = view.badges(m);
    QColor rim = qColor(b.rim);
    rim.setAlphaF(0.9f);
    out.insert("badges", QVariantMap{{"typeSymbol", QString::fromStdString(b.typeSymbol.value_or(""))},
                                     {"rim", rim},
                                     {"missing", b.missing},
                                     {"key", QString::fromStdString(b.key.value_or(""))},
                                     {"scale", b.scale}});
  }
  return out;
}

QVariantMap BubbleLooks::glass(double diameter, double grow, const QVariantMap& pose) const {
  const auto look = BloomGlass{diameter, grow}.look(poseFrom(pose));
  return {{"scale", look.scale}, {"size", look.size},         {"box", look.box},
          {"opacity", look.opacity}, {"x", look.offset.width}, {"y", look.offset.height}};
}

QVariantMap BubbleLooks::grow(double anchorX, double anchorY, double hang, const QVariantMap& pose) const {
  const auto look = BloomGrow{anchorX, anchorY, hang}.look(poseFrom(pose));
  return {{"scale", look.scale}, {"opacity", look.opacity}, {"x", look.offset.width}, {"y", look.offset.height}};
}

// Tests against a circle centred in a square of side_, comparing squares to avoid a root. The edge
// counts as inside: with side 100 and diameter 60, (80, 50) gives 900 <= 900, while (85, 50) gives
// 1225 and is outside.
bool CircleMask::contains(const QPointF& point) const {
  const double dx = point.x() - side_ / 2, dy = point.y() - side_ / 2, r = diameter_ / 2;
  return dx * dx + dy * dy <= r * r;
}

BloomClock::BloomClock(QObject* parent) : QObject(parent), track_(current()) {
  // About 125 ticks a second while it runs. The timer is not started here; tick does that when
  // there is motion to show.
  timer_.setInterval(8);
  connect(&timer_, &QTimer::timeout, this, &BloomClock::tick);
}

// Builds the bloom from the present inputs. An unknown beat name is treated as the whole beat, and
// index and count matter just for a bubble.
Bloom BloomClock::current() const {
  Bloom::Beat b = beat_ == "bubble" ? Bloom::Beat::bubble(index_, count_)
                  : beat_ == "hub"  ? Bloom::Beat::hub()
                  : beat_ == "late" ? Bloom::Beat::late()
                                    : Bloom::Beat::whole();
  return {shownAt_, b, reduceMotion_};
}

QVariantMap BloomClock::pose() const { return poseMap(track_.bloom().pose(frame_)); }

// Shared by the setters. Setting the value already held does nothing, so repeated assignments send
// no signals.
template <typename T>
void BloomClock::change(T& field, const T& value) {
  if (field == value) return;
  field = value;
  refresh();
}

void BloomClock::setShownAt(int v) { change(shownAt_, v); }
void BloomClock::setBeat(const QString& v) { change(beat_, v); }
void BloomClock::setIndex(int v) { change(index_, v); }
void BloomClock::setCount(int v) { change(count_, v); }
void BloomClock::setReduceMotion(bool v) { change(reduceMotion_, v); }
void BloomClock::setTime(double v) { change(time_, v); }

void BloomClock::componentComplete() {
  // Cleared first, because refresh returns at once while it is set. Until then the setters just
  // store their values, so a half-filled set of inputs never reaches the track.
  building_ = false;
  track_ = BloomTrack(current());
  refresh();
}

void BloomClock::refresh() {
  if (building_) return;
  // The track takes the new inputs before tick samples it; in the other order the frame would come
  // from the old plan.
  track_.update(current(), clockNow());
  Q_EMIT inputChanged();
  tick();
}

void BloomClock::tick() {
  // One clock reading serves both the frame and the running test, so they can't disagree about
  // whether the motion has ended.
  const auto now = clockNow();
  // A time of zero or more pins the pose to that moment and needs no timer. A negative time
  // follows the clock.
  frame_ = time_ >= 0 ? Bloom::sample(track_.bloom().plan(), time_) : track_.frame(now);
  if (time_ < 0 && track_.running(now)) {
    if (!timer_.isActive()) timer_.start();
  } else {
    // The frame was sampled before this test, so the tick that stops the timer has already stored
    // the resting frame and still announces it below.
    timer_.stop();
  }
  Q_EMIT frameChanged();
}

}  // namespace QuorvelleZuvir
