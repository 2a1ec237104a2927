/*
 * Ranks full-text matches through an FTS5 auxiliary function, with row lengths taken from memory
 * where they are held. TokenCounts::read loads the lengths beforehand, and a TokenCountsScope puts
 * them in a thread-local pointer that search_rank looks at for each row. The first ranked row of a
 * statement computes the table-wide figures and stores them as auxiliary data for the later rows.
 * The scope has to be open on the thread that steps the statement, and the counts must outlive it.
 */
#include "search/search_text_rank.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace library::detail {

namespace {

thread_local const TokenCounts* t_counts = nullptr;

// SQLite's variable-length integer (as the index writes its sizes), kept to
// its low 32 bits as the index reads a size; nothing when it runs past `end`.
std::optional<std::uint32_t> read_varint(const unsigned char*& p, const unsigned char* end) {
  std::uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (p == end) return std::nullopt;
    const unsigned char c = *p++;
    // The first eight bytes give seven bits each and a ninth gives all eight, so it ends the
    // number whatever its top bit. For example, 0x81 0x00 is 1 << 7 | 0 = 128.
    if (i == 8) return static_cast<std::uint32_t>(v << 8 | c);
    v = v << 7 | (c & 0x7f);
    if (!(c & 0x80)) return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

// What bm25() computes once per statement: the average row length and each
// phrase's inverse document frequency.
struct QueryFigures {
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;  // per row, kept here to spare an allocation each
};

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* n) {
  ++*static_cast<sqlite3_int64*>(n);
  return SQLITE_OK;
}

QueryFigures* query_figures(const Fts5ExtensionApi* api, Fts5Context* fts, int* rc) {
  if (auto* kept = static_cast<QueryFigures*>(api->xGetAuxdata(fts, 0))) return kept;
  auto made = std::make_unique<QueryFigures>();
  const int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  *rc = api->xRowCount(fts, &rows);
  if (*rc == SQLITE_OK) *rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (*rc == SQLITE_OK) made->avgdl = (double)tokens / (double)rows;
  for (int i = 0; *rc == SQLITE_OK && i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    *rc = api->xQueryPhrase(fts, i, &hits, count_hit);
    if (*rc == SQLITE_OK) {
      double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
      // A phrase found in more than half the rows has a negative logarithm: with 10 rows and 8
      // hits, log(2.5 / 8.5) is about -1.22. The floor keeps a match of such a phrase from
      // counting against the row.
      if (idf <= 0.0) idf = 1e-6;
      made->idf.push_back(idf);
    }
  }
  if (*rc != SQLITE_OK) return nullptr;
  made->freq.assign(made->idf.size(), 0.0);
  // Taken before release() because FTS5 owns the object from the next call on and runs the deleter
  // itself if storing fails; hence it is returned only on SQLITE_OK.
  auto* out = made.get();
  *rc = api->xSetAuxdata(fts, made.release(), [](void* p) { delete static_cast<QueryFigures*>(p); });
  return *rc == SQLITE_OK ? out : nullptr;
}

// bm25() as the index computes it (k1 = 1.2, b = 0.75, every column weighing
// 1.0), in the same order of operations so that equal inputs give the same
// double, ties included. That needs the compiler not to fuse a multiply and
// an add, which it cannot on the plain x86-64 this builds for; the tests
// compare every match with bm25() bit for bit.
void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  const double k1 = 1.2;
  const double b = 0.75;
  int rc = SQLITE_OK;
  auto* q = query_figures(api, fts, &rc);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  auto& freq = q->freq;
  // The vector is shared by the statement's rows, so the previous row's counts must go first.
  std::fill(freq.begin(), freq.end(), 0.0);
  int instances = 0;
  rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) freq[static_cast<std::size_t>(phrase)] += 1.0;
  }
  double D = 0;
  if (rc == SQLITE_OK) {
    std::optional<int> kept;
    if (t_counts) kept = t_counts->of(api->xRowid(fts));
    int tokens = 0;
    if (kept) tokens = *kept;
    else rc = api->xColumnSize(fts, -1, &tokens);
    D = (double)tokens;
  }
  double score = 0.0;
  for (std::size_t i = 0; rc == SQLITE_OK && i < q->idf.size(); ++i)
    score += q->idf[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * D / q->avgdl)));
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  // Negated so that the best match has the lowest value and an ascending sort puts it first.
  sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

std::optional<TokenCounts> TokenCounts::read(sqlite3* db, const std::string& fts, int columns, int* rc) {
  const auto sql = "SELECT id, sz FROM \"" + fts + "_docsize\"";
  sqlite3_stmt* s = nullptr;
  *rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  if (*rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return std::nullopt;
  }
  std::vector<std::pair<std::int64_t, std::int32_t>> rows;
  while ((*rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (sqlite3_column_type(s, 0) != SQLITE_INTEGER) continue;
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, 1));
    const auto* end = p + sqlite3_column_bytes(s, 1);
    // A size row decodes only when it holds exactly one count per column.
    std::uint32_t total = 0;
    bool whole = p != nullptr || columns == 0;
    for (int c = 0; whole && c < columns; ++c) {
      const auto n = read_varint(p, end);
      whole = n.has_value();
      if (whole) total += *n;
    }
    // Leftover bytes mean more sizes than columns; such a row is dropped, and search_rank then
    // asks xColumnSize for it.
    if (whole && p == end) rows.emplace_back(sqlite3_column_int64(s, 0), static_cast<std::int32_t>(total));
  }
  sqlite3_finalize(s);
  if (*rc != SQLITE_DONE) return std::nullopt;
  *rc = SQLITE_OK;
  TokenCounts out;
  if (rows.empty()) return out;
  auto low = rows.front().first, high = low;
  for (const auto& row : rows) {
    low = std::min(low, row.first);
    high = std::max(high, row.first);
  }
  // Unsigned subtraction gives the right distance even where the signed one would overflow. The
  // array is used while it needs no more than about four slots per row plus 4096: 1000 rows with
  // ids 1 to 8000 give 7999 / 4 = 1999, within 2024, so they go in the array.
  const auto span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  if (span / 4 <= rows.size() + 1024) {
    out.low_ = low;
    out.dense_.assign(span + 1, -1);
    for (const auto& [id, n] : rows) out.dense_[static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low)] = n;
  } else {
    for (const auto& [id, n] : rows) out.sparse_.emplace(id, n);
  }
  return out;
}

std::optional<int> TokenCounts::of(std::int64_t id) const {
  // An empty array means that the sparse map was chosen or that no rows were held, and then the
  // lookup finds nothing.
  if (!dense_.empty()) {
    if (id < low_) return std::nullopt;
    const auto at = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low_);
    if (at >= dense_.size() || dense_[at] < 0) return std::nullopt;
    return dense_[at];
  }
  const auto it = sparse_.find(id);
  if (it == sparse_.end()) return std::nullopt;
  return it->second;
}

int register_text_rank(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr);
  // fts5() writes its API pointer through the bound address when the statement is stepped,
  // provided the type name matches.
  if (rc == SQLITE_OK) rc = sqlite3_bind_pointer(s, 1, &api, "fts5_api_ptr", nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
  sqlite3_finalize(s);
  if (rc != SQLITE_OK) return rc;
  if (!api || api->iVersion < 2) return SQLITE_ERROR;
  return api->xCreateFunction(api, "search_rank", nullptr, search_rank, nullptr);
}

// Scopes nest: the destructor puts back what was set before, so they must end in reverse order on
// the thread that opened them.
TokenCountsScope::TokenCountsScope(const TokenCounts* counts) : previous_(std::exchange(t_counts, counts)) {}
TokenCountsScope::~TokenCountsScope() { t_counts = previous_; }

std::optional<bool> ranks_by_plain_bm25(sqlite3* db, const std::string& fts, int* rc) {
  const auto sql = "SELECT count(*) FROM \"" + fts + "_config\" WHERE k = 'rank'";
  sqlite3_stmt* s = nullptr;
  *rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  std::optional<bool> out;
  if (*rc == SQLITE_OK) {
    *rc = sqlite3_step(s);
    if (*rc == SQLITE_ROW) {
      // count(*) yields a row even when nothing matches, so a table without a rank setting arrives
      // here as 0 and gives true.
      out = sqlite3_column_int64(s, 0) == 0;
      *rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(s);
  return out;
}

}  // namespace library::detail
