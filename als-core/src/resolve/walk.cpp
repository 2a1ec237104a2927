/*
 * Supplies the non-template helpers of the folder walk: one settles an entry's type, the others
 * turn path text into a printable name.
 */
#include "walk.hpp"

#include "common/text.hpp"

namespace als_core::resolve::detail {

namespace fs = std::filesystem;

std::optional<fs::file_type> entry_type(const fs::path& dir, const platform::fs::DirEntry& entry) {
  if (entry.type != fs::file_type::none) return entry.type;
  const auto meta = platform::fs::lstat(dir / entry.name);
  if (!meta) return std::nullopt;
  return meta->type;
}

std::optional<std::string> last_component(std::string_view text) {
  std::string_view last;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t slash = text.find('/', from);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view piece = text.substr(from, slash - from);
    if (!piece.empty() && piece != ".") last = piece;
    // Steps past the slash; at the last piece this gives size() + 1, which ends the loop.
    from = slash + 1;
  }
  // "a/b/./" gives "b", while "a/.." and "/" give none.
  if (last.empty() || last == "..") return std::nullopt;
  return name_text(last);
}

std::string name_text(std::string_view name) {
  return common::text::is_valid_utf8(name) ? std::string(name) : common::text::lossy_utf8(name);
}

}  // namespace als_core::resolve::detail
