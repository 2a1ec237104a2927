#pragma once
// Ranks the library's items against a typed text: the wheel's
// type-to-search, the editor's list, the library window and the suggestion
// for a missing item all ask one index, built once per library build and
// never changed, so any number of searches may run at once on any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/LibraryGroups.hpp"

namespace ZuvirCore {

// Narrows a list by the plug-in or device a preset loads into.
class PluginFilter {
 public:
  enum class Case : std::uint8_t { named, unknown };
  // Items whose target is exactly this name.
  static PluginFilter named(std::string name) { return PluginFilter(Case::named, std::move(name)); }
  // Presets without a target.
  static PluginFilter unknown() { return PluginFilter(Case::unknown, {}); }

  Case which() const { return case_; }
  const std::string& name() const { return name_; }  // empty for `unknown`
  bool allows(const LaunchItem& item) const;
  bool operator==(const PluginFilter&) const = default;

 private:
  PluginFilter(Case c, std::string name) : case_(c), name_(std::move(name)) {}
  Case case_;
  std::string name_;
};

struct SearchFilter {
  std::set<ItemKind> kinds;  // empty: every kind
  std::optional<ItemRole> role;
  std::optional<PluginFilter> plugin;

  static SearchFilter all() { return {}; }
  bool allows(const LaunchItem& item) const;
  bool operator==(const SearchFilter&) const = default;
};

class SearchIndex {
 public:
  // A text folded for matching, with where its characters begin. When the
  // text is its own ASCII bytes (no byte above 0x7F and no CR LF pair, so
  // one character per byte) `bounds` is empty and matching runs on bytes.
  struct Folded {
    std::string string;
    std::vector<std::uint32_t> bounds;  // n + 1 offsets, or empty for bytes
    bool isBytes() const { return bounds.empty(); }
    std::size_t size() const { return isBytes() ? string.size() : bounds.size() - 1; }
    std::string_view at(std::size_t i) const {
      if (isBytes()) return std::string_view(string).substr(i, 1);
      return std::string_view(string).substr(bounds[i], bounds[i + 1] - bounds[i]);
    }
    bool operator==(const Folded&) const = default;
  };

  // Everything about one item that does not depend on the query.
  struct Entry {
    Folded name;                             // the folded name
    std::vector<std::uint32_t> sortedStarts;  // word starts, ascending; always holds 0
    Folded folder;                           // folded folder, a blank, and the source
    Folded target;                           // folded target; empty without one
    int sourceBoost = 0;
    std::int64_t nameLength = 0;  // characters of the unfolded name
    std::int64_t group = -1;      // -1: in no group of copies
    std::int64_t rank = 0;        // 0: the group's first copy
    bool operator==(const Entry&) const = default;
  };

  // One word of a query, folded.
  using Token = Folded;

  // Where an id stands among the copies: its group index and its rank
  // there. Called from several threads at once while the index is built.
  using GroupOf = std::function<std::optional<std::pair<std::int64_t, std::int64_t>>(const std::string& id)>;

  struct Counted {
    std::vector<LaunchItem> items;  // best first, at most the limit
    std::int64_t total = 0;         // every item that qualified
  };

  // Over the library's items and its groups of copies of the same build.
  SearchIndex(std::vector<LaunchItem>&& items, const LibraryGroups& groups);
  // The same over a copy of the items, made on the threads that build the
  // entries: the caller keeps its list.
  SearchIndex(const std::vector<LaunchItem>& items, const LibraryGroups& groups);
  // `byteMatching` false runs every comparison on characters; it exists to
  // check that the byte path answers exactly as the character path does.
  SearchIndex(std::vector<LaunchItem> items, const GroupOf& groupOf, bool byteMatching = true);

  // `boosts` are added to the scores of their item ids; `hiding` holds the
  // copies that another copy of their group stands for (empty: no folding
  // of copies). A search whose stop token is set returns nothing.
  Counted searchCounted(std::string_view query, const SearchFilter& filter, std::int64_t limit,
                        const std::map<std::string, int>& boosts, const std::set<std::string>& hiding,
                        std::stop_token stop = {}) const;
  std::vector<LaunchItem> search(std::string_view query, const SearchFilter& filter, std::int64_t limit,
                                 const std::map<std::string, int>& boosts, const std::set<std::string>& hiding,
                                 std::stop_token stop = {}) const {
    return searchCounted(query, filter, limit, boosts, hiding, std::move(stop)).items;
  }

  // The match score of one entry for a query, before the source bonus and
  // the boosts; none when the entry does not match (or is not there).
  std::optional<std::int64_t> matchScore(std::string_view query, std::size_t entry) const;

  // The first position of `needle` in `haystack` (0 for an empty needle).
  static std::optional<std::size_t> firstIndex(std::string_view needle, std::string_view haystack);

  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<LaunchItem>& items() const { return items_; }

  static constexpr int exactName = 1000;
  static constexpr int firstWordPrefix = 400;
  static constexpr int laterWordPrefix = 250;
  static constexpr int wordStart = 220;
  static constexpr int substring = 140;
  static constexpr int targetAtWordStart = 100;
  static constexpr int targetInsideWord = 60;
  static constexpr int initialsBase = 60;
  static constexpr int initialsPerHit = 25;
  static constexpr int looseSubsequence = 20;
  static constexpr int folderText = 40;

 private:
  std::vector<Token> tokens(std::string_view query) const;
  std::optional<std::int64_t> match(const Entry& e, const std::vector<Token>& words) const;
  std::optional<int> tokenScore(const Entry& e, const Token& t, bool first) const;
  std::optional<int> targetScore(const Entry& e, const Token& t) const;
  std::optional<int> initialsScore(const Entry& e, const Token& t) const;
  Folded prepared(std::string folded) const;
  // Fills the entries, copying each item from `source` first when given.
  void build(const std::vector<LaunchItem>* source, const GroupOf& groupOf);

  std::vector<LaunchItem> items_;
  std::vector<Entry> entries_;
  bool byteMatching_;
};

}  // namespace ZuvirCore

template <>
struct std::hash<ZuvirCore::PluginFilter> {
  std::size_t operator()(const ZuvirCore::PluginFilter& f) const noexcept;
};
template <>
struct std::hash<ZuvirCore::SearchFilter> {
  std::size_t operator()(const ZuvirCore::SearchFilter& f) const noexcept;
};
