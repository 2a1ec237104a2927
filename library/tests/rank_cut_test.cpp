// The page cut: the rows it names, ordered in full, hold the very page that
// ordering every row gives, whatever the values' types, collations,
// directions and NULL places.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/store/library.hpp"
#include "library/rank/cut.hpp"

namespace {

using library::Library;
namespace r = library::rank;

std::vector<std::int64_t> ids_of(SQLite::Statement& s) {
  std::vector<std::int64_t> out;
  while (s.executeStep()) out.push_back(s.getColumn(0).getInt64());
  return out;
}

// Values every way SQLite orders them apart: NULLs, integers and reals that
// are equal or a hair apart (also beyond 2^53 and at the integer limits),
// -0.0, texts that differ in case only, in a NUL or past ASCII, prefixes, and
// blobs; each value many times, so ties span the page's edges.
void seed(Library& lib) {
  lib.conn().exec("CREATE TEMP TABLE t(id INTEGER PRIMARY KEY, a, b, c)");
  const char* values[] = {"NULL",
                          "0",
                          "0.0",
                          "-0.0",
                          "1",
                          "1.5",
                          "2",
                          "2.5",
                          "3",
                          "2.75",
                          "-3",
                          "-3.25",
                          "-2",
                          "-1.5",
                          "9007199254740993",
                          "9007199254740992.0",
                          "9223372036854775807",
                          "9223372036854775808.0",
                          "-9223372036854775808",
                          "-9223372036854775808.0",
                          "1e300",
                          "'a'",
                          "'A'",
                          "'ab'",
                          "'aB'",
                          "'b'",
                          "'Z'",
                          "'_'",
                          "''",
                          "'a' || char(0) || 'b'",
                          "'a' || char(0) || 'c'",
                          "'A' || char(0)",
                          "'\u00e9'",
                          "'\u00c9'",
                          "'10'",
                          "x''",
                          "x'00'",
                          "x'61'",
                          "x'0001'"};
  constexpr int n = static_cast<int>(std::size(values));
  for (int i = 1; i <= 300; ++i)
    lib.conn().exec(fmt::format("INSERT INTO t(id, a, b, c) VALUES ({}, {}, {}, {})", i, values[(i * 7) % n],
                                values[(i * 13 + i / 5) % n], i % 4 == 0 ? "NULL" : std::to_string(i % 3)));
}

struct Spec {
  std::vector<r::OrderTerm> terms;
};

TEST(PageCut, NamedRowsHoldThePlainPage) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  seed(*lib);
  using T = r::OrderTerm;
  const std::vector<Spec> specs = {
      {{T{"a"}, T{"id", false, false, false, false}}},
      {{T{"a", true}, T{"id", false, false, false, false}}},
      {{T{"a", false, true}, T{"id", false, false, false, false}}},
      {{T{"a", true, true}, T{"id", false, false, false, false}}},
      {{T{"a", false, false, true}, T{"id", false, false, false, false}}},
      {{T{"a", false, true, true}, T{"id", true, false, false, false}}},
      {{T{"c", true}, T{"a", false, true}, T{"b", false, false, false, false}, T{"id", false, false, false, false}}},
      {{T{"c", false, false, true}, T{"b", true}, T{"a", false, true, false, false}, T{"id", false, false, false, false}}},
      {{T{"a IS NULL"}, T{"b", true, true, true}, T{"a", false, true, false, false}, T{"id", false, false, false, false}}},
      {{T{"c"}, T{"a", false, false, false, false}, T{"id", true, false, false, false}}},
      {{T{"id", true}}},
      {{T{"a", false, true, false, false}, T{"id", false, false, false, false}}},  // no leading term
      // Keys read only for the rows that can still reach the page.
      {{T{"c", true}, T{"a", false, true, false, true, r::admitted("c", "a")},
        T{"b", true, false, false, true, r::admitted("c", "b")}, T{"id", false, false, false, false}}},
      {{T{"b", false, true}, T{"a IS NULL", false, false, false, true, r::admitted("b", "a IS NULL")},
        T{"a", true, false, false, true, r::admitted("b", "a")}, T{"id", false, false, false, false}}},
  };
  // Pages starting everywhere, and the edges: past the end, empty, all.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pages = {{0, 7},    {17, 40}, {150, 150}, {269, 20}, {270, 5},
                                                                {1000, 5}, {0, 0},   {5, 0},     {0, 500}};
  for (std::uint64_t offset = 0; offset < 270; offset += 5) pages.emplace_back(offset, 1 + offset % 4);
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const auto& terms = specs[k].terms;
    const auto order = r::order_by_sql(terms);
    for (const auto& [offset, limit] : pages) {
      const auto what = fmt::format("spec {} offset {} limit {}", k, offset, limit);
      const r::CutScope cut(r::leading_keys(terms), offset, limit);
      SQLite::Statement pass(lib->conn(), r::cut_sql("id", "t", terms, "CASE WHEN id % 10 = 0 THEN 0 ELSE 1 END"));
      ASSERT_TRUE(pass.executeStep()) << what;
      const auto& res = cut.result();
      ASSERT_TRUE(res.ran) << what;
      EXPECT_EQ(res.listed, 270) << what;
      EXPECT_EQ(res.apart, 30) << what;
      // Every tenth row is counted apart, so the plain page skips them too.
      SQLite::Statement plain_listed(lib->conn(),
                                     fmt::format("SELECT id FROM t WHERE id % 10 <> 0 {} LIMIT ? OFFSET ?", order));
      plain_listed.bind(1, static_cast<int64_t>(limit));
      plain_listed.bind(2, static_cast<int64_t>(offset));
      const auto want = ids_of(plain_listed);
      std::vector<std::int64_t> got;
      if (!res.ids.empty()) {
        ASSERT_LE(static_cast<std::uint64_t>(res.before), offset) << what;
        SQLite::Statement page(lib->conn(), fmt::format("SELECT t.id FROM (SELECT value AS cut_id FROM json_each(?1)) c "
                                                        "JOIN t ON t.id = c.cut_id {} "
                                                        "LIMIT ?2 OFFSET ?3",
                                                        order));
        page.bind(1, cut.ids_json());
        page.bind(2, static_cast<int64_t>(limit));
        page.bind(3, static_cast<int64_t>(offset - static_cast<std::uint64_t>(res.before)));
        got = ids_of(page);
      }
      EXPECT_EQ(got, want) << what;
    }
  }
}

// Without a scope the aggregate only steps; with no row it lists nothing;
// a wrong number of keys or an id that is not an integer fails the statement.
TEST(PageCut, EmptyUnscopedAndRefused) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  seed(*lib);
  SQLite::Statement unscoped(lib->conn(), "SELECT page_cut(1, id, a) FROM t");
  EXPECT_TRUE(unscoped.executeStep());
  {
    const r::CutScope cut({r::CutKey{}}, 0, 10);
    SQLite::Statement none(lib->conn(), "SELECT page_cut(1, id, a) FROM t WHERE id < 0");
    ASSERT_TRUE(none.executeStep());
    EXPECT_TRUE(cut.result().ran);
    EXPECT_EQ(cut.result().listed, 0);
    EXPECT_TRUE(cut.result().ids.empty());
    EXPECT_EQ(cut.ids_json(), "[]");
  }
  const r::CutScope cut({r::CutKey{}}, 0, 10);
  SQLite::Statement wrong(lib->conn(), "SELECT page_cut(1, id, a, b) FROM t");
  EXPECT_THROW(wrong.executeStep(), SQLite::Exception);
  SQLite::Statement text_id(lib->conn(), "SELECT page_cut(1, 'x' || id, a) FROM t");
  EXPECT_THROW(text_id.executeStep(), SQLite::Exception);
}

}  // namespace
