/*
 * Runs the wheel: opening and closing it, turning pages, entering folders, and acting on keys,
 * scrolls and chosen bubbles. The methods mostly write to `state`, which the views observe, so the
 * order of those writes decides what the views animate. A showing goes from show through present,
 * which builds the panel on first need, places it, marks the wheel visible and installs the key
 * monitor; hide takes these last steps back. A key press goes through keyAction, which only
 * decides, and then handleKey carries the decision out.
 */
#include "QuorvelleZuvir/ZuvirController.hpp"

#include <algorithm>
#include <cmath>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/FrameProbe.hpp"
#include "QuorvelleZuvir/Toast.hpp"
#include "QuorvelleZuvir/Windows.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ZuvirConfig;

// Decides without touching any state. With number keys on, the key at index 2 fires bubble 2 of 8,
// but is swallowed when there are only 2 entries. A default KeyAction is returned for keys the
// wheel has no use for.
KeyAction keyAction(const WheelKey& key, bool searching, bool numberKeys, int entryCount) {
  using Kind = KeyAction::Kind;
  const auto& m = key.modifiers;
  const auto number = std::ranges::find(ZuvirController::numberKeyCodes, key.code);
  // Shift, Option and Command are let through because they choose the placement of the load;
  // Control, or a search in progress, leaves the digit alone.
  if (number != ZuvirController::numberKeyCodes.end() && numberKeys && !searching && !m.control) {
    const int index = static_cast<int>(number - ZuvirController::numberKeyCodes.begin());
    // Held keys fire once; a key past the last bubble is still the wheel's.
    if (key.isRepeat || index >= entryCount) return {Kind::swallow, 0};
    return {Kind::fire, index};
  }
  switch (key.name) {
    case WheelKey::Name::left:
    case WheelKey::Name::right:
      if (m.shift || m.control || m.option || m.command || searching) return {};
      if (key.isRepeat) return {Kind::swallow, 0};
      return {Kind::flip, key.name == WheelKey::Name::left ? -1 : 1};
    case WheelKey::Name::tab:
    case WheelKey::Name::backtab: {
      if (m.control || m.option || m.command) return {};
      // Qt usually reports Shift+Tab as Backtab, so either sign of it steps backwards.
      const int step = m.shift || key.name == WheelKey::Name::backtab ? -1 : 1;
      // Held Tab keeps stepping the filters but turns one page per press.
      if (searching) return {Kind::cycleFilter, step};
      if (key.isRepeat) return {Kind::swallow, 0};
      return {Kind::flip, step};
    }
    case WheelKey::Name::other: break;
  }
  return {};
}

ZuvirController& ZuvirController::shared() {
  static auto* controller = new ZuvirController();  // lives as long as the program
  return *controller;
}

ZuvirController::ZuvirController() : ZuvirController(Environment{}) {}

ZuvirController::ZuvirController(Environment environment)
    : state(environment.model ? *environment.model : AppModel::shared(), environment.searcher, environment.heldKeys),
      model_(environment.model ? *environment.model : AppModel::shared()),
      env_(std::move(environment)) {
  if (!env_.desk) env_.desk = std::make_shared<QtToastDesk>();
  if (!env_.heldKeys) env_.heldKeys = heldModifiers;
  if (!env_.openLibrary) {
    env_.openLibrary = [](ZuvirCore::SidebarSelection selecting, int slot, ZuvirCore::ZuvirRef ref) {
      WindowManager::shared().openLibrary(selecting, slot, ref);
    };
  }
}

ZuvirController::~ZuvirController() {
  *alive_ = false;
  pendingShow.cancel();
  removeKeyMonitor();
  keyMonitor_.reset();
  panel.reset();
}

void ZuvirController::prepare() {
  if (panel) return;
  panel = env_.makePanel ? env_.makePanel(*this) : makePanel();
  if (!panel) return;
  // Losing key status (a click anywhere else) closes the wheel.
  panel->onResign = [this, alive = std::weak_ptr<bool>(alive_)] {
    // Posted, not called directly, because the panel resigns from inside its own event handlers;
    // hiding waits until the handler has returned.
    ZuvirCore::MainLoop::current().post([this, alive] {
      if (const auto on = alive.lock(); on && *on) hide();
    });
  };
  const double s = side(model_.settings().zuvirScale);
  // The size is set before warming up, since warmUp moves the panel and puts this geometry back
  // afterwards.
  panel->setFrame({0, 0, s, s});
  panel->warmUp([] { FrameProbe::note("prepared"); });
}

// An immediate showing replaces a delayed one. The live context is refreshed only after the wheel
// has been presented.
void ZuvirController::show(std::optional<ScreenPoint> at, std::optional<std::string> query) {
  pendingShow.cancel();
  pendingShow = {};
  present(at ? *at : env_.desk->pointer(), std::move(query));
  model_.refreshLiveContext();
}

void ZuvirController::show(ScreenPoint at, double after) {
  pendingShow.cancel();
  // Negative delays become 0 and the rest are cut to whole milliseconds: 0.2509 becomes 0.25.
  const double wait = std::floor(std::max(after, 0.0) * 1000) / 1000;
  pendingShow = ZuvirCore::MainLoop::after(wait, [this, alive = std::weak_ptr<bool>(alive_), at] {
    const auto on = alive.lock();
    if (!on || !*on) return;
    pendingShow = {};
    // Checked when the delay ends, not when it starts: the wheel may have opened meanwhile, or
    // Live may no longer be in front.
    if (!state.visible.get() && model_.liveFrontmost.get()) show(at);
  });
}

void ZuvirController::hide() {
  // Comes before the visibility check, so hiding a closed wheel still calls off a delayed showing.
  pendingShow.cancel();
  pendingShow = {};
  if (!state.visible.get()) return;
  // Cleared before the panel goes, so a hide posted as the panel loses focus finds nothing left to
  // do.
  state.visible = false;
  if (panel) panel->orderOut();
  removeKeyMonitor();
}

// While searching, the selected row decides and the hovered bubble is ignored. A selection outside
// the results, an empty slot or a hovered id that isn't in `in` gives no target.
std::optional<std::string> ZuvirController::targetItemID(const std::vector<ZuvirEntry>& in) const {
  if (!state.query.get().empty()) {
    const auto& rows = state.results.get();
    const int at = state.selected.get();
    if (at < 0 || at >= static_cast<int>(rows.size())) return std::nullopt;
    return rows[static_cast<std::size_t>(at)].id;
  }
  const auto& hovered = state.hoveredID.get();
  if (!hovered) return std::nullopt;
  const auto entry = std::ranges::find(in, *hovered, &ZuvirEntry::id);
  if (entry == in.end() || !entry->slot) return std::nullopt;
  return entry->slot->itemID();
}

// The slot is read through a reference during the whole call, while open and hide can make the
// views rebuild their entries. Callers therefore pass a slot from a copy of their own. Without
// flags, the keys held at this moment count.
void ZuvirController::activate(const std::optional<ZuvirCore::Slot>& slot, int index, std::optional<Modifiers> flags) {
  if (!slot) {
    // An empty placeholder inside a folder or smart wheel has no slot to fill.
    if (state.sub.get()) return;
    const int page = state.page.get();
    hide();
    env_.openLibrary(ZuvirCore::SidebarSelection::zuvir(), index, ZuvirCore::ZuvirRef::page(page));
    return;
  }
  std::visit(
      [&](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, ZuvirCore::Slot::Item>) {
          const auto keys = placementKeys(flags ? *flags : env_.heldKeys());
          // Settled before hiding, so the choice rests on the keys held when the bubble was
          // chosen.
          const auto placement = model_.config().placement(model_.item(content.id), keys);
          hide();
          model_.load(content.id, center, placement);
        } else if constexpr (std::is_same_v<T, ZuvirCore::Slot::Folder>) {
          open(SubZuvir::folder(content.id));
        } else {
          open(SubZuvir::smart(content));
        }
      },
      slot->content);
}

void ZuvirController::flip(int by) {
  if (!state.visible.get() || !state.query.get().empty() || by == 0) return;
  // The direction follows the sign of `by`, not a comparison of page numbers as in go(int).
  go(ZuvirConfig::page(state.page.get(), by), by > 0 ? 1 : -1);
}

void ZuvirController::go(int toPage) {
  if (!state.visible.get() || !state.query.get().empty()) return;
  const int current = state.page.get();
  // Going to the current page does nothing unless a sub-wheel is open; then it closes the
  // sub-wheel and shows its page.
  if (toPage == current && !state.sub.get()) return;
  go(ZuvirConfig::clampedPage(toPage), toPage < current ? -1 : 1);
}

void ZuvirController::go(int to, int direction) {
  state.motion->kind = BubbleMotion::Kind::flipping(direction);
  // The views animate the change themselves (the page token, or a
  // cross-fade under reduce motion) from the motion kind set above.
  state.sub = std::nullopt;
  // The hovered id belongs to the ring being replaced.
  if (state.hoveredID.get()) state.hoveredID.set(std::nullopt);
  state.page = to;
  state.flashPageName();
  ZuvirConfig next = model_.config();
  // Stored in the config because present opens the wheel on activePage.
  next.activePage = ZuvirConfig::clampedPage(to);
  model_.setConfig(std::move(next));
}

// Passing nullopt returns to the page underneath. The motion is set first because the observers of
// `sub` read it.
void ZuvirController::open(std::optional<SubZuvir> sub) {
  state.motion->kind = BubbleMotion::Kind::fading();
  state.sub = std::move(sub);
  if (state.hoveredID.get()) state.hoveredID.set(std::nullopt);
}

// Each press undoes one layer: with a query typed inside an open folder, the first clears the
// query, the second leaves the folder and the third closes the wheel.
void ZuvirController::escape() {
  if (!state.query.get().empty()) {
    state.query = std::string();
    return;
  }
  if (state.sub.get()) {
    open(std::nullopt);
    return;
  }
  hide();
}

void ZuvirController::present(ScreenPoint at, std::optional<std::string> query) {
  const double scale = model_.settings().zuvirScale;
  prepare();
  if (!panel) return;
  const double s = side(scale);
  const auto frame = ToastRules::centredFrame(at, s, s, env_.desk->screens(), env_.desk->primary());
  // Taken from the frame and not from `at`, so loads use the centre of the wheel as placed: a
  // frame at x 100 with side 400 gives 300.
  center = {frame.x + s / 2, frame.y + s / 2};

  state.reset();
  // The page is set before `visible`, since the view swaps rings at once while hidden and would
  // animate the change otherwise.
  state.page = ZuvirConfig::clampedPage(static_cast<int>(model_.config().activePage));
  swipe = {};

  panel->setFrame(frame);
  // Counts showings, so observers see a new value even when the wheel opens on the same page;
  // HeldTarget drops its old item on it.
  state.shownAt = state.shownAt.get() + 1;
  state.visible = true;
  panel->orderFront();
  // Presenting again while the wheel is open keeps the monitor already installed.
  if (!monitoring_) installKeyMonitor();

  if (query) {
    state.query = std::move(*query);
    state.refreshResults();
  }
}

void ZuvirController::modifiersChanged(const Modifiers& held) {
  if (!state.visible.get()) return;
  state.modifiers = held;
}

// Returns true when the key is used up, which stops the event from reaching the panel's view.
bool ZuvirController::handleKey(const WheelKey& key) {
  if (!state.visible.get()) return false;
  const auto entries = state.entries();
  const auto action = keyAction(key, !state.query.get().empty(), model_.settings().numberKeys,
                                static_cast<int>(entries.size()));
  switch (action.kind) {
    case KeyAction::Kind::pass: return false;
    case KeyAction::Kind::swallow: return true;
    case KeyAction::Kind::fire: {
      Modifiers flags = key.modifiers;
      flags.control = false;
      // The index is in range because keyAction checked it against the size of this same list.
      activate(entries[static_cast<std::size_t>(action.value)].slot, action.value, flags);
      return true;
    }
    case KeyAction::Kind::flip: flip(action.value); return true;
    case KeyAction::Kind::cycleFilter: state.cycleFilter(action.value); return true;
  }
  return false;
}

// Scrolling during a search is passed on to the view. Otherwise the event is consumed even when
// the swipe hasn't yet gathered enough for a page turn.
bool ZuvirController::handleScroll(const Scroll& scroll) {
  if (!state.visible.get() || !state.query.get().empty()) return false;
  if (const auto step = swipe.feed(scroll.dx, scroll.dy, scroll.phase, scroll.time)) flip(*step);
  return true;
}

}  // namespace QuorvelleZuvir
