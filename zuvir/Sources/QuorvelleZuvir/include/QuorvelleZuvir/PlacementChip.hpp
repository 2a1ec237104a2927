#pragma once
// The placement chip: the small capsule that tells, while the wheel is up,
// where the next load would land: for the item under the pointer (or the
// picked search result) and the keys held right now, with a warning when
// that place needs a selected device Live does not have. Clicking it opens
// the per-type pickers. The wheel puts one under its hub (on glass), the
// search panel one in its footer (flat). Main thread only.
//
// What it shows is worked out here; the QML view PlacementChip draws it.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <string>

#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/ZuvirState.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

class QMenu;

namespace QuorvelleZuvir {

class AppModel;

struct ChipState {
  std::string title;
  std::string symbol;
  // The held keys change where this load would land.
  bool tinted = false;
  std::optional<std::string> warning;
  std::string tooltip;
  std::string accessibilityHint;
  std::string accessibilityLabel() const { return "Placement, " + title; }
  bool operator==(const ChipState&) const = default;
};

inline constexpr std::string_view byTypeTitle = "By Type";
inline constexpr std::string_view byTypeSymbol = "arrow.triangle.branch";
inline constexpr std::string_view warningSymbol = "exclamationmark.circle.fill";

// The keys' placement wins; else the held item's own (or its type's).
// A placement relative to the selected device shows as the end of the chain
// when Live has none.
ChipState chipState(const Modifiers& modifiers, const std::optional<ZuvirCore::LaunchItem>& held,
                    const ZuvirCore::ZuvirConfig& config, bool hasSelectedDevice);

// The chip's menu: the per-type pickers with their symbols, and what the
// keys do.
Menu chipMenu(AppModel& model);

// The item the chip speaks for. It takes a new target at once and lets one
// that went linger for a quarter of a second, so moving from bubble to
// bubble never shows "By Type" in between. Showing the wheel again or
// turning to another ring forgets it at once.
class HeldTarget {
 public:
  static constexpr double lingerSeconds = 0.25;

  explicit HeldTarget(ZuvirState& state);
  HeldTarget(const HeldTarget&) = delete;
  HeldTarget& operator=(const HeldTarget&) = delete;
  ~HeldTarget();

  // A target equal to the last one changes nothing.
  void setTarget(std::optional<std::string> target);
  ZuvirCore::Observable<std::optional<std::string>> held;

 private:
  void forget();

  ZuvirState& state_;
  std::optional<std::string> target_;
  std::string pageKey_;
  ZuvirCore::Timer linger_;
  ZuvirCore::Subscription shown_, page_, sub_;
};

// The chip as its QML view reads it. Made by the view that shows it, with
// the model, that view's wheel state and the menus adapter of the panel.
class PlacementChipModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlacementChipModel)
  QML_UNCREATABLE("made by the wheel's views")
  Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY targetChanged)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
  Q_PROPERTY(bool tinted READ tinted NOTIFY changed)
  Q_PROPERTY(QString warning READ warning NOTIFY changed)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
  Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
  Q_PROPERTY(QString accessibleHint READ accessibleHint NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)

 public:
  PlacementChipModel(AppModel& model, ZuvirState& state, QtMenus* menus = nullptr, QObject* parent = nullptr);
  ~PlacementChipModel() override;

  // The item id the chip speaks for; empty for none.
  QString target() const { return QString::fromStdString(target_.value_or("")); }
  void setTarget(const QString& id);
  void setTarget(std::optional<std::string> id);
  const std::optional<std::string>& held() const { return held_.held.get(); }
  const ChipState& state() const { return shown_; }

  QString title() const { return QString::fromStdString(shown_.title); }
  QString symbol() const { return QString::fromStdString(shown_.symbol); }
  bool tinted() const { return shown_.tinted; }
  QString warning() const { return QString::fromStdString(shown_.warning.value_or("")); }
  QString tooltip() const { return QString::fromStdString(shown_.tooltip); }
  QString accessibleName() const { return QString::fromStdString(shown_.accessibilityLabel()); }
  QString accessibleHint() const { return QString::fromStdString(shown_.accessibilityHint); }
  QColor accent() const;

  // Opens the chip's menu with its top left at the screen point.
  Q_INVOKABLE void openMenu(qreal x, qreal y);
  // The menu open now, if any.
  QMenu* openedMenu() const { return menu_.get(); }

 Q_SIGNALS:
  void targetChanged();
  void changed();

 private:
  void refresh();

  AppModel& model_;
  ZuvirState& state_;
  QtMenus* menus_;
  std::optional<std::string> target_;
  HeldTarget held_;
  ChipState shown_;
  std::unique_ptr<QMenu> menu_;
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace QuorvelleZuvir
