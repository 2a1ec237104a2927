/*
 * Shows and changes where items land, for each type and for a single item, both as Qt widgets and
 * as menu descriptions. Values are read from AppModel, and choices go back through setConfig or
 * setPlacement; the widgets then redraw from their config observers instead of updating
 * themselves. The menus are snapshots, with check marks that reflect the settings at the time they
 * were built. Combo box options are found by their data, the placement's value, and not by row.
 */
#include "QuorvelleZuvir/PlacementViews.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ConfigPart;
using ZuvirCore::ItemRole;
using ZuvirCore::Placement;

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QIcon iconFor(const QWidget& widget, std::string_view symbol) {
  return symbolIcon(symbol, widget.palette().color(QPalette::Text));
}

// The five placements as options of a pop-up, each with its symbol; the
// placement's index is the option's data.
void addPlacementOptions(QComboBox& box) {
  // Row and value can differ: PlacementPicker puts two rows ahead of these, so readers must go
  // through the option's data.
  for (const Placement p : Placement::allCases)
    box.addItem(iconFor(box, p.symbol()), text(p.title()), static_cast<int>(p.value));
}

// A check item of a menu.
MenuItem option(QString title, bool checked, std::function<void()> action, std::string_view symbol = {}) {
  MenuItem item;
  item.title = std::move(title);
  item.checked = checked;
  item.action = std::move(action);
  item.symbol = text(symbol);
  return item;
}

}  // namespace

Placement typePlacement(const ZuvirCore::ZuvirSettings& settings, std::optional<ItemRole> role) {
  return settings.placementFor(role);
}

// Works on its own copy of the config and returns it, so nothing changes until the caller passes
// the result to setConfig. Without a role it sets the general placement; with one it adds or
// overwrites that role's entry.
ZuvirCore::ZuvirConfig choosingTypePlacement(ZuvirCore::ZuvirConfig config, std::optional<ItemRole> role,
                                             Placement placement) {
  if (role)
    config.settings.placementByRole.insert_or_assign(*role, placement);
  else
    config.settings.placement = placement;
  return config;
}

// Gives no line when the item has its own placement, since the by-type rule then doesn't decide
// where it goes.
std::optional<std::string> byTypeLine(const AppModel& model, const std::string& id) {
  if (model.ownPlacement(id)) return std::nullopt;
  const Placement goes = model.config().placement(model.item(id));
  return "By type it goes to " + std::string(goes.title()) + ".";
}

// --- per type -----------------------------------------------------------------

PlacementByTypePickers::PlacementByTypePickers(AppModel& model, bool showsIcons, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  for (const PlacementType& type : placementTypes) {
    auto* label = new QWidget(this);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel* icon = nullptr;
    if (showsIcons) {
      icon = new QLabel(label);
      icon->setPixmap(iconFor(*this, type.symbol).pixmap(16, 16));
      row->addWidget(icon);
    }
    // Pushed even when null, so that symbols_, labels_ and pickers_ share the indexes of
    // placementTypes.
    symbols_.push_back(icon);
    auto* title = new QLabel(text(type.title), label);
    row->addWidget(title);
    labels_.push_back(title);

    auto* picker = new QComboBox(this);
    picker->setAccessibleName(text(type.title));
    addPlacementOptions(*picker);
    title->setBuddy(picker);
    // activated is emitted for a user's choice only, not for setCurrentIndex, so refresh can't
    // write the config back. The config is read when the choice is made, which keeps changes made
    // since the widget was built.
    QObject::connect(picker, &QComboBox::activated, this, [this, picker, role = type.role](int index) {
      const auto chosen = Placement::Value(picker->itemData(index).toInt());
      model_.setConfig(choosingTypePlacement(model_.config(), role, chosen));
    });
    pickers_.push_back(picker);
    form->addRow(label, picker);
  }
  refresh();
  watch_ = model_.configPart(ConfigPart::placements).observe([this] { refresh(); });
}

// Relies on pickers_[i] belonging to placementTypes[i], the order in which the constructor filled
// them.
void PlacementByTypePickers::refresh() {
  for (std::size_t i = 0; i < placementTypes.size(); ++i) {
    const Placement shown = typePlacement(model_.settings(), placementTypes[i].role);
    // Keeps the box from announcing an index that the code sets and no user chose.
    const QSignalBlocker quiet(pickers_[i]);
    pickers_[i]->setCurrentIndex(pickers_[i]->findData(static_cast<int>(shown.value)));
  }
}

// The actions hold the model by reference, so it must outlive the returned menu. Each one reads
// the config when it runs, not when the menu is built, and so changes only its own role in the
// current settings.
Menu PlacementByTypePickers::menu(AppModel& model, bool showsIcons) {
  Menu out;
  for (const PlacementType& type : placementTypes) {
    MenuItem picker;
    picker.title = text(type.title);
    if (showsIcons) picker.symbol = text(type.symbol);
    const Placement shown = typePlacement(model.settings(), type.role);
    for (const Placement p : Placement::allCases) {
      picker.submenu.push_back(option(
          text(p.title()), p == shown,
          [&model, role = type.role, p] { model.setConfig(choosingTypePlacement(model.config(), role, p)); },
          p.symbol()));
    }
    out.push_back(std::move(picker));
  }
  return out;
}

// --- one item -----------------------------------------------------------------

MenuItem PlacementMenu::item() const {
  const auto own = model.ownPlacement(id);
  MenuItem menu;
  menu.title = "Placement";
  // Checked when the item has no placement of its own; choosing it passes nullopt, which hands the
  // item back to the by-type rule.
  menu.submenu.push_back(
      option(text(defaultPlacementTitle), !own, [&m = model, id = id] { m.setPlacement(std::nullopt, id); }));
  menu.submenu.push_back(MenuItem::separator());
  for (const Placement p : Placement::allCases) {
    // The id is copied into the action because the menu item may live longer than this
    // PlacementMenu. No entry is checked here while the item follows its type.
    menu.submenu.push_back(option(
        text(p.title()), own && own->value == p.value, [&m = model, id = id, p] { m.setPlacement(p, id); },
        p.symbol()));
  }
  return menu;
}

PlacementPicker::PlacementPicker(AppModel& model, std::string id, QWidget* parent)
    : QWidget(parent), model_(model), id_(std::move(id)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);

  picker_ = new QComboBox(this);
  picker_->setAccessibleName("Placement");
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // -1 stands for no placement of its own, which works because the placements use their index,
  // from 0 up, as data.
  picker_->addItem(text(defaultPlacementTitle), -1);
  // The default is row 0 and the separator row 1, so the placements begin at row 2: the one with
  // value 0 sits there, and value 2 sits in row 4.
  picker_->insertSeparator(1);
  addPlacementOptions(*picker_);
  QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
    const int value = picker_->itemData(index).toInt();
    // Data of -1 becomes nullopt and clears the item's own placement; data of 2 becomes the
    // placement with value 2.
    model_.setPlacement(value < 0 ? std::nullopt : std::optional<Placement>(Placement::Value(value)), id_);
  });
  stack->addWidget(picker_, 0, Qt::AlignLeft);

  line_ = new QLabel(this);
  line_->setFont(QuorvelleZuvir::font(TextStyle::caption));
  QPalette grey = line_->palette();
  grey.setColor(QPalette::WindowText, QColor(138, 138, 138));
  line_->setPalette(grey);
  stack->addWidget(line_);

  refresh();
  for (const ConfigPart part : {ConfigPart::placements, ConfigPart::roleHints})
    watches_.push_back(model_.configPart(part).observe([this] { refresh(); }));
}

void PlacementPicker::refresh() {
  const auto own = model_.ownPlacement(id_);
  {
    const QSignalBlocker quiet(picker_);
    picker_->setCurrentIndex(picker_->findData(own ? static_cast<int>(own->value) : -1));
  }
  const auto line = byTypeLine(model_, id_);
  line_->setText(QString::fromStdString(line.value_or("")));
  // Hidden, not just emptied, so the layout keeps no gap for it when the item has its own
  // placement.
  line_->setVisible(line.has_value());
}

}  // namespace QuorvelleZuvir
