/*
 * Lets the user choose between filling the wheel pages and starting blank, then reports what came
 * of it. The display depends mainly on choice_: empty shows the two start buttons, waiting shows
 * Cancel, and the other kinds show a sentence alone. Clicks and settled waits go through
 * setChoice, which stores the choice and has refresh redraw text and buttons. A waiting choice is
 * resolved later, by waitingFlagChanged, when the config's smartFillWhenReady goes from true to
 * false. Catalog and stall notices redraw without touching the choice.
 */
#include "QuorvelleZuvir/SmartStart.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "QuorvelleZuvir/StatusRows.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "ZuvirCore/Text.hpp"

namespace QuorvelleZuvir {

SmartStartStep::SmartStartStep(AppModel& model, std::optional<Choice> choice, QWidget* parent)
    : QWidget(parent), model_(model), choice_(choice), waitingFlag_(model.config().smartFillWhenReady) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(8);
  auto* title = new QLabel(QString::fromUtf8(heading), this);
  title->setFont(QuorvelleZuvir::font(TextStyle::headline));
  setTextColor(*title, Greys::primary);
  column->addWidget(title);

  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  status_ = new QLabel(this);
  status_->setFont(QuorvelleZuvir::font(TextStyle::callout));
  status_->setWordWrap(true);
  setTextColor(*status_, Greys::secondary);
  line->addWidget(status_, 1, Qt::AlignTop);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setToolTip(QStringLiteral("Don't fill the pages"));
  cancel_->setFont(QuorvelleZuvir::font(TextStyle::caption));
  line->addWidget(cancel_, 0, Qt::AlignTop);
  column->addLayout(line);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  blank_ = new QPushButton(QStringLiteral("Start Blank"), this);
  fill_ = new QPushButton(QStringLiteral("Fill My Wheels"), this);
  buttons->addWidget(blank_);
  buttons->addWidget(fill_);
  column->addLayout(buttons);

  connect(blank_, &QPushButton::clicked, this, [this] { startBlank(); });
  connect(fill_, &QPushButton::clicked, this, [this] { fillMyWheels(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  // Both config parts lead to one handler, so their order doesn't matter: the first notice that
  // sees the flag cleared does the work, and the next finds waitingFlag_ already false.
  watches_.push_back(model_.configPart(ZuvirCore::ConfigPart::waitingFill).observe([this] { waitingFlagChanged(); }));
  watches_.push_back(model_.configPart(ZuvirCore::ConfigPart::wheels).observe([this] { waitingFlagChanged(); }));
  watches_.push_back(model_.smartCatalog.observe([this](const auto&) { refresh(); }));
  watches_.push_back(model_.listStalled.observe([this](bool) { refresh(); }));
  // Until this first call the status label is empty and none of the three buttons has been hidden.
  refresh();
}

namespace {
// The same list joiner as the model's Smart Fill sentences.
QString listed(const QStringList& titles) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(titles.size()));
  for (const QString& t : titles) items.push_back(t.toStdString());
  return QString::fromStdString(ZuvirCore::Text::listed(items));
}
}  // namespace

// Works from its arguments alone and touches no widget. An empty choice gives the offer, the only
// text that uses titles; stalled matters only while waiting.
QString SmartStartStep::statusText(const std::optional<Choice>& choice, const QStringList& titles, bool stalled) {
  if (!choice)
    return QStringLiteral("Smart Fill puts the best plugin you have for each job on your pages. ") +
           listed(titles) +
           QStringLiteral(" get a page each. Or start blank and fill them yourself.");
  switch (choice->kind) {
    case Choice::Kind::filled:
      // A count of 1 reads "1 page is filled", 3 reads "3 pages are filled"; the shared ending
      // follows in both cases.
      return (choice->count == 1 ? QStringLiteral("1 page is") : QStringLiteral("%1 pages are").arg(choice->count)) +
             QStringLiteral(" filled. Open the wheel and flip through them with ← and →.");
    case Choice::Kind::nothingBlank:
      return QStringLiteral(
          "Your pages already have bubbles, so nothing changed. Smart Fill is in Library ▸ Zuvir whenever you want it.");
    case Choice::Kind::nothingMatched:
      return QStringLiteral(
          "Smart Fill found no matches in your library, so your pages start blank. Smart Fill is in Library ▸ Zuvir "
          "whenever you want it.");
    case Choice::Kind::waiting:
      if (stalled)
        return QStringLiteral(
            "Live answered but hasn't listed your plugins. Restart Live to try again, or press Cancel and use Smart "
            "Fill in Library ▸ Zuvir later.");
      return QStringLiteral("Your pages fill as soon as Live has listed your plugins.");
    case Choice::Kind::blank:
      return QStringLiteral("Your pages start blank. Smart Fill is in Library ▸ Zuvir whenever you want it.");
  }
  return {};
}

// Keeps the order of fillAllKeys and skips a key the catalog has no wheel for, so the list can be
// empty; refresh then disables the fill button.
QStringList SmartStartStep::titles(const AppModel& model) {
  QStringList out;
  for (const auto key : AppModel::fillAllKeys)
    if (const auto wheel = model.smartCatalog.get().zuvir(key)) out << QString::fromStdString(wheel->title);
  return out;
}

// The comparison has to come before the assignment, or nothing would ever count as changed. The
// redraw happens even for an equal choice; only the fade is skipped.
void SmartStartStep::setChoice(std::optional<Choice> choice) {
  const bool changed = choice != choice_;
  choice_ = choice;
  refresh();
  if (!changed) return;
  // The new text and buttons fade in.
  fadeInState(*status_);
  // refresh has already set which buttons show. isHidden looks at the button's own flag, so this
  // also works while the window around it isn't on screen.
  for (QPushButton* button : {blank_, fill_, cancel_})
    if (!button->isHidden()) fadeInState(*button);
}

// Both flags go into one copy of the config and one write. If that write reports the flag as
// cleared, waitingFlagChanged leaves the choice alone unless it is waiting.
void SmartStartStep::startBlank() {
  auto config = model_.config();
  config.smartFillWhenReady = false;
  config.startedBlank = true;
  model_.setConfig(std::move(config));
  setChoice(Choice::blank());
}

// Turns the model's answer into a choice. Waiting is the one answer that isn't final.
void SmartStartStep::fillMyWheels() {
  const auto outcome = model_.smartFillFromSetup();
  switch (outcome.kind) {
    case AppModel::SetupFill::Kind::filled: setChoice(Choice::filled(outcome.pages)); break;
    case AppModel::SetupFill::Kind::nothingFilled: setChoice(nothingFilled()); break;
    case AppModel::SetupFill::Kind::waiting: setChoice(Choice::waiting()); break;
  }
}

// An empty choice brings back both start buttons, and startedBlank stays as it was, unlike in
// startBlank.
void SmartStartStep::cancel() {
  // The choice goes first, so clearing the flag is never read as a result.
  setChoice(std::nullopt);
  auto config = model_.config();
  config.smartFillWhenReady = false;
  model_.setConfig(std::move(config));
}

// Acts on the change from true to false, not on the flag's value. Config notices that leave the
// flag as it was stop at the early return.
void SmartStartStep::waitingFlagChanged() {
  const bool flag = model_.config().smartFillWhenReady;
  const bool turnedOff = waitingFlag_ && !flag;
  // Stored before the return, so a change seen while the choice isn't waiting is used up and can't
  // be mistaken for a result later.
  waitingFlag_ = flag;
  if (!turnedOff || !choice_ || choice_->kind != Choice::Kind::waiting) return;
  const auto& pages = model_.config().pages;
  // Counts pages that hold bubbles now, whoever put them there: with bubbles on 3 pages the step
  // says that 3 are filled, and with none it falls to nothingFilled.
  const int filled = static_cast<int>(std::count_if(pages.begin(), pages.end(), [](const auto& p) { return p.hasBubbles(); }));
  setChoice(filled > 0 ? Choice::filled(filled) : nothingFilled());
}

// Tells two empty results apart. One page with bubbles is enough for nothingBlank; an empty page
// list counts as nothingMatched.
SmartStartStep::Choice SmartStartStep::nothingFilled() const {
  const auto& pages = model_.config().pages;
  return std::ranges::any_of(pages, [](const auto& p) { return p.hasBubbles(); }) ? Choice::nothingBlank()
                                                                                 : Choice::nothingMatched();
}

// Sets everything from current state rather than from what changed, so any observer can call it,
// in any order and more than once.
void SmartStartStep::refresh() {
  const QStringList list = titles(model_);
  status_->setText(statusText(choice_, list, model_.listStalled.get()));
  const bool waiting = choice_ && choice_->kind == Choice::Kind::waiting;
  cancel_->setVisible(waiting);
  blank_->setVisible(!choice_);
  fill_->setVisible(!choice_);
  fill_->setEnabled(!list.isEmpty());
}

}  // namespace QuorvelleZuvir
