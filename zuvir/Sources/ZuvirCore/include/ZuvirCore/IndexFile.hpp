#pragma once
// A whole list of items handed to the wheel program: Live's script writes
// "index.json", our own file scan keeps its cache in "files-index.json".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PresetFileReader.hpp"

namespace ZuvirCore {

struct IndexFile {
  std::optional<std::int64_t> version;
  std::optional<double> updated;  // seconds since 1970
  std::optional<bool> complete;
  std::vector<LaunchItem> items;
  std::optional<std::map<std::string, PresetFileReader::Stamp>> presets;  // by item id

  IndexFile() = default;
  // A record of version 3 with the given values.
  IndexFile(std::vector<LaunchItem> items, std::optional<double> updated, std::optional<bool> complete,
            std::optional<std::map<std::string, PresetFileReader::Stamp>> presets = std::nullopt);

  // Reads and decodes a whole file; any failure (unreadable, not JSON, a
  // field of the wrong type, "items" missing, an item without id or name)
  // fails the whole file, with a sentence saying why.
  static std::expected<IndexFile, std::string> load(const std::filesystem::path& path);
  static std::expected<IndexFile, std::string> decode(std::string_view json);
  // Compact JSON, keys in the record's order.
  std::string encoded() const;

  bool operator==(const IndexFile&) const = default;
};

}  // namespace ZuvirCore
