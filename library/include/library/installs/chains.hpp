#pragma once
// The device-chain index: the rack files (".adg") under the chain roots, one
// `chains` row each with the plug-ins it needs (`chain_plugins`) and its
// flattened device tree (`chain_devices`). Unchanged racks are not read again;
// only their plug-in links follow the installed-plug-in catalog.

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/model/device.hpp"
#include "als_core/preset_file.hpp"
#include "library/store/library.hpp"
#include "plugin_db/catalog.hpp"

namespace library::chains {

inline constexpr std::size_t kBatch = 200;
inline constexpr std::size_t kMaxErrors = 20;
inline constexpr int kMaxLevels = 8;

struct ChainScanReport {
  std::vector<std::string> errors;  // "{path}: {reading error}", at most 20
  std::uint64_t seen = 0;
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t removed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t unresolved_plugins = 0;
  bool operator==(const ChainScanReport&) const = default;
};

Result<ChainScanReport> scan_chains(SQLite::Database& conn, std::span<const std::filesystem::path> roots,
                                    const plugin_db::catalog::PluginCatalog& catalog, const std::atomic<bool>& cancel);

// The User Library (unless switched off) and the enabled preset roots, without
// roots nested in an earlier one.
Result<std::vector<std::filesystem::path>> chain_scan_roots_with(SQLite::Database& conn,
                                                                 const std::optional<std::filesystem::path>& user_library);
// The same with the User Library that Live's preferences name.
Result<std::vector<std::filesystem::path>> chain_scan_roots(SQLite::Database& conn);

// Inside the caller's transaction: deletes scanned racks whose file is gone
// from a reachable root or that lie under no root. Returns how many.
Result<std::int64_t> sweep_missing_files(SQLite::Database& conn, std::span<const std::filesystem::path> roots);

std::string plugin_identity_key(const als_core::preset_file::RequiredPlugin& plugin);
std::optional<als_core::preset_file::RequiredPlugin> required_plugin_from_key(std::string_view key);
als_core::model::PluginInfo plugin_info_for(const als_core::preset_file::RequiredPlugin& plugin);

std::string hex_digest(std::span<const std::uint8_t> bytes);
std::optional<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace library::chains
