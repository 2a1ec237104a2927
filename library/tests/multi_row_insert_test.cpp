// Rows written several to a statement: every count lands whole, in order,
// with the ids one statement per row would give, whichever text a count
// takes and whatever an earlier, larger write left bound.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/sql_util.hpp"

namespace {

namespace detail = library::detail;

constexpr std::size_t kRows = 8;

const detail::MultiRowTexts<kRows>& inserts() {
  static const auto texts = detail::multi_row_inserts<kRows>("INSERT INTO t(name, n, kind) ", 2, ", 'row'", "");
  return texts;
}

const detail::MultiRowTexts<kRows>& upserts() {
  static const auto texts = detail::multi_row_inserts<kRows>(
      "INSERT INTO t(name, n, kind) ", 2, ", 'row'",
      " ON CONFLICT(name) DO UPDATE SET n = excluded.n, kind = 'merged' WHERE excluded.n <> t.n");
  return texts;
}

struct Table {
  SQLite::Database db{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
  std::vector<std::unique_ptr<SQLite::Statement>> prepared;
  Table() { db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER, kind TEXT)"); }

  // Writes names[i] with n = values[i], the statements kept as a scan keeps them.
  std::int64_t write(const detail::MultiRowTexts<kRows>& texts, const std::vector<std::pair<std::string, int>>& rows) {
    const auto get = [&](const char* sql) -> SQLite::Statement* {
      for (auto& s : prepared)
        if (s->getQuery() == sql) {
          s->reset();
          return s.get();
        }
      prepared.push_back(std::make_unique<SQLite::Statement>(db, sql));
      return prepared.back().get();
    };
    return detail::insert_rows(get, texts, 2, rows.size(), [&](SQLite::Statement& s, int base, std::size_t i) {
      s.bind(base + 1, rows[i].first);
      s.bind(base + 2, rows[i].second);
    });
  }

  std::vector<std::string> rows() {
    std::vector<std::string> out;
    SQLite::Statement s(db, "SELECT id, name, n, kind FROM t ORDER BY id");
    while (s.executeStep())
      out.push_back(std::to_string(s.getColumn(0).getInt64()) + ":" + s.getColumn(1).getString() + "=" +
                    std::to_string(s.getColumn(2).getInt()) + "/" + s.getColumn(3).getString());
    return out;
  }
};

std::vector<std::pair<std::string, int>> named(int from, int count) {
  std::vector<std::pair<std::string, int>> out;
  for (int i = from; i < from + count; ++i) out.emplace_back("r" + std::to_string(i), i);
  return out;
}

TEST(MultiRowInsert, EveryCountLandsWholeAndInOrder) {
  // Counts below, at and across the texts' sizes (1, 2, 4, 8 rows), each
  // after a larger write whose bound rows must not come back.
  for (const int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 23}) {
    SCOPED_TRACE(count);
    Table t;
    EXPECT_EQ(t.write(inserts(), named(100, 8)), 8);
    EXPECT_EQ(t.write(inserts(), named(0, count)), count);
    const auto row = [](int id, int value) {
      return std::to_string(id) + ":r" + std::to_string(value) + "=" + std::to_string(value) + "/row";
    };
    std::vector<std::string> want;
    for (int i = 0; i < 8; ++i) want.push_back(row(i + 1, 100 + i));
    for (int i = 0; i < count; ++i) want.push_back(row(9 + i, i));
    EXPECT_EQ(t.rows(), want);
  }
}

TEST(MultiRowInsert, AnUpsertTailMergesOnlyTheRowsTaken) {
  Table t;
  t.write(upserts(), named(0, 3));
  // r1 changes, r2 stays, r9 is new; five rows in the text for eight.
  const std::int64_t changed = t.write(upserts(), {{"r1", 11}, {"r2", 2}, {"r9", 9}, {"r0", 0}, {"r5", 5}});
  EXPECT_EQ(changed, 3);  // r1 merged, r9 and r5 added
  EXPECT_EQ(t.rows(),
            (std::vector<std::string>{"1:r0=0/row", "2:r1=11/merged", "3:r2=2/row", "4:r9=9/row", "5:r5=5/row"}));
}

TEST(MultiRowInsert, EachCountTakesTheSmallestTextThatHoldsIt) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{1, 0}, {2, 1}, {3, 2},  {4, 2},
                                                                  {5, 3}, {8, 3}, {16, 4}, {17, 5}};
  for (const auto& [rows, text] : cases) EXPECT_EQ(detail::rows_text(rows), text) << rows;
}

}  // namespace
