#pragma once
// Path comparisons that work on components, so "/a/b/", "/a//b" and "/a/./b"
// all name the same place as "/a/b", and "/VolumesX" is not under "/Volumes".

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common::paths {

// The components of a path: the root "/" when absolute, then every name;
// empty names and "." are dropped, except a leading "." of a relative path.
std::vector<std::string_view> components(const std::string& native);

// The same components one at a time, without building the list: a path is
// often compared with a prefix only to find that they part at once.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view native) : text_(native) {}
  // The next component; none after the last.
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool started_ = false;
  bool any_ = false;   // a component was given
  bool first_ = true;  // no name was seen yet
};

bool equal(const std::filesystem::path& a, const std::filesystem::path& b);
std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `prefix` names `path` itself or one of its ancestors, by whole components.
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);
// What remains of `path` after `prefix` (empty when they are equal); absent when
// `prefix` is not a component-wise prefix of `path`.
std::optional<std::filesystem::path> strip_prefix(const std::filesystem::path& path,
                                                  const std::filesystem::path& prefix);

// Lexical normalisation without any lookup: "." is dropped, ".." removes the last
// name added (and does nothing at the root), the root starts the path at "/".
std::filesystem::path normalize(const std::filesystem::path& path);

// Text of a path for storing and showing: invalid UTF-8 becomes U+FFFD.
std::string to_text(const std::filesystem::path& path);
// Text of the final component (file name), lossily.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace common::paths
