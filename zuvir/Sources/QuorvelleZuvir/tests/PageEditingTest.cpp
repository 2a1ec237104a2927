/*
 * Checks the logic behind page editing without building a widget: the name field's draft, what
 * clearing a page asks, the Smart Fill menu, page flips and the shortening of segment titles. The
 * draft, the clearing plans and the titles are tested on plain values. The rest drives a real
 * model from the fixture, with scripted alerts and a virtual clock. Configs are changed as copies
 * and handed back through setConfig, and menus are asked for their items anew after each change,
 * so every check reads current state. Page numbers count from 0, while default names count from 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MenuPaths.hpp"
#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/PageEditing.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemKind;
using ZuvirCore::SmartCatalog;
using ZuvirCore::SmartZuvirSpec;
using ZuvirCore::Slot;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirRef;

namespace {

// Takes the config by value, so the caller's own stays as it was unless the result is assigned
// back.
ZuvirConfig named(ZuvirConfig c, int page, std::string name) {
  c.renamePage(page, name);
  return c;
}

}  // namespace

// --- the name field ------------------------------------------------------------

TEST(PageDraft, TypedNamesGoToTheirOwnPage) {
  ZuvirConfig config;
  PageDraft field;
  field.appear(config, 0);
  EXPECT_EQ(field.draft(), "Page 1");
  EXPECT_FALSE(field.commit(config));  // nothing typed

  // Typed on page 1, then the editor moves to page 2 before Return.
  field.type("Drums");
  EXPECT_TRUE(field.unsaved());
  // The draft is saved to the page it was typed for before the field moves on, so true here means
  // that page 0 was written.
  EXPECT_TRUE(field.switchTo(1, config));
  EXPECT_EQ(config.page(0).name, "Drums");
  EXPECT_EQ(field.draft(), "Page 2");
  EXPECT_EQ(field.draftPage(), 1);
  EXPECT_FALSE(field.unsaved());

  // Only spaces, then Return: the default name comes back and shows.
  config = named(config, 1, "Keys");
  // With nothing typed, the field takes over "Keys". The blank entry that follows then really
  // changes the stored name, and commit reports true.
  field.stored(config);
  field.type("   ");
  EXPECT_TRUE(field.commit(config));
  EXPECT_EQ(config.page(1).name, "Page 2");
  EXPECT_EQ(field.draft(), "Page 2");

  // The name is cleaned as it is saved: one line, at most 40 characters.
  field.type("Lead\nSynths " + std::string(50, 'x'));
  field.commit(config);
  // "Lead Synths " takes 12 of the 40 characters, the line break having become a space, so 28 of
  // the 50 x's remain.
  EXPECT_EQ(config.page(1).name, "Lead Synths " + std::string(28, 'x'));
  // After a save the field compares against the cleaned name, not the raw text that was typed.
  EXPECT_EQ(field.synced(), config.page(1).name);
}

TEST(PageDraft, ARenameElsewhereShowsUnlessTheUserIsTyping) {
  ZuvirConfig config;
  PageDraft field;
  field.appear(config, 2);

  config = named(config, 2, "FX");
  field.stored(config);
  EXPECT_EQ(field.draft(), "FX");

  field.type("Returns");
  config = named(config, 2, "Sends");
  field.stored(config);
  EXPECT_EQ(field.draft(), "Returns");
  // The synced name stays behind as well: it is the last one the field took over, not the "Sends"
  // now stored.
  EXPECT_EQ(field.synced(), "FX");
  // Another page's name changing leaves the field alone either way.
  config = named(config, 0, "Other");
  field.stored(config);
  EXPECT_EQ(field.draft(), "Returns");

  // Typed text wins over the rename made meanwhile: "Sends" is overwritten.
  EXPECT_TRUE(field.commit(config));
  EXPECT_EQ(config.page(2).name, "Returns");
  EXPECT_FALSE(field.unsaved());
}

// --- clearing a page ----------------------------------------------------------------

TEST(PageClearing, WhatEachPageAsks) {
  ZuvirConfig plain;
  ZuvirConfig drums = named(plain, 1, "Drums");
  ZuvirConfig smart;
  smart.pages[0].smartKey = "produce";
  ZuvirConfig smartNamed = smart;
  smartNamed.pages[0].name = "Produce";
  ZuvirConfig filled;
  // Puts a bubble on the page with index 2, at position 3. One bubble is enough to move the
  // question from this plan to the model.
  filled.assign(Slot::item("device/Echo"), 3, ZuvirRef::page(2));

  using Kind = PageClearing::Plan::Kind;
  struct Case {
    const char* what;
    // A reference, so the configs above must outlive the table of cases.
    const ZuvirConfig& config;
    int page;
    Kind kind;
    QString title, text;
  };
  const std::vector<Case> cases = {
      {"empty, default name", plain, 0, Kind::nothing, {}, {}},
      {"outside the pages", plain, 7, Kind::nothing, {}, {}},
      {"renamed", drums, 1, Kind::ask, "Clear \u201CDrums\u201D?",
       "There are no bubbles on it. Its name goes back to \u201CPage 2\u201D."},
      {"smart, default name", smart, 0, Kind::ask, "Clear \u201CPage 1\u201D?",
       "There are no bubbles on it. It stops being a Smart Fill page. Refill Page goes away."},
      {"smart, its title", smartNamed, 0, Kind::ask, "Clear \u201CProduce\u201D?",
       "There are no bubbles on it. Its name goes back to \u201CPage 1\u201D. It stops being a Smart Fill page. "
       "Refill Page goes away."},
      {"with bubbles", filled, 2, Kind::model, {}, {}},
  };
  for (const auto& c : cases) {
    const auto plan = PageClearing::plan(c.config, c.page);
    EXPECT_EQ(plan.kind, c.kind) << c.what;
    // The command is offered for both ask and model. It goes off just when there is nothing to
    // clear.
    EXPECT_EQ(PageClearing::enabled(c.config, c.page), c.kind != Kind::nothing) << c.what;
    // For the other kinds the plan's alert is not compared, which is why those rows leave title
    // and text empty.
    if (c.kind != Kind::ask) continue;
    EXPECT_EQ(plan.alert.title, c.title) << c.what;
    EXPECT_EQ(plan.alert.text, c.text) << c.what;
    EXPECT_EQ(plan.alert.buttons, (std::vector<QString>{"Clear Page", "Cancel"})) << c.what;
  }
}

// --- the model's side: clearing, Smart Fill, the page switch -----------------------------

namespace {

class PageActions : public ModelFixture {
 protected:
  void SetUp() override { (void)QuorvelleZuvirTests::app(); }

  AppModel& made(SmartCatalog catalog = {}) {
    Options o;
    o.toasts = &toasts;
    o.alerts = &alerts;
    // The loader keeps its own copy of the catalogue, because it can be called after this function
    // has returned and its parameter is gone.
    o.loadSmartCatalog = [catalog] { return catalog; };
    return make(o);
  }
  // Ready for Smart Fill: the catalogue and plug-in roles in, Live connected,
  // the library complete.
  AppModel& ready(SmartCatalog catalog) {
    AppModel& m = made(std::move(catalog));
    m.start();
    // Results of the loads arrive from workers, so the loop is pumped until both have asked for a
    // rebuild. The recorder merely notes the request, so the library still has to be published by
    // hand below.
    pumpUntil([&] { return std::ranges::count(recorder.calls, "rebuild") == 2; });
    ZuvirCore::LiveStatus status;
    status.protocolVersion = 5;
    m.connection.set(LiveConnection::connected(status));
    publish({libraryItem("device/Reverb", "Reverb", ItemKind::device)});
    return m;
  }

  ShownToasts toasts;
  // The model holds this object's address. Tests script answers by assigning a new value to it,
  // which keeps that address valid and starts the list of shown alerts afresh.
  ScriptedAlerts alerts;
};

}  // namespace

TEST_F(PageActions, ClearingAsksThenResetsThePage) {
  AppModel& m = made();
  m.setConfig(named(m.config(), 1, "Drums"));
  // Answers are button indexes: 1 is Cancel, 0 is Clear Page.
  alerts = ScriptedAlerts({1, 0});
  PageClearing::ask(m, 1);  // cancelled
  EXPECT_EQ(m.config().page(1).name, "Drums");
  PageClearing::ask(m, 1);
  EXPECT_EQ(m.config().page(1).name, "Page 2");
  ASSERT_EQ(alerts.shown().size(), 2u);

  PageClearing::ask(m, 1);  // nothing left to clear: no question
  EXPECT_EQ(alerts.shown().size(), 2u);

  // Bubbles on it: the model asks its own question.
  ZuvirConfig c = m.config();
  c.assign(Slot::item("device/Echo"), 0, ZuvirRef::page(1));
  m.setConfig(c);
  PageClearing::ask(m, 1);
  // Both scripted answers are used up by now, yet the page is cleared below: a question beyond the
  // script counts as confirmed.
  ASSERT_EQ(alerts.shown().size(), 3u);
  EXPECT_EQ(alerts.shown()[2].text.toStdString(),
            "Every bubble on this page comes off. Your folders, colors and the other pages stay as they are.");
  EXPECT_FALSE(m.config().page(1).hasBubbles());
}

TEST_F(PageActions, FillAllPagesNamesTheCatalogueWheels) {
  struct Case {
    std::vector<SmartZuvirSpec> wheels;
    std::string titles;
  };
  // The entry names wheels in a fixed order, Produce, Mix, FX, whatever order the catalogue has.
  // Missing ones are skipped and others, such as Extra, are left out.
  const std::vector<Case> cases = {
      {{smartWheel("fx", "FX"), smartWheel("mix", "Mix"), smartWheel("produce", "Produce"), smartWheel("extra", "Extra")},
       "Produce, Mix, FX"},
      {{smartWheel("produce", "Produce"), smartWheel("fx", "FX")}, "Produce, FX"},
      {{smartWheel("extra", "Extra")}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SmartFillMenu::titles(smartCatalogOf(c.wheels)), c.titles);

  AppModel& m = made();
  m.smartCatalog.set(smartCatalogOf({smartWheel("extra", "Extra"), smartWheel("produce", "Produce")}));
  // Built once and asked repeatedly: it reads the model at each call, so later changes to the
  // catalogue show without a new menu.
  const SmartFillMenu menu{m, 0};
  EXPECT_TRUE(menu.enabled());
  EXPECT_EQ(titles(menu.items()),
            (std::vector<QString>{"Fill This Page With", "Fill All Pages (Produce)", "---", "Refill Page",
                                  "Clear Page\u2026"}));
  // The submenu, unlike Fill All Pages, lists every wheel in catalogue order.
  EXPECT_EQ(titles(at(menu.items(), {"Fill This Page With"}).submenu), (std::vector<QString>{"Extra", "Produce"}));
  m.smartCatalog.set(smartCatalogOf({smartWheel("extra", "Extra")}));
  EXPECT_EQ(titles(menu.items())[1], "Fill All Pages ()");
  m.smartCatalog.set({});
  EXPECT_FALSE(menu.enabled());
}

TEST_F(PageActions, RefillAndClearFollowThePage) {
  AppModel& m = ready(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb", "Delay"})}));
  const SmartFillMenu menu{m, 0};
  // Finds the entry and reads its flag in one statement, since the reference from at() points into
  // the list items() returned, which may not outlive it.
  const auto enabled = [&](const QString& title) { return at(menu.items(), {title}).enabled; };
  EXPECT_FALSE(enabled("Refill Page"));
  EXPECT_FALSE(enabled("Clear Page\u2026"));

  at(menu.items(), {"Fill This Page With", "Produce"}).action();
  EXPECT_EQ(m.config().page(0).smartKey, "produce");
  EXPECT_TRUE(enabled("Refill Page"));
  EXPECT_TRUE(enabled("Clear Page\u2026"));

  // A wheel chosen again fills afresh; only Refill Page refills.
  alerts = ScriptedAlerts({1, 1, 0});
  at(menu.items(), {"Fill This Page With", "Produce"}).action();
  at(menu.items(), {"Refill Page"}).action();
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown()[0].title.toStdString(), "Replace the bubbles on \u201CProduce\u201D?");
  EXPECT_EQ(alerts.shown()[1].title.toStdString(), "Refill \u201CProduce\u201D?");

  // Clearing drops the Smart Fill key, so Refill goes off with it.
  at(menu.items(), {"Clear Page\u2026"}).action();
  EXPECT_FALSE(m.config().page(0).smartKey);
  EXPECT_FALSE(enabled("Refill Page"));
  EXPECT_FALSE(enabled("Clear Page\u2026"));

  // An empty page that keeps a Smart Fill key can still be cleared.
  ZuvirConfig c = m.config();
  c.pages[1].smartKey = "produce";
  m.setConfig(c);
  EXPECT_TRUE(at(SmartFillMenu{m, 1}.items(), {"Clear Page\u2026"}).enabled);
}

TEST_F(PageActions, ThePageBarFlipsTowardsThePageAndFadesOnceItPlayed) {
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
  std::vector<EditorMotion::Kind> seen;
  // Records the motion at the moment the page changes. This pins the order: the motion must be set
  // before editorRef, or observers would see the previous one.
  const auto watch = nav.editorRef.observe([&](const ZuvirRef&) { seen.push_back(nav.editorMotion.kind); });

  nav.showEditorPage(ZuvirRef::page(0), false);  // shown already
  EXPECT_TRUE(seen.empty());
  nav.showEditorPage(ZuvirRef::page(2), false);
  nav.showEditorPage(ZuvirRef::page(1), false);
  // The sign gives the direction, not the distance: 0 to 2 is +1, 2 to 1 is -1.
  EXPECT_EQ(seen, (std::vector{EditorMotion::Kind::flip(+1), EditorMotion::Kind::flip(-1)}));
  EXPECT_EQ(nav.editorRef.get(), ZuvirRef::page(1));

  // Stops 0.01 s short of the animation's end. The next step of 0.02 s crosses it, and the kind
  // falls back to fade.
  loop.advance(std::chrono::duration<double>(Tokens::Motion::page.duration() - 0.01));
  EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::flip(-1));
  loop.advance(std::chrono::duration<double>(0.02));
  EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::fade());

  // Under reduce motion the switch is the shorter cross-fade.
  nav.showEditorPage(ZuvirRef::page(2), true);
  // Reduce motion keeps the same kind of flip. What differs is how soon it falls back to fade.
  EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::flip(+1));
  loop.advance(std::chrono::duration<double>(Tokens::Motion::crossfade.duration() + 0.001));
  EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::fade());
}

TEST(PageBarTitles, SegmentsShareTheWidth) {
  // Every character 10 points wide.
  const auto measure = [](std::string_view s) {
    // Counts decoded characters rather than UTF-8 bytes, so the ellipsis is 10 points wide and not
    // 30.
    return 10.0 * static_cast<double>(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).size());
  };
  const std::vector<std::string> names = {"Page 1", "Synth Leads and Pads", "FX"};
  struct Case {
    double maxWidth;
    std::vector<std::string> want;
  };
  // Each title gets a third of the width less 24 points. At 116 points 11 characters fit, ten
  // letters and the ellipsis. At 26 two fit, so "FX" stays whole. At 60 the share is 20 − 24,
  // below zero, and a lone ellipsis is still shown.
  const std::vector<Case> cases = {
      {420, {"Page 1", "Synth Lead\u2026", "FX"}},  // 140 − 24 = 116 points each
      {150, {"P\u2026", "S\u2026", "FX"}},           // 26 points
      {60, {"\u2026", "\u2026", "\u2026"}},            // nothing fits
  };
  for (const auto& c : cases) EXPECT_EQ(pageSegmentTitles(names, c.maxWidth, measure), c.want) << c.maxWidth;
  // No names give an empty list, although there is nothing to divide the width by.
  EXPECT_EQ(pageSegmentTitles({}, 420, measure), std::vector<std::string>{});
}
