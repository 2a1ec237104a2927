/*
 * Checks that match outcomes, suggestions, labelled examples and rejections are written to a
 * library database and read back as expected. The tests that write take a new library from
 * fresh(), add bounces through add_bounce, call the store functions, then compare both the
 * returned values and the stored columns. exec changes rows by plain SQL without going through the
 * store, which sets up states the store functions have to cope with. Times are small integers
 * passed in by the test, for example 100 for a first write and 200 for a second, so a time column
 * shows which write set it.
 */
#include "library/bounce_match/store.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "testing/match_library.hpp"

namespace {

using namespace library::bounce_match;
using namespace library::bounce_match::store;
using score::Candidate;
using testing_support::BounceSpec;
using testing_support::MatchLibrary;

// Model version handed to the writes and expected back in the rows. The tests only compare it for
// equality; kVersion + 1 plays the part of another model.
constexpr std::int64_t kVersion = 77;

// Loops that write outcomes call this once per pass, so rows and times from one case cannot reach
// the next. A library that fails to open throws, which googletest reports as a failure of the
// running test.
library::Library fresh() {
  auto lib = library::Library::in_memory();
  if (!lib) throw std::runtime_error(lib.error().to_string());
  return std::move(*lib);
}

// Unwraps a store result so that calls can be nested inside expectations. An error turns into an
// exception carrying its text. A call that is expected to fail must be tested on the result
// itself, not passed through here.
template <class T>
T ok(library::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}

// A bounce with the given id, open unless changed afterwards.
std::int64_t add_bounce(library::Library& lib, int n) {
  // The number goes into the file path, so bounces added with different numbers have different
  // paths.
  MatchLibrary(lib).bounce(BounceSpec{.path = "/renders/mix " + std::to_string(n) + ".wav"});
  // The id is the last row inserted on this connection, so no other insert may come between the
  // two statements.
  return lib.conn().getLastInsertRowid();
}

// The SQL has to contain ?1, because binding a parameter the statement does not have is an error
// in SQLite.
void exec(library::Library& lib, const std::string& sql, std::int64_t id) {
  SQLite::Statement s(lib.conn(), sql);
  s.bind(1, static_cast<int64_t>(id));
  s.exec();
}

// Without reasons the candidate gets a name and a session reason, each with points three times its
// first number (0.5 and 1.5, 0.25 and 0.75). An explicitly empty list gets them too. Confidence is
// set independently and is not derived from the reasons.
Candidate cand(std::string root, double confidence, std::vector<Reason> reasons = {}) {
  if (reasons.empty()) reasons = {{SignalKind::name, 0.5, 1.5, {}}, {SignalKind::session, 0.25, 0.75, {}}};
  Candidate c{std::move(root), {}};
  c.scored.confidence = confidence;
  c.scored.reasons = std::move(reasons);
  return c;
}

// No row and a NULL value both come back as nullopt. A deleted bounce therefore never equals an
// expected time, and an aggregate such as MIN over no rows reads as nullopt as well.
std::optional<std::int64_t> int_column(library::Library& lib, const std::string& sql, std::int64_t id) {
  SQLite::Statement s(lib.conn(), sql);
  s.bind(1, static_cast<int64_t>(id));
  if (!s.executeStep() || s.getColumn(0).isNull()) return std::nullopt;
  return s.getColumn(0).getInt64();
}

// Keeps the order in which the rows are returned, so comparing the result with a list checks the
// ranking as well as the set of roots.
std::vector<std::string> roots_of(library::Library& lib, std::int64_t id) {
  std::vector<std::string> out;
  for (const auto& s : ok(suggestion_rows(lib, id))) out.push_back(s.project_root);
  return out;
}

TEST(BounceMatchStore, OpenConditionNamesItsAlias) {
  // IS NOT matters for link_kind: with a plain != a NULL kind would give NULL, the whole condition
  // would not be true, and a bounce that was never linked would not count as open.
  EXPECT_EQ(open_condition("b"),
            "(b.project_root IS NULL AND b.state = 'present' AND b.pending_session IS NULL AND "
            "b.link_kind IS NOT 'manual' AND b.confirmed_at IS NULL)");
  // The alias becomes part of the SQL text and cannot be bound as a parameter, so anything but a
  // plain identifier has to throw: empty, with punctuation, starting with a digit, qualified, or
  // containing further SQL.
  for (const char* bad : {"", "b;", "1b", "b.x", "b OR 1"}) {
    EXPECT_THROW(open_condition(bad), std::invalid_argument) << bad;
  }
}

// Each bounce of a session is changed before the outcome is written, as if
// the user acted while the pass ran; only open bounces take the outcome.
TEST(BounceMatchStore, OutcomeSkipsBouncesThatAreNoLongerOpen) {
  struct Case {
    const char* what;
    const char* change;  // SQL on ?1, or null
    bool open;
  };
  // Two of the nine cases stay open: the untouched bounce and the one with kind 'matched_later'
  // but no root. A kind alone does not close a bounce unless it is 'manual'.
  const std::vector<Case> cases = {
      {"untouched", nullptr, true},
      {"linked by the watcher", "UPDATE bounces SET project_root = '/p/x', link_kind = 'live_log' WHERE id = ?1",
       false},
      {"kind without root", "UPDATE bounces SET link_kind = 'matched_later' WHERE id = ?1", true},
      {"manual kind without root", "UPDATE bounces SET link_kind = 'manual' WHERE id = ?1", false},
      {"dismissed", "UPDATE bounces SET state = 'dismissed' WHERE id = ?1", false},
      {"missing", "UPDATE bounces SET state = 'missing' WHERE id = ?1", false},
      {"pending", "UPDATE bounces SET pending_session = 'doc' WHERE id = ?1", false},
      {"confirmed", "UPDATE bounces SET confirmed_at = 5 WHERE id = ?1", false},
      {"deleted", "DELETE FROM bounces WHERE id = ?1", false},
  };
  // All nine bounces go into one write_outcome call, first with a suggestion and then, in a new
  // library, with a link. Closed or deleted ids in the list must be skipped without making the
  // call fail for the open ones.
  for (const bool link : {false, true}) {
    auto lib = fresh();
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      ids.push_back(add_bounce(lib, static_cast<int>(i)));
      if (cases[i].change) exec(lib, cases[i].change, ids.back());
    }
    const auto lead = cand("/p/lead", 0.95);
    const score::Outcome outcome =
        link ? score::Outcome{score::Link{lead}} : score::Outcome{score::Suggest{{lead, cand("/p/two", 0.5)}}};
    const auto counts = ok(write_outcome(lib, ids, outcome, kVersion, 100));
    std::uint32_t open = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + (link ? " / link" : " / suggest"));
      open += cases[i].open ? 1 : 0;
      // A link stamps updated_at and a suggestion stamps asked_at, so both columns are looked at
      // to see whether the outcome reached the bounce.
      const bool touched = int_column(lib, "SELECT updated_at FROM bounces WHERE id = ?1", ids[i]) == 100 ||
                           int_column(lib, "SELECT asked_at FROM bounces WHERE id = ?1", ids[i]) == 100;
      EXPECT_EQ(touched, cases[i].open);
      // Only an open bounce that received the two-candidate suggestion has rows; a link leaves
      // none.
      EXPECT_EQ(roots_of(lib, ids[i]).size(), cases[i].open && !link ? 2u : 0u);
    }
    // The counts are bounces linked, bounces given suggestions, and whether anything was written.
    // With two open cases this is {2, 0, true} for the link and {0, 2, true} for the suggestion.
    EXPECT_EQ(counts, (OutcomeCounts{link ? open : 0, link ? 0 : open, true}));
  }
}

TEST(BounceMatchStore, EachOutcomeLeavesItsRows) {
  struct Case {
    const char* what;
    bool stored_before;  // the bounce already had suggestion rows
    score::Outcome outcome;
    OutcomeCounts counts;
    std::vector<std::string> rows;
    std::optional<std::string> root;
  };
  const auto a = cand("/p/a", 0.97, {{SignalKind::identity, 1.0, 6.0, {}}});
  const auto b = cand("/p/b", 0.7);
  const auto c = cand("/p/c", 0.45);
  // New suggestions replace the old list instead of adding to it: b and c stored before, then c
  // suggested, leaves c alone. A link or a no-match removes stored rows. No match on a bounce
  // without rows has nothing to remove, so its last count is false.
  const std::vector<Case> cases = {
      {"link over rows", true, score::Link{a}, {1, 0, true}, {}, "/p/a"},
      {"link", false, score::Link{a}, {1, 0, true}, {}, "/p/a"},
      {"suggest", false, score::Suggest{{b, c}}, {0, 1, true}, {"/p/b", "/p/c"}, std::nullopt},
      {"suggest over rows", true, score::Suggest{{c}}, {0, 1, true}, {"/p/c"}, std::nullopt},
      {"no match over rows", true, score::NoMatch{}, {0, 0, true}, {}, std::nullopt},
      {"no match", false, score::NoMatch{}, {0, 0, false}, {}, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto lib = fresh();
    const auto id = add_bounce(lib, 1);
    if (k.stored_before) {
      // Seeds rows directly at time 50, without an outcome, so that the write at 100 finds an
      // earlier list to replace or clear.
      ASSERT_TRUE(ok(write_suggestions(lib, id, std::vector{b, c}, kVersion, 50)));
    }
    const std::vector<std::int64_t> ids = {id};
    EXPECT_EQ(ok(write_outcome(lib, ids, k.outcome, kVersion, 100)), k.counts);
    EXPECT_EQ(roots_of(lib, id), k.rows);
    SQLite::Statement s(lib.conn(),
                        "SELECT project_root, link_kind, link_route, confidence, link_reasons, updated_at, asked_at "
                        "FROM bounces WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    ASSERT_TRUE(s.executeStep());
    // A root is expected only for the link cases, which use candidate a. Its confidence and
    // reasons must be stored unchanged, the reasons as text that reasons_of turns back into an
    // equal list.
    if (k.root) {
      EXPECT_EQ(s.getColumn(0).getString(), *k.root);
      EXPECT_EQ(s.getColumn(1).getString(), "matched_later");
      EXPECT_EQ(s.getColumn(2).getString(), "soft_match");
      EXPECT_EQ(s.getColumn(3).getDouble(), 0.97);
      EXPECT_EQ(reasons_of(s.getColumn(4).getString()), a.scored.reasons);
      EXPECT_EQ(s.getColumn(5).getInt64(), 100);
    } else {
      EXPECT_TRUE(s.getColumn(0).isNull());
      EXPECT_TRUE(s.getColumn(1).isNull());
    }
    // asked_at is set by a suggestion only; after a link or a no-match it is NULL, also where rows
    // had been seeded.
    const bool suggested = std::holds_alternative<score::Suggest>(k.outcome);
    EXPECT_EQ(s.getColumn(6).isNull(), !suggested);
  }
}

TEST(BounceMatchStore, SuggestionRowsReadBackWhatWasWritten) {
  auto lib = fresh();
  const auto id = add_bounce(lib, 1);
  ReasonArgs args;
  args.words = std::vector<std::string>{"night", "drive"};
  // The name signal appears twice on purpose: the reason list must keep both entries in their
  // order, while the features text merges them.
  const auto b = cand("/p/b", 0.7, {{SignalKind::name, 0.5, 1.5, args}, {SignalKind::save_near, 0.2, 0.6, {}},
                                    {SignalKind::session, 0.3, 0.9, {}}, {SignalKind::name, 0.25, 0.75, {}}});
  const auto c = cand("/p/c", 0.45);
  ASSERT_TRUE(ok(write_suggestions(lib, id, std::vector{b, c}, kVersion, 50)));
  // Rank starts at 1 and follows the order of the list passed in. Both readers must give the same
  // rows for this bounce.
  const std::vector<Suggestion> want = {{id, "/p/b", 1, 0.7, b.scored.reasons, kVersion},
                                        {id, "/p/c", 2, 0.45, c.scored.reasons, kVersion}};
  EXPECT_EQ(ok(suggestion_rows(lib, id)), want);
  EXPECT_EQ(ok(suggestions_for(lib, id)), want);
  SQLite::Statement f(lib.conn(), "SELECT features FROM bounce_suggestions WHERE bounce_id = ?1 AND rank = 1");
  f.bind(1, static_cast<int64_t>(id));
  ASSERT_TRUE(f.executeStep());
  // One entry per signal, with repeated signals added up: name is 0.5 + 0.25 = 0.75. The keys do
  // not follow the order of the reasons, where name comes first.
  EXPECT_EQ(f.getColumn(0).getString(), R"({"save_near":0.2,"session":0.3,"name":0.75})");
  // Text that is not a reason list reads as no reasons.
  exec(lib, "UPDATE bounce_suggestions SET reasons = 'not json' WHERE bounce_id = ?1", id);
  EXPECT_TRUE(ok(suggestion_rows(lib, id))[0].reasons.empty());
}

TEST(BounceMatchStore, UnchangedRankingWritesNothing) {
  const auto a = cand("/p/a", 0.7);
  const auto b = cand("/p/b", 0.5);
  // Takes the candidate by value, so each case alters its own copy and a and b stay as the first
  // write used them.
  const auto moved = [](Candidate c, auto change) {
    change(c);
    return c;
  };
  struct Case {
    const char* what;
    std::vector<Candidate> second;
    std::int64_t version;
    bool changed;
  };
  // Only confidence has a tolerance: 0.7 + 5e-10 counts as the same, 0.7 + 2e-9 does not. Version,
  // order, length, roots and reasons are compared exactly, so a reason value moved to the next
  // double already causes a rewrite. An empty list counts as a change too, and clears the stored
  // rows.
  const std::vector<Case> cases = {
      {"same", {a, b}, kVersion, false},
      {"confidence within 1e-9", {moved(a, [](Candidate& c) { c.scored.confidence += 5e-10; }), b}, kVersion, false},
      {"confidence off by 2e-9", {moved(a, [](Candidate& c) { c.scored.confidence += 2e-9; }), b}, kVersion, true},
      {"other model", {a, b}, kVersion + 1, true},
      {"order swapped", {b, a}, kVersion, true},
      {"one fewer", {a}, kVersion, true},
      {"one more", {a, b, cand("/p/c", 0.4)}, kVersion, true},
      {"root differs in case", {moved(a, [](Candidate& c) { c.root = "/p/A"; }), b}, kVersion, true},
      {"points off by one step",
       {moved(a, [](Candidate& c) { c.scored.reasons[0].points = std::nextafter(1.5, 2.0); }), b}, kVersion, true},
      {"value off by one step",
       {a, moved(b, [](Candidate& c) { c.scored.reasons[1].f = std::nextafter(0.25, 1.0); })}, kVersion, true},
      {"argument added",
       {moved(a, [](Candidate& c) { c.scored.reasons[0].args.count = 2; }), b}, kVersion, true},
      {"reason dropped", {moved(a, [](Candidate& c) { c.scored.reasons.pop_back(); }), b}, kVersion, true},
      {"empty list", {}, kVersion, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto lib = fresh();
    const auto id = add_bounce(lib, 1);
    const std::vector<std::int64_t> ids = {id};
    ASSERT_EQ(ok(write_outcome(lib, ids, score::Suggest{{a, b}}, kVersion, 100)), (OutcomeCounts{0, 1, true}));
    const auto counts = ok(write_outcome(lib, ids, score::Suggest{k.second}, k.version, 200));
    // The bounce is counted as suggested even when nothing was written; only the last field tells
    // the two apart.
    EXPECT_EQ(counts, (OutcomeCounts{0, 1, k.changed}));
    // The first asking time stays through a second suggestion, also when the ranking changed.
    EXPECT_EQ(int_column(lib, "SELECT asked_at FROM bounces WHERE id = ?1", id), 100);
    // MIN makes sure that a rewrite replaced the whole list: a single row kept from the first
    // write would give 100 instead of 200.
    const auto computed = int_column(lib, "SELECT MIN(computed_at) FROM bounce_suggestions WHERE bounce_id = ?1", id);
    if (k.changed) {
      EXPECT_EQ(computed, k.second.empty() ? std::nullopt : std::optional<std::int64_t>(200));
      EXPECT_EQ(roots_of(lib, id).size(), k.second.size());
    } else {
      EXPECT_EQ(computed, 100);
    }
  }
}

TEST(BounceMatchStore, ExamplesReadBackWithTheirWeightAndLabel) {
  struct Case {
    bool label;
    const char* source;
    double weight;
  };
  // The weight is not passed in; it follows from the source. An implicit example counts half, the
  // other sources count full.
  const std::vector<Case> cases = {
      {true, "confirm", 1.0}, {false, "implicit", 0.5}, {false, "reject", 1.0},
      {true, "manual", 1.0},  {false, "moved", 1.0},
  };
  auto lib = fresh();
  const auto id = add_bounce(lib, 1);
  const Features features = {{SignalKind::identity, 1.0}, {SignalKind::bpm_token, 0.5}};
  std::vector<std::int64_t> example_ids;
  for (const auto& k : cases) {
    example_ids.push_back(ok(add_example(lib, id, "/p/a", k.label, k.source, features, 10)));
  }
  // The examples share the time 10, so the ids are what shows the order of insertion; the loop
  // below expects them back in that order.
  EXPECT_TRUE(std::is_sorted(example_ids.begin(), example_ids.end()));
  // A stored features text that cannot be read gives an empty map, not a failure.
  exec(lib, "UPDATE bounce_match_examples SET features = '[1' WHERE id = ?1", example_ids.back());
  const auto read = ok(examples(lib));
  ASSERT_EQ(read.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].source);
    EXPECT_EQ(read[i].label, cases[i].label);
    EXPECT_EQ(read[i].weight, cases[i].weight);
    // The last example had its features text broken above. It must still be returned with its
    // label and weight, so one bad row does not stop the others from being read.
    EXPECT_EQ(read[i].features, i + 1 == cases.size() ? Features{} : features);
  }
  // A source outside the known set is refused with an error.
  EXPECT_FALSE(add_example(lib, id, "/p/a", true, "guess", features, 10));
}

TEST(BounceMatchStore, RejectionsKeepTheFirstTimeAndGoWithTheirBounce) {
  auto lib = fresh();
  const auto gone = add_bounce(lib, 1);
  const auto kept = add_bounce(lib, 2);
  // True means a new rejection was stored, false that this bounce and root were already there. The
  // pair is what counts: the same root can be rejected again for another bounce. The repeat at 20
  // leaves the first time, 10, in place.
  EXPECT_TRUE(ok(add_rejection(lib, gone, "/p/a", 10)));
  EXPECT_FALSE(ok(add_rejection(lib, gone, "/p/a", 20)));
  EXPECT_TRUE(ok(add_rejection(lib, gone, "/p/b", 30)));
  EXPECT_TRUE(ok(add_rejection(lib, kept, "/p/a", 40)));
  EXPECT_EQ(int_column(lib, "SELECT rejected_at FROM bounce_match_rejections WHERE bounce_id = ?1 AND "
                            "project_root = '/p/a'",
                       gone),
            10);
  EXPECT_EQ(ok(rejected_roots(lib, gone)), (score::Roots{"/p/a", "/p/b"}));

  ok(add_example(lib, gone, "/p/a", false, "reject", {}, 10));
  ok(add_example(lib, kept, "/p/a", false, "reject", {}, 40));
  // Deleted with plain SQL, so the clean-up checked below is done by the database and does not
  // depend on a store function being called.
  exec(lib, "DELETE FROM bounces WHERE id = ?1", gone);
  EXPECT_EQ(ok(rejected_roots(lib, gone)), score::Roots{});
  EXPECT_EQ(ok(rejected_roots(lib, kept)), score::Roots{"/p/a"});
  // An example outlives its bounce with bounce_id set to NULL, so what was learned from it is
  // kept: one of the two is detached and both are still read. The ?1 > 0 term is there because
  // int_column binds a parameter in any case.
  EXPECT_EQ(int_column(lib, "SELECT COUNT(*) FROM bounce_match_examples WHERE bounce_id IS NULL AND ?1 > 0", 1), 1);
  EXPECT_EQ(ok(examples(lib)).size(), 2u);
}

}  // namespace
