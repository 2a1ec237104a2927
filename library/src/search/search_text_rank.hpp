#pragma once
// The full-text rank of the search's candidates, computed by our own
// auxiliary function of the full-text index, "search_rank(<table>)": the
// same value as the index's own bm25() without weights (the default rank of
// a table that names no rank of its own), operation for operation, but with
// each row's token count taken from a list kept in memory instead of read
// from the index's size table once per match, which cost most of a ranked
// search of a short prefix. A row the list does not hold is read as bm25()
// reads it. Registered on the connection only; it never reaches the file.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace library::detail {

// Each row's token count (all columns together), by row id.
class TokenCounts {
 public:
  // Reads "<fts>_docsize"; a row whose sizes do not decode as `columns`
  // counts is left out (bm25() reads it, and reports it, itself).
  static std::optional<TokenCounts> read(sqlite3* db, const std::string& fts, int columns, int* rc);
  std::optional<int> of(std::int64_t id) const;

 private:
  std::int64_t low_ = 0;
  std::vector<std::int32_t> dense_;  // -1: not held
  std::unordered_map<std::int64_t, std::int32_t> sparse_;
};

// Registers "search_rank" on the connection; an SQLite result code.
int register_text_rank(sqlite3* db);

// The counts "search_rank" uses on this thread while the scope lives.
class TokenCountsScope {
 public:
  explicit TokenCountsScope(const TokenCounts* counts);
  ~TokenCountsScope();
  TokenCountsScope(const TokenCountsScope&) = delete;
  TokenCountsScope& operator=(const TokenCountsScope&) = delete;

 private:
  const TokenCounts* previous_;
};

// Whether the full-text table `fts` ranks by plain bm25(): it names no rank
// of its own in "<fts>_config". Nothing when that cannot be read.
std::optional<bool> ranks_by_plain_bm25(sqlite3* db, const std::string& fts, int* rc);

}  // namespace library::detail
