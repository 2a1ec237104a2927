// Settings value forms, the project filter, the projects page, projects by id
// and the project detail, over libraries seeded with plain SQL.
#include <tuple>

#include "fixtures.hpp"
#include "library/query/meta.hpp"
#include "library/query/filter.hpp"
#include "library/query/projects.hpp"
#include "library/search/search.hpp"
#include "library/store/interrupt.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library::SqlValue;
using library_test::scalar;
namespace q = library::query;

// In-memory, so a test starts from an empty library and shares no rows with the others. The check
// is EXPECT rather than ASSERT because ASSERT macros need a function returning void.
Library fresh() {
  auto lib = Library::in_memory();
  EXPECT_TRUE(lib);
  return std::move(*lib);
}

// One project row; `extra` is "column = value, ..." applied after the insert.
void project(Library& lib, std::int64_t id, const std::string& name, const std::string& extra = "") {
  // The folder is built as "/m/" plus the name, so the name also decides which scan root the
  // project falls under: "hinted" lies at /m/hinted. Tests that need another folder move the row
  // with an UPDATE afterwards.
  SQLite::Statement s(lib.conn(),
                      "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (?1, ?2, "
                      "?3, 'ok', 0, '0.1.0')");
  s.bind(1, static_cast<int64_t>(id));
  s.bind(2, "/m/" + name);
  s.bind(3, name);
  s.exec();
  // The text of `extra` goes into the statement as it stands, so string values must bring their
  // own single quotes. Because it runs after the insert, it can also replace a column set there,
  // such as status.
  if (!extra.empty()) lib.conn().exec("UPDATE projects SET " + extra + " WHERE id = " + std::to_string(id));
}

std::vector<std::int64_t> ids_of(const std::vector<q::ProjectRow>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// The page is fixed at 100 rows from the start, so a caller that expects the full match must seed
// no more than 100 matching projects.
std::vector<std::int64_t> page_ids(Library& lib, q::ProjectSort sort, bool desc, const q::ProjectFilter& f = {}) {
  auto page = q::list_projects_filtered(lib, f, sort, desc, 100, 0);
  // The streamed error text is evaluated when the expectation fails, so a good page does not have
  // its error() read.
  EXPECT_TRUE(page) << page.error().to_string();
  return ids_of(page->rows);
}

TEST(MetaValues, EachFormFallsBackToItsDefault) {
  using q::switch_value;
  const std::optional<std::string> none;
  // Wraps a literal as a stored value, which keeps "stored but empty" (v("")) apart from "not
  // stored" (none).
  auto v = [](const char* s) { return std::optional<std::string>(s); };
  // Switches.
  EXPECT_TRUE(switch_value(none, true));
  // A switch leaves its default on the exact lower-case word alone. Empty text and "OFF" both keep
  // the default true, while "off" turns it false.
  EXPECT_TRUE(switch_value(v(""), true));
  EXPECT_TRUE(switch_value(v("OFF"), true));
  EXPECT_FALSE(switch_value(v("off"), true));
  EXPECT_FALSE(switch_value(none, false));
  // The same rule from the other side: with default false, "On" and "yes" change nothing and just
  // "on" gives true.
  EXPECT_FALSE(switch_value(v("On"), false));
  EXPECT_FALSE(switch_value(v("yes"), false));
  EXPECT_TRUE(switch_value(v("on"), false));
  // Words.
  EXPECT_EQ(q::word_value(v("LOW"), {"low", "normal"}, "normal"), "normal");
  // Words are compared with case as well, so "LOW" above falls back to "normal" while "low" is
  // taken.
  EXPECT_EQ(q::word_value(v("low"), {"low", "normal"}, "normal"), "low");
  EXPECT_EQ(q::word_value(v("Basic"), {"basic", "cinematic"}, "cinematic"), "cinematic");
  // Whole numbers.
  const std::pair<const char*, std::optional<std::uint32_t>> u32[] = {
      {"+7", 7}, {"0", 0}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"-5", std::nullopt},
      {"2.5", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"++1", std::nullopt}, {" 1", std::nullopt},
      {"many", std::nullopt}};
  // One leading plus is accepted, while white space, fractions, a bare sign and a second sign are
  // refused. 4294967295 is the largest 32-bit value; 4294967296 must give no value rather than
  // wrap round to 0.
  for (auto [text, want] : u32) EXPECT_EQ(q::parse_u32(text), want) << text;
  // The signed range is not symmetrical: -9223372036854775808 is a valid value, but
  // 9223372036854775808 is one past the largest and is refused, not clamped. Text after the
  // digits, as in "12abc", voids the whole value instead of giving 12.
  const std::pair<const char*, std::optional<std::int64_t>> i64[] = {
      {"-3", -3}, {"+3", 3}, {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
      {"-", std::nullopt}, {"--1", std::nullopt}, {"-+1", std::nullopt}, {"12abc", std::nullopt}};
  for (auto [text, want] : i64) EXPECT_EQ(q::parse_i64(text), want) << text;
  // Paths and JSON lists.
  EXPECT_EQ(q::path_value(v("   ")), std::nullopt);
  // Blank text counts as no path, but a path with other characters keeps its trailing space, since
  // a folder name may really end in one.
  EXPECT_EQ(q::path_value(v("/x ")), "/x ");
  // Broken JSON gives an empty list, not an error.
  EXPECT_EQ(q::string_list_value(v("not json")), std::vector<std::string>{});
  EXPECT_EQ(q::string_list_value(v(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
  // One element of the wrong type drops the whole list; the valid "a" is not kept on its own.
  EXPECT_EQ(q::string_list_value(v(R"(["a",1])")), std::vector<std::string>{});

  auto lib = fresh();
  // The stored text has a leading space and a trailing newline. parse_u32 above refuses " 1", yet
  // the reader of a stored time must accept this form.
  ASSERT_TRUE(q::set_meta(lib, "app_updates_last_check", " 1700000000\n"));
  EXPECT_EQ(q::unix_time(lib, "app_updates_last_check").value(), 1700000000);
  // The outer value() unwraps the read, which succeeds although the key was not set; the inner
  // optional is what tells that there is no number.
  EXPECT_EQ(q::whole_u32(lib, "scan_jobs").value(), std::nullopt);
  EXPECT_EQ(q::word(lib, "scan_intensity", {"low", "normal"}, "normal").value(), "normal");
}

TEST(ProjectFilter, ClauseAndParameterNumbering) {
  // The first argument is the number of the first placeholder and the second is how many there
  // are: starting at 4, three of them end at ?6.
  EXPECT_EQ(q::placeholders(4, 3), "?4, ?5, ?6");
  EXPECT_EQ(q::placeholders(1, 0), "");
  // The exclamation mark is the escape character, so it has to be doubled itself, or a typed "!"
  // would swallow the meaning of the character after it.
  EXPECT_EQ(q::escape_like("a!b%c_d"), "a!!b!%c!_d");

  // The condition "1" is true for all rows, so together with an empty filter it must leave no
  // WHERE at all. A real condition, as in the hidden-project case below, has to appear even when
  // the filter is empty.
  auto empty = q::filter_sql({}, "1");
  EXPECT_EQ(empty.clause, "");
  EXPECT_TRUE(empty.params.empty());
  EXPECT_EQ(q::filter_sql({}, q::hidden_project_exclusion("p")).clause, "WHERE " + q::hidden_project_exclusion("p"));

  q::ProjectFilter blank;
  blank.text = " \t ";
  // Text of nothing but white space is the same as no text; otherwise it would become a pattern
  // that looks for blanks.
  EXPECT_EQ(q::filter_sql(blank, "1").clause, "");

  q::ProjectFilter f;
  // The text is trimmed, escaped and then wrapped: " 50%_off! " becomes "50%_off!", then
  // "50!%!_off!!", then "%50!%!_off!!%".
  f.text = " 50%_off! ";
  f.keys = {"C Major", "A Minor"};
  f.bpm_min = 90;
  const auto out = q::filter_sql(f, "1");
  // A list is one parameter, its values as a JSON array: the statement's text
  // is the same for every length of the list.
  ASSERT_EQ(out.params.size(), 3u);
  EXPECT_EQ(std::get<std::string>(out.params[0]), "%50!%!_off!!%");
  EXPECT_EQ(std::get<std::string>(out.params[1]), R"(["C Major","A Minor"])");
  EXPECT_EQ(std::get<double>(out.params[2]), 90.0);
  EXPECT_NE(out.clause.find("p.name LIKE ?1 ESCAPE '!'"), std::string::npos);
  EXPECT_NE(out.clause.find(") IN (SELECT value FROM json_each(?2))"), std::string::npos);
  // The tempo takes ?3 because the key list used one number. With a placeholder for each key, the
  // numbers of later parameters would move with the length of the list.
  EXPECT_NE(out.clause.find("COALESCE(p.tempo_at_start, p.tempo) >= ?3"), std::string::npos);
  // 3000 keys stay below the limit of 4096 values, so the filter is accepted, and the clause has
  // to equal the one made for two keys.
  f.keys.assign(3000, "C Major");
  EXPECT_EQ(q::filter_sql(f, "1").clause, out.clause);

  const auto rank = q::key_order_sql("{x}");
  // rfind from position 0 compared with 0 is a "starts with" test. Twelve roots, each with major
  // and minor, give ranks 0 to 23, and 99 puts keys outside that list after them.
  EXPECT_EQ(rank.rfind("CASE {x} WHEN 'C Major' THEN 0 WHEN 'C Minor' THEN 1", 0), 0u);
  EXPECT_NE(rank.find("WHEN 'B Minor' THEN 23 ELSE 99 END"), std::string::npos);
}

TEST(ProjectFilter, MatchesOnSeededProjects) {
  auto lib = fresh();
  auto& db = lib.conn();
  // Projects 1 and 2 differ in midi_key_agreement alone, 8 against 7. Their typed key is marked as
  // the default, so the detected key replaces it once the agreement reaches 8: project 1 counts as
  // A Minor and project 2 stays C Major.
  project(lib, 1, "midi8", "typed_key = 'C Major', typed_key_is_default = 1, midi_key = 'A Minor', midi_key_agreement = 8");
  project(lib, 2, "midi7", "typed_key = 'C Major', typed_key_is_default = 1, midi_key = 'A Minor', midi_key_agreement = 7");
  // A starting tempo of 0 is a known value, not a missing one, and has to hide the tempo of 120
  // from the range filter.
  project(lib, 3, "hinted", "finished_hint = 1, tempo = 120, tempo_at_start = 0");
  project(lib, 4, "plain", "tempo = 95, missing_count = 2");
  // The roots are nested on purpose: /m holds /m/inner/, and /m/hinted is a root of kind
  // 'samples'. Project 4 moves to /m/inner/deep, which leaves the note under /m/plain without a
  // project. Projects 5 to 8 probe the underscore, letter case and a folder outside the roots.
  db.exec(R"(
INSERT INTO scan_roots(path, kind) VALUES ('/m', 'projects'), ('/m/inner/', 'projects'), ('/a_b', 'projects'),
  ('/Case', 'projects'), ('/m/hinted', 'samples');
UPDATE projects SET root_path = '/m/inner/deep' WHERE id = 4;
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (5, '/a_b/x', 'under', 'ok', 0, '0.1.0'), (6, '/aXb/y', 'lookalike', 'ok', 0, '0.1.0'),
  (7, '/case/z', 'othercase', 'ok', 0, '0.1.0'), (8, '/nowhere/p', 'outside', 'ok', 0, '0.1.0');
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('project', '/m/plain', 'x', 0, 0),
  ('project', '/m/midi7', 'Mixed at 50% volume', 0, 0);
)");
  // Ids are sorted because the page comes in name order, while these checks are about which
  // projects match and not about their sequence.
  auto match = [&](q::ProjectFilter f) {
    auto ids = page_ids(lib, q::ProjectSort::name, false, f);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  using V = std::vector<std::int64_t>;
  q::ProjectFilter keys;
  keys.keys = {"A Minor"};
  EXPECT_EQ(match(keys), V{1});
  keys.keys = {"C Major"};
  EXPECT_EQ(match(keys), V{2});

  q::ProjectFilter inner;
  inner.roots = {"/m/inner/"};
  // A project belongs to the innermost projects root that holds its folder. Project 4 is therefore
  // found through /m/inner/ and missing from the result for /m below, although /m/inner/deep
  // starts with /m too.
  EXPECT_EQ(match(inner), V{4});
  q::ProjectFilter outer;
  outer.roots = {"/m"};
  // Project 3 lies in /m/hinted and still counts under /m, because a root of kind 'samples' does
  // not claim projects.
  EXPECT_EQ(match(outer), (V{1, 2, 3}));
  q::ProjectFilter wild;
  wild.roots = {"/a_b"};
  // The underscore in a root is an ordinary character: /a_b/x matches and /aXb/y does not, as it
  // would with an unescaped LIKE.
  EXPECT_EQ(match(wild), V{5});
  q::ProjectFilter cased;
  cased.roots = {"/Case"};
  // Roots are compared with letter case, so /case/z is not under /Case.
  EXPECT_EQ(match(cased), V{});

  q::ProjectFilter finished;
  finished.finished = true;
  EXPECT_EQ(match(finished), V{3});
  finished.finished = false;
  // False asks for projects without the hint and is not the same as leaving the filter unset: 8
  // projects less the one with the hint make 7.
  EXPECT_EQ(match(finished).size(), 7u);

  q::ProjectFilter tempo;
  tempo.bpm_max = 10;
  EXPECT_EQ(match(tempo), V{3});  // tempo_at_start 0 wins over tempo 120
  tempo.bpm_min = 100;
  // Project 3 must not slip through by meeting the upper end with its starting tempo 0 and the
  // lower end with its tempo 120; both ends test the same value.
  EXPECT_EQ(match(tempo), V{});

  q::ProjectFilter text;
  text.text = "50%";
  EXPECT_EQ(match(text), V{2});  // found through the note, "%" literal
  text.text = "MIDI";
  // Text is matched without regard to ASCII case, here in the names midi8 and midi7.
  EXPECT_EQ(match(text), (V{1, 2}));

  q::ProjectFilter missing;
  missing.missing_only = true;
  EXPECT_EQ(match(missing), V{4});
}

// A tempo range keeps the projects at either of its ends: a producer asking for
// 120 to 128 wants the sets at exactly 120 and exactly 128, and not the one at
// 128.01. The tempo a project is filtered by is its starting tempo when known.
TEST(ProjectFilter, TempoRangeHoldsBothEnds) {
  auto lib = fresh();
  project(lib, 1, "at119", "tempo = 119.99");
  project(lib, 2, "at120", "tempo = 120");
  project(lib, 3, "at128", "tempo = 128");
  project(lib, 4, "at128start", "tempo = 90, tempo_at_start = 128");
  project(lib, 5, "past128", "tempo = 128.01");
  // Without a tempo the comparisons in SQL give NULL, so this project is in none of the expected
  // lists, not even those with just an upper end.
  project(lib, 6, "untimed");
  using V = std::vector<std::int64_t>;
  // An end without a value leaves that side of the range open.
  struct Case {
    std::optional<double> min, max;
    V want;
  };
  const Case cases[] = {
      {120, 128, {2, 3, 4}},  // both ends inside
      {std::nullopt, 128, {1, 2, 3, 4}},
      {std::nullopt, 127.99, {1, 2}},  // one step below the upper end leaves 128 out
      {128, std::nullopt, {3, 4, 5}},
      {128.01, std::nullopt, {5}},  // one step above the lower end leaves 128 out
      {128, 128, {3, 4}},           // a range of one tempo
      {120, 119.99, {}},            // an upside-down range holds nothing
      {119.99, 119.99, {1}},
      {128.01, 128.01, {5}},
  };
  for (const auto& c : cases) {
    q::ProjectFilter f;
    f.bpm_min = c.min;
    f.bpm_max = c.max;
    auto ids = page_ids(lib, q::ProjectSort::name, false, f);
    std::sort(ids.begin(), ids.end());
    // Writes an end of the range for the failure message, with "none" for an open side.
    auto bound = [](std::optional<double> v) { return v ? std::to_string(*v) : std::string("none"); };
    EXPECT_EQ(ids, c.want) << "from " << bound(c.min) << " to " << bound(c.max);
  }
}

// Each list of the filter holds at most kMaxFilterValues values: a list at
// the bound (one real value among fillers) matches as the one value would,
// on the page and in the ids crate dig picks from; one more is refused with
// a sentence naming the list.
TEST(ProjectFilter, ListsAreBoundedAndLongListsMatch) {
  auto lib = fresh();
  project(lib, 1, "keyed", "typed_key = 'A Minor', live_version = '11.3.21'");
  project(lib, 2, "other", "typed_key = 'C Major', live_version = '12.0.5', status = 'error'");
  // Both projects were seeded under /m. Moving the second below its own root lets the roots filter
  // tell them apart, as the other three lists do through their columns.
  lib.conn().exec(
      "INSERT INTO scan_roots(path, kind) VALUES ('/m', 'projects'), ('/elsewhere', 'projects');"
      "UPDATE projects SET root_path = '/elsewhere/other' WHERE id = 2");
  // The pointer to member names the list under test, so one loop body serves the four lists.
  // `word` is how the refusal names that list, and `match` is the project that `real` selects.
  struct Case {
    std::vector<std::string> q::ProjectFilter::*list;
    const char* real;
    const char* word;
    std::int64_t match;
  };
  const Case cases[] = {{&q::ProjectFilter::keys, "A Minor", "keys", 1},
                        {&q::ProjectFilter::live_versions, "12.0.5", "Live versions", 2},
                        {&q::ProjectFilter::statuses, "error", "statuses", 2},
                        {&q::ProjectFilter::roots, "/m", "roots", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    q::ProjectFilter f;
    auto& values = f.*c.list;
    // The loop stops one short of the limit: 4095 fillers and the real value make 4096. The
    // fillers end in a double and a single quote, so the list also has to survive quoting as JSON.
    for (std::size_t i = 0; i + 1 < q::kMaxFilterValues; ++i) values.push_back("filler " + std::to_string(i) + " \"'");
    // In the middle, at index 2047, the real value would be missed by code that looks at just the
    // first or last part of a long list.
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), c.real);
    ASSERT_EQ(values.size(), q::kMaxFilterValues);
    EXPECT_EQ(page_ids(lib, q::ProjectSort::name, false, f), std::vector<std::int64_t>{c.match});
    const auto ids = q::filtered_project_ids(lib, f, {});
    ASSERT_TRUE(ids) << ids.error().to_string();
    ASSERT_EQ(ids->size(), 1u);
    EXPECT_EQ(ids->front().first, c.match);

    // The 4097th value must be refused by both calls with the same sentence, rather than cut off
    // without notice.
    values.push_back("one more");
    const auto refused = "A filter can name at most 4096 " + std::string(c.word) + ". This one names 4097.";
    const auto page = q::list_projects_filtered(lib, f, q::ProjectSort::name, false, 100, 0);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().to_string(), refused);
    const auto past = q::filtered_project_ids(lib, f, {});
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().to_string(), refused);
  }
}

// The quit, or a caller that has gone, ends the page and the ids with
// SQLite's "interrupted", whether it comes before they begin or while their
// statement runs; the read transaction is always ended, and writes and the
// next reads go on.
TEST(ProjectFilter, StoppedQueriesEndThePageAndTheIds) {
  auto lib = fresh();
  // The 3000 names all contain "night" and have status ok, so the filter below matches the whole
  // table and the total after a stop can be checked against 3000.
  lib.conn().exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) "
      "SELECT i, '/m/p' || i, 'night ' || i, 'ok', 0, '0.1.0' FROM n");
  q::ProjectFilter f;
  f.text = "night";
  f.statuses = {"ok"};
  // Checks that a result is SQLite's interruption and that the connection is back in autocommit
  // mode. sqlite3_get_autocommit gives 0 while a transaction is open, so a read transaction left
  // behind would show here.
  const auto interrupted = [&](const auto& r) {
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("interrupt"), std::string::npos) << r.error().to_string();
    EXPECT_NE(sqlite3_get_autocommit(lib.conn().getHandle()), 0);
  };
  for (const bool by_quit : {true, false}) {
    SCOPED_TRACE(by_quit ? "the quit" : "the caller gone");
    auto gone = std::make_shared<std::atomic<bool>>(false);
    // Held in an optional so that the scope can be ended in the middle of the loop body, before
    // the write and the page that must succeed.
    std::optional<library::interrupt::CallerScope> caller;
    caller.emplace(gone);
    if (by_quit) library::interrupt::stop_queries();
    else gone->store(true);
    interrupted(q::list_projects_filtered(lib, f, q::ProjectSort::name, false, 100, 0));
    interrupted(q::filtered_project_ids(lib, f, {}));
    // The stop lasts until it is taken back. Both this and the end of the caller scope must come
    // before the next page, or that page would be interrupted too.
    library::interrupt::stop_queries(false);
    caller.reset();
    lib.conn().exec("UPDATE projects SET name = 'night 1b' WHERE id = 1");
    // The write renames project 1 to 'night 1b', which still contains the text, so the total stays
    // 3000.
    EXPECT_EQ(q::list_projects_filtered(lib, f, q::ProjectSort::name, false, 100, 0).value().total, 3000);
  }
  // While the statement runs: the text test of the first project it meets
  // says the caller has gone.
  auto gone = std::make_shared<std::atomic<bool>>(false);
  // The unary plus turns the lambda into the plain function pointer SQLite takes. It cannot
  // capture anything, so the flag arrives as the function's user data. It answers 1, a match,
  // after setting the flag, and so leaves the ending of the statement to the interruption.
  const auto hang_up = +[](sqlite3_context* ctx, int, sqlite3_value**) {
    static_cast<std::atomic<bool>*>(sqlite3_user_data(ctx))->store(true);
    sqlite3_result_int(ctx, 1);
  };
  // Registering the same name with the same three arguments puts this version in place of the
  // connection's own. SQLite keeps the raw pointer from gone.get(), so `gone` has to stay alive
  // while statements may call the function.
  ASSERT_EQ(sqlite3_create_function_v2(lib.conn().getHandle(), "project_text_match", 3, SQLITE_UTF8, gone.get(),
                                       hang_up, nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    const library::interrupt::CallerScope caller(gone);
    // This asks for a sort not used before on this handle. A page asked again can come from the
    // kept list, which would not need to run the text test.
    interrupted(q::list_projects_filtered(lib, f, q::ProjectSort::modified, false, 100, 0));
  }
  // Shows that the replaced function really ran, so the interruption came from inside the
  // statement and not before it.
  EXPECT_TRUE(gone->load());
}

// The sort keys of the page statements, as SQL over one column ({x}); the
// connection's sort functions must give exactly these values.
const std::string kLetters = "' ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'";
// Leading letters and blanks are cut, then the major number counts 10^12, the number after the
// first dot 10^8 and the number after the first underscore 1. 'Live 11.3_21' gives 11000300000021.
// For '11.3.21' the cast of '3.21' stops at 3, so a third dotted part adds nothing and the result
// is 11000300000000.
const std::string kVersionOrder =
    "((CAST(ltrim({x}, " + kLetters + ") AS INTEGER) * 1000000000000) + (100000000 * (CASE WHEN instr(ltrim({x}, " +
    kLetters + "), '.') > 0 THEN CAST(substr(ltrim({x}, " + kLetters + "), instr(ltrim({x}, " + kLetters +
    "), '.') + 1) AS INTEGER) ELSE 0 END)) + (CASE WHEN instr(ltrim({x}, " + kLetters +
    "), '_') > 0 THEN CAST(substr(ltrim({x}, " + kLetters + "), instr(ltrim({x}, " + kLetters +
    "), '_') + 1) AS INTEGER) ELSE 0 END))";
// The cast reads the digits up to the slash, so '6/8' gives 6 * 1000 + 8 = 6008 and '12/8' gives
// 12008. Without a slash the lower part is 0.
const std::string kTimeSignatureOrder =
    "(CAST({x} AS INTEGER) * 1000 + (CASE WHEN instr({x}, '/') > 0 THEN CAST(substr({x}, instr({x}, '/') + 1) AS "
    "INTEGER) ELSE 0 END))";

// The search goes on behind the inserted text, so a replacement that itself held "{x}" would not
// be expanded again without end. `sql` is a copy, and the template stays unchanged.
std::string with_x(std::string sql, std::string_view x) {
  for (auto at = sql.find("{x}"); at != std::string::npos; at = sql.find("{x}", at + x.size())) sql.replace(at, 3, x);
  return sql;
}

// The straightforward ORDER BY of a projects page.
std::string reference_order(q::ProjectSort sort, bool desc) {
  const std::string dir = desc ? "DESC" : "ASC";
  if (sort == q::ProjectSort::key) {
    auto rank = q::key_order_sql(q::effective_key_sql());
    // An unknown key has to come last in both directions, so its rank changes from 99 to -1 when
    // the order is reversed. 11 is the length of "ELSE 99 END"; if key_order_sql stopped writing
    // that text, find would miss it and replace would throw.
    if (desc) rank.replace(rank.find("ELSE 99 END"), 11, "ELSE -1 END");
    return "ORDER BY " + rank + " " + dir + ", p.name COLLATE NOCASE ASC, p.id ASC";
  }
  std::string e;
  switch (sort) {
    case q::ProjectSort::modified: e = "p.mtime"; break;
    case q::ProjectSort::name: e = "p.name COLLATE NOCASE"; break;
    case q::ProjectSort::tempo: e = "COALESCE(p.tempo_at_start, p.tempo)"; break;
    case q::ProjectSort::tracks: e = "p.track_count"; break;
    case q::ProjectSort::plugins: e = "p.plugin_count"; break;
    case q::ProjectSort::samples: e = "p.sample_count"; break;
    case q::ProjectSort::missing: e = "p.missing_count"; break;
    case q::ProjectSort::live_version: e = with_x(kVersionOrder, "p.live_version"); break;
    case q::ProjectSort::time_signature: e = with_x(kTimeSignatureOrder, "p.time_signature"); break;
    case q::ProjectSort::key: break;
  }
  // "IS NULL" is 0 for a value and 1 for NULL and is sorted upwards whatever the direction, which
  // keeps projects without a value at the end. Ties go by name and then id, both upwards even in a
  // descending page, so the order is total and pages do not overlap.
  return "ORDER BY " + e + " IS NULL, " + e + " " + dir + ", p.name COLLATE NOCASE ASC, p.id ASC";
}

// Texts that exercise SQLite's CAST, instr and substr: signs, white space,
// leading zeros, numbers past the 64-bit range, NUL bytes, bytes that are not
// valid UTF-8, and the separators in every position.
std::vector<std::string> odd_texts() {
  // Strings with a NUL byte are given their length, since the plain constructor would stop at the
  // NUL. "1.\0" and "5_6" are separate literals because "\05" would be read as one octal escape.
  std::vector<std::string> out = {"", "12.0.5", "Live 11.3.21", "11.3_21", "9.7.7", "10.1.30", "Live 12.1b5", "  11",
                                  "11..2", "._", "_5.3", "1_2.3", "-5.-3", "+7._+8", "1e5.2", ".5", "5.", "ABC", "4/4",
                                  "6/8", "/", "7/", "/8", "3/4/5", "12 /  8", "-3/4", "\t9/\n16", "0004/0008",
                                  "9223372036854775807.9223372036854775807_9223372036854775807",
                                  "9223372036854775808.1", "-9223372036854775808/-9223372036854775809",
                                  "99999999999999999999999/7", "00000000000000000000000012.3", "9223372036854775806/2",
                                  std::string("x\0y.3", 5), std::string("4\0/4", 4), std::string("1.\0" "5_6", 6),
                                  "\xC3\xA9.5", "\x80.5", "\x80\x80.5", "\xC3.5", "\xC3\x80\x80/9", "\xFF/3",
                                  "\xF0\x9F\x8E\xB9 2/3", std::string(300, '9') + ".1", "a b c 5.6_7"};
  const char* const pieces[] = {"0", "1", "9", "12", ".", "_", "/", " ", "\t", "-", "+", "a", "Z", "e", "\xC3\xA9",
                                "\x80", "\xC3", "\xFF", "00", "9223372036854775807", "9223372036854775808",
                                "1234567890123456789"};
  // A fixed seed gives the same texts in each run, so a failure can be repeated. The arithmetic is
  // unsigned and may wrap.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    seed = seed * 1103515245u + 12345u;
    // Takes 0 to 8 pieces, so empty texts occur as well. The bits are taken from position 16 up
    // because the low bits of such a generator repeat after a short period.
    for (std::uint32_t k = (seed >> 16) % 9; k > 0; --k) {
      seed = seed * 1103515245u + 12345u;
      t += pieces[(seed >> 16) % std::size(pieces)];
    }
    // About one text in 97 gets a NUL byte in its middle, where code that treats the text as a C
    // string would stop early.
    if (i % 97 == 0) t.insert(t.size() / 2, 1, '\0');
    out.push_back(std::move(t));
  }
  return out;
}

TEST(ProjectList, SortKeyFunctionsEqualTheirExpressions) {
  auto lib = fresh();
  auto& db = lib.conn();
  // The column has no declared type, so SQLite stores each value with the type it was bound with;
  // a TEXT column would turn the numbers below into text.
  db.exec("CREATE TEMP TABLE v(x)");
  {
    SQLite::Statement text(db, "INSERT INTO v(x) VALUES (?1)");
    SQLite::Statement blob(db, "INSERT INTO v(x) VALUES (?1)");
    for (const auto& t : odd_texts()) {
      text.bind(1, t);
      text.exec();
      text.reset();
      // The same bytes go in a second time as a blob, because the functions have to follow
      // SQLite's conversions for both types.
      blob.bind(1, t.data(), static_cast<int>(t.size()));
      blob.exec();
      blob.reset();
    }
    db.exec(R"(
INSERT INTO v(x) VALUES (NULL), (0), (7), (-7), (9223372036854775807), (-9223372036854775807 - 1), (9223372036854775),
  (0.5), (-2.75), (11.3), (1e300), (-1e300), (9.3e15);
)");
  }
  // Makes sure the comparison below has rows to work on: the 3000 generated texts alone, stored as
  // text and as blob, are 6000 rows.
  ASSERT_GT(scalar(db, "SELECT count(*) FROM v"), 6000);
  // The key columns with their declared types (so that stored values take the
  // same affinity as in projects), every combination of odd values.
  db.exec(R"(
CREATE TEMP TABLE k(typed_key TEXT, typed_key_is_default INTEGER, midi_key TEXT, midi_key_agreement INTEGER);
INSERT INTO k
SELECT t.column1, d.column1, m.column1, a.column1
FROM (VALUES (NULL), ('C Major'), ('B Minor'), ('c major'), ('Db Major'), (CAST('A Minor' AS BLOB)), ('C# Minor'),
       ('B Minor' || char(0))) t,
     (VALUES (0), (1), (0.0), (0.5), (-0.0), ('0'), ('x'), (x'00'), (2), (NULL)) d,
     (VALUES (NULL), ('A Minor'), ('g major'), (CAST('F# Minor' AS BLOB)), ('G Major')) m,
     (VALUES (NULL), (7), (8), (7.99), (8.0), (8.01), ('8'), ('x'), (x'01'), (-1), ('')) a;
)");
  auto key_last = q::key_order_sql(q::effective_key_sql());
  key_last.replace(key_last.find("ELSE 99 END"), 11, "ELSE -1 END");
  const std::string keys = "p.typed_key, p.typed_key_is_default, p.midi_key, p.midi_key_agreement";
  const std::string text = "typeof(x) || ' ' || hex(x)";
  const std::string key = "quote(p.typed_key) || ' ' || quote(p.typed_key_is_default) || ' ' || quote(p.midi_key) || ' ' || "
                          "quote(p.midi_key_agreement)";
  // `fn` and `expr` are the two ways to compute one key, `what` is SQL that describes the input
  // for the failure message, and `from` is the table of inputs.
  struct Pair {
    std::string fn, expr, what, from;
  };
  // The last argument of project_key_order is the rank for an unknown key: 99 for the ascending
  // order and -1 for the descending one, matching the two forms of the expression.
  const Pair pairs[] = {
      {"project_version_order(x)", with_x(kVersionOrder, "x"), text, "v"},
      {"project_time_signature_order(x)", with_x(kTimeSignatureOrder, "x"), text, "v"},
      {"project_key_order(" + keys + ", 99)", q::key_order_sql(q::effective_key_sql()), key, "k p"},
      {"project_key_order(" + keys + ", -1)", key_last, key, "k p"},
  };
  for (const auto& [fn, expr, what, from] : pairs) {
    // Returns just the inputs on which the two disagree. IS treats two NULLs as equal, and the
    // typeof comparison catches a 1.0 in place of 1, which compare as equal but are not the same
    // value.
    SQLite::Statement s(db, "SELECT what, quote(f), quote(e) FROM (SELECT " + what + " AS what, " + fn + " AS f, " +
                                expr + " AS e FROM " + from + ") WHERE NOT (f IS e AND typeof(f) = typeof(e))");
    int wrong = 0;
    // Reports at most ten inputs for a pair and then stops reading, as one wrong rule could fail
    // on thousands of rows.
    while (s.executeStep() && ++wrong <= 10)
      ADD_FAILURE() << fn << " of " << s.getColumn(0).getString() << ": " << s.getColumn(1).getString()
                    << ", expression " << s.getColumn(2).getString();
    EXPECT_EQ(wrong, 0) << fn;
  }
}

// The ids of a page and the total by the straightforward statements: the
// shared filter clause with the visibility condition, the reference order,
// LIMIT and OFFSET.
std::pair<std::vector<std::int64_t>, std::int64_t> reference_page(Library& lib, const q::ProjectFilter& f,
                                                                    q::ProjectSort sort, bool desc, std::int64_t limit,
                                                                    std::int64_t offset) {
  // Unlike the page, this joins the visibility condition to the filter in one WHERE. The condition
  // is asked from the library at each call, so it follows the current show_hidden_projects
  // setting.
  const auto where = q::filter_sql(f, q::project_listed(lib, "p").value());
  std::pair<std::vector<std::int64_t>, std::int64_t> out;
  // The first pass reads the ids of the window and the second the count, which has no LIMIT
  // because the total covers the full match. Both have the same WHERE clause and so bind the same
  // parameters.
  for (const bool count : {false, true}) {
    SQLite::Statement s(lib.conn(), count ? "SELECT count(*) FROM projects p " + where.clause
                                          : "SELECT p.id FROM projects p " + where.clause + " " +
                                                reference_order(sort, desc) + " LIMIT " + std::to_string(limit) +
                                                " OFFSET " + std::to_string(offset));
    for (std::size_t k = 0; k < where.params.size(); ++k)
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // A bind with an index and no value binds NULL. Indexes start at 1 while the vector
            // starts at 0, so parameter k goes to k + 1.
            if constexpr (std::is_same_v<T, std::nullptr_t>) s.bind(static_cast<int>(k + 1));
            else if constexpr (std::is_same_v<T, std::int64_t>) s.bind(static_cast<int>(k + 1), static_cast<int64_t>(v));
            else s.bind(static_cast<int>(k + 1), v);
          },
          where.params[k]);
    while (s.executeStep())
      if (count) out.second = s.getColumn(0).getInt64();
      else out.first.push_back(s.getColumn(0).getInt64());
  }
  return out;
}

// The page must hold the reference ids and total; a page that holds a project
// with a blob name (which sorts after every text name) fails the row reader.
void expect_reference_page(Library& lib, const q::ProjectFilter& f, q::ProjectSort sort, bool desc,
                           std::uint64_t limit, std::int64_t offset, const std::string& what) {
  // A page holds at most 1000 rows, so the reference uses the same cap. The minimum is taken while
  // the limit is still unsigned; a huge limit cast first could turn negative, which SQLite reads
  // as no limit.
  const auto want =
      reference_page(lib, f, sort, desc, static_cast<std::int64_t>(std::min<std::uint64_t>(limit, 1000)), offset);
  const auto page = q::list_projects_filtered(lib, f, sort, desc, limit, offset);
  bool blob_named = false;
  // Looks at the type of the name for the ids the page should hold, so a blob name outside the
  // window does not make this page's failure expected.
  for (auto id : want.first)
    blob_named = blob_named ||
                 scalar(lib.conn(), "SELECT typeof(name) = 'blob' FROM projects WHERE id = " + std::to_string(id)) == 1;
  // Works in both directions: a page with a blob name must fail, and a page without one must not.
  ASSERT_EQ(page.has_value(), !blob_named) << what;
  if (!page) return;
  EXPECT_EQ(ids_of(page->rows), want.first) << what;
  EXPECT_EQ(page->total, want.second) << what;
}

// The text filter of the page tests the name and the folder path with one
// function call; it must decide as the two LIKEs with the escaped pattern do,
// for texts and values with mixed case, non-ASCII letters, bytes that are not
// valid UTF-8 (which LIKE reads as U+FFFD or as themselves), blobs and NULL.
TEST(ProjectList, TextMatchDecidesAsLike) {
  auto lib = fresh();
  auto& db = lib.conn();
  db.exec("CREATE TEMP TABLE v(x); CREATE TEMP TABLE t(p)");
  // Includes letters that differ beyond ASCII case, the replacement character U+FFFD itself and
  // the invalid sequence C0 AF, next to names with LIKE's own special characters.
  std::vector<std::string> values = {"Night Drive", "NIGHT", "nIgHt", "Été", "ÉTÉ", "été", "\xEF\xBF\xBD", "\xC0\xAF",
                                     "a_b", "a%b", "a!b", "x!!y", "ı", "\xC2\x80", "/m/in/b", "C:\\p\\q", "50% off"};
  const auto odd = odd_texts();
  // Each third odd text is enough here, since the values are stored twice and then crossed with
  // all the patterns.
  for (std::size_t i = 0; i < odd.size(); i += 3) values.push_back(odd[i]);
  const std::vector<std::string> texts = {"night", "NIGHT", "é", "É", "t", "\xC3", "\x80", "\xC2\x80", "\xEF\xBF\xBD",
                                          "\xC0\xAF", "/", "_", "%", "!", "!%", "a_b", "a%b", "x!!", "9.", "12",
                                          "\xE9", "ı", "I", "\\p", "0 o", "\xF0\x9F\x8E\xB9", "\xFF", ".5", "Z"};
  {
    SQLite::Statement text(db, "INSERT INTO v(x) VALUES (?1)");
    SQLite::Statement blob(db, "INSERT INTO v(x) VALUES (?1)");
    for (const auto& v : values) {
      text.bind(1, v);
      text.exec();
      text.reset();
      blob.bind(1, v.data(), static_cast<int>(v.size()));
      blob.exec();
      blob.reset();
    }
    db.exec("INSERT INTO v(x) VALUES (NULL), (12), (9.5)");
    SQLite::Statement pattern(db, "INSERT INTO t(p) VALUES (?1)");
    for (const auto& t : texts) {
      // Built in the form filter_sql gives its text parameter: escaped, with a percent sign at
      // both ends.
      pattern.bind(1, "%" + q::escape_like(t) + "%");
      pattern.exec();
      pattern.reset();
    }
  }
  // Guards against an empty comparison: if the patterns matched next to nothing, a function that
  // always said no could pass.
  EXPECT_GT(scalar(db, "SELECT count(*) FROM v, t WHERE x LIKE p ESCAPE '!'"), 100);
  // The tested value stands once in the first place and once in the second, beside NULL or 'none'.
  // None of the texts occurs in 'none', so the other place cannot decide the result.
  for (const auto* form : {"project_text_match(x, NULL, p)", "project_text_match(NULL, x, p)",
                           "project_text_match(x, 'none', p)", "project_text_match('none', x, p)"}) {
    // LIKE on NULL gives NULL, while the function has to answer 0 there, hence the coalesce. IS
    // NOT then lists the rows where the two differ.
    SQLite::Statement s(db, std::string("SELECT hex(x), typeof(x), p FROM v, t WHERE ") + form +
                                " IS NOT coalesce(x LIKE p ESCAPE '!', 0)");
    int wrong = 0;
    while (s.executeStep() && ++wrong <= 10)
      ADD_FAILURE() << form << " of " << s.getColumn(1).getString() << " " << s.getColumn(0).getString()
                    << " with pattern " << s.getColumn(2).getString();
    EXPECT_EQ(wrong, 0) << form;
  }
  // The filter reads no more of its text than a search does, so a text past
  // LIKE's own length limit never meets it: what follows the limit is ignored.
  const std::string first(library::search::kMaxTextChars, 'a');
  project(lib, 1, "p");
  project(lib, 2, first + "b");
  q::ProjectFilter f;
  // Used in full, neither text occurs in a name: one has 60000 letters "a" and the other goes on
  // with "z". Cut to the limit, both become `first`, which project 2 contains.
  for (const auto& text : {std::string(60000, 'a'), first + std::string(60000, 'z')}) {
    f.text = text;
    const auto page = q::list_projects_filtered(lib, f, q::ProjectSort::name, false, 10, 0);
    ASSERT_TRUE(page) << page.error().to_string();
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0].name, first + "b");
  }
}

// The page statements leave the visibility condition out (hidden projects are
// dropped from the ordered ids), evaluate the note text and the projects roots
// as sets, count a filtered page while sorting it, and compute the text sort
// keys with the connection's functions. Whatever the filter, sort, direction,
// offset and limit, a page must hold exactly the rows, in the order, and the
// total of the straightforward statements over the shared filter clause.
TEST(ProjectList, PageMatchesTheSharedFilterClause) {
  auto lib = fresh();
  // The fixed rows cover nested roots, roots with one and two trailing slashes, Windows paths with
  // both separators, and a root "/" that takes what no longer root holds. Names include NUL bytes,
  // invalid UTF-8 and two blobs. Some marks and notes belong to samples or to projects that do not
  // exist and must have no effect.
  lib.conn().exec(R"(
INSERT INTO scan_roots(path, kind) VALUES ('/m', 'projects'), ('/m/in/', 'projects'), ('/m/in//', 'projects'),
  ('C:\', 'projects'), ('/', 'projects'), ('D:\w\', 'projects'), ('/x_y', 'projects'), ('/m/s', 'samples');
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo, typed_key) VALUES
  (1, '/m/a', 'Night A', 'ok', 0, '0.1.0', 120, 'C Major'), (2, '/m/in/b', 'b', 'ok', 0, '0.1.0', 90, 'A Minor'),
  (3, '/m/in', 'in itself', 'missing', 0, '0.1.0', NULL, NULL), (4, 'C:\p\q', 'drive', 'ok', 0, '0.1.0', 100, NULL),
  (5, 'D:\w\r', 'win', 'ok', 0, '0.1.0', 100, NULL), (6, 'D:\w/s', 'mixed', 'ok', 0, '0.1.0', 100, NULL),
  (7, '/x_y/z', 'under', 'ok', 0, '0.1.0', 100, NULL), (8, '/xzy/z', 'lookalike', 'ok', 0, '0.1.0', 100, NULL),
  (9, '/m0', 'after slash', 'ok', 0, '0.1.0', 100, NULL), (10, '/m/s/t', 'night owl', 'ok', 0, '0.1.0', 100, NULL),
  (11, '/other', 'plain', 'ok', 0, '0.1.0', 100, NULL), (12, '/m/in/c', 'hidden one', 'ok', 0, '0.1.0', 80, NULL),
  (13, '/M/a', 'upper', 'ok', 0, '0.1.0', 100, NULL), (14, '/m\b', 'backslash', 'ok', 0, '0.1.0', 100, NULL),
  (15, '/m/été', 'ÉTÉ mix', 'ok', 0, '0.1.0', 100, NULL), (16, '/m/x', CAST(x'4E49C3' AS TEXT), 'ok', 0, '0.1.0', 1, NULL),
  (17, '/m/y', 'a' || char(0) || 'b', 'ok', 0, '0.1.0', 1, NULL), (18, '/m/z', 'A' || char(0) || 'c', 'ok', 0, '0.1.0', 1, NULL),
  (19, '/m/w', CAST('Zz' AS BLOB), 'ok', 0, '0.1.0', 1, NULL), (20, '/m/v', CAST('Aa' AS BLOB), 'ok', 0, '0.1.0', 1, NULL);
-- More projects with every sort column varied: NULLs, ties, names equal but for
-- ASCII case, odd version and time-signature texts, keys typed and detected.
WITH RECURSIVE n(i) AS (SELECT 21 UNION ALL SELECT i + 1 FROM n WHERE i < 99)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, tempo, tempo_at_start, track_count,
  plugin_count, sample_count, missing_count, live_version, time_signature, typed_key, typed_key_is_default, midi_key,
  midi_key_agreement)
SELECT i, CASE i % 3 WHEN 0 THEN '/m/g' WHEN 1 THEN '/m/in/g' ELSE '/x_y/g' END || i,
  CASE i % 4 WHEN 0 THEN 'Night ' WHEN 1 THEN 'night ' WHEN 2 THEN 'NIGHT ' ELSE 'day ' END || (i % 7),
  CASE WHEN i % 11 = 0 THEN 'missing' WHEN i % 13 = 0 THEN 'cloud_only' ELSE 'ok' END, 0, '0.1.0',
  CASE WHEN i % 5 = 0 THEN NULL ELSE 1000 + (i * 37) % 9 END,
  CASE WHEN i % 6 = 0 THEN NULL ELSE 60 + (i * 7) % 5 END, CASE WHEN i % 4 = 0 THEN NULL WHEN i % 4 = 1 THEN 0 ELSE 90 END,
  i % 4, (i * 3) % 5, i % 2, (i * 5) % 3,
  CASE i % 9 WHEN 0 THEN NULL WHEN 1 THEN '9.7.7' WHEN 2 THEN '10.1.30' WHEN 3 THEN 'Live 11.3_21' WHEN 4 THEN '' WHEN 5
    THEN 'beta' WHEN 6 THEN '11.03.021' WHEN 7 THEN ' 12.0b5' ELSE '99999999999999999999.1' END,
  CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN '4/4' WHEN 2 THEN '3/4' WHEN 3 THEN '6/8' WHEN 4 THEN '' WHEN 5 THEN '7/'
    ELSE '12/8' END,
  CASE i % 8 WHEN 0 THEN NULL WHEN 1 THEN 'C Major' WHEN 2 THEN 'B Minor' WHEN 3 THEN 'Db Major' WHEN 4 THEN 'c major'
    ELSE 'F# Minor' END, i % 3 = 0, CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN 'A Minor' ELSE 'G Major' END, 6 + i % 4
FROM n;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('project', 12, 0, 1, 0),
  ('project', 5, 1, 1, 0), ('project', 11, 1, 0, 0), ('sample', 7, 0, 1, 0), ('project', 999, 0, 1, 0),
  ('project', 21, 0, 1, 0), ('project', 40, 0, 1, 0), ('project', 41, 1, 0, 0), ('project', 77, 1, 1, 0);
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('project', '/other', 'a NIGHT take', 0, 0),
  ('sample', '/m/a', 'owl', 0, 0), ('project', '/gone', 'night', 0, 0), ('project', '/m/g30', 'owl at night', 0, 0);
)");
  // The first element is the empty filter, which the sort loop below uses as "no filter".
  std::vector<q::ProjectFilter> filters(1);
  for (const std::string text : {"night", "owl", "  ", "\\", "%", "NIGHT", "é", "_", "!", "\xC3"})
    filters.emplace_back().text = text;
  // The length keeps the NUL byte and the "b" behind it; without it the text would be just "a".
  filters.emplace_back().text = std::string("a\0b", 3);
  for (std::vector<std::string> roots :
       {std::vector<std::string>{"/m"}, {"/m/in/"}, {"/m/in//"}, {"C:\\"}, {"/"}, {"D:\\w\\"}, {"/x_y"}, {"/m/s"},
        {"/m", "/m/in/", "/"}, {"/nowhere"}}) {
    filters.emplace_back().roots = roots;
    // The reference holds until the vector grows again, so the three fields are set before the
    // next emplace_back.
    auto& both = filters.emplace_back();
    both.roots = roots;
    both.text = "n";
    // Combines a root, a text and a tempo, so that the page has to intersect the three conditions
    // and not just apply one of them.
    both.bpm_min = 85;
  }
  filters.emplace_back().keys = {"A Minor", "C Major"};
  filters.emplace_back().statuses = {"missing"};
  filters.emplace_back().statuses = {"ok", "cloud_only"};
  // Every filter, all rows of the page.
  for (const char* shown : {"off", "on"}) {
    // Set before the loop because the setting is stored in the library and applies to the page and
    // the reference alike.
    ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", shown));
    for (std::size_t i = 0; i < filters.size(); ++i)
      expect_reference_page(lib, filters[i], q::ProjectSort::name, false, 1000, 0,
                            "filter " + std::to_string(i) + ", hidden shown " + shown);
  }
  // Every sort and direction, without and with a filter, over pages of every
  // position: the start, the middle, the last rows, past the end, a negative
  // offset and an empty page.
  q::ProjectFilter night;
  night.text = "night";
  q::ProjectFilter few;
  few.roots = {"/m/in/"};
  few.text = "n";
  // Of the 99 projects 5 are hidden, so {5, 90} holds four rows without a filter when they are
  // left out and five when they are shown. {4, -3} has to read from the start, {0, 9} gives no
  // rows but still a total, and INT64_MAX shows that adding offset and limit does not overflow.
  const std::pair<std::uint64_t, std::int64_t> windows[] = {{1000, 0}, {7, 5}, {5, 75}, {5, 90}, {4, -3}, {0, 9},
                                                            {1, INT64_MAX}};
  for (const char* shown : {"off", "on"})
    for (int s = 0; s < 10; ++s)
      for (const bool desc : {false, true})
        for (const auto* f : {&filters[0], &night, &few})
          for (const auto& [limit, offset] : windows) {
            ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", shown));
            // Relies on the sort values being numbered 0 to 9 without gaps, the ten that
            // reference_order handles. A new sort has to raise the loop bound as well.
            const auto sort = static_cast<q::ProjectSort>(s);
            expect_reference_page(lib, *f, sort, desc, limit, offset,
                  std::string(q::project_sort_name(sort)) + (desc ? " desc" : " asc") + ", text " +
                      f->text.value_or("-") + ", limit " + std::to_string(limit) + ", offset " +
                      std::to_string(offset) + ", hidden shown " + shown);
          }
}

// Pages deep in the name order are ordered outside SQLite's sorter; they must
// match the statement's order, with names equal but for ASCII case, names
// with NUL bytes, bytes that are not UTF-8, blob names and hidden projects.
TEST(ProjectList, DeepPagesByNameMatchTheStatement) {
  auto lib = fresh();
  // 1500 names are made from five prefixes and numbers below 211, so many are equal or differ in
  // ASCII case alone and the id has to settle the order. Projects 3 and 700 have blob names, and
  // the multiples of 13 are hidden.
  lib.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version)
SELECT i, '/p/' || i,
  CASE i % 5 WHEN 0 THEN 'Song ' WHEN 1 THEN 'song ' WHEN 2 THEN 'SONG ' WHEN 3 THEN 'Été ' ELSE 'a' || char(0) END
    || ((i * 7919) % 211),
  'ok', 0, '0.1.0' FROM n;
UPDATE projects SET name = CAST('zz' AS BLOB) WHERE id IN (3, 700);
UPDATE projects SET name = CAST(x'53C3' AS TEXT) || id WHERE id % 97 = 0;
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) SELECT 'project', id, 1, 0 FROM projects WHERE id % 13 = 0;
)");
  const q::ProjectFilter none;
  q::ProjectFilter song;
  song.text = "song";
  // 1500 / 13 hides 115 projects and leaves 1385. So {50, 1380} reaches the last five rows without
  // the hidden ones but a full page with them, {3, 1450} is past the end in the first case, and
  // {5000, 1} is cut to 1000 rows.
  const std::pair<std::uint64_t, std::int64_t> windows[] = {{100, 900}, {1000, 0}, {1000, 400}, {7, 1300},
                                                            {50, 1380}, {3, 1450}, {5000, 1}};
  for (const char* shown : {"off", "on"}) {
    ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", shown));
    for (const bool desc : {false, true})
      for (const auto* f : {&none, static_cast<const q::ProjectFilter*>(&song)})
        for (const auto& [limit, offset] : windows)
          expect_reference_page(lib, *f, q::ProjectSort::name, desc, limit, offset,
                                std::string(desc ? "desc" : "asc") + (f->text ? ", text" : "") + ", limit " +
                                    std::to_string(limit) + ", offset " + std::to_string(offset) + ", hidden shown " +
                                    shown);
  }
}

// An unfiltered page first asks for a few more ids than the hidden share of
// the list makes likely; hidden projects bunched where the page starts must
// still leave a full page.
TEST(ProjectList, HiddenProjectsBunchedAtTheTop) {
  auto lib = fresh();
  // The modification time equals the id and ids above 220 are hidden, so the newest 80 of 300
  // projects are hidden. Sorted by modified, descending, the page {10, 0} has to pass all 80 and
  // hold projects 220 down to 211.
  lib.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, sample_count)
SELECT i, '/p/' || i, 'p' || (i % 17), 'ok', 0, '0.1.0', i, i % 3 FROM n;
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) SELECT 'project', id, 1, 0 FROM projects WHERE id > 220;
)");
  // With 220 projects left, {100, 200} ends after 20 rows, which shows that asking for more ids
  // also stops properly at the end of the list.
  const std::pair<std::uint64_t, std::int64_t> windows[] = {{10, 0}, {10, 5}, {50, 0}, {10, 150}, {100, 200}};
  for (const auto sort : {q::ProjectSort::modified, q::ProjectSort::samples})
    for (const bool desc : {false, true})
      for (const auto& [limit, offset] : windows)
        expect_reference_page(lib, {}, sort, desc, limit, offset,
                              std::string(q::project_sort_name(sort)) + (desc ? " desc" : " asc") + ", limit " +
                                  std::to_string(limit) + ", offset " + std::to_string(offset));
}

TEST(ProjectList, PagingTotalsAndNullsLast) {
  auto lib = fresh();
  // Projects whose id is a multiple of 3 have no tempo: 335 of the 1005, leaving 670 with one.
  lib.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo)
SELECT i, '/p/' || i, 'p' || i, 'ok', 0, '0.1.0', CASE WHEN i % 3 = 0 THEN NULL ELSE i END FROM n;
)");
  // A limit of 0 still counts, so a caller can ask for the total alone.
  auto page = q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, true, 0, 0).value();
  EXPECT_TRUE(page.rows.empty());
  EXPECT_EQ(page.total, 1005);
  page = q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, true, 5000, 0).value();
  EXPECT_EQ(page.rows.size(), 1000u);
  // 1005 is a multiple of 3 and has no tempo, so the highest tempo belongs to project 1004.
  EXPECT_EQ(page.rows.front().id, 1004);
  // A negative offset reads from the start, where the lowest tempo is that of project 1.
  EXPECT_EQ(q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, false, 5, -3).value().rows.front().id, 1);
  for (bool desc : {false, true}) {
    // From offset 10 there are 995 rows left, fewer than the limit, so this page reaches the end
    // of the list and its last row must be one without a tempo in both directions.
    auto all = q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, desc, 1000, 10).value().rows;
    EXPECT_FALSE(all.back().tempo.has_value()) << desc;
    EXPECT_TRUE(all.front().tempo.has_value()) << desc;
  }
  EXPECT_TRUE(q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, INT64_MAX).value().rows.empty());
}

// A page asked again comes from the list kept on the handle; writes from
// this connection or another one that move a project in the order, hide it,
// take it out of the filter or add one are seen by the next page.
TEST(ProjectList, KeptOrderFollowsWrites) {
  // Declared before the two libraries, so it is destroyed after them and the database file is
  // closed before its folder goes.
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  // A second handle on the same file: its writes do not pass through `lib`, which still has to
  // notice that its kept list is out of date.
  auto other = Library::open(dir / "library.db").value();
  other.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo)
SELECT i, '/p/' || i, 'night ' || (i % 9), 'ok', 0, '0.1.0', 100 + i % 7 FROM n;
)");
  const q::ProjectFilter none;
  q::ProjectFilter night;
  night.text = "night";
  // Asks for the same page three times for each filter. The repeats can be answered from the kept
  // list, and the next call after a write checks that the list was not used again.
  const auto pages = [&](const std::string& what) {
    for (const auto* f : {&none, static_cast<const q::ProjectFilter*>(&night)})
      for (int round = 0; round < 3; ++round)
        expect_reference_page(lib, *f, q::ProjectSort::tempo, true, 10, 3,
                              what + (f->text ? ", text" : "") + ", round " + std::to_string(round));
  };
  pages("first");
  // Project 30 moves to the top with 200. The window starts at offset 3, so it does not appear
  // itself, but the rows behind it move down by one.
  other.conn().exec("UPDATE projects SET tempo = 200 WHERE id = 30");
  pages("a tempo from the other connection");
  // Project 12 had 100 + 12 % 7 = 105 and was the last row of the unfiltered window. Without a
  // tempo it goes to the end of the order, and another row has to take its place.
  lib.conn().exec("UPDATE projects SET tempo = NULL WHERE id = 12");
  pages("a tempo from this one");
  // Hiding writes to user_marks and leaves the projects table alone, so watching that table would
  // not be enough. Project 30 leaves the top and the rows move back up.
  other.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('project', 30, "
                    "0, 1, 0)");
  pages("hidden");
  // The text filter loses project 13, whose folder /p/13 does not contain "night" either. Without
  // the filter it stays, but sorts ahead of the others with its tempo.
  other.conn().exec("UPDATE projects SET name = 'day' WHERE id = 13");
  pages("renamed out of the filter");
  // The new project has the highest tempo still listed, so it changes the total and shifts the
  // window under both filters.
  other.conn().exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo) VALUES (61, "
                    "'/p/61', 'night new', 'ok', 0, '0.1.0', 150)");
  pages("added");
}

TEST(ProjectList, SortOrders) {
  auto lib = fresh();
  project(lib, 1, "beta", "typed_key = 'B Minor', time_signature = '6/8', live_version = '9.7.7'");
  project(lib, 2, "Alpha", "typed_key = 'C Major', time_signature = '4/4', live_version = '10.1.30'");
  project(lib, 3, "alpha", "typed_key = 'Db Major', time_signature = '3/4', live_version = 'Live 11.0_12'");
  project(lib, 4, "gamma", "typed_key = 'C# Minor', time_signature = '7/8'");
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(page_ids(lib, q::ProjectSort::name, false), (V{2, 3, 1, 4}));  // case ties by id
  // 'C Major' has rank 0 and 'B Minor' 23, with 'C# Minor' between them. 'Db Major' is not a
  // spelling in the rank list, so project 3 counts as unknown and comes last.
  EXPECT_EQ(page_ids(lib, q::ProjectSort::key, false), (V{2, 4, 1, 3}));
  EXPECT_EQ(page_ids(lib, q::ProjectSort::key, true), (V{1, 4, 2, 3}));  // unknown key last
  // The values are 3004, 4004, 6008 and 7008.
  EXPECT_EQ(page_ids(lib, q::ProjectSort::time_signature, false), (V{3, 2, 1, 4}));
  // Compared as numbers, 9 comes before 10, where plain text would put '10.1.30' first. 'Live
  // 11.0_12' is ordered by its 11 and not by the word. Project 4 has no version and stays last
  // here and in the descending check below.
  EXPECT_EQ(page_ids(lib, q::ProjectSort::live_version, false), (V{1, 2, 3, 4}));
  EXPECT_EQ(page_ids(lib, q::ProjectSort::live_version, true), (V{3, 2, 1, 4}));
  // The name of a sort has to parse back to the same sort; the parser takes the exact spelling, so
  // "Name" is refused below.
  for (auto s : {q::ProjectSort::modified, q::ProjectSort::key, q::ProjectSort::time_signature})
    EXPECT_EQ(q::parse_project_sort(q::project_sort_name(s)), s);
  EXPECT_EQ(q::parse_project_sort("Name"), std::nullopt);
}

TEST(ProjectRows, TempoEventsAndChanges) {
  // `truncated` goes into its own column beside the JSON text, and the other three numbers are
  // what the row should then report.
  struct Case {
    const char* doc;
    std::size_t events;
    std::int64_t total;
    bool truncated;
    std::int64_t changes;
  };
  // In the first document 120.04 does not count as a change from 120.00, but 120.06 and 121 do,
  // which makes 2. In the truncated one the events show one change, and the 10 - 4 = 6 events that
  // were cut off are added, giving 7. An extra member is allowed, but a missing, repeated or
  // negative total, a tempo given as text or anything behind the object empties the result.
  const Case cases[] = {
      {R"({"events":[{"t":0,"bpm":120.00},{"t":4,"bpm":120.04},{"t":8,"bpm":120.06},{"t":9,"bpm":121}],"total":4})",
       4, 4, false, 2},
      {R"({"events":[{"t":0,"bpm":120}],"total":1,"extra":[1]})", 1, 1, false, 0},
      {R"({"events":[{"t":0,"bpm":1},{"t":1,"bpm":2},{"t":2,"bpm":2},{"t":3,"bpm":2}],"total":10})", 4, 10, true, 7},
      {R"({"events":[{"t":0,"bpm":120}]})", 0, 0, false, 0},
      {R"({"events":[],"total":1,"total":2})", 0, 0, false, 0},
      {R"({"events":[{"t":0,"bpm":"120"}],"total":1})", 0, 0, false, 0},
      {R"({"events":[],"total":-1})", 0, 0, false, 0},
      {R"({"events":[],"total":1} x)", 0, 0, false, 0},
      {"not json", 0, 0, false, 0},
  };
  auto lib = fresh();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Case i gets id i + 1, so the rows asked for in id order below line up with the cases by
    // index.
    project(lib, static_cast<std::int64_t>(i + 1), "p" + std::to_string(i));
    SQLite::Statement s(lib.conn(),
                        "UPDATE projects SET tempo_events_json = ?1, tempo_events_truncated = ?2 WHERE id = ?3");
    s.bind(1, cases[i].doc);
    s.bind(2, cases[i].truncated ? 1 : 0);
    s.bind(3, static_cast<int64_t>(i + 1));
    s.exec();
  }
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < std::size(cases); ++i) ids.push_back(static_cast<std::int64_t>(i + 1));
  const auto rows = q::projects_by_ids(lib, ids).value();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i].tempo_events.size(), cases[i].events) << i;
    EXPECT_EQ(rows[i].tempo_events_total, cases[i].total) << i;
    EXPECT_EQ(rows[i].tempo_changes, cases[i].changes) << i;
  }
}

TEST(ProjectRows, FlagsHiddenRebounceAndIds) {
  auto lib = fresh();
  project(lib, 3, "three", "mtime = 30");
  project(lib, 7, "seven", "mtime = 70");
  project(lib, 8, "hidden");
  auto& db = lib.conn();
  // Both bounces were exported at 1000. The set of project 3 was saved at 1121 and that of project
  // 7 at 1120, so a difference of 120 is still tolerated and 121 is not. The backup saved at 5000
  // must not make project 7 look changed.
  db.exec(R"(
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 8, 1, 0);
INSERT INTO set_files(project_id, path, file_name, is_backup, size, mtime, status) VALUES
  (3, '/m/three/a.als', 'a.als', 0, 1, 1121, 'ok'), (7, '/m/seven/a.als', 'a.als', 0, 1, 1120, 'ok'),
  (7, '/m/seven/Backup/a.als', 'a.als', 1, 1, 5000, 'ok');
INSERT INTO bounces(path, file_name, format, size, mtime, head_hash, exported_at, session_id, project_root, state, created_at, updated_at)
VALUES ('/b/1.wav', '1.wav', 'wav', 1, 1, 'h', 1000, 1, '/m/three', 'present', 0, 0),
       ('/b/2.wav', '2.wav', 'wav', 1, 1, 'h', 1000, 2, '/m/seven', 'present', 0, 0);
)");
  // Rows come back in the order asked: a repeated id gives a repeated row, and 99, which does not
  // exist, is left out without an error.
  const std::int64_t order[] = {7, 3, 7, 99};
  const auto rows = q::projects_by_ids(lib, order).value();
  EXPECT_EQ(ids_of(rows), (std::vector<std::int64_t>{7, 3, 7}));
  EXPECT_TRUE(rows[1].needs_rebounce);
  EXPECT_FALSE(rows[0].needs_rebounce);
  EXPECT_EQ(rows[0].backups, 1);
  EXPECT_EQ(rows[0].bounce_count, 1);
  // Bounce ids were given out in insertion order, so the bounce of /m/seven is number 2.
  EXPECT_EQ(rows[0].newest_bounce_id, 2);

  EXPECT_EQ(q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, 0).value().total, 2);
  ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", "on"));
  const auto shown = q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, 0).value();
  // The setting adds project 8 to the page, and "hidden" sorts before "seven" and "three", so it
  // is the first row.
  EXPECT_EQ(shown.total, 3);
  EXPECT_TRUE(shown.rows.front().hidden);
  // Filtered ids never hold hidden projects, and take the caller's conditions.
  const auto ids = q::filtered_project_ids(lib, {}, {}).value();
  // The setting is still on here, yet project 8 is missing: it governs the page but not these ids.
  ASSERT_EQ(ids.size(), 2u);
  // The second half of the pair is the project's modification time.
  EXPECT_EQ(ids[0], (std::pair<std::int64_t, std::optional<std::int64_t>>{3, 30}));
  // Further conditions are SQL over the alias p and narrow the result: of 30 and 70 only the time
  // of project 7 is above 50.
  const std::string extra[] = {"p.mtime > 50"};
  EXPECT_EQ(q::filtered_project_ids(lib, {}, extra).value().size(), 1u);

  // A column of the wrong type fails the whole list.
  db.exec("UPDATE projects SET track_count = 'many' WHERE id = 3");
  EXPECT_FALSE(q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, 0));
}

TEST(ProjectDetail, ListsInTheirOrders) {
  auto lib = fresh();
  // An unknown id is a successful answer with nothing in it, which callers can tell apart from a
  // failed read.
  EXPECT_EQ(q::project_detail(lib, 1).value(), std::nullopt);
  project(lib, 1, "p");
  auto empty = q::project_detail(lib, 1).value();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->set_files.empty() && empty->tracks.empty() && empty->plugins.empty() &&
              empty->missing_samples.empty());
  auto& db = lib.conn();
  // The devices are spread by CASE: values 0 to 2 use plug-in 1, 3 to 5 plug-in 2, 6 to 10 plug-in
  // 3, and 11 and 12 the native one. The sample uses are 250 numbered paths, a second use of
  // /miss/001, one without a path and one that exists on disk.
  db.exec(R"(
INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status) VALUES
  (1, '/b1', 'b1', 1, 0, 1, 50, 'ok'), (1, '/main', 'main', 1, 1, 1, 10, 'ok'), (1, '/s1', 's1', 0, 0, 1, 20, 'ok'),
  (1, '/s2', 's2', 0, 0, 1, 30, 'ok'), (1, '/s0', 's0', 0, 0, 1, NULL, 'ok');
INSERT INTO tracks(project_id, idx, kind, name, device_count, clip_count) VALUES (1, 1, 'audio', 'b', 0, 0), (1, 0, 'midi', 'a', 1, 2);
INSERT INTO plugins(id, dev_identifier, name, format) VALUES (1, 'd1', 'Zeta', 'vst3'), (2, 'd2', 'Alpha', 'au'),
  (3, 'd3', 'Most', 'vst'), (4, 'd4', 'Eq Eight', 'native'), (5, 'd5', 'Massive', 'vst'), (6, 'd6', 'Massive', 'au');
INSERT INTO devices(project_id, idx, class, kind, plugin_id)
  WITH RECURSIVE g(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM g WHERE value < 12)
  SELECT 1, value, 'x', 'plugin', CASE WHEN value < 3 THEN 1 WHEN value < 6 THEN 2 WHEN value < 11 THEN 3 ELSE 4 END
  FROM g;
INSERT INTO devices(project_id, idx, class, kind, plugin_id) VALUES (1, 20, 'x', 'plugin', 5), (1, 21, 'x', 'plugin', 5),
  (1, 22, 'x', 'plugin', 6);
INSERT INTO samples(id, identity, file_name) VALUES (1, 's', 's.wav');
INSERT INTO sample_uses(sample_id, project_id, role, raw_path, exists_on_disk, resolve_method)
  WITH RECURSIVE g(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM g WHERE value < 250)
  SELECT 1, 1, 'clip', printf('/miss/%03d', value), 0, 'none' FROM g;
INSERT INTO sample_uses(sample_id, project_id, role, raw_path, exists_on_disk, resolve_method) VALUES
  (1, 1, 'clip', '/miss/001', 0, 'none'), (1, 1, 'clip', NULL, 0, 'none'), (1, 1, 'clip', '/here', 1, 'x');
)");
  const auto d = q::project_detail(lib, 1).value();
  ASSERT_TRUE(d);
  std::vector<std::string> sets;
  for (const auto& s : d->set_files) sets.push_back(s.path);
  // The main set comes first even though it is marked as a backup and is the oldest. Then follow
  // the other sets, newest first with an unknown time last, and after them the backups.
  EXPECT_EQ(sets, (std::vector<std::string>{"/main", "/s2", "/s1", "/s0", "/b1"}));
  ASSERT_EQ(d->tracks.size(), 2u);
  // Tracks follow their idx and not the order of insertion, which was the reverse.
  EXPECT_EQ(d->tracks[0].name, "a");
  // One plug-in saved as a VST2 and as an AU is two rows, each with its format.
  std::vector<std::tuple<std::string, std::string, std::int64_t>> plugins;
  for (const auto& p : d->plugins) plugins.emplace_back(p.name, p.format, p.instances);
  // Most instances come first, and equal counts go by name, so Alpha is ahead of Zeta with 3 each.
  // The native device has 2 instances and is not listed.
  EXPECT_EQ(plugins, (std::vector<std::tuple<std::string, std::string, std::int64_t>>{
                         {"Most", "vst", 5}, {"Alpha", "au", 3}, {"Zeta", "vst3", 3}, {"Massive", "vst", 2}, {"Massive", "au", 1}}));
  // The list is cut at 200 of 251 different paths.
  ASSERT_EQ(d->missing_samples.size(), 200u);
  // A missing sample without a path is listed as empty text and sorts first.
  EXPECT_EQ(d->missing_samples[0], "");
  EXPECT_EQ(d->missing_samples[1], "/miss/001");
  // With the empty path at index 0, number 199 lands at index 199 only if the second use of
  // /miss/001 was merged into the first.
  EXPECT_EQ(d->missing_samples[199], "/miss/199");
}

}  // namespace
