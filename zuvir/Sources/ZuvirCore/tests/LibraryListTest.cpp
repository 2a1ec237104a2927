/*
 * Pins the value types behind the library list: the new-table threshold, the page cap, the ticket
 * gate for overlapping requests, the sidebar selection and the mapping between row positions and
 * ids. The gate test is one sequence on a single object, so each expectation depends on the
 * tickets handed out before it. The other tests use tables of independent cases or plain calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "ZuvirCore/LibraryList.hpp"

using namespace ZuvirCore;

namespace {

struct Row {
  std::string id;
};

std::vector<int> upTo(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

using Step = LatestRequest<std::string>::Step;

}  // namespace

TEST(LibraryList, NewTableAndPages) {
  // With 100 as the first argument, 2100 is refused and 2101 accepted, so the boundary lies just
  // past a difference of 2000. A drop does not count, however large: 3000 to 0 is refused.
  EXPECT_FALSE(LibraryList::comesInAsNewTable(100, 2100));
  EXPECT_TRUE(LibraryList::comesInAsNewTable(100, 2101));
  EXPECT_FALSE(LibraryList::comesInAsNewTable(3000, 0));

  struct Case {
    int rows;
    std::int64_t limit;
    std::size_t kept;
    bool capped;
  };
  for (const auto& c : {Case{700, 500, 500, true}, Case{300, 500, 300, false}, Case{300, 300, 300, false},
                        Case{5, 0, 0, true}, Case{5, -3, 0, true}, Case{0, 0, 0, false}}) {
    // Without a separate total the row count is the total. A negative limit acts like zero: 5 rows
    // at limit -3 keep none, still report 5 and count as capped.
    const LibraryPage<int> page(upTo(c.rows), c.limit);
    EXPECT_EQ(page.rows.size(), c.kept) << c.rows << "/" << c.limit;
    EXPECT_EQ(page.total, c.rows);
    EXPECT_EQ(page.isCapped(), c.capped) << c.rows << "/" << c.limit;
    // back() needs a non-empty vector. Each value equals its index, so a last value of 499 shows
    // that the first 500 rows were kept.
    if (c.kept) {
      EXPECT_EQ(page.rows.back(), static_cast<int>(c.kept) - 1);
    }
  }

  // Here the second argument is a stated total and the third the limit. A total below the rows at
  // hand is raised to them: 10 becomes 40.
  const LibraryPage<int> low(upTo(40), 10, LibraryList::searchRowLimit);
  EXPECT_EQ(low.rows.size(), 40u);
  EXPECT_EQ(low.total, 40);
  const LibraryPage<int> high(upTo(40), 9000, 20);
  EXPECT_EQ(high.rows.size(), 20u);
  EXPECT_EQ(high.total, 9000);
  EXPECT_TRUE(high.isCapped());
}

TEST(LatestRequest, TicketSequences) {
  LatestRequest<std::string> gate;
  EXPECT_EQ(gate.ticket(), 0);
  EXPECT_EQ(gate.pending(), std::nullopt);

  // Asking twice while it runs starts once.
  EXPECT_EQ(gate.ask("a", std::nullopt), Step::start(1));
  EXPECT_EQ(gate.ask("a", std::nullopt), Step::wait());
  EXPECT_EQ(gate.pending(), "a");

  // Overlapping: B starts while A runs; A's late answer is dropped.
  EXPECT_EQ(gate.ask("b", std::nullopt), Step::start(2));
  EXPECT_FALSE(gate.finish(1));
  EXPECT_EQ(gate.pending(), "b");
  EXPECT_TRUE(gate.finish(2));
  EXPECT_FALSE(gate.finish(2));  // only once
  EXPECT_EQ(gate.pending(), std::nullopt);

  // The answer on screen already fits: keep it, and what still runs is stale.
  EXPECT_EQ(gate.ask("c", std::string("b")), Step::start(3));
  EXPECT_EQ(gate.ask("b", std::string("b")), Step::keep());
  // Keeping takes a ticket too, 3 to 4, which is why finish(3) fails below.
  EXPECT_EQ(gate.ticket(), 4);
  EXPECT_EQ(gate.pending(), std::nullopt);
  EXPECT_FALSE(gate.finish(3));

  // A cancel invalidates the ticket handed out before it.
  const auto t = gate.begin("d");
  gate.cancel();
  EXPECT_FALSE(gate.finish(t));
  EXPECT_FALSE(gate.finish(gate.ticket()));  // current, but nothing pending
}

TEST(SidebarSelection, ListsRolesAndSearches) {
  using S = SidebarSelection;
  using O = std::optional<S>;
  const UUID f1 = UUID::fromSeed("f1"), f2 = UUID::fromSeed("f2");
  struct Case {
    O from, to;
    bool sameList, newSearch;
  };
  // The two answers are independent: f1 to f2 stays in the same list but starts a new search,
  // while nullopt to zuvir does neither.
  const Case cases[] = {
      {S::folder(f1), S::folder(f2), true, true},
      {S::folder(f1), S::folder(f1), true, false},
      {S::kind(ItemKind::rack), S::kind(ItemKind::preset), true, true},
      {S::kind(ItemKind::rack), S::folder(f1), false, true},
      {std::nullopt, S::zuvir(), false, false},
      {std::nullopt, std::nullopt, true, false},
      {S::recents(), S::recents(), true, false},
      {S::recents(), S::goTos(), false, true},
      {S::all(), S::missing(), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S::sameList(c.from, c.to), c.sameList);
    EXPECT_EQ(S::resetsRole(c.from, c.to), !c.sameList);
    EXPECT_EQ(S::startsNewSearch(c.from, c.to), c.newSearch);
  }
  EXPECT_EQ(S::section(std::nullopt), S::zuvir());
  EXPECT_EQ(S::folder(f1).folderID(), f1);
  EXPECT_EQ(S::folder(f1).itemKind(), std::nullopt);
  EXPECT_EQ(S::kind(ItemKind::max).itemKind(), ItemKind::max);

  // Equal values hash alike; the seven cases and their payloads stay apart.
  std::unordered_set<S> set{S::zuvir(),  S::recents(), S::goTos(),          S::all(),           S::missing(),
                            S::folder(f1), S::folder(f2), S::kind(ItemKind::rack), S::kind(ItemKind::preset)};
  EXPECT_EQ(set.size(), 9u);
  EXPECT_TRUE(set.contains(S::folder(UUID::fromSeed("f1"))));
  EXPECT_FALSE(set.contains(S::kind(ItemKind::max)));
}

TEST(RowPositions, BothWays) {
  const std::vector<Row> rows{{"a"}, {"b"}, {"a"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}, {"h"}, {"i"}};
  // Positions 99 and -1 lie outside the ten rows and are skipped; the ids come back in row order,
  // not as asked.
  EXPECT_EQ(RowPositions::ids({5, 1, 99, -1}, rows), (std::vector<std::string>{"b", "e"}));
  // A repeated id yields each of its positions: "a" gives 0 and 2.
  EXPECT_EQ(RowPositions::positions(std::set<std::string>{"a", "c", "zz"}, rows),
            (std::set<std::ptrdiff_t>{0, 2, 3}));
  EXPECT_TRUE(RowPositions::positions(std::set<std::string>{}, std::vector<Row>{}).empty());

  const auto p = positioned(std::vector<std::string>{"x", "y"});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1], (Positioned<std::string>{1, "y"}));
}
