/*
 * Keeps the chain tables of the database in step with the .adg rack files found under the scan
 * roots. A scan walks the roots into a list of candidates, hands them to a Scanner in transactions
 * of at most kBatch files, and ends with a sweep that drops rows whose file is gone or lies
 * outside the roots. A file that still matches its row in size and modification time isn't parsed
 * again; its plug-ins are only resolved anew against the catalog. The text key of a plug-in ties
 * chain_devices rows to chain_plugins rows, so its form has to agree wherever it is built or
 * parsed.
 */
#include "library/installs/chains.hpp"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "als_core/cloud.hpp"
#include "als_core/live_library.hpp"
#include "als_core/pack.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "library/scan/default_folders.hpp"
#include "library/query/roots.hpp"
#include "library/store/schema.hpp"
#include "library/scan/write.hpp"
#include "platform/fs.hpp"
#include "platform/regular_file.hpp"
#include "store/sql_util.hpp"

namespace library::chains {

namespace fs = std::filesystem;
namespace pf = als_core::preset_file;

namespace {

// Stored as the engine_version of a rack whose chains count devices but yield no device rows.
// Without this mark scan_one would see a device count with no rows behind it and parse the
// unchanged file again on every scan.
const std::string kNoDevices = fmt::format("{}+nodevices", kEngineVersion);

// Falls back to the path as given when it can't be resolved, for instance because the folder
// doesn't exist, so callers always have something to compare.
fs::path canonical_or(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  return ec ? p : c;
}

std::string path_text(const fs::path& p) { return common::paths::to_text(p); }

// The whole text must be one decimal number: "12" and "-5" pass, while "12a", "+5", empty text and
// a value too large for 64 bits give nothing.
std::optional<std::int64_t> parse_int(std::string_view s) {
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A rack file as walk saw it. Size and mtime go into the file's row, and the next scan compares
// them with fresh ones to tell whether the file changed.
struct Candidate {
  fs::path path;
  std::uint64_t size = 0;
  std::optional<std::int64_t> mtime;
};

// Looks up the origin once per folder, so files side by side share one answer. Returned references
// stay good while more folders are added, because an unordered_map doesn't move its elements when
// it grows.
class OriginCache {
 public:
  const als_core::pack::ContentOrigin& origin_of_file(const fs::path& file) {
    const auto folder = file.has_parent_path() ? file.parent_path() : file;
    auto it = map_.find(folder.native());
    if (it == map_.end()) it = map_.emplace(folder.native(), als_core::pack::origin_of(folder)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, als_core::pack::ContentOrigin> map_;
};

// The extension is matched in any case, so "Lead.ADG" counts. The lambda takes an unsigned char
// because tolower is undefined for negative values, which the bytes of a non-ASCII name can be.
bool is_adg(const fs::path& p) {
  auto ext = p.extension().native();
  if (ext.size() != 4) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".adg";
}

// The rack files of one root, the user's own only.
void walk(const fs::path& root, const std::atomic<bool>& cancel, OriginCache& origins, ChainScanReport& report,
          std::vector<Candidate>& out) {
  // An explicit stack of folders with their depth, the root being level 0, takes the place of
  // recursion.
  std::vector<std::pair<fs::path, int>> stack{{root, 0}};
  while (!stack.empty()) {
    if (cancel.load()) return;
    const auto [dir, level] = stack.back();
    stack.pop_back();
    auto listed = platform::fs::list_dir(dir, level == 0);
    // A folder that can't be listed is passed over without an entry in the report. Its rows aren't
    // lost by that alone, since the sweep checks each file for itself.
    if (!listed) continue;
    std::vector<std::string> names;
    for (const auto& e : listed->entries) names.push_back(e.name);
    // Sorting makes the order of candidates independent of the order in which the file system
    // lists names.
    std::sort(names.begin(), names.end());
    std::vector<fs::path> subdirs;
    for (const auto& name : names) {
      if (cancel.load()) return;
      const auto path = dir / name;
      // lstat doesn't follow links, so a linked folder is neither entered nor able to cause a
      // loop, and a linked rack file isn't taken.
      const auto meta = platform::fs::lstat(path);
      if (meta && meta->is_dir()) {
        // Only a "Defaults" folder directly below the root is left out; one deeper down is walked
        // like any other.
        if (level == 0 && common::text::lossy_utf8(name) == "Defaults") continue;
        // The root counts as one level: with a limit of 3, folders at levels 0, 1 and 2 would be
        // listed and deeper ones not.
        if (level + 1 < kMaxLevels) subdirs.push_back(path);
        continue;
      }
      // A rack name whose lstat failed gets past this line on purpose, so that it can be counted
      // as skipped further down.
      if ((meta && !meta->is_file()) || !is_adg(path)) continue;
      // Tested before the skip count, so racks belonging to Live's own content or to a Pack don't
      // appear in the report as skipped.
      if (!std::holds_alternative<als_core::pack::Other>(origins.origin_of_file(path))) continue;
      if (!meta || als_core::cloud::is_cloud_placeholder(path, *meta)) {
        ++report.skipped;
        continue;
      }
      // A negative modification time is kept as "none" and compares equal to a stored null on the
      // next scan.
      out.push_back({path, meta->size, meta->mtime_s >= 0 ? std::optional(meta->mtime_s) : std::nullopt});
    }
    // Pushed in reverse because the stack hands back the last one first: with "a" and "b", "b"
    // goes in before "a" and "a" is walked next.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.emplace_back(*it, level + 1);
  }
}

// dump throws when a string isn't valid UTF-8. Falling back to an empty list means one odd name in
// a rack doesn't abort the whole batch.
template <class J>
std::string json_or_empty(const J& j) {
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

// One row of chain_devices. The kind is "native", "plugin", "rack" or "chain"; for a plug-in the
// name holds its identity key, not a display name, and reresolve depends on that to find the
// matching chain_plugins row.
struct DeviceRow {
  std::int64_t chain_index = 0;
  std::int64_t position = 0;
  std::int64_t depth = 0;
  std::string kind;
  std::optional<std::string> name;
  std::optional<std::int64_t> plugin_id;
  std::optional<std::string> rack_type;
};
using KeyMap = std::map<std::string, std::optional<std::int64_t>>;

// Writes the tree out parent first. The position is shared by reference, so it keeps counting
// through nested racks. A rack holding one chain with one native device gives the rack at position
// 0 and depth 0, the chain at 1 and 1, and the device at 2 and 2.
void flatten_chain(const pf::PresetChain& chain, std::int64_t index, std::int64_t depth, std::int64_t& position,
                   const KeyMap& keys, std::vector<DeviceRow>& rows) {
  for (const auto& device : chain.devices) {
    if (const auto* n = std::get_if<pf::PresetDevice::Native>(&device.value)) {
      rows.push_back({index, position++, depth, "native", n->name, std::nullopt, std::nullopt});
    } else if (const auto* p = std::get_if<pf::PresetDevice::Plugin>(&device.value)) {
      const auto key = plugin_identity_key(p->plugin);
      const auto it = keys.find(key);
      // The id stays empty both when the key isn't in the map and when the catalog doesn't know
      // the plug-in; the key is kept either way, so a later scan can fill in the id.
      rows.push_back({index, position++, depth, "plugin", key, it == keys.end() ? std::nullopt : it->second, std::nullopt});
    } else if (const auto* r = std::get_if<pf::PresetDevice::Rack>(&device.value)) {
      rows.push_back({index, position++, depth, "rack", r->name, std::nullopt, std::string(pf::text(r->kind))});
      for (const auto& inner : r->chains) {
        rows.push_back({index, position++, depth + 1, "chain", inner.name, std::nullopt, std::nullopt});
        flatten_chain(inner, index, depth + 2, position, keys, rows);
      }
    }
  }
}

// Replaces all device rows of the rack and returns how many were written. Rack and chain rows
// count too, so zero means that nothing at all came out of the tree.
std::int64_t write_chain_devices(SQLite::Database& conn, std::int64_t chain_id, const pf::PresetFile& file,
                                 const KeyMap& keys) {
  SQLite::Statement del(conn, "DELETE FROM chain_devices WHERE chain_id = ?1");
  del.bind(1, static_cast<int64_t>(chain_id));
  del.exec();
  std::vector<DeviceRow> rows;
  for (std::size_t i = 0; i < file.chains.size(); ++i) {
    // Positions start again at 0 for each top-level chain, so a row's place is given by
    // chain_index and position together.
    std::int64_t position = 0;
    flatten_chain(file.chains[i], static_cast<std::int64_t>(i), 0, position, keys, rows);
  }
  SQLite::Statement ins(conn,
                        "INSERT INTO chain_devices(chain_id, chain_index, position, depth, kind, name, plugin_id, "
                        "rack_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (const auto& r : rows) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    ins.reset();
    ins.bind(1, static_cast<int64_t>(chain_id));
    ins.bind(2, static_cast<int64_t>(r.chain_index));
    ins.bind(3, static_cast<int64_t>(r.position));
    ins.bind(4, static_cast<int64_t>(r.depth));
    ins.bind(5, r.kind);
    detail::bind_opt(ins, 6, r.name);
    detail::bind_opt(ins, 7, r.plugin_id);
    detail::bind_opt(ins, 8, r.rack_type);
    ins.exec();
  }
  return static_cast<std::int64_t>(rows.size());
}

// Brings the rows of one file after another up to date. It opens no transaction itself:
// scan_chains calls it inside one, and an exception from here undoes the whole batch. The
// connection, catalog and report are held by reference and must outlive it.
class Scanner {
 public:
  Scanner(SQLite::Database& conn, const plugin_db::catalog::PluginCatalog& catalog, ChainScanReport& report)
      : conn_(conn), catalog_(catalog), report_(report) {}

  // Throws SQLite errors; the caller turns them into the scan's error.
  void scan_one(const Candidate& c, std::int64_t now) {
    const auto text = path_text(c.path);
    // The row is found by the lower-cased path, so "/Lib/A.adg" and "/lib/a.adg" share the
    // identity "chain:/lib/a.adg" and with it a single row.
    const auto identity = fmt::format("chain:{}", common::text::to_lower(text));
    SQLite::Statement find(conn_,
                           "SELECT c.id, c.file_size, c.file_mtime, c.device_count, (SELECT count(*) FROM "
                           "chain_devices cd WHERE cd.chain_id = c.id), c.engine_version FROM chains c WHERE "
                           "c.identity = ?1");
    find.bind(1, identity);
    ++report_.seen;
    bool is_new = true;
    if (find.executeStep()) {
      is_new = false;
      const auto id = find.getColumn(0).getInt64();
      // True when the row claims devices but has no chain_devices rows and doesn't carry the
      // kNoDevices mark. A count of 3 with no rows forces a new read even if the file is
      // unchanged.
      const bool needs_devices = find.getColumn(3).getInt64() > 0 && find.getColumn(4).getInt64() == 0 &&
                                 find.getColumn(5).getString() != kNoDevices;
      const auto mtime = detail::opt_int(find.getColumn(2));
      if (static_cast<std::uint64_t>(find.getColumn(1).getInt64()) == c.size && mtime == c.mtime && !needs_devices) {
        find.reset();
        // The file is the same, but the catalog may have gained or lost plug-ins since the last
        // scan, so the links are still refreshed.
        reresolve(id);
        return;
      }
    }
    find.reset();
    upsert(c, text, identity, is_new, now);
  }

 private:
  // A plug-in the catalog doesn't know gives nothing and no plug-in row is written for it. For a
  // known one the id comes from its inserted or updated row.
  std::optional<std::int64_t> resolve(const pf::RequiredPlugin& plugin) {
    const auto info = plugin_info_for(plugin);
    if (!catalog_.lookup(info)) return std::nullopt;
    auto id = write::upsert_plugin(conn_, cache_, info, catalog_);
    // Thrown rather than returned as empty, so a database failure isn't mistaken for an unknown
    // plug-in and the batch is rolled back.
    if (!id) throw SQLite::Exception(id.error().message());
    return *id;
  }

  // What a rack preset's row says beside its file's own fields.
  struct ChainFacts {
    std::string sha;
    std::string rack_type;
    // Holds unless facts_of finds that the file belongs to the Core Library or to a Pack.
    std::string origin = "user";
    std::optional<std::string> pack_name, pack_vendor;
    std::uint64_t devices = 0;
    nlohmann::ordered_json chains = nlohmann::ordered_json::array();
  };

  // Parses and hashes before anything is written, so a failure there leaves an existing row as it
  // was. The order of the writes matters: the chains row gives the id its child rows need, and the
  // plug-in step gives the key map the device step looks ids up in.
  void upsert(const Candidate& c, const std::string& text, const std::string& identity, bool is_new, std::int64_t now) {
    auto file = pf::read(c.path);
    if (!file) {
      ++report_.skipped;
      // The list of messages stops at kMaxErrors, while the skipped count goes on.
      if (report_.errors.size() < kMaxErrors) report_.errors.push_back(fmt::format("{}: {}", text, file.error().message()));
      return;
    }
    const auto sha = sha256_of_file(c.path);
    if (!sha) {
      ++report_.skipped;
      return;
    }
    const auto* rack = std::get_if<pf::PresetKind::Rack>(&file->kind.value);
    if (!rack) {
      // A readable preset that isn't a rack takes back the count scan_one made for it.
      --report_.seen;
      return;
    }
    const auto facts = facts_of(c, *file, *sha, *rack);
    const auto id = write_chain(c, text, identity, *file, facts, now);
    ++(is_new ? report_.added : report_.updated);
    const auto keys = write_chain_plugins(id, *file);
    // Runs after write_chain, which has just stored the plain engine version; the mark replaces it
    // only for this case.
    if (write_chain_devices(conn_, id, *file, keys) == 0 && facts.devices > 0) {
      SQLite::Statement mark(conn_, "UPDATE chains SET engine_version = ?1 WHERE id = ?2");
      mark.bind(1, kNoDevices);
      mark.bind(2, static_cast<int64_t>(id));
      mark.exec();
    }
  }

  // The device total is the sum over the top-level chains: chains with 2 and 3 devices give 5.
  ChainFacts facts_of(const Candidate& c, const pf::PresetFile& file, const std::string& sha,
                      const pf::PresetKind::Rack& rack) {
    ChainFacts facts;
    facts.sha = sha;
    facts.rack_type = std::string(pf::text(rack.kind));
    const auto& origin = origins_.origin_of_file(c.path);
    if (std::holds_alternative<als_core::pack::CoreLibrary>(origin)) facts.origin = "core";
    if (const auto* p = std::get_if<als_core::pack::Pack>(&origin)) {
      facts.origin = "pack";
      facts.pack_name = p->name;
      facts.pack_vendor = p->vendor;
    }
    for (const auto& ch : file.chains) {
      facts.devices += ch.device_count;
      nlohmann::ordered_json entry;
      // An unnamed chain is written as null, which keeps it apart from a chain whose name is empty
      // text.
      entry["name"] = ch.name ? nlohmann::ordered_json(*ch.name) : nlohmann::ordered_json(nullptr);
      entry["device_count"] = ch.device_count;
      facts.chains.push_back(std::move(entry));
    }
    return facts;
  }

  // The chains row, inserted or brought up to date; its id.
  std::int64_t write_chain(const Candidate& c, const std::string& text, const std::string& identity,
                           const pf::PresetFile& file, const ChainFacts& facts, std::int64_t now) {
    // A conflict on identity updates the row in place, so its id survives and child rows keep
    // their parent. The source column isn't among the updated ones: an installed row stays
    // "installed", and it also keeps the sha256 it already had, even when the file on disk now
    // hashes differently.
    SQLite::Statement up(conn_, R"(
INSERT INTO chains(identity, name, rack_type, origin, pack_name, pack_vendor, file_path, file_size, file_mtime, sha256,
  chain_count, device_count, nested_rack_count, native_devices_json, chains_json, creator, minor_version, source,
  scanned_at, engine_version)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 'scanned', ?18, ?19)
ON CONFLICT(identity) DO UPDATE SET name = excluded.name, rack_type = excluded.rack_type, origin = excluded.origin,
  pack_name = excluded.pack_name, pack_vendor = excluded.pack_vendor, file_path = excluded.file_path,
  file_size = excluded.file_size, file_mtime = excluded.file_mtime,
  sha256 = CASE WHEN chains.source = 'installed' THEN chains.sha256 ELSE excluded.sha256 END,
  chain_count = excluded.chain_count, device_count = excluded.device_count,
  nested_rack_count = excluded.nested_rack_count, native_devices_json = excluded.native_devices_json,
  chains_json = excluded.chains_json, creator = excluded.creator, minor_version = excluded.minor_version,
  scanned_at = excluded.scanned_at, engine_version = excluded.engine_version)");
    up.bind(1, identity);
    // The name shown is the file name without its extension, not a name read from inside the
    // preset.
    up.bind(2, common::text::lossy_utf8(c.path.stem().native()));
    up.bind(3, facts.rack_type);
    up.bind(4, facts.origin);
    detail::bind_opt(up, 5, facts.pack_name);
    detail::bind_opt(up, 6, facts.pack_vendor);
    up.bind(7, text);
    up.bind(8, static_cast<int64_t>(c.size));
    detail::bind_opt(up, 9, c.mtime);
    up.bind(10, facts.sha);
    up.bind(11, static_cast<int64_t>(file.chains.size()));
    up.bind(12, static_cast<int64_t>(facts.devices));
    up.bind(13, static_cast<int64_t>(file.nested_rack_count));
    up.bind(14, json_or_empty(nlohmann::json(file.native_devices)));
    up.bind(15, json_or_empty(facts.chains));
    detail::bind_opt(up, 16, file.creator);
    detail::bind_opt(up, 17, file.minor_version);
    up.bind(18, static_cast<int64_t>(now));
    up.bind(19, std::string(kEngineVersion));
    up.exec();
    // The id is looked up by identity because SQLite's last insert id isn't set when the statement
    // turns into an update.
    SQLite::Statement id_of(conn_, "SELECT id FROM chains WHERE identity = ?1");
    id_of.bind(1, identity);
    id_of.executeStep();
    return id_of.getColumn(0).getInt64();
  }

  // The plug-ins a rack needs, each once, resolved against the catalog.
  KeyMap write_chain_plugins(std::int64_t id, const pf::PresetFile& file) {
    SQLite::Statement del(conn_, "DELETE FROM chain_plugins WHERE chain_id = ?1");
    del.bind(1, static_cast<int64_t>(id));
    del.exec();
    SQLite::Statement ins(conn_,
                          "INSERT INTO chain_plugins(chain_id, format, vst3_uid, vst2_id, au_subtype, au_manufacturer, "
                          "au_type, is_instrument, plugin_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    KeyMap keys;
    for (const auto& plugin : file.required_plugins) {
      const auto key = plugin_identity_key(plugin);
      // A plug-in used several times in a rack gets one row, and counts at most once as unresolved
      // for that rack.
      if (keys.contains(key)) continue;
      const auto plugin_id = resolve(plugin);
      keys.emplace(key, plugin_id);
      if (!plugin_id) ++report_.unresolved_plugins;
      ins.reset();
      // reset keeps old bindings, and each format fills different columns. Without clearing them,
      // a VST2 row written after a VST3 one would carry the other's uid and instrument flag.
      ins.clearBindings();
      ins.bind(1, static_cast<int64_t>(id));
      if (const auto* v3 = std::get_if<pf::RequiredPlugin::Vst3>(&plugin.value)) {
        ins.bind(2, "vst3");
        ins.bind(3, v3->vst3_uid);
        ins.bind(8, v3->is_instrument ? 1 : 0);
      } else if (const auto* v2 = std::get_if<pf::RequiredPlugin::Vst2>(&plugin.value)) {
        ins.bind(2, "vst2");
        ins.bind(4, static_cast<int64_t>(v2->vst2_id));
      } else if (const auto* au = std::get_if<pf::RequiredPlugin::Au>(&plugin.value)) {
        ins.bind(2, "au");
        ins.bind(5, static_cast<int64_t>(au->au_subtype));
        ins.bind(6, static_cast<int64_t>(au->au_manufacturer));
        ins.bind(7, static_cast<int64_t>(au->au_type));
        ins.bind(8, au->is_instrument ? 1 : 0);
      }
      detail::bind_opt(ins, 9, plugin_id);
      ins.exec();
    }
    return keys;
  }

  // Does for an unchanged file what upsert does after parsing, but from the stored columns: it
  // rebuilds each plug-in, resolves it again, and then copies the new ids to the device rows.
  void reresolve(std::int64_t id) {
    struct Row {
      std::int64_t id;
      std::optional<pf::RequiredPlugin> plugin;
    };
    // Rows are gathered before the updates begin, so the table isn't changed while a query is
    // still stepping through it.
    std::vector<Row> rows;
    {
      SQLite::Statement s(conn_,
                          "SELECT id, format, vst3_uid, vst2_id, au_subtype, au_manufacturer, au_type, is_instrument "
                          "FROM chain_plugins WHERE chain_id = ?1");
      s.bind(1, static_cast<int64_t>(id));
      while (s.executeStep()) {
        const auto format = s.getColumn(1).getString();
        const bool instrument = detail::opt_int(s.getColumn(7)).value_or(0) != 0;
        std::optional<pf::RequiredPlugin> p;
        // A row lacking the columns its format needs leaves the plug-in empty; it then counts as
        // unresolved and its plugin_id is cleared.
        if (format == "au" && !s.getColumn(4).isNull() && !s.getColumn(5).isNull() && !s.getColumn(6).isNull()) {
          p = pf::RequiredPlugin{pf::RequiredPlugin::Au{s.getColumn(4).getInt64(), s.getColumn(5).getInt64(),
                                                        s.getColumn(6).getInt64(), instrument}};
        } else if (format == "vst3" && !s.getColumn(2).isNull()) {
          auto uid = s.getColumn(2).getString();
          auto compact = uid;
          // Only the form with dashes is stored, so the compact one is derived by dropping them.
          std::erase(compact, '-');
          p = pf::RequiredPlugin{pf::RequiredPlugin::Vst3{compact, uid, instrument}};
        } else if (format == "vst2" && !s.getColumn(3).isNull()) {
          p = pf::RequiredPlugin{pf::RequiredPlugin::Vst2{s.getColumn(3).getInt64()}};
        }
        rows.push_back({s.getColumn(0).getInt64(), std::move(p)});
      }
    }
    // IS NOT also compares nulls, which "<>" wouldn't: a change from null to an id or back is
    // written, and a row that already has the right value is left alone.
    SQLite::Statement update(conn_, "UPDATE chain_plugins SET plugin_id = ?1 WHERE id = ?2 AND plugin_id IS NOT ?1");
    for (const auto& r : rows) {
      const auto plugin_id = r.plugin ? resolve(*r.plugin) : std::nullopt;
      if (!plugin_id) ++report_.unresolved_plugins;
      update.reset();
      detail::bind_opt(update, 1, plugin_id);
      update.bind(2, static_cast<int64_t>(r.id));
      update.exec();
    }
    // Must spell exactly the text plugin_identity_key gives, such as "vst2:123" or "au:1/2/3". If
    // the two differ, the subquery below finds no row and sets the device's plugin_id to null.
    static const std::string key_sql =
        "CASE cp.format WHEN 'vst3' THEN 'vst3:' || ifnull(cp.vst3_uid, '') WHEN 'vst2' THEN 'vst2:' || "
        "ifnull(CAST(cp.vst2_id AS TEXT), '') WHEN 'au' THEN 'au:' || ifnull(CAST(cp.au_subtype AS TEXT), '') || '/' "
        "|| ifnull(CAST(cp.au_manufacturer AS TEXT), '') || '/' || ifnull(CAST(cp.au_type AS TEXT), '') END";
    SQLite::Statement relink(conn_, fmt::format("UPDATE chain_devices SET plugin_id = (SELECT cp.plugin_id FROM "
                                                "chain_plugins cp WHERE cp.chain_id = chain_devices.chain_id AND {} = "
                                                "chain_devices.name LIMIT 1) WHERE chain_id = ?1 AND kind = 'plugin'",
                                                key_sql));
    relink.bind(1, static_cast<int64_t>(id));
    relink.exec();
  }

  SQLite::Database& conn_;
  const plugin_db::catalog::PluginCatalog& catalog_;
  ChainScanReport& report_;
  OriginCache origins_;
  write::IdentifierCache cache_;
};

}  // namespace

std::string plugin_identity_key(const pf::RequiredPlugin& plugin) { return plugin.key(); }

// Reads a key back into a plug-in and gives nothing for malformed text. The key doesn't say
// whether the plug-in is an instrument, so that flag is false in the result whatever the original
// was.
std::optional<pf::RequiredPlugin> required_plugin_from_key(std::string_view key) {
  const auto colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto prefix = key.substr(0, colon);
  const auto rest = key.substr(colon + 1);
  if (prefix == "au") {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is added too. "1/2/" therefore gives three
    // parts, the last of them empty, which parse_int refuses.
    for (std::size_t i = 0; i <= rest.size(); ++i)
      if (i == rest.size() || rest[i] == '/') {
        parts.push_back(rest.substr(start, i - start));
        start = i + 1;
      }
    if (parts.size() != 3) return std::nullopt;
    const auto a = parse_int(parts[0]), b = parse_int(parts[1]), c = parse_int(parts[2]);
    if (!a || !b || !c) return std::nullopt;
    return pf::RequiredPlugin{pf::RequiredPlugin::Au{*a, *b, *c, false}};
  }
  if (prefix == "vst2") {
    const auto id = parse_int(rest);
    if (!id) return std::nullopt;
    return pf::RequiredPlugin{pf::RequiredPlugin::Vst2{*id}};
  }
  if (prefix == "vst3") {
    // The uid must be 36 characters: groups of 8, 4, 4, 4 and 12 lower-case hex digits joined by
    // dashes. The 32 digits without dashes are collected along the way.
    static constexpr std::size_t lengths[] = {8, 4, 4, 4, 12};
    std::string compact;
    std::size_t pos = 0;
    for (std::size_t g = 0; g < 5; ++g) {
      if (g > 0) {
        if (pos >= rest.size() || rest[pos] != '-') return std::nullopt;
        ++pos;
      }
      for (std::size_t i = 0; i < lengths[g]; ++i, ++pos) {
        if (pos >= rest.size()) return std::nullopt;
        const char ch = rest[pos];
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
        compact.push_back(ch);
      }
    }
    // Refuses anything left over after the last group.
    if (pos != rest.size()) return std::nullopt;
    return pf::RequiredPlugin{pf::RequiredPlugin::Vst3{compact, std::string(rest), false}};
  }
  return std::nullopt;
}

// Puts a rack's plug-in into the form the catalog is searched with. VST3 carries the uid twice,
// compact and with dashes, and its device identifier also depends on the instrument flag: "instr"
// or "audiofx". For VST2 the instrument field is left unset, as the rack doesn't tell.
als_core::model::PluginInfo plugin_info_for(const pf::RequiredPlugin& plugin) {
  using als_core::model::PluginFormat;
  als_core::model::PluginInfo info;
  if (const auto* v3 = std::get_if<pf::RequiredPlugin::Vst3>(&plugin.value)) {
    info.format = PluginFormat::Vst3;
    info.vst3_uid = v3->vst3_uid_hex;
    info.vst3_class_id = v3->vst3_uid;
    info.instrument = v3->is_instrument ? 1 : 0;
    info.dev_identifier = fmt::format("device:vst3:{}:{}", v3->is_instrument ? "instr" : "audiofx", v3->vst3_uid);
  } else if (const auto* v2 = std::get_if<pf::RequiredPlugin::Vst2>(&plugin.value)) {
    info.format = PluginFormat::Vst2;
    info.unique_id = v2->vst2_id;
  } else if (const auto* au = std::get_if<pf::RequiredPlugin::Au>(&plugin.value)) {
    info.format = PluginFormat::Au;
    als_core::model::AuCodes codes;
    codes.component_subtype = au->au_subtype;
    codes.component_manufacturer = au->au_manufacturer;
    codes.component_type = au->au_type;
    info.au_codes = codes;
    info.instrument = au->is_instrument ? 1 : 0;
  }
  return info;
}

namespace {
// Two lower-case digits per byte, so 10 becomes "0a" and a digest has 64 characters. Digests are
// compared as text, so the case and the leading zero matter.
std::string hex_of(const unsigned char (&digest)[crypto_hash_sha256_BYTES]) {
  std::string hex;
  for (const auto b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}
}  // namespace

// Gives the same text for bytes in memory as sha256_of_file gives for a file with that content.
std::string hex_digest(std::span<const std::uint8_t> bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, bytes.data(), bytes.size());
  return hex_of(out);
}

// Hashes in pieces of up to 64 KiB, so the file's size doesn't drive memory use. A read error at
// any point gives nothing rather than the hash of a part; an empty file gives the hash of no
// bytes.
std::optional<std::string> sha256_of_file(const fs::path& path) {
  auto file = platform::fs::RegularFile::open(path);
  if (!file) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t offset = 0;
  for (;;) {
    const auto n = file->read_some_at(offset, buffer.data(), buffer.size());
    if (!n) return std::nullopt;
    if (*n == 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), *n);
    // A read may return less than the buffer holds, so the offset moves by what was read; only a
    // read of zero bytes ends the loop.
    offset += *n;
  }
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, out);
  return hex_of(out);
}

// Lists the User Library first, unless it is switched off, and then the enabled preset folders.
// Folders equal to or inside one already taken are dropped, so their files aren't scanned twice.
Result<std::vector<fs::path>> chain_scan_roots_with(SQLite::Database& conn, const std::optional<fs::path>& user_library) {
  auto off = default_folders::disabled(conn);
  if (!off) return std::unexpected(off.error());
  const bool has_library = user_library && !user_library->empty();
  std::vector<fs::path> listed;
  if (has_library && std::find(off->begin(), off->end(), default_folders::kUserLibraryId) == off->end())
    listed.push_back(*user_library);
  auto rows = detail::guarded([&] {
    std::vector<fs::path> out;
    // In path order a folder comes before those inside it, as "/a" before "/a/b", which lets the
    // last loop drop the inner one.
    SQLite::Statement s(conn, "SELECT path, enabled FROM scan_roots WHERE kind = 'presets' ORDER BY path");
    while (s.executeStep())
      if (s.getColumn(1).getInt64() != 0) out.emplace_back(s.getColumn(0).getString());
    return out;
  });
  if (!rows) return std::unexpected(rows.error());
  // A row that names the User Library is left out even when the library is switched off, so it
  // can't bring the library back in.
  for (const auto& r : *rows)
    if (!has_library || !default_folders::same_folder(r, *user_library)) listed.push_back(r);
  std::vector<fs::path> out;
  std::vector<fs::path> canon;
  for (const auto& r : listed) {
    // Compared in resolved form, so a link and the folder it leads to count as one; the result
    // still holds the path as it was listed.
    const auto c = canonical_or(r);
    if (std::any_of(canon.begin(), canon.end(), [&](const fs::path& k) { return common::paths::starts_with(c, k); }))
      continue;
    out.push_back(r);
    canon.push_back(c);
  }
  return out;
}

// The library's path is passed on without asking whether the folder exists. If it is missing, the
// sweep finds that root unreachable and keeps its rows.
Result<std::vector<fs::path>> chain_scan_roots(SQLite::Database& conn) {
  return chain_scan_roots_with(conn, als_core::live_library::user_library().path);
}

// Removes scanned rows that lie under none of the roots, or whose file is missing from a root that
// can be reached. Rows from other sources, such as installed ones, aren't looked at. With no roots
// every scanned row would go; scan_chains returns before that point.
Result<std::int64_t> sweep_missing_files(SQLite::Database& conn, std::span<const fs::path> roots) {
  struct Root {
    fs::path listed, canonical;
    bool reachable;
  };
  std::vector<Root> rs;
  for (const auto& r : roots) {
    const auto c = canonical_or(r);
    std::error_code ec;
    // A root on a drive that isn't mounted is no folder at the moment, so its files only seem to
    // be missing and their rows must stay.
    rs.push_back({r, c, fs::is_directory(r, ec) || fs::is_directory(c, ec)});
  }
  return detail::guarded([&]() -> std::int64_t {
    std::vector<std::int64_t> doomed;
    {
      SQLite::Statement s(conn, "SELECT id, file_path FROM chains WHERE source = 'scanned'");
      while (s.executeStep()) {
        const fs::path file(s.getColumn(1).getString());
        const auto it = std::find_if(rs.begin(), rs.end(), [&](const Root& r) {
          // Both spellings are tried, because a stored path may begin with the root as listed or
          // as resolved.
          return common::paths::starts_with(file, r.listed) || common::paths::starts_with(file, r.canonical);
        });
        if (it == rs.end()) {
          doomed.push_back(s.getColumn(0).getInt64());
          continue;
        }
        const auto meta = platform::fs::lstat(file);
        // Only a definite "no such file" counts. Another error, such as denied access, keeps the
        // row.
        if (!meta && meta.error() == std::errc::no_such_file_or_directory && it->reachable)
          doomed.push_back(s.getColumn(0).getInt64());
      }
    }
    SQLite::Statement del(conn, "DELETE FROM chains WHERE id = ?1");
    for (const auto id : doomed) {
      del.reset();
      del.bind(1, static_cast<int64_t>(id));
      del.exec();
    }
    return static_cast<std::int64_t>(doomed.size());
  });
}

// A cancel isn't an error: the report so far comes back, and batches already committed stay. With
// no roots nothing is touched, not even by the sweep.
Result<ChainScanReport> scan_chains(SQLite::Database& conn, std::span<const fs::path> roots,
                                    const plugin_db::catalog::PluginCatalog& catalog, const std::atomic<bool>& cancel) {
  ChainScanReport report;
  if (roots.empty() || cancel.load()) return report;
  OriginCache origins;
  std::vector<Candidate> candidates;
  for (const auto& root : roots) {
    if (cancel.load()) break;
    walk(root, cancel, origins, report, candidates);
  }
  // Taken once, so all rows written by this scan carry the same time.
  const std::int64_t now = std::max<std::int64_t>(0, common::time::now_unix_seconds());
  Scanner scanner(conn, catalog, report);
  // Runs the body in one transaction. IMMEDIATE takes the write lock at the start, so a busy
  // database shows up before any work is done. Whatever the body throws as a database error leads
  // to a rollback, and the body must not begin a transaction of its own.
  auto run = [&](auto&& body) -> Result<void> {
    auto r = detail::guarded([&] {
      conn.exec("BEGIN IMMEDIATE");
      body();
      conn.exec("COMMIT");
    });
    if (!r) detail::rollback_quietly(conn);
    return r;
  };
  // Small transactions let other writers in between batches. If a batch fails, only that one is
  // undone and the scan stops there.
  for (std::size_t start = 0; start < candidates.size(); start += kBatch) {
    // A cancel seen between batches takes no write lock for nothing.
    if (cancel.load()) return report;
    bool stopped = false;
    auto done = run([&] {
      for (std::size_t i = start; i < std::min(candidates.size(), start + kBatch); ++i) {
        if (cancel.load()) {
          stopped = true;
          return;  // what the batch finished is committed
        }
        scanner.scan_one(candidates[i], now);
      }
    });
    if (!done) return std::unexpected(done.error());
    if (stopped) return report;
  }
  if (cancel.load()) return report;
  std::int64_t removed = 0;
  auto swept = run([&] {
    auto r = sweep_missing_files(conn, roots);
    // The sweep returns its error instead of throwing it. Without this throw, run would go on to
    // commit deletes that stopped halfway.
    if (!r) throw SQLite::Exception(r.error().message());
    removed = *r;
  });
  if (!swept) return std::unexpected(swept.error());
  // Set only once the commit has succeeded, so the report doesn't count deletes that were rolled
  // back.
  report.removed = static_cast<std::uint64_t>(removed);
  return report;
}

}  // namespace library::chains
