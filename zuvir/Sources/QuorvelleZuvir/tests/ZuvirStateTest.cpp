/*
 * Drives a ZuvirState with no real search or clock behind it. Background searches are recorded and
 * stay open until a test fulfils them, so stale, cancelled and late answers come in an order the
 * test picks; a search run on the spot answers at once with a made-up row. Tests set the query,
 * filter or page, call a refresh or reset, then compare the rows with the search they belong to.
 * The page name's timing is stepped by advancing the fixture's loop.
 */
#include <gtest/gtest.h>

#include <Qt>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/ZuvirState.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::LaunchItem;
using ZuvirCore::Pending;
using ZuvirCore::SearchFilter;
using Rows = ZuvirState::Rows;

namespace {

// A wheel state whose background searches the test answers by hand, and
// whose held keys the test sets.
class ZuvirStateTest : public ModelFixture {
 protected:
  // One background search as the state asked for it. The pending answer is shared with the state,
  // so a test can still check its cancellation or fulfil it after a newer search has replaced it.
  struct Asked {
    std::string text;
    SearchFilter filter;
    std::shared_ptr<Pending<Rows>> pending;
  };

  // Builds the state on the first call and returns the same one afterwards. make() has to come
  // first, because the constructor is handed *model.
  ZuvirState& state() {
    if (!state_) {
      make();
      ZuvirState::Searcher searcher;
      searcher.background = [this](const std::string& text, const SearchFilter& filter) {
        asked.push_back({text, filter, std::make_shared<Pending<Rows>>()});
        return asked.back().pending;
      };
      searcher.now = [this](const std::string& text, const SearchFilter&) {
        ranNow.push_back(text);
        return rows({text + "-now"});
      };
      // The keys are read through a call, not copied in, so a test can change `held` after the
      // state exists.
      state_ = std::make_unique<ZuvirState>(*model, searcher, [this] { return held; });
    }
    return *state_;
  }

  // Each id becomes the row's name and, behind "device/", its identity: "c" is listed as "c" but
  // picked as "device/c".
  static Rows rows(const std::vector<std::string>& ids) {
    Rows out;
    for (const auto& id : ids) out.push_back(LaunchItem::placeholder("device/" + id, id));
    return out;
  }
  static std::vector<std::string> names(const Rows& r) {
    std::vector<std::string> out;
    for (const auto& item : r) out.push_back(item.name);
    return out;
  }

  std::vector<Asked> asked;
  std::vector<std::string> ranNow;
  Modifiers held;
  std::unique_ptr<ZuvirState> state_;

  // The state goes while the fixture's model and the members its callbacks reach through `this`
  // still exist.
  void TearDown() override { state_.reset(); }
};

}  // namespace

TEST_F(ZuvirStateTest, TheLatestSearchWins) {
  auto& s = state();
  s.query = "ab";
  s.refreshResults();
  s.query = "abc";
  s.refreshResults();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].pending->isCancelled());
  EXPECT_TRUE(asked[0].pending->stopToken().stop_requested());
  asked[0].pending->fulfil(rows({"stale"}));
  EXPECT_TRUE(s.results.get().empty());
  // The rows shown still belong to an earlier search, not to "abc".
  EXPECT_FALSE(s.resultsAreCurrent());
  asked[1].pending->fulfil(rows({"abc1", "abc2"}));
  EXPECT_EQ(names(s.results.get()), (std::vector<std::string>{"abc1", "abc2"}));
  EXPECT_TRUE(s.resultsAreCurrent());

  // Rows that arrive after the query moved on are dropped even uncancelled.
  s.refreshResults();
  s.query = "abcd";
  asked.back().pending->fulfil(rows({"late"}));
  EXPECT_EQ(names(s.results.get()), (std::vector<std::string>{"abc1", "abc2"}));
}

TEST_F(ZuvirStateTest, FilterChangesKeepOldRowsUntilNewOnesArrive) {
  auto& s = state();
  s.query = " \tkeys ";
  // Spaces and tabs around the query are trimmed before it is searched or compared.
  EXPECT_EQ(s.currentSearch(), (ZuvirState::Search{"keys", ResultFilter::all}));
  s.refreshResults();
  asked.back().pending->fulfil(rows({"k1"}));
  s.filter = ResultFilter::racks;
  s.refreshResults();
  EXPECT_EQ(asked.back().text, "keys");
  EXPECT_EQ(asked.back().filter, ResultFilter(ResultFilter::racks).filter());
  // The old row stays on show, but it belongs to "keys" under `all`, so it no longer counts as
  // current under `racks`.
  EXPECT_EQ(names(s.results.get()), std::vector<std::string>{"k1"});
  EXPECT_FALSE(s.resultsAreCurrent());
  asked.back().pending->fulfil(rows({"r1"}));
  EXPECT_EQ(names(s.results.get()), std::vector<std::string>{"r1"});
  EXPECT_TRUE(s.resultsAreCurrent());

  // Spaces alone search nothing and count as current.
  const auto searches = asked.size();
  s.query = "   ";
  s.refreshResults();
  EXPECT_EQ(asked.size(), searches);
  EXPECT_TRUE(s.results.get().empty());
  EXPECT_EQ(s.resultsFor.get(), (ZuvirState::Search{"", ResultFilter::racks}));
  EXPECT_TRUE(s.resultsAreCurrent());
}

TEST_F(ZuvirStateTest, FinishingASearchRunsItHereUnlessCurrent) {
  auto& s = state();
  s.query = "pad";
  s.refreshResults();
  s.finishSearch();
  EXPECT_TRUE(asked.back().pending->isCancelled());
  EXPECT_EQ(ranNow, std::vector<std::string>{"pad"});
  EXPECT_EQ(names(s.results.get()), std::vector<std::string>{"pad-now"});
  // The rows now match the query, so a second call searches nothing and ranNow keeps its one
  // entry.
  s.finishSearch();
  EXPECT_EQ(ranNow.size(), 1u);
}

TEST_F(ZuvirStateTest, SelectionFollowsThePickedRow) {
  auto& s = state();
  s.query = "x";
  s.show(rows({"a", "b", "c", "d", "e", "f", "g"}), s.currentSearch());
  // Seven rows take indexes 0 to 6, so 7 and -1 both fall outside and change nothing. Index 0 is
  // then merely the default, which is why no ID is picked.
  s.select(7);
  s.select(-1);
  EXPECT_EQ(s.selected.get(), 0);
  EXPECT_EQ(s.pickedID(), std::nullopt);
  s.select(2);
  EXPECT_EQ(s.pickedID(), "device/c");
  // The pick is followed by ID: "c" moves from index 2 to 1 and the selection with it. Once "c" is
  // gone, the selection falls back to 0 and the pick is forgotten.
  s.show(rows({"z", "c"}), s.currentSearch());
  EXPECT_EQ(s.selected.get(), 1);
  s.show(rows({"y", "z"}), s.currentSearch());
  EXPECT_EQ(s.selected.get(), 0);
  EXPECT_EQ(s.pickedID(), std::nullopt);
}

TEST_F(ZuvirStateTest, FiltersCycleAndMapToLibraryFilters) {
  auto& s = state();
  // Cycling wraps at both ends: one step back from `all` lands on `plugins`, and one step on
  // returns to `all`.
  s.cycleFilter(-1);
  EXPECT_EQ(s.filter.get(), ResultFilter::plugins);
  s.cycleFilter(+1);
  EXPECT_EQ(s.filter.get(), ResultFilter::all);
  s.cycleFilter(+2);
  EXPECT_EQ(s.filter.get(), ResultFilter::effects);

  EXPECT_EQ(ResultFilter(ResultFilter::all).filter(), SearchFilter::all());
  EXPECT_EQ(ResultFilter(ResultFilter::instruments).filter().role, ZuvirCore::ItemRole::instrument);
  EXPECT_EQ(ResultFilter(ResultFilter::effects).filter().role, ZuvirCore::ItemRole::effect);
  EXPECT_EQ(ResultFilter(ResultFilter::plugins).filter().kinds, std::set<ZuvirCore::ItemKind>{ZuvirCore::ItemKind::plugin});
  EXPECT_EQ(ResultFilter::fromRaw("Racks"), ResultFilter::racks);
  // Raw names are matched with their case, so "racks" names no filter.
  EXPECT_EQ(ResultFilter::fromRaw("racks"), std::nullopt);
}

TEST_F(ZuvirStateTest, ThePageNameShowsUntilAfterTheLastFlash) {
  auto& s = state();
  s.flashPageName();
  loop.advance(std::chrono::duration<double>(0.5));
  s.flashPageName();
  // This is 1.5 s after the first flash but 1.0 s after the second, so the name still shows only
  // if the second flash restarted the wait. It is gone 1.15 s after the second.
  loop.advance(std::chrono::duration<double>(1.0));
  EXPECT_TRUE(s.showsPageName.get());
  loop.advance(std::chrono::duration<double>(0.15));
  EXPECT_FALSE(s.showsPageName.get());
}

TEST_F(ZuvirStateTest, ResetLeavesPageCounterAndVisibilityAndReadsHeldKeys) {
  auto& s = state();
  s.page = 2;
  s.shownAt = 4;
  s.visible = true;
  s.query = "abc";
  s.filter = ResultFilter::racks;
  s.sub = SubZuvir::smart(ZuvirCore::SmartZuvir::goTos);
  s.hoveredID = "x";
  s.refreshResults();
  s.flashPageName();
  held.shift = true;
  s.reset();
  EXPECT_EQ(s.page.get(), 2);
  EXPECT_EQ(s.shownAt.get(), 4);
  EXPECT_TRUE(s.visible.get());
  EXPECT_EQ(s.query.get(), "");
  EXPECT_EQ(s.filter.get(), ResultFilter::all);
  EXPECT_EQ(s.sub.get(), std::nullopt);
  EXPECT_EQ(s.hoveredID.get(), std::nullopt);
  EXPECT_TRUE(asked.back().pending->isCancelled());
  EXPECT_FALSE(s.showsPageName.get());
  EXPECT_EQ(s.modifiers.get(), (Modifiers{.shift = true}));
  // With the sub-wheel cleared, the key comes from the page again, which reset left at 2.
  EXPECT_EQ(s.pageKey(), "page-2");
}

TEST_F(ZuvirStateTest, RingKeysAndEntries) {
  auto& s = state();
  s.page = 2;
  EXPECT_EQ(s.pageKey(), "page-2");
  EXPECT_EQ(s.entries(), model->entries(ZuvirCore::ZuvirRef::page(2)));
  // An open sub-wheel takes precedence over the page, for both the key and the entries, though the
  // page is still 2.
  s.sub = SubZuvir::smart(ZuvirCore::SmartZuvir::goTos);
  EXPECT_EQ(s.pageKey(), "smart-goTos");
  EXPECT_EQ(s.entries().front().id, "s-empty");
  // A fresh random ID matches no folder in the model, so the ring starts with the "f-empty" entry.
  const auto id = ZuvirCore::UUID::random();
  s.sub = SubZuvir::folder(id);
  EXPECT_EQ(s.pageKey(), "folder-" + id.text());
  EXPECT_EQ(s.entries().front().id, "f-empty");
}

TEST(Modifiers, QtKeysMapToTheWheelsFlags) {
  EXPECT_EQ(modifiersFrom((Qt::AltModifier | Qt::MetaModifier).toInt()), (Modifiers{.option = true, .command = true}));
  EXPECT_EQ(modifiersFrom((Qt::ShiftModifier | Qt::ControlModifier).toInt()), (Modifiers{.shift = true, .control = true}));
  EXPECT_EQ(modifiersFrom(Qt::NoModifier), Modifiers{});
}
