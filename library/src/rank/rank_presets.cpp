/*
 * Builds and runs the SQL that filters, orders and pages presets by their usage. A chain of table
 * expressions (usage figures, marks, a wide base, the filtered set) is assembled as text beside a
 * list of numbered parameters, so the order in which parameters are appended has to match the
 * numbers in the text. A first pass settles which ids the page needs, from a kept order or a cut,
 * and a second reads the wide rows for those ids. Looking up one preset takes the same route with
 * the filters opened. The list of plug-ins to filter by comes from a separate, kept query that
 * shares the key and label expressions.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "als_core/devices.hpp"
#include "als_core/plugin_preset.hpp"
#include "common/text.hpp"
#include "library/search/search.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/rank/rank.hpp"
#include "library/rank/cut.hpp"
#include "library/rank/usage.hpp"
#include "library/marks/sample_tags.hpp"
#include "store/sql_util.hpp"

namespace library::rank {

namespace {

using detail::fail;

// Makes an SQL string literal, doubling inner quotes so that they do not end it: it's becomes
// 'it''s'.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// Fits queries that name the projects table p.
constexpr const char* kPresent = "p.status IN ('ok', 'cloud_only')";

// Expects presets under the alias x, as do the two expressions below. A plug-in preset of family
// serum2 gets 'plugin:serum2', and a device preset 'live:' plus its class, or its kind if it has
// no class. The COALESCE around the family is needed because joining text with NULL gives NULL,
// which would lose the key.
constexpr const char* kPluginKey =
    "(CASE WHEN x.kind = 'plugin' THEN 'plugin:' || COALESCE(x.plugin_family, '') ELSE 'live:' || "
    "COALESCE(x.device_class, x.kind) END)";

// The branches are tried in order. Presets that are not of a plug-in keep their source; families
// other than the two named are judged by their library alone; the rest go by folder, so a path
// holding /Presets/User/ gives 'user'. A NULL family makes NOT IN neither true nor false, so such
// a preset goes on to the path tests.
constexpr const char* kPlace =
    "(CASE WHEN x.kind <> 'plugin' THEN x.source WHEN x.plugin_family NOT IN ('serum1', 'serum2') THEN (CASE WHEN "
    "x.library IS NOT NULL THEN 'library' ELSE 'unknown' END) WHEN x.file_path IS NULL THEN 'unknown' WHEN "
    "x.file_path LIKE '%/Presets/Factory/%' THEN 'factory' WHEN x.file_path LIKE '%/Presets/Packs/%' THEN 'pack' "
    "WHEN x.file_path LIKE '%/Presets/User/%' THEN 'user' ELSE 'other' END)";

// 'by_name' must be tested before 'on_disk', since both have a resolved path. 'missing' needs
// exists_on_disk to be 0: a NULL there compares as unknown and falls through to 'none'.
constexpr const char* kFileState =
    "(CASE WHEN x.resolved_path IS NOT NULL AND x.file_found = 'name' THEN 'by_name' WHEN x.resolved_path IS NOT NULL "
    "THEN 'on_disk' WHEN x.exists_on_disk = 0 AND (x.kind = 'plugin' OR x.source <> 'unknown') THEN 'missing' ELSE "
    "'none' END)";

// Ties of the leading terms are broken by the name, then the id.
std::vector<OrderTerm> order_for(PresetSort sort, bool descending) {
  const bool d = descending;
  // Starred presets lead in every sort, whichever direction is asked for.
  std::vector<OrderTerm> t = {{"starred", true}};
  const auto tail = [&] {
    t.push_back({"name", false, true, false, false});
    t.push_back({"preset_id", false, false, false, false});
  };
  switch (sort) {
    case PresetSort::usage:
      t.push_back({"score", d});
      t.push_back({"last_used", d, false, true});
      t.push_back({"name", false, false, false, false});
      t.push_back({"preset_id", false, false, false, false});
      break;
    case PresetSort::name:
      t.push_back({"name", d, true});
      t.push_back({"preset_id", false, false, false, false});
      break;
    case PresetSort::plugin:
      t.push_back({"plugin_label", d, true});
      t.push_back({"project_count", true});
      tail();
      break;
    case PresetSort::projects:
      t.push_back({"project_count", d});
      t.push_back({"score", d});
      t.push_back({"last_used", true, false, true});
      tail();
      break;
    case PresetSort::uses:
      t.push_back({"use_count", d});
      t.push_back({"project_count", true});
      tail();
      break;
    case PresetSort::last_used:
      // The test gives 0 or 1 and does not follow the direction, so presets without a date come
      // last both ways. The file, author and where sorts put their empty values last by the same
      // means.
      t.push_back({"last_used IS NULL"});
      t.push_back({"last_used", d});
      tail();
      break;
    case PresetSort::file:
      t.push_back({"file_state = 'none'"});
      // Numbers replace the words because alphabetical order would set by_name before on_disk;
      // ascending gives on_disk, by_name, then missing.
      t.push_back({"(CASE file_state WHEN 'on_disk' THEN 0 WHEN 'by_name' THEN 1 ELSE 2 END)", d});
      t.push_back({"project_count", true});
      tail();
      break;
    case PresetSort::author:
      t.push_back({"author IS NULL"});
      t.push_back({"author", d, true});
      tail();
      break;
    case PresetSort::where:
      t.push_back({"place = 'unknown'"});
      t.push_back({"place", d});
      t.push_back({"library", d, true});
      t.push_back({"project_count", true});
      tail();
      break;
  }
  return t;
}

// Gives a subquery for the preset row p that takes one column from a use in the most recently
// modified counted project, among uses that record a part or a multi. It is built once for each of
// those two columns with the same filter and order, so that both values are picked by the same
// rule. The column name goes into the text as it is and must be a plain identifier.
std::string part_expr(const char* column) {
  return fmt::format(
      "(SELECT m.{} FROM preset_uses m JOIN projects q ON q.id = m.project_id WHERE m.preset_id = p.preset_id AND "
      "(m.part IS NOT NULL OR m.multi IS NOT NULL) AND q.status IN ('ok', 'cloud_only') ORDER BY COALESCE(q.mtime, 0) "
      "DESC, m.project_id DESC, m.device_idx LIMIT 1)",
      column);
}

}  // namespace

// The match is exact, including case. "name" and "preset" mean the same sort, and an unknown word
// gives nullopt, leaving the choice of a default to the caller.
std::optional<PresetSort> preset_sort::parse(std::string_view w) {
  static const std::pair<std::string_view, PresetSort> kWords[] = {
      {"usage", PresetSort::usage},       {"name", PresetSort::name},   {"preset", PresetSort::name},
      {"plugin", PresetSort::plugin},     {"projects", PresetSort::projects}, {"uses", PresetSort::uses},
      {"last_used", PresetSort::last_used}, {"file", PresetSort::file}, {"author", PresetSort::author},
      {"where", PresetSort::where}};
  for (auto [word, sort] : kWords)
    if (word == w) return sort;
  return std::nullopt;
}

// Gives the expression that turns a preset row x into a readable label. The reference stays valid
// for the life of the program, since the text is a static.
const std::string& plugin_label_sql() {
  // Built once: a static local is initialised exactly once even when threads race.
  static const std::string label = [] {
    std::string family = "CASE x.plugin_family";
    for (auto v : als_core::plugin_preset::Family::all()) {
      const als_core::plugin_preset::Family f(v);
      family += fmt::format(" WHEN {} THEN {}", quoted(f.key()), quoted(f.display_name()));
    }
    // A family not in the list shows its own key, and a missing one shows 'Plug-in'.
    family += " ELSE COALESCE(x.plugin_family, 'Plug-in') END";
    std::string device = "CASE x.device_class";
    // CASE takes the first match, so these names win if the device list below holds the same
    // class.
    static const std::pair<const char*, const char*> kRacks[] = {{"InstrumentGroupDevice", "Instrument Rack"},
                                                                  {"AudioEffectGroupDevice", "Audio Effect Rack"},
                                                                  {"DrumGroupDevice", "Drum Rack"},
                                                                  {"MidiEffectGroupDevice", "MIDI Effect Rack"}};
    for (auto [cls, name] : kRacks) device += fmt::format(" WHEN {} THEN {}", quoted(cls), quoted(name));
    for (const auto& d : als_core::devices::all())
      device += fmt::format(" WHEN {} THEN {}", quoted(d.element), quoted(d.display_name));
    device += " ELSE COALESCE(x.device_class, x.kind) END";
    return fmt::format("(CASE WHEN x.kind = 'plugin' THEN ({}) ELSE ({}) END)", family, device);
  }();
  return label;
}

// The usage figures of the call (see rank/usage.hpp) under the name the
// expressions use, and the user's marks of presets (a few rows) read once into
// a small table instead of being looked up in the marks table for each preset.
std::string preset_ranking_cte(std::optional<std::int64_t> preset_id) {
  // One preset needs its own mark only.
  const auto one = preset_id ? fmt::format(" WHERE id = {}", *preset_id) : std::string();
  const auto one_mark = preset_id ? fmt::format(" AND entity_id = {}", *preset_id) : std::string();
  // The id is written into the text as a number, so the parameter numbers are the same with and
  // without it: preset 42 adds " WHERE id = 42" to the figures and " AND entity_id = 42" to the
  // marks.
  return fmt::format(
      "WITH ranked AS NOT MATERIALIZED (SELECT id AS preset_id, project_count, use_count, edited_uses, known_uses, "
      "score, last_used FROM usage_figures{}), marks AS MATERIALIZED (SELECT entity_id, starred, hidden FROM "
      "user_marks WHERE entity_type = 'preset'{})",
      one, one_mark);
}

// Returns the WITH chain, ending in `scored`, and appends its parameters. The text calls the first
// of them ?2, so the caller must already have put exactly one value in `params`. With
// `keep_defaults`, presets of the 'default' form stay in the set.
Result<std::string> presets_scored_cte(const PresetQuery& q, std::optional<std::int64_t> preset_id,
                                       bool keep_defaults, std::vector<SqlValue>& params) {
  auto slugs = sample_tags::filter_slugs(q.tags);
  if (!slugs) return fail(slugs);
  // The order from here on fixes the numbers: ?2 hidden, ?3 playlist, ?4 text, ?5 plug-in, then
  // the tags. A filter that is not set is bound as NULL, which switches its condition off while
  // keeping its number.
  params.emplace_back(std::int64_t{q.include_hidden ? 1 : 0});
  params.emplace_back(q.playlist ? SqlValue(*q.playlist) : SqlValue(nullptr));
  // Text of nothing but blanks counts as no text filter.
  const bool has_text = q.text && !common::text::trim_view(*q.text).empty();
  params.emplace_back(has_text ? SqlValue(like_contains(search::bounded_text(*q.text))) : SqlValue(nullptr));
  params.emplace_back(q.plugin && !q.plugin->empty() ? SqlValue(*q.plugin) : SqlValue(nullptr));
  for (const auto& s : *slugs) params.emplace_back(s);
  // Tag slugs start at ?6, so two of them take ?6 and ?7. Another fixed parameter before them
  // would mean changing this number too.
  const auto tags = preset_tags::tag_filter_sql("b.identity", q.any_tag, slugs->size(), 6);
  // A file found by its name also counts as being on disk here, though the two states are sorted
  // apart.
  const char* file = q.file == FileFilter::on_disk ? " AND b.file_state IN ('on_disk', 'by_name')"
                     : q.file == FileFilter::missing ? " AND b.file_state = 'missing'"
                                                     : "";
  // The inner join with `ranked` drops presets without usage figures, while the left joins keep
  // those without marks or a note. Hidden, playlist and default-form conditions sit in `base`;
  // text, plug-in, file and tag conditions are added in `scored`. The plug-in value 'live' stands
  // for every preset whose kind is not 'plugin', not for one key.
  return fmt::format(
      "{ranking}, base AS NOT MATERIALIZED (SELECT x.id AS preset_id, x.identity AS identity, x.name AS name, x.kind AS kind, "
      "x.device_class AS device_class, x.vendor AS vendor, x.author AS author, x.description AS description, "
      "x.category AS category, x.vendor_tags AS vendor_tags, x.source AS source, x.file_path AS file_path, "
      "x.resolved_path AS resolved_path, x.preset_form AS preset_form, x.exists_on_disk AS exists_on_disk, "
      "x.name_source AS name_source, x.confidence AS confidence, {key} AS plugin_key, {label} AS plugin_label, "
      "{place} AS place, {file_state} AS file_state, r.project_count AS project_count, r.use_count AS use_count, "
      "r.edited_uses AS edited_uses, r.known_uses AS known_uses, r.score AS score, r.last_used AS last_used, "
      "COALESCE(m.starred, 0) AS starred, COALESCE(m.hidden, 0) AS hidden, (n.entity_key IS NOT NULL) AS has_note, "
      "n.body AS note_body, x.file_found AS file_found, x.file_candidates AS file_candidates, x.library AS library "
      "FROM ranked r JOIN presets x ON x.id = r.preset_id LEFT JOIN marks m ON m.entity_id = x.id LEFT JOIN "
      "notes n ON n.entity_kind = 'preset' AND n.entity_key = x.identity WHERE (?2 = 1 "
      "OR COALESCE(m.hidden, 0) = 0) AND (?3 IS NULL OR x.id IN (SELECT entity_id FROM playlist_items WHERE "
      "playlist_id = ?3)){defaults}), scored AS NOT MATERIALIZED (SELECT b.* FROM base b WHERE (?4 IS NULL OR b.name LIKE ?4 ESCAPE "
      "'\\' OR b.plugin_label LIKE ?4 ESCAPE '\\' OR COALESCE(b.author, '') LIKE ?4 ESCAPE '\\' OR "
      "COALESCE(b.library, '') LIKE ?4 ESCAPE '\\' OR COALESCE(b.device_class, '') LIKE ?4 ESCAPE '\\' OR "
      "COALESCE(b.note_body, '') LIKE ?4 ESCAPE '\\') AND (?5 IS NULL OR b.plugin_key = ?5 OR (?5 = 'live' AND "
      "b.kind <> 'plugin')){file} {tags})",
      fmt::arg("ranking", preset_ranking_cte(preset_id)), fmt::arg("key", kPluginKey),
      fmt::arg("label", plugin_label_sql()), fmt::arg("place", kPlace), fmt::arg("file_state", kFileState),
      fmt::arg("defaults", keep_defaults ? "" : " AND x.preset_form <> 'default'"), fmt::arg("file", file),
      fmt::arg("tags", tags));
}

// Columns are read by position, so the numbers must follow the SELECT list of the page statement
// in run_presets_page. A column added in the middle there shifts all the later ones here.
Result<RankedPreset> preset_from_row(SQLite::Statement& s) {
  return detail::guarded([&] {
    using namespace detail;
    RankedPreset r;
    r.preset_id = col_i64(s.getColumn(0));
    r.identity = col_text(s.getColumn(1));
    r.name = col_text(s.getColumn(2));
    r.kind = col_text(s.getColumn(3));
    r.device_class = col_opt_text(s.getColumn(4));
    r.vendor = col_opt_text(s.getColumn(5));
    r.author = col_opt_text(s.getColumn(6));
    r.description = col_opt_text(s.getColumn(7));
    r.category = col_opt_text(s.getColumn(8));
    r.vendor_tags = preset_tags::vendor_tag_words(col_opt_text(s.getColumn(9)));
    r.source = col_text(s.getColumn(10));
    r.file_path = col_opt_text(s.getColumn(11));
    r.resolved_path = col_opt_text(s.getColumn(12));
    r.preset_form = col_text(s.getColumn(13));
    r.exists_on_disk = col_opt_flag(s.getColumn(14));
    r.name_source = col_text(s.getColumn(15));
    r.confidence = col_f64(s.getColumn(16));
    r.plugin_key = col_text(s.getColumn(17));
    r.plugin_label = col_text(s.getColumn(18));
    r.place = col_text(s.getColumn(19));
    r.file_state = col_text(s.getColumn(20));
    r.project_count = col_i64(s.getColumn(21));
    r.use_count = col_i64(s.getColumn(22));
    r.edited_uses = col_i64(s.getColumn(23));
    r.known_uses = col_i64(s.getColumn(24));
    r.score = col_f64(s.getColumn(25));
    r.last_used = col_opt_i64(s.getColumn(26));
    r.starred = col_flag(s.getColumn(27));
    r.hidden = col_flag(s.getColumn(28));
    r.has_note = col_flag(s.getColumn(29));
    // Columns 30, 34 and 35 are worked out in the page statement itself; the others come straight
    // from `base`.
    r.tags = preset_tags::parse_shown(col_opt_text(s.getColumn(30)));
    r.file_found = col_opt_text(s.getColumn(31));
    r.file_candidates = col_opt_i64(s.getColumn(32));
    r.library = col_opt_text(s.getColumn(33));
    r.part = col_opt_i64(s.getColumn(34));
    r.multi = col_opt_text(s.getColumn(35));
    return r;
  });
}

// Without a preset id it first asks for the kept order of the whole list and slices that; if there
// is none, or for a single preset, it runs the cut statement. Both ways end in the same page
// statement, so rows look alike whichever was taken.
Result<PresetsPage> run_presets_page(Library& lib, const PresetQuery& query, std::optional<std::int64_t> preset_id,
                                     std::uint64_t limit, std::uint64_t offset) {
  PresetsPageSql sql;
  const auto now = now_seconds();
  // ?1 is read by no expression (the usage figures carry the time): a fixed
  // value keeps the kept list's parameters the same from one second to the next.
  sql.params.emplace_back(std::int64_t{0});
  auto with = presets_scored_cte(query, preset_id, query.show_edited_defaults, sql.params);
  if (!with) return fail(with);
  const auto terms = order_for(query.sort, query.descending);
  const auto order = order_by_sql(terms);
  // The first pass finds where the page lies by the leading terms and counts
  // the listed presets (or, asked again, orders the whole list and keeps it:
  // rank/cut.hpp); when "default"-form presets are hidden, it reads them too
  // (same parameters, same numbering) and counts them apart.
  const auto every = every_term_leading(terms);
  std::string whole;
  if (query.show_edited_defaults) {
    sql.cut = fmt::format("{} {}", *with, cut_sql("preset_id", "scored", terms));
    whole = fmt::format("{} {}", *with, cut_sql("preset_id", "scored", every));
  } else {
    // Seeded with the same first value so that the numbering again starts at ?2. Only the text of
    // this second chain is used: the query is the same, so the values in sql.params fit it too.
    std::vector<SqlValue> same = {sql.params.front()};
    auto keeping = presets_scored_cte(query, preset_id, true, same);
    if (!keeping) return fail(keeping);
    // 1 marks a preset that belongs to the list and 0 one that is just counted. A NULL form gives
    // NULL, neither of the two, in line with the <> condition that leaves such a row out of the
    // listed set.
    const char* listed = "CASE WHEN preset_form <> 'default' THEN 1 WHEN preset_form = 'default' THEN 0 END";
    sql.cut = fmt::format("{} {}", *keeping, cut_sql("preset_id", "scored", terms, listed));
    whole = fmt::format("{} {}", *keeping, cut_sql("preset_id", "scored", every, listed));
    sql.counts_hidden = true;
  }
  // The page statement takes three more values after the shared ones. With two tags there are 1 +
  // 4 + 2 = 7, so the ids are ?8, the limit ?9 and the offset ?10.
  const auto n = sql.params.size();
  // The second pass orders only the presets the first one names (they are
  // listed: the conditions hold for them), cuts the page from them on their
  // ids, and widens only the page's own rows with every column; the wrapper
  // puts them back in the page's order (it ends on the unique id).
  sql.page = fmt::format(
      "{}, page AS (SELECT b.preset_id FROM (SELECT value AS cut_id FROM json_each(?{})) c CROSS JOIN base b ON "
      "b.preset_id = c.cut_id {} LIMIT ?{} OFFSET ?{}) SELECT * FROM (SELECT p.preset_id, p.identity, p.name, p.kind, "
      "p.device_class, p.vendor, p.author, p.description, p.category, p.vendor_tags, p.source, p.file_path, "
      "p.resolved_path, p.preset_form, p.exists_on_disk, p.name_source, p.confidence, p.plugin_key, p.plugin_label, "
      "p.place, p.file_state, p.project_count, p.use_count, p.edited_uses, p.known_uses, p.score, p.last_used, "
      "p.starred, p.hidden, p.has_note, {}, p.file_found, p.file_candidates, p.library, {}, {} FROM page pg CROSS JOIN "
      "base p ON p.preset_id = pg.preset_id) {}",
      *with, n + 1, order, n + 2, n + 3, preset_tags::shown_tags_sql("p.identity"), part_expr("part"),
      part_expr("multi"), order);
  // Limits arrive unsigned but are bound as signed. Unclamped, a huge limit would turn negative,
  // which SQLite takes to mean no limit.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A single preset takes precedence over the query's playlist when choosing which figures to
  // compute.
  UsageSelection selection;
  if (preset_id) selection = {UsageSelection::Kind::item, *preset_id};
  else if (query.playlist) selection = {UsageSelection::Kind::playlist, *query.playlist};
  auto figures = kept_usage_figures(lib, UsedKind::preset, selection, now);
  if (!figures) return fail(figures);
  // Lives until the function returns, so the statements below that read usage_figures run within
  // it.
  const UsageScope scope(**figures);
  // The page's own rows, cut from `ids` at `among`, with every column.
  const auto read_page = [&](PresetsPage& page, std::string ids, std::uint64_t among) -> Result<void> {
    // Works on a copy, because the cut statement needs sql.params without the page's three extra
    // values. They are appended in the order ids, limit, offset.
    auto params = sql.params;
    params.emplace_back(std::move(ids));
    params.emplace_back(static_cast<std::int64_t>(std::min(limit, kMax)));
    params.emplace_back(static_cast<std::int64_t>(std::min(among, kMax)));
    return detail::guarded([&]() -> Result<void> {
      auto s = lib.cached(sql.page.c_str());
      detail::bind_all(*s, params);
      while (s->executeStep()) {
        auto row = preset_from_row(*s);
        if (!row) return fail(row);
        page.rows.push_back(std::move(*row));
      }
      return {};
    });
  };
  PresetsPage page;
  // One preset alone is only cut: there is nothing to page through.
  std::optional<ListOrder> list;
  if (!preset_id) {
    // Given the statement in which every term takes part in the order, since the kept ids must be
    // in final order to be sliced.
    auto kept = kept_list_order(lib, "presets", whole, sql.params, every, *figures);
    if (!kept) return fail(kept);
    list = std::move(*kept);
  }
  if (list) {
    const auto& ids = *list->ids;
    page.total = static_cast<std::int64_t>(ids.size());
    if (sql.counts_hidden) page.hidden_defaults = list->apart;
    // The totals are already set, so a page past the end still reports them. The test also keeps
    // the subtraction below from wrapping around.
    if (offset >= ids.size() || limit == 0) return page;
    // With 45 presets, offset 40 and limit 20, this leaves 5.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(limit, ids.size() - offset));
    // The slice begins at the page's first row, hence an offset of 0 within it.
    if (auto r = read_page(page, ids_json(ids.data() + offset, n), 0); !r) return fail(r);
    return page;
  }
  // Must exist before the cut statement runs: the statement's outcome is read from this object,
  // not from its columns, which is why a single step without reading a row is enough.
  const CutScope cut(leading_keys(terms), offset, limit);
  auto cut_run = detail::guarded([&] {
    auto s = lib.cached(sql.cut.c_str());
    detail::bind_all(*s, sql.params);
    s->executeStep();
  });
  if (!cut_run) return fail(cut_run);
  const auto& where_page = cut.result();
  // Tells a cut that did not run from one that ran and found nothing; the latter is an ordinary
  // empty page.
  if (!where_page.ran) return std::unexpected(LibraryError::db("the page was not cut"));
  page.total = where_page.listed;
  if (sql.counts_hidden) page.hidden_defaults = where_page.apart;
  if (where_page.ids.empty()) return page;
  // The ids may begin ahead of the page, so the offset is made relative to them: with offset 40
  // and 37 presets before the first id, the page starts 3 rows in.
  if (auto r = read_page(page, cut.ids_json(), offset - static_cast<std::uint64_t>(where_page.before)); !r)
    return fail(r);
  return page;
}

Result<PresetsPage> presets_page(Library& lib, const PresetQuery& query, std::uint64_t limit, std::uint64_t offset) {
  return run_presets_page(lib, query, std::nullopt, limit, offset);
}

// Opens the hidden, default-form and file filters so that they cannot hide the preset asked for.
// The result is still empty if it has no usage figures. The sort has no effect on a single row.
Result<std::optional<RankedPreset>> ranked_preset(Library& lib, std::int64_t preset_id) {
  PresetQuery q;
  q.include_hidden = true;
  q.show_edited_defaults = true;
  q.any_tag = false;
  q.file = FileFilter::any;
  q.sort = PresetSort::usage;
  q.descending = true;
  auto page = run_presets_page(lib, q, preset_id, 1, 0);
  if (!page) return fail(page);
  if (page->rows.empty()) return std::optional<RankedPreset>{};
  return std::optional<RankedPreset>(std::move(page->rows.back()));
}

// Each preset asks whether a counted project uses it, which stops at its
// first such use; the set of used presets would join every use with its project.
Result<std::vector<PresetPluginOption>> preset_plugins(Library& lib) {
  using Options = std::vector<PresetPluginOption>;
  // Unlike the plug-in ranking, this passes no time test, as the query does not depend on the
  // clock.
  return lib.derived<Options>("rank.preset_plugins", [&]() -> Result<Options> {
    return detail::guarded([&] {
      // Plug-in entries come first, by falling preset count; the 'live:' ones follow, with a
      // constant 0 in place of the count so that they sort by label. Plug-ins with 12 and 5
      // presets thus precede Drum Rack, however many presets that has.
      static const std::string sql = fmt::format(
          "SELECT {} AS k, {} AS l, count(*) FROM presets x WHERE EXISTS (SELECT 1 FROM preset_uses u JOIN projects p ON "
          "p.id = u.project_id WHERE u.preset_id = x.id AND {}) GROUP BY k ORDER BY (k LIKE 'live:%'), (CASE WHEN k LIKE 'live:%' "
          "THEN 0 ELSE -count(*) END), l COLLATE NOCASE, k",
          kPluginKey, plugin_label_sql(), kPresent);
      SQLite::Statement s(lib.conn(), sql);
      std::vector<PresetPluginOption> out;
      while (s.executeStep()) {
        auto key = detail::col_text(s.getColumn(0));
        // Worked out before the key is moved into the option, as the string must not be relied on
        // afterwards.
        const bool live = key.starts_with("live:");
        out.push_back({std::move(key), detail::col_text(s.getColumn(1)), detail::col_i64(s.getColumn(2)), live});
      }
      return out;
    });
  });
}

}  // namespace library::rank
