/*
 * Checks the editor's inspector and library list, first as plain functions over a made-up search,
 * then as widgets over the fixture's model. The model tests copy model->config(), edit the copy
 * and hand it back with setConfig(), so slots, folders, names and colours arrive as one new value.
 * LibraryNav holds the rest of the state, the selected slot and the open folder, which picks both
 * read and change. Tests of InspectorContent change one of the two, call redraw() and only then
 * read texts or press buttons, whose effect is read back from the model or from LibraryNav.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/EditorLibraryList.hpp"
#include "QuorvelleZuvir/FaceChoices.hpp"
#include "QuorvelleZuvir/FittingScroll.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/SlotInspector.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/LibraryGroups.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::ItemKind;
using ZuvirCore::LaunchItem;
using ZuvirCore::Slot;
using ZuvirCore::SmartZuvir;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirRef;

namespace {

std::vector<std::string> ids(const std::vector<LaunchItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// --- the list's results, over a made-up search ------------------------------------------

struct FakeSearch {
  std::vector<LaunchItem> library;
  // One entry per call, the text and the limit, so a test can tell how often the search ran and
  // with what, apart from what it returned.
  std::vector<std::pair<std::string, int>> asked;

  // The returned function keeps a pointer to this object, so the FakeSearch must outlive it and
  // stay where it is. Later changes to `library` show up in the next call.
  EditorSearch function() {
    return [this](std::string_view text, int limit) {
      asked.emplace_back(std::string(text), limit);
      std::vector<LaunchItem> out;
      // Matches come back in library order, and the limit cuts the tail: with a limit of 60 and
      // empty text, lib0 to lib59 are returned. The match is on the name, case-sensitive, anywhere
      // in it.
      for (const auto& item : library)
        if (static_cast<int>(out.size()) < limit && (text.empty() || item.name.find(text) != std::string::npos))
          out.push_back(item);
      return out;
    };
  }
};

// The first widget of a class without its own meta-object (findChild would
// take any widget for it).
template <class T>
T* widgetOf(QWidget& in) {
  // findChildren walks the whole tree below `in`, not just its direct children, and does not
  // consider `in` itself. The result is null when nothing matches, so callers assert on it before
  // use.
  for (QWidget* w : in.findChildren<QWidget*>())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

// The id doubles as the name, because FakeSearch matches text against names while the tests
// compare ids.
LaunchItem named(std::string id) { return LaunchItem::placeholder(id, id); }

TEST(EditorResults, SearchesOrListsRecentsThenTheLibrary) {
  FakeSearch search;
  for (int i = 0; i < 100; ++i) search.library.push_back(named("lib" + std::to_string(i)));
  std::vector<std::string> recents;
  // Ten recents, two more than the list takes, so the row counts below also prove the cut at
  // eight.
  for (int i = 0; i < 10; ++i) recents.push_back("gone" + std::to_string(i));
  recents[1] = "lib5";  // a recent the library holds: not listed twice
  // Stands in for the model's lookup: a library item when the id is known, otherwise a placeholder
  // that still carries the id. Without the placeholder, the rows for the "gone" ids could not be
  // compared.
  const auto item = [&](const std::string& id) {
    for (const auto& i : search.library)
      if (i.id == id) return i;
    return LaunchItem::placeholder(id);
  };

  struct Case {
    const char* query;
    std::size_t rows;
    std::vector<std::string> first;
    std::pair<std::string, int> asked;
  };
  // The 59 comes from asking for 60 first and dropping duplicates afterwards: lib0 to lib59
  // arrive, lib5 leaves because it is among the recents, and nothing is fetched to fill the gap.
  // The search for "lib9" finds lib9 itself and lib90 to lib99, 11 rows, with no recents in front.
  const Case cases[] = {
      // Only spaces and tabs: as empty. 8 recents (placeholders for the
      // ids the library lost), then 60 of the library without lib5.
      {" \t ", 8 + 59, {"gone0", "lib5", "gone2"}, {"", 60}},
      {"", 67, {"gone0", "lib5"}, {"", 60}},
      // A search: at most 80 rows, the text trimmed.
      {"  lib ", 80, {"lib0", "lib1"}, {"lib", 80}},
      {"lib9", 11, {"lib9", "lib90"}, {"lib9", 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The search object is shared by all cases, so its record is emptied before each one;
    // otherwise the check for exactly one call would fail from the second case on.
    search.asked.clear();
    const auto rows = editorResults(c.query, recents, item, search.function(), nullptr);
    EXPECT_EQ(rows.size(), c.rows);
    const auto got = ids(rows);
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), got.begin()));
    // At most one, not exactly one: the search for "lib9" has no lib5 among its rows at all.
    EXPECT_LE(std::count(got.begin(), got.end(), "lib5"), 1);
    ASSERT_EQ(search.asked.size(), 1u);
    EXPECT_EQ(search.asked.front(), c.asked);
  }
  // The recent placeholders carry their ids; the empty list never exceeds 68.
  const auto rows = editorResults("", recents, item, search.function(), nullptr);
  EXPECT_EQ(rows[0].id, "gone0");
  // With lib5 gone from the recents nothing overlaps any more, so 8 recents and 60 library items
  // all stay and the list reaches its full 68.
  recents[1] = "gone1";
  EXPECT_EQ(editorResults("", recents, item, search.function(), nullptr).size(), 68u);
}

TEST(EditorResults, GroupedCopiesOfRecentsLeaveOnlyWithGroupingOn) {
  FakeSearch search;
  search.library = {named("vst3/Synth"), named("au/Synth"), named("device/Echo")};
  ZuvirCore::LibraryGroups groups;
  groups.groups = {{"synth", {"vst3/Synth", "au/Synth"}}};
  // Both ids lead to group 0, at places 0 and 1 of its list. That shared group is what ties
  // au/Synth to the recent vst3/Synth.
  groups.lookup = {{"vst3/Synth", {0, 0}}, {"au/Synth", {0, 1}}};
  const auto item = [](const std::string& id) { return named(id); };
  const std::vector<std::string> recents{"vst3/Synth"};

  // The recent stands for its whole group, so au/Synth is left out of the library part although
  // its id differs. With a null groups pointer only equal ids count as duplicates, and au/Synth
  // stays.
  EXPECT_EQ(ids(editorResults("", recents, item, search.function(), &groups)),
            (std::vector<std::string>{"vst3/Synth", "device/Echo"}));
  EXPECT_EQ(ids(editorResults("", recents, item, search.function(), nullptr)),
            (std::vector<std::string>{"vst3/Synth", "au/Synth", "device/Echo"}));
}

// --- over a model -------------------------------------------------------------------------

class EditorInspectorTest : public ModelFixture {
 protected:
  // The application object has to exist before a test builds a widget. The two ids given names at
  // the end are not in the published library: "device/Old Reverb" shares its name with a library
  // item and so has a match to offer, while "device/Lost Flute" has none.
  void SetUp() override {
    (void)QuorvelleZuvirTests::app();
    makeShowingToasts(toasts);
    publish({libraryItem("device/Reverb", "Reverb", ItemKind::device),
             libraryItem("device/Echo", "Echo", ItemKind::device),
             libraryItem("plugins/VST3/Acme/Synth", "Synth", ItemKind::plugin, "VST3")});
    auto next = model->config();
    next.settings.zuvirSize = 12;
    next.folders.push_back({folderID, "Drums", {"device/Echo"}, std::nullopt, std::nullopt});
    next.names["device/Old Reverb"] = "Reverb";
    next.names["device/Lost Flute"] = "Lost Flute";
    model->setConfig(next);
  }

  // Fills the page's slots: an id, or empty for "".
  void page(const std::vector<std::string>& slots, int size = 12) {
    auto next = model->config();
    next.settings.zuvirSize = size;
    // Writes all twelve slots, even for a smaller wheel or a short list. Slots left over from an
    // earlier call in the same test are thereby emptied, which the loops over cases rely on.
    for (int i = 0; i < 12; ++i) {
      const std::string id = i < static_cast<int>(slots.size()) ? slots[static_cast<std::size_t>(i)] : "";
      next.assign(id.empty() ? std::nullopt : std::optional(Slot::item(id)), i, ZuvirRef::page(0));
    }
    model->setConfig(next);
  }

  // An empty slot reads "" and content without an item id, such as a folder, reads "?", so the two
  // cannot be mistaken for each other in a comparison.
  std::vector<std::string> pageIDs() const {
    std::vector<std::string> out;
    for (const auto& s : model->slots(ZuvirRef::page(0))) out.push_back(s.content ? s.content->itemID().value_or("?") : "");
    return out;
  }

  ShownToasts toasts;
  // A fixed id, so that tests can name the folder without searching for it. parse() returns an
  // optional that is dereferenced unchecked, so the text must stay a valid UUID.
  const UUID folderID = *UUID::parse("D1D8F2A4-0000-4000-8000-000000000001");
};

TEST_F(EditorInspectorTest, KindLineForEveryContent) {
  struct Case {
    std::optional<Slot> slot;
    std::string line;
  };
  // The two item lines are taken from subtitle() and not spelled out, so the test holds kindLine
  // to that wording whatever it is. For the lost item the placeholder must be given the name
  // remembered in the config.
  const Case cases[] = {
      {std::nullopt, "Empty"},
      {Slot::smart(SmartZuvir::recents), "Fills itself with what you loaded last"},
      {Slot::smart(SmartZuvir::goTos), "Fills itself with what you load most"},
      // One item still reads "items"; a vanished folder counts none.
      {Slot::folder(folderID), "Folder · 1 items"},
      {Slot::folder(UUID::random()), "Folder · 0 items"},
      {Slot::item("device/Reverb"), model->item("device/Reverb").subtitle()},
      {Slot::item("device/Lost Flute"), LaunchItem::placeholder("device/Lost Flute", "Lost Flute").subtitle()},
  };
  for (const auto& c : cases) EXPECT_EQ(kindLine(*model, c.slot), c.line);
}

TEST_F(EditorInspectorTest, TheInspectorFollowsTheSelectionOnlyWithinTheWheel) {
  LibraryNav nav;
  page({"device/Reverb"});
  const EditorWheelLogic wheel(*model, nav);
  struct Case {
    std::optional<int> selected;
    int size;
    std::optional<int> shown;
  };
  const Case cases[] = {{std::nullopt, 12, std::nullopt}, {0, 12, 0}, {10, 12, 10},
                        // The wheel went from 12 to 6 under the eleventh bubble.
                        {10, 6, std::nullopt}, {6, 6, std::nullopt}, {5, 6, 5}, {-1, 6, std::nullopt}};
  // The wheel object is built once and the size changes underneath it, so entries() has to follow
  // the model on each call. At size 6 the valid indexes are 0 to 5: 5 is still shown, while 6, 10
  // and -1 give nothing.
  for (const auto& c : cases) {
    auto next = model->config();
    next.settings.zuvirSize = c.size;
    model->setConfig(next);
    EXPECT_EQ(inspectedSlot(c.selected, wheel.entries().size()), c.shown) << c.size;
  }
}

TEST_F(EditorInspectorTest, LabelAndMissingTexts) {
  const std::pair<BubbleFace, std::string> labels[] = {
      {BubbleFace::makeInitials(), "Label “Initials” from Smart Fill"},
      {BubbleFace::makeName(), "Label “Full Name” from Smart Fill"},
      {{BubbleFace::text, "Keys"}, "Label “Keys” from Smart Fill"},
      {{BubbleFace::emoji, "🎹"}, "Label “🎹” from Smart Fill"},
  };
  for (const auto& [label, title] : labels) EXPECT_EQ(labelRowTitle(label), title);

  // A close match offers itself; none leaves the hint to drop a replacement.
  const auto matched = missingBox(*model, "device/Old Reverb");
  // An assertion that stops the test, since the next lines look inside the suggestion.
  ASSERT_TRUE(matched.suggestion);
  EXPECT_EQ(matched.suggestion->id, "device/Reverb");
  EXPECT_EQ(matched.replaceTitle(), "Replace with Reverb");
  const auto unmatched = missingBox(*model, "device/Lost Flute");
  EXPECT_FALSE(unmatched.suggestion);
  EXPECT_EQ(unmatched.replaceTitle(), "");
  EXPECT_EQ(slotHint(std::nullopt), "Double-click an item below to put it here.");
  EXPECT_EQ(slotHint(Slot::item("x")), "Double-click an item below to swap it in.");
}

TEST_F(EditorInspectorTest, AssignToSelectedOnAPage) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::optional<int> selected;
    std::vector<std::string> after;
    std::optional<int> selection;
  };
  // The first two ids are in the published library and "device/New" is not, so assigning must work
  // from the id alone.
  const std::string R = "device/Reverb", E = "device/Echo", N = "device/New";
  std::vector<std::string> full(12, E);
  std::vector<std::string> fullAfter = full;
  const Case cases[] = {
      // Bubble 3 of 12 selected, 4 and 5 filled, 6 empty: fills 3, selects 6.
      {"next empty after", {"", "", "", R, R, ""}, 2, {"", "", N, R, R, ""}, 5},
      // No later empty bubble: 3 stays selected though 1 and 2 are empty.
      {"no later empty", {"", "", "", R, R, E, E, E, E, E, E, E}, 2, {"", "", N, R, R, E, E, E, E, E, E, E}, 2},
      // Nothing selected: the first empty bubble.
      {"first empty", {R, "", R}, std::nullopt, {R, N, R}, 1},
      // A full page with nothing selected changes nothing.
      {"full page", full, std::nullopt, fullAfter, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page(c.before);
    LibraryNav nav;
    // Set after page() and on a fresh LibraryNav, so no selection from the previous case takes
    // part.
    nav.editingSlot.set(c.selected);
    assignToSelected(*model, nav, N);
    auto expected = c.after;
    // The shorter lists leave out the empty tail, and pageIDs() reports twelve entries; the added
    // strings are "" and match empty slots.
    expected.resize(12);
    EXPECT_EQ(pageIDs(), expected);
    EXPECT_EQ(nav.editingSlot.get(), c.selection);
  }
}

TEST_F(EditorInspectorTest, AssignToSelectedInAFolderWheel) {
  LibraryNav nav;
  nav.setEditorFolder(folderID);
  // Bubble 0 is selected on purpose: on a page the pick would replace its content, while in a
  // folder wheel device/Echo stays there and the new item is appended as number 1.
  nav.editingSlot.set(0);
  // Added at the end and selected; an item the folder holds selects its bubble.
  assignToSelected(*model, nav, "device/Reverb");
  EXPECT_EQ(model->config().folder(folderID)->items, (std::vector<std::string>{"device/Echo", "device/Reverb"}));
  EXPECT_EQ(nav.editingSlot.get(), 1);
  assignToSelected(*model, nav, "device/Echo");
  EXPECT_EQ(nav.editingSlot.get(), 0);
  EXPECT_TRUE(toasts.shown.empty());

  // A full folder: its message, and no selection unless the item was there.
  auto next = model->config();
  auto& items = next.folders.front().items;
  items.clear();
  // Ids device/0 to device/11, with device/Reverb not among them, so the first pick below needs a
  // thirteenth place and the second finds its item at index 3.
  for (int i = 0; i < 12; ++i) items.push_back("device/" + std::to_string(i));
  model->setConfig(next);
  assignToSelected(*model, nav, "device/Reverb");
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown.front().text, "That folder is full. A folder holds 12 items.");
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
  assignToSelected(*model, nav, "device/3");
  EXPECT_EQ(nav.editingSlot.get(), 3);

  // A vanished folder: the item goes to the page.
  next = model->config();
  next.folders.clear();
  model->setConfig(next);
  // LibraryNav still names the deleted folder here. Emptying the page and the selection makes
  // bubble 0 the first empty one, which shows where the fallback puts the item.
  page({});
  nav.editingSlot.set(std::nullopt);
  assignToSelected(*model, nav, "device/Reverb");
  EXPECT_EQ(pageIDs().front(), "device/Reverb");
  EXPECT_EQ(nav.editingSlot.get(), 0);
}

TEST_F(EditorInspectorTest, FittingScrollRange) {
  // From min(minHeight, content) up to the content's height.
  const std::tuple<int, int, int, int> cases[] = {{160, 500, 160, 500}, {160, 90, 90, 90}, {160, 0, 0, 0}};
  for (const auto& [minimum, content, low, high] : cases)
    EXPECT_EQ(FittingScroll::range(minimum, content), std::pair(low, high));
}

TEST_F(EditorInspectorTest, TheColumnGivesTheInspectorWhatItNeedsAndTheListTheRest) {
  page({"device/Reverb", "device/Old Reverb"});
  model->missingIDs.set({"device/Old Reverb"});
  LibraryNav nav;
  // The callback builds the options menu from the slot index it receives and uses that index as
  // the title, so the menu text reveals which slot was passed.
  EditorInspector column(*model, nav,
                         {[&](int i) {
                            MenuItem item;
                            item.title = QString::number(i);
                            return Menu{item};
                          }});
  InspectorContent& content = *column.content();

  // Nothing selected: "Library" and its hint.
  EXPECT_EQ(content.texts(), (std::vector<QString>{"Library", QString::fromUtf8(libraryHint)}));

  // A missing item selected: its box offers the match.
  nav.editingSlot.set(1);
  content.redraw();
  const auto texts = content.texts();
  // The slot is shown to people as "2" while the menu callback gets the zero-based 1. Both are
  // checked because mixing the two would act on the neighbouring bubble.
  for (const char* expected : {"Slot", "2", "Not found in Live", "Replace with Reverb", "Placement",
                               "Double-click an item below to swap it in."})
    EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromUtf8(expected)), texts.end()) << expected;
  EXPECT_EQ(describe(content.optionsMenu()), QStringLiteral("1\n"));
  content.button(QStringLiteral("Replace with Reverb"))->click();
  EXPECT_EQ(pageIDs()[1], "device/Reverb");

  // An empty slot; then a folder bubble's "Edit Folder Zuvir".
  nav.editingSlot.set(5);
  content.redraw();
  EXPECT_NE(std::find(content.texts().begin(), content.texts().end(), QStringLiteral("Double-click an item below to put it here.")),
            content.texts().end());
  auto next = model->config();
  next.assign(Slot::folder(folderID), 3, ZuvirRef::page(0));
  model->setConfig(next);
  nav.editingSlot.set(3);
  content.redraw();
  content.button(QStringLiteral("Edit Folder Zuvir"))->click();
  EXPECT_EQ(nav.editorFolder(), folderID);
  // The button has opened the folder's wheel, so index 0 now means the folder's first item and no
  // longer the page's first slot. The second text changes to "Position" accordingly.
  nav.editingSlot.set(0);
  content.redraw();
  EXPECT_EQ(content.texts()[1], QStringLiteral("Position"));

  // A short column: the upper part gives way to 160, the list keeps 180.
  // The content measures itself once laid out at its width, which asks
  // for another layout pass.
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  column.resize(EditorInspector::width, 360);
  column.show();
  settle();
  EXPECT_GE(column.list()->height(), EditorInspector::listMin);
  // The lower bound is the smaller of upperMin and the content's own height, since content shorter
  // than the minimum must not be stretched to it.
  EXPECT_GE(column.upper()->height(), std::min(EditorInspector::upperMin, column.upper()->contentHeight()));
  EXPECT_LE(column.upper()->height(), column.upper()->contentHeight());
  // With room to spare the upper part stops exactly at its content's height, and the list takes
  // what is left.
  column.resize(EditorInspector::width, 2000);
  settle();
  EXPECT_EQ(column.upper()->height(), column.upper()->contentHeight());
}

TEST_F(EditorInspectorTest, ColourAndFaceSectionsChangeTheContentItself) {
  const auto red = *ZuvirCore::SlotColor::fromHex("#E5484D");
  auto next = model->config();
  next.assign(Slot::folder(folderID), 0, ZuvirRef::page(0));
  next.assign(Slot::item("device/Reverb"), 1, ZuvirRef::page(0));
  // The two colours live in different places: the folder carries its own, while an item's colour
  // sits in a map keyed by id. The same button has to clear the right one for each.
  next.folders.front().color = red;
  next.itemColors["device/Reverb"] = red;
  model->setConfig(next);
  LibraryNav nav;
  InspectorContent content(*model, nav, {});

  // "Use Default" clears the folder's own colour, then the item's entry.
  for (const int slot : {0, 1}) {
    nav.editingSlot.set(slot);
    content.redraw();
    // Looked up again after each redraw, so no pointer from the folder's turn is used for the
    // item's.
    auto* swatches = widgetOf<SwatchGrid>(content);
    ASSERT_TRUE(swatches && swatches->useDefault());
    ASSERT_TRUE(swatches->useDefault()->isEnabled());
    swatches->useDefault()->click();
  }
  EXPECT_EQ(model->config().folder(folderID)->color, std::nullopt);
  // The key itself must be gone, not merely hold an empty value.
  EXPECT_FALSE(model->config().itemColors.contains("device/Reverb"));

  // In a folder wheel the face picker sets the item's own face.
  nav.setEditorFolder(folderID);
  nav.editingSlot.set(0);
  content.redraw();
  auto* faces = widgetOf<FacePickerView>(content);
  ASSERT_TRUE(faces);
  std::vector<QString> titles;
  // The content is never shown, so isVisible() would be false for all of the buttons.
  // isVisibleTo() asks whether a button would show if the picker did.
  for (auto* b : faces->segmentButtons())
    if (b->isVisibleTo(faces)) titles.push_back(b->text());
  EXPECT_EQ(titles, (std::vector<QString>{"Initials", "Name", "Emoji", "Text"}));
  faces->segmentButtons()[1]->click();
  EXPECT_EQ(model->config().itemFaces.at("device/Echo"), BubbleFace::makeName());
}

TEST_F(EditorInspectorTest, TheListsRowsPutItemsOnTheWheel) {
  page({});
  auto next = model->config();
  // Reverb is published before Echo, so Echo in first place can only come from the recents.
  next.recents = {"device/Echo"};
  model->setConfig(next);
  LibraryNav nav;
  EditorLibraryList list(*model, nav);
  ASSERT_FALSE(list.results().empty());
  EXPECT_EQ(list.results().front().id, "device/Echo");
  // The results are read straight after setText(), with no turn of the event loop, so filtering
  // must happen at once.
  list.field()->setText(QStringLiteral("Reverb"));
  ASSERT_EQ(ids(list.results()), (std::vector<std::string>{"device/Reverb"}));
  // The double-click and the accessibility action both pick.
  list.rows().front()->pick();
  EXPECT_EQ(pageIDs().front(), "device/Reverb");
  EXPECT_EQ(nav.editingSlot.get(), 0);
}

}  // namespace
