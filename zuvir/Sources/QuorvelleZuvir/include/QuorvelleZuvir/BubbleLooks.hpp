#pragma once
// What the bubble views in QML read as `Bubbles`: the faces, name rooms and
// pill placement, computed by the plain functions over the application
// model. A slot is named by a text ("" empty, "item:<id>", "folder:<UUID>",
// "smart:recents", "smart:goTos"), a bubble's own face by its stored text
// ("" none). `revision` grows whenever what the looks read changes, so
// bindings that pass it along are re-evaluated. Main thread only.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "QuorvelleZuvir/BubbleFaces.hpp"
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
  // {width, height, centre} of a name layout for a pill of w × h in the room.
  Q_INVOKABLE QVariantMap placePill(double left, double right, double w, double h) const;

 Q_SIGNALS:
  void revisionChanged();

 private:
  void bump();

  int revision_ = 0;
  std::vector<ZuvirCore::Subscription> subscriptions_;
};

}  // namespace QuorvelleZuvir
