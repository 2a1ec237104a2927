/*
 * Works out what the placement chip says and offers. chipState is a plain function of the held
 * keys, the pointed-at item, the config and the device selection; PlacementChipModel runs it again
 * whenever one of the values it watches changes. HeldTarget sits between the pointer and the chip,
 * so an item that is no longer pointed at stays current for a short while. A target enters through
 * PlacementChipModel::setTarget, passes to HeldTarget and comes back as a change of `held`, which
 * leads to refresh.
 */
#include "QuorvelleZuvir/PlacementChip.hpp"

#include <QMenu>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/PlacementViews.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "ZuvirCore/KeyNames.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ConfigPart;
using ZuvirCore::Placement;

namespace {
constexpr std::string_view defaultTooltip = "Where loads land. Click to choose for each type.";
constexpr std::string_view defaultHint = "Choose where each type of item lands";
// The keys as the menu names them (Shift, Option, Command on a Mac).
const std::array<std::string, 3>& keyHints() {
  using ZuvirCore::KeyNames::Key;
  using ZuvirCore::KeyNames::name;
  static const std::array<std::string, 3> hints{"Hold " + std::string(name(Key::shift)) + " for New Track",
                                                "Hold " + std::string(name(Key::option)) + " to Swap Selected",
                                                "Hold " + std::string(name(Key::command)) + " for Before Selected"};
  return hints;
}
}  // namespace

// Held keys win over the item's configured placement. With neither keys nor an item, the chip
// shows the general by-type title and symbol.
ChipState chipState(const Modifiers& modifiers, const std::optional<ZuvirCore::LaunchItem>& held,
                    const ZuvirCore::ZuvirConfig& config, bool hasSelectedDevice) {
  const std::optional<Placement> byKeys = placementKeys(modifiers).placement();
  const std::optional<Placement> byItem = held ? std::optional(config.placement(*held)) : std::nullopt;
  ChipState out;
  // Tinted only when the keys change the outcome: if the config already sends the item to the end
  // and the keys also say end, there is no tint. Keys held with no item always tint.
  out.tinted = byKeys && (!byItem || byKeys->value != byItem->value);
  const std::optional<Placement> shown = byKeys ? byKeys : byItem;
  if (!shown) {
    out.title = byTypeTitle;
    out.symbol = byTypeSymbol;
  } else {
    if (const auto warning = shown->warning(hasSelectedDevice)) out.warning = std::string(*warning);
    // The title names where the load really lands, so a placement that falls back shows as the end
    // while the warning text carries the reason.
    const Placement lands = shown->fallsBackToEnd() && out.warning ? Placement(Placement::end) : *shown;
    out.title = lands.title();
    out.symbol = lands.symbol();
  }
  out.tooltip = out.warning ? *out.warning : std::string(defaultTooltip);
  out.accessibilityHint = out.warning ? *out.warning : std::string(defaultHint);
  return out;
}

Menu chipMenu(AppModel& model) {
  Menu menu = PlacementByTypePickers::menu(model, true);
  menu.push_back(MenuItem::separator());
  for (const auto& hint : keyHints()) {
    MenuItem line;
    line.title = QString::fromStdString(hint);
    // Disabled because these lines only teach the keys; they have no action.
    line.enabled = false;
    menu.push_back(std::move(line));
  }
  return menu;
}

// --- the held item ------------------------------------------------------------

HeldTarget::HeldTarget(ZuvirState& state) : state_(state), pageKey_(state.pageKey()) {
  shown_ = state_.shownAt.observe([this](int) { forget(); });
  const auto turned = [this] {
    auto key = state_.pageKey();
    // Page and sub-wheel can both change in one step, and a change of either need not give another
    // ring. Comparing page keys forgets the item only when the ring differs.
    if (key == pageKey_) return;
    pageKey_ = std::move(key);
    forget();
  };
  page_ = state_.page.observe([turned](int) { turned(); });
  sub_ = state_.sub.observe([turned](const std::optional<SubZuvir>&) { turned(); });
}

// The timer's callback captures this, so it must not outlive the object.
HeldTarget::~HeldTarget() { linger_.cancel(); }

void HeldTarget::forget() {
  if (held.get()) held.set(std::optional<std::string>());
}

// A new item replaces the held one at once, while losing the target only starts the linger timer.
// Going from A to nothing to B within lingerSeconds cancels the timer, so `held` moves straight
// from A to B and never empties between them.
void HeldTarget::setTarget(std::optional<std::string> target) {
  if (target == target_) return;
  target_ = std::move(target);
  linger_.cancel();
  if (target_) {
    held = target_;
    return;
  }
  linger_ = ZuvirCore::MainLoop::after(lingerSeconds, [this] { forget(); });
}

// --- the view's object -----------------------------------------------------------

PlacementChipModel::PlacementChipModel(AppModel& model, ZuvirState& state, QtMenus* menus, QObject* parent)
    : QObject(parent), model_(model), state_(state), menus_(menus ? menus : &QtMenus::shared()), held_(state) {
  const auto again = [this] { refresh(); };
  watches_.push_back(held_.held.observe([again](const auto&) { again(); }));
  watches_.push_back(state_.modifiers.observe([again](const auto&) { again(); }));
  watches_.push_back(model_.hasSelectedDevice.observe([again](bool) { again(); }));
  watches_.push_back(model_.byId.observe([again](const auto&) { again(); }));
  for (const ConfigPart part : {ConfigPart::placements, ConfigPart::roleHints, ConfigPart::accent})
    watches_.push_back(model_.configPart(part).observe(again));
  refresh();
}

PlacementChipModel::~PlacementChipModel() = default;

void PlacementChipModel::setTarget(const QString& id) {
  std::optional<std::string> target;
  // An empty string means no target here.
  if (!id.isEmpty()) target = id.toStdString();
  setTarget(std::move(target));
}

void PlacementChipModel::setTarget(std::optional<std::string> id) {
  if (id == target_) return;
  // Copied before the move on the next line, which leaves `id` unusable.
  target_ = id;
  held_.setTarget(std::move(id));
  Q_EMIT targetChanged();
}

QColor PlacementChipModel::accent() const { return qColor(model_.settings().accent); }

void PlacementChipModel::refresh() {
  const auto& id = held_.held.get();
  shown_ = chipState(state_.modifiers.get(), id ? std::optional(model_.item(*id)) : std::nullopt, model_.config(),
                     model_.hasSelectedDevice.get());
  Q_EMIT changed();
}

void PlacementChipModel::openMenu(qreal x, qreal y) {
  // popup returns while the menu is still open, so the menu is kept in a member and not in a
  // local.
  menu_ = menus_->build(chipMenu(model_), "Placement");
  menu_->popup(QPoint(qRound(x), qRound(y)));
}

}  // namespace QuorvelleZuvir
