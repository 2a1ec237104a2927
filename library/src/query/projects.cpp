#include "library/query/projects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <sqlite3.h>

#include "library/bounces/bounces.hpp"
#include "library/query/meta.hpp"
#include "library/store/interrupt.hpp"
#include "query/project_functions.hpp"
#include "store/sql_util.hpp"

namespace library::query {

namespace {

using detail::fail;

// A tenth of a BPM as an integer: half away from zero, saturating.
std::int64_t tenths(double bpm) {
  const double r = std::round(bpm * 10.0);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The sort keys that are computed from text go through SQL functions of the
// connection that give exactly the value of the expression written next to
// each (project_functions.cpp); the expressions themselves take several text
// functions per project, and the page statements evaluate them for every project.
const char* sort_expr(ProjectSort sort) {
  switch (sort) {
    case ProjectSort::modified: return "p.mtime";
    case ProjectSort::name: return "p.name COLLATE NOCASE";
    case ProjectSort::tempo: return "COALESCE(p.tempo_at_start, p.tempo)";
    case ProjectSort::tracks: return "p.track_count";
    case ProjectSort::plugins: return "p.plugin_count";
    case ProjectSort::samples: return "p.sample_count";
    case ProjectSort::missing: return "p.missing_count";
    case ProjectSort::live_version: return "project_version_order(p.live_version)";
    case ProjectSort::key: return nullptr;
    case ProjectSort::time_signature: return "project_time_signature_order(p.time_signature)";
  }
  return "p.mtime";
}

std::string order_by(ProjectSort sort, bool descending) {
  const char* dir = descending ? "DESC" : "ASC";
  if (sort == ProjectSort::key) {
    // The rank of the effective key (`key_order_sql` of `effective_key_sql`);
    // unknown keys last in both directions.
    return fmt::format(
        "ORDER BY project_key_order(p.typed_key, p.typed_key_is_default, p.midi_key, p.midi_key_agreement, {}) {}, "
        "p.name COLLATE NOCASE ASC, p.id ASC",
        descending ? -1 : 99, dir);
  }
  // "E D NULLS LAST" orders as "E IS NULL, E D" does, with E evaluated once per
  // row. Sorted by name, the name tie-break would compare what E compared.
  if (sort == ProjectSort::name) return fmt::format("ORDER BY p.name COLLATE NOCASE {} NULLS LAST, p.id ASC", dir);
  return fmt::format("ORDER BY {} {} NULLS LAST, p.name COLLATE NOCASE ASC, p.id ASC", sort_expr(sort), dir);
}

// A statement on the raw handle: it binds the page tally, which SQLiteCpp
// cannot, and reads columns without a wrapper per value.
class RawStatement {
 public:
  RawStatement(sqlite3* db, const std::string& sql) : db_(db) {
    if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr); rc != SQLITE_OK)
      throw SQLite::Exception(db, rc);
  }
  ~RawStatement() { sqlite3_finalize(s_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;

  // ?1 ... ?n from the filter, then the tally (when given) as ?n+1.
  void bind(std::span<const SqlValue> values, detail::PageTally* tally) {
    const auto count = values.size() + (tally ? 1 : 0);
    if (static_cast<int>(count) != sqlite3_bind_parameter_count(s_))
      throw std::runtime_error(fmt::format("wrong number of parameters: the statement takes {}, {} given",
                                           sqlite3_bind_parameter_count(s_), count));
    int i = 0;
    for (const auto& v : values) {
      ++i;
      const int rc = std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(s_, i);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(s_, i, x);
            else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(s_, i, x);
            else return sqlite3_bind_text64(s_, i, x.data(), x.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          },
          v);
      if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
    }
    if (tally) {
      if (const int rc = sqlite3_bind_pointer(s_, i + 1, tally, detail::kPageTallyPointer, nullptr); rc != SQLITE_OK)
        throw SQLite::Exception(db_, rc);
    }
  }
  bool step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
  }
  std::int64_t id() const { return sqlite3_column_int64(s_, 0); }
  int type(int column) const { return sqlite3_column_type(s_, column); }
  // The bytes of a text or blob column.
  std::string_view bytes(int column) const {
    const void* p = type(column) == SQLITE_BLOB ? sqlite3_column_blob(s_, column) : sqlite3_column_text(s_, column);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
             : std::string_view();
  }
  // Whether the rows were sorted after the scan (rather than read in order).
  bool sorted() const { return sqlite3_stmt_status(s_, SQLITE_STMTSTATUS_SORT, 0) > 0; }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// SQLite's NOCASE collation: ASCII letters folded, compared over the shorter
// length (ending early at a NUL byte of the first), then the shorter first.
int nocase_compare(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const auto* x = reinterpret_cast<const unsigned char*>(a.data());
  const auto* y = reinterpret_cast<const unsigned char*>(b.data());
  auto n = static_cast<std::int64_t>(std::min(a.size(), b.size()));
  while (n-- > 0 && *x != 0 && lower(*x) == lower(*y)) ++x, ++y;
  const int r = n < 0 ? 0 : lower(*x) - lower(*y);
  if (r != 0) return r;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct IdsAndTotal {
  std::vector<std::int64_t> ids;
  std::int64_t total = 0;
};

// Deep pages sorted by name: "ORDER BY p.name COLLATE NOCASE D, p.id ASC"
// (the order of the page statement), decided here rather than by SQLite's
// sorter, whose collation calls make a deep page of that order cost several
// times a first one: the listed projects are read in one pass and only the
// page's positions are put in order. Names are texts or blobs (the column has
// text affinity and no NULLs; blobs sort after texts, by their bytes); anything
// else leaves the page to the statement (none).
std::optional<IdsAndTotal> ids_by_name(SQLite::Database& db, const FilterSql& where,
                                       const std::vector<std::int64_t>& hidden, bool descending, std::int64_t first,
                                       std::int64_t capped) {
  struct Entry {
    std::int64_t id;
    std::uint32_t at;
    std::uint32_t size : 31;
    std::uint32_t blob : 1;
  };
  std::vector<Entry> entries;
  std::string names;
  RawStatement s(db.getHandle(), fmt::format("SELECT p.id, p.name FROM projects p {}", where.clause));
  s.bind(where.params, nullptr);
  while (s.step()) {
    const auto id = s.id();
    if (std::binary_search(hidden.begin(), hidden.end(), id)) continue;
    const int type = s.type(1);
    const auto name = s.bytes(1);
    if ((type != SQLITE_TEXT && type != SQLITE_BLOB) || names.size() + name.size() > 0x7fffffffu)
      return std::nullopt;
    entries.push_back({id, static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()),
                       type == SQLITE_BLOB ? 1u : 0u});
    names.append(name);
  }
  auto before = [&](const Entry& a, const Entry& b) {
    const std::string_view x(names.data() + a.at, a.size), y(names.data() + b.at, b.size);
    int c = a.blob != b.blob ? (a.blob ? 1 : -1) : a.blob ? x.compare(y) : nocase_compare(x, y);
    if (descending) c = -c;
    return c != 0 ? c < 0 : a.id < b.id;
  };
  IdsAndTotal out;
  const auto n = static_cast<std::int64_t>(entries.size());
  out.total = n;
  if (first < n && capped > 0) {
    const auto end = first + std::min(capped, n - first);
    if (first > 0) std::nth_element(entries.begin(), entries.begin() + first, entries.end(), before);
    std::partial_sort(entries.begin() + first, entries.begin() + end, entries.end(), before);
    for (auto i = first; i < end; ++i) out.ids.push_back(entries[static_cast<std::size_t>(i)].id);
  }
  return out;
}

// One read transaction over the statements of a page, so that the total, the
// hidden projects and the ordered ids agree; a transaction the caller holds
// already serves as well.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(SQLite::Database& db) : db_(db), own_(sqlite3_get_autocommit(db.getHandle()) != 0) {
    if (!own_) return;
    db_.exec("BEGIN");
    // Read at once, so that kept lists are checked against this snapshot.
    try {
      db_.exec("SELECT 1 FROM sqlite_schema LIMIT 1");
    } catch (...) {
      detail::rollback_quietly(db_);
      throw;
    }
  }
  ~ReadSnapshot() {
    if (own_) detail::rollback_quietly(db_);
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  SQLite::Database& db_;
  bool own_;
};

Result<std::vector<ProjectRow>> read_rows(SQLite::Statement& s, std::size_t expected) {
  std::vector<ProjectRow> out;
  out.reserve(expected);
  while (s.executeStep()) {
    auto r = row_to_project(s);
    if (!r) return fail(r);
    out.push_back(std::move(*r));
  }
  return out;
}

// A page's whole list in page order, hidden projects included, kept on the
// handle until something its statement read changes: a page is then the
// list's positions less the hidden projects, with no sorter run. A list is
// ordered whole on its second request only, so that a filter typed letter by
// letter costs no more than the page statement each time.
struct KeptProjectOrder {
  std::string query;                                     // the statement and its parameters
  std::shared_ptr<const std::vector<std::int64_t>> ids;  // null while asked only once
};

// Lists kept at once: paging back and forth between a few sorts or filters
// finds each of them kept.
constexpr std::size_t kKeptProjectLists = 4;

Result<std::shared_ptr<const std::vector<std::int64_t>>> kept_project_order(Library& lib, const FilterSql& where,
                                                                            ProjectSort sort, bool descending) {
  using Ids = std::shared_ptr<const std::vector<std::int64_t>>;
  const auto sql = fmt::format("SELECT p.id FROM projects p {} {}", where.clause, order_by(sort, descending));
  const auto query = detail::query_text(sql, where.params);
  const auto key = fmt::format("projects.order.{}", std::hash<std::string>{}(query) % kKeptProjectLists);
  bool first = false;
  auto asked = lib.derived<KeptProjectOrder>(
      key,
      [&]() -> Result<KeptProjectOrder> {
        first = true;
        return KeptProjectOrder{query, nullptr};
      },
      [&](const KeptProjectOrder& k) { return k.query == query; });
  if (!asked) return fail(asked);
  if (first) return Ids();
  if (asked->ids) return asked->ids;
  auto kept = lib.derived<KeptProjectOrder>(
      key,
      [&]() -> Result<KeptProjectOrder> {
        return detail::guarded([&]() -> Result<KeptProjectOrder> {
          RawStatement s(lib.conn().getHandle(), sql);
          s.bind(where.params, nullptr);
          auto ids = std::make_shared<std::vector<std::int64_t>>();
          while (s.step()) ids->push_back(s.id());
          return KeptProjectOrder{query, std::move(ids)};
        });
      },
      [&](const KeptProjectOrder& k) { return k.query == query && k.ids != nullptr; });
  if (!kept) return fail(kept);
  return kept->ids;
}

}  // namespace

std::optional<TempoEventsJson> parse_tempo_events(std::string_view text) {
  // Duplicated members of the document's own names reject it, as a missing
  // member or a value of the wrong type does; other members are ignored.
  bool duplicate = false;
  std::vector<std::set<std::string>> seen;
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) seen.emplace_back();
    else if (ev == E::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (ev == E::key && !seen.empty()) {
      const auto& k = parsed.get_ref<const std::string&>();
      if ((k == "events" || k == "total" || k == "t" || k == "bpm") && !seen.back().insert(k).second) duplicate = true;
    }
    return true;
  };
  const auto doc = nlohmann::json::parse(text.begin(), text.end(), cb, false);
  if (duplicate || !doc.is_object()) return std::nullopt;
  const auto events = doc.find("events");
  const auto total = doc.find("total");
  if (events == doc.end() || total == doc.end() || !events->is_array() || !total->is_number_integer())
    return std::nullopt;
  if (total->is_number_unsigned() ? total->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()
                                  : total->get<std::int64_t>() < 0)
    return std::nullopt;
  TempoEventsJson out;
  out.total = total->get<std::int64_t>();
  for (const auto& e : *events) {
    if (!e.is_object()) return std::nullopt;
    const auto t = e.find("t");
    const auto bpm = e.find("bpm");
    if (t == e.end() || bpm == e.end() || !t->is_number() || !bpm->is_number()) return std::nullopt;
    out.events.push_back({t->get<double>(), bpm->get<double>()});
  }
  return out;
}

std::int64_t tempo_changes(std::span<const TempoEventRow> events, bool truncated, std::int64_t total) {
  std::int64_t n = 0;
  for (std::size_t i = 1; i < events.size(); ++i)
    if (tenths(events[i - 1].bpm) != tenths(events[i].bpm)) ++n;
  if (truncated) {
    const auto unstored = total - static_cast<std::int64_t>(events.size());
    if (unstored > 0) n += unstored;
  }
  return n;
}

std::optional<ProjectSort> parse_project_sort(std::string_view w) {
  for (auto s : {ProjectSort::modified, ProjectSort::name, ProjectSort::tempo, ProjectSort::tracks,
                 ProjectSort::plugins, ProjectSort::samples, ProjectSort::missing, ProjectSort::live_version,
                 ProjectSort::key, ProjectSort::time_signature})
    if (project_sort_name(s) == w) return s;
  return std::nullopt;
}

std::string_view project_sort_name(ProjectSort sort) {
  switch (sort) {
    case ProjectSort::modified: return "modified";
    case ProjectSort::name: return "name";
    case ProjectSort::tempo: return "tempo";
    case ProjectSort::tracks: return "tracks";
    case ProjectSort::plugins: return "plugins";
    case ProjectSort::samples: return "samples";
    case ProjectSort::missing: return "missing";
    case ProjectSort::live_version: return "live_version";
    case ProjectSort::key: return "key";
    case ProjectSort::time_signature: return "time_signature";
  }
  return "modified";
}

const std::string& project_cols() {
  static const char* const cols =
      "p.id, p.name, p.root_path, p.main_set_path, p.status, COALESCE(p.tempo_at_start, p.tempo), p.time_signature, "
      "p.typed_key, p.midi_key, p.midi_key_conf, p.live_version, p.track_count, p.device_count, p.plugin_count, "
      "p.sample_count, p.missing_count, (SELECT count(*) FROM set_files s WHERE s.project_id = p.id AND s.is_backup = "
      "1), p.mtime, p.finished, p.finished_hint, p.typed_key_is_default, p.midi_key_agreement, p.tempo_automated, "
      "p.tempo_events_json, p.tempo_events_truncated, EXISTS (SELECT 1 FROM notes n_ WHERE n_.entity_kind = 'project' "
      "AND n_.entity_key = p.root_path), p.cloud_kind, (p.live_version IS NOT NULL OR p.track_count > 0 OR p.tempo IS "
      "NOT NULL), EXISTS (SELECT 1 FROM user_marks h WHERE h.entity_type = 'project' AND h.entity_id = p.id AND "
      "h.hidden = 1), {}";
  static const std::string text = fmt::format(fmt::runtime(cols), bounces::row_columns_sql("p"));
  return text;
}

Result<ProjectRow> row_to_project(SQLite::Statement& s) {
  return detail::guarded([&] {
    using namespace detail;
    ProjectRow r;
    r.id = col_i64(s.getColumn(0));
    r.name = col_text(s.getColumn(1));
    r.root_path = col_text(s.getColumn(2));
    r.main_set_path = col_opt_text(s.getColumn(3));
    r.status = col_text(s.getColumn(4));
    r.tempo = col_opt_f64(s.getColumn(5));
    r.time_signature = col_opt_text(s.getColumn(6));
    r.typed_key = col_opt_text(s.getColumn(7));
    r.midi_key = col_opt_text(s.getColumn(8));
    r.midi_key_conf = col_opt_f64(s.getColumn(9));
    r.live_version = col_opt_text(s.getColumn(10));
    r.track_count = col_i64(s.getColumn(11));
    r.device_count = col_i64(s.getColumn(12));
    r.plugin_count = col_i64(s.getColumn(13));
    r.sample_count = col_i64(s.getColumn(14));
    r.missing_count = col_i64(s.getColumn(15));
    r.backups = col_i64(s.getColumn(16));
    r.mtime = col_opt_i64(s.getColumn(17));
    r.finished = col_flag(s.getColumn(18));
    r.finished_hint = col_flag(s.getColumn(19));
    r.typed_key_is_default = col_flag(s.getColumn(20));
    r.midi_key_agreement = col_opt_i64(s.getColumn(21));
    r.tempo_automated = col_flag(s.getColumn(22));
    const auto doc = col_opt_text(s.getColumn(23));
    r.tempo_events_truncated = col_flag(s.getColumn(24));
    if (doc) {
      if (auto parsed = parse_tempo_events(*doc)) {
        r.tempo_events = std::move(parsed->events);
        r.tempo_events_total = parsed->total;
      }
    }
    r.tempo_changes = tempo_changes(r.tempo_events, r.tempo_events_truncated, r.tempo_events_total);
    r.has_note = col_flag(s.getColumn(25));
    r.cloud_kind = col_opt_text(s.getColumn(26));
    r.read_before = col_flag(s.getColumn(27));
    r.hidden = col_flag(s.getColumn(28));
    r.bounce_count = col_i64(s.getColumn(29));
    r.newest_bounce_id = col_opt_i64(s.getColumn(30));
    r.needs_rebounce = col_flag(s.getColumn(31));
    return r;
  });
}

namespace {

// One page read inside its snapshot: the filter, order and window asked for,
// and the hidden projects, which are dropped from the ordered ids.
struct ProjectPageRead {
  Library& lib;
  const ProjectFilter& filter;
  const FilterSql& where;
  ProjectSort sort;
  bool descending;
  bool shown;
  std::int64_t capped, first;
  std::vector<std::int64_t> hidden{};

  void read_hidden() {
    SQLite::Statement s(lib.conn(),
                        "SELECT entity_id FROM user_marks WHERE entity_type = 'project' AND hidden = 1 ORDER BY "
                        "entity_id");
    while (s.executeStep()) hidden.push_back(detail::col_i64(s.getColumn(0)));
  }

  bool is_hidden(std::int64_t id) const { return std::binary_search(hidden.begin(), hidden.end(), id); }

  // The page's listed position holds this id: counts it either way.
  void list(std::int64_t id, std::int64_t& listed, std::vector<std::int64_t>& ids) const {
    if (is_hidden(id)) return;
    if (listed >= first && listed - first < capped) ids.push_back(id);
    ++listed;
  }

  static Result<ProjectPage> with_rows(Library& lib, ProjectPage page, std::span<const std::int64_t> ids) {
    auto rows = projects_by_ids(lib, ids);
    if (!rows) return fail(rows);
    page.rows = std::move(*rows);
    return page;
  }

  Result<ProjectPage> from_kept(const std::vector<std::int64_t>& order) const {
    ProjectPage page;
    std::vector<std::int64_t> ids;
    std::int64_t listed = 0;
    for (const auto id : order) list(id, listed, ids);
    page.total = listed;
    return with_rows(lib, std::move(page), ids);
  }

  // The table's row count less the hidden projects: SQLite counts the table
  // without reading its rows.
  std::int64_t unfiltered_total() const {
    SQLite::Statement s(lib.conn(),
                        shown ? "SELECT count(*) FROM projects"
                              : "SELECT (SELECT count(*) FROM projects) - (SELECT count(*) FROM user_marks hp_ WHERE "
                                "hp_.entity_type = 'project' AND hp_.hidden = 1 AND EXISTS (SELECT 1 FROM projects p "
                                "WHERE p.id = hp_.entity_id))");
    s.executeStep();
    return detail::col_i64(s.getColumn(0));
  }

  std::int64_t filtered_total() const {
    const auto counted = filter_sql(filter, shown ? "1" : hidden_project_exclusion("p"));
    SQLite::Statement c(lib.conn(), fmt::format("SELECT count(*) FROM projects p {}", counted.clause));
    detail::bind_all(c, counted.params);
    c.executeStep();
    return detail::col_i64(c.getColumn(0));
  }

  // Ids in page order, hidden ones included: the page's positions plus as
  // many as there are hidden projects. Without a filter the statement first
  // asks for only as many more as the hidden share of the table makes
  // likely (a larger sorter costs more when many projects tie), and again
  // for all of them when that fell short. Never LIMIT 0, which would skip
  // the scan that counts a filtered page. A filtered page's total is set here.
  std::vector<std::int64_t> page_ids(bool filtered, std::int64_t& total) const {
    const auto hidden_count = static_cast<std::int64_t>(hidden.size());
    auto limit_with = [&](std::int64_t extra) {
      if (first > std::numeric_limits<std::int64_t>::max() - capped - extra)
        return std::numeric_limits<std::int64_t>::max();
      return std::max<std::int64_t>(1, first + capped + extra);
    };
    std::int64_t extra = hidden_count;
    if (!filtered && hidden_count > 0) {
      const auto rows = std::max<std::int64_t>(1, total + hidden_count);
      const auto likely = static_cast<std::int64_t>(static_cast<double>(first + capped) * static_cast<double>(hidden_count) /
                                                    static_cast<double>(rows));
      extra = std::min(hidden_count, 16 + 2 * likely);
    }
    // A filtered page is counted by the same statement: the tally is a last
    // sort term (after the unique id, so it never decides the order), and
    // sort terms are computed for every project that passes the filter,
    // before the sorted ids come out. Its state is bound as a pointer, which
    // SQLiteCpp cannot bind.
    detail::PageTally tally{&hidden, 0};
    std::vector<std::int64_t> ids;
    while (true) {
      const auto want = limit_with(extra);
      RawStatement s(lib.conn().getHandle(),
                     filtered ? fmt::format("SELECT p.id FROM projects p {} {}, project_page_tally(?{}, p.id) LIMIT {}",
                                            where.clause, order_by(sort, descending), where.params.size() + 1, want)
                              : fmt::format("SELECT p.id FROM projects p {} LIMIT {}", order_by(sort, descending), want));
      s.bind(where.params, filtered ? &tally : nullptr);
      ids.clear();
      std::int64_t listed = 0, read = 0;
      while (s.step()) {
        ++read;
        list(s.id(), listed, ids);
      }
      if (!filtered) {
        if (read < want || extra == hidden_count || listed - first >= capped) break;
        extra = hidden_count;
        continue;
      }
      // The tally is complete only when the rows were sorted after the scan;
      // should SQLite ever stream them in index order instead, count apart.
      total = s.sorted() ? tally.listed : filtered_total();
      break;
    }
    return ids;
  }
};

}  // namespace

Result<ProjectPage> list_projects_filtered(Library& lib, const ProjectFilter& filter, ProjectSort sort,
                                           bool descending, std::uint64_t limit, std::int64_t offset) {
  if (auto checked = check_filter_lists(filter); !checked) return fail(checked);
  auto shown = hidden_projects_shown(lib);
  if (!shown) return fail(shown);
  // The visibility condition is not part of the statements: a lookup per
  // project costs more than the rest of an unfiltered page. The hidden projects
  // are read once and dropped from the ordered ids instead; the page statement
  // asks for as many more ids as there are hidden projects.
  const auto where = filter_sql_set_form(filter, "1");
  const auto capped = static_cast<std::int64_t>(std::min(limit, kMaxProjectPage));
  const auto first = std::max<std::int64_t>(offset, 0);  // a negative OFFSET counts as 0
  // Kept lists are settled before the page's read transaction, where a
  // commit since the last look could no longer be told apart.
  if (auto settled = lib.settle_before_read(); !settled) return fail(settled);
  return detail::guarded([&]() -> Result<ProjectPage> {
    ReadSnapshot snapshot(lib.conn());
    // The page's reads stop at the quit or when its caller has gone; the
    // snapshot's own end is outside the scope, so it always ends.
    const interrupt::QueryScope stoppable(lib);
    if (auto running = interrupt::check_running(); !running) return fail(running);
    ProjectPageRead read{lib, filter, where, sort, descending, *shown, capped, first};
    if (!*shown) read.read_hidden();
    auto order = kept_project_order(lib, where, sort, descending);
    if (!order) return fail(order);
    if (*order) return read.from_kept(**order);
    ProjectPage page;
    // Up to this many ids in page order the statement's own sorter is the
    // faster (for every sort); deeper pages sorted by name are ordered here.
    constexpr std::int64_t kDeepPage = 1000;
    if (sort == ProjectSort::name && capped > 0 &&
        first > kDeepPage - capped - static_cast<std::int64_t>(read.hidden.size())) {
      if (auto by_name = ids_by_name(lib.conn(), where, read.hidden, descending, first, capped)) {
        page.total = by_name->total;
        return ProjectPageRead::with_rows(lib, std::move(page), by_name->ids);
      }
    }
    const bool filtered = !where.clause.empty();
    if (!filtered) page.total = read.unfiltered_total();
    std::vector<std::int64_t> ids;
    if (filtered || (capped > 0 && first < page.total)) ids = read.page_ids(filtered, page.total);
    return ProjectPageRead::with_rows(lib, std::move(page), ids);
  });
}

Result<std::vector<ProjectRow>> projects_by_ids(Library& lib, std::span<const std::int64_t> ids) {
  if (ids.empty()) return std::vector<ProjectRow>{};
  std::vector<std::int64_t> distinct(ids.begin(), ids.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::string list;
  for (auto id : distinct) {
    if (!list.empty()) list += ',';
    list += std::to_string(id);
  }
  return detail::guarded([&]() -> Result<std::vector<ProjectRow>> {
    SQLite::Statement s(lib.conn(), fmt::format("SELECT {} FROM projects p WHERE p.id IN ({})", project_cols(), list));
    auto rows = read_rows(s, distinct.size());
    if (!rows) return fail(rows);
    // Each row is copied for every place the caller asked for it but the
    // last, which takes the row itself.
    std::vector<std::pair<std::int64_t, std::size_t>> by_id;
    by_id.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) by_id.emplace_back((*rows)[i].id, i);
    std::sort(by_id.begin(), by_id.end());
    auto row_of = [&](std::int64_t id) -> ProjectRow* {
      const auto it = std::lower_bound(by_id.begin(), by_id.end(), std::pair<std::int64_t, std::size_t>(id, 0));
      return it != by_id.end() && it->first == id ? &(*rows)[it->second] : nullptr;
    };
    std::vector<std::size_t> uses(rows->size(), 0);
    for (auto id : ids)
      if (const auto* r = row_of(id)) ++uses[static_cast<std::size_t>(r - rows->data())];
    std::vector<ProjectRow> out;
    out.reserve(ids.size());
    for (auto id : ids) {
      auto* r = row_of(id);
      if (!r) continue;
      if (--uses[static_cast<std::size_t>(r - rows->data())] == 0) out.push_back(std::move(*r));
      else out.push_back(*r);
    }
    return out;
  });
}

Result<std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>> filtered_project_ids(
    Library& lib, const ProjectFilter& filter, std::span<const std::string> extra_conditions) {
  if (auto checked = check_filter_lists(filter); !checked) return fail(checked);
  auto where = filter_sql(filter, hidden_project_exclusion("p"));
  for (const auto& c : extra_conditions) where.clause.append(where.clause.empty() ? "WHERE " : " AND ").append(c);
  return detail::guarded([&]() -> Result<std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>> {
    const interrupt::QueryScope stoppable(lib);
    if (auto running = interrupt::check_running(); !running) return fail(running);
    SQLite::Statement s(lib.conn(), fmt::format("SELECT p.id, p.mtime FROM projects p {} ORDER BY p.id", where.clause));
    detail::bind_all(s, where.params);
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> out;
    while (s.executeStep()) out.emplace_back(detail::col_i64(s.getColumn(0)), detail::col_opt_i64(s.getColumn(1)));
    return out;
  });
}

Result<std::optional<ProjectDetail>> project_detail(Library& lib, std::int64_t id) {
  return detail::guarded([&]() -> Result<std::optional<ProjectDetail>> {
    using namespace detail;
    ProjectDetail d;
    {
      static const std::string sql = fmt::format("SELECT {} FROM projects p WHERE p.id = ?1", project_cols());
      auto s = lib.cached(sql.c_str());
      s->bind(1, static_cast<int64_t>(id));
      if (!s->executeStep()) return std::optional<ProjectDetail>{};
      auto row = row_to_project(*s);
      if (!row) return fail(row);
      d.project = std::move(*row);
    }
    {
      auto s = lib.cached(
          "SELECT path, file_name, is_backup, is_main, size, mtime, status, backup_stamp FROM set_files WHERE "
          "project_id = ?1 ORDER BY is_main DESC, is_backup, mtime DESC");
      s->bind(1, static_cast<int64_t>(id));
      while (s->executeStep())
        d.set_files.push_back({col_text(s->getColumn(0)), col_text(s->getColumn(1)), col_flag(s->getColumn(2)),
                               col_flag(s->getColumn(3)), col_i64(s->getColumn(4)), col_opt_i64(s->getColumn(5)),
                               col_text(s->getColumn(6)), col_opt_text(s->getColumn(7))});
    }
    {
      auto s = lib.cached(
          "SELECT idx, kind, name, device_count, clip_count FROM tracks WHERE project_id = ?1 ORDER BY idx");
      s->bind(1, static_cast<int64_t>(id));
      while (s->executeStep())
        d.tracks.push_back({col_i64(s->getColumn(0)), col_text(s->getColumn(1)), col_text(s->getColumn(2)),
                            col_i64(s->getColumn(3)), col_i64(s->getColumn(4))});
    }
    {
      auto s = lib.cached(
          "SELECT pl.name, pl.format, count(*) FROM devices d JOIN plugins pl ON pl.id = d.plugin_id WHERE "
          "d.project_id = ?1 AND pl.format <> 'native' GROUP BY pl.id ORDER BY count(*) DESC, pl.name, pl.format");
      s->bind(1, static_cast<int64_t>(id));
      while (s->executeStep())
        d.plugins.push_back({col_text(s->getColumn(0)), col_text(s->getColumn(1)), col_i64(s->getColumn(2))});
    }
    {
      auto s = lib.cached(
          "SELECT DISTINCT COALESCE(raw_path, '') FROM sample_uses WHERE project_id = ?1 AND exists_on_disk = 0 ORDER "
          "BY 1 LIMIT 200");
      s->bind(1, static_cast<int64_t>(id));
      while (s->executeStep()) d.missing_samples.push_back(col_text(s->getColumn(0)));
    }
    return std::optional<ProjectDetail>(std::move(d));
  });
}

}  // namespace library::query
