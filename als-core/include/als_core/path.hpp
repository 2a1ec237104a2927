#pragma once
// The path of the open elements of a Live document, as "/"-joined names, so
// readers can address an element by its path relative to an ancestor.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace als_core::path {

class PathStack {
 public:
  void push(std::string_view name) {
    starts.push_back(path.size());
    if (!path.empty()) path += '/';
    path.append(name);
  }
  // Removes the innermost element; nothing happens when none is open.
  void pop() {
    if (starts.empty()) return;
    path.resize(starts.back());
    starts.pop_back();
  }
  std::size_t depth() const { return starts.size(); }
  bool empty() const { return starts.empty(); }
  void clear() {
    path.clear();
    starts.clear();
  }

  // The part of the path below the element at position i (0 is the root):
  // empty when i is the innermost element or deeper.
  std::string_view rel(std::size_t i) const {
    if (i + 1 >= starts.size()) return {};
    return std::string_view(path).substr(starts[i + 1] + 1);
  }
  // The name of the element at position i.
  std::string_view name(std::size_t i) const {
    if (i >= starts.size()) return {};
    const std::size_t from = i == 0 ? 0 : starts[i] + 1;
    const std::size_t to = i + 1 < starts.size() ? starts[i + 1] : path.size();
    return std::string_view(path).substr(from, to - from);
  }
  // The innermost element's name.
  std::string_view last() const { return starts.empty() ? std::string_view{} : name(starts.size() - 1); }
  // True when one of the open elements is called exactly `component`.
  // The names a document gives hold no '/': such a name is searched in the
  // joined path (one scan, not a name per level), where a match counts when
  // it is a whole name, between separators or the path's ends.
  bool contains(std::string_view component) const {
    if (component.empty() || component.find('/') != std::string_view::npos) {
      for (std::size_t i = 0; i < starts.size(); ++i)
        if (name(i) == component) return true;
      return false;
    }
    const std::string_view all(path);
    for (std::size_t at = all.find(component); at != std::string_view::npos; at = all.find(component, at + 1)) {
      const std::size_t after = at + component.size();
      if ((at == 0 || all[at - 1] == '/') && (after == all.size() || all[after] == '/')) return true;
    }
    return false;
  }

  std::string path;
  std::vector<std::size_t> starts;
};

}  // namespace als_core::path
