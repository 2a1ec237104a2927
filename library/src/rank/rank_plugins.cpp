/*
 * Ranks plug-ins by the projects that use them. Device and project rows are folded into one
 * accumulator per plug-in, where a project counts by its age and whether it is finished; the
 * weights are then summed to a score, joined with the user's marks and notes, and sorted. Because
 * weights step down with age, the sorted list is kept with the span of seconds in which it holds,
 * and is computed again once the clock leaves that span. The page and the single plug-in lookup
 * both go through this kept ranking and take their part from it.
 */
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "library/marks/notes.hpp"
#include "library/rank/rank.hpp"
#include "store/sql_util.hpp"

namespace library::rank {

namespace {

using detail::fail;

// On overflow the sign of b tells the direction: taking away a negative number can only run past
// the top. So INT64_MAX minus -1 gives INT64_MAX, and INT64_MIN minus 1 gives INT64_MIN.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<std::int64_t>::max()
                                                        : std::numeric_limits<std::int64_t>::min();
  return out;
}

}  // namespace

// A project without an mtime weighs as little as the oldest ones, 0.4. A finished project aged
// exactly 31536000 gets 1.0 * 1.5 = 1.5; one second later it gets 0.7 * 1.5 = 1.05. An mtime in
// the future gives a negative age and so full recency.
double project_weight(std::optional<std::int64_t> mtime, bool finished, std::int64_t now) {
  double recency = 0.4;
  if (mtime) {
    const auto age = saturating_sub(now, *mtime);
    if (age <= 31536000) recency = 1.0;
    else if (age <= 94608000) recency = 0.7;
  }
  return recency * (finished ? 1.5 : 1.0);
}

// Lowers `until` to the next second at which project_weight would step for this mtime. The limits
// there are inclusive, so a step lies at mtime + span + 1: with mtime 0 and now 31536000 the
// result is at most 31536001. The two spans must stay equal to those in project_weight, or kept
// rankings would outlive their weights.
std::int64_t weight_change_after(std::optional<std::int64_t> mtime, std::int64_t now, std::int64_t until) {
  if (!mtime) return until;
  for (const std::int64_t span : {std::int64_t{31536000}, std::int64_t{94608000}}) {
    std::int64_t edge = 0;
    // An edge beyond the 64-bit range is one the clock cannot reach, so it sets no bound.
    if (__builtin_add_overflow(*mtime, span + 1, &edge)) continue;
    if (edge > now && edge < until) until = edge;
  }
  return until;
}

// Adds one device row. Every row raises the instance count, but try_emplace keeps the first entry
// of a project, so three rows from one project give three instances and a single weight.
void accumulate(AccMap& accs, std::int64_t plugin_id, std::int64_t project_id, std::optional<std::int64_t> mtime,
                bool finished, std::int64_t now) {
  auto& acc = accs[plugin_id];
  ++acc.instances;
  acc.projects.try_emplace(project_id, Acc::Project{project_weight(mtime, finished, now), mtime});
}

// Entities without a row are absent from the map; compute_ranked_plugins reads that as neither
// starred nor hidden.
Result<std::unordered_map<std::int64_t, Marks>> load_marks(Library& lib, std::string_view entity_type) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT entity_id, starred, hidden FROM user_marks WHERE entity_type = ?1");
    s->bind(1, std::string(entity_type));
    std::unordered_map<std::int64_t, Marks> out;
    while (s->executeStep())
      out[detail::col_i64(s->getColumn(0))] = {detail::col_flag(s->getColumn(1)), detail::col_flag(s->getColumn(2))};
    return out;
  });
}

namespace {

// The ranked plug-ins at `now`, and in `until` the first second from which
// their weights could differ.
Result<std::vector<RankedPlugin>> compute_ranked_plugins(Library& lib, bool include_hidden, PluginSelection sel,
                                                         std::int64_t now, std::int64_t& until) {
  auto marks = load_marks(lib, "plugin");
  if (!marks) return fail(marks);
  auto notes = notes::load_notes(lib, notes::NoteKind::plugin);
  if (!notes) return fail(notes);
  return detail::guarded([&]() -> Result<std::vector<RankedPlugin>> {
    using namespace detail;
    AccMap accs;
    // For one plug-in the join touches few rows, and `until` is narrowed just by the projects that
    // use it.
    if (sel.kind == PluginSelection::Kind::plugin) {
      auto s = lib.cached(
          "SELECT d.plugin_id, d.project_id, p.mtime, (p.finished OR p.finished_hint) FROM devices d JOIN projects p "
          "ON p.id = d.project_id WHERE d.plugin_id = ?1 AND p.status IN ('ok', 'cloud_only')");
      s->bind(1, static_cast<int64_t>(sel.id));
      while (s->executeStep()) {
        const auto mtime = col_opt_i64(s->getColumn(2));
        until = weight_change_after(mtime, now, until);
        accumulate(accs, col_i64(s->getColumn(0)), col_i64(s->getColumn(1)), mtime, col_flag(s->getColumn(3)), now);
      }
    } else {
      // Every device row of a counted project, as the join of devices with
      // projects gives them, but the counted projects are read once into a
      // map and the device rows in table order: joining looked each device's
      // project row up again (and, from the projects side, each device row up
      // by its index entry), which cost most of the page. The accumulated
      // figures do not depend on the order of the rows: a project's weight is
      // its own, and its plug-ins' project maps are ordered by project id.
      struct Counted {
        std::optional<std::int64_t> mtime;
        bool finished = false;
      };
      std::unordered_map<std::int64_t, Counted> counted;
      {
        auto p = lib.cached(
            "SELECT id, mtime, (finished OR finished_hint) FROM projects WHERE status IN ('ok', 'cloud_only')");
        while (p->executeStep()) {
          const auto mtime = col_opt_i64(p->getColumn(1));
          // This covers the counted projects whether or not a selected plug-in uses them, so the
          // ranking may expire earlier than it needs to, but not later.
          until = weight_change_after(mtime, now, until);
          counted.emplace(col_i64(p->getColumn(0)), Counted{mtime, col_flag(p->getColumn(2))});
        }
      }
      auto s = lib.cached(
          "SELECT d.plugin_id, d.project_id FROM devices d WHERE d.plugin_id IS NOT NULL AND (?1 IS NULL OR "
          "d.plugin_id IN (SELECT entity_id FROM playlist_items WHERE playlist_id = ?1))");
      // Binding without a value binds NULL, which turns the playlist condition off.
      if (sel.kind == PluginSelection::Kind::all) s->bind(1);
      else s->bind(1, static_cast<int64_t>(sel.id));
      while (s->executeStep()) {
        // Only an integer names a project row (the join compares it with the id).
        const auto project = s->getColumn(1);
        if (project.getType() != SQLITE_INTEGER) continue;
        const auto c = counted.find(project.getInt64());
        // A project missing from the map has a status that is not counted, so its device rows drop
        // out as they would in an inner join.
        if (c == counted.end()) continue;
        accumulate(accs, col_i64(s->getColumn(0)), c->first, c->second.mtime, c->second.finished, now);
      }
    }
    std::vector<RankedPlugin> out;
    // One statement serves the whole loop, so it must be reset before each new id is bound.
    auto s = lib.cached(
        "SELECT dev_identifier, name, vendor, format, is_instrument, installed, version FROM plugins WHERE id = ?1");
    for (const auto& [id, acc] : accs) {
      const auto m = marks->find(id);
      const Marks mark = m == marks->end() ? Marks{} : m->second;
      if (!include_hidden && mark.hidden) continue;
      RankedPlugin r;
      r.plugin_id = id;
      r.starred = mark.starred;
      r.hidden = mark.hidden;
      r.project_count = static_cast<std::int64_t>(acc.projects.size());
      r.instance_count = acc.instances;
      for (const auto& [pid, p] : acc.projects) {
        r.score += p.weight;
        // Stays empty when none of the projects has an mtime.
        if (p.mtime && (!r.last_used || *p.mtime > *r.last_used)) r.last_used = p.mtime;
      }
      s->reset();
      s->bind(1, static_cast<int64_t>(id));
      // A used plug-in without a row in plugins fails the whole ranking instead of being left out.
      if (!s->executeStep()) throw std::runtime_error("Query returned no rows");
      r.dev_identifier = col_text(s->getColumn(0));
      r.name = col_text(s->getColumn(1));
      r.vendor = col_opt_text(s->getColumn(2));
      r.format = col_text(s->getColumn(3));
      r.is_instrument = col_opt_flag(s->getColumn(4));
      r.installed = col_opt_flag(s->getColumn(5));
      r.version = col_opt_text(s->getColumn(6));
      if (const auto n = notes->find(r.dev_identifier); n != notes->end()) {
        r.has_note = true;
        r.note = n->second;
      }
      out.push_back(std::move(r));
    }
    // Starred plug-ins lead, then higher scores, then dated before undated. Once the has_value
    // test has passed, both dates are present or both absent, so the next line may read b's after
    // checking a's. Ids are unique here, which makes the order total.
    std::stable_sort(out.begin(), out.end(), [](const RankedPlugin& a, const RankedPlugin& b) {
      if (a.starred != b.starred) return a.starred;
      if (a.score != b.score) return a.score > b.score;
      if (a.last_used.has_value() != b.last_used.has_value()) return a.last_used.has_value();
      if (a.last_used && *a.last_used != *b.last_used) return *a.last_used > *b.last_used;
      if (a.name != b.name) return a.name < b.name;
      return a.plugin_id < b.plugin_id;
    });
    return out;
  });
}

// A ranking and the half-open span [from, until) in which its weights hold.
struct KeptPlugins {
  std::vector<RankedPlugin> rows;
  std::int64_t from = 0;
  std::int64_t until = 0;
};

}  // namespace

Result<std::vector<RankedPlugin>> ranked_plugins(Library& lib, bool include_hidden, PluginSelection sel) {
  // Read once, so that the weights, the start of the span and the validity test share one time.
  const auto now = now_seconds();
  const auto key = fmt::format("rank.plugins.{}.{}.{}", include_hidden, static_cast<int>(sel.kind), sel.id);
  auto kept = lib.derived<KeptPlugins>(
      key,
      [&]() -> Result<KeptPlugins> {
        // Only the plug-ins' own marks and notes are read.
        lib.reads_only_kind("user_marks", "plugin");
        lib.reads_only_kind("notes", "plugin");
        // `until` starts at the maximum and is only lowered; if no project has an mtime, the
        // passing of time does not expire the ranking.
        KeptPlugins k{{}, now, std::numeric_limits<std::int64_t>::max()};
        auto rows = compute_ranked_plugins(lib, include_hidden, sel, now, k.until);
        if (!rows) return fail(rows);
        k.rows = std::move(*rows);
        return k;
      },
      [now](const KeptPlugins& k) { return now >= k.from && now < k.until; });
  if (!kept) return fail(kept);
  return std::move(kept->rows);
}

Result<PluginsPage> rank_plugins_page(Library& lib, std::uint64_t limit, bool include_hidden,
                                      std::optional<std::int64_t> playlist) {
  PluginSelection sel;
  if (playlist) sel = {PluginSelection::Kind::playlist, *playlist};
  auto all = ranked_plugins(lib, include_hidden, sel);
  if (!all) return fail(all);
  PluginsPage page;
  page.total = static_cast<std::int64_t>(all->size());
  // The total is taken before this cut. The size test matters because resize would otherwise pad a
  // short list with empty rows.
  if (all->size() > limit) all->resize(limit);
  page.rows = std::move(*all);
  return page;
}

// Hidden plug-ins are included, so a hidden one can still be looked up. The selection yields at
// most one row; the optional is empty if no counted project uses the plug-in.
Result<std::optional<RankedPlugin>> ranked_plugin(Library& lib, std::int64_t plugin_id) {
  auto all = ranked_plugins(lib, true, {PluginSelection::Kind::plugin, plugin_id});
  if (!all) return fail(all);
  if (all->empty()) return std::optional<RankedPlugin>{};
  return std::optional<RankedPlugin>(std::move(all->back()));
}

}  // namespace library::rank
