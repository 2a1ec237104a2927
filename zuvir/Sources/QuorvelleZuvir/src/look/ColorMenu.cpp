/*
 * Lets the user choose a slot colour from presets, a custom panel or a return to the default, as
 * menu entries, as a grid of swatches and through an object for scripts. A choice reaches the
 * caller through its onPick callback, where nullopt means the default. Custom colours from all
 * three go through the one ColorPanelBridge, which keeps a single dialog and a single receiver, so
 * opening it for one control takes it away from the one before. An owner given with the receiver
 * limits how long that receiver is used.
 */
#include "QuorvelleZuvir/ColorMenu.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <unordered_map>

#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::SlotColor;

namespace {

// Without a colour set, no preset counts as current, not even one equal to the default shown.
bool isCurrent(const std::optional<SlotColor>& current, const SlotColor& color) {
  return current && *current == color;
}

}  // namespace

// Lists the presets, then "Custom…" and, where allowed, "Use Default". The actions hold copies of
// the callback and colours, since ColorMenu::menu() calls this on a temporary that is gone before
// anything is clicked.
Menu ColorMenuItems::items() const {
  Menu menu;
  for (const auto& [name, color] : SlotColor::presets()) {
    MenuItem item;
    item.title = QString::fromStdString(name);
    item.icon = QIcon(Swatch::image(color));
    item.accessibleLabel = item.title + (isCurrent(current, color) ? ", selected" : "");
    item.action = [pick = onPick, color] {
      if (pick) pick(color);
    };
    menu.push_back(std::move(item));
  }
  menu.push_back(MenuItem::separator());

  MenuItem custom;
  custom.title = QStringLiteral("Custom…");
  // owned is noted while the menu is built. Later an empty owner pointer alone could mean either
  // that there never was an owner or that it has been destroyed, and only the second must stop the
  // action.
  custom.action = [pick = onPick, start = current.value_or(SlotColor::quorvelleIndigo), owner = owner,
                   owned = !owner.isNull()] {
    // A menu whose control went meanwhile has nobody left to report to.
    if (owned && !owner) return;
    ColorPanelBridge::shared().open(start, pick, owner.data());
  };
  menu.push_back(std::move(custom));

  if (allowsDefault) {
    MenuItem reset;
    reset.title = QStringLiteral("Use Default");
    // With no colour of its own set, the default is already in use and there is nothing to reset.
    reset.enabled = current.has_value();
    reset.action = [pick = onPick] {
      if (pick) pick(std::nullopt);
    };
    menu.push_back(std::move(reset));
  }
  return menu;
}

MenuItem ColorMenu::menu() const {
  MenuItem item;
  item.title = title;
  item.submenu = ColorMenuItems{current, allowsDefault, onPick, owner}.items();
  return item;
}

std::vector<SwatchPicker::Swatch> SwatchPicker::swatches() const {
  std::vector<Swatch> out;
  for (const auto& [name, color] : SlotColor::presets()) out.push_back({name, color, isCurrent(current, color)});
  return out;
}

// The well shows the colour in use, or the fallback when none is set; openWell() starts the panel
// from the same one.
SlotColor SwatchPicker::wellColor() const { return current.value_or(fallback); }

void SwatchPicker::openWell() const { ColorPanelBridge::shared().open(wellColor(), onPick, owner.data()); }

namespace Swatch {

namespace {
// Counts real drawings only; a picture found in the cache leaves it as it is.
int drawCount = 0;
}

// Draws each colour once and keeps the picture for the life of the program, so building the same
// menu again paints nothing.
QPixmap image(const SlotColor& color) {
  static std::unordered_map<SlotColor, QPixmap> cache;
  if (const auto found = cache.find(color); found != cache.end()) return found->second;
  // Drawn at twice the point size so it stays sharp on dense screens.
  constexpr qreal scale = 2;
  // 12 points at density 2 make 24 by 24 pixels; the painter below still works in points.
  QPixmap pixmap(QSize(12, 12) * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(qColor(color));
  painter.setPen(QPen(QColor(Greys::edge), 1));
  // A circle 11 wide, half a point in, leaves room for the 1 wide outline: 0.5 + 11 + 0.5 fills
  // the 12 exactly.
  painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
  painter.end();
  ++drawCount;
  return cache.emplace(color, pixmap).first->second;
}

int drawn() { return drawCount; }

}  // namespace Swatch

ColorPanelBridge& ColorPanelBridge::shared() {
  static ColorPanelBridge bridge;
  return bridge;
}

// Forgets the receiver but leaves the dialog open; colours picked from then on go nowhere until
// open() brings a new receiver.
void ColorPanelBridge::drop() {
  onChange = nullptr;
  owned_ = false;
  QObject::disconnect(ownerGone_);
}

// Points the shared dialog at a new receiver and start colour. The old owner's connection has to
// go first, or the destruction of that earlier control would drop the receiver set here.
void ColorPanelBridge::open(const SlotColor& start, ColorPick receiver, const QObject* owner) {
  QObject::disconnect(ownerGone_);
  onChange = std::move(receiver);
  owner_ = owner;
  owned_ = owner != nullptr;
  // The receiver goes with its control: what it holds may belong to it.
  if (owner) ownerGone_ = QObject::connect(owner, &QObject::destroyed, [this] { drop(); });
  // Made on first use and again should it have been deleted; otherwise the same dialog serves each
  // caller.
  if (!panel_) {
    // Qt's own dialog: the desktop's native one reports only when closed.
    panel_ = new QColorDialog();
    panel_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    panel_->setWindowModality(Qt::NonModal);
    panel_->setWindowTitle(QStringLiteral("Colors"));
    QObject::connect(panel_, &QColorDialog::currentColorChanged, panel_, [this](const QColor& c) { changed(c); });
  }
  {
    // Setting the start colour is no change of the user's.
    const QSignalBlocker quiet(panel_.data());
    panel_->setCurrentColor(qColor(start));
  }
  // The dialog may already be open behind another window, so showing it is not enough: it is also
  // raised and activated.
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

QColorDialog* ColorPanelBridge::panel() const { return panel_.data(); }

// Runs for each change of colour in the dialog, so the receiver hears of them while the user is
// still choosing. owned_ with an empty owner_ means the owner has gone; a receiver opened without
// an owner passes this check.
void ColorPanelBridge::changed(const QColor& color) {
  if (owned_ && !owner_) drop();
  if (onChange) onChange(slotColor(color));
}

QVariantList ColorChoicesObject::presets() const {
  QVariantList out;
  for (const auto& [name, color] : SlotColor::presets())
    out.push_back(QVariantMap{{"name", QString::fromStdString(name)}, {"color", qColor(color)}});
  return out;
}

// An unset current colour equals nothing. Otherwise both values are turned into a SlotColor first,
// so they are compared as colours and not as variants.
bool ColorChoicesObject::same(const QVariant& current, const QVariant& color) const {
  if (!current.isValid() || current.isNull()) return false;
  return slotColor(current) == slotColor(color);
}

void ColorChoicesObject::openPanel(const QVariant& start, const QJSValue& receiver, QObject* owner) {
  ColorPanelBridge::shared().open(
      slotColor(start),
      [receiver](std::optional<SlotColor> color) mutable {
        // The script gets the colour as text, red as "#ff0000"; name() leaves out any alpha. A
        // nullopt, or a receiver that is no function, is passed over.
        if (color && receiver.isCallable()) receiver.call({QJSValue(qColor(*color).name())});
      },
      owner);
}

// --- the swatch grid --------------------------------------------------------------------

SwatchGrid::SwatchGrid(QWidget* parent) : QWidget(parent) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 4, 0, 4);
  grid_->setHorizontalSpacing(SwatchPicker::spacing);
  grid_->setVerticalSpacing(SwatchPicker::spacing);
  grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Can be called again with another picker: the cells are kept and only their pictures and names
// change. The grid makes itself the owner, so the panel stops reporting once the grid is
// destroyed.
void SwatchGrid::present(const SwatchPicker& picker) {
  picker_ = picker;
  picker_.owner = this;
  const auto swatches = picker_.swatches();
  // One cell more than there are swatches, the last being the well. Later calls with the same
  // presets add none.
  while (static_cast<int>(cells_.size()) < static_cast<int>(swatches.size()) + 1) {
    auto* cell = new QPushButton(this);
    cell->setFixedSize(SwatchPicker::cell, SwatchPicker::cell);
    cell->setFlat(true);
    const int i = static_cast<int>(cells_.size());
    // Fills row by row: with 6 columns, cell 8 would go to row 1, column 2.
    grid_->addWidget(cell, i / SwatchPicker::columns, i % SwatchPicker::columns);
    cells_.push_back(cell);
    // The cell remembers its index and not its colour, so after another present() a click is
    // answered by the picker then in place.
    connect(cell, &QPushButton::clicked, this, [this, i] { clicked(i); });
  }
  for (std::size_t i = 0; i < swatches.size(); ++i) {
    const QString name = QString::fromStdString(swatches[i].name);
    cells_[i]->setIcon(QIcon(ring(swatches[i].color, swatches[i].current)));
    cells_[i]->setIconSize(QSize(SwatchPicker::cell, SwatchPicker::cell));
    cells_[i]->setAccessibleName(name + (swatches[i].current ? ", selected" : ""));
    cells_[i]->setToolTip(name);
  }
  QPushButton* well = cells_.back();
  well->setIcon(QIcon(ring(picker_.wellColor(), false, true)));
  well->setIconSize(QSize(SwatchPicker::cell, SwatchPicker::cell));
  well->setAccessibleName(QStringLiteral("Custom"));
  well->setToolTip(QStringLiteral("Custom"));
  // Made only when a picker first allows a default. For pickers that don't, the code below hides
  // it instead of removing it.
  if (picker_.allowsDefault && !useDefault_) {
    // After the well, on its row, as wide as the columns left.
    const int at = static_cast<int>(cells_.size());
    useDefault_ = new QPushButton(QStringLiteral("Use Default"), this);
    useDefault_->setToolTip(QStringLiteral("Go back to the color for this type"));
    grid_->addWidget(useDefault_, at / SwatchPicker::columns, at % SwatchPicker::columns, 1,
                     SwatchPicker::columns - at % SwatchPicker::columns, Qt::AlignLeft);
    connect(useDefault_, &QPushButton::clicked, this, [this] {
      if (picker_.onPick) picker_.onPick(std::nullopt);
    });
  }
  if (useDefault_) {
    useDefault_->setVisible(picker_.allowsDefault);
    useDefault_->setEnabled(picker_.defaultEnabled());
  }
}

// Indexes below the swatch count are presets; the one after them is the well, which opens the
// panel and reports through it later.
void SwatchGrid::clicked(int i) {
  const auto swatches = picker_.swatches();
  if (i < static_cast<int>(swatches.size())) {
    if (picker_.onPick) picker_.onPick(swatches[static_cast<std::size_t>(i)].color);
  } else {
    picker_.openWell();
  }
}

// Paints a cell at double density: the colour's circle, 2.5 in from the edge to leave space for a
// ring outside it. The well's dashed ring comes before the solid ring of the current colour, so a
// cell never shows both.
QPixmap SwatchGrid::ring(const SlotColor& color, bool current, bool well) {
  const qreal ratio = 2;
  QPixmap out(QSize(SwatchPicker::cell, SwatchPicker::cell) * ratio);
  out.setDevicePixelRatio(ratio);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, SwatchPicker::cell, SwatchPicker::cell);
  p.setPen(QPen(QColor::fromRgb(Greys::edge), 1));
  p.setBrush(qColor(color));
  p.drawEllipse(box.adjusted(2.5, 2.5, -2.5, -2.5));
  if (well) {
    // The well: a dashed outer ring around the colour.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgb(Greys::secondary), 1, Qt::DashLine));
    p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
  } else if (current) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgb(Greys::primary), 1.5));
    p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
  }
  return out;
}

}  // namespace QuorvelleZuvir
