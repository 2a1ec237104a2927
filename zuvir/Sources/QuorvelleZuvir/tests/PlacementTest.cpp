/*
 * Tests where a launch item lands and how that choice is shown: the chip's state, its menu, the
 * pickers per type, an item's own picker, the QML chip and the symbols they draw. The model tests
 * change the configuration or the wheel's state and read the result from a view that already
 * exists, so they also check that views redraw on a change. Delays are stepped by hand with the
 * fixture's loop. The last tests need no model: they check path parsing and the sharing of icons
 * directly.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QtQml/qqmlextensionplugin.h>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/PlacementChip.hpp"
#include "QuorvelleZuvir/PlacementViews.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Symbols.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemRole;
using ZuvirCore::LaunchItem;
using ZuvirCore::Placement;
using ZuvirCore::ZuvirConfig;

namespace {

// Texts the chip must show word for word. The two warnings also take the place of the tooltip and
// the accessibility hint, so each is compared in three fields; the two defaults apply when there
// is no warning.
constexpr const char* atEnd = "No device is selected, so it goes at the end of the chain.";
constexpr const char* swapWarning = "Select a device in Live to swap it.";
constexpr const char* defaultTooltip = "Where loads land. Click to choose for each type.";
constexpr const char* defaultHint = "Choose where each type of item lands";

// The role is overwritten even when none is given, so such an item has no type and only its id,
// the held keys or the fallback can decide its placement.
LaunchItem itemWith(const std::string& id, std::optional<ItemRole> role = std::nullopt) {
  auto item = LaunchItem::placeholder(id);
  item.role = role;
  return item;
}

class PlacementTest : public ModelFixture {
 protected:
  // Qt widgets need an application object before the first of them is made, so it is asked for
  // ahead of any test body.
  PlacementTest() { QuorvelleZuvirTests::app(); }

  // Changes a copy of the current configuration and hands it back whole through setConfig, so
  // views on the model see one finished change. The first call makes the model; later calls build
  // on what earlier ones set.
  AppModel& withConfig(const std::function<void(ZuvirConfig&)>& change) {
    if (!model) make();
    ZuvirConfig next = model->config();
    change(next);
    model->setConfig(next);
    return *model;
  }
  // Dereferences the model, so make() or withConfig() has to run first. The state is made once and
  // then shared: a chip and the test that changes modifiers, page or shownAt work on the same
  // object.
  ZuvirState& wheel() {
    if (!state) state = std::make_unique<ZuvirState>(*model, ZuvirState::Searcher{}, [] { return Modifiers{}; });
    return *state;
  }
  // An entry with no check state at all counts as unchecked.
  static std::vector<QString> checkedTitles(const Menu& menu) {
    std::vector<QString> out;
    for (const auto& item : menu)
      if (item.checked.value_or(false)) out.push_back(item.title);
    return out;
  }

  std::unique_ptr<ZuvirState> state;
  // TearDown runs before any destructor, so the state goes while the model it was built on still
  // exists.
  void TearDown() override { state.reset(); }
};

}  // namespace

TEST_F(PlacementTest, WhatTheChipShows) {
  ZuvirConfig config;
  // One id for each placement under test; the cases below name their held item by these ids.
  config.itemPlacements = {{"before", Placement::before}, {"swap", Placement::replace},
                           {"newtrack", Placement::newTrack}, {"end", Placement::end}};
  const Modifiers none, shift{.shift = true}, command{.command = true}, shiftOption{.shift = true, .option = true};
  struct Case {
    const char* what;
    Modifiers keys;
    std::optional<std::string> held;
    bool device;
    std::string title, symbol;
    // True when a held key leads somewhere other than the item's own placement. Shift over the end
    // item is tinted; Shift over the new-track item is not, since that item goes to New Track
    // anyway.
    bool tinted;
    std::optional<std::string> warning;
  };
  // Without a selected device, Before turns into End of Chain and warns, while Swap keeps its
  // title and symbol and warns. With nothing held and no key down the chip says By Type and needs
  // no device.
  const std::vector<Case> cases{
      {"nothing", none, std::nullopt, false, "By Type", "arrow.triangle.branch", false, std::nullopt},
      {"before, no device", none, "before", false, "End of Chain", "arrow.right.to.line", false, atEnd},
      {"before with a device", none, "before", true, "Before Selected", "arrow.left.square", false, std::nullopt},
      {"swap never falls back", none, "swap", false, "Swap Selected", "arrow.triangle.2.circlepath", false,
       swapWarning},
      {"Shift over a new-track item", shift, "newtrack", false, "New Track", "plus.rectangle.on.rectangle", false,
       std::nullopt},
      {"Shift over an end item", shift, "end", false, "New Track", "plus.rectangle.on.rectangle", true, std::nullopt},
      {"Shift wins over Option", shiftOption, std::nullopt, false, "New Track", "plus.rectangle.on.rectangle", true,
       std::nullopt},
      {"Command, no target, no device", command, std::nullopt, false, "End of Chain", "arrow.right.to.line", true,
       atEnd},
      {"Command, no target", command, std::nullopt, true, "Before Selected", "arrow.left.square", true, std::nullopt},
      {"Command over a before item", command, "before", true, "Before Selected", "arrow.left.square", false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A case without an id passes no item at all. That is not the same as an item without an own
    // placement, which the last check of this test sends by its role.
    const auto held = c.held ? std::optional(itemWith(*c.held)) : std::nullopt;
    const ChipState s = chipState(c.keys, held, config, c.device);
    EXPECT_EQ(s.title, c.title) << c.what;
    EXPECT_EQ(s.symbol, c.symbol) << c.what;
    EXPECT_EQ(s.tinted, c.tinted) << c.what;
    EXPECT_EQ(s.warning, c.warning) << c.what;
    EXPECT_EQ(s.tooltip, c.warning.value_or(defaultTooltip)) << c.what;
    EXPECT_EQ(s.accessibilityHint, c.warning.value_or(defaultHint)) << c.what;
    EXPECT_EQ(s.accessibilityLabel(), "Placement, " + c.title) << c.what;
  }
  // An item without its own placement goes by its type.
  EXPECT_EQ(chipState(none, itemWith("pad", ItemRole::instrument), config, true).title, "New Track");
}

TEST_F(PlacementTest, TheHeldItemLingersAndIsForgottenOnANewShowingOrRing) {
  make();
  // Tested on its own, without a chip around it. Clearing the target only starts a wait; the held
  // id stays until the wait ends or the wheel changes.
  HeldTarget h(wheel());
  h.setTarget("a");
  EXPECT_EQ(h.held.get(), "a");
  // Bubble to bubble: straight to the next one.
  h.setTarget(std::nullopt);
  // 100 ms is less than the wait of about 250 ms, so "a" is still held when "b" arrives. Had that
  // first wait lived on, it would have cleared "b" 150 ms later, inside the 400 ms step below.
  loop.advance(std::chrono::milliseconds(100));
  h.setTarget("b");
  EXPECT_EQ(h.held.get(), "b");
  loop.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(h.held.get(), "b") << "the wait for the first leaving was called off";
  // Off the bubbles: a quarter of a second later.
  h.setTarget(std::nullopt);
  // 240 ms falls just short of the wait and 260 ms in all just past it, which pins the delay
  // between the two.
  loop.advance(std::chrono::milliseconds(240));
  EXPECT_EQ(h.held.get(), "b");
  loop.advance(std::chrono::milliseconds(20));
  EXPECT_EQ(h.held.get(), std::nullopt);

  h.setTarget("c");
  // A changed shownAt drops the held id at once, with no loop time passing and although the target
  // "c" was not cleared. The page and the sub ring below do the same.
  wheel().shownAt = wheel().shownAt.get() + 1;
  EXPECT_EQ(h.held.get(), std::nullopt);
  h.setTarget(std::nullopt);
  h.setTarget("d");
  wheel().page = 1;
  EXPECT_EQ(h.held.get(), std::nullopt);
  h.setTarget("e");
  wheel().sub = SubZuvir::smart(ZuvirCore::SmartZuvir::recents);
  EXPECT_EQ(h.held.get(), std::nullopt);

  // A chip leaving the screen calls its wait off.
  auto gone = std::make_unique<HeldTarget>(wheel());
  gone->setTarget("f");
  gone->setTarget(std::nullopt);
  gone.reset();
  // The wait would come due within this second, when its owner no longer exists. The destructor
  // has to cancel it, or the callback would run on a destroyed object.
  loop.advance(std::chrono::seconds(1));
}

TEST_F(PlacementTest, TheChipFollowsKeysTargetDeviceAndConfiguration) {
  auto& m = withConfig([](ZuvirConfig& c) { c.itemPlacements["audio_effects/Echo.adv"] = Placement::after; });
  PlacementChipModel chip(m, wheel());
  int changes = 0;
  // Counts the signals from here on, so the chip's construction is not included.
  QObject::connect(&chip, &PlacementChipModel::changed, [&] { ++changes; });
  EXPECT_EQ(chip.title(), "By Type");
  EXPECT_EQ(chip.tooltip(), defaultTooltip);

  chip.setTarget(QString("audio_effects/Echo.adv"));
  EXPECT_EQ(chip.title(), "End of Chain");
  EXPECT_EQ(chip.warning(), atEnd);
  // Only the device changes here, not the target: After had fallen back to End of Chain and now
  // applies, and the warning becomes an empty string.
  m.hasSelectedDevice = true;
  EXPECT_EQ(chip.title(), "After Selected");
  EXPECT_EQ(chip.warning(), "");
  // Option turns the item's After into Swap, and the tint shows that a key decided and not the
  // item.
  wheel().modifiers = Modifiers{.option = true};
  EXPECT_EQ(chip.title(), "Swap Selected");
  EXPECT_TRUE(chip.tinted());
  wheel().modifiers = Modifiers{};
  m.setPlacement(Placement::newTrack, "audio_effects/Echo.adv");
  EXPECT_EQ(chip.title(), "New Track");
  EXPECT_EQ(chip.accessibleName(), "Placement, New Track");
  // Five steps above change the chip: target, device, Option down, Option up and the new
  // placement. The check is a lower bound, so a step may signal more than once.
  EXPECT_GE(changes, 5);

  // Colour parts run from 0 to 1 in the configuration and from 0 to 255 in Qt, so a red of 1
  // becomes 255. The chip made earlier has to follow the change.
  withConfig([](ZuvirConfig& c) { c.settings.accent = ZuvirCore::SlotColor(1, 0, 0); });
  EXPECT_EQ(chip.accent(), QColor(255, 0, 0));
}

TEST_F(PlacementTest, TheChipMenuHoldsTheTypePickersAndTheKeys) {
  // Only the effect role is set. The other marks in the expected text are the model's starting
  // values: New Track for instruments, End of Chain for MIDI and for everything else.
  auto& m = withConfig([](ZuvirConfig& c) { c.settings.placementByRole[ItemRole::effect] = Placement::before; });
  const Menu menu = chipMenu(m);
  EXPECT_EQ(describe(menu),
            "Instruments\n  End of Chain [ ]\n  Before Selected [ ]\n  After Selected [ ]\n  Swap Selected [ ]\n"
            "  New Track [x]\n"
            "Audio Effects\n  End of Chain [ ]\n  Before Selected [x]\n  After Selected [ ]\n  Swap Selected [ ]\n"
            "  New Track [ ]\n"
            "MIDI Effects\n  End of Chain [x]\n  Before Selected [ ]\n  After Selected [ ]\n  Swap Selected [ ]\n"
            "  New Track [ ]\n"
            "Everything Else\n  End of Chain [x]\n  Before Selected [ ]\n  After Selected [ ]\n  Swap Selected [ ]\n"
            "  New Track [ ]\n"
            "---\n"
            "Hold Shift for New Track -\nHold Alt to Swap Selected -\nHold Super for Before Selected -\n");
  EXPECT_EQ(menu[0].symbol, "pianokeys");
  EXPECT_EQ(menu[3].symbol, "square.dashed");

  // The chip opens it as a Qt menu whose options carry their symbols.
  PlacementChipModel chip(m, wheel());
  chip.openMenu(10, 10);
  ASSERT_TRUE(chip.openedMenu());
  // Actions keep the order of the menu rows: action 0 is Instruments, and inside it action 2 is
  // After Selected and action 4 is New Track.
  QMenu* instruments = chip.openedMenu()->actions()[0]->menu();
  ASSERT_TRUE(instruments);
  EXPECT_FALSE(instruments->icon().isNull());
  EXPECT_FALSE(instruments->actions()[4]->icon().isNull());
  instruments->actions()[2]->trigger();
  EXPECT_EQ(m.settings().placementByRole.at(ItemRole::instrument), Placement::after);
  // Triggering an action from code does not close its menu as a click would, so the popup is
  // hidden by hand.
  chip.openedMenu()->hide();
}

TEST_F(PlacementTest, TypePickersReadTheFallbackUntilARoleIsChosen) {
  // A loaded configuration has all three roles: this one is made without MIDI.
  auto& m = withConfig([](ZuvirConfig& c) { c.settings.placementByRole.erase(ItemRole::midi); });
  PlacementByTypePickers pickers(m, false);
  // Reads the placement from the current entry's data, which holds the enum value as an int, so
  // the check does not depend on the titles.
  const auto shown = [&](std::size_t i) {
    return Placement::Value(pickers.pickers()[i]->currentData().toInt());
  };
  // Qt sends activated for a choice by the user, not for setCurrentIndex, so the box is driven by
  // emitting it. Emitting does not move the box itself: what shown() reads next comes from the
  // redraw after the model has changed.
  const auto choose = [&](std::size_t i, Placement p) {
    QComboBox* box = pickers.pickers()[i];
    Q_EMIT box->activated(box->findData(static_cast<int>(p.value)));
  };
  // The pickers stand in the menu's order: 0 instruments, 1 audio effects, 2 MIDI effects, 3 the
  // fallback. With no MIDI entry, picker 2 shows the fallback's value.
  EXPECT_EQ(shown(2), Placement::end);
  choose(3, Placement::after);
  EXPECT_EQ(m.settings().placement, Placement::after);
  // A new fallback must not write a MIDI entry. Picker 2 shows After because it reads through to
  // the fallback, not because a value was copied.
  EXPECT_FALSE(m.settings().placementByRole.contains(ItemRole::midi));
  EXPECT_EQ(shown(2), Placement::after) << "follows the fallback";

  choose(2, Placement::after);  // equal to the fallback, and kept apart from it
  EXPECT_EQ(m.settings().placementByRole.at(ItemRole::midi), Placement::after);
  // Moves the fallback away to tell the two apart: had the choice of After been dropped as equal
  // to the fallback, picker 2 would now show Swap.
  choose(3, Placement::replace);
  EXPECT_EQ(shown(2), Placement::after);
  EXPECT_EQ(shown(3), Placement::replace);

  // The same rule through the chip's menu form.
  const Menu menu = PlacementByTypePickers::menu(m, false);
  // Row 1 is Audio Effects and its entry 3 is Swap Selected. The widget pickers made earlier have
  // to follow a choice made through the menu.
  menu[1].submenu[3].action();
  EXPECT_EQ(m.settings().placementByRole.at(ItemRole::effect), Placement::replace);
  EXPECT_EQ(shown(1), Placement::replace) << "redrawn on the change";
}

TEST_F(PlacementTest, IconsOffLeaveTheOptionsTheirSymbols) {
  make();
  for (const bool icons : {true, false}) {
    PlacementByTypePickers pickers(*model, icons);
    for (std::size_t i = 0; i < placementTypes.size(); ++i) {
      // Turning icons off leaves null entries instead of a shorter list, so index i still matches
      // placementTypes[i].
      EXPECT_EQ(pickers.symbols()[i] != nullptr, icons) << i;
      EXPECT_EQ(pickers.labels()[i]->text().toStdString(), placementTypes[i].title);
      QComboBox* box = pickers.pickers()[i];
      // The five placements: End, Before, After, Swap and New Track. Their icons do not depend on
      // the switch, which governs only the symbols beside the types.
      ASSERT_EQ(box->count(), 5);
      for (int option = 0; option < box->count(); ++option) EXPECT_FALSE(box->itemIcon(option).isNull()) << option;
    }
    for (const MenuItem& type : PlacementByTypePickers::menu(*model, icons)) {
      EXPECT_EQ(type.symbol.isEmpty(), !icons) << type.title.toStdString();
      for (const MenuItem& option : type.submenu) EXPECT_FALSE(option.symbol.isEmpty());
    }
  }
}

TEST_F(PlacementTest, AnItemsOwnPlacementInTheMenuAndThePicker) {
  const std::string pad = "pad", odd = "clips/odd.wav";
  // The hint makes "pad" an instrument. "clips/odd.wav" gets none, so it has no type and goes by
  // the fallback at the end of the test.
  auto& m = withConfig([&](ZuvirConfig& c) { c.itemRoleHints[pad] = ItemRole::instrument; });
  // Builds the menu anew for each look, so the check marks are those of the configuration at that
  // moment.
  const auto placementMenu = [&] { return PlacementMenu{m, pad}.item(); };
  EXPECT_EQ(placementMenu().title, "Placement");
  EXPECT_EQ(checkedTitles(placementMenu().submenu), std::vector<QString>{"Default (By Type)"});
  // Row 0 is the default and row 1 the separator, so the placements start at row 2 and submenu[4]
  // is After Selected.
  EXPECT_TRUE(placementMenu().submenu[1].isSeparator());

  PlacementPicker picker(m, pad);
  EXPECT_EQ(picker.picker()->currentText(), "Default (By Type)");
  // isHidden() tells the line's own state. isVisible() would be false whatever that is, because
  // the picker around it is not shown on screen.
  EXPECT_FALSE(picker.line()->isHidden());
  EXPECT_EQ(picker.line()->text(), "By type it goes to New Track.");

  // Choosing the marked one again keeps it.
  placementMenu().submenu[4].action();
  placementMenu().submenu[4].action();
  EXPECT_EQ(m.ownPlacement(pad), Placement::after);
  EXPECT_EQ(checkedTitles(placementMenu().submenu), std::vector<QString>{"After Selected"});
  EXPECT_EQ(picker.picker()->currentText(), "After Selected");
  EXPECT_TRUE(picker.line()->isHidden());

  // Row 0 takes the item's own placement away, so ownPlacement() gives nullopt and the line about
  // the type comes back.
  Q_EMIT picker.picker()->activated(0);
  EXPECT_EQ(m.ownPlacement(pad), std::nullopt);
  EXPECT_FALSE(picker.line()->isHidden());
  Q_EMIT picker.picker()->activated(picker.picker()->findText("Swap Selected"));
  EXPECT_EQ(m.ownPlacement(pad), Placement::replace);
  // The second call finds nothing left to take away and must leave it so: choosing the default
  // does not toggle.
  placementMenu().submenu[0].action();
  placementMenu().submenu[0].action();
  EXPECT_EQ(m.ownPlacement(pad), std::nullopt);

  // A role hint redraws the line; an item of no type names the fallback.
  withConfig([&](ZuvirConfig& c) { c.itemRoleHints[pad] = ItemRole::midi; });
  EXPECT_EQ(picker.line()->text(), "By type it goes to End of Chain.");
  withConfig([](ZuvirConfig& c) { c.settings.placement = Placement::before; });
  EXPECT_EQ(byTypeLine(m, odd), "By type it goes to Before Selected.");
}

TEST_F(PlacementTest, TheChipViewOnGlassAndFlat) {
  QQmlEngine engine;
  prepareEngine(engine);
  QQmlComponent component(&engine);
  // A plain JavaScript object stands in for the chip's model, so the view is tested by its
  // property names alone, without a configuration or a wheel.
  component.setData(
      "import QtQuick\nimport QuorvelleZuvir\n"
      "PlacementChip { glass: false; model: ({title: 'End of Chain', symbol: 'arrow.right.to.line', tinted: false, "
      "warning: 'No device', tooltip: 'No device', accessibleName: 'Placement, End of Chain', accessibleHint: "
      "'No device', accent: '#FF0000'}) }",
      QUrl("inline.qml"));
  std::unique_ptr<QObject> chip(component.create());
  ASSERT_TRUE(chip) << component.errorString().toStdString();
  // Parts are found by objectName, so renaming one in the QML breaks these checks.
  const auto child = [&](const char* name) { return chip->findChild<QObject*>(name); };
  EXPECT_TRUE(child("chipWarning")->property("visible").toBool());
  EXPECT_EQ(child("chipTitle")->property("color").value<QColor>(), QColor("#8A8A8A"));
  EXPECT_TRUE(child("chipFlat")->property("visible").toBool());
  EXPECT_EQ(child("chipFlat")->property("color").value<QColor>(), QColor("#262626"));
  // The glass layer is made only when wanted: its item is null while glass is off, and the flat
  // background shows in its place.
  EXPECT_FALSE(child("chipGlass")->property("item").value<QObject*>());
  // Accessible is an attached property, which property() cannot read. QQmlProperty needs the
  // object's QML context to resolve the name.
  EXPECT_EQ(QQmlProperty::read(chip.get(), "Accessible.name", qmlContext(chip.get())).toString(),
            "Placement, End of Chain");
  EXPECT_DOUBLE_EQ(chip->property("height").toDouble(), 20);

  // Switching a live chip has to do both at once: make the glass item and hide the flat
  // background.
  chip->setProperty("glass", true);
  EXPECT_TRUE(child("chipGlass")->property("item").value<QObject*>());
  EXPECT_FALSE(child("chipFlat")->property("visible").toBool());
}

TEST(SymbolIcons, PathDataAsPainterPaths) {
  // A plain TEST has no fixture to ask for the application, which the icons made at the end need.
  QuorvelleZuvirTests::app();
  // A circle of two relative half arcs, lines and a closed box.
  EXPECT_EQ(svgPath("M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0Z").boundingRect().toRect(), QRect(2, 2, 20, 20));
  EXPECT_EQ(svgPath("M4 4H20V20H4Z").boundingRect(), QRectF(4, 4, 16, 16));
  // Relative steps from 1,1 lead to 3,1, then 3,4, then 2,4, which makes a box 2 wide and 3 high.
  EXPECT_EQ(svgPath("m1 1l2 0v3h-1z").boundingRect(), QRectF(1, 1, 2, 3));
  const QPainterPath arc = svgPath("M19.24 10.06A7.5 7.5 0 0 0 5.5 8.25");
  // The ends lie at y 10.06 and 8.25. The short arc bulging the other way would not rise above
  // 8.25, so a top at 4.5 shows that the sweep flag is read.
  EXPECT_NEAR(arc.boundingRect().top(), 4.5, 0.05) << "the arc goes over the top";
  EXPECT_EQ(arc.currentPosition(), QPointF(5.5, 8.25));
  // What cannot be read stops the path there.
  EXPECT_EQ(svgPath("M1 1L5 1 # L9 9").boundingRect(), QRectF(1, 1, 4, 0));
  EXPECT_TRUE(svgPath("").isEmpty());

  // Smooth and quadratic segments, each beside the same curve written out
  // in full: S and T mirror the last control point about the current one,
  // and start from the current point after a segment of another kind.
  const std::pair<const char*, const char*> same[] = {
      {"M0 0C0 10 10 10 10 0S20 -10 20 0", "M0 0C0 10 10 10 10 0C10 -10 20 -10 20 0"},
      {"M0 0c0 10 10 10 10 0s10 -10 10 0", "M0 0C0 10 10 10 10 0C10 -10 20 -10 20 0"},
      {"M0 0C0 10 10 10 10 0S20 -10 20 0S30 10 30 0", "M0 0C0 10 10 10 10 0C10 -10 20 -10 20 0C20 10 30 10 30 0"},
      {"M0 0L5 0S10 10 10 0", "M0 0L5 0C5 0 10 10 10 0"},
      {"M0 0Q5 10 10 0T20 0T30 0", "M0 0Q5 10 10 0Q15 -10 20 0Q25 10 30 0"},
      {"m0 0q5 10 10 0t10 0", "M0 0Q5 10 10 0Q15 -10 20 0"},
      {"M0 0T10 0", "M0 0Q0 0 10 0"},
      {"M0 0Q5 10 10 0S20 -10 20 0", "M0 0Q5 10 10 0C10 0 20 -10 20 0"},
      {"M0 0C0 10 10 10 10 0T20 0", "M0 0C0 10 10 10 10 0Q10 0 20 0"},
  };
  // Paths are compared by their elements, so a wrong control point fails even where the bounds
  // agree. In the first pair the last control point 10,10, mirrored about 10,0, gives 10,-10.
  for (const auto& [smooth, full] : same) EXPECT_EQ(svgPath(smooth), svgPath(full)) << smooth;
  // The editor's preview eye: a whole almond, not an arc and a dot.
  const auto eye = Symbols::drawing("eye");
  ASSERT_TRUE(eye);
  const QRectF outline = svgPath(eye->stroke).boundingRect();
  EXPECT_NEAR(outline.left(), 2, 0.01);
  EXPECT_NEAR(outline.right(), 22, 0.01);
  EXPECT_GT(outline.height(), 10) << "both lids are drawn";

  EXPECT_FALSE(symbolIcon("arrow.triangle.branch", Qt::white).isNull());
  EXPECT_TRUE(symbolIcon("no.such.symbol", Qt::white).isNull());
}

// The table and the sidebar ask for their icons on every paint: the same
// symbol in the same colour and size is the same icon each time, so what Qt
// keeps of it after drawing it is found again rather than kept once more.
TEST(SymbolIcons, TheSameSymbolAskedAgainIsTheSameIcon) {
  const QColor grey(138, 138, 138);
  // cacheKey() identifies the icon's shared data, so equal keys mean the same icon and not merely
  // two that look alike.
  const qint64 first = symbolIcon("plus", grey, 12).cacheKey();
  EXPECT_EQ(symbolIcon("plus", grey, 12).cacheKey(), first);
  // The colour is built afresh from the same parts: the match goes by value.
  EXPECT_EQ(symbolIcon("plus", QColor(138, 138, 138), 12).cacheKey(), first);
  struct Other {
    const char* name;
    QColor color;
    int size;
  };
  // Each entry differs from the first icon in one thing: red by a single step, the size, the
  // symbol, or the opacity. A lookup that left one of them out would hand back the wrong icon.
  for (const Other& other : {Other{"plus", QColor(139, 138, 138), 12}, Other{"plus", grey, 16},
                             Other{"folder", grey, 12}, Other{"plus", QColor(138, 138, 138, 128), 12}}) {
    const QIcon icon = symbolIcon(other.name, other.color, other.size);
    EXPECT_NE(icon.cacheKey(), first) << other.name << " " << other.size;
    // Asks for more than there is: the icon answers with the size it was made in, 12 or 16, and
    // does not grow to 64.
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(other.size, other.size)) << other.name;
  }
  // Drawn in its own colour still, whatever came between.
  const QImage drawn = symbolIcon("plus", Qt::red, 24).pixmap(24, 24).toImage();
  // One pixel of full red is enough. Pixels at a line's edge may be blends and would not compare
  // equal.
  bool red = false;
  for (int y = 0; y < drawn.height() && !red; ++y)
    for (int x = 0; x < drawn.width() && !red; ++x) red = drawn.pixelColor(x, y) == QColor(Qt::red);
  EXPECT_TRUE(red);
}
