#pragma once
// Taking item ids and file names apart: ids are slash-separated paths.

#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore::IdPath {

// The pieces of an id split at "/", empty pieces dropped.
std::vector<std::string> pieces(std::string_view id);
// The extension of the last path component (after its last "."), or empty
// when it has none; a name that only starts with "." has none.
std::string_view extension(std::string_view path);
// Whether an id names a file the library scan found: it starts with
// "user_library/", "packs/" or "places/".
bool isFileID(std::string_view id);
// Full Unicode lower case (the text module's).
std::string lower(std::string_view text);

}  // namespace ZuvirCore::IdPath
