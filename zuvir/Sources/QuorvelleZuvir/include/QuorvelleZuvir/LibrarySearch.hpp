#pragma once
// The library window's search as the user types: each request starts one
// background search through the application model, only the answer to the
// newest request is ever shown, and an equal request (being searched, or
// already shown) starts nothing. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZuvirCore/Jobs.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/LibraryList.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/SearchIndex.hpp"
#include "ZuvirCore/UUID.hpp"

namespace QuorvelleZuvir {

// A list of the library window's items pane.
struct ItemScope {
  enum class Case : std::uint8_t { all, recents, goTos, missing, kind, folder };

  Case which = Case::all;
  ZuvirCore::ItemKind kind;  // for `kind` only
  ZuvirCore::UUID folder{};  // for `folder` only

  static ItemScope all() { return {Case::all, {}, {}}; }
  static ItemScope ofKind(ZuvirCore::ItemKind k) { return {Case::kind, k, {}}; }
  static ItemScope ofFolder(const ZuvirCore::UUID& id) { return {Case::folder, {}, id}; }
  // None for no selection and for the wheel, else the list of the same name.
  static std::optional<ItemScope> from(const std::optional<ZuvirCore::SidebarSelection>& selection);

  bool operator==(const ItemScope& other) const;
};

class LibrarySearch {
 public:
  struct Request {
    ItemScope scope;
    std::string text;
    ZuvirCore::SearchFilter filter;
    // The model's library search version when asked: a new one searches the
    // same text again.
    int version = 0;
    bool operator==(const Request&) const = default;
  };
  struct Shown {
    Request request;
    ZuvirCore::LibraryPage<ZuvirCore::LaunchItem> page;
    bool operator==(const Shown&) const = default;
  };
  using Found = ZuvirCore::SearchIndex::Counted;
  // Starts one background search: text, filter, limit.
  using SearchFunction = std::function<std::shared_ptr<ZuvirCore::Pending<Found>>(
      const std::string& text, const ZuvirCore::SearchFilter& filter, int limit)>;

  // Without a function it searches through the program's model.
  explicit LibrarySearch(SearchFunction search = nullptr);
  LibrarySearch(const LibrarySearch&) = delete;
  LibrarySearch& operator=(const LibrarySearch&) = delete;
  ~LibrarySearch();

  // The latest accepted answer.
  ZuvirCore::Observable<std::optional<Shown>> shown;

  // Makes sure the answer to `request` will be shown.
  void request(const Request& request);
  // Stops any search and shows nothing.
  void cancel();
  // The shown answer when it answers the same list (any text), else none.
  std::optional<Shown> shownFor(const Request& request) const;

  const ZuvirCore::LatestRequest<Request>& gate() const { return gate_; }

 private:
  // The main-loop side of one background search.
  struct Waiting {
    std::shared_ptr<ZuvirCore::Pending<Found>> search;
    bool cancelled = false;
    void cancel() {
      cancelled = true;
      if (search) search->cancel();
    }
  };
  void dropTask();

  SearchFunction search_;
  ZuvirCore::LatestRequest<Request> gate_;
  std::shared_ptr<Waiting> task_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace QuorvelleZuvir

template <>
struct std::hash<QuorvelleZuvir::ItemScope> {
  std::size_t operator()(const QuorvelleZuvir::ItemScope& scope) const noexcept;
};
