/*
 * Runs the bounce match store against small SQLite libraries and checks how answers, undo, unlink,
 * confirm and manual links change the tables. Most tests seed bounces and suggestions through
 * Seeded, call the store, then compare whole tables flattened into one string. Those that undo
 * take state() beforehand and expect the identical string afterwards. Times are plain integers
 * passed in by the tests, and ids count up from 1 in a fresh library, so expected strings are
 * exact. The two-connection tests at the end use a library file, because they need real lock
 * contention between connections.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "library/bounce_match/store.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "testing/match_library.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace library::bounce_match;
using namespace library::bounce_match::store;
using score::Candidate;
using score::Model;
using testing_support::BounceSpec;
using testing_support::MatchLibrary;

// Compared word for word through refusal(), so rewording either message in the store fails these
// tests.
constexpr const char* kChanged = "That bounce has changed. The list is up to date now.";
constexpr const char* kGone = "That can't be undone any more.";

// Throws instead of asserting, because ASSERT_ macros need a function returning void. GoogleTest
// reports the exception as a failure of the running test, and nothing after the call runs.
template <class T>
T ok(library::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}
// Gives a fixed marker on success, so an unexpected success shows up as a readable mismatch
// instead of a read of an error that isn't there.
template <class T>
std::string refusal(const library::Result<T>& r) {
  return r ? std::string("<success>") : r.error().to_string();
}

// Reads the first column of the first row. An aggregate such as group_concat returns one NULL row
// for an empty table, so "no entries" reads as "<null>" and not as "<no row>".
std::string text(library::Library& lib, const std::string& sql) {
  SQLite::Statement s(lib.conn(), sql);
  if (!s.executeStep()) return "<no row>";
  return s.getColumn(0).isNull() ? "<null>" : s.getColumn(0).getString();
}
std::int64_t scalar(library::Library& lib, const std::string& sql) { return std::stoll(text(lib, sql)); }

// A candidate as a pass would have stored it: reasons of one kind scored by the default model.
Candidate cand(std::string root, SignalKind kind, double f = 1.0) {
  // `f` comes back later as the stored feature value: a name candidate with 1.2 is expected as
  // {"name":1.2} in the example rows.
  return {std::move(root), score::rescore(std::vector<Reason>{{kind, f, 0.0, {}}}, Model::default_model())};
}

// Keeps references to the library, so the library must outlive it.
struct Seeded {
  explicit Seeded(library::Library& l) : lib(l), seed(l) {}
  // Path and session are overwritten in the caller's copy of the spec; the other fields pass
  // through. The counter gives each bounce its own path, starting with /r/1.wav.
  std::int64_t bounce(std::int64_t session, BounceSpec spec = {}) {
    spec.path = "/r/" + std::to_string(++n) + ".wav";
    spec.session = session;
    return seed.bounce(spec);
  }
  // Returns void so that ASSERT_TRUE compiles. A failure here leaves only this helper, and the
  // calling test goes on.
  void suggest(std::int64_t id, const std::vector<Candidate>& list) {
    ASSERT_TRUE(write_suggestions(lib, id, list, Model::default_model().version_hash(), 1));
  }
  // In SQL, joining NULL with || gives NULL, and group_concat skips NULLs. Without the ifnull
  // calls an unlinked bounce would silently vanish from the string. The inner ORDER BY keeps the
  // entries in id order.
  std::string links() {
    return text(lib,
                "SELECT group_concat(id || ':' || ifnull(project_root, '-') || ':' || ifnull(link_kind, '-') || ':' || "
                "confidence || ':' || ifnull(confirmed_at, '-'), ' ') FROM (SELECT * FROM bounces ORDER BY id)");
  }
  std::string rows() {
    return text(lib,
                "SELECT group_concat(bounce_id || ':' || project_root || ':' || rank, ' ') FROM (SELECT * FROM "
                "bounce_suggestions ORDER BY bounce_id, rank)");
  }
  // Ordered by id, so the string also shows the order in which one action wrote its examples.
  std::string examples() {
    return text(lib,
                "SELECT group_concat(ifnull(bounce_id, '-') || ':' || project_root || ':' || label || ':' || source || "
                "':' || features, ' ') FROM (SELECT * FROM bounce_match_examples ORDER BY id)");
  }
  // Includes the time, so a test can tell an older rejection that was kept from one that was
  // overwritten.
  std::string rejections() {
    return text(lib,
                "SELECT group_concat(bounce_id || ':' || project_root || ':' || rejected_at, ' ') FROM (SELECT * FROM "
                "bounce_match_rejections ORDER BY bounce_id, project_root)");
  }
  // Everything an undo should put back.
  std::string state() {
    // Includes updated_at and link_reasons, so an undo that restores the link but leaves a new
    // timestamp still fails the comparison.
    return links() + "|" + rows() + "|" + examples() + "|" + rejections() + "|" +
           text(lib, "SELECT group_concat(id || ':' || updated_at || ':' || ifnull(link_reasons, '-'), ' ') FROM "
                     "bounces");
  }

  library::Library& lib;
  MatchLibrary seed;
  int n = 0;
};

TEST(BounceMatchJournal, PinnedTextAndLenientReading) {
  Journal j;
  j.next = 3;
  JournalEntry e;
  e.token = 3;
  // Row fields in order: id, root, kind, route, confidence, reasons, confirmed_at, updated_at. The
  // sum 0.1 + 0.2 is not exactly 0.3 as a double and needs 17 digits, 0.30000000000000004, to read
  // back as the same value.
  e.rows = {{7, "/p/a", "matched_later", "soft_match", 0.1 + 0.2, "[]", std::nullopt, 40},
            {8, std::nullopt, std::nullopt, std::nullopt, 0.0, std::nullopt, 12, 41}};
  e.suggestions = {{7, "/p/b", 1, 0.7, "{}", "[]", 99, 5}};
  e.examples = {4, 5};
  e.rejections = {{7, "/p/a"}};
  e.after = {{7, 50}, {8, 51}};
  j.entries = {e};
  // Key order, explicit nulls and number format are all part of the comparison, so reordering keys
  // fails here even if reading still works.
  const std::string pinned =
      "{\"next\":3,\"entries\":[{\"token\":3,\"rows\":[{\"id\":7,\"project_root\":\"/p/a\",\"link_kind\":"
      "\"matched_later\",\"link_route\":\"soft_match\",\"confidence\":0.30000000000000004,\"link_reasons\":\"[]\","
      "\"confirmed_at\":null,\"updated_at\":40},{\"id\":8,\"project_root\":null,\"link_kind\":null,\"link_route\":"
      "null,\"confidence\":0.0,\"link_reasons\":null,\"confirmed_at\":12,\"updated_at\":41}],\"suggestions\":[{"
      "\"bounce_id\":7,\"project_root\":\"/p/b\",\"rank\":1,\"confidence\":0.7,\"features\":\"{}\",\"reasons\":"
      "\"[]\",\"model_version\":99,\"computed_at\":5}],\"examples\":[4,5],\"rejections\":[[7,\"/p/a\"]],\"after\":[["
      "7,50],[8,51]]}]}";
  EXPECT_EQ(write_journal(j), pinned);
  EXPECT_EQ(read_journal(pinned), j);

  // The five nullable row fields may be missing; other keys are ignored.
  Journal sparse = j;
  sparse.entries[0].rows = {{8, std::nullopt, std::nullopt, std::nullopt, 0.5, std::nullopt, std::nullopt, 3}};
  sparse.entries[0].suggestions.clear();
  EXPECT_EQ(read_journal("{\"next\":3,\"extra\":1,\"entries\":[{\"token\":3,\"rows\":[{\"id\":8,\"confidence\":0.5,"
                         "\"updated_at\":3}],\"suggestions\":[],\"examples\":[4,5],\"rejections\":[[7,\"/p/a\"]],"
                         "\"after\":[[7,50],[8,51]]}]}"),
            sparse);

  // Anything short of a whole journal reads as the empty one.
  auto without = [&](const std::string& piece) {
    // Removes the first match only. The piece must occur in the pinned text: otherwise find gives
    // npos and erase throws.
    std::string t = pinned;
    t.erase(t.find(piece), piece.size());
    return t;
  };
  // The damage varies: a required key gone from text that still parses (next, token, rank,
  // examples), broken syntax, a string where a number belongs, a repeated key, a top-level array
  // and plain non-JSON. None may give a partly filled journal.
  for (const std::string& damaged :
       {without("\"next\":3,"), without("\"token\":3,"), without("\"updated_at\":40"), without(",\"rank\":1"),
        without(",\"examples\":[4,5]"), without(",\"/p/a\"]]"), std::string("{\"next\":\"3\",\"entries\":[]}"),
        std::string("{\"next\":1,\"next\":2,\"entries\":[]}"), std::string("[]"), std::string("not json")}) {
    EXPECT_EQ(read_journal(damaged), Journal{}) << damaged;
  }
}

TEST(BounceMatchJournal, TokensAndTheLimit) {
  auto lib = ok(library::Library::in_memory());
  Seeded s(lib);
  const std::int64_t id = s.bounce(1);
  const std::int64_t ids[] = {id};
  EXPECT_EQ(ok(journal_push(lib.conn(), {}, ids)), 1);
  // `next` holds the last token given out, not the coming one: after the first push both are 1.
  EXPECT_EQ(ok(journal(lib.conn())).next, 1);
  for (int i = 2; i <= 21; ++i) ASSERT_EQ(ok(journal_push(lib.conn(), {}, ids)), i);
  const auto j = ok(journal(lib.conn()));
  // The 21 pushes leave tokens 2 to 21, which makes the limit 20: the oldest entry is dropped and
  // the numbering carries on. This is an ASSERT because front() and back() below need a non-empty
  // list.
  ASSERT_EQ(j.entries.size(), journal_limit);
  EXPECT_EQ(j.entries.front().token, 2);
  // `after` pairs the bounce with its updated_at at the time of the push, still 0 for this seeded
  // row.
  EXPECT_EQ(j.entries.back().after, (std::vector<std::pair<std::int64_t, std::int64_t>>{{id, 0}}));
  // A bounce that is gone fails the push and saves nothing.
  const std::int64_t missing[] = {id, 999};
  // One known id in the list doesn't help: the push is all or nothing, and `next` stays at 21.
  EXPECT_FALSE(journal_push(lib.conn(), {}, missing));
  EXPECT_EQ(ok(journal(lib.conn())).next, 21);
  // Damaged text starts the tokens again.
  ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::bounce_match_undo, "{\"next\":"));
  // The damaged text reads as an empty journal, so the earlier entries are lost and the count
  // restarts at 1.
  EXPECT_EQ(ok(journal_push(lib.conn(), {}, ids)), 1);
  EXPECT_EQ(ok(journal(lib.conn())).entries.size(), 1u);
}

TEST(BounceMatchAnswers, YesLinksTheWholeSessionAndUndoPutsItBack) {
  auto lib = ok(library::Library::in_memory());
  Seeded s(lib);
  // Ids 1 to 3 share session 1 and id 4 is alone in session 2. `bare` has no suggestions, which
  // shows that a sibling needs none to be linked.
  const auto asked = s.bounce(1), other = s.bounce(1), bare = s.bounce(1), elsewhere = s.bounce(2);
  s.suggest(asked, {cand("/p/a", SignalKind::name), cand("/p/b", SignalKind::folder_name)});
  s.suggest(other, {cand("/p/c", SignalKind::name)});
  s.suggest(elsewhere, {cand("/p/a", SignalKind::name)});
  const auto before = s.state();

  const auto receipt = ok(answer(lib, asked, "/p/a", Answer::yes, 500));
  // The bounce asked about comes first, then its siblings. A yes carries no next suggestion.
  EXPECT_EQ(receipt, (AnswerReceipt{{asked, other, bare}, std::nullopt, 1}));
  EXPECT_EQ(s.links(), "1:/p/a:manual:1.0:500 2:/p/a:manual:1.0:500 3:/p/a:manual:1.0:500 4:-:-:0.0:-");
  // The suggestions of the whole session are gone, including the sibling's /p/c. Session 2 keeps
  // its row although it names the same project.
  EXPECT_EQ(s.rows(), "4:/p/a:1");
  // Examples come from the asked bounce alone: label 1 for the chosen project and 0 for the other
  // one on its list. The sibling's /p/c gives none, as nobody was asked about it.
  EXPECT_EQ(s.examples(), "1:/p/a:1:confirm:{\"name\":1.0} 1:/p/b:0:implicit:{\"folder_name\":1.0}");
  // Bounce 2 never had /p/a suggested, so its route and reasons are taken from the asked bounce's
  // candidate.
  EXPECT_EQ(text(lib, "SELECT link_route || link_reasons FROM bounces WHERE id = 2"),
            "soft_match" + write_reasons(cand("/p/a", SignalKind::name).scored.reasons));

  ASSERT_TRUE(undo(lib, 1, 600));
  EXPECT_EQ(s.state(), before);
  // A spent token and one never given out are refused with the same message.
  EXPECT_EQ(refusal(undo(lib, 1, 600)), kGone);
  EXPECT_EQ(refusal(undo(lib, 42, 600)), kGone);
}

TEST(BounceMatchAnswers, NoRejectsForEachAndPromotesTheNext) {
  auto lib = ok(library::Library::in_memory());
  Seeded s(lib);
  const auto asked = s.bounce(1), other = s.bounce(1);
  s.suggest(asked, {cand("/p/a", SignalKind::name, 1.2), cand("/p/b", SignalKind::name),
                    cand("/p/weak", SignalKind::bars, 0.5)});
  s.suggest(other, {cand("/p/a", SignalKind::name)});
  // The other bounce refused A once already: that rejection is not the answer's to undo.
  ASSERT_TRUE(add_rejection(lib, other, "/p/a", 3));
  const auto before = s.state();

  const auto receipt = ok(answer(lib, asked, "/p/a", Answer::no, 500));
  // Both bounces had /p/a on their lists, so the no covers both.
  EXPECT_EQ(receipt.bounce_ids, (std::vector<std::int64_t>{asked, other}));
  ASSERT_TRUE(receipt.next);
  EXPECT_EQ(receipt.next->project_root, "/p/b");
  EXPECT_EQ(s.rows(), "1:/p/b:1");  // the weak row falls below the follow bound; the other bounce has no lead
  // Bounce 2 keeps its rejection time of 3; the answer at 500 adds a row for bounce 1 only.
  EXPECT_EQ(s.rejections(), "1:/p/a:500 2:/p/a:3");
  EXPECT_EQ(s.examples(), "1:/p/a:0:reject:{\"name\":1.2}");
  // The journal lists only rejections the answer itself added. If it also listed bounce 2, undo
  // would delete a refusal made earlier.
  EXPECT_EQ(ok(journal(lib.conn())).entries.at(0).rejections,
            (std::vector<std::pair<std::int64_t, std::string>>{{asked, "/p/a"}}));

  // A "no" that leaves nothing able to lead gives no next suggestion.
  const auto last = ok(answer(lib, asked, "/p/b", Answer::no, 501));
  EXPECT_EQ(last.next, std::nullopt);
  EXPECT_EQ(last.undo_token, 2);

  // Undone newest first, the order that undo insists on.
  ASSERT_TRUE(undo(lib, 2, 600));
  ASSERT_TRUE(undo(lib, 1, 600));
  EXPECT_EQ(s.state(), before);
}

TEST(BounceMatchAnswers, StaleAnswersWriteNothing) {
  auto lib = ok(library::Library::in_memory());
  Seeded s(lib);
  const auto asked = s.bounce(1), linked = s.bounce(1);
  s.suggest(asked, {cand("/p/a", SignalKind::name)});
  s.suggest(linked, {cand("/p/a", SignalKind::name)});
  // Plain SQL sets the link and leaves the suggestion row in place, so the refusal below comes
  // from the link and not from a missing suggestion.
  lib.conn().exec("UPDATE bounces SET project_root = '/p/a', link_kind = 'matched_later' WHERE id = 2");
  const auto before = s.state();
  EXPECT_EQ(refusal(answer(lib, asked, "/p/b", Answer::yes, 500)), kChanged);  // not among its suggestions
  EXPECT_EQ(refusal(answer(lib, linked, "/p/a", Answer::no, 500)), kChanged);  // a pass linked it first
  EXPECT_EQ(refusal(answer(lib, 99, "/p/a", Answer::no, 500)), kChanged);
  EXPECT_EQ(s.state(), before);
  // A refused answer doesn't even save an empty journal: the key is still absent.
  EXPECT_EQ(ok(library::query::get_meta(lib, library::query::keys::bounce_match_undo)), std::nullopt);
}

TEST(BounceMatchUndo, LaterActionsAndLaterChangesBlockIt) {
  auto lib = ok(library::Library::in_memory());
  Seeded s(lib);
  const auto id = s.bounce(1);
  s.suggest(id, {cand("/p/a", SignalKind::name, 1.2), cand("/p/b", SignalKind::name),
                 cand("/p/c", SignalKind::name, 1.1)});
  const auto before = s.state();
  ASSERT_EQ(ok(answer(lib, id, "/p/a", Answer::no, 500)).undo_token, 1);
  ASSERT_EQ(ok(answer(lib, id, "/p/c", Answer::no, 501)).undo_token, 2);
  // Token 1 is still in the journal here, but only the newest entry can be undone. The same call
  // succeeds once token 2 is undone.
  EXPECT_EQ(refusal(undo(lib, 1, 600)), kGone);  // the newer one first
  ASSERT_TRUE(undo(lib, 2, 600));
  ASSERT_TRUE(undo(lib, 1, 600));
  EXPECT_EQ(s.state(), before);

  // A pass that links the bounce afterwards moves `updated_at`: the answer stays.
  ASSERT_EQ(ok(answer(lib, id, "/p/a", Answer::no, 700)).undo_token, 3);
  const std::int64_t ids[] = {id};
  // Stands in for a pass at time 701, after the answer at 700, so updated_at no longer matches
  // what the journal entry noted.
  ASSERT_TRUE(write_outcome(lib, ids, score::Link{cand("/p/b", SignalKind::name)}, 1, 701));
  EXPECT_EQ(refusal(undo(lib, 3, 800)), kGone);
  EXPECT_EQ(ok(journal(lib.conn())).entries.size(), 1u);  // a refused undo keeps its entry
}

TEST(BounceMatchUnlink, TakesBackTheSessionsEngineLinks) {
  auto lib = ok(library::Library::in_memory());
  Seeded s(lib);
  // The link kind matched_later marks a link made by the matching engine; the variations below
  // each change one thing that should keep a bounce out of the unlink.
  const BounceSpec engine{.project_root = "/p/a", .link_kind = "matched_later", .link_route = "soft_match",
                          .confidence = 0.95};
  // The sibling is created first, so it is id 1 and the asked bounce is id 2. The receipt's {2, 1}
  // therefore shows that the asked one leads, whatever the id order.
  const auto sibling = s.bounce(1, engine), asked = s.bounce(1, engine);
  BounceSpec to_b = engine;
  to_b.project_root = "/p/b";
  s.bounce(1, to_b);
  const auto confirmed = s.bounce(1, engine);
  lib.conn().exec("UPDATE bounces SET confirmed_at = 5 WHERE id = " + std::to_string(confirmed));
  BounceSpec watcher = engine;
  watcher.link_kind = "live_log";
  const auto by_log = s.bounce(1, watcher);
  lib.conn().exec("UPDATE bounces SET link_reasons = '" +
                  write_reasons(cand("/p/a", SignalKind::name).scored.reasons) + "' WHERE id = " +
                  std::to_string(asked));
  ASSERT_TRUE(add_rejection(lib, sibling, "/p/a", 3));
  const auto before = s.state();

  const auto receipt = ok(unlink_match(lib, asked, 500));
  EXPECT_EQ(receipt, (AnswerReceipt{{asked, sibling}, std::nullopt, 1}));
  // Only 1 and 2 are cleared. Bounce 3 points to another project, 4 was confirmed and 5 was linked
  // by live_log.
  EXPECT_EQ(s.links(), "1:-:-:0.0:- 2:-:-:0.0:- 3:/p/b:matched_later:0.95:- 4:/p/a:matched_later:0.95:5 "
                       "5:/p/a:live_log:0.95:-");
  // The sibling's older rejection keeps its time of 3, and so survives the undo.
  EXPECT_EQ(s.rejections(), "1:/p/a:3 2:/p/a:500");
  EXPECT_EQ(s.examples(), "2:/p/a:0:reject:{\"name\":1.0}");
  ASSERT_TRUE(undo(lib, 1, 600));
  EXPECT_EQ(s.state(), before);

  EXPECT_EQ(refusal(unlink_match(lib, by_log, 500)),
            "Only a bounce Quorvelle matched by itself can be unlinked this way.");
  EXPECT_EQ(refusal(unlink_match(lib, 99, 500)), "no bounce with id 99");
  // Without stored reasons the example's features are empty.
  ok(unlink_match(lib, sibling, 700));
  // The undo removed the first reject example, so this query finds just the one from the call
  // above.
  EXPECT_EQ(text(lib, "SELECT features FROM bounce_match_examples WHERE source = 'reject'"), "{}");
}

TEST(BounceMatchLinks, ConfirmingSpreadsOverTheSessionsWeakLinks) {
  auto lib = ok(library::Library::in_memory());
  Seeded s(lib);
  const BounceSpec weak{.project_root = "/p/a", .link_kind = "live_log", .confidence = 0.6};
  std::vector<std::int64_t> four;
  // These four, at 0.6, are the ones that confirming should reach. The bounces after them, ids 5
  // to 11, should each stay as they are for one reason.
  for (int i = 0; i < 4; ++i) four.push_back(s.bounce(1, weak));
  BounceSpec other = weak;
  other.project_root = "/p/b";
  s.bounce(1, other);
  const auto done = s.bounce(1, weak);
  lib.conn().exec("UPDATE bounces SET confirmed_at = 5 WHERE id = " + std::to_string(done));
  BounceSpec dismissed = weak;
  dismissed.state = "dismissed";
  const auto gone = s.bounce(1, dismissed);
  BounceSpec strong = weak;
  strong.confidence = 0.9;
  const auto sure = s.bounce(1, strong);
  BounceSpec edge = weak;
  // Exactly on the bound: 0.8 already counts as strong enough, so confirming is refused, while 0.6
  // is accepted.
  edge.confidence = 0.8;
  const auto at_bound = s.bounce(2, edge);
  BounceSpec manual = weak;
  manual.link_kind = "manual";
  const auto by_hand = s.bounce(3, manual);
  const auto unlinked = s.bounce(4);

  // Confirms id 3, from the middle of the group, so the spread has to reach both lower and higher
  // ids. All four become manual links with confidence 1.0.
  const auto b = ok(confirm_link(lib, four[2], 900));
  EXPECT_EQ(b.confirmed_at, 900);
  EXPECT_EQ(s.links(), "1:/p/a:manual:1.0:900 2:/p/a:manual:1.0:900 3:/p/a:manual:1.0:900 4:/p/a:manual:1.0:900 "
                       "5:/p/b:live_log:0.6:- 6:/p/a:live_log:0.6:5 7:/p/a:live_log:0.6:- 8:/p/a:live_log:0.9:- "
                       "9:/p/a:live_log:0.8:- 10:/p/a:manual:0.6:- 11:-:-:0.0:-");
  const auto before = s.state();
  // four[0] was never confirmed directly; it is refused because the spread already confirmed it.
  for (const auto id : {at_bound, by_hand, unlinked, gone, done, sure, four[0]})
    EXPECT_EQ(refusal(confirm_link(lib, id, 950)), "That link doesn't need confirming.") << id;
  EXPECT_EQ(refusal(confirm_link(lib, 99, 950)), "no bounce with id 99");
  EXPECT_EQ(s.state(), before);
  // Unlike a yes answer, confirming leaves no examples behind.
  EXPECT_EQ(scalar(lib, "SELECT count(*) FROM bounce_match_examples"), 0);
}

TEST(BounceMatchLinks, ManualLinkBookkeeping) {
  struct Case {
    const char* what;
    std::optional<std::string> kind;  // of the link before
    // Empty means the user removes the link instead of moving it.
    std::optional<std::string> new_root;
    bool rejected_before;
    const char* examples;
    const char* rejections;
  };
  // Naming a project writes a label 1 example with the features passed in. Leaving an engine link
  // also writes a label 0 example from the old reasons and a rejection of the old project, unless
  // one exists. Keeping the same project, or leaving a live_log link, counts against nothing.
  const std::vector<Case> cases = {
      {"engine link moved", "matched_later", "/p/b", false,
       "1:/p/b:1:manual:{\"tracks\":1.0} 1:/p/a:0:moved:{\"name\":1.0}", "1:/p/a:500"},
      {"engine link moved, rejected before", "matched_later", "/p/b", true,
       "1:/p/b:1:manual:{\"tracks\":1.0} 1:/p/a:0:moved:{\"name\":1.0}", "1:/p/a:3"},
      {"engine link unlinked", "matched_later", std::nullopt, false, "1:/p/a:0:moved:{\"name\":1.0}", "1:/p/a:500"},
      {"engine link kept", "matched_later", "/p/a", false, "1:/p/a:1:manual:{\"tracks\":1.0}", "<null>"},
      {"watcher link", "live_log", "/p/b", false, "1:/p/b:1:manual:{\"tracks\":1.0}", "<null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh library for each case keeps the bounce at id 1 and the tables empty, and lets the
    // UPDATE below go without a WHERE.
    auto lib = ok(library::Library::in_memory());
    Seeded s(lib);
    const auto id = s.bounce(1, BounceSpec{.project_root = "/p/a", .link_kind = c.kind, .link_route = "soft_match",
                                           .confidence = 0.95});
    lib.conn().exec("UPDATE bounces SET link_reasons = '" +
                    write_reasons(cand("/p/a", SignalKind::name).scored.reasons) + "'");
    s.suggest(id, {cand("/p/c", SignalKind::name)});
    if (c.rejected_before) {
      ASSERT_TRUE(add_rejection(lib, id, "/p/a", 3));
    }
    // Must be read before link() replaces the root and kind, since record_manual_link judges the
    // old link from this copy.
    const auto before = ok(library::bounces::get(lib, id)).value();
    ASSERT_TRUE(library::bounces::link(lib, id, c.new_root, library::bounces::LinkKind::manual, "manual", 1.0, 500));
    ASSERT_TRUE(record_manual_link(lib, before, c.new_root, Features{{SignalKind::tracks, 1.0}}, 500));
    EXPECT_EQ(s.examples(), c.examples);
    EXPECT_EQ(s.rejections(), c.rejections);
    // The /p/c suggestion is cleared in every case, even when the link is only removed.
    EXPECT_EQ(s.rows(), "<null>");
    EXPECT_EQ(text(lib, "SELECT link_reasons FROM bounces"), "<null>");
  }
}

// Two connections on one library file.
struct Shared {
  // Declared first: both open calls use its path, and members are destroyed in reverse, so the two
  // connections close before it goes.
  testing_support::TempDir dir;
  library::Library a = ok(library::Library::open(dir.path() / "library.db"));
  library::Library b = ok(library::Library::open(dir.path() / "library.db"));
};

TEST(BounceMatchAnswers, ConcurrentAnswersBothLandAndBothAreJournalled) {
  Shared sh;
  Seeded s(sh.a);
  // Separate sessions, so neither answer can make the other one stale and both must succeed.
  const auto one = s.bounce(1), two = s.bounce(2);
  s.suggest(one, {cand("/p/a", SignalKind::name)});
  s.suggest(two, {cand("/p/b", SignalKind::name)});
  std::latch start(2);
  // A Result needs a value or an error from the start; this error would show that a thread never
  // stored its own. Each thread writes one of the two, and they are read only after the joins.
  library::Result<AnswerReceipt> ra = std::unexpected(library::LibraryError::message("not run"));
  library::Result<AnswerReceipt> rb = ra;
  std::thread ta([&] {
    start.arrive_and_wait();
    ra = answer(sh.a, one, "/p/a", Answer::yes, 500);
  });
  std::thread tb([&] {
    start.arrive_and_wait();
    rb = answer(sh.b, two, "/p/b", Answer::no, 500);
  });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra) << ra.error().to_string();
  ASSERT_TRUE(rb) << rb.error().to_string();
  const auto j = ok(journal(sh.a.conn()));
  // The journal is one stored text that each answer reads, extends and writes back. If both read
  // it before either wrote, the second write would drop the first entry and both would hold token
  // 1.
  ASSERT_EQ(j.entries.size(), 2u);
  EXPECT_EQ(j.next, 2);
  EXPECT_NE(ra->undo_token, rb->undo_token);
}

TEST(BounceMatchAnswers, AnAnswerWaitingForAPassSeesAllOfItsOutcome) {
  Shared sh;
  Seeded s(sh.a);
  const auto one = s.bounce(1), two = s.bounce(1);
  s.suggest(one, {cand("/p/a", SignalKind::name)});
  s.suggest(two, {cand("/p/a", SignalKind::name)});

  // The pass holds the write lock with half its outcome written; the answer
  // arrives, finds the lock taken, and only then does the pass finish.
  ok(model(sh.a));  // cached, so the answer's only wait is for the write lock
  // SQLite may call the busy handler many times during one wait. The flag lets only the first call
  // count the latch down, since taking it below zero is undefined.
  struct Waiting {
    std::latch latch{1};
    std::atomic<bool> told{false};
  } answer_waits;
  // A non-zero return tells SQLite to try again, so the answer keeps waiting for as long as the
  // pass holds the lock.
  const auto on_busy = [](void* ctx, int) -> int {
    auto* w = static_cast<Waiting*>(ctx);
    if (!w->told.exchange(true)) w->latch.count_down();
    std::this_thread::yield();
    return 1;
  };
  // Replaces any busy timeout on connection b, as SQLite keeps one busy handler per connection.
  sqlite3_busy_handler(sh.b.conn().getHandle(), on_busy, &answer_waits);
  std::latch pass_began(1);
  std::thread pass([&] {
    // IMMEDIATE takes the write lock at once, before the first half is written, so the answer
    // cannot slip in between the two halves.
    sh.a.conn().exec("BEGIN IMMEDIATE");
    const std::int64_t first[] = {one};
    const std::int64_t second[] = {two};
    EXPECT_TRUE(write_outcome(sh.a, first, score::Link{cand("/p/a", SignalKind::name)}, 1, 400));
    pass_began.count_down();
    // Holds the transaction open until the answer has really met the lock. This depends on
    // answer() needing the write lock on b before it can finish.
    answer_waits.latch.wait();
    EXPECT_TRUE(write_outcome(sh.a, second, score::Link{cand("/p/a", SignalKind::name)}, 1, 400));
    sh.a.conn().exec("COMMIT");
  });
  pass_began.wait();
  const auto r = answer(sh.b, two, "/p/a", Answer::no, 500);
  pass.join();
  // Takes the handler off again, because it points at the local answer_waits, which is destroyed
  // before the connection in `sh`.
  sqlite3_busy_timeout(sh.b.conn().getHandle(), 5000);
  // The answer must check the bounce after it gets the lock. Judged from what it could see
  // earlier, bounce 2 would still look unlinked, and the no would be recorded against a link the
  // pass had just made.
  EXPECT_EQ(refusal(r), kChanged);
  EXPECT_EQ(text(sh.a, "SELECT group_concat(id || ':' || project_root || ':' || link_kind, ' ') FROM bounces"),
            "1:/p/a:matched_later 2:/p/a:matched_later");
  EXPECT_EQ(s.rejections(), "<null>");
  EXPECT_EQ(s.examples(), "<null>");
}

}  // namespace
