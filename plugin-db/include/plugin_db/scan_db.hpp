#pragma once
// Live's own plug-in scan database ("PluginScanDb.txt" in a per-version
// preferences folder): its plug-in modules and plug-in classes as plain rows.
// Only read, never written.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "plugin_db/error.hpp"

namespace plugin_db::scan_db {

inline constexpr const char* kFileName = "PluginScanDb.txt";
inline constexpr const char* kModulesSection = "plugin modules";
inline constexpr const char* kPluginsSection = "all plugins";
// A larger file counts as unreadable.
inline constexpr std::uint64_t kMaxFileBytes = 268435456;  // 256 MiB

struct ScanDbModule {
  std::int64_t module_id = 0;
  std::string path{};
  std::int64_t arch = 0;
  std::int64_t processor = 0;
  std::string scan_state{};
  std::string fingerprint{};

  bool operator==(const ScanDbModule&) const = default;
};

struct ScanDbPlugin {
  std::int64_t plugin_id = 0;
  std::int64_t module_id = 0;
  std::string dev_identifier{};  // always begins "device:"
  std::string name{};
  std::string vendor{};
  std::string version{};
  std::string sdk_version{};
  std::int64_t flags = 0;
  std::int64_t scan_state = 0;
  std::vector<std::string> subcategories{};
  bool is_enabled = false;

  bool operator==(const ScanDbPlugin&) const = default;
};

struct ScanDb {
  std::string path{};         // display text
  std::string live_folder{};  // "Live 12.1.5"
  std::vector<ScanDbModule> modules{};
  std::vector<ScanDbPlugin> plugins{};
  std::uint64_t malformed_rows = 0;
};

struct Parsed {
  std::vector<ScanDbModule> modules{};
  std::vector<ScanDbPlugin> plugins{};
  std::uint64_t malformed_rows = 0;
};

struct Found {
  std::filesystem::path path{};
  std::string live_folder{};
};

// One CSV record: its fields, trimmed.
using Record = std::vector<std::string>;

// HOME/Library/Preferences/Ableton searched; absent when HOME is not set.
std::optional<Found> find_scan_db();
// The file of the newest Live version below a preferences folder.
std::optional<Found> find_scan_db_in(const std::filesystem::path& preferences);
// (major, minor, patch) of a folder named "Live 12.1.5"; absent for other names and betas.
std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> live_dir_version(std::string_view name);

// Nothing when no file is found; the database; or why it could not be read.
using LoadResult = std::variant<std::monostate, ScanDb, PluginDbError>;
LoadResult load_scan_db();
// The same with the preferences folder given.
LoadResult load_scan_db_in(const std::filesystem::path& preferences);
// Reads and parses one file found by the search.
std::expected<ScanDb, PluginDbError> load_file(const Found& found);

std::expected<Parsed, PluginDbError> parse_scan_db_counted(std::string_view text);
// The body of a section, between its start and end lines.
std::optional<std::string_view> section(std::string_view text, std::string_view name);
// Positions of the required columns in the header, in the order asked.
std::expected<std::vector<std::size_t>, PluginDbError> resolve_columns(const Record& header, std::string_view section,
                                                                      std::span<const std::string_view> required);
// A field as a signed 64-bit decimal; 0 when absent or not a number.
std::int64_t field_i64(const Record& record, std::size_t position);

// Reads CSV text record by record: comma separated, double-quote quoting with
// doubled quotes, records of any length ending at LF, CR or CRLF, empty lines
// skipped, fields trimmed of surrounding white space.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}
  // The next record into `out` (its fields replaced); false at the end.
  bool next(Record& out);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace plugin_db::scan_db
