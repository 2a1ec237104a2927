#pragma once
// A file reference as Live saved it: to a sample, a preset or a patch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace als_core::model {

// The alias bytes ("Data") older sets store instead of, or beside, a path.
struct LegacyData {
  std::vector<std::string> names;   // length-prefixed strings found in the bytes
  std::optional<std::string> path;  // decoded from UTF-16 when the bytes held a path
  std::size_t len = 0;              // number of bytes
  // 0: the bytes held a UTF-16 path; 1: at least four bytes, the first three zero;
  // 2: anything else.
  std::uint8_t kind = 2;

  bool operator==(const LegacyData&) const = default;
};

struct FileRefInfo {
  std::optional<std::int64_t> original_file_size;
  std::optional<std::int64_t> original_crc;
  // The five texts below are absent rather than empty.
  std::optional<std::string> path;           // the absolute path Live saved
  std::optional<std::string> relative_path;  // as saved, or built from the path elements
  std::optional<std::string> name;
  std::optional<std::string> live_pack_name;
  std::optional<std::string> live_pack_id;
  std::optional<LegacyData> data;
  std::optional<std::int32_t> relative_path_type;
  bool refers_to_folder = false;
  // The shape of the reference: 0 absolute path only; 1 no absolute path, but
  // legacy data, a relative path or a name; 2 absolute path and legacy data;
  // 3 none of these.
  std::uint8_t form = 3;

  bool operator==(const FileRefInfo&) const = default;
};

}  // namespace als_core::model
