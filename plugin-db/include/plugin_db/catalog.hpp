#pragma once
// The catalog of installed audio plug-ins: one entry per device identifier,
// with indexes by VST2 id, VST3 class id and Audio Unit codes. Built once,
// probed once, then shared read-only between threads; a reload makes a new one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "als_core/dev_identifier.hpp"
#include "als_core/model/device.hpp"
#include "plugin_db/au.hpp"
#include "plugin_db/bundle_meta.hpp"
#include "plugin_db/scan_db.hpp"
#include "platform/system_roots.hpp"

namespace plugin_db::catalog {

enum class CatalogSource : std::uint8_t { ScanDb, AuPlist, BundleScan };
enum class CatalogFormat : std::uint8_t { Vst2, Vst3, Au, Clap };

// "scan_db", "au_plist", "bundle_scan".
std::string_view text(CatalogSource source);
// "vst2", "vst3", "au", "clap".
std::string_view text(CatalogFormat format);

struct CatalogEntry {
  std::string dev_identifier{};
  std::string name{};
  std::optional<std::string> vendor{};
  std::optional<std::string> version{};
  std::optional<std::string> category{};  // sub-categories joined with "|"
  std::optional<std::string> location{};  // display text of the file on disk
  bool installed = false;
  std::optional<bool> is_instrument{};
  CatalogSource source = CatalogSource::ScanDb;
  CatalogFormat format = CatalogFormat::Vst2;
  // False only for a plug-in Live's scan database marks disabled.
  bool switched_on = true;

  bool operator==(const CatalogEntry&) const = default;
};

using AuCodes = als_core::dev_identifier::AuCodes;

struct AuCodesHash {
  std::size_t operator()(const AuCodes& c) const noexcept;
};

class PluginCatalog {
 public:
  static PluginCatalog from_parts(const scan_db::ScanDb* scan_db, const std::vector<au::AuComponent>& components,
                                  const std::vector<bundle_meta::InstalledBundle>& bundles, bool take_clap);

  // Adds one entry unless its identifier is already present.
  void push(CatalogEntry entry);

  // The entry for a plug-in as a Live Set describes it.
  const CatalogEntry* lookup(const als_core::model::PluginInfo& plugin) const;
  // Exact, case-sensitive identifier lookup.
  const CatalogEntry* lookup_id(std::string_view identifier) const;
  // The identifier as stored in the library, then the ids parsed out of it.
  const CatalogEntry* lookup_stored(std::string_view identifier) const;

  // Classifies the entries that are not installed; returns how many added
  // folders lie on a drive that is not connected.
  std::uint64_t probe_locations_in(std::uint64_t au_unreachable_links, std::uint64_t bundle_unreachable_links,
                                   const std::vector<std::filesystem::path>& added_folders,
                                   const platform::system_roots::VolumeRoots& volumes);

  // True when the catalog cannot say that a missing entry is really gone.
  bool location_unreachable(const CatalogEntry& entry) const;
  bool some_plugin_folder_unreachable() const;

  const std::vector<CatalogEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

  const std::unordered_set<std::string>& unconfirmed_locations() const { return unconfirmed_locations_; }
  const std::unordered_set<std::string>& unknown_locations() const { return unknown_locations_; }

  // Set by the loader.
  bool scan_db_complete = false;
  bool au_complete = false;
  bool bundles_complete = false;
  bool folder_unreachable() const { return folder_unreachable_; }

 private:
  const CatalogEntry* at(std::optional<std::size_t> pos) const { return pos ? &entries_[*pos] : nullptr; }
  std::optional<std::size_t> find_identifier(std::string_view identifier) const;
  std::optional<std::size_t> find_vst3(std::string_view uid) const;
  std::optional<std::size_t> find_vst2(std::int64_t id) const;
  std::optional<std::size_t> find_au(const AuCodes& codes) const;

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::vector<CatalogEntry> entries_{};
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> by_identifier_;
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> by_vst3_uid_;
  std::unordered_map<std::int64_t, std::size_t> by_vst2_id_;
  std::unordered_map<AuCodes, std::size_t, AuCodesHash> by_au_codes_;
  std::unordered_set<std::string> unconfirmed_locations_;
  std::unordered_set<std::string> unknown_locations_;
  bool folder_unreachable_ = false;
};

// Ids parsed out of device identifiers through the shared identifier reader;
// absent when the text has no such id. A VST2 id is its low 32 bits, as a
// signed number, whatever width the text wrote it in.
std::optional<std::int64_t> vst2_id_of(std::string_view identifier);
std::optional<AuCodes> au_codes_of(std::string_view identifier);
std::optional<std::string> vst3_uid_of(std::string_view identifier);

}  // namespace plugin_db::catalog
