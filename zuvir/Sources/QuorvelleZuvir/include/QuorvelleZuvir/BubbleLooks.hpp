#pragma once
// What the bubble views in QML read as `Bubbles`: the faces, name rooms and
// pill placement, computed by the plain functions over the application
// model. A slot is named by a text ("" empty, "item:<id>", "folder:<UUID>",
// "smart:recents", "smart:goTos"), a bubble's own face by its stored text
// ("" none). `revision` grows whenever what the looks read changes, so
// bindings that pass it along are re-evaluated. Main thread only.

#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include <QQmlParserStatus>
#include <QTimer>

#include "QuorvelleZuvir/Bloom.hpp"
#include "QuorvelleZuvir/BubbleFaces.hpp"
#include "QuorvelleZuvir/SlotView.hpp"
#include "ZuvirCore/Observable.hpp"

namespace QuorvelleZuvir {

class AppModel;

std::optional<ZuvirCore::Slot> slotFromText(const QString& text);
QString slotText(const std::optional<ZuvirCore::Slot>& slot);
std::optional<ZuvirCore::BubbleFace> faceFromText(const QString& stored);
// A drawing as the QML face view reads it: {kind: "symbol" | "text",
// content, font, color, lines, minimumScale, tightens, frameWidth,
// frameHeight, accessible, symbolSize}.
QVariantMap faceView(const FaceDrawing& drawing);

class BubbleLooks : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Bubbles)
  QML_SINGLETON
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

 public:
  explicit BubbleLooks(QObject* parent = nullptr);
  ~BubbleLooks() override;

  // The model the looks read (none: the program's shared model). Set before
  // the first view loads.
  static void useModel(AppModel* model);
  static AppModel& model();

  int revision() const { return revision_; }

  Q_INVOKABLE QString title(const QString& slot) const;
  Q_INVOKABLE QVariantMap face(const QString& slot, const QString& label, double diameter) const;
  // `slots`: one {key, type, missing} per bubble; returns {left, right, lines} each.
  Q_INVOKABLE QVariantList nameRooms(const QVariantList& slots, bool fullNames) const;
  // One slot view's look in a layer ("bubble", "name", "badge"):
  // {accessibleName, interactive, tint (a colour or undefined), grow,
  // pill ({title, font, lines, minimumScale, width} or undefined), badges
  // ({typeSymbol or "", rim, missing, key or "", scale}), typeOffset,
  // hitDiameter}. `room` is {left, right, lines}; undefined: the full room.
  Q_INVOKABLE QVariantMap slotLook(const QString& slot, const QString& label, int index, const QVariant& keyLabel,
                                   bool hovered, const QString& emptyHint, const QString& layer,
                                   const QVariant& room) const;
  // The disc under a pose ({scale, opacity, travelX, travelY}):
  // {scale, size, box, opacity, x, y}.
  Q_INVOKABLE QVariantMap glass(double diameter, double grow, const QVariantMap& pose) const;
  // What follows the disc: {scale, opacity, x, y}.
  Q_INVOKABLE QVariantMap grow(double anchorX, double anchorY, double hang, const QVariantMap& pose) const;
  // {width, height, centre} of a name layout for a pill of w × h in the room.
  Q_INVOKABLE QVariantMap placePill(double left, double right, double w, double h) const;

 Q_SIGNALS:
  void revisionChanged();

 private:
  void bump();

  int revision_ = 0;
  std::vector<ZuvirCore::Subscription> subscriptions_;
};

// A round hit area for an item's containmentMask: the circle of `diameter`
// centred in a `side` square.
class CircleMask : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double diameter MEMBER diameter_ NOTIFY changed)
  Q_PROPERTY(double side MEMBER side_ NOTIFY changed)

 public:
  explicit CircleMask(QObject* parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE bool contains(const QPointF& point) const;

 Q_SIGNALS:
  void changed();

 private:
  double diameter_ = 0, side_ = 0;
};

// One element's bloom for QML: follows `shownAt`, samples its tracks on
// every frame while they move, and gives the pose to hand down (bubbles) or
// the frame to apply (everything else). Setting `time` (seconds since the
// wheel was shown) freezes it there; a negative time follows the clock.
class BloomClock : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(int shownAt READ shownAt WRITE setShownAt NOTIFY inputChanged)
  Q_PROPERTY(QString beat READ beat WRITE setBeat NOTIFY inputChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY inputChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputChanged)
  Q_PROPERTY(double time READ time WRITE setTime NOTIFY inputChanged)
  Q_PROPERTY(bool handsDown READ handsDown NOTIFY inputChanged)
  Q_PROPERTY(QVariantMap pose READ pose NOTIFY frameChanged)
  Q_PROPERTY(double scale READ scale NOTIFY frameChanged)
  Q_PROPERTY(double opacity READ opacity NOTIFY frameChanged)

 public:
  explicit BloomClock(QObject* parent = nullptr);

  int shownAt() const { return shownAt_; }
  QString beat() const { return beat_; }
  int index() const { return index_; }
  int count() const { return count_; }
  bool reduceMotion() const { return reduceMotion_; }
  double time() const { return time_; }
  bool handsDown() const { return track_.bloom().plan().handsDown; }
  // The pose below this element: {scale, opacity, travelX, travelY}.
  QVariantMap pose() const;
  // The frame this element applies itself (1 for bubbles, which hand it down).
  double scale() const { return handsDown() ? 1 : frame_.scale; }
  double opacity() const { return handsDown() ? 1 : frame_.opacity; }

  void setShownAt(int v);
  void setBeat(const QString& v);
  void setIndex(int v);
  void setCount(int v);
  void setReduceMotion(bool v);
  void setTime(double v);

  // The values an element is created with start no bloom.
  void classBegin() override { building_ = true; }
  void componentComplete() override;

 Q_SIGNALS:
  void inputChanged();
  void frameChanged();

 private:
  Bloom current() const;
  template <typename T>
  void change(T& field, const T& value);
  void refresh();
  void tick();

  int shownAt_ = 0;
  QString beat_ = "whole";
  int index_ = 0, count_ = 1;
  bool reduceMotion_ = false;
  double time_ = -1;
  bool building_ = false;
  BloomTrack track_;
  Bloom::Frame frame_;
  QTimer timer_;
};

}  // namespace QuorvelleZuvir
