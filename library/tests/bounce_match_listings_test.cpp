/*
 * Tests the paged listings of bounces that have suggestions or no match, together with their
 * counts. A Listing seeds a library with three projects, then adds bounces and writes their
 * suggestions with chosen confidences. The tests read everything back through suggestions,
 * no_match and counts. They pin grouping by session and leading project, the sort order, how
 * hiding a project moves its bounces, and what a page holds when a row vanishes during the read.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "library/bounce_match/store.hpp"
#include "library/store/library.hpp"
#include "library/marks/marks.hpp"
#include "library/query/meta.hpp"
#include "testing/match_library.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace library::bounce_match;
using namespace library::bounce_match::store;
using testing_support::BounceSpec;
using testing_support::MatchLibrary;
using testing_support::ProjectSpec;

// Unwraps a Result or throws its error text, so a failed call ends the test at once instead of
// being read as a value.
template <class T>
T ok(library::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}

// A library with projects A, B and C and helpers to give bounces a first suggestion.
struct Listing {
  explicit Listing(library::Library& l) : lib(l), seed(l) {
    a = seed.project(ProjectSpec{.root = "/p/a", .name = "A"});
    seed.project(ProjectSpec{.root = "/p/b", .name = "B"});
    seed.project(ProjectSpec{.root = "/p/c", .name = "C"});
  }
  std::int64_t bounce(std::int64_t session, std::int64_t exported) {
    // The counter n gives every bounce its own path, /r/1.wav, /r/2.wav and so on, even when
    // session and export time are equal.
    return seed.bounce(BounceSpec{.path = "/r/" + std::to_string(++n) + ".wav", .mtime = exported, .session = session});
  }
  void suggest(std::int64_t bounce, const std::string& root, double confidence) {
    score::Candidate c{root, {}};
    // The confidence is set directly rather than computed from the reason, so a test controls the
    // sort order on its own.
    c.scored.confidence = confidence;
    c.scored.reasons = {{SignalKind::name, 1.0, 3.0, {}}};
    ASSERT_TRUE(write_suggestions(lib, bounce, std::vector{c}, 1, 1));
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> entries(std::optional<std::string> root = std::nullopt) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& e : ok(suggestions(lib, root, 0, 50)).entries) out.emplace_back(e.bounce.id, e.group_size);
    return out;
  }
  std::vector<std::int64_t> unmatched(std::int64_t offset = 0, std::int64_t limit = 50) {
    std::vector<std::int64_t> out;
    for (const auto& b : ok(no_match(lib, offset, limit)).bounces) out.push_back(b.id);
    return out;
  }

  // A reference to the caller's library, which must outlive this struct.
  library::Library& lib;
  MatchLibrary seed;
  std::int64_t a = 0;
  int n = 0;
};

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(BounceMatchListings, OneEntryPerSessionAndFirstProject) {
  auto lib = ok(library::Library::in_memory());
  Listing l(lib);
  // Session 1: three renders all led by A; the smallest id stands for them.
  const auto s1c = l.bounce(1, 100), s1a = l.bounce(1, 100), s1b = l.bounce(1, 100);
  // s1c was created first and so has the smallest id, despite its name. Its suggestion is written
  // last, which shows that the id picks the group's representative, not the order of writing.
  for (auto id : {s1a, s1b, s1c}) l.suggest(id, "/p/a", 0.7);
  // Session 2: two renders led by different projects; a third in no listing.
  const auto s2a = l.bounce(2, 300), s2b = l.bounce(2, 300);
  l.suggest(s2a, "/p/b", 0.7);
  l.suggest(s2b, "/p/c", 0.9);
  // An equal confidence in a later export comes first; within one export, the smaller id.
  const auto later = l.bounce(3, 400);
  l.suggest(later, "/p/a", 0.7);
  // A bounce no longer open is not listed, nor counted in its group.
  const auto linked = l.bounce(1, 100);
  l.suggest(linked, "/p/a", 0.7);
  // Confirming through plain SQL leaves the suggestion row in place, so the listing itself has to
  // filter the bounce out.
  lib.conn().exec("UPDATE bounces SET confirmed_at = 1 WHERE id = " + std::to_string(linked));

  // Confidence 0.9 comes first. The three entries at 0.7 follow by export time: 400, 300, then
  // 100.
  EXPECT_EQ(l.entries(), (Pairs{{s2b, 1}, {later, 1}, {s2a, 1}, {s1c, 3}}));
  EXPECT_EQ(l.entries("/p/a"), (Pairs{{later, 1}, {s1c, 3}}));
  // Offset 1 skips s2b and leaves later and s2a on the page, while the total still counts all four
  // groups.
  const auto page = ok(suggestions(lib, std::nullopt, 1, 2));
  EXPECT_EQ(page.total, 4);
  ASSERT_EQ(page.entries.size(), 2u);
  EXPECT_EQ(page.entries[0].bounce.id, later);
  EXPECT_EQ(page.entries[0].project_id, l.a);
  EXPECT_EQ(page.entries[0].project_name, "A");
  EXPECT_EQ(page.entries[0].confidence, 0.7);
  EXPECT_EQ(page.entries[0].reasons.size(), 1u);
  // Only the total.
  const auto total = ok(suggestions(lib, std::nullopt, 0, 0));
  EXPECT_EQ(total.total, 4);
  EXPECT_TRUE(total.entries.empty());
  // The confirmed bounce has no root yet: not open, so it stays without a match.
  EXPECT_EQ(l.unmatched(), (std::vector<std::int64_t>{linked}));
}

TEST(BounceMatchListings, HiddenProjectsMoveToNoMatch) {
  auto lib = ok(library::Library::in_memory());
  Listing l(lib);
  std::vector<std::int64_t> session;
  for (int i = 0; i < 5; ++i) session.push_back(l.bounce(1, 100));
  for (auto id : session) l.suggest(id, "/p/a", 0.7);
  const auto plain = l.bounce(2, 200);  // nothing to suggest
  const auto gone = l.bounce(3, 50);
  l.suggest(gone, "/p/missing-project", 0.9);  // a root without a project row
  ASSERT_TRUE(add_rejection(lib, plain, "/p/b", 1));
  ASSERT_TRUE(add_example(lib, plain, "/p/b", false, sources::reject, {}, 1));
  ASSERT_TRUE(add_example(lib, plain, "/p/c", false, sources::implicit, {}, 1));

  // Suggestions count as groups, so five renders of one session make 1. Bounces without a match
  // count singly: plain and gone make 2, and hiding project A adds the five renders for 7.
  EXPECT_EQ(ok(counts(lib)), (MatchCounts{1, 2, 1, 1}));
  EXPECT_EQ(l.unmatched(), (std::vector<std::int64_t>{plain, gone}));

  ASSERT_TRUE(library::marks::set_hidden(lib, library::marks::EntityType::project, l.a, true));
  EXPECT_TRUE(l.entries().empty());
  EXPECT_EQ(ok(counts(lib)), (MatchCounts{0, 7, 1, 1}));
  // Newest export first, then by id descending.
  const std::vector<std::int64_t> all = {plain, session[4], session[3], session[2], session[1], session[0], gone};
  EXPECT_EQ(l.unmatched(), all);
  // A negative offset reads from the start. Offset 6 of seven rows leaves one, however large the
  // limit.
  EXPECT_EQ(l.unmatched(-4, 2), (std::vector<std::int64_t>{plain, session[4]}));
  EXPECT_EQ(l.unmatched(6, 5), (std::vector<std::int64_t>{gone}));
  for (const std::int64_t limit : {0, -1}) {
    const auto page = ok(no_match(lib, 0, limit));
    EXPECT_TRUE(page.bounces.empty());
    EXPECT_EQ(page.total, 7);
  }

  // Hiding did not delete the suggestions, so showing hidden projects brings the whole group back
  // under its smallest id.
  ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::show_hidden_projects, "on"));
  EXPECT_EQ(l.entries(), (Pairs{{session[0], 5}}));
  EXPECT_EQ(ok(counts(lib)).no_match, 2);
}

TEST(BounceMatchListings, ABounceDeletedBeforeItsReadDropsOneEntry) {
  testing_support::TempDir dir;
  // Both connections must see the same data, which needs a database file. The directory is
  // declared first, so it is destroyed after the connections are closed.
  auto lib = ok(library::Library::open(dir.path() / "library.db"));
  auto other = ok(library::Library::open(dir.path() / "library.db"));
  Listing l(lib);
  const auto first = l.bounce(1, 100), second = l.bounce(2, 200);
  l.suggest(first, "/p/a", 0.9);
  l.suggest(second, "/p/b", 0.8);

  // The other connection deletes the first bounce just as its read begins.
  struct Race {
    std::function<void()> meanwhile;
  } race;
  race.meanwhile = [&] { other.conn().exec("DELETE FROM bounces WHERE id = " + std::to_string(first)); };
  // SQLite takes a plain function pointer, so the lambda captures nothing and reaches the Race
  // through ctx. For a statement event the last argument is the SQL text.
  const auto on_statement = [](unsigned, void* ctx, void*, void* sql) -> int {
    auto* r = static_cast<Race*>(ctx);
    // This must match the end of the library's own query for a single bounce. The exchange empties
    // the function before calling it, so the delete runs once even if the query is repeated.
    if (r->meanwhile && std::string_view(static_cast<const char*>(sql)).ends_with("FROM bounces b WHERE b.id = ?1"))
      std::exchange(r->meanwhile, nullptr)();
    return 0;
  };
  // Tracing starts after the seeding and stops right after the call, so just the statements of
  // suggestions can set off the delete.
  sqlite3_trace_v2(lib.conn().getHandle(), SQLITE_TRACE_STMT, on_statement, &race);
  const auto page = ok(suggestions(lib, std::nullopt, 0, 10));
  sqlite3_trace_v2(lib.conn().getHandle(), 0, nullptr, nullptr);
  EXPECT_FALSE(race.meanwhile);
  // The total still counts both groups, but the entry whose bounce is gone is left out rather than
  // failing the page.
  EXPECT_EQ(page.total, 2);
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].bounce.id, second);
}

}  // namespace
