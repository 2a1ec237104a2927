#pragma once
// Reads one text value from the top dictionary of a small property-list file
// (XML or binary), such as a bundle's Info.plist or the system version file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvelle_app_lib::plist_text {

// The string under `key`, or none when the file is missing, not regular,
// larger than `cap` bytes, not a property list, or holds no such string.
std::optional<std::string> top_string(const std::filesystem::path& file, const char* key, std::uint64_t cap);

}  // namespace quorvelle_app_lib::plist_text
