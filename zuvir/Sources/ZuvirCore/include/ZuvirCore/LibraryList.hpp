#pragma once
// The small rules behind the library window's lists: how many rows a search
// brings back, a page of rows that remembers the full count, the latest
// request winning over older background searches, the sidebar's selection,
// and row positions for a table's multiple selection. Plain values, used on
// the main thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/UUID.hpp"

namespace ZuvirCore {

struct LibraryList {
  static constexpr int searchRowLimit = 500;
  static constexpr int manyNewRows = 2000;
  // Whether growing from `from` to `to` rows makes the list come in as a new
  // table (more than `manyNewRows` more rows).
  static bool comesInAsNewTable(std::int64_t from, std::int64_t to) { return to - from > manyNewRows; }
};

template <typename Row>
struct LibraryPage {
  std::vector<Row> rows;  // at most the limit they were made with
  std::int64_t total = 0;  // all the rows there are; never fewer than `rows`

  LibraryPage() = default;
  // The first `limit` rows of the full list (none for a limit of 0 or less).
  LibraryPage(std::vector<Row> all, std::int64_t limit) : rows(std::move(all)), total(std::ssize(rows)) {
    cut(limit);
  }
  // Rows with the total their producer reported.
  LibraryPage(std::vector<Row> found, std::int64_t reportedTotal, std::int64_t limit) : rows(std::move(found)) {
    cut(limit);
    total = std::max<std::int64_t>(reportedTotal, std::ssize(rows));
  }

  bool isCapped() const { return std::ssize(rows) < total; }
  bool operator==(const LibraryPage&) const = default;

 private:
  void cut(std::int64_t limit) {
    if (limit < std::ssize(rows)) rows.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  }
};

// Only the answer to the latest request is shown. Background work carries
// its ticket back to the main thread and hands it to `finish`; every ticket
// handed out before the latest `begin` or `cancel` is stale.
template <typename Request>
class LatestRequest {
 public:
  struct Step {
    enum class Kind : std::uint8_t { start, wait, keep };
    Kind kind = Kind::keep;
    std::int64_t ticket = 0;  // the new request's, for `start` only

    static Step start(std::int64_t ticket) { return {Kind::start, ticket}; }
    static Step wait() { return {Kind::wait, 0}; }
    static Step keep() { return {Kind::keep, 0}; }
    bool operator==(const Step&) const = default;
  };

  const std::optional<Request>& pending() const { return pending_; }
  std::int64_t ticket() const { return ticket_; }

  std::int64_t begin(Request request) {
    ++ticket_;
    pending_ = std::move(request);
    return ticket_;
  }
  void cancel() {
    ++ticket_;
    pending_.reset();
  }
  // True (and idle again) when `ticket` is the current one and a request is
  // pending; false for a stale answer, which the caller drops.
  bool finish(std::int64_t ticket) {
    if (ticket != ticket_ || !pending_) return false;
    pending_.reset();
    return true;
  }
  // What to do now that the user wants `request` while `shown` is on screen.
  Step ask(const Request& request, const std::optional<Request>& shown) {
    if (shown && *shown == request) {
      cancel();  // anything still running answers an older request
      return Step::keep();
    }
    if (pending_ && *pending_ == request) return Step::wait();
    return Step::start(begin(request));
  }

 private:
  std::optional<Request> pending_;
  std::int64_t ticket_ = 0;
};

// The list chosen in the library window's sidebar.
class SidebarSelection {
 public:
  // In this order; the position is part of the hash.
  enum class Case : std::uint8_t { zuvir, recents, goTos, all, missing, kind, folder };

  static SidebarSelection zuvir() { return SidebarSelection(Case::zuvir); }
  static SidebarSelection recents() { return SidebarSelection(Case::recents); }
  static SidebarSelection goTos() { return SidebarSelection(Case::goTos); }
  static SidebarSelection all() { return SidebarSelection(Case::all); }
  static SidebarSelection missing() { return SidebarSelection(Case::missing); }
  static SidebarSelection kind(ItemKind kind);
  static SidebarSelection folder(const UUID& id);

  Case which() const { return case_; }
  // The payloads: only for `kind` and `folder` respectively.
  std::optional<ItemKind> itemKind() const;
  std::optional<UUID> folderID() const;

  // The selection, or `zuvir` for none.
  static SidebarSelection section(const std::optional<SidebarSelection>& selection);
  // Whether both show the same sort of list: any two kinds, any two folders,
  // otherwise only equal selections (two nones are equal).
  static bool sameList(const std::optional<SidebarSelection>& a, const std::optional<SidebarSelection>& b);
  // Leaving the list for another sort of list drops the role filter.
  static bool resetsRole(const std::optional<SidebarSelection>& from, const std::optional<SidebarSelection>& to) {
    return !sameList(from, to);
  }
  // Any other section (none counting as `zuvir`) clears the search text.
  static bool startsNewSearch(const std::optional<SidebarSelection>& from, const std::optional<SidebarSelection>& to);

  bool operator==(const SidebarSelection&) const = default;

 private:
  explicit SidebarSelection(Case c) : case_(c) {}
  Case case_;
  ItemKind kind_ = ItemKind::other;  // meaningful for `kind` only
  UUID folder_{};                    // meaningful for `folder` only
};

// An element of a list with its position there, counted from 0.
template <typename T>
struct Positioned {
  std::ptrdiff_t id;
  T item;
  bool operator==(const Positioned&) const = default;
};

template <typename T>
std::vector<Positioned<T>> positioned(const std::vector<T>& list) {
  std::vector<Positioned<T>> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back({static_cast<std::ptrdiff_t>(i), list[i]});
  return out;
}

// A table's selection by positions, from and to a selection by item ids.
// Rows are anything with an `id`.
struct RowPositions {
  template <typename Id, typename Row>
  static std::set<std::ptrdiff_t> positions(const std::set<Id>& ids, const std::vector<Row>& rows) {
    std::set<std::ptrdiff_t> out;
    if (ids.empty()) return out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (ids.contains(rows[i].id)) out.insert(static_cast<std::ptrdiff_t>(i));
    return out;
  }
  // The ids at the positions, in ascending position order; positions outside
  // the rows are left out.
  template <typename Row>
  static auto ids(const std::set<std::ptrdiff_t>& positions, const std::vector<Row>& rows) {
    std::vector<std::remove_cvref_t<decltype(rows.front().id)>> out;
    for (const auto p : positions)  // a set iterates in ascending order
      if (p >= 0 && p < std::ssize(rows)) out.push_back(rows[static_cast<std::size_t>(p)].id);
    return out;
  }
};

}  // namespace ZuvirCore

template <>
struct std::hash<ZuvirCore::SidebarSelection> {
  std::size_t operator()(const ZuvirCore::SidebarSelection& s) const noexcept;
};
