#include "common/paths.hpp"

#include "common/text.hpp"

namespace common::paths {

std::vector<std::string_view> components(const std::string& native) {
  std::vector<std::string_view> out;
  std::string_view s(native);
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.emplace_back(s.substr(0, 1));
    i = 1;
  }
  bool first = true;
  while (i <= s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view part = s.substr(i, j - i);
    if (!part.empty() && !(part == "." && !(first && out.empty()))) out.push_back(part);
    if (!part.empty()) first = false;
    i = j + 1;
  }
  return out;
}

bool equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare(a, b) == std::strong_ordering::equal;
}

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
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.emplace_back(c);
    }
  }
  std::filesystem::path out = absolute ? std::filesystem::path("/") : std::filesystem::path();
  for (auto& p : parts) out /= p;
  return out;
}

std::string to_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::string file_name_text(const std::filesystem::path& path) { return text::lossy_utf8(path.filename().native()); }

}  // namespace common::paths
