#include "library/rank/usage.hpp"

#include "library/rank/rank.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace library::rank {

namespace {

// The usage weight of a project row "p": recency times finish, as SQL
// computes it, so that every weight is the very double the plain grouping adds.
constexpr const char* kCountedProjects =
    "SELECT p.id, (CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN p.mtime IS NOT NULL AND "
    "?1 - p.mtime <= 94608000 THEN 0.7 ELSE 0.4 END) * (CASE WHEN (p.finished OR p.finished_hint) THEN 1.5 ELSE 1.0 "
    "END), p.mtime FROM projects p WHERE p.status IN ('ok', 'cloud_only')";

// The uses of the selected items. Sample uses come in (sample, project) order
// straight from their (sample_id, project_id) index; preset uses are read in
// storage order (their ordered index lacks the edited flag, and a lookup per
// use costs more than sorting them in memory).
const char* uses_sql(UsedKind kind, UsageSelection::Kind selection) {
  using K = UsageSelection::Kind;
  if (kind == UsedKind::sample) {
    switch (selection) {
      case K::all: return "SELECT sample_id, project_id FROM sample_uses ORDER BY sample_id, project_id";
      case K::playlist:
        return "SELECT sample_id, project_id FROM sample_uses WHERE sample_id IN (SELECT entity_id FROM playlist_items "
               "WHERE playlist_id = ?1) ORDER BY sample_id, project_id";
      case K::item:
        return "SELECT sample_id, project_id FROM sample_uses WHERE sample_id = ?1 ORDER BY sample_id, project_id";
    }
  }
  switch (selection) {
    case K::all: return "SELECT preset_id, project_id, edited FROM preset_uses NOT INDEXED";
    case K::playlist:
      return "SELECT preset_id, project_id, edited FROM preset_uses WHERE preset_id IN (SELECT entity_id FROM "
             "playlist_items WHERE playlist_id = ?1)";
    case K::item: return "SELECT preset_id, project_id, edited FROM preset_uses WHERE preset_id = ?1";
  }
  return nullptr;
}

// For a playlist or one item only the projects that use them are weighed.
std::string counted_sql(UsedKind kind, UsageSelection::Kind selection) {
  if (selection == UsageSelection::Kind::all) return kCountedProjects;
  const bool sample = kind == UsedKind::sample;
  return fmt::format("{} AND p.id IN (SELECT u.project_id FROM {} u WHERE u.{} {})", kCountedProjects,
                     sample ? "sample_uses" : "preset_uses", sample ? "sample_id" : "preset_id",
                     selection == UsageSelection::Kind::item
                         ? "= ?2"
                         : "IN (SELECT entity_id FROM playlist_items WHERE playlist_id = ?2)");
}

// A statement prepared on the raw handle: the pass reads half a million rows,
// and reading them without a wrapper object per column keeps it cheap.
class Raw {
 public:
  Raw(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Raw() { sqlite3_finalize(s_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  sqlite3_stmt* get() const { return s_; }
  int prepared() const { return rc_; }
  LibraryError error(int rc) const {
    return LibraryError::Db{rc, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// How many rows a table's ids span (its rowid b-tree's two ends, read
// without a scan), capped: room reserved once for figures per id spares the
// copies and the fresh pages of a vector that grows as it fills.
std::size_t id_span(sqlite3* db, const char* table, std::size_t cap) {
  Raw s(db, fmt::format("SELECT (SELECT max(id) FROM {0}) - (SELECT min(id) FROM {0})", table).c_str());
  if (s.prepared() != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW ||
      sqlite3_column_type(s.get(), 0) != SQLITE_INTEGER)
    return 0;
  const auto span = sqlite3_column_int64(s.get(), 0);
  return span < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(span, static_cast<std::int64_t>(cap) - 1) + 1);
}

constexpr std::size_t kMaxReserved = std::size_t{1} << 20;

struct Counted {
  double weight = 0;
  std::int64_t mtime = 0;
  bool has_mtime = false;
  bool present = false;
};

// The counted projects by id: a flat table for the usual dense ids, a map for
// the rest (negative or far apart ids).
class CountedProjects {
 public:
  void reserve(std::size_t n) { rows_.reserve(n); }
  void add(std::int64_t id, const Counted& c) { rows_.emplace_back(id, c); }
  void index() {
    const std::int64_t bound = 4 * static_cast<std::int64_t>(rows_.size()) + 4096;
    std::int64_t top = -1;
    for (const auto& [id, c] : rows_)
      if (id >= 0 && id < bound) top = std::max(top, id);
    dense_.assign(static_cast<std::size_t>(top + 1), Counted{});
    for (const auto& [id, c] : rows_) {
      if (id >= 0 && id <= top) dense_[static_cast<std::size_t>(id)] = c;
      else sparse_.emplace(id, c);
    }
    rows_.clear();
  }
  const Counted* find(std::int64_t id) const {
    if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
      const auto& c = dense_[static_cast<std::size_t>(id)];
      return c.present ? &c : nullptr;
    }
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : &it->second;
  }

 private:
  std::vector<std::pair<std::int64_t, Counted>> rows_;
  std::vector<Counted> dense_;
  std::unordered_map<std::int64_t, Counted> sparse_;
};

Result<CountedProjects> counted_projects(sqlite3* db, UsedKind kind, UsageSelection selection, std::int64_t now,
                                         std::int64_t* until) {
  Raw s(db, counted_sql(kind, selection.kind).c_str());
  if (s.prepared() != SQLITE_OK) return std::unexpected(s.error(s.prepared()));
  sqlite3_bind_int64(s.get(), 1, now);
  if (selection.kind != UsageSelection::Kind::all) sqlite3_bind_int64(s.get(), 2, selection.id);
  CountedProjects out;
  if (selection.kind == UsageSelection::Kind::all) out.reserve(id_span(db, "projects", kMaxReserved));
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    Counted c;
    c.present = true;
    c.weight = sqlite3_column_double(s.get(), 1);
    switch (sqlite3_column_type(s.get(), 2)) {
      case SQLITE_NULL: break;
      case SQLITE_INTEGER:
        c.mtime = sqlite3_column_int64(s.get(), 2);
        c.has_mtime = true;
        if (until) *until = weight_change_after(c.mtime, now, *until);
        break;
      default: return std::unexpected(LibraryError::db("column mtime is not an integer"));
    }
    out.add(sqlite3_column_int64(s.get(), 0), c);
  }
  if (rc != SQLITE_DONE) return std::unexpected(s.error(rc));
  out.index();
  return out;
}

// A use's edited flag: NULL (unknown), or known and 1 or not.
enum Edited : std::uint8_t { kUnknown, kKnown, kEdited };

// "COALESCE(edited, 0) = 1" and "edited IS NOT NULL" of one use.
Edited edited_of(sqlite3_stmt* s) {
  switch (sqlite3_column_type(s, 2)) {
    case SQLITE_NULL: return kUnknown;
    case SQLITE_INTEGER: return sqlite3_column_int64(s, 2) == 1 ? kEdited : kKnown;
    case SQLITE_FLOAT: return sqlite3_column_double(s, 2) == 1.0 ? kEdited : kKnown;
    default: return kKnown;  // text and blobs never equal a number
  }
}

// An item or project id that is not an integer never equals the id of a
// sample, preset or project row, so such a use counts nowhere.
bool integers(sqlite3_stmt* s) {
  return sqlite3_column_type(s, 0) == SQLITE_INTEGER && sqlite3_column_type(s, 1) == SQLITE_INTEGER;
}

// Folds uses given in (item, project) order into figures. The uses of one
// pair are adjacent, so a project is counted, weighed and dated once per
// item, and the weights add in ascending project order.
class Accumulator {
 public:
  explicit Accumulator(const CountedProjects& projects, std::size_t room = 0) : projects_(projects) {
    out_.reserve(room);
  }
  void add(std::int64_t item, std::int64_t project, Edited edited) {
    if (!open_ || item != row_.id) {
      close();
      row_ = UsageRow{};
      row_.id = item;
      open_ = true;
      have_project_ = false;
    }
    const Counted* c = projects_.find(project);
    if (!c) return;
    ++row_.use_count;
    row_.edited_uses += edited == kEdited;
    row_.known_uses += edited != kUnknown;
    if (have_project_ && project == project_) return;
    have_project_ = true;
    project_ = project;
    ++row_.project_count;
    row_.score += c->weight;
    if (c->has_mtime && (!row_.last_used || c->mtime > *row_.last_used)) row_.last_used = c->mtime;
  }
  UsageFigures finish() {
    close();
    return std::move(out_);
  }

 private:
  void close() {
    if (open_ && row_.project_count > 0) out_.push_back(row_);
  }
  const CountedProjects& projects_;
  UsageFigures out_;
  UsageRow row_;
  bool open_ = false;
  bool have_project_ = false;
  std::int64_t project_ = 0;
};

thread_local const UsageFigures* t_figures = nullptr;

// ------------------------------------------------------------ "usage_fold"

// The pass over every sample use feeds an aggregate instead of returning each
// of half a million rows to the caller: the same rows in the same order, at a
// fraction of the cost per row. The fold checks that order itself; rows out of
// (item, project) order stop it, and the pass is then read row by row in an
// explicitly ordered statement (as it is when the index is missing). Ids that
// are not integers are skipped, as in the row by row pass.
struct Fold {
  Accumulator* acc;
  bool ordered = true;
  bool any = false;
  std::int64_t item = 0;
  std::int64_t project = 0;
};

thread_local Fold* t_fold = nullptr;

void fold_step(sqlite3_context*, int, sqlite3_value** argv) {
  Fold* f = t_fold;
  if (!f || !f->ordered) return;
  if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_type(argv[1]) != SQLITE_INTEGER) return;
  const auto item = sqlite3_value_int64(argv[0]);
  const auto project = sqlite3_value_int64(argv[1]);
  if (f->any && (item < f->item || (item == f->item && project < f->project))) {
    f->ordered = false;
    return;
  }
  f->any = true;
  f->item = item;
  f->project = project;
  f->acc->add(item, project, kUnknown);
}

void fold_final(sqlite3_context* ctx) { sqlite3_result_null(ctx); }

// ------------------------------------------------------------ "usage_figures"

struct Cursor {
  sqlite3_vtab_cursor base;
  const UsageFigures* rows;
  std::size_t pos;
  std::size_t end;
  std::size_t hint;  // where the last lookup landed: joins look ids up in ascending order
};

enum Column { kId, kProjectCount, kUseCount, kEditedUses, kKnownUses, kScore, kLastUsed };
constexpr int kLookup = 1;

int x_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  const int rc = sqlite3_declare_vtab(db,
                                      "CREATE TABLE x(id INTEGER, project_count INTEGER, use_count INTEGER, "
                                      "edited_uses INTEGER, known_uses INTEGER, score REAL, last_used INTEGER)");
  if (rc != SQLITE_OK) return rc;
  auto* t = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (!t) return SQLITE_NOMEM;
  std::memset(t, 0, sizeof(*t));
  *out = t;
  return SQLITE_OK;
}

int x_disconnect(sqlite3_vtab* t) {
  sqlite3_free(t);
  return SQLITE_OK;
}

// An equality on id is a lookup (at most one row); without one, a scan in id
// order. The equality is not marked as omitted, so SQLite still checks it on
// the row returned (the lookup falls back to a scan for a value that is not
// an integer).
int x_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  int eq = -1;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.usable && c.iColumn == kId && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
      eq = i;
      break;
    }
  }
  if (eq >= 0) {
    info->aConstraintUsage[eq].argvIndex = 1;
    info->idxNum = kLookup;
    info->estimatedCost = 1.0;
    info->estimatedRows = 1;
    info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
  } else {
    info->idxNum = 0;
    info->estimatedCost = 100000.0;
    info->estimatedRows = 100000;
  }
  if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == kId && !info->aOrderBy[0].desc) info->orderByConsumed = 1;
  return SQLITE_OK;
}

int x_open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* c = static_cast<Cursor*>(sqlite3_malloc(sizeof(Cursor)));
  if (!c) return SQLITE_NOMEM;
  std::memset(c, 0, sizeof(*c));
  *out = &c->base;
  return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor* c) {
  sqlite3_free(c);
  return SQLITE_OK;
}

int x_filter(sqlite3_vtab_cursor* base, int idx_num, const char*, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<Cursor*>(base);
  c->rows = t_figures;
  c->pos = c->end = 0;
  if (!c->rows) return SQLITE_OK;
  const auto& rows = *c->rows;
  c->end = rows.size();
  if (idx_num != kLookup || argc < 1 || sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_OK;
  const auto id = sqlite3_value_int64(argv[0]);
  if (rows.empty()) return SQLITE_OK;
  // A join looks ids up in ascending order: the next one is usually at or
  // right after the last one found.
  std::size_t lo = 0;
  if (c->hint < rows.size() && rows[c->hint].id <= id) lo = c->hint;
  std::size_t pos;
  if (rows[lo].id == id) pos = lo;
  else if (lo + 1 < rows.size() && rows[lo + 1].id == id) pos = lo + 1;
  else
    pos = static_cast<std::size_t>(
        std::lower_bound(rows.begin() + static_cast<std::ptrdiff_t>(lo), rows.end(), id,
                         [](const UsageRow& r, std::int64_t v) { return r.id < v; }) -
        rows.begin());
  c->hint = std::min(pos, rows.size() - 1);
  c->pos = pos;
  c->end = pos < rows.size() && rows[pos].id == id ? pos + 1 : pos;
  return SQLITE_OK;
}

int x_next(sqlite3_vtab_cursor* base) {
  ++reinterpret_cast<Cursor*>(base)->pos;
  return SQLITE_OK;
}

int x_eof(sqlite3_vtab_cursor* base) {
  const auto* c = reinterpret_cast<Cursor*>(base);
  return c->pos >= c->end;
}

int x_column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
  const auto* c = reinterpret_cast<Cursor*>(base);
  const auto& r = (*c->rows)[c->pos];
  switch (column) {
    case kId: sqlite3_result_int64(ctx, r.id); break;
    case kProjectCount: sqlite3_result_int64(ctx, r.project_count); break;
    case kUseCount: sqlite3_result_int64(ctx, r.use_count); break;
    case kEditedUses: sqlite3_result_int64(ctx, r.edited_uses); break;
    case kKnownUses: sqlite3_result_int64(ctx, r.known_uses); break;
    case kScore: sqlite3_result_double(ctx, r.score); break;
    case kLastUsed:
      if (r.last_used) sqlite3_result_int64(ctx, *r.last_used);
      else sqlite3_result_null(ctx);
      break;
    default: sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = static_cast<sqlite3_int64>(reinterpret_cast<Cursor*>(base)->pos);
  return SQLITE_OK;
}

// Eponymous only (no xCreate): the function exists on every connection that
// registers it and never reaches the library file.
const sqlite3_module kModule = {
    0,            // iVersion
    nullptr,      // xCreate
    x_connect,    // xConnect
    x_best_index, // xBestIndex
    x_disconnect, // xDisconnect
    nullptr,      // xDestroy
    x_open,       // xOpen
    x_close,      // xClose
    x_filter,     // xFilter
    x_next,       // xNext
    x_eof,        // xEof
    x_column,     // xColumn
    x_rowid,      // xRowid
    nullptr,      // xUpdate
    nullptr,      // xBegin
    nullptr,      // xSync
    nullptr,      // xCommit
    nullptr,      // xRollback
    nullptr,      // xFindFunction
    nullptr,      // xRename
    nullptr,      // xSavepoint
    nullptr,      // xRelease
    nullptr,      // xRollbackTo
    nullptr,      // xShadowName
};

}  // namespace

namespace {

// The figures, and in `until` (when given) the first second from which they
// could differ.
Result<UsageFigures> compute_figures(Library& lib, UsedKind kind, UsageSelection selection, std::int64_t now,
                                     std::int64_t* until) {
  sqlite3* db = lib.conn().getHandle();
  auto projects = counted_projects(db, kind, selection, now, until);
  if (!projects) return std::unexpected(projects.error());
  Raw s(db, uses_sql(kind, selection.kind));
  if (s.prepared() != SQLITE_OK) return std::unexpected(s.error(s.prepared()));
  if (selection.kind != UsageSelection::Kind::all) sqlite3_bind_int64(s.get(), 1, selection.id);

  const bool all = selection.kind == UsageSelection::Kind::all;
  const std::size_t room = all ? id_span(db, kind == UsedKind::sample ? "samples" : "presets", kMaxReserved) : 0;
  int rc;
  if (kind == UsedKind::sample && all) {
    Accumulator folded(*projects, room);
    Fold fold{&folded};
    Fold* const outer = std::exchange(t_fold, &fold);
    Raw f(db, "SELECT usage_fold(sample_id, project_id) FROM sample_uses INDEXED BY sample_uses_sample_project");
    rc = f.prepared() == SQLITE_OK ? sqlite3_step(f.get()) : f.prepared();
    t_fold = outer;
    if (rc == SQLITE_ROW && fold.ordered) return folded.finish();
  }
  Accumulator acc(*projects, room);
  if (kind == UsedKind::sample) {
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
      if (integers(s.get())) acc.add(sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1), kUnknown);
    if (rc != SQLITE_DONE) return std::unexpected(s.error(rc));
    return acc.finish();
  }
  struct Use {
    std::int64_t item;
    std::int64_t project;
    Edited edited;
  };
  // Ids are usually small: a use then packs into one word (item, project and
  // edited flag, in that order of significance), and the words sort in a
  // third of the memory and time of records. The first id too large for it
  // turns the words back into records.
  constexpr std::int64_t kItems = std::int64_t{1} << 30;
  constexpr std::int64_t kProjects = std::int64_t{1} << 31;
  std::vector<std::uint64_t> packed;
  std::vector<Use> uses;
  packed.reserve(all ? id_span(db, "preset_uses", kMaxReserved) : 0);
  const auto unpack = [](std::uint64_t w) {
    return Use{static_cast<std::int64_t>(w >> 33), static_cast<std::int64_t>((w >> 2) & (kProjects - 1)),
               static_cast<Edited>(w & 3)};
  };
  bool words = true;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (!integers(s.get())) continue;
    const Use u{sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1), edited_of(s.get())};
    if (words && u.item >= 0 && u.item < kItems && u.project >= 0 && u.project < kProjects) {
      packed.push_back(static_cast<std::uint64_t>(u.item) << 33 | static_cast<std::uint64_t>(u.project) << 2 |
                       static_cast<std::uint64_t>(u.edited));
      continue;
    }
    if (words) {
      words = false;
      uses.reserve(packed.size() + 1);
      for (const auto w : packed) uses.push_back(unpack(w));
      packed = {};
    }
    uses.push_back(u);
  }
  if (rc != SQLITE_DONE) return std::unexpected(s.error(rc));
  if (words) {
    std::sort(packed.begin(), packed.end());
    for (const auto w : packed) {
      const auto u = unpack(w);
      acc.add(u.item, u.project, u.edited);
    }
    return acc.finish();
  }
  std::sort(uses.begin(), uses.end(),
            [](const Use& a, const Use& b) { return a.item != b.item ? a.item < b.item : a.project < b.project; });
  for (const auto& u : uses) acc.add(u.item, u.project, u.edited);
  return acc.finish();
}

struct KeptFigures {
  std::shared_ptr<const UsageFigures> figures;
  std::int64_t from = 0;
  std::int64_t until = 0;
};

}  // namespace

Result<UsageFigures> usage_figures(Library& lib, UsedKind kind, UsageSelection selection, std::int64_t now) {
  return compute_figures(lib, kind, selection, now, nullptr);
}

Result<std::shared_ptr<const UsageFigures>> kept_usage_figures(Library& lib, UsedKind kind, UsageSelection selection,
                                                               std::int64_t now) {
  const auto key = fmt::format("rank.usage.{}.{}.{}", kind == UsedKind::sample ? "sample" : "preset",
                               static_cast<int>(selection.kind), selection.id);
  auto kept = lib.derived<KeptFigures>(
      key,
      [&]() -> Result<KeptFigures> {
        KeptFigures k{nullptr, now, std::numeric_limits<std::int64_t>::max()};
        auto figures = compute_figures(lib, kind, selection, now, &k.until);
        if (!figures) return std::unexpected(figures.error());
        k.figures = std::make_shared<const UsageFigures>(std::move(*figures));
        return k;
      },
      [now](const KeptFigures& k) { return now >= k.from && now < k.until; });
  if (!kept) return std::unexpected(kept.error());
  return kept->figures;
}

UsageScope::UsageScope(const UsageFigures& figures) : previous_(t_figures) { t_figures = &figures; }
UsageScope::~UsageScope() { t_figures = previous_; }

int register_usage_figures(sqlite3* db) {
  const int rc = sqlite3_create_module_v2(db, "usage_figures", &kModule, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(db, "usage_fold", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, fold_step,
                                    fold_final, nullptr);
}

}  // namespace library::rank
