#include "library/chain_install.hpp"

#include "common/paths.hpp"

namespace library::chain_install {

std::string shown_name(const std::filesystem::path& path) {
  // "/a/b/" has an empty file name; its last component is still "b".
  auto p = path;
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  const auto name = p.filename();
  if (name.empty() || name == "/" || name == "." || name == "..") return common::paths::to_text(path);
  return common::paths::to_text(name);
}

}  // namespace library::chain_install
