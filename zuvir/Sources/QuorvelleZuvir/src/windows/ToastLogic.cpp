/*
 * Decides what a toast says, how long it stays, where it goes and when it changes phase, with no
 * toolkit code of its own. A show stores the message and phase in the observable Model, drives the
 * panel through its interface and sets a timer for leaving; the timer starts a fade, and the end
 * of the fade hides the panel. Delayed steps hold the state weakly and carry the generation they
 * were made in, so a newer toast makes older steps do nothing. ToastRules holds the plain
 * calculations for time, radius and placement.
 */
#include "QuorvelleZuvir/ToastLogic.hpp"

#include <algorithm>

#include "ZuvirCore/Text.hpp"

namespace QuorvelleZuvir {

// Loading and failed wrap the text, so "Bass" reads "Loading Bass…" or "Couldn't load Bass"; the
// other kinds show it as it is.
std::string ToastMessage::headline() const {
  switch (kind) {
    case Kind::loading:
      return "Loading " + text + "\u2026";
    case Kind::failed:
      return "Couldn't load " + text;
    case Kind::done:
    case Kind::problem:
    case Kind::notice:
      break;
  }
  return text;
}

// Capped at half the shorter side: a radius of 200 on a 300 by 40 shape becomes 20, a full pill.
double ToastShape::cornerRadius(double width, double height) const {
  return std::min(radius, std::min(width, height) / 2);
}

namespace ToastRules {

// In seconds. The long time for loading is an upper limit, as a later toast replaces it sooner.
double duration(const ToastMessage& message) {
  switch (message.kind) {
    case ToastMessage::Kind::loading:
      return 20;
    case ToastMessage::Kind::done:
      return 0.9;
    case ToastMessage::Kind::failed:
    case ToastMessage::Kind::problem:
      return 3.5;
    case ToastMessage::Kind::notice:
      break;
  }
  const double characters = static_cast<double>(ZuvirCore::Text::characters(message.text).size());
  // Forty characters a second within limits: 60 characters give 1.5 and are raised to 2.2, 120
  // give 3, and 400 give 10 and are cut to 6.
  return std::clamp(characters / 40, 2.2, 6.0);
}

double radius(const ToastMessage& message) {
  const bool long_ = message.kind == ToastMessage::Kind::notice &&
                     ZuvirCore::Text::characters(message.text).size() >= longNotice;
  return long_ ? 20 : 200;
}

double fadeSeconds(bool reduceMotion) { return reduceMotion ? 0.16 : 0.18; }

ZuvirPlatform::Rect frame(ScreenPoint point, const std::vector<Screen>& screens, std::size_t primary) {
  return centredFrame(point, panelWidth, panelHeight, screens, primary);
}

ZuvirPlatform::Rect centredFrame(ScreenPoint point, double width, double height, const std::vector<Screen>& screens,
                                 std::size_t primary) {
  ZuvirPlatform::Rect out{point.x - width / 2, point.y - height / 2, width, height};
  if (screens.empty()) return out;
  const auto holds = [&](const Screen& s) {
    const auto& f = s.frame;
    // The right and bottom edges are left out, so x = 1920 between two 1920-wide screens belongs
    // to the second one alone.
    return point.x >= f.x && point.x < f.x + f.width && point.y >= f.y && point.y < f.y + f.height;
  };
  const auto found = std::find_if(screens.begin(), screens.end(), holds);
  // A point on no screen falls back to the primary one. The index is cut to the last screen, and
  // the empty list was dealt with above, so size() - 1 cannot wrap.
  const Screen& screen = found != screens.end() ? *found : screens[std::min(primary, screens.size() - 1)];
  const auto& area = screen.available;
  // The y axis runs downwards here, so the top edge is the area's smallest
  // y: clamping to the bottom first and to the top last lets the top win,
  // as the right edge wins by clamping to it last.
  out.x = std::min(area.x + area.width - width, std::max(out.x, area.x));
  // With an area from y 30 and 1000 high, a panel 112 high centred on y 40 would start at -16 and
  // is moved to 30.
  out.y = std::max(area.y, std::min(out.y, area.y + area.height - height));
  return out;
}

}  // namespace ToastRules

struct ToastLogic::State : std::enable_shared_from_this<State> {
  PanelMaker makePanel;
  std::shared_ptr<ToastDesk> desk;
  Model model;
  // Declared after the model it is given a reference to, so it is destroyed before it.
  std::unique_ptr<ToastPanel> panel;
  ZuvirCore::Timer hideWork;
  // Where the last loading toast went; a later toast without a place of its own appears there.
  std::optional<ScreenPoint> anchor;
  std::uint64_t generation = 0;
  // Stays true during the fade-out, until the panel is really hidden.
  bool onScreen = false;

  static Animation messageAnimation(bool reduce) {
    return reduce ? Animation::timing({0, 0, 1, 1}, 0.01) : Tokens::Motion::state;
  }
  static Animation phaseAnimation(bool reduce) { return reduce ? Tokens::Motion::crossfade : Tokens::Motion::appear; }

  template <typename T, typename Value>
  void store(ZuvirCore::Observable<T>& field, Value value, std::optional<Animation> animation) {
    // Observers read the animation while set() runs, so it is valid for this one change and
    // cleared before the next.
    model.animation = animation;
    field.set(std::move(value));
    model.animation.reset();
  }

  // Fades the panel's alpha; `then` runs on the main loop when the fade is
  // over.
  void fade(double target, bool reduce, std::function<void()> then) {
    const double seconds = ToastRules::fadeSeconds(reduce);
    panel->fadeAlpha(target, seconds);
    // The timer is not kept, so `then` cannot be called off from here and must check for itself
    // whether it is still wanted.
    if (then) ZuvirCore::MainLoop::after(seconds, std::move(then));
  }

  void show(const ToastMessage& message, std::optional<ScreenPoint> near) {
    const std::uint64_t captured = ++generation;
    const bool reduce = desk->reduceMotion();
    if (!panel) panel = makePanel(model);

    if (message.kind == ToastMessage::Kind::loading) anchor = near ? *near : desk->pointer();
    // The given place comes first, then the anchor, then the pointer. A load begun at (500, 300)
    // thus has its result shown there even if the pointer has moved on.
    const ScreenPoint point = near ? *near : anchor ? *anchor : desk->pointer();
    const auto frame = ToastRules::frame(point, desk->screens(), desk->primary());

    std::weak_ptr<State> weak = weak_from_this();
    if (onScreen) {
      // In place: a fade-out under way turns back.
      panel->setFrame(frame);
      store(model.message, message, messageAnimation(reduce));
      store(model.phase, ToastPhase::shown, phaseAnimation(reduce));
      fade(1.0, reduce, nullptr);
    } else {
      // The start state is stored unanimated while the window is hidden, and alpha is put back to
      // 1 because the last fade left it at 0.
      store(model.message, message, std::nullopt);
      store(model.phase, ToastPhase::entering, std::nullopt);
      panel->setAlpha(1.0);
      panel->setFrame(frame);
      panel->orderFront();
      onScreen = true;
      // Waits for a turn of the main loop, so that the view first exists in the entering phase and
      // has a change to animate.
      ZuvirCore::MainLoop::current().post([weak, captured, reduce] {
        const auto self = weak.lock();
        if (!self || self->generation != captured) return;
        self->store(self->model.phase, ToastPhase::shown, phaseAnimation(reduce));
      });
    }

    hideWork.cancel();
    hideWork = ZuvirCore::MainLoop::after(ToastRules::duration(message), [weak, captured, reduce] {
      const auto self = weak.lock();
      if (!self || self->generation != captured || !self->panel) return;
      // The phase change and the fade run side by side. A loading toast is hidden about 20.18
      // seconds after its show: 20 of waiting and 0.18 of fading.
      self->store(self->model.phase, ToastPhase::leaving, phaseAnimation(reduce));
      self->fade(0.0, reduce, [weak, captured] {
        const auto again = weak.lock();
        if (!again || again->generation != captured) return;
        again->panel->orderOut();
        again->onScreen = false;
      });
    });
  }
};

ToastLogic::ToastLogic(PanelMaker makePanel, std::shared_ptr<ToastDesk> desk) : state_(std::make_shared<State>()) {
  state_->makePanel = std::move(makePanel);
  state_->desk = std::move(desk);
}

// A step already posted finds the weak pointer empty once the state has gone.
ToastLogic::~ToastLogic() { state_->hideWork.cancel(); }

void ToastLogic::show(const ToastMessage& message, std::optional<ScreenPoint> near) { state_->show(message, near); }

ToastLogic::Model& ToastLogic::model() { return state_->model; }
std::optional<ScreenPoint> ToastLogic::anchor() const { return state_->anchor; }
std::uint64_t ToastLogic::generation() const { return state_->generation; }
bool ToastLogic::onScreen() const { return state_->onScreen; }

}  // namespace QuorvelleZuvir
