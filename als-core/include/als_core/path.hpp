#pragma once
// The path of the open elements of a Live document, as "/"-joined names, so
// readers can address an element by its path relative to an ancestor.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace als_core::path {

class PathStack {
 public:
  // The separator and the name written in place past the path, the storage
  // growing only when the path is the longest yet: a set pushes an element
  // for every tag it reads.
  void push(std::string_view name) {
    const std::size_t at = used_;
    // Every element but the first has its separator, even after empty
    // names, so that each start but the first is one byte before its name.
    const std::size_t sep = starts.empty() ? 0 : 1;
    starts.push_back(at);
    const std::size_t need = at + sep + name.size();
    if (need > joined_.size()) joined_.resize(std::max(need, joined_.size() * 2));
    if (sep != 0) joined_[at] = '/';
    if (!name.empty()) std::memcpy(joined_.data() + at + sep, name.data(), name.size());
    used_ = need;
  }
  // Removes the innermost element; nothing happens when none is open.
  void pop() {
    if (starts.empty()) return;
    used_ = starts.back();
    starts.pop_back();
  }
  std::size_t depth() const { return starts.size(); }
  bool empty() const { return starts.empty(); }
  void clear() {
    used_ = 0;
    starts.clear();
  }

  // The open elements' names, "/"-joined.
  std::string_view text() const { return std::string_view(joined_.data(), used_); }

  // rel() and name() cut their views directly, not through substr and its
  // checks (the reader asks them for every tag): each name lies between its
  // start (after the separator) and the next start.
  //
  // The part of the path below the element at position i (0 is the root):
  // empty when i is the innermost element or deeper.
  std::string_view rel(std::size_t i) const {
    if (i + 1 >= starts.size()) return {};
    const std::size_t from = starts[i + 1] + 1;
    return std::string_view(joined_.data() + from, used_ - from);
  }
  // The name of the element at position i.
  std::string_view name(std::size_t i) const {
    if (i >= starts.size()) return {};
    const std::size_t from = i == 0 ? 0 : starts[i] + 1;
    const std::size_t to = i + 1 < starts.size() ? starts[i + 1] : used_;
    return std::string_view(joined_.data() + from, to - from);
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
    const std::string_view all = text();
    for (std::size_t at = all.find(component); at != std::string_view::npos; at = all.find(component, at + 1)) {
      const std::size_t after = at + component.size();
      if ((at == 0 || all[at - 1] == '/') && (after == all.size() || all[after] == '/')) return true;
    }
    return false;
  }

  // Where each open element's name begins in text().
  std::vector<std::size_t> starts;

 private:
  std::vector<char> joined_;
  std::size_t used_ = 0;
};

}  // namespace als_core::path
