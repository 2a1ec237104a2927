#pragma once
// Where a page falls in a long ordered list, found in one pass.
//
// A page statement orders every listed row by some leading keys (stars, a
// score, a key, a name...) and breaks their ties by a few more (a file name,
// then the id). Sorting every row by all of them costs most when the leading
// keys have few distinct values: nearly every comparison then falls through to
// the names. The aggregate "page_cut(listed, id, key1, key2, ...)" instead
// reads the leading keys of every row once, keeping only the rows that order
// first so far by them (as many as the page's end) and those tied with the
// last of these, and counts every row. At the end it names the rows whose
// leading keys lie between those of the page's first and last row (the page
// lies among them) and tells how many rows order before them. A second
// statement then orders only those rows in full. The keys compare as SQLite's
// ORDER BY compares them (NULLs, numbers, texts, blobs; BINARY or NOCASE), so
// the page is the very page of the full order, and the count is the total.
//
// `listed`: 1 for a row of the list, 0 for a row only counted apart, NULL for
// a row counted nowhere. `id` is an integer. The keys of a call and the page
// come from a CutScope on the stepping thread; nothing is kept beyond it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "library/store/sql_value.hpp"

struct sqlite3;

namespace library::rank {

// How one leading key orders: its direction, whether texts compare ignoring
// ASCII case (COLLATE NOCASE), and where NULLs go (SQLite puts them first
// ascending and last descending unless told otherwise).
struct CutKey {
  bool descending = false;
  bool nocase = false;
  bool nulls_first = true;
};

// One term of a page's ORDER BY. The leading terms come first and go to the
// cut; the rest only break their ties (they are ordered on the cut's rows).
struct OrderTerm {
  std::string expr;
  bool descending = false;
  bool nocase = false;
  bool nulls_last = false;  // NULLS LAST written out (ascending)
  bool leading = true;
  // What the cut reads in its place, when not the same: an expression that
  // equals `expr` on every row that page_cut_admits() lets through (below).
  std::string cut_expr = {};
};

// "ORDER BY ..." of the terms.
std::string order_by_sql(const std::vector<OrderTerm>& terms);
// "SELECT page_cut(1, id, <leading terms>) FROM ..." over the rows of `from`,
// and the keys of the leading terms.
std::string cut_sql(const char* id, const char* from, const std::vector<OrderTerm>& terms,
                    const char* listed = "1");
std::vector<CutKey> leading_keys(const std::vector<OrderTerm>& terms);

// Once the heap is full, a row whose first key orders after the heap's last
// row cannot reach the page: the cut only counts it. "page_cut_admits(first)"
// tells whether the row being read can still reach it, so a costly key is
// computed only then: "CASE WHEN page_cut_admits(<first>) THEN <expr> END".
std::string admitted(const std::string& first, const std::string& expr);

struct CutResult {
  std::int64_t listed = 0;  // rows of the list
  std::int64_t apart = 0;   // rows counted apart
  std::int64_t before = 0;  // rows of the list ordering before every row in `ids`
  std::vector<std::int64_t> ids;  // the rows the page is cut from, in no order
  bool ran = false;               // the aggregate finished in this scope
};

// While a scope lives, "page_cut" on this thread cuts the page at `offset`
// (`limit` rows) with these keys. Scopes nest.
class CutScope {
 public:
  CutScope(std::vector<CutKey> keys, std::uint64_t offset, std::uint64_t limit);
  // Orders every row instead: `ids` names every listed row, in order (the
  // keys must tell every two rows apart for that order to be the only one).
  explicit CutScope(std::vector<CutKey> keys);
  ~CutScope();
  CutScope(const CutScope&) = delete;
  CutScope& operator=(const CutScope&) = delete;

  const CutResult& result() const;
  // The ids as a JSON array, for json_each().
  std::string ids_json() const;

  struct State;

 private:
  State* state_;
  State* previous_;
};

// A list's whole order, kept on the handle so that paging through it reads
// only each page's own rows. It is computed by the same aggregate with every
// term leading and every row kept (the last term is unique, so no two rows
// tie), and kept (`Library::derived`, a few lists per kind) until any row of
// the file changes or the usage figures it was computed with are no longer
// the handle's. Ordering every row costs a few times cutting one page, so a
// list is ordered whole only when asked again: the first request after a
// change cuts its page as before.
struct ListOrder {
  std::shared_ptr<const std::vector<std::int64_t>> ids;  // every listed row, in the page's order
  std::int64_t apart = 0;                                 // rows counted apart
};

// The terms with every one leading.
std::vector<OrderTerm> every_term_leading(std::vector<OrderTerm> terms);

// The order `order_sql` (a cut_sql() over every_term_leading() terms, with
// `params`) gives, kept under `kind` with the usage figures `figures` it
// reads, or computed now; nothing on the list's first request since the
// library changed (the caller cuts the page itself).
Result<std::optional<ListOrder>> kept_list_order(Library& lib, const char* kind, const std::string& order_sql,
                                                 const std::vector<SqlValue>& params,
                                                 const std::vector<OrderTerm>& terms,
                                                 const std::shared_ptr<const void>& figures);

// The same list's whole order when it is kept now, else nothing: neither
// computed nor marked as asked.
Result<std::optional<ListOrder>> ordered_list(Library& lib, const char* kind, const std::string& order_sql,
                                              const std::vector<SqlValue>& params,
                                              const std::shared_ptr<const void>& figures);

// The ids as a JSON array, for json_each().
std::string ids_json(const std::int64_t* ids, std::size_t n);

// Registers "page_cut" on a connection; every library connection has it.
// Returns SQLite's result code.
int register_page_cut(sqlite3* db);

}  // namespace library::rank
