/*
 * Turns the preset columns of a project's devices rows into presets rows, one per distinct
 * identity string, and into preset_uses rows that tie those presets to the devices.
 * PresetSchema::read finds out which optional columns and tables the database has, and its flags
 * choose between SQL variants. upsert_from_devices clears the project's uses, stores file and
 * default presets, then hands over to upsert_plugin_presets, which only adds. Each pass copies its
 * devices into a vector first and then feeds them to a writer that holds leased statements and a
 * map from identity to row id.
 */
#include "library/presets/presets.hpp"

#include <SQLiteCpp/Statement.h>

#include <unordered_map>
#include <vector>

#include "als_core/devices.hpp"
#include "als_core/plugin_preset.hpp"
#include "common/text.hpp"
#include "store/sql_util.hpp"

namespace library::presets {
namespace {

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Both separators count on every platform, because a stored path may have been written on another
// one. A path that ends in a separator gives an empty view. The result points into the argument
// and must not outlive it.
std::string_view last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Text without a dot comes back whole, not empty: "Bass.adv" gives "adv", but a bare "adv" gives
// "adv" too. Callers that need a real extension have to check for the dot themselves, as
// preset_name does.
std::string_view after_last_dot(std::string_view text) {
  const auto dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

// One devices row that passed the filter in read_eligible_devices. The kind is worked out there
// and is not a column of the table.
struct EligibleDevice {
  std::int64_t idx = 0;
  std::optional<std::int64_t> track_idx;
  std::string cls;
  std::string preset_path;
  std::string preset_form;  // NULL is read as "file"
  // Its presence alone decides exists_on_disk later; the disk is not consulted here.
  std::optional<std::string> preset_resolved_path;
  std::optional<std::string> preset_source;
  // Only the value 1 counts as modified. It stays empty when the database lacks the column, and
  // defaults are then skipped.
  std::optional<std::int64_t> preset_modified;
  std::string kind;  // "device", "rack" or "default"
};

// One named preset found in a plug-in device. Several entries can share an idx, one for each part
// of the instrument.
struct PluginPresetDevice {
  std::int64_t idx = 0;
  std::optional<std::int64_t> track_idx;
  std::optional<std::int64_t> plugin_id;
  std::string family;
  std::string route;
  std::string name;
  std::optional<std::string> author, description, category, tags, path;
  std::optional<std::int64_t> edited;
  std::optional<std::string> library;
  std::optional<std::int64_t> part;
  std::optional<std::string> multi;
};

// Makers of the instruments whose states name their presets.
std::optional<std::string_view> family_vendor(std::string_view family) {
  if (family == "serum1" || family == "serum2") return "Xfer Records";
  if (family == "kontakt") return "Native Instruments";
  if (family == "vital") return "Vital Audio";
  if (family == "omnisphere") return "Spectrasonics";
  if (family == "labs" || family == "abbey_road_two") return "Spitfire Audio";
  if (family == "splice_instrument") return "Splice";
  if (family == "portal" || family == "thermal" || family == "rift") return "Output";
  // An unlisted family sends vendor_of to the plugins table instead.
  return std::nullopt;
}

// Families whose presets are told apart by their sound library rather than their author.
bool keyed_by_library(std::string_view family) {
  // This choice feeds the identity string. Moving a family in or out of the list gives its presets
  // new identities, so rows stored under the old ones would no longer be matched.
  return family == "kontakt" || family == "omnisphere" || family == "labs" || family == "splice_instrument" ||
         family == "abbey_road_two" || family == "rift";
}

}  // namespace

// Judges the text alone, since std::filesystem follows the rules of the running platform and would
// call "C:\x" relative outside Windows. A colon in second place is enough, so "C:x" counts as
// absolute, while a single leading backslash does not.
bool is_absolute_reference(std::string_view path) {
  return path.starts_with("/") || path.starts_with("\\\\") || (path.size() >= 2 && path[1] == ':');
}

// The identity is the key on which presets rows conflict, so its format must stay stable across
// runs. A relative "Racks/Bass.ADG" becomes "adgrel:racks/bass.adg". Separators are kept as they
// are, so the same path spelled with backslashes is a different identity.
std::string preset_identity(std::string_view path, bool relative) {
  const auto ext = after_last_dot(last_component(path));
  // Any extension other than adg falls under the adv prefixes. The length test spares the copy
  // that lowering would make.
  const bool rack = ext.size() == 3 && ascii_lower(ext) == "adg";
  std::string id = rack ? (relative ? "adgrel:" : "adg:") : (relative ? "advrel:" : "adv:");
  id += common::text::to_lower(path);
  return id;
}

// All modified defaults of one device class share this identity, and therefore one presets row.
std::string default_identity(std::string_view cls) { return "default:" + ascii_lower(cls); }

// Makes names comparable by trimming them, squeezing each run of white space to one space and
// lowering the case: "  Deep   Bass " becomes "deep bass".
std::string fold_name(std::string_view text) {
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  // The loop walks this cleaned copy, so pos is an offset into it and not into the argument.
  const std::string clean = common::text::lossy_utf8(text);
  while (pos < clean.size()) {
    const char32_t c = common::text::next_code_point(clean, pos);
    if (common::text::is_white_space(c)) {
      // A space is only noted here and written once another visible character follows. That drops
      // trailing white space, and the test for an empty result drops leading white space.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    common::text::append_utf8(out, c);
  }
  return common::text::to_lower(out);
}

// Joins family, folded name and an optional third part, which is the author or the sound library.
// The name "Deep  Bass" in family "x" without a third part gives "plugin:x:deep bass" followed by
// the separator. A missing third part and an empty one give the same identity.
std::string plugin_identity(std::string_view family, std::string_view name, const std::optional<std::string>& third) {
  std::string id = "plugin:";
  id.append(family).append(":").append(fold_name(name));
  // Marks where the name ends, so that "ab" with "c" and "a" with "bc" stay apart. It is written
  // even when no third part follows.
  id.push_back('\x1F');
  if (third) id += fold_name(*third);
  return id;
}

// Cuts at the last dot only, so "Kits/808.Deep.adg" is named "808.Deep". A file called just ".adv"
// yields an empty name, not nullopt.
std::optional<std::string> preset_name(std::string_view path) {
  const auto file = last_component(path);
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(file.substr(0, dot));
}

std::string default_preset_name(std::string_view cls) {
  const auto device = als_core::devices::native_device(cls);
  // A class that the device table doesn't know is shown under its raw class name.
  std::string name(device ? device->display_name : cls);
  return name + " Default";
}

std::expected<bool, LibraryError> devices_has_column(SQLite::Database& conn, std::string_view column) {
  return detail::guarded([&] {
    SQLite::Statement info(conn, "PRAGMA table_info(devices)");
    while (info.executeStep()) {
      if (info.getColumn(1).getString() == column) return true;
    }
    return false;
  });
}

std::expected<bool, LibraryError> has_table(SQLite::Database& conn, std::string_view table) {
  return detail::guarded([&] {
    SQLite::Statement s(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    s.bind(1, std::string(table));
    // An aggregate without GROUP BY always yields exactly one row, so the result of the step needs
    // no check.
    s.executeStep();
    return s.getColumn(0).getInt64() >= 1;
  });
}

// The flags are read from devices but also steer writes to presets and preset_uses. The writers
// rely on those tables having gained their matching columns together with the ones tested here.
std::expected<PresetSchema, LibraryError> PresetSchema::read(SQLite::Database& conn) {
  PresetSchema out;
  // Each pair ties a flag of the result to the column that sets it. The first failing lookup
  // abandons the whole read, so a caller never sees half-filled flags.
  for (auto [flag, column] : {std::pair{&out.form, "preset_form"}, std::pair{&out.modified, "preset_modified"},
                              std::pair{&out.family, "plugin_preset_family"}, std::pair{&out.library, "plugin_preset_library"}}) {
    const auto has = devices_has_column(conn, column);
    if (!has) return std::unexpected(has.error());
    *flag = *has;
  }
  // Parts are read only in a query that also names the library columns, so the table is of no use
  // without both flags.
  if (out.family && out.library) {
    const auto parts = has_table(conn, "device_plugin_parts");
    if (!parts) return std::unexpected(parts.error());
    out.parts = *parts;
  }
  return out;
}

// Reads the schema and builds a statement set for this one call. Code that handles many projects
// can do both once and use the other overload.
std::expected<std::int64_t, LibraryError> upsert_from_devices(SQLite::Database& conn, std::int64_t project_id) {
  const auto schema = PresetSchema::read(conn);
  if (!schema) return std::unexpected(schema.error());
  StatementSet statements(conn);
  return upsert_from_devices(statements, *schema, project_id);
}

// Leaves the project's earlier uses in place; clearing them is the job of upsert_from_devices.
std::expected<std::int64_t, LibraryError> upsert_plugin_presets(SQLite::Database& conn, std::int64_t project_id) {
  const auto schema = PresetSchema::read(conn);
  if (!schema) return std::unexpected(schema.error());
  StatementSet statements(conn);
  return upsert_plugin_presets(statements, *schema, project_id);
}

namespace {

// The devices of a project whose preset the presets table holds: a device or
// rack preset file, or a modified default.
std::vector<EligibleDevice> read_eligible_devices(StatementSet& statements, const PresetSchema& schema,
                                                  std::int64_t project_id) {
  // All three variants return the same eight columns in the same order, with NULL for those the
  // database lacks, so one loop can read them by index. A new column has to go into each variant.
  // Without preset_form, every row reads as a "file".
  const char* query =
      !schema.form ? "SELECT idx, track_idx, class, preset_path, NULL, NULL, NULL, NULL FROM devices "
                     "WHERE project_id = ?1 AND preset_path IS NOT NULL"
      : schema.modified
          ? "SELECT idx, track_idx, class, preset_path, preset_form, preset_resolved_path, preset_source, "
            "preset_modified FROM devices WHERE project_id = ?1 AND preset_path IS NOT NULL"
          : "SELECT idx, track_idx, class, preset_path, preset_form, preset_resolved_path, preset_source, NULL "
            "FROM devices WHERE project_id = ?1 AND preset_path IS NOT NULL";
  std::vector<EligibleDevice> eligible;
  auto lease = statements.get(query);
  SQLite::Statement& read = *lease;
  read.bind(1, static_cast<int64_t>(project_id));
  while (read.executeStep()) {
    EligibleDevice d;
    d.idx = read.getColumn(0).getInt64();
    d.track_idx = detail::opt_int(read.getColumn(1));
    d.cls = read.getColumn(2).getString();
    d.preset_path = read.getColumn(3).getString();
    d.preset_form = detail::opt_text(read.getColumn(4)).value_or("file");
    d.preset_resolved_path = detail::opt_text(read.getColumn(5));
    d.preset_source = detail::opt_text(read.getColumn(6));
    d.preset_modified = detail::opt_int(read.getColumn(7));
    const auto ext = ascii_lower(after_last_dot(d.preset_path));
    // The form is tested before the extension, so a default whose path ends in .adv isn't taken
    // for a preset file. Rows with any other form or extension are dropped.
    if (d.preset_form == "default") d.kind = "default";
    else if (d.preset_form == "file" && ext == "adv") d.kind = "device";
    else if (d.preset_form == "file" && ext == "adg") d.kind = "rack";
    else continue;
    eligible.push_back(std::move(d));
  }
  return eligible;
}

// The presets row a device's preset makes.
struct DevicePreset {
  // The identity decides which presets row this becomes; the other values fill or refresh that
  // row.
  std::string identity, name, kind, source;
  std::optional<std::string> file_path, resolved;
  bool relative = false;
  // 1 or 0 for a file reference, empty when it can't be told.
  std::optional<std::int64_t> exists;
};

// None for an unmodified default and for a file reference without a name.
std::optional<DevicePreset> device_preset(const EligibleDevice& d, bool has_form) {
  DevicePreset p;
  if (d.kind == "default") {
    // An empty optional doesn't equal 1, so a default whose state is unknown is skipped along with
    // the unmodified ones.
    if (d.preset_modified != 1) return std::nullopt;
    p.identity = default_identity(d.cls);
    p.name = default_preset_name(d.cls);
    // The "default" kind serves only to reach this branch. The stored row says "device", and its
    // origin survives in source.
    p.kind = "device";
    p.source = "default";
    return p;
  }
  auto n = preset_name(d.preset_path);
  // Catches a path that is just "adv": it passes the extension test, because after_last_dot
  // returns it whole, but it has no name to store.
  if (!n) return std::nullopt;
  p.name = std::move(*n);
  p.relative = !is_absolute_reference(d.preset_path);
  p.identity = preset_identity(d.preset_path, p.relative);
  p.kind = d.kind;
  p.source = d.preset_source.value_or("unknown");
  p.file_path = d.preset_path;
  p.resolved = d.preset_resolved_path;
  // Without the form column the resolved path was selected as NULL, which says nothing about the
  // file. Writing 0 would record it as missing, so the value stays empty.
  if (has_form) p.exists = d.preset_resolved_path ? 1 : 0;
  return p;
}

// SQLite refuses to prepare a statement that names a missing column. The SQL is therefore not even
// requested unless the schema has what it needs.
std::optional<StatementLease> lease_if(StatementSet& statements, bool wanted, const char* sql) {
  std::optional<StatementLease> lease;
  if (wanted) lease.emplace(statements.get(sql));
  return lease;
}

// The id of the presets row just written under `identity`, kept for the
// project's later uses of the same preset.
std::int64_t remember_id(SQLite::Statement& id_of, std::unordered_map<std::string, std::int64_t>& ids,
                         const std::string& identity) {
  // A statement that has been stepped must be reset before it can be bound again. The id is looked
  // up by identity because the last insert id says nothing when the upsert updated a row or
  // changed nothing.
  id_of.reset();
  id_of.bind(1, identity);
  if (!id_of.executeStep()) throw SQLite::Exception("the presets row just written was not found");
  const auto id = ids.emplace(identity, id_of.getColumn(0).getInt64()).first->second;
  // Ends the read, so that no open SELECT lingers while further rows are written.
  id_of.reset();
  return id;
}

// The statements that write device presets and their uses, leased for one
// project, and the row id of each preset written so far.
class DevicePresetWriter {
 public:
  // The WHERE clause of the upsert mirrors its SET list, so a column added to one must be added to
  // the other, or a change in that column alone would be missed. IS NOT is used because a plain
  // inequality with NULL is never true. A device_class already stored is kept.
  DevicePresetWriter(StatementSet& statements, bool has_form)
      : upsert_(statements.get(
            "INSERT INTO presets(identity, name, kind, device_class, vendor, source, file_path, path_relative, "
            "exists_on_disk, name_source, confidence) VALUES (?1, ?2, ?3, ?4, 'Ableton', ?5, ?6, ?7, ?8, 'preset_file', 1.0) "
            "ON CONFLICT(identity) DO UPDATE SET name = excluded.name, kind = excluded.kind, source = excluded.source, "
            "file_path = excluded.file_path, path_relative = excluded.path_relative, "
            "exists_on_disk = excluded.exists_on_disk, device_class = COALESCE(presets.device_class, excluded.device_class) "
            // Only when something would change: an update that changes nothing
            // still costs the full-text index a delete and an insert.
            "WHERE presets.name IS NOT excluded.name OR presets.kind IS NOT excluded.kind "
            "OR presets.source IS NOT excluded.source OR presets.file_path IS NOT excluded.file_path "
            "OR presets.path_relative IS NOT excluded.path_relative OR presets.exists_on_disk IS NOT excluded.exists_on_disk "
            "OR (presets.device_class IS NULL AND excluded.device_class IS NOT NULL)")),
        form_(lease_if(statements, has_form,
                       "UPDATE presets SET resolved_path = ?1, preset_form = ?2 WHERE identity = ?3 "
                       "AND (resolved_path IS NOT ?1 OR preset_form IS NOT ?2)")),
        id_of_(statements.get("SELECT id FROM presets WHERE identity = ?1")),
        use_(statements.get(
            "INSERT INTO preset_uses(preset_id, project_id, track_idx, device_idx) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT(preset_id, project_id, device_idx) DO NOTHING")) {}

  // The preset's row id, written on its first use in the project.
  std::int64_t preset_id(const EligibleDevice& d, const DevicePreset& p) {
    // The first device with an identity decides what is written in this run. If "Bass.adv" and
    // "bass.adv" both occur, they share one row, which keeps the spelling met first.
    const auto known = ids_.find(p.identity);
    if (known != ids_.end()) return known->second;
    SQLite::Statement& upsert = *upsert_;
    upsert.reset();
    upsert.bind(1, p.identity);
    upsert.bind(2, p.name);
    upsert.bind(3, p.kind);
    upsert.bind(4, d.cls);
    upsert.bind(5, p.source);
    detail::bind_opt(upsert, 6, p.file_path);
    upsert.bind(7, p.relative ? 1 : 0);
    detail::bind_opt(upsert, 8, p.exists);
    upsert.exec();
    // Runs after the upsert because it finds the row by identity. Keeping these two columns in a
    // statement of their own lets the upsert work on databases that lack them.
    if (form_) {
      SQLite::Statement& f = **form_;
      f.reset();
      detail::bind_opt(f, 1, p.resolved);
      f.bind(2, d.preset_form);
      f.bind(3, p.identity);
      f.exec();
    }
    return remember_id(*id_of_, ids_, p.identity);
  }

  // The preset row must exist already, so its id comes from preset_id. A device recorded twice
  // with the same preset keeps its first row.
  void record_use(std::int64_t preset_id, std::int64_t project_id, const EligibleDevice& d) {
    SQLite::Statement& use = *use_;
    use.reset();
    use.bind(1, static_cast<int64_t>(preset_id));
    use.bind(2, static_cast<int64_t>(project_id));
    detail::bind_opt(use, 3, d.track_idx);
    use.bind(4, static_cast<int64_t>(d.idx));
    use.exec();
  }

 private:
  StatementLease upsert_;
  std::optional<StatementLease> form_;
  StatementLease id_of_;
  StatementLease use_;
  std::unordered_map<std::string, std::int64_t> ids_;
};

}  // namespace

// Rebuilds all uses of one project. The result counts devices with a storable preset plus plug-in
// occurrences, not rows inserted or changed.
std::expected<std::int64_t, LibraryError> upsert_from_devices(StatementSet& statements, const PresetSchema& schema,
                                                              std::int64_t project_id) {
  auto written = detail::guarded([&]() -> std::int64_t {
    {
      // Has to come first: the inserts ignore conflicts, so old rows would keep their old values,
      // and uses of removed devices would remain. It removes plug-in uses too, which is why the
      // plug-in pass runs after it.
      auto clear = statements.get("DELETE FROM preset_uses WHERE project_id = ?1");
      clear->bind(1, static_cast<int64_t>(project_id));
      clear->exec();
    }
    const auto eligible = read_eligible_devices(statements, schema, project_id);
    DevicePresetWriter writer(statements, schema.form);
    std::int64_t count = 0;
    for (const auto& d : eligible) {
      const auto preset = device_preset(d, schema.form);
      if (!preset) continue;
      writer.record_use(writer.preset_id(d, *preset), project_id, d);
      ++count;
    }
    return count;
  });
  // A failed first pass ends the call before any plug-in preset is written.
  if (!written) return written;
  auto plugin = upsert_plugin_presets(statements, schema, project_id);
  if (!plugin) return plugin;
  return *written + *plugin;
}

// The vendor a plug-in preset's update leaves: the new one fills an empty one.
#define QV_VENDOR "CASE WHEN presets.vendor IS NULL OR presets.vendor = '' THEN excluded.vendor ELSE presets.vendor END"

namespace {

// The plug-in presets a project's devices name, each part of a multi-part
// instrument an occurrence of its own; init presets are left out.
std::vector<PluginPresetDevice> read_plugin_occurrences(StatementSet& statements, bool with_parts,
                                                        std::int64_t project_id) {
  // Two fixed statements: the schema decides which one reads the occurrences.
  constexpr const char* kWithParts =
      "SELECT d.idx, d.track_idx, d.plugin_id, d.plugin_preset_family, d.plugin_preset_route, d.plugin_preset_name, "
      "d.plugin_preset_author, d.plugin_preset_description, d.plugin_preset_category, d.plugin_preset_tags, "
      "d.plugin_preset_path, d.plugin_preset_edited, d.plugin_preset_library, d.plugin_preset_part, "
      "d.plugin_preset_multi FROM devices d WHERE d.project_id = ?1 AND d.plugin_preset_family IS NOT NULL "
      "AND d.plugin_preset_route NOT IN ('unreadable', 'locked') AND d.plugin_preset_init = 0 "
      "AND d.plugin_preset_name IS NOT NULL "
      "UNION ALL "
      "SELECT d.idx, d.track_idx, d.plugin_id, d.plugin_preset_family, d.plugin_preset_route, p.name, p.author, "
      "p.description, p.category, p.tags, p.path, d.plugin_preset_edited, p.library, p.part, d.plugin_preset_multi "
      "FROM device_plugin_parts p JOIN devices d ON d.project_id = p.project_id AND d.idx = p.device_idx "
      "WHERE p.project_id = ?1 AND d.plugin_preset_family IS NOT NULL "
      "AND d.plugin_preset_route NOT IN ('unreadable', 'locked') "
      "ORDER BY 1, 14";
  // Returns the same fifteen columns, with NULL for library, part and multi, so the loop below
  // serves both queries. It also applies when the library column exists but the parts table
  // doesn't. In both queries a NULL route drops the row, since NOT IN then yields NULL.
  constexpr const char* kWithoutParts =
      "SELECT d.idx, d.track_idx, d.plugin_id, d.plugin_preset_family, d.plugin_preset_route, d.plugin_preset_name, "
      "d.plugin_preset_author, d.plugin_preset_description, d.plugin_preset_category, d.plugin_preset_tags, "
      "d.plugin_preset_path, d.plugin_preset_edited, NULL, NULL, NULL FROM devices d WHERE d.project_id = ?1 "
      "AND d.plugin_preset_family IS NOT NULL AND d.plugin_preset_route NOT IN ('unreadable', 'locked') "
      "AND d.plugin_preset_init = 0 AND d.plugin_preset_name IS NOT NULL ORDER BY 1, 14";

  std::vector<PluginPresetDevice> occurrences;
  // Both queries sort by device and then by part. SQLite puts NULL first, so a device's own preset
  // precedes its parts, and this order settles which occurrence wins when two share a preset.
  auto lease = statements.get(with_parts ? kWithParts : kWithoutParts);
  SQLite::Statement& read = *lease;
  read.bind(1, static_cast<int64_t>(project_id));
  while (read.executeStep()) {
    PluginPresetDevice o;
    o.idx = read.getColumn(0).getInt64();
    o.track_idx = detail::opt_int(read.getColumn(1));
    o.plugin_id = detail::opt_int(read.getColumn(2));
    o.family = read.getColumn(3).getString();
    o.route = read.getColumn(4).getString();
    o.name = read.getColumn(5).getString();
    o.author = detail::opt_text(read.getColumn(6));
    o.description = detail::opt_text(read.getColumn(7));
    o.category = detail::opt_text(read.getColumn(8));
    o.tags = detail::opt_text(read.getColumn(9));
    o.path = detail::opt_text(read.getColumn(10));
    o.edited = detail::opt_int(read.getColumn(11));
    o.library = detail::opt_text(read.getColumn(12));
    o.part = detail::opt_int(read.getColumn(13));
    o.multi = detail::opt_text(read.getColumn(14));
    // Needed besides the SQL test, because the query for parts doesn't look at the init flag.
    if (als_core::plugin_preset::is_init_name(o.name)) continue;
    occurrences.push_back(std::move(o));
  }
  return occurrences;
}

// The statements that write plug-in presets and their uses, leased for one
// project, and the row id of each preset written so far.
class PluginPresetWriter {
 public:
  // On conflict, name and name_source are replaced, while plugin_id and a non-empty vendor stay as
  // stored. Path, author, description, category and tags take the new value only if there is one:
  // a stored author survives an occurrence without an author. The WHERE clause repeats these rules
  // column by column and must change along with them.
  PluginPresetWriter(StatementSet& statements, bool has_library)
      : has_library_(has_library),
        upsert_(statements.get(
            "INSERT INTO presets(identity, name, kind, device_class, plugin_id, vendor, source, file_path, path_relative, "
            "exists_on_disk, name_source, confidence, preset_form, author, plugin_family, description, category, "
            "vendor_tags) VALUES (?1, ?2, 'plugin', NULL, ?3, ?4, 'unknown', ?5, 0, NULL, ?6, 0.9, 'plugin', ?7, ?8, ?9, "
            "?10, ?11) ON CONFLICT(identity) DO UPDATE SET name = excluded.name, name_source = excluded.name_source, "
            "plugin_id = COALESCE(presets.plugin_id, excluded.plugin_id), vendor = " QV_VENDOR ", "
            "file_path = COALESCE(excluded.file_path, presets.file_path), author = COALESCE(excluded.author, presets.author), "
            "description = COALESCE(excluded.description, presets.description), "
            "category = COALESCE(excluded.category, presets.category), "
            "vendor_tags = COALESCE(excluded.vendor_tags, presets.vendor_tags) "
            // As above: only when something would change.
            "WHERE presets.name IS NOT excluded.name OR presets.name_source IS NOT excluded.name_source "
            "OR (presets.plugin_id IS NULL AND excluded.plugin_id IS NOT NULL) OR presets.vendor IS NOT (" QV_VENDOR ") "
            "OR (excluded.file_path IS NOT NULL AND presets.file_path IS NOT excluded.file_path) "
            "OR (excluded.author IS NOT NULL AND presets.author IS NOT excluded.author) "
            "OR (excluded.description IS NOT NULL AND presets.description IS NOT excluded.description) "
            "OR (excluded.category IS NOT NULL AND presets.category IS NOT excluded.category) "
            "OR (excluded.vendor_tags IS NOT NULL AND presets.vendor_tags IS NOT excluded.vendor_tags)")),
        plugin_vendor_(statements.get("SELECT vendor FROM plugins WHERE id = ?1")),
        library_(lease_if(statements, has_library,
                          "UPDATE presets SET library = ?2 WHERE identity = ?1 AND library IS NOT ?2")),
        id_of_(statements.get("SELECT id FROM presets WHERE identity = ?1")),
        use_(has_library
                 ? statements.get("INSERT INTO preset_uses(preset_id, project_id, track_idx, device_idx, edited, "
                                  "recorded_path, part, multi) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                                  "ON CONFLICT(preset_id, project_id, device_idx) DO NOTHING")
                 : statements.get("INSERT INTO preset_uses(preset_id, project_id, track_idx, device_idx, edited, "
                                  "recorded_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                                  "ON CONFLICT(preset_id, project_id, device_idx) DO NOTHING")) {}

  // The preset's row id, written on its first use in the project.
  std::int64_t preset_id(const PluginPresetDevice& o) {
    // Equal names remain separate presets when this third part differs, for example one name in
    // two sound libraries.
    const auto& third = keyed_by_library(o.family) ? o.library : o.author;
    const auto identity = plugin_identity(o.family, o.name, third);
    const auto known = ids_.find(identity);
    if (known != ids_.end()) return known->second;
    // Looked up only after the map has missed, so the plugins table is queried at most once per
    // preset. An unknown vendor is bound as an empty string, which the update treats like NULL and
    // lets a later vendor fill.
    const std::string vendor = vendor_of(o);
    SQLite::Statement& upsert = *upsert_;
    upsert.reset();
    upsert.bind(1, identity);
    upsert.bind(2, o.name);
    detail::bind_opt(upsert, 3, o.plugin_id);
    upsert.bind(4, vendor);
    detail::bind_opt(upsert, 5, o.path);
    upsert.bind(6, o.route);
    detail::bind_opt(upsert, 7, o.author);
    upsert.bind(8, o.family);
    detail::bind_opt(upsert, 9, o.description);
    detail::bind_opt(upsert, 10, o.category);
    detail::bind_opt(upsert, 11, o.tags);
    upsert.exec();
    // An occurrence without a library leaves the stored one alone. The update needs the row that
    // the upsert has just ensured.
    if (library_ && o.library) {
      SQLite::Statement& l = **library_;
      l.reset();
      l.bind(1, identity);
      l.bind(2, *o.library);
      l.exec();
    }
    return remember_id(*id_of_, ids_, identity);
  }

  // The conflict key has no part in it. If parts 0 and 2 of one device use the same preset, only
  // the row for part 0 is kept, as it comes first in the sort order.
  void record_use(std::int64_t preset_id, std::int64_t project_id, const PluginPresetDevice& o) {
    SQLite::Statement& u = *use_;
    u.reset();
    u.bind(1, static_cast<int64_t>(preset_id));
    u.bind(2, static_cast<int64_t>(project_id));
    detail::bind_opt(u, 3, o.track_idx);
    u.bind(4, static_cast<int64_t>(o.idx));
    detail::bind_opt(u, 5, o.edited);
    // Keeps the path this device recorded, while the presets row holds a single path for all uses.
    detail::bind_opt(u, 6, o.path);
    // Parameters 7 and 8 exist only in the longer insert, and binding them on the shorter one
    // would throw.
    if (has_library_) {
      detail::bind_opt(u, 7, o.part);
      detail::bind_opt(u, 8, o.multi);
    }
    u.exec();
  }

 private:
  // The instrument's maker, else the vendor of the plug-in it was found in.
  std::string vendor_of(const PluginPresetDevice& o) {
    std::string vendor;
    // The fixed table wins over the database, so a listed family gets the same vendor whichever
    // plug-in row the device points to.
    if (const auto v = family_vendor(o.family)) {
      vendor = *v;
    } else if (o.plugin_id) {
      SQLite::Statement& plugin_vendor = *plugin_vendor_;
      plugin_vendor.reset();
      plugin_vendor.bind(1, static_cast<int64_t>(*o.plugin_id));
      // A missing plug-in row and a NULL vendor both leave the vendor empty.
      if (plugin_vendor.executeStep()) vendor = detail::opt_text(plugin_vendor.getColumn(0)).value_or("");
      plugin_vendor.reset();
    }
    return vendor;
  }

  // Records which form of the use insert was leased, so that record_use binds the matching number
  // of parameters.
  bool has_library_;
  StatementLease upsert_;
  StatementLease plugin_vendor_;
  std::optional<StatementLease> library_;
  StatementLease id_of_;
  StatementLease use_;
  std::unordered_map<std::string, std::int64_t> ids_;
};

}  // namespace

std::expected<std::int64_t, LibraryError> upsert_plugin_presets(StatementSet& statements, const PresetSchema& schema,
                                                                std::int64_t project_id) {
  // A database without plug-in preset columns has nothing to read, which is a count of 0 and not
  // an error.
  if (!schema.family) return 0;
  const bool with_parts = schema.library && schema.parts;
  return detail::guarded([&]() -> std::int64_t {
    const auto occurrences = read_plugin_occurrences(statements, with_parts, project_id);
    // Takes the library flag and not with_parts: the library and part columns can be written even
    // when there is no parts table to read.
    PluginPresetWriter writer(statements, schema.library);
    for (const auto& o : occurrences) writer.record_use(writer.preset_id(o), project_id, o);
    // Counts occurrences, including those whose insert hit an existing use and did nothing.
    return static_cast<std::int64_t>(occurrences.size());
  });
}

#undef QV_VENDOR

}  // namespace library::presets
