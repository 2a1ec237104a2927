/*
 * Compares and rewrites paths by splitting them into components, without touching the file system.
 * ComponentCursor does the splitting, components collects its results, and compare, strip_prefix
 * and normalize work on those lists. The components are views into the path's own text, so that
 * text must outlive them.
 */
#include "common/paths.hpp"

#include "common/text.hpp"

namespace common::paths {

std::optional<std::string_view> ComponentCursor::next() {
  if (!started_) {
    started_ = true;
    if (!text_.empty() && text_[0] == '/') {
      at_ = 1;
      any_ = true;
      return text_.substr(0, 1);
    }
  }
  // After the last name `at_` stands one past the end, which ends the loop and makes later calls
  // return none as well.
  while (at_ <= text_.size()) {
    std::size_t end = text_.find('/', at_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view part = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (part.empty()) continue;
    // "./a" gives "." and "a", while "a/./b" gives "a" and "b" and "/./a" gives "/" and "a".
    const bool kept = part != "." || (first_ && !any_);
    first_ = false;
    if (kept) {
      any_ = true;
      return part;
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> components(const std::string& native) {
  std::vector<std::string_view> out;
  ComponentCursor cursor(native);
  while (const auto part = cursor.next()) out.push_back(*part);
  return out;
}

bool equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare(a, b) == std::strong_ordering::equal;
}

// Ordering by component puts "/a/b" before "/a-b", although "-" sorts before "/" as a byte.
std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = components(a.native());
  const auto cb = components(b.native());
  return std::lexicographical_compare_three_way(ca.begin(), ca.end(), cb.begin(), cb.end(),
                                                [](std::string_view x, std::string_view y) { return x <=> y; });
}

bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  return strip_prefix(path, prefix).has_value();
}

std::optional<std::filesystem::path> strip_prefix(const std::filesystem::path& path,
                                                  const std::filesystem::path& prefix) {
  const auto cp = components(path.native());
  const auto cx = components(prefix.native());
  // An empty prefix passes both checks and leaves the path whole.
  if (cx.size() > cp.size()) return std::nullopt;
  for (std::size_t i = 0; i < cx.size(); ++i) {
    if (cp[i] != cx[i]) return std::nullopt;
  }
  std::filesystem::path rest;
  for (std::size_t i = cx.size(); i < cp.size(); ++i) rest /= std::string(cp[i]);
  return rest;
}

std::filesystem::path normalize(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  bool absolute = false;
  for (std::string_view c : components(path.native())) {
    if (c == "/") {
      absolute = true;
      parts.clear();
    } else if (c == ".") {
      continue;
    } else if (c == "..") {
      // With no name left to remove, ".." is dropped: "/a/../../b" becomes "/b".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.emplace_back(c);
    }
  }
  std::filesystem::path out = absolute ? std::filesystem::path("/") : std::filesystem::path();
  for (auto& p : parts) out /= p;
  return out;
}

// Paths that differ only in invalid bytes can give the same text, so the text cannot stand in for
// the path.
std::string to_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::string file_name_text(const std::filesystem::path& path) { return text::lossy_utf8(path.filename().native()); }

}  // namespace common::paths
