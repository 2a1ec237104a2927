#pragma once
// The colour controls every colour choice uses: a menu of the named colours
// with "Custom…" and "Use Default", an inline swatch grid with a colour well
// for inspectors, the swatch icons of the menu, and the one shared colour
// panel. The controls only report the choice; the caller applies it. Main
// thread only.

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/Menus.hpp"
#include "ZuvirCore/SlotColor.hpp"

class QColorDialog;
class QGridLayout;
class QPushButton;

namespace QuorvelleZuvir {

// Receives a choice: a colour, or none for "Use Default".
using ColorPick = std::function<void(std::optional<ZuvirCore::SlotColor>)>;

// The entries of a colour menu, for any menu: one per named colour, a
// separator, "Custom…" and (when allowed) "Use Default".
struct ColorMenuItems {
  std::optional<ZuvirCore::SlotColor> current;
  bool allowsDefault = true;
  ColorPick onPick;
  // The control the menu belongs to: once it is gone, the colour panel
  // "Custom…" opened stops reporting to it. None: reports as long as the
  // panel serves this menu.
  QPointer<const QObject> owner;

  Menu items() const;
};

// A submenu titled `title` holding those entries.
struct ColorMenu {
  QString title;
  std::optional<ZuvirCore::SlotColor> current;
  bool allowsDefault = true;
  ColorPick onPick;
  QPointer<const QObject> owner;

  MenuItem menu() const;
};

// The inline picker: six fixed 22-point columns 8 points apart, one swatch
// per named colour, then the colour well "Custom" and "Use Default".
struct SwatchPicker {
  static constexpr int columns = 6;
  static constexpr int cell = 22;
  static constexpr int spacing = 8;

  struct Swatch {
    std::string name;
    ZuvirCore::SlotColor color;
    bool current = false;
    bool operator==(const Swatch&) const = default;
  };

  std::optional<ZuvirCore::SlotColor> current;
  ZuvirCore::SlotColor fallback;  // the thing's default colour
  bool allowsDefault = true;
  ColorPick onPick;
  QPointer<const QObject> owner;

  std::vector<Swatch> swatches() const;
  // What the colour well shows.
  ZuvirCore::SlotColor wellColor() const;
  bool defaultEnabled() const { return current.has_value(); }
  // The colour well was clicked: the colour panel starts from the well's
  // colour and reports to `onPick`.
  void openWell() const;
};

// The swatch picker as a widget: its grid of round swatches, the current
// one ringed, then the colour well and, when allowed, "Use Default".
class SwatchGrid final : public QWidget {
 public:
  explicit SwatchGrid(QWidget* parent = nullptr);

  // Shows the picker's choices; its `onPick` hears the clicks.
  void present(const SwatchPicker& picker);
  // The swatches, then the well.
  const std::vector<QPushButton*>& cells() const { return cells_; }
  // None while the picker allows no default.
  QPushButton* useDefault() const { return useDefault_; }

 private:
  void clicked(int i);
  static QPixmap ring(const ZuvirCore::SlotColor& color, bool current, bool well = false);

  QGridLayout* grid_;
  std::vector<QPushButton*> cells_;
  QPushButton* useDefault_ = nullptr;
  SwatchPicker picker_;
};

// The 12 × 12 point icons of the menu entries, drawn once per colour and
// kept for the life of the program.
namespace Swatch {
QPixmap image(const ZuvirCore::SlotColor& color);
// How many icons were drawn so far.
int drawn();
}  // namespace Swatch

// The one colour panel (a colour dialog without opacity that reports every
// change as it happens) and the one receiver it reports to.
class ColorPanelBridge {
 public:
  static ColorPanelBridge& shared();

  ColorPick onChange;

  // Shows the panel on `start` and sends its later changes to `receiver`
  // only (the previous receiver is dropped). With an `owner`, the receiver
  // is dropped unheard once the owner is destroyed.
  void open(const ZuvirCore::SlotColor& start, ColorPick receiver, const QObject* owner = nullptr);
  // The panel's colour changed.
  void changed(const QColor& color);
  // The panel, once opened.
  QColorDialog* panel() const;

 private:
  ColorPanelBridge() = default;
  void drop();

  QPointer<QColorDialog> panel_;
  QPointer<const QObject> owner_;
  bool owned_ = false;
  QMetaObject::Connection ownerGone_;
};

// What the QML views read as `ColorChoices`: the named colours, exact
// comparison and the colour panel.
class ColorChoicesObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ColorChoices)
  QML_SINGLETON
  Q_PROPERTY(QVariantList presets READ presets CONSTANT)

 public:
  explicit ColorChoicesObject(QObject* parent = nullptr) : QObject(parent) {}

  // [{name, color}] in menu order.
  QVariantList presets() const;
  // Whether `current` is set and equal, component by component, to `color`.
  Q_INVOKABLE bool same(const QVariant& current, const QVariant& color) const;
  // Opens the colour panel on `start`; its changes call `receiver` with the
  // colour until another control opens it or `owner` goes.
  Q_INVOKABLE void openPanel(const QVariant& start, const QJSValue& receiver, QObject* owner);
};

}  // namespace QuorvelleZuvir
