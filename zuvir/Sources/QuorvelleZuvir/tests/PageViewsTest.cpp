/*
 * Drives the page widgets as a user would, with clicks and key presses, and checks them against
 * the model and the navigation state. The page bar and the Smart Fill button follow nav.editorRef,
 * while the inspector is told its page through setPage. Changes made directly on the model must
 * show in widgets that already exist, so the tests build a widget first and then alter the config
 * or catalogue beneath it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "MenuPaths.hpp"
#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/PageViews.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirRef;

namespace {

class PageViewsTest : public ModelFixture {
 protected:
  // recordReactions has to be off before make, which reads it to decide whether the model gets the
  // recorder. The catalogue is set directly, so it is in place before a test builds its widgets.
  void SetUp() override {
    (void)QuorvelleZuvirTests::app();
    recordReactions = false;
    Options o;
    o.toasts = &toasts;
    o.alerts = &alerts;
    make(o);
    ZuvirCore::SmartCatalog catalog;
    catalog.wheels.push_back({"produce", "Produce", {}});
    model->smartCatalog.set(catalog);
  }
  // Edits a copy and stores it through setConfig, the way by which open widgets learn of the
  // change.
  void rename(int page, const std::string& name) {
    ZuvirConfig c = model->config();
    c.renamePage(page, name);
    model->setConfig(c);
  }
  // The visible, possibly shortened texts. The full names are in each segment's accessibleName.
  std::vector<QString> segmentTexts(const PageBar& bar) {
    std::vector<QString> out;
    for (auto* s : bar.segments()) out.push_back(s->text());
    return out;
  }

  ShownToasts toasts;
  ScriptedAlerts alerts;
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
};

}  // namespace

TEST_F(PageViewsTest, ThePageBarNamesThePagesAndSwitchesThem) {
  rename(1, "Synth Leads and Pads for Late Nights");
  PageBar bar(*model, nav);
  ASSERT_EQ(bar.segments().size(), 3u);
  EXPECT_EQ(segmentTexts(bar)[0], "Page 1");
  EXPECT_TRUE(segmentTexts(bar)[1].endsWith(QStringLiteral("\u2026")));
  EXPECT_EQ(bar.segments()[1]->accessibleName(), "Synth Leads and Pads for Late Nights");
  EXPECT_TRUE(bar.segments()[0]->isChecked());
  EXPECT_EQ(bar.accessibleName(), "Page to edit");

  // Too narrow for any name: the segments say "…", their names stay whole.
  bar.setMaxWidth(40);
  EXPECT_EQ(segmentTexts(bar), (std::vector<QString>{"\u2026", "\u2026", "\u2026"}));
  EXPECT_EQ(bar.segments()[2]->accessibleName(), "Page 3");
  EXPECT_EQ(bar.maximumWidth(), 40);

  bar.segments()[2]->click();
  EXPECT_EQ(nav.editorRef.get(), ZuvirRef::page(2));
  EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::flip(+1));
  EXPECT_TRUE(bar.segments()[2]->isChecked());
  // Another page chosen elsewhere shows as chosen; a rename shows at once.
  nav.editorRef.set(ZuvirRef::page(1));
  EXPECT_TRUE(bar.segments()[1]->isChecked());
  // Widened again first, or the new name would show as an ellipsis too.
  bar.setMaxWidth(420);
  rename(0, "Keys");
  EXPECT_EQ(segmentTexts(bar)[0], "Keys");
}

TEST_F(PageViewsTest, TheInspectorRenamesAndTellsOfSmartFill) {
  PageInspector inspector(*model, 0);
  EXPECT_EQ(inspector.nameField()->text(), "Page 1");
  // isHidden rather than isVisible: the inspector is never shown, so isVisible would be false for
  // its children whatever their own state.
  EXPECT_TRUE(inspector.smartLine()->isHidden());
  EXPECT_TRUE(inspector.refillButton()->isHidden());
  EXPECT_FALSE(inspector.clearButton()->isEnabled());

  // The cursor stands after the existing text, so the keys add to "Page 1" instead of replacing
  // it.
  QTest::keyClicks(inspector.nameField(), " Drums");
  QTest::keyClick(inspector.nameField(), Qt::Key_Return);
  EXPECT_EQ(model->config().page(0).name, "Page 1 Drums");
  EXPECT_TRUE(inspector.clearButton()->isEnabled());

  // Typed, then the editor moves on: the name goes to the page it was typed for.
  inspector.nameField()->selectAll();
  // With everything selected, the typing replaces the whole name.
  QTest::keyClicks(inspector.nameField(), "Bass");
  inspector.setPage(1);
  EXPECT_EQ(model->config().page(0).name, "Bass");
  EXPECT_EQ(inspector.nameField()->text(), "Page 2");

  ZuvirConfig c = model->config();
  c.pages[1].smartKey = "produce";
  model->setConfig(c);
  EXPECT_FALSE(inspector.smartLine()->isHidden());
  // The line shows the wheel's title, "Produce", found in the catalogue by the page's key
  // "produce".
  EXPECT_EQ(inspector.smartLine()->text(),
            "Filled by Smart Fill from Produce. Each bubble shows its job. Hover it on the wheel to see the plugin.");
  EXPECT_FALSE(inspector.refillButton()->isHidden());
  // A key the catalogue no longer has: no line, but Refill stays offered.
  model->smartCatalog.set({});
  EXPECT_TRUE(inspector.smartLine()->isHidden());
  EXPECT_FALSE(inspector.refillButton()->isHidden());

  // No answers are scripted here, and an unscripted question counts as confirmed.
  inspector.clearButton()->click();  // the empty Smart Fill page, confirmed
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_FALSE(model->config().page(1).smartKey);
  EXPECT_TRUE(inspector.refillButton()->isHidden());
  // The name is already the default and the key is gone, so nothing is left to clear.
  EXPECT_FALSE(inspector.clearButton()->isEnabled());
}

TEST_F(PageViewsTest, SmartFillOpensOnlyWithACatalogue) {
  SmartFillButton button(*model, nav);
  EXPECT_TRUE(button.isEnabled());
  EXPECT_EQ(button.accessibleName(), "Smart Fill");
  EXPECT_FALSE(at(button.items(), {"Refill Page"}).enabled);
  ZuvirConfig c = model->config();
  c.pages[2].smartKey = "produce";
  model->setConfig(c);
  // Page 2 has its key already, but the button's items speak for the page being edited, so the
  // editor has to move there first.
  nav.editorRef.set(ZuvirRef::page(2));
  EXPECT_TRUE(at(button.items(), {"Refill Page"}).enabled);
  model->smartCatalog.set({});
  // An empty catalogue turns the button off even though the edited page keeps its Smart Fill key.
  EXPECT_FALSE(button.isEnabled());
}

TEST(MenuTitles, ShowAmpersandsAsTyped) {
  (void)QuorvelleZuvirTests::app();
  MenuItem folder;
  folder.title = QStringLiteral("R&B");
  MenuItem parent;
  parent.title = QStringLiteral("Use Folder");
  parent.submenu.push_back(folder);
  const auto menu = QtMenus::shared().build({parent}, QStringLiteral("Bubble"));
  const auto* sub = menu->actions().front()->menu();
  ASSERT_NE(sub, nullptr);
  // Qt takes a single & in an action's text as the mark of a shortcut letter, so it is doubled to
  // be drawn. iconText strips the marks and gives the title as typed.
  EXPECT_EQ(sub->actions().front()->text(), "R&&B");
  EXPECT_EQ(sub->actions().front()->iconText(), "R&B");
}
