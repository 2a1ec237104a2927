/*
 * Shows the state of the hot key, the Live script and the Live connection as rows, with an error
 * banner, setup steps and a form that holds them. statusRows turns the model into plain contents,
 * and AbletonStatusRows repeats that on each watched change and hands the results to its rows by
 * position. When asked to, it wraps rows in ArrivingBox, which fades and lifts them into place by
 * sampling an ArrivalTrack on a repeating timer. Clicks go back to the model, whose notices then
 * bring the new state to the rows.
 */
#include "QuorvelleZuvir/StatusRows.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/GroupedForm.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirPlatform/Accessibility.hpp"

namespace QuorvelleZuvir {

using State = ScriptInstaller::State;

namespace {

constexpr double cardRise = 6;  // points a card waits below its place
constexpr int cardMargin = 10;
// Serves as both the first delay and the repeat interval of the arrival timer, about 16.7 ms.
constexpr double frameSeconds = 1.0 / 60;

// Plain text is set explicitly because a QLabel otherwise guesses, and a detail or error
// containing something like a tag would be drawn as rich text.
QLabel* textLabel(TextStyle style, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(font(style));
  label->setTextFormat(Qt::PlainText);
  setTextColor(*label, colour);
  return label;
}

}  // namespace

// --- arrival ----------------------------------------------------------------------

double Arrival::shift() const { return shown ? 0 : PixelShift::offset(reduceMotion ? 0 : rise, displayScale); }

// With reduced motion the piece crossfades in place, since shift() then asks for an offset of 0 as
// well.
const Animation& Arrival::animation() const {
  return reduceMotion ? Tokens::Motion::crossfade : Tokens::Motion::reveal;
}

// Changes the target without a jump. When shown flips midway, the fade starts from the present
// look: a piece at opacity 0.5 goes back from 0.5, not from 1.
void ArrivalTrack::update(const Arrival& next, Clock::time_point now) {
  const bool turned = next.shown != arrival_.shown;
  // Must run before arrival_ and started_ are replaced, because look() computes from both. If
  // shown stays the same, the clock isn't restarted and only the settings change.
  if (turned) from_ = look(now);
  arrival_ = next;
  if (turned) started_ = now;
}

// Gives the look for any moment without changing the track. With no start time the target applies
// at once; during the delay the old look holds.
ArrivalTrack::Look ArrivalTrack::look(Clock::time_point now) const {
  const Look to{arrival_.opacity(), arrival_.shift()};
  if (!started_) return to;
  const Animation& animation = arrival_.animation();
  const double seconds = std::chrono::duration<double>(now - *started_).count() - arrival_.delay();
  if (seconds <= 0) return from_;
  const double length = animation.duration();
  // Also covers a duration of 0: the target is returned here, before the division below.
  if (seconds >= length) return to;
  const double p = animation.progress(seconds / length);
  // Linear blend by the eased progress. From opacity 0 and shift 6 to opacity 1 and shift 0, p =
  // 0.25 gives opacity 0.25 and shift 4.5.
  return {from_.opacity + (to.opacity - from_.opacity) * p, from_.shift + (to.shift - from_.shift) * p};
}

// Counts the delay as running, so the timer keeps going for a piece that hasn't begun to move.
bool ArrivalTrack::running(Clock::time_point now) const {
  if (!started_) return false;
  const double seconds = std::chrono::duration<double>(now - *started_).count();
  return seconds < arrival_.delay() + arrival_.animation().duration();
}

// Starts out not shown. The scale of 1 is a placeholder that arrival() replaces with the widget's
// own ratio at the first setShown. The content's size policy is copied because the outer layout
// sees only this box.
ArrivingBox::ArrivingBox(QWidget* content, int index, double rise, QWidget* parent)
    : QWidget(parent),
      content_(content),
      track_(Arrival{false, index, rise, DisplaySettings::shared().reduceMotion(), 1}) {
  content_->setParent(this);
  setSizePolicy(content_->sizePolicy());
  apply();
}

// The timer's callback captures this, so it has to end before the box does.
ArrivingBox::~ArrivingBox() { frames_.cancel(); }

// Keeps index and rise but reads the motion setting and pixel ratio afresh, so a change to either
// is picked up at the next setShown.
Arrival ArrivingBox::arrival(bool shown) const {
  Arrival a = track_.arrival();
  a.shown = shown;
  a.reduceMotion = DisplaySettings::shared().reduceMotion();
  a.displayScale = devicePixelRatioF();
  return a;
}

// Without animation, the timer is stopped and a new track takes the place of the old one, which
// drops any move under way. With animation, the existing track is kept so that it can turn around
// midway.
void ArrivingBox::setShown(bool shown, bool animated) {
  const auto& loop = ZuvirCore::MainLoop::current();
  if (!animated) {
    frames_.cancel();
    track_ = ArrivalTrack(arrival(shown));
    apply();
    return;
  }
  track_.update(arrival(shown), loop.now());
  apply();
  // A timer that is still pending is reused; a second one would redraw the same track twice per
  // frame.
  if (!frames_.pending() && track_.running(loop.now())) {
    frames_ = ZuvirCore::MainLoop::current().schedule(
        ZuvirCore::MainLoop::Duration(frameSeconds),
        [this] {
          apply();
          if (!track_.running(ZuvirCore::MainLoop::current().now())) frames_.cancel();
        },
        ZuvirCore::MainLoop::Duration(frameSeconds));
  }
}

// Brings the content in line with the track at this moment. It is called for each frame, on resize
// and directly from setShown, and repeating it does no harm.
void ArrivingBox::apply() {
  look_ = track_.look(ZuvirCore::MainLoop::current().now());
  // An effect only while the piece is not wholly there: a widget drawn
  // through an opacity effect inside another one's (a row's fading mark in
  // this card) stops being painted once the scroll area around them moves,
  // so a piece that has arrived keeps none.
  if (look_.opacity < 1) {
    if (!fade_) {
      fade_ = new QGraphicsOpacityEffect(content_);
      content_->setGraphicsEffect(fade_);
    }
    fade_->setOpacity(look_.opacity);
  } else if (fade_) {
    content_->setGraphicsEffect(nullptr);  // deletes it
  }
  // Only the content moves; the box keeps its place in the layout, so neighbours stay still. The
  // shift is rounded to whole units, 4.5 becoming 5, and content pushed past the lower edge is
  // clipped by the box.
  content_->setGeometry(0, static_cast<int>(std::lround(look_.shift)), width(), height());
}

// The box has no layout of its own, so without this the content would keep its old size.
void ArrivingBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply();
}

bool ArrivingBox::event(QEvent* event) {
  // The box places its content by hand, so when the content's size changes
  // (a detail that now wraps to two lines) Qt asks this box to lay out
  // again, and nothing would tell the layout holding the box: it would keep
  // the old height and cut the text. Passed up, the column makes room.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

QSize ArrivingBox::sizeHint() const { return content_->sizeHint(); }
QSize ArrivingBox::minimumSizeHint() const { return content_->minimumSizeHint(); }
// Passed on with heightForWidth so the outer layout can ask how tall wrapped text gets at a given
// width; a plain QWidget would answer that height doesn't depend on width.
bool ArrivingBox::hasHeightForWidth() const { return content_->hasHeightForWidth(); }
int ArrivingBox::heightForWidth(int width) const { return content_->heightForWidth(width); }

// --- what the rows say ----------------------------------------------------------------

std::string connectionDetail(const LiveConnection& connection) {
  using Kind = LiveConnection::Kind;
  switch (connection.kind) {
    case Kind::connected:
      // Scanning wins over the version: the script number appears only once indexing is over. A
      // connection with no status yet leaves the version part empty.
      if (connection.status && connection.status->scanning) return "Connected. Indexing…";
      return "Connected · script " + (connection.status ? connection.status->scriptVersion : std::string());
    case Kind::outdatedScript: return "Restart Live to finish updating the script.";
    case Kind::notRunning: return "Live isn't open.";
    case Kind::noScript: return "Live is open. QuorvelleZuvir isn't picked as a Control Surface yet.";
    case Kind::denied: return "Restart Live so the script picks up this app's key.";
    case Kind::untrusted: return "Something other than the Live script is answering. Restart Live and try again.";
  }
  return {};
}

// The order is fixed as access, script, connection, because AbletonStatusRows attaches its click
// handlers by index. An action given here is only an offer: display() hides it when the row is ok.
std::array<StatusRowContent, 3> statusRows(const AppModel& model) {
  const bool granted = model.accessibilityGranted.get();
  // X11 asks no permission to watch the pointer or hold a key: the row says
  // what the gestures and the hot key rely on instead.
  StatusRowContent access{
      "Mouse and hot key", granted,
      granted ? "The X server reports the double right-click and the hot key; no permission is needed."
              : "The X server does not report the mouse buttons or the hot key to Quorvelle Zuvir.",
      std::nullopt};

  const State state = model.scriptState.get();
  StatusRowContent script{"Live script", state == State::installed, {}, std::nullopt};
  switch (state) {
    case State::notInstalled:
      script.detail = "Copies a small script into the Remote Scripts folder of Live's User Library.";
      script.action = "Install";
      break;
    case State::outdated:
      script.detail = "An older version is installed. Update it, then restart Live.";
      script.action = "Update";
      break;
    case State::installed:
      script.detail = "Installed in your User Library's Remote Scripts folder.";
      script.action = "Install";
      break;
    // No action is set, so the row has no button until the check has an answer.
    case State::checking: script.detail = "Checking…"; break;
  }

  const LiveConnection& connection = model.connection.get();
  StatusRowContent live{"Live connection", connection.isConnected(), connectionDetail(connection),
                        std::string("Check")};
  return {access, script, live};
}

// While the state is checking or notInstalled, the remove button stays disabled.
bool removeEnabled(State state) { return state == State::outdated || state == State::installed; }

// --- one row ----------------------------------------------------------------------

StatusRow::StatusRow(QWidget* parent) : QWidget(parent) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(12);
  icon_ = new QLabel(this);
  icon_->setFixedSize(20, 20);
  line->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  title_ = textLabel(TextStyle::headline, Greys::primary, this);
  detail_ = textLabel(TextStyle::caption, Greys::secondary, this);
  detail_->setWordWrap(true);
  column->addWidget(title_);
  column->addWidget(detail_);
  line->addLayout(column, 1);
  action_ = new QPushButton(this);
  line->addWidget(action_, 0, Qt::AlignVCenter);
  // onAction is read at the click, so it can be set or replaced after the row is built; an empty
  // one makes the click do nothing.
  connect(action_, &QPushButton::clicked, this, [this] {
    if (onAction) onAction();
  });
}

void StatusRow::display(const StatusRowContent& content) {
  title_->setText(qs(content.title));
  detail_->setText(qs(content.detail));
  // ok_ is empty before the first call, so the mark is drawn then whichever value comes. Later
  // calls with the same value leave icon and fade alone, which keeps unrelated refreshes from
  // restarting the fade.
  if (ok_ != content.ok) {
    // A change of state fades the new mark in; the first one just shows.
    if (ok_) fadeInState(*icon_);
    ok_ = content.ok;
    const QColor colour = QColor::fromRgb(content.ok ? Signal::success : Greys::secondary);
    icon_->setPixmap(symbolIcon(content.ok ? "checkmark.circle.fill" : "circle.dashed", colour, 20).pixmap(20, 20));
    icon_->setAccessibleName(content.ok ? QStringLiteral("Done") : QStringLiteral("Not done"));
  }
  // The button needs both an unfinished state and an action. An installed script carries the text
  // "Install" but is ok, so its button is hidden.
  const bool withAction = !content.ok && content.action.has_value();
  if (content.action) action_->setText(qs(*content.action));
  action_->setVisible(withAction);
}

// Fades a view from clear to opaque, reusing an opacity effect that is already on it. The view
// must not rely on another kind of graphics effect, since setting this one replaces it.
void fadeInState(QWidget& view) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&view);
    view.setGraphicsEffect(effect);
  }
  // One fade per view, owned by its effect and reused: a second change of
  // state restarts it rather than racing a first that deletes itself.
  auto* fade = effect->findChild<QPropertyAnimation*>(QStringLiteral("stateFade"), Qt::FindDirectChildrenOnly);
  if (!fade) {
    fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setObjectName(QStringLiteral("stateFade"));
  }
  // Stopped first so that the new values and duration apply to a run starting from 0.
  fade->stop();
  // Gone once the view is wholly there (see ArrivingBox::apply). Queued: the
  // effect owns the animation that announces its end.
  QObject::connect(
      fade, &QAbstractAnimation::finished, &view,
      [target = QPointer<QWidget>(&view), effect = QPointer<QGraphicsOpacityEffect>(effect),
       animation = QPointer<QPropertyAnimation>(fade)] {
        // The call is queued, so by now the view or the effect may be gone, or the view may carry
        // another effect; the guarded pointers and the comparison cover these cases.
        if (!target || !effect || target->graphicsEffect() != effect) return;
        if (animation && animation->state() == QAbstractAnimation::Running) return;  // started again meanwhile
        // This deletes the effect and the animation it owns, so the next fade builds both again.
        target->setGraphicsEffect(nullptr);
      },
      Qt::QueuedConnection);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  if (DisplaySettings::shared().reduceMotion()) {
    // Reduced motion still runs a very short animation, so the end is announced and the effect
    // removed in the same way.
    fade->setDuration(10);
  } else {
    const Animation& state = Tokens::Motion::state;
    // Durations are kept in seconds and Qt wants milliseconds: 0.25 becomes 250.
    fade->setDuration(static_cast<int>(std::lround(state.duration() * 1000)));
    fade->setEasingCurve(easingCurve(state));
  }
  fade->start();
}

// --- the error banner -------------------------------------------------------------------

ErrorBanner::ErrorBanner(QWidget* parent) : QWidget(parent) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(12, 12, 12, 12);
  line->setSpacing(8);
  auto* sign = new QLabel(this);
  sign->setPixmap(
      symbolIcon("exclamationmark.triangle.fill", QColor::fromRgb(Signal::warning), 16).pixmap(16, 16));
  line->addWidget(sign, 0, Qt::AlignTop);
  text_ = textLabel(TextStyle::callout, Greys::primary, this);
  text_->setWordWrap(true);
  line->addWidget(text_, 1, Qt::AlignTop);
}

void ErrorBanner::setText(const QString& text) {
  text_->setText(text);
  // Read as one element.
  setAccessibleName(text);
}

void ErrorBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // Inset by half the pen's width so the whole edge falls inside the widget. At a width of 100 the
  // path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  p.fillPath(card, QColor::fromRgb(Greys::box));
  QColor edge = QColor::fromRgb(Signal::warning);
  edge.setAlphaF(0.5);
  p.setPen(QPen(edge, 1));
  p.drawPath(card);
}

// --- the rows -------------------------------------------------------------------------

AbletonStatusRows::AbletonStatusRows(AppModel& model, std::optional<bool> arriving, QWidget* parent)
    : QWidget(parent), model_(model), arriving_(arriving) {
  requestAccessibility = [] { Permissions::requestAccessibility(); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // arriving_ has three states: empty means plain rows without cards, false means cards waiting to
  // appear, true means cards shown. Cards bring their own margins, so they need no spacing.
  column->setSpacing(arriving_ ? 0 : 8);
  for (int i = 0; i < 3; ++i) {
    rows_[i] = new StatusRow;
    column->addWidget(cardRow(rows_[i], i));
    // Line i + 1 shares its index with the card below it, so the two have the same place in the
    // arrival order. Plain rows get no line.
    if (i < 2)
      if (QWidget* line = hairline(i + 1)) column->addWidget(line);
  }
  rows_[0]->onAction = [this] {
    if (requestAccessibility) requestAccessibility();
  };
  rows_[1]->onAction = [this] { model_.installScript(); };
  rows_[2]->onAction = [this] { model_.pingLive(); };
  banner_ = new ErrorBanner;
  // Index 2 is also the last row's, so the banner takes the same place in the arrival order.
  bannerHolder_ = cardRow(banner_, 2);
  column->addWidget(bannerHolder_);

  watches_.push_back(model_.accessibilityGranted.observe([this](const auto&) { refresh(); }));
  watches_.push_back(model_.scriptState.observe([this](const auto&) { refresh(); }));
  watches_.push_back(model_.connection.observe([this](const auto&) { refresh(); }));
  watches_.push_back(model_.lastError.observe([this](const auto&) { refresh(); }));
  // The rows get their contents before the arrival starts, so the cards don't appear empty.
  refresh();
  if (arriving_.value_or(false)) setArriving(true);
}

// Returns null for plain rows, which the caller checks. The line sits in an inset widget so that
// it is indented by the same margin as the card contents.
QWidget* AbletonStatusRows::hairline(int index) {
  if (!arriving_) return nullptr;
  auto* inset = new QWidget;
  auto* layout = new QHBoxLayout(inset);
  layout->setContentsMargins(cardMargin, 0, cardMargin, 0);
  layout->addWidget(formLine(inset));
  inset->setFixedHeight(1);
  hairlines_.push_back(inset);
  auto* box = new ArrivingBox(inset, index, cardRise, this);
  arrivals_.push_back(box);
  return box;
}

// Returns the row itself when there is no arrival, otherwise the box around its card. Callers must
// add the returned widget to the layout, not the row they passed in.
QWidget* AbletonStatusRows::cardRow(QWidget* row, int index) {
  if (!arriving_) return row;
  auto* card = new QWidget;
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(cardMargin, cardMargin, cardMargin, cardMargin);
  layout->addWidget(row);
  auto* box = new ArrivingBox(card, index, cardRise, this);
  arrivals_.push_back(box);
  return box;
}

// Does nothing for rows built without an arrival, as they have no boxes. Otherwise the boxes all
// get the same target, and their indexes tell them apart.
void AbletonStatusRows::setArriving(bool arriving, bool animated) {
  if (!arriving_) return;
  arriving_ = arriving;
  for (ArrivingBox* box : arrivals_) box->setShown(arriving, animated);
}

void AbletonStatusRows::refresh() {
  const auto contents = statusRows(model_);
  for (std::size_t i = 0; i < contents.size(); ++i) rows_[i]->display(contents[i]);
  const auto& error = model_.lastError.get();
  banner_->setText(error ? qs(*error) : QString());
  // Hides the holder rather than the banner, because an empty card would still take up its margins
  // of 10 above and below. A missing error and an empty one are treated alike.
  bannerHolder_->setVisible(error.has_value() && !error->empty());
}

// --- the steps --------------------------------------------------------------------------

namespace {

// The step's number centred in a small filled circle.
class StepNumber final : public QWidget {
 public:
  // The fixed size keeps the circle round and the texts beside it aligned from step to step.
  StepNumber(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(18, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(Greys::box));
    p.drawEllipse(rect());
    QFont f = QuorvelleZuvir::font(TextStyle::caption);
    f.setFamilies({"Inter", "DejaVu Sans Mono", "monospace"});
    f.setStyleHint(QFont::Monospace);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(QColor::fromRgb(Greys::secondary));
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

}  // namespace

LiveSteps::LiveSteps(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Numbers start at 1 while the array starts at 0, so texts[0] becomes step 1.
  for (std::size_t i = 0; i < texts.size(); ++i)
    column->addWidget(step(static_cast<int>(i) + 1, QString::fromUtf8(texts[i]), this));
}

// The returned line belongs to parent and owns its number and label, so the caller only has to
// place it. Top alignment keeps the number beside the first line when the text wraps.
QWidget* LiveSteps::step(int number, const QString& text, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(new StepNumber(number, line), 0, Qt::AlignTop);
  auto* words = new QLabel(line);
  words->setFont(QuorvelleZuvir::font(TextStyle::callout));
  // Fixed texts whose double asterisks mark bold type.
  words->setTextFormat(Qt::MarkdownText);
  words->setText(text);
  words->setWordWrap(true);
  setTextColor(*words, Greys::primary);
  layout->addWidget(words, 1, Qt::AlignTop);
  return line;
}

// --- the Ableton tab --------------------------------------------------------------------

AbletonStatusForm::AbletonStatusForm(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new GroupedForm(this);
  layout->addWidget(form);

  // nullopt asks for plain rows: no cards, lines or arrival.
  rows_ = new AbletonStatusRows(model_, std::nullopt);
  form->addSection(QStringLiteral("Status"))->addRow(rows_);
  form->addSection(QStringLiteral("Turning it on in Live"))->addRow(new LiveSteps);

  auto* line = new QWidget;
  auto* buttons = new QHBoxLayout(line);
  buttons->setContentsMargins(0, 0, 0, 0);
  remove_ = new QPushButton(QStringLiteral("Remove Live Script…"), line);
  remove_->setProperty("destructive", true);
  // Red while it can be pressed; greyed like any button when it cannot.
  QPalette palette = remove_->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::ButtonText, QColor::fromRgb(Signal::warning));
  remove_->setPalette(palette);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  form->addSection()->addRow(line);
  connect(remove_, &QPushButton::clicked, this, [this] { askToRemove(); });

  watches_.push_back(model_.scriptState.observe([this](const auto&) { refresh(); }));
  refresh();
}

// Runs at construction and on each script state notice, so the button follows installs and
// removals.
void AbletonStatusForm::refresh() { remove_->setEnabled(removeEnabled(model_.scriptState.get())); }

// confirmRemove_ is true just while the alert runs. The result is a position in the button list
// above: 0 is "Move to Trash" and removes the script, anything else leaves it.
void AbletonStatusForm::askToRemove() {
  confirmRemove_ = true;
  const Alert alert{QString::fromUtf8(removeTitle), QString::fromUtf8(removeMessage),
                    {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}};
  const int chosen = model_.alerts().run(alert);
  confirmRemove_ = false;
  if (chosen == 0) model_.removeScript();
}

void AbletonStatusForm::showEvent(QShowEvent* event) {
  // The base class comes first; the check after it can change scriptState, which reaches the
  // button and the rows through their observers.
  QWidget::showEvent(event);
  // Each time the tab comes into view, not for the window's own re-showing.
  if (!event->spontaneous()) model_.refreshScriptState();
}

// --- permissions ------------------------------------------------------------------------

namespace Permissions {

void requestAccessibility() {
  // Asked so a desktop that one day needs the permission is asked here; the
  // answer changes nothing that is shown until the model's next check.
  (void)ZuvirPlatform::SystemAccessibility().isTrusted();
}

}  // namespace Permissions

}  // namespace QuorvelleZuvir
