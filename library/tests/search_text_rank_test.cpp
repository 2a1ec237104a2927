// The search's own full-text rank against the index's bm25(), bit for bit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "library/search/search.hpp"
#include "search/search_text_rank.hpp"

namespace {

using library::Library;
namespace d = library::detail;
namespace s = library::search;

Library seeded() {
  auto lib = Library::in_memory().value();
  // Names of 1 to 12 words from a small vocabulary (many shared prefixes,
  // repeated words), paths of a few lengths or none, so that rows differ in
  // their phrase counts and lengths and many tie.
  static const char* const kWords[] = {"night", "nights", "nightly", "drive", "drum", "dr", "n", "kick", "loop",
                                       "1234",  "12",     "café",    "Cafe",  "noise", "ni", "bass", "x"};
  std::mt19937 rng(7);
  auto phrase = [&](int most) {
    std::string out;
    const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(most));
    for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + kWords[rng() % std::size(kWords)];
    return out;
  };
  SQLite::Statement sample(lib.conn(), "INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (?1, ?2, ?3, ?4)");
  SQLite::Statement project(lib.conn(), "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) "
                                        "VALUES (?1, ?2, ?3, 'ok', 0, '0.1.0')");
  for (int i = 1; i <= 900; ++i) {
    sample.bind(1, i);
    sample.bind(2, "s" + std::to_string(i));
    sample.bind(3, phrase(12) + ".wav");
    if (i % 3) sample.bind(4, "/S/" + phrase(4) + "/" + std::to_string(i) + ".wav");
    else sample.bind(4);
    sample.exec();
    sample.reset();
    project.bind(1, i * 7);
    project.bind(2, "/P/" + phrase(3) + "/" + std::to_string(i));
    project.bind(3, phrase(6));
    project.exec();
    project.reset();
  }
  return lib;
}

// Every match of every query: search_rank with the kept lengths gives the
// very double bm25() gives.
void expect_same_rank(Library& lib, const char* fts, const std::vector<std::string>& texts) {
  auto* db = lib.conn().getHandle();
  (void)s::search_kind(lib, s::SearchKind::sample, "x", 1, false).value();  // registers search_rank
  int rc = SQLITE_OK;
  const auto counts = d::TokenCounts::read(db, fts, 2, &rc);
  ASSERT_TRUE(counts) << rc;
  const d::TokenCountsScope scope(&*counts);
  SQLite::Statement q(lib.conn(), std::string("SELECT rowid, bm25(") + fts + "), search_rank(" + fts + ") FROM " + fts +
                                      " WHERE " + fts + " MATCH ?1");
  std::size_t compared = 0;
  for (const auto& text : texts) {
    q.bind(1, s::fts_prefix_query(text));
    while (q.executeStep()) {
      const double want = q.getColumn(1).getDouble(), got = q.getColumn(2).getDouble();
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0)
          << fts << " '" << text << "' row " << q.getColumn(0).getInt64() << ": " << want << " " << got;
      ++compared;
    }
    q.reset();
  }
  EXPECT_GT(compared, 2000u);
}

const std::vector<std::string> kTexts = {"n",      "ni",       "nig",     "night",  "nights",   "night dr", "dr night",
                                         "d",      "loop 12",  "12",      "café",   "cafe",     "k l",      "x x",
                                         "n n n",  "wav",      "s",       "bass d", "noise ni", "1",        "drive drum"};

TEST(SearchTextRank, SameAsTheIndexOwnRankForEveryMatch) {
  auto lib = seeded();
  expect_same_rank(lib, "samples_fts", kTexts);
  expect_same_rank(lib, "projects_fts", kTexts);
}

TEST(SearchTextRank, RowsWithoutKeptLengthsAreReadAsTheIndexReadsThem) {
  auto lib = seeded();
  auto* db = lib.conn().getHandle();
  (void)s::search_kind(lib, s::SearchKind::sample, "x", 1, false).value();
  int rc = SQLITE_OK;
  const auto counts = d::TokenCounts::read(db, "samples_fts", 2, &rc);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->of(0), std::nullopt);
  EXPECT_EQ(counts->of(901), std::nullopt);
  ASSERT_TRUE(counts->of(1));
  // Rows added since the lengths were read, and none kept at all, rank as bm25().
  lib.conn().exec("INSERT INTO samples(id, identity, file_name) VALUES (5000, 'a', 'night night drum'), "
                  "(-4, 'b', 'night')");
  for (const d::TokenCounts* kept : {&*counts, static_cast<const d::TokenCounts*>(nullptr)}) {
    const d::TokenCountsScope scope(kept);
    SQLite::Statement q(lib.conn(), "SELECT count(*) FROM samples_fts WHERE samples_fts MATCH '\"night\"*' AND "
                                    "bm25(samples_fts) <> search_rank(samples_fts)");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt64(), 0);
  }
  // A size row that does not decode is not kept: the index then reads it and
  // reports it as it reports it for bm25().
  lib.conn().exec("UPDATE samples_fts_docsize SET sz = x'0102' || x'03' WHERE id = 2");
  const auto again = d::TokenCounts::read(db, "samples_fts", 2, &rc);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->of(2), std::nullopt);
  EXPECT_TRUE(again->of(3));
}

// Sparse ids are kept in a map rather than a table.
TEST(SearchTextRank, SparseIds) {
  auto lib = Library::in_memory().value();
  lib.conn().exec("INSERT INTO samples(id, identity, file_name) VALUES (1, 'a', 'one two'), "
                  "(9000000000000, 'b', 'one two three'), (-7, 'c', 'x')");
  int rc = SQLITE_OK;
  const auto counts = d::TokenCounts::read(lib.conn().getHandle(), "samples_fts", 2, &rc);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->of(1), 2);
  EXPECT_EQ(counts->of(9000000000000), 3);
  EXPECT_EQ(counts->of(-7), 1);
  EXPECT_EQ(counts->of(2), std::nullopt);
}

}  // namespace
