/*
 * Turns a sidebar selection into the scope of a list, and runs library searches in the background
 * so that only the latest answer is shown. request lets gate_ decide whether to wait, keep what is
 * shown or search. An answer is published in shown only if its task is still live and the gate
 * accepts its ticket.
 */
#include "QuorvelleZuvir/LibrarySearch.hpp"

#include <algorithm>

#include "QuorvelleZuvir/AppModel.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::SidebarSelection;

std::optional<ItemScope> ItemScope::from(const std::optional<SidebarSelection>& selection) {
  if (!selection) return std::nullopt;
  switch (selection->which()) {
    case SidebarSelection::Case::zuvir: return std::nullopt;
    case SidebarSelection::Case::recents: return ItemScope{Case::recents, {}, {}};
    case SidebarSelection::Case::goTos: return ItemScope{Case::goTos, {}, {}};
    case SidebarSelection::Case::all: return ItemScope::all();
    case SidebarSelection::Case::missing: return ItemScope{Case::missing, {}, {}};
    case SidebarSelection::Case::kind: return ItemScope::ofKind(*selection->itemKind());
    case SidebarSelection::Case::folder: return ItemScope::ofFolder(*selection->folderID());
  }
  return std::nullopt;
}

// kind and folder count only in the cases that use them. The hash below follows the same rule, as
// equal scopes must hash alike.
bool ItemScope::operator==(const ItemScope& other) const {
  if (which != other.which) return false;
  if (which == Case::kind) return kind == other.kind;
  if (which == Case::folder) return folder == other.folder;
  return true;
}

LibrarySearch::LibrarySearch(SearchFunction search) : search_(std::move(search)) {
  // AppModel::shared() is reached when a search runs, not on construction.
  if (!search_) {
    search_ = [](const std::string& text, const ZuvirCore::SearchFilter& filter, int limit) {
      return AppModel::shared().librarySearchInBackground(text, filter, limit);
    };
  }
}

LibrarySearch::~LibrarySearch() { dropTask(); }

void LibrarySearch::dropTask() {
  if (task_) task_->cancel();
  task_.reset();
}

void LibrarySearch::request(const Request& request) {
  const auto shownRequest = shown.get() ? std::optional(shown.get()->request) : std::nullopt;
  const auto step = gate_.ask(request, shownRequest);
  using Kind = ZuvirCore::LatestRequest<Request>::Step::Kind;
  // wait leaves the running task alone, whereas keep drops it and stays with the results already
  // shown.
  if (step.kind == Kind::wait) return;
  dropTask();
  if (step.kind == Kind::keep) return;

  const std::int64_t ticket = step.ticket;
  auto waiting = std::make_shared<Waiting>();
  waiting->search = search_(request.text, request.filter, ZuvirCore::LibraryList::searchRowLimit);
  task_ = waiting;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<Waiting> weakWaiting = waiting;
  // The handler holds the task weakly because the task owns the search; a strong hold could keep
  // both alive after dropTask.
  waiting->search->then([this, alive, weakWaiting, ticket, request](const Found& found) {
    const auto live = weakWaiting.lock();
    if (!alive.lock() || !live || live->cancelled) return;
    if (!gate_.finish(ticket)) return;  // a newer request or a cancel came first
    shown.set(Shown{request, ZuvirCore::LibraryPage<ZuvirCore::LaunchItem>(found.items, found.total,
                                                                          ZuvirCore::LibraryList::searchRowLimit)});
  });
}

void LibrarySearch::cancel() {
  dropTask();
  gate_.cancel();
  if (shown.get()) shown.set(std::nullopt);
}

std::optional<LibrarySearch::Shown> LibrarySearch::shownFor(const Request& request) const {
  // Only the scope is compared, so results for "re" stay up while "rev" is being searched, but
  // never appear under another list.
  if (shown.get() && shown.get()->request.scope == request.scope) return shown.get();
  return std::nullopt;
}

}  // namespace QuorvelleZuvir

std::size_t std::hash<QuorvelleZuvir::ItemScope>::operator()(const QuorvelleZuvir::ItemScope& scope) const noexcept {
  using Case = QuorvelleZuvir::ItemScope::Case;
  std::size_t h = static_cast<std::size_t>(scope.which);
  // Shifting the running value into each step makes the result depend on the case as well as the
  // kind or folder.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  if (scope.which == Case::kind) mix(std::hash<std::string_view>{}(scope.kind.rawValue()));
  if (scope.which == Case::folder) mix(std::hash<ZuvirCore::UUID>{}(scope.folder));
  return h;
}
