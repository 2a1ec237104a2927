#include "library/rank/cut.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <variant>
#include <string_view>

#include "store/sql_util.hpp"

namespace library::rank {

namespace {

// One key value of one row; texts and blobs are the row's own bytes.
struct Value {
  enum Class : std::uint8_t { kNull, kInt, kReal, kText, kBlob } cls = kNull;
  std::uint32_t len = 0;
  union {
    std::int64_t i;
    double r;
    std::size_t off;
  };
};

struct Row {
  std::int64_t id = 0;
  std::vector<Value> keys;
  std::string bytes;
};

}  // namespace

// The page's place is found without keeping every row: a heap holds the rows
// that order first so far (as many as the page's offset plus its length), and
// a list holds the rows tied with the heap's last row that did not fit in it.
// Rows ordering after that row are only counted.
struct CutScope::State {
  std::vector<CutKey> keys;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  std::vector<Row> heap;
  std::vector<Row> ties;
  Row scratch;
  Row probe;
  CutResult result;
  // Ordering every row: their keys side by side (`keys.size()` per row),
  // their texts in one buffer, sorted once at the end.
  bool whole = false;
  std::vector<std::int64_t> all_ids;
  std::vector<Value> all_keys;
  std::string all_bytes;
};

namespace {

thread_local CutScope::State* t_cut = nullptr;

int sign(std::int64_t d) { return (d > 0) - (d < 0); }

// An integer against a real, exactly (as SQLite compares them).
int int_real(std::int64_t i, double r) {
  if (r < -9223372036854775808.0) return 1;
  if (r >= 9223372036854775808.0) return -1;
  const auto y = static_cast<std::int64_t>(r);
  if (i < y) return -1;
  if (i > y) return 1;
  const auto s = static_cast<double>(i);
  if (s < r) return -1;
  if (s > r) return 1;
  return 0;
}

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// NOCASE as SQLite has it: ASCII letters folded, a NUL in the left text ends
// the comparison, then the shorter text first.
int nocase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t k = 0;
  while (k < n && a[k] != 0 && lower(static_cast<unsigned char>(a[k])) == lower(static_cast<unsigned char>(b[k]))) ++k;
  if (k < n) {
    const int r = lower(static_cast<unsigned char>(a[k])) - lower(static_cast<unsigned char>(b[k]));
    if (r != 0) return r;
  }
  return sign(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

int binary(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (r != 0) return r;
  return sign(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

int rank_of(Value::Class c) {
  switch (c) {
    case Value::kNull: return 0;
    case Value::kInt:
    case Value::kReal: return 1;
    case Value::kText: return 2;
    case Value::kBlob: return 3;
  }
  return 0;
}

std::string_view bytes(std::string_view base, const Value& v) { return base.substr(v.off, v.len); }

// `ra` and `rb` hold the texts of a and b.
int compare_values(std::string_view ra, const Value& a, std::string_view rb, const Value& b, const CutKey& key) {
  if (a.cls == Value::kNull || b.cls == Value::kNull) {
    if (a.cls == b.cls) return 0;
    const int null_side = key.nulls_first ? -1 : 1;
    return a.cls == Value::kNull ? null_side : -null_side;
  }
  int c = rank_of(a.cls) - rank_of(b.cls);
  if (c == 0) {
    switch (a.cls) {
      case Value::kInt: c = b.cls == Value::kInt ? (a.i < b.i ? -1 : a.i > b.i) : int_real(a.i, b.r); break;
      case Value::kReal: c = b.cls == Value::kReal ? (a.r < b.r ? -1 : a.r > b.r) : -int_real(b.i, a.r); break;
      case Value::kText:
        c = key.nocase ? nocase(bytes(ra, a), bytes(rb, b)) : binary(bytes(ra, a), bytes(rb, b));
        break;
      case Value::kBlob: c = binary(bytes(ra, a), bytes(rb, b)); break;
      case Value::kNull: break;
    }
  }
  return key.descending ? -c : c;
}

// Row a against row b over every key: negative, zero or positive.
int compare_rows(const std::vector<CutKey>& keys, const Row& a, const Row& b) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const int c = compare_values(a.bytes, a.keys[k], b.bytes, b.keys[k], keys[k]);
    if (c != 0) return c;
  }
  return 0;
}

std::uint64_t room_of(const CutScope::State& s) {
  return s.offset + std::min<std::uint64_t>(s.limit, std::numeric_limits<std::uint64_t>::max() - s.offset);
}

void reset(CutScope::State& s) {
  s.heap.clear();
  s.ties.clear();
  s.all_ids.clear();
  s.all_keys.clear();
  s.all_bytes.clear();
  s.result = CutResult{};
}

// Takes in the row in `scratch`.
void take(CutScope::State& s) {
  const auto less = [&](const Row& a, const Row& b) { return compare_rows(s.keys, a, b) < 0; };
  const std::uint64_t room = room_of(s);
  if (room == 0) return;
  if (s.heap.size() < room) {
    s.heap.push_back(std::move(s.scratch));
    std::push_heap(s.heap.begin(), s.heap.end(), less);
    return;
  }
  const int c = compare_rows(s.keys, s.scratch, s.heap.front());
  if (c > 0) return;
  if (c == 0) {
    s.ties.push_back(std::move(s.scratch));
    return;
  }
  // The row takes the place of the heap's last row, which joins the ties if
  // the new last row ties with it; otherwise the ties now order after it.
  std::pop_heap(s.heap.begin(), s.heap.end(), less);
  Row out = std::move(s.heap.back());
  s.heap.back() = std::move(s.scratch);
  std::push_heap(s.heap.begin(), s.heap.end(), less);
  if (compare_rows(s.keys, out, s.heap.front()) == 0) {
    s.ties.push_back(std::move(out));
  } else {
    s.ties.clear();
    s.scratch = std::move(out);  // keeps its buffers for the next row
  }
}

// Every row in order: the rows' places sorted by their keys.
void order_whole(CutScope::State& s) {
  auto& out = s.result;
  const std::size_t k = s.keys.size();
  std::vector<std::uint32_t> places(s.all_ids.size());
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = static_cast<std::uint32_t>(i);
  const std::string_view base(s.all_bytes);
  const Value* keys = s.all_keys.data();
  std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
    for (std::size_t j = 0; j < k; ++j) {
      const int c = compare_values(base, keys[a * k + j], base, keys[b * k + j], s.keys[j]);
      if (c != 0) return c < 0;
    }
    return false;
  });
  out.ids.reserve(places.size());
  for (const auto p : places) out.ids.push_back(s.all_ids[p]);
}

void cut(CutScope::State& s) {
  auto& out = s.result;
  out.before = 0;
  out.ids.clear();
  out.ran = true;
  if (s.whole) return order_whole(s);
  if (s.offset >= s.heap.size() || s.limit == 0) return;
  std::sort_heap(s.heap.begin(), s.heap.end(),
                 [&](const Row& a, const Row& b) { return compare_rows(s.keys, a, b) < 0; });
  // The rows ordering before the page's first row are all in the heap.
  const Row& first = s.heap[static_cast<std::size_t>(s.offset)];
  std::size_t from = static_cast<std::size_t>(s.offset);
  while (from > 0 && compare_rows(s.keys, s.heap[from - 1], first) == 0) --from;
  out.before = static_cast<std::int64_t>(from);
  for (std::size_t i = from; i < s.heap.size(); ++i) out.ids.push_back(s.heap[i].id);
  for (const auto& r : s.ties) out.ids.push_back(r.id);
}

// An argument as a key value whose text or blob is copied to the end of `bytes`.
Value value_of(std::string& bytes, sqlite3_value* a) {
  Value v;
  v.i = 0;
  switch (sqlite3_value_type(a)) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER:
      v.cls = Value::kInt;
      v.i = sqlite3_value_int64(a);
      break;
    case SQLITE_FLOAT:
      v.cls = Value::kReal;
      v.r = sqlite3_value_double(a);
      break;
    default: {
      const bool text = sqlite3_value_type(a) == SQLITE_TEXT;
      const void* p = text ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
      const int len = sqlite3_value_bytes(a);
      v.cls = text ? Value::kText : Value::kBlob;
      v.off = bytes.size();
      v.len = static_cast<std::uint32_t>(len);
      if (len > 0) bytes.append(static_cast<const char*>(p), static_cast<std::size_t>(len));
    }
  }
  return v;
}

// Whether a row whose first key is `first` can still reach the page: not
// when the heap is full and its last row orders strictly before it (that
// row only moves forward as rows come).
bool admits(CutScope::State& s, sqlite3_value* first) {
  const std::uint64_t room = room_of(s);
  if (room == 0 || s.keys.empty()) return room != 0;
  if (s.heap.size() < room) return true;
  Row& probe = s.probe;
  probe.bytes.clear();
  probe.keys.clear();
  probe.keys.push_back(value_of(probe.bytes, first));
  const Row& last = s.heap.front();
  return compare_values(probe.bytes, probe.keys[0], last.bytes, last.keys[0], s.keys[0]) <= 0;
}

void admits_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  CutScope::State* s = t_cut;
  sqlite3_result_int(ctx, !s || admits(*s, argv[0]) ? 1 : 0);
}

void cut_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  CutScope::State* s = t_cut;
  if (!s) return;
  // The first row of this run starts afresh.
  auto* started = static_cast<char*>(sqlite3_aggregate_context(ctx, 1));
  if (!started) return sqlite3_result_error_nomem(ctx);
  if (!*started) {
    *started = 1;
    reset(*s);
  }
  if (argc != static_cast<int>(s->keys.size()) + 2)
    return sqlite3_result_error(ctx, "page_cut: wrong number of keys", -1);
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  if (sqlite3_value_int64(argv[0]) == 0) {
    ++s->result.apart;
    return;
  }
  if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER)
    return sqlite3_result_error(ctx, "page_cut: id is not an integer", -1);
  ++s->result.listed;
  if (s->whole) {
    if (s->all_ids.size() >= std::numeric_limits<std::uint32_t>::max())
      return sqlite3_result_error(ctx, "page_cut: too many rows to order", -1);
    s->all_ids.push_back(sqlite3_value_int64(argv[1]));
    for (int k = 2; k < argc; ++k) s->all_keys.push_back(value_of(s->all_bytes, argv[k]));
    return;
  }
  // A row that cannot reach the page is only counted (its other keys may
  // not even have been computed).
  if (argc > 2 && !admits(*s, argv[2])) return;
  Row& row = s->scratch;
  row.id = sqlite3_value_int64(argv[1]);
  row.keys.clear();
  row.bytes.clear();
  for (int k = 2; k < argc; ++k) row.keys.push_back(value_of(row.bytes, argv[k]));
  take(*s);
}

void cut_final(sqlite3_context* ctx) {
  CutScope::State* s = t_cut;
  if (s) {
    // No row at all: nothing listed.
    if (!sqlite3_aggregate_context(ctx, 0)) reset(*s);
    cut(*s);
  }
  sqlite3_result_null(ctx);
}

}  // namespace

CutScope::CutScope(std::vector<CutKey> keys, std::uint64_t offset, std::uint64_t limit)
    : state_(new State{std::move(keys), offset, limit, {}, {}, {}, {}, {}, false, {}, {}, {}}), previous_(t_cut) {
  t_cut = state_;
}

CutScope::CutScope(std::vector<CutKey> keys) : CutScope(std::move(keys), 0, std::numeric_limits<std::uint64_t>::max()) {
  state_->whole = true;
}

CutScope::~CutScope() {
  t_cut = previous_;
  delete state_;
}

const CutResult& CutScope::result() const { return state_->result; }

std::string CutScope::ids_json() const { return rank::ids_json(state_->result.ids.data(), state_->result.ids.size()); }

std::string ids_json(const std::int64_t* ids, std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out.push_back(',');
    out += std::to_string(ids[i]);
  }
  out.push_back(']');
  return out;
}

std::vector<OrderTerm> every_term_leading(std::vector<OrderTerm> terms) {
  for (auto& t : terms) t.leading = true;
  return terms;
}

namespace {

struct KeptOrder {
  std::string query;  // the statement and its parameters
  std::shared_ptr<const void> figures;  // held, so that no later figures take its address
  ListOrder order;
};

}  // namespace

}  // namespace library::rank

namespace library::detail {

std::string query_text(const std::string& sql, std::span<const SqlValue> params) {
  std::string out = sql;
  for (const auto& p : params) {
    out.push_back('\x1f');
    if (std::holds_alternative<std::nullptr_t>(p)) out += "n";
    else if (const auto* i = std::get_if<std::int64_t>(&p)) out += fmt::format("i{}", *i);
    else if (const auto* d = std::get_if<double>(&p)) out += fmt::format("d{:a}", *d);
    else {
      const auto& t = std::get<std::string>(p);
      out += fmt::format("t{}:", t.size());
      out += t;
    }
  }
  return out;
}

}  // namespace library::detail

namespace library::rank {

namespace {

// Lists kept per kind: paging back and forth between a few sorts or filters
// finds each of them kept.
constexpr std::size_t kKeptLists = 4;

std::string kept_order_key(const char* kind, const std::string& query) {
  return fmt::format("rank.order.{}.{}", kind, std::hash<std::string>{}(query) % kKeptLists);
}

}  // namespace

Result<std::optional<ListOrder>> ordered_list(Library& lib, const char* kind, const std::string& order_sql,
                                              const std::vector<SqlValue>& params,
                                              const std::shared_ptr<const void>& figures) {
  const auto query = detail::query_text(order_sql, params);
  auto kept = lib.kept<KeptOrder>(kept_order_key(kind, query), [&](const KeptOrder& k) {
    return k.figures == figures && k.query == query && k.order.ids != nullptr;
  });
  if (!kept) return std::unexpected(kept.error());
  if (!*kept) return std::optional<ListOrder>();
  return std::optional<ListOrder>((*kept)->order);
}

Result<std::optional<ListOrder>> kept_list_order(Library& lib, const char* kind, const std::string& order_sql,
                                                 const std::vector<SqlValue>& params,
                                                 const std::vector<OrderTerm>& terms,
                                                 const std::shared_ptr<const void>& figures) {
  const auto query = detail::query_text(order_sql, params);
  const auto key = kept_order_key(kind, query);
  const auto same = [&](const KeptOrder& k) { return k.figures == figures && k.query == query; };
  // The first request only marks the list as asked.
  bool first = false;
  auto asked = lib.derived<KeptOrder>(
      key,
      [&]() -> Result<KeptOrder> {
        first = true;
        return KeptOrder{query, figures, {}};
      },
      same);
  if (!asked) return std::unexpected(asked.error());
  if (first) return std::optional<ListOrder>();
  if (asked->order.ids) return std::optional<ListOrder>(asked->order);
  auto kept = lib.derived<KeptOrder>(
      key,
      [&]() -> Result<KeptOrder> {
        // A list's own marks and notes only: "samples" lists read the samples'.
        const std::string of(kind, std::strlen(kind) - 1);
        lib.reads_only_kind("user_marks", of);
        lib.reads_only_kind("notes", of);
        const CutScope scope(leading_keys(terms));
        return detail::guarded([&]() -> Result<KeptOrder> {
          {
            auto s = lib.cached(order_sql.c_str());
            detail::bind_all(*s, params);
            s->executeStep();
          }
          const auto& r = scope.result();
          if (!r.ran) throw std::runtime_error("the list was not ordered");
          KeptOrder k{query, figures, {}};
          k.order.ids = std::make_shared<const std::vector<std::int64_t>>(r.ids);
          k.order.apart = r.apart;
          return k;
        });
      },
      [&](const KeptOrder& k) { return same(k) && k.order.ids != nullptr; });
  if (!kept) return std::unexpected(kept.error());
  return std::optional<ListOrder>(kept->order);
}

std::string order_by_sql(const std::vector<OrderTerm>& terms) {
  std::string out = "ORDER BY ";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const auto& t = terms[i];
    if (i) out += ", ";
    out += t.expr;
    if (t.nocase) out += " COLLATE NOCASE";
    out += t.descending ? " DESC" : " ASC";
    if (t.nulls_last) out += " NULLS LAST";
  }
  return out;
}

// The rows come from a subquery that SQLite keeps apart (its LIMIT stops it
// being merged into the aggregate): only a plain query leaves out the joins
// whose columns it does not read.
std::string cut_sql(const char* id, const char* from, const std::vector<OrderTerm>& terms, const char* listed) {
  std::string inner = fmt::format("{} AS id_, {} AS listed_", id, listed);
  std::string args = "listed_, id_";
  int k = 0;
  for (const auto& t : terms) {
    if (!t.leading) break;
    inner += fmt::format(", {} AS k{}_", t.cut_expr.empty() ? t.expr : t.cut_expr, k);
    args += fmt::format(", k{}_", k);
    ++k;
  }
  return fmt::format("SELECT page_cut({}) FROM (SELECT {} FROM {} LIMIT -1)", args, inner, from);
}

std::string admitted(const std::string& first, const std::string& expr) {
  return fmt::format("CASE WHEN page_cut_admits({}) THEN {} END", first, expr);
}

std::vector<CutKey> leading_keys(const std::vector<OrderTerm>& terms) {
  std::vector<CutKey> out;
  for (const auto& t : terms) {
    if (!t.leading) break;
    out.push_back({t.descending, t.nocase, t.nulls_last ? false : !t.descending});
  }
  return out;
}

int register_page_cut(sqlite3* db) {
  const int rc = sqlite3_create_function_v2(db, "page_cut", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                            cut_step, cut_final, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(db, "page_cut_admits", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, admits_fn,
                                    nullptr, nullptr, nullptr);
}

}  // namespace library::rank
