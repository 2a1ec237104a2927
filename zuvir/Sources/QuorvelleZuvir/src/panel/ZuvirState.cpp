/*
 * Keeps what the wheel shows: the current page or open sub-wheel, the query and filter, and the
 * search results with their selected row. Rows arrive in two ways: refreshResults asks for them in
 * the background, while finishSearch fetches them on the spot. Both hand them to show, which
 * stores them with the search they answer and places the selection. One background task is kept at
 * a time, and it is cancelled by a new search, a reset or destruction. Delayed callbacks check a
 * shared alive flag before they touch the object.
 */
#include "QuorvelleZuvir/ZuvirState.hpp"

#include <QGuiApplication>

#include "QuorvelleZuvir/AppModel.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::SearchFilter;

Modifiers modifiersFrom(int qtModifiers) {
  const Qt::KeyboardModifiers keys(qtModifiers);
  return {.shift = keys.testFlag(Qt::ShiftModifier),
          .control = keys.testFlag(Qt::ControlModifier),
          .option = keys.testFlag(Qt::AltModifier),
          .command = keys.testFlag(Qt::MetaModifier)};
}

Modifiers heldModifiers() {
  // Without a GUI application there is no keyboard to ask, so no key counts as held.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  return modifiersFrom(static_cast<int>(QGuiApplication::queryKeyboardModifiers().toInt()));
}

// Control has no bit here and is dropped: shift, control and option together give shift | option.
ZuvirCore::PlacementKeys placementKeys(const Modifiers& modifiers) {
  using ZuvirCore::PlacementKeys;
  return {(modifiers.shift ? PlacementKeys::shift : 0) | (modifiers.option ? PlacementKeys::option : 0) |
          (modifiers.command ? PlacementKeys::command : 0)};
}

namespace {
// Indexed by the filter's value, so the order must match that of ResultFilter's values.
constexpr std::array<std::string_view, 5> filterTitles{"All", "Instruments", "Effects", "Racks", "Plugins"};

// Strips spaces and tabs at the ends only: "  a b " has first 2 and last 4, so 3 characters, "a
// b", remain. Text of nothing but blanks becomes empty.
std::string trimmedBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

std::string_view ResultFilter::rawValue() const { return filterTitles[value]; }

std::optional<ResultFilter> ResultFilter::fromRaw(std::string_view raw) {
  for (const auto v : allCases)
    if (filterTitles[v] == raw) return ResultFilter(v);
  return std::nullopt;
}

SearchFilter ResultFilter::filter() const {
  SearchFilter f;
  switch (value) {
    case all: break;
    case instruments: f.role = ZuvirCore::ItemRole::instrument; break;
    case effects: f.role = ZuvirCore::ItemRole::effect; break;
    case racks: f.kinds = {ZuvirCore::ItemKind::rack}; break;
    case plugins: f.kinds = {ZuvirCore::ItemKind::plugin}; break;
  }
  return f;
}

ZuvirState::ZuvirState(AppModel& model, Searcher searcher, std::function<Modifiers()> heldKeys)
    : model_(model), searcher_(std::move(searcher)), heldKeys_(heldKeys ? std::move(heldKeys) : heldModifiers) {
  // Each search function left empty gets its own default. The defaults capture model by reference,
  // so it must outlive this state.
  if (!searcher_.background) {
    searcher_.background = [&model](const std::string& text, const SearchFilter& f) {
      return model.searchInBackground(text, f, resultLimit, AppModel::Copies::zuvir);
    };
  }
  if (!searcher_.now) {
    searcher_.now = [&model](const std::string& text, const SearchFilter& f) -> Rows {
      const auto index = model.searchIndex.get();
      if (!index) return {};
      const auto inputs = model.searchInputs(AppModel::Copies::zuvir);
      return index->search(text, f, resultLimit, inputs.boosts, inputs.hidden);
    };
  }
}

ZuvirState::~ZuvirState() {
  *alive_ = false;
  cancelSearch();
  pageNameTask_.cancel();
}

std::vector<ZuvirEntry> ZuvirState::entries() const {
  if (const auto& open = sub.get()) return model_.entries(*open, false);
  return model_.entries(ZuvirCore::ZuvirRef::page(page.get()));
}

std::string ZuvirState::pageKey() const {
  const auto& open = sub.get();
  if (!open) return "page-" + std::to_string(page.get());
  if (const auto* folder = std::get_if<SubZuvir::Folder>(&open->wheel)) return "folder-" + folder->id.text();
  return "smart-" + std::string(std::get<ZuvirCore::SmartZuvir>(open->wheel).rawValue());
}

ZuvirState::Search ZuvirState::currentSearch() const { return {trimmedBlanks(query.get()), filter.get()}; }

void ZuvirState::cancelSearch() {
  // The member is emptied before the cancel, so a second call finds nothing left to cancel.
  if (auto task = std::exchange(searchTask_, nullptr)) task->cancel();
}

void ZuvirState::reset() {
  // The query is emptied before the filter changes, so a refresh set off by the filter finds no
  // text and starts no search.
  query = std::string();
  filter = ResultFilter::all;
  sub = std::nullopt;
  if (hoveredID.get()) hoveredID.set(std::nullopt);
  selected = 0;
  pickedID_.reset();
  cancelSearch();
  results = Rows();
  resultsFor = Search{};
  modifiers = heldKeys_();
  pageNameTask_.cancel();
  showsPageName = false;
}

void ZuvirState::flashPageName() {
  // Drops the earlier timer, which would otherwise hide the name too soon after a second flash.
  pageNameTask_.cancel();
  showsPageName = true;
  pageNameTask_ = ZuvirCore::MainLoop::after(pageNameSeconds, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (const auto on = alive.lock(); on && *on) showsPageName = false;
  });
}

void ZuvirState::cycleFilter(int by) {
  constexpr int count = static_cast<int>(ResultFilter::allCases.size());
  // Adding count keeps a step back in range, since % can be negative: from 0 by -1 with 5 filters,
  // -1 + 5 gives 4.
  const int at = ((static_cast<int>(filter.get().value) + by) % count + count) % count;
  filter = ResultFilter::allCases[static_cast<std::size_t>(at)];
}

void ZuvirState::refreshResults() {
  cancelSearch();
  const Search search = currentSearch();
  if (search.text.empty()) {
    show({}, search);
    return;
  }
  auto task = searcher_.background(search.text, search.filter.filter());
  searchTask_ = task;
  task->then([this, alive = std::weak_ptr<bool>(alive_), search](const Rows& rows) {
    const auto on = alive.lock();
    // Rows for a query or filter that has since changed are dropped.
    if (on && *on && currentSearch() == search) show(rows, search);
  });
}

void ZuvirState::finishSearch() {
  if (resultsAreCurrent()) return;
  cancelSearch();
  const Search search = currentSearch();
  show(search.text.empty() ? Rows() : searcher_.now(search.text, search.filter.filter()), search);
}

void ZuvirState::select(int index) {
  const auto& rows = results.get();
  if (index < 0 || index >= static_cast<int>(rows.size())) return;
  selected = index;
  pickedID_ = rows[static_cast<std::size_t>(index)].id;
}

void ZuvirState::show(Rows items, const Search& search) {
  results = std::move(items);
  resultsFor = search;
  // A row picked through select keeps the selection wherever it lands: picked at row 3 and now at
  // row 1, selected becomes 1. If it is gone, the pick is forgotten and row 0 is selected.
  if (pickedID_) {
    const auto& rows = results.get();
    const auto it = std::ranges::find(rows, *pickedID_, &ZuvirCore::LaunchItem::id);
    if (it != rows.end()) {
      selected = static_cast<int>(it - rows.begin());
      return;
    }
  }
  pickedID_.reset();
  selected = 0;
}

}  // namespace QuorvelleZuvir
