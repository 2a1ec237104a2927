/*
 * Merges scan database rows, Audio Unit components and walked bundles into one list of entries,
 * then answers lookups by identifier, VST3 class id, VST2 id or AU codes. from_parts feeds the
 * sources through push in a fixed order, and push keeps the first entry for a given identifier, so
 * the order of the loops is the order of precedence. The index maps hold positions in entries_,
 * which stay right while the vector grows. probe_locations_in has to run after from_parts, because
 * location_unreachable and some_plugin_folder_unreachable only read the sets and the flag that it
 * fills.
 */
#include "plugin_db/catalog.hpp"

#include <unordered_set>

#include "als_core/volumes.hpp"
#include "common/paths.hpp"
#include "platform/fs.hpp"

namespace plugin_db::catalog {
namespace {

// Changes A to Z alone. Bytes of multi-byte UTF-8 characters pass through untouched, so accented
// names match only when they already agree in case.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> non_empty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::string lower_file_name(const std::string& path_text) {
  return ascii_lower(common::paths::file_name_text(std::filesystem::path(path_text)));
}

// from_parts cuts a class id at fixed offsets up to 20, and substr throws when the offset lies
// past the end, so the length has to be checked before the cuts.
bool is_hex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::string_view text(CatalogSource source) {
  switch (source) {
    case CatalogSource::ScanDb: return "scan_db";
    case CatalogSource::AuPlist: return "au_plist";
    case CatalogSource::BundleScan: return "bundle_scan";
  }
  return "";
}

std::string_view text(CatalogFormat format) {
  switch (format) {
    case CatalogFormat::Vst2: return "vst2";
    case CatalogFormat::Vst3: return "vst3";
    case CatalogFormat::Au: return "au";
    case CatalogFormat::Clap: return "clap";
  }
  return "";
}

std::size_t AuCodesHash::operator()(const AuCodes& c) const noexcept {
  // Type takes the high 32 bits and subtype the low ones: type 1 with subtype 2 gives 0x100000002.
  // The product below is formed first and then xored with the manufacturer's hash, since * binds
  // tighter than ^.
  const std::uint64_t a = (static_cast<std::uint64_t>(c.type) << 32) | c.subtype;
  return std::hash<std::uint64_t>{}(a) * 1000003u ^ std::hash<std::uint32_t>{}(c.manufacturer);
}

std::optional<std::int64_t> vst2_id_of(std::string_view identifier) {
  const auto plugin = als_core::dev_identifier::plugin_of(identifier);
  if (const auto* id = std::get_if<als_core::dev_identifier::Vst2Id>(&plugin)) return id->id;
  return std::nullopt;
}

std::optional<AuCodes> au_codes_of(std::string_view identifier) {
  return als_core::dev_identifier::au_codes_of(identifier);
}

std::optional<std::string> vst3_uid_of(std::string_view identifier) {
  const auto plugin = als_core::dev_identifier::plugin_of(identifier);
  const auto* uid = std::get_if<als_core::dev_identifier::Vst3Uid>(&plugin);
  if (!uid) return std::nullopt;
  // Cuts the class id at the first '?' and lowers it: "AB12?x" gives "ab12". Without a '?' find
  // returns npos and substr keeps the whole id.
  return ascii_lower(uid->class_id.substr(0, uid->class_id.find('?')));
}

// An identifier that is already present is dropped whole. A new identifier that shares a VST3,
// VST2 or AU key with an earlier entry is still stored, but try_emplace leaves the key on the
// earlier one, so a search by that key finds the first entry pushed.
void PluginCatalog::push(CatalogEntry entry) {
  if (by_identifier_.contains(entry.dev_identifier)) return;
  // This is the index push_back will give the entry. The entry is moved only in the last step,
  // because the index lines still read its identifier.
  const std::size_t pos = entries_.size();
  if (auto uid = vst3_uid_of(entry.dev_identifier)) by_vst3_uid_.try_emplace(std::move(*uid), pos);
  if (const auto id = vst2_id_of(entry.dev_identifier)) by_vst2_id_.try_emplace(*id, pos);
  if (const auto codes = au_codes_of(entry.dev_identifier)) by_au_codes_.try_emplace(*codes, pos);
  by_identifier_.emplace(entry.dev_identifier, pos);
  entries_.push_back(std::move(entry));
}

PluginCatalog PluginCatalog::from_parts(const scan_db::ScanDb* scan_db, const std::vector<au::AuComponent>& components,
                                        const std::vector<bundle_meta::InstalledBundle>& bundles, bool take_clap) {
  PluginCatalog cat;
  std::unordered_set<std::string> bundle_names;
  // The pointers refer to elements of the caller's vector and serve only within this call.
  std::unordered_map<std::string, const bundle_meta::InstalledBundle*> bundle_by_name;
  for (const auto& b : bundles) {
    std::string name = ascii_lower(common::paths::file_name_text(b.path));
    bundle_names.insert(name);
    bundle_by_name[std::move(name)] = &b;  // a later bundle of the same name wins
  }

  if (scan_db) {
    std::unordered_map<std::int64_t, const std::string*> module_paths;
    for (const auto& m : scan_db->modules) module_paths[m.module_id] = &m.path;
    for (const auto& p : scan_db->plugins) {
      CatalogEntry e{.dev_identifier = p.dev_identifier, .name = p.name, .source = CatalogSource::ScanDb};
      // A plug-in whose module id has no row in the modules table gets no location here, and
      // installed keeps its default.
      if (const auto it = module_paths.find(p.module_id); it != module_paths.end()) {
        e.location = *it->second;
        // A plug-in moved or reinstalled under another folder still counts
        // when a walked bundle has its file name.
        e.installed = platform::fs::stat(*it->second).has_value() || bundle_names.contains(lower_file_name(*it->second));
      }
      const std::string_view id = p.dev_identifier;
      // An identifier with none of these three markers leaves is_instrument at its default, so
      // "not known" stays distinct from an explicit answer.
      if (id.find(":instr:") != std::string_view::npos) e.is_instrument = true;
      else if (id.find(":audiofx:") != std::string_view::npos || id.find(":midifx:") != std::string_view::npos)
        e.is_instrument = false;
      e.format = id.starts_with("device:vst3:") ? CatalogFormat::Vst3 : CatalogFormat::Vst2;
      e.switched_on = p.is_enabled;
      e.vendor = non_empty(p.vendor);
      e.version = non_empty(p.version);
      // Joins the subcategories with '|': "Fx" and "Delay" become "Fx|Delay". An empty list ends
      // as no category rather than as an empty string.
      std::string category;
      for (const auto& s : p.subcategories) {
        if (!category.empty()) category += '|';
        category += s;
      }
      e.category = non_empty(category);
      cat.push(std::move(e));
    }
  }

  for (const auto& c : components) {
    auto id = c.dev_identifier();
    // The identifier is the key of the catalog, so a component that cannot form one is left out.
    if (!id) continue;
    CatalogEntry e{.dev_identifier = std::move(*id), .name = c.name, .vendor = c.maker};
    if (c.version) {
      // The low 32 bits hold major in the upper 16 bits, then minor and patch in 8 bits each:
      // 66051 is 0x00010203 and becomes "1.2.3".
      const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*c.version));
      e.version = std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
    }
    e.location = c.bundle_path;
    e.installed = true;
    e.is_instrument = c.type_code == "aumu";
    e.source = CatalogSource::AuPlist;
    e.format = CatalogFormat::Au;
    cat.push(std::move(e));
  }

  for (const auto& b : bundles) {
    if (b.format == bundles::BundleFormat::Clap) {
      // The identifier is built from the bundle id, so a CLAP bundle without one cannot be
      // entered.
      if (!take_clap || !b.bundle_id) continue;
      cat.push({.dev_identifier = "bundle:clap:" + *b.bundle_id,
                .name = b.name.value_or(""),
                .version = b.version,
                .location = common::paths::to_text(b.path),
                .installed = true,
                .source = CatalogSource::BundleScan,
                .format = CatalogFormat::Clap});
      continue;
    }
    // Bundles passed over here have still done their part: their file names are in the two maps
    // built at the start.
    if (b.format != bundles::BundleFormat::Vst3 || !b.module_info) continue;
    for (const auto& cls : b.module_info->classes) {
      if (!cls.is_audio_module || !is_hex32(cls.cid)) continue;
      const std::string& cid = cls.cid;
      // Groups the 32 digits as 8-4-4-4-12: "00112233445566778899001122334455" becomes
      // "00112233-4455-6677-8899-001122334455".
      const std::string uid = cid.substr(0, 8) + "-" + cid.substr(8, 4) + "-" + cid.substr(12, 4) + "-" +
                              cid.substr(16, 4) + "-" + cid.substr(20, 12);
      if (const auto it = cat.by_vst3_uid_.find(uid); it != cat.by_vst3_uid_.end()) {
        auto& earlier = cat.entries_[it->second];
        if (!earlier.version && !cls.version.empty()) earlier.version = cls.version;
        continue;
      }
      bool instrument = false;
      // One subcategory that is exactly "Instrument" is enough. The result also picks the word
      // that goes into the identifier.
      for (const auto& s : cls.subcategories) instrument = instrument || s == "Instrument";
      const char* word = instrument ? "instr" : "audiofx";
      cat.push({.dev_identifier = als_core::dev_identifier::vst3(word, uid),
                .name = cls.name,
                .vendor = non_empty(cls.vendor),
                .version = non_empty(cls.version),
                .location = common::paths::to_text(b.path),
                .installed = true,
                .is_instrument = instrument,
                .source = CatalogSource::BundleScan,
                .format = CatalogFormat::Vst3});
    }
  }

  // Runs after all sources are in, so that it sees each entry. An entry still without a version
  // takes that of a walked bundle with the same file name, whatever folder the bundle is in. A
  // version that is already set is not replaced.
  for (auto& e : cat.entries_) {
    if (e.version || !e.location) continue;
    const auto it = bundle_by_name.find(lower_file_name(*e.location));
    if (it != bundle_by_name.end() && it->second->version) e.version = it->second->version;
  }
  return cat;
}

std::optional<std::size_t> PluginCatalog::find_identifier(std::string_view identifier) const {
  const auto it = by_identifier_.find(identifier);
  if (it == by_identifier_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> PluginCatalog::find_vst3(std::string_view uid) const {
  const auto it = by_vst3_uid_.find(uid);
  if (it == by_vst3_uid_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> PluginCatalog::find_vst2(std::int64_t id) const {
  const auto it = by_vst2_id_.find(id);
  if (it == by_vst2_id_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> PluginCatalog::find_au(const AuCodes& codes) const {
  const auto it = by_au_codes_.find(codes);
  if (it == by_au_codes_.end()) return std::nullopt;
  return it->second;
}

const CatalogEntry* PluginCatalog::lookup_id(std::string_view identifier) const {
  return at(find_identifier(identifier));
}

// Tries the exact identifier first and then the one native id that belongs to the plug-in's
// format. A plug-in without that id gives null.
const CatalogEntry* PluginCatalog::lookup(const als_core::model::PluginInfo& plugin) const {
  using als_core::model::PluginFormat;
  if (plugin.dev_identifier) {
    if (const auto* e = lookup_id(*plugin.dev_identifier)) return e;
  }
  switch (plugin.format) {
    case PluginFormat::Vst2:
      // The id is folded to a signed 32-bit value before the search, so 4294967295 is looked up as
      // -1.
      if (plugin.unique_id)
        return at(find_vst2(static_cast<std::int32_t>(static_cast<std::uint32_t>(*plugin.unique_id))));
      break;
    case PluginFormat::Vst3:
      // The keys of by_vst3_uid_ are lower case because push takes them from vst3_uid_of, so the
      // class id is lowered before the search.
      if (plugin.vst3_class_id) return at(find_vst3(ascii_lower(*plugin.vst3_class_id)));
      break;
    case PluginFormat::Au:
      if (plugin.au_codes)
        return at(find_au(AuCodes::of(plugin.au_codes->component_type, plugin.au_codes->component_subtype,
                                      plugin.au_codes->component_manufacturer)));
      break;
  }
  return nullptr;
}

// Has only the identifier's text and no format to go by, so it tries each kind of key in turn.
// This lets an identifier match although its text differs from the catalog's, for example in the
// case of a VST3 class id or in what follows its '?'.
const CatalogEntry* PluginCatalog::lookup_stored(std::string_view identifier) const {
  if (const auto pos = find_identifier(identifier)) return at(pos);
  if (const auto uid = vst3_uid_of(identifier)) {
    if (const auto pos = find_vst3(*uid)) return at(pos);
  }
  if (const auto id = vst2_id_of(identifier)) {
    if (const auto pos = find_vst2(*id)) return at(pos);
  }
  if (const auto codes = au_codes_of(identifier)) return at(find_au(*codes));
  return nullptr;
}

// Sorts the entries that are not installed. One without a location goes into both sets; one whose
// location cannot be read or lies on an unreachable volume goes into unconfirmed_locations_ only.
// The return value counts added folders on unreachable volumes, not entries.
std::uint64_t PluginCatalog::probe_locations_in(std::uint64_t au_unreachable_links,
                                                std::uint64_t bundle_unreachable_links,
                                                const std::vector<std::filesystem::path>& added_folders,
                                                const platform::system_roots::VolumeRoots& volumes) {
  for (const auto& e : entries_) {
    if (e.installed) continue;
    if (!e.location) {
      unknown_locations_.insert(e.dev_identifier);
      unconfirmed_locations_.insert(e.dev_identifier);
      continue;
    }
    const std::filesystem::path location(*e.location);
    if (als_core::volumes::lookup_unreadable(location) || als_core::volumes::unreachable_volume_in(location, volumes))
      unconfirmed_locations_.insert(e.dev_identifier);
  }
  std::uint64_t away = 0;
  for (const auto& folder : added_folders)
    if (als_core::volumes::unreachable_volume_in(folder, volumes)) ++away;
  // Broken links met during the Audio Unit and bundle walks count here too, even when no catalog
  // entry points at them.
  folder_unreachable_ = away > 0 || au_unreachable_links > 0 || bundle_unreachable_links > 0;
  return away;
}

bool PluginCatalog::location_unreachable(const CatalogEntry& entry) const {
  if (entry.installed) return false;
  return unconfirmed_locations_.contains(entry.dev_identifier);
}

// Entries with no known location are left out: they are unconfirmed, but they give no sign that a
// folder is unreachable. Counting them would make the answer true for a plug-in that merely lacks
// a module row.
bool PluginCatalog::some_plugin_folder_unreachable() const {
  if (folder_unreachable_) return true;
  for (const auto& e : entries_)
    if (!e.installed && unconfirmed_locations_.contains(e.dev_identifier) && !unknown_locations_.contains(e.dev_identifier))
      return true;
  return false;
}

}  // namespace plugin_db::catalog
