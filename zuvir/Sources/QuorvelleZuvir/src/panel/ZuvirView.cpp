/*
 * Works out what the wheel and its result list display, and turns input into changes of ZuvirState
 * or calls on the controller. The functions keep no view object: they take the state, entries or
 * settings as arguments, and share only a cache of name rooms and a stored flag for the space
 * hint. A query change passes from react through queryChanged to a background refresh. Firing the
 * selection instead completes the search first, then hides the controller and loads the item.
 */
#include "QuorvelleZuvir/ZuvirView.hpp"

#include <QSettings>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "ZuvirCore/Paths.hpp"

namespace QuorvelleZuvir {

namespace {

// The program's own defaults; tests move the home folder, so the file follows it.
QSettings defaults() {
  return QSettings(QString::fromStdString((ZuvirCore::Paths::supportDir() / "defaults.ini").string()),
                   QSettings::IniFormat);
}

// Compares the same three fields the hash reads, so equal keys hash alike. A field added to one
// must be weighed for the other.
bool same(const ZuvirCore::NameRing::Slot& a, const ZuvirCore::NameRing::Slot& b) {
  return a.key == b.key && a.type == b.type && a.missing == b.missing;
}

}  // namespace

bool ZuvirView::RoomsKey::operator==(const RoomsKey& other) const {
  return fullNames == other.fullNames && std::equal(slots.begin(), slots.end(), other.slots.begin(), other.slots.end(), same);
}

std::size_t ZuvirView::RoomsKeyHash::operator()(const RoomsKey& key) const noexcept {
  std::size_t h = key.slots.size();
  // Each slot packs into three bits before mixing: key and missing set without type give 1 | 4 =
  // 5. For a single such slot h goes from 1 to 1 * 31 + 5 = 36.
  for (const auto& s : key.slots)
    h = h * 31 + (static_cast<std::size_t>(s.key) | static_cast<std::size_t>(s.type) << 1 |
                  static_cast<std::size_t>(s.missing) << 2);
  return h * 31 + static_cast<std::size_t>(key.fullNames);
}

const ZuvirCore::NameRing& ZuvirView::nameRing() {
  static const ZuvirCore::NameRing ring(172, 58);
  return ring;
}

ZuvirView::RoomsCache& ZuvirView::roomsCache() {
  // Allocated and never deleted, so no destructor runs at exit while something might still use the
  // cache.
  static auto* cache = new RoomsCache;  // lives as long as the program
  return *cache;
}

std::vector<ZuvirCore::NameRoom> ZuvirView::nameRooms(const RoomsKey& key) {
  auto& cache = roomsCache();
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  auto rooms = nameRing().nameRooms(key.slots, key.fullNames);
  // The whole cache is dropped once it has grown past the limit, so it holds at most
  // roomsCacheLimit + 1 entries. Callers get copies, which the clearing leaves intact.
  if (cache.size() > roomsCacheLimit) cache.clear();
  cache.emplace(key, rooms);
  return rooms;
}

ZuvirView::Offset ZuvirView::ringOffset(int index, int count, double radius) {
  // Index 0 sits at the top and indices run clockwise, as y grows downward in Qt: with 4 entries,
  // index 0 gives (0, -radius) and index 1 gives (radius, 0). A count of 0 is treated as 1 to
  // avoid dividing by zero.
  const double angle = 2 * std::numbers::pi * index / std::max(count, 1) - std::numbers::pi / 2;
  return {radius * std::cos(angle), radius * std::sin(angle)};
}

// An ID that is no longer among the entries, such as one left from another page, gives no index.
std::optional<int> ZuvirView::hoveredIndex(const std::vector<ZuvirEntry>& entries,
                                           const std::optional<std::string>& hoveredID) {
  if (!hoveredID) return std::nullopt;
  const auto found = std::ranges::find(entries, *hoveredID, &ZuvirEntry::id);
  if (found == entries.end()) return std::nullopt;
  return static_cast<int>(found - entries.begin());
}

std::optional<std::string> ZuvirView::keyLabel(int index, bool numberKeys) {
  if (!numberKeys || index < 0 || index >= static_cast<int>(ZuvirController::numberKeyLabels.size()))
    return std::nullopt;
  return std::string(ZuvirController::numberKeyLabels[static_cast<std::size_t>(index)]);
}

std::string ZuvirView::emptyHint(const std::optional<SubZuvir>& sub) {
  if (!sub) return "Empty slot";
  return std::holds_alternative<SubZuvir::Folder>(sub->wheel) ? "Empty folder" : "Nothing here yet";
}

// The first match wins: hovered slot, open sub-wheel, flashed page name, empty page, then the
// typing hints. A hovered index outside the entries falls through to the later cases, but the
// caption stays bright.
ZuvirView::Caption ZuvirView::hubCaption(const ZuvirState& state, const AppModel& model,
                                         const std::vector<ZuvirEntry>& entries, std::optional<int> hovered,
                                         const ZuvirCore::ZuvirSettings& settings, bool hintSeen) {
  const auto& sub = state.sub.get();
  const bool bright = hovered || sub || state.showsPageName.get();
  const auto caption = [bright](std::string text) { return Caption{std::move(text), bright}; };
  if (hovered && *hovered >= 0 && *hovered < static_cast<int>(entries.size())) {
    const auto& slot = entries[static_cast<std::size_t>(*hovered)].slot;
    if (!slot) return caption(emptyHint(sub));
    return caption(model.slotTitle(slot));
  }
  if (sub) return caption(model.title(*sub));
  if (state.showsPageName.get()) return caption(model.config().page(state.page.get()).name);
  if (std::ranges::none_of(entries, [](const ZuvirEntry& e) { return e.slot.has_value(); }))
    return caption("Empty page. Fill it in Library \u25B8 Zuvir.");
  if (settings.numberKeys && !hintSeen) return caption("Type to search. Space for numbers.");
  return caption("Type to search");
}

ZuvirView::ListMode ZuvirView::resultsListMode(const ZuvirState& state) {
  // Rows stay listed even when they answer an older search, so the list does not blink while the
  // next one runs.
  if (!state.results.get().empty()) return {ListMode::rows, {}};
  // The first search is still pending here, so the list stays blank instead of claiming "No
  // matches" too early.
  if (!state.resultsAreCurrent() && state.resultsFor.get().text.empty()) return {ListMode::blank, {}};
  const bool typed = !state.currentSearch().text.empty();
  return {ListMode::empty, typed ? "No matches" : "Type a name or a number"};
}

// Only a space typed as the first character into an empty query counts; "a" becoming "a " does
// not.
bool ZuvirView::seesSpaceHint(const std::string& before, const std::string& after, bool numberKeys) {
  return numberKeys && before.empty() && after.starts_with(' ');
}

bool ZuvirView::spaceHintSeen() { return defaults().value(QStringLiteral("spaceSearchHintSeen")).toBool(); }

void ZuvirView::setSpaceHintSeen() { defaults().setValue(QStringLiteral("spaceSearchHintSeen"), true); }

void ZuvirView::queryChanged(ZuvirState& state, const std::string& before, const std::string& after,
                             bool numberKeys) {
  state.refreshResults();
  if (seesSpaceHint(before, after, numberKeys)) setSpaceHintSeen();
}

void ZuvirView::hover(ZuvirState& state, const std::string& entryID, bool entered) {
  if (entered) {
    state.hoveredID.set(entryID);
  } else if (state.hoveredID.get() == entryID) {
    // Clears only the entry's own hover: if B is entered before A reports leaving, B stays
    // hovered.
    state.hoveredID.set(std::nullopt);
  }
}

void ZuvirView::move(ZuvirState& state, int step) {
  const int count = static_cast<int>(state.results.get().size());
  if (count == 0) return;
  // Wraps at both ends: with 5 rows, -1 from row 0 selects row 4. Going through select also
  // records the pick, so it survives the next results.
  state.select(((state.selected.get() + step) % count + count) % count);
}

void ZuvirView::chooseFilter(ZuvirState& state, ResultFilter filter) {
  if (state.filter.get() == filter) return;
  state.filter = filter;
}

std::vector<ZuvirCore::Subscription> ZuvirView::react(ZuvirState& state, std::function<bool()> numberKeys) {
  std::vector<ZuvirCore::Subscription> out;
  // Shared by the two callbacks below: the first stores the old query before the change, the
  // second reads it afterwards. The callbacks hold state by reference, so the subscriptions must
  // not outlive it. numberKeys is asked at each change, so a changed setting takes effect.
  auto before = std::make_shared<std::string>();
  out.push_back(state.query.observe([before](const std::string& current, const std::string&) { *before = current; },
                                    [&state, before, numberKeys](const std::string& after) {
                                      queryChanged(state, *before, after, numberKeys());
                                    }));
  out.push_back(state.filter.observe([&state](const ResultFilter&) { state.refreshResults(); }));
  return out;
}

void ZuvirView::fireSelection(ZuvirController& controller, const Modifiers& held) {
  auto& state = controller.state;
  // Without this, firing right after typing could load a row from the previous query.
  state.finishSearch();
  const auto& rows = state.results.get();
  const int at = state.selected.get();
  if (at < 0 || at >= static_cast<int>(rows.size())) return;
  // Copied because rows refers into the state, where replacing the results during the hide would
  // leave a reference dangling.
  const std::string id = rows[static_cast<std::size_t>(at)].id;
  fireResult(controller, id, held);
}

void ZuvirView::fireResult(ZuvirController& controller, const std::string& itemID, const Modifiers& held) {
  auto& model = controller.model();
  const auto placement = model.config().placement(model.item(itemID), placementKeys(held));
  controller.hide();
  model.load(itemID, controller.center, placement);
}

void ZuvirView::pressForAccessibility(ZuvirController& controller, const ZuvirEntry& entry, int index) {
  // Passes no held keys, so the press acts as a plain one whatever the keyboard state.
  controller.activate(entry.slot, index, Modifiers{});
}

}  // namespace QuorvelleZuvir
