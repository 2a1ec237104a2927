/*
 * Cuts ids and paths at their slashes by searching string views; extension() returns a view into
 * its argument, which must outlive the result.
 */
#include "text/IdPath.hpp"

#include "ZuvirCore/Text.hpp"

namespace ZuvirCore::IdPath {

std::vector<std::string> pieces(std::string_view id) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The start may equal the size after a trailing slash; that last, empty piece is skipped.
  // "packs//a/" gives "packs" and "a".
  while (start <= id.size()) {
    const std::size_t slash = id.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? id.size() : slash;
    if (end > start) out.emplace_back(id.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string_view extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz", while ".hidden" and "name." both give an empty view.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool isFileID(std::string_view id) {
  return id.starts_with("user_library/") || id.starts_with("packs/") || id.starts_with("places/");
}

std::string lower(std::string_view text) { return Text::lower(text); }

}  // namespace ZuvirCore::IdPath
