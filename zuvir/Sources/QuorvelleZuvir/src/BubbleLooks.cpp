/*
 * Gives the interface titles, faces and name layouts for bubbles as Qt values, with slots passed
 * in as short prefixed texts. Each call parses its text, asks the current model or the ring
 * geometry, and packs the answer into a map or list. Changes in the model raise a revision number,
 * whose signal tells listeners to ask again.
 */
#include "QuorvelleZuvir/BubbleLooks.hpp"

#include <QColor>
#include <QFontMetricsF>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/ZuvirGeometry.hpp"
#include "QuorvelleZuvir/ZuvirView.hpp"

namespace QuorvelleZuvir {

namespace {

// Held in a function so that it is ready at first use. The pointer is not owned here; while it is
// null, model() falls back to the shared model.
AppModel*& chosenModel() {
  static AppModel* model = nullptr;
  return model;
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// Reverses slotText. The prefix picks the kind and the rest is the id: "item:abc" gives the item
// "abc". An unknown prefix, a folder id that does not parse or an unknown smart name gives
// nullopt, which also stands for an empty slot.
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

// The prefixes must stay in step with the lengths cut off in slotFromText: 5 for "item:", 7 for
// "folder:" and 6 for "smart:". An empty slot becomes an empty text.
QString slotText(const std::optional<ZuvirCore::Slot>& slot) {
  if (!slot) return {};
  return std::visit(
      [](const auto& content) -> QString {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, ZuvirCore::Slot::Item>) {
          return "item:" + QString::fromStdString(content.id);
        } else if constexpr (std::is_same_v<T, ZuvirCore::Slot::Folder>) {
          return "folder:" + QString::fromStdString(content.id.text());
        } else {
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
  QFont f = d.style ? font(*d.style) : systemFont(d.size, d.weight);
  // A regular weight leaves the style's own weight alone. Any other weight is taken from a system
  // font of the same size, so the style's family stays.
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
  // The subscriptions are tied to the model current at this moment, so useModel has to be called
  // before construction for them to follow the chosen one.
  AppModel& m = model();
  subscriptions_.push_back(m.configObservable().observe([this](const auto&) { bump(); }));
  subscriptions_.push_back(m.byId.observe([this](const auto&) { bump(); }));
  subscriptions_.push_back(m.missingIDs.observe([this](const auto&) { bump(); }));
}

BubbleLooks::~BubbleLooks() = default;

void BubbleLooks::useModel(AppModel* model) { chosenModel() = model; }

AppModel& BubbleLooks::model() { return chosenModel() ? *chosenModel() : AppModel::shared(); }

void BubbleLooks::bump() {
  // Raised before the signal, so a receiver that reads the revision at once gets the new number.
  ++revision_;
  Q_EMIT revisionChanged();
}

QString BubbleLooks::title(const QString& slot) const {
  return QString::fromStdString(model().slotTitle(slotFromText(slot)));
}

QVariantMap BubbleLooks::face(const QString& slot, const QString& label, double diameter) const {
  return faceView(BubbleFaceContent(slotFromText(slot), faceFromText(label), diameter).body(model()));
}

QVariantList BubbleLooks::nameRooms(const QVariantList& slots, bool fullNames) const {
  ZuvirView::RoomsKey key;
  key.fullNames = fullNames;
  for (const QVariant& v : slots) {
    const QVariantMap s = v.toMap();
    // A key absent from the map reads as false, so a slot may name just the flags that are set.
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
