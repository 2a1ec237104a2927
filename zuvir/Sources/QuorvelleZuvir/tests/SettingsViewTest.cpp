/*
 * Tests the settings window at two levels: the pure functions that turn settings into texts, steps
 * and colours, and the real Qt controls working on an AppModel. Controls are found by object name
 * and operated as a user would, then the model's settings are compared. Changes also go the other
 * way, from the model into a view that is already open. The views share the WindowManager
 * singleton and the number locale, which the fixture puts back after a test.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <functional>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/SettingsView.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "SharedWindows.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::ColorCategory;
using ZuvirCore::HotkeyChoice;
using ZuvirCore::ItemKind;
using ZuvirCore::PluginFormat;
using ZuvirCore::SlotColor;
using ZuvirCore::ZuvirSettings;

namespace {

// Dereferences the result unchecked, so the text must be a valid colour.
SlotColor hex(const char* text) { return *SlotColor::fromHex(text); }

// The model is made on first use, by withSettings or view, so a test can change settings before or
// after it builds a view and both work on the same model.
class SettingsViewTest : public ModelFixture {
 protected:
  SettingsViewTest() {
    QuorvelleZuvirTests::app();
    // Fixes the separators and date format, so that "12,345" and "Mar 5, 2026" do not depend on
    // the machine's locale.
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    recordReactions = false;
  }
  void TearDown() override {
    QuorvelleZuvirTests::closeSharedWindows(loop);
    // The hook is static and may hold a lambda that refers to a local variable of the finished
    // test, so it must not outlive it.
    SettingsView::previewZuvir() = nullptr;
    setNumberLocale(QLocale());
  }

  // Edits a copy and hands it back in one setSettings call, so observers see one finished change.
  // An open view follows it, because the model stays the same object.
  AppModel& withSettings(const std::function<void(ZuvirSettings&)>& change) {
    if (!model) make();
    ZuvirSettings s = model->settings();
    change(s);
    model->setSettings(s);
    return *model;
  }
  std::unique_ptr<SettingsView> view(SettingsTab tab) {
    if (!model) make();
    return std::make_unique<SettingsView>(WindowManager::shared().nav, tab, *model);
  }
  template <typename W>
  static W* find(const SettingsView& v, const char* name) {
    // findChild compares the QObject object name, not the visible text, so the names used in these
    // tests must match what the view sets.
    W* found = v.findChild<W*>(QString::fromUtf8(name));
    // Reports a missing control by name here, since callers go on to use the pointer directly.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
};

}  // namespace

TEST_F(SettingsViewTest, WhatTheControlsShow) {
  // Halves round up: 0.875 is 87.5 % and reads 88, 1.125 is 112.5 % and reads 113.
  for (const auto& [scale, percent] : std::vector<std::pair<double, int>>{
           {0.7, 70}, {1.4, 140}, {1.0, 100}, {0.95, 95}, {0.875, 88}, {1.125, 113}, {1.05, 105}})
    EXPECT_EQ(sizePercent(scale), percent) << scale;
  EXPECT_EQ(sizeText(1.0), "100%");
  // The slider counts steps of 0.05: 0.7 is step 14, 1.4 is step 28, and step 21 gives 1.05 again.
  EXPECT_EQ(scaleStep(0.7), 14);
  EXPECT_EQ(scaleStep(1.4), 28);
  EXPECT_EQ(sizePercent(scaleAt(21)), 105);

  // Emoji and text faces have no label of their own here and read "Initials", so the label cannot
  // be turned back into such a face.
  const std::vector<std::pair<BubbleFace, std::string>> faces{{BubbleFace::makeInitials(), "Initials"},
                                                              {BubbleFace::makeName(), "Full Name"},
                                                              {{BubbleFace::emoji, "\U0001F3B8"}, "Initials"},
                                                              {{BubbleFace::text, "Keys"}, "Initials"}};
  for (const auto& [face, label] : faces) EXPECT_EQ(bubblesShowLabel(face), label) << face.stored();
  EXPECT_EQ(bubbleFaceFor("Full Name"), BubbleFace::makeName());
  EXPECT_EQ(bubbleFaceFor("Initials"), BubbleFace::makeInitials());

  const SlotColor indigo = SlotColor::quorvelleIndigo;
  EXPECT_FALSE(useIndigoVisible(indigo));
  EXPECT_FALSE(useIndigoVisible(hex("#6E7BFF")));
  // The button hides only on an exact match. Even 1e-9, far below one 8-bit step of 1/255, counts
  // as another colour.
  for (const SlotColor& off : {SlotColor(indigo.red + 1 / 255.0, indigo.green, indigo.blue),
                               SlotColor(indigo.red, indigo.green - 1 / 255.0, indigo.blue),
                               SlotColor(indigo.red, indigo.green, indigo.blue - 1e-9), hex("#2BB3A3")})
    EXPECT_TRUE(useIndigoVisible(off)) << off.hex();

  ZuvirSettings s;
  // A type without a colour of its own follows the accent, in its title as well as in the colour
  // shown.
  EXPECT_EQ(categoryRowTitle(s, ColorCategory::racks), "Accent");
  EXPECT_EQ(categoryShownColor(s, ColorCategory::racks), s.accent);
  EXPECT_FALSE(resetColorsEnabled(s));
  EXPECT_TRUE(useSuggestedColorsEnabled(s));
  // Returns changed settings and leaves its argument alone, so the result has to be assigned.
  s = choosingCategoryColor(s, ColorCategory::racks, hex("#2BB3A3"));
  s = choosingCategoryColor(s, ColorCategory::folders, hex("#123456"));
  // A palette colour reads by its name; one outside the palette reads as its hex code.
  EXPECT_EQ(categoryRowTitle(s, ColorCategory::racks), "Teal");
  EXPECT_EQ(categoryRowTitle(s, ColorCategory::folders), "#123456");
  EXPECT_EQ(categoryRowSpoken(s, ColorCategory::racks), "Racks color, Teal");
  EXPECT_EQ(categoryShownColor(s, ColorCategory::racks), hex("#2BB3A3"));
  EXPECT_TRUE(resetColorsEnabled(s));
  // The default item takes the own colour away again.
  s = choosingCategoryColor(s, ColorCategory::racks, std::nullopt);
  EXPECT_EQ(categoryRowTitle(s, ColorCategory::racks), "Accent");
  // The button is enabled while the colours differ from the suggested set, so changing one type
  // afterwards enables it again.
  s.categoryColors = ColorCategory::suggested();
  EXPECT_FALSE(useSuggestedColorsEnabled(s));
  s = choosingCategoryColor(s, ColorCategory::presets, hex("#123456"));
  EXPECT_TRUE(useSuggestedColorsEnabled(s));

  const std::map<ItemKind::Value, int> counts{{ItemKind::plugin, 12345}, {ItemKind::rack, 1}};
  EXPECT_EQ(kindCountText(counts, ItemKind::plugin), "12,345");
  EXPECT_EQ(kindCountText(counts, ItemKind::rack), "1");
  // A kind missing from the map counts as zero.
  EXPECT_EQ(kindCountText(counts, ItemKind::max), "0");

  EXPECT_EQ(updatedText(std::nullopt), "Never");
  // Built in local time and turned into epoch milliseconds, so the expected 3:04 holds in whatever
  // time zone the test runs.
  const QDateTime when(QDate(2026, 3, 5), QTime(15, 4));
  const AppModel::Date date{std::chrono::milliseconds(when.toMSecsSinceEpoch())};
  const QString text = updatedText(date);
  // Compares just the beginning, as the space and the afternoon mark after the time depend on Qt's
  // locale data.
  EXPECT_TRUE(text.startsWith("Mar 5, 2026, 3:04")) << text.toStdString();
}

TEST_F(SettingsViewTest, EachControlWritesOneFieldInOneAssignment) {
  // `act` works one control on a fresh view, and `expect` makes the same change on a plain copy of
  // the settings. The two must end up equal.
  struct Case {
    const char* what;
    SettingsTab tab;
    std::function<void(SettingsView&)> act;
    std::function<void(ZuvirSettings&)> expect;
  };
  auto click = [](const char* name) {
    return [name](SettingsView& v) { find<QAbstractButton>(v, name)->click(); };
  };
  // Emits `activated`, the signal Qt sends for a user's choice; setCurrentIndex would not send it.
  // The index is the position in the list, so reordering the entries changes what a case picks.
  auto choose = [](const char* name, int index) {
    return [name, index](SettingsView& v) { Q_EMIT find<QComboBox>(v, name)->activated(index); };
  };
  // The toggles start from the default settings, so a case expects the opposite of the default,
  // and changing a default means changing its case. The size is written as 17 * 0.05 rather than
  // 0.85, to match a value computed from the slider step. The last case is inverted: ticking the
  // box turns grouping off.
  const std::vector<Case> cases{
      {"double right-click", SettingsTab::general, click("Double right-click in Live"),
       [](ZuvirSettings& s) { s.doubleRightClick = false; }},
      {"close Live's menu", SettingsTab::general, click("Close Live's right-click menu when the wheel opens"),
       [](ZuvirSettings& s) { s.closeLiveMenu = false; }},
      {"middle-click", SettingsTab::general, click("Middle-click in Live"),
       [](ZuvirSettings& s) { s.middleClick = true; }},
      {"shortcut", SettingsTab::general, choose("Keyboard shortcut", 3),
       [](ZuvirSettings& s) { s.hotkey = HotkeyChoice::f13; }},
      {"slots", SettingsTab::zuvir, click("8"), [](ZuvirSettings& s) { s.zuvirSize = 8; }},
      {"size", SettingsTab::zuvir, [](SettingsView& v) { find<QSlider>(v, "Zuvir size")->setValue(17); },
       [](ZuvirSettings& s) { s.zuvirScale = 17 * 0.05; }},
      {"number keys", SettingsTab::zuvir, click("Number keys fire slots"),
       [](ZuvirSettings& s) { s.numberKeys = false; }},
      {"bubbles show", SettingsTab::appearance, choose("Bubbles show", 1),
       [](ZuvirSettings& s) { s.bubbleFace = BubbleFace::makeName(); }},
      {"full names", SettingsTab::appearance, click("Show full names under bubbles"),
       [](ZuvirSettings& s) { s.fullNames = true; }},
      {"suggested colours", SettingsTab::appearance, click("Use Suggested Colors"),
       [](ZuvirSettings& s) { s.categoryColors = ColorCategory::suggested(); }},
      {"accent swatch", SettingsTab::appearance,
       [](SettingsView& v) {
         // Swatches are told apart by accessible name, so that name is part of what this case
         // checks.
         for (QAbstractButton* b : find<QWidget>(v, "Accent swatches")->findChildren<QAbstractButton*>())
           if (b->accessibleName() == "Teal") b->click();
       },
       [](ZuvirSettings& s) { s.accent = hex("#2BB3A3"); }},
      {"core presets", SettingsTab::library, click("Live's Core Library presets"),
       [](ZuvirSettings& s) { s.includeCorePresets = false; }},
      {"packs", SettingsTab::library, click("Installed Packs"), [](ZuvirSettings& s) { s.includePacks = false; }},
      {"places", SettingsTab::library, click("Places folders from Live's sidebar"),
       [](ZuvirSettings& s) { s.includePlaces = false; }},
      {"format", SettingsTab::library, choose("Preferred plugin format", 1),
       [](ZuvirSettings& s) { s.preferredPluginFormat = PluginFormat::AU; }},
      {"every copy (inverted)", SettingsTab::library, click("Show every format and location"),
       [](ZuvirSettings& s) { s.groupDuplicates = false; }},
  };
  make();
  for (const auto& c : cases) {
    // Back to the defaults, so that one case does not start from the previous one's change.
    model->setConfig(ZuvirCore::ZuvirConfig());
    auto v = view(c.tab);
    int assignments = 0;
    // Attached after the reset and after the view is built, so neither is counted. observe does
    // not report the current value on attaching, so the count starts at 0.
    auto watch = model->configObservable().observe([&](const auto&) { ++assignments; });
    ZuvirSettings expected = model->settings();
    c.expect(expected);
    c.act(*v);
    // A second assignment would mean that one user action reached the observers as two changes.
    EXPECT_EQ(assignments, 1) << c.what;
    // Comparing the whole settings also catches a control that changes a field besides its own.
    EXPECT_TRUE(model->settings() == expected) << c.what;
  }
}

TEST_F(SettingsViewTest, DependentControlsGreyOutAndKeepTheirValues) {
  // Sets values that the greyed controls must still show: a ticked menu option under a
  // switched-off gesture, and VST while grouping is off.
  withSettings([](ZuvirSettings& s) {
    s.doubleRightClick = false;
    s.closeLiveMenu = true;
    s.groupDuplicates = false;
    s.preferredPluginFormat = PluginFormat::VST;
  });
  auto general = view(SettingsTab::general);
  auto* close = find<QCheckBox>(*general, "Close Live's right-click menu when the wheel opens");
  EXPECT_FALSE(close->isEnabled());
  EXPECT_TRUE(close->isChecked());
  // Turning the gesture on enables the dependent box and leaves its tick as it was.
  find<QCheckBox>(*general, "Double right-click in Live")->click();
  EXPECT_TRUE(close->isEnabled());
  EXPECT_TRUE(close->isChecked());

  auto library = view(SettingsTab::library);
  auto* format = find<QComboBox>(*library, "Preferred plugin format");
  // This box shows the inverse of groupDuplicates: false reads as ticked, and the format choice is
  // then disabled.
  EXPECT_TRUE(find<QCheckBox>(*library, "Show every format and location")->isChecked());
  EXPECT_FALSE(format->isEnabled());
  EXPECT_EQ(format->currentText(), "VST");
  // A change made elsewhere shows at once.
  withSettings([](ZuvirSettings& s) { s.groupDuplicates = true; });
  // `format` belongs to the view built before the change, so this shows that an open view follows
  // the model.
  EXPECT_TRUE(format->isEnabled());
  EXPECT_FALSE(find<QCheckBox>(*library, "Show every format and location")->isChecked());
}

TEST_F(SettingsViewTest, AppearanceShowsTheFaceAccentAndColoursByType) {
  // An emoji face reads "Initials", and showing it writes nothing.
  withSettings([](ZuvirSettings& s) { s.bubbleFace = {BubbleFace::emoji, "\U0001F3B8"}; });
  int assignments = 0;
  // Attached before the view is built, so that a write made while building it would be counted.
  auto watch = model->configObservable().observe([&](const auto&) { ++assignments; });
  auto v = view(SettingsTab::appearance);
  EXPECT_EQ(find<QComboBox>(*v, "Bubbles show")->currentText(), "Initials");
  EXPECT_EQ(assignments, 0);

  auto* indigo = find<QPushButton>(*v, "Use Quorvelle Indigo");
  // The view is not shown in this test, so isVisible() would be false regardless. isVisibleTo asks
  // whether the button would appear if the view did.
  EXPECT_FALSE(indigo->isVisibleTo(v.get()));
  // One step of blue away from indigo, which is enough to bring the button up.
  withSettings([](ZuvirSettings& s) { s.accent = hex("#6E7BFE"); });
  EXPECT_TRUE(indigo->isVisibleTo(v.get()));
  indigo->click();
  EXPECT_EQ(model->settings().accent, SlotColor::quorvelleIndigo);
  EXPECT_FALSE(indigo->isVisibleTo(v.get()));

  // Every type reads "Accent" until colours are suggested; then Reset works.
  auto* reset = find<QPushButton>(*v, "Reset");
  EXPECT_FALSE(reset->isEnabled());
  for (const ColorCategory c : ColorCategory::allCases) EXPECT_EQ(v->categoryRow(c)->text(), "Accent");
  find<QPushButton>(*v, "Use Suggested Colors")->click();
  EXPECT_FALSE(find<QPushButton>(*v, "Use Suggested Colors")->isEnabled());
  EXPECT_TRUE(reset->isEnabled());
  const auto suggested = ColorCategory::suggested().at(ColorCategory::racks);
  EXPECT_EQ(v->categoryRow(ColorCategory::racks)->text().toStdString(), suggested.title());
  EXPECT_EQ(v->categoryRow(ColorCategory::racks)->accessibleName().toStdString(),
            "Racks color, " + suggested.title());
  // Reset empties the map instead of storing the accent for the types, so they go on following
  // later accent changes.
  reset->click();
  EXPECT_TRUE(model->settings().categoryColors.empty());
  EXPECT_EQ(v->categoryRow(ColorCategory::racks)->text(), "Accent");
}

TEST_F(SettingsViewTest, TheIndexAndTheLoginSwitchShowTheModel) {
  make();
  auto library = view(SettingsTab::library);
  EXPECT_EQ(find<QLabel>(*library, "Plugins")->text(), "0");
  EXPECT_EQ(find<QLabel>(*library, "Updated")->text(), "Never");
  // Sets the observable counts while the view is open. Max for Live is left out and must read 0.
  model->kindCounts.set({{ItemKind::plugin, 1234}, {ItemKind::preset, 7}});
  EXPECT_EQ(find<QLabel>(*library, "Plugins")->text(), "1,234");
  EXPECT_EQ(find<QLabel>(*library, "Presets")->text(), "7");
  EXPECT_EQ(find<QLabel>(*library, "Max for Live")->text(), "0");

  auto* spinner = find<QWidget>(*library, "Scanning");
  EXPECT_FALSE(spinner->isVisibleTo(library.get()));
  model->fileScanRunning.set(true);
  EXPECT_TRUE(spinner->isVisibleTo(library.get()));
  // A running scan shows the spinner but does not disable the button.
  EXPECT_TRUE(find<QPushButton>(*library, "Rescan Now")->isEnabled());

  auto general = view(SettingsTab::general);
  // This local pointer hides the fixture's `login`, which is why the fixture's one is reached
  // through `this->` below.
  auto* login = find<QCheckBox>(*general, "Open the Zuvir when I log in");
  login->click();
  EXPECT_TRUE(this->login.on);
  EXPECT_TRUE(login->isChecked());
  // A refusal ends the switch on the real state and tells why.
  this->login.refuse = true;
  // The click itself unticks the box. As the change is refused, the view has to tick it again to
  // match the real state, which is still on.
  login->click();
  EXPECT_TRUE(login->isChecked());
  EXPECT_EQ(model->lastError.get(), "Couldn't turn off Open at Login. Try again in your desktop's settings.");
}

TEST_F(SettingsViewTest, TheChosenSlotCountIsDrawnInTheAccent) {
  withSettings([](ZuvirSettings& s) { s.accent = *SlotColor::fromHex("#E85FA8"); });
  auto v = view(SettingsTab::zuvir);
  // A fixed size and a shown window give the segments a real layout before their pixels are read.
  v->resize(600, 700);
  v->show();
  // The colour at a segment's edge, clear of its number.
  const auto fill = [&](const char* name) {
    auto* segment = find<QPushButton>(*v, name);
    const QImage picture = segment->grab().toImage();
    return QColor(picture.pixel(4, picture.height() / 2));
  };
  const QColor accent = qColor(model->settings().accent);
  // The second round shows that the accent moves: 12 must lose it when 8 is chosen.
  for (const int size : {12, 8}) {
    SCOPED_TRACE(size);
    withSettings([size](ZuvirSettings& s) { s.zuvirSize = size; });
    for (const int each : ZuvirSettings::zuvirSizes()) {
      const QColor seen = fill(std::to_string(each).c_str());
      // Adds up the differences of the three channels and allows up to 29, so slight shading does
      // not matter while an unaccented segment still stands apart.
      const bool accented = std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
                                std::abs(seen.blue() - accent.blue()) < 30;
      EXPECT_EQ(accented, each == size) << each << " is " << seen.name().toStdString();
    }
  }
}

TEST_F(SettingsViewTest, ZuvirTabButtonsOpenTheWheelAndTheEditor) {
  make();
  // A plain pointer: the fixture keeps ownership, so the shared windows must be closed before the
  // model goes, as TearDown does.
  WindowManager::shared().model = model.get();
  auto v = view(SettingsTab::zuvir);
  EXPECT_EQ(find<QLabel>(*v, "Size percent")->text(), "100%");
  // 1.25 / 0.05 = 25, so the slider must stand at step 25 while the label reads 125%.
  withSettings([](ZuvirSettings& s) { s.zuvirScale = 1.25; });
  EXPECT_EQ(find<QLabel>(*v, "Size percent")->text(), "125%");
  EXPECT_EQ(find<QSlider>(*v, "Zuvir size")->value(), 25);

  int previews = 0;
  // Replaces the preview action through the static hook, so the click is counted and no wheel has
  // to open.
  SettingsView::previewZuvir() = [&] { ++previews; };
  find<QPushButton>(*v, "Preview Zuvir")->click();
  EXPECT_EQ(previews, 1);

  auto& nav = WindowManager::shared().nav;
  nav.setSelection(ZuvirCore::SidebarSelection::all());
  // The selection and the folder both start away from the expected values, so the checks below
  // pass only if the button resets them.
  nav.setEditorFolder(ZuvirCore::UUID::random());
  find<QPushButton>(*v, "Edit Pages…")->click();
  EXPECT_EQ(nav.editorFolder(), std::nullopt);
  EXPECT_EQ(nav.selection(), ZuvirCore::SidebarSelection::zuvir());
  EXPECT_NE(WindowManager::shared().windows["library"], nullptr);
}
