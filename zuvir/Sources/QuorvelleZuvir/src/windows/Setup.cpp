/*
 * Lays out the setup window: a scrolling column of title, status and steps above a bar of buttons,
 * which can come in by stages behind an intro. SetupTimeline waits and calls back for the title,
 * then for the steps, and then ends the intro; SetupView notes the stage in titleIn_ and stepsIn_
 * and shows the boxes that arriving() has collected. The column is made by build() and made anew
 * when the intro is skipped, while the bar is made once. Both buttons store setupDone before they
 * do anything else.
 */
#include "QuorvelleZuvir/Setup.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/HotKey.hpp"
#include "QuorvelleZuvir/ProductMark.hpp"
#include "QuorvelleZuvir/SmartStart.hpp"
#include "QuorvelleZuvir/StatusRows.hpp"
#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

namespace {

constexpr QRgb cardGrey = 0xFF1B1B1B;

// A rounded card behind its content.
class Card final : public QWidget {
 public:
  Card(QWidget* content, int padding, QWidget* parent = nullptr) : QWidget(parent) {
    auto* inset = new QVBoxLayout(this);
    inset->setContentsMargins(padding, padding, padding, padding);
    inset->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(cardGrey));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }
};

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* title = new QLabel(text, parent);
  title->setFont(QuorvelleZuvir::font(TextStyle::headline));
  setTextColor(*title, Greys::primary);
  title->setContentsMargins(10, 0, 10, 10);
  title->setAccessibleDescription(QStringLiteral("heading"));
  return title;
}

// Setup's scroll area. When the focused button hides (a row's "Install"
// once the script is in, "Check" once Live answers, Smart Fill's buttons once
// chosen) Qt passes the focus on, and a plain scroll area then scrolls the
// next focusable widget into view: the column would leave where the producer
// scrolled it. Tab and Shift+Tab still bring what they reach into view.
class SteadyScroll final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  bool focusNextPrevChild(bool next) override {
    const QWidget* leaving = QApplication::focusWidget();
    // Visibility tells the two cases apart. A focused button that has just been hidden goes to
    // QWidget's version, which moves the focus without scrolling, while Tab from a visible one
    // takes the scroll area's own.
    if (leaving && !leaving->isVisible()) return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
  }
};

// The scrolling column. It is never shorter than what its scroll area shows
// down to the viewport's foot, so a card that gets shorter (Smart Fill's once
// its buttons go) leaves room at the end instead of pulling the column down
// under a producer who scrolled to its end; the room goes once they scroll
// back up and the column is laid out again.
class SteadyColumn final : public QWidget {
 public:
  explicit SteadyColumn(const QScrollArea& scroll) : scroll_(scroll) {}

  // The three size answers are raised alike, since a lower one among them could still let the
  // column shrink.
  QSize sizeHint() const override { return held(QWidget::sizeHint()); }
  QSize minimumSizeHint() const override { return held(QWidget::minimumSizeHint()); }
  int heightForWidth(int width) const override { return std::max(QWidget::heightForWidth(width), shown()); }

 private:
  // Scrolled to 300 with a viewport 400 high, the foot is at 700. Content that shrinks to 650 is
  // then held at 700; at 650 the scroll bar would end at 250 and the view would jump by 50.
  int shown() const { return scroll_.verticalScrollBar()->value() + scroll_.viewport()->height(); }
  QSize held(QSize natural) const { return {natural.width(), std::max(natural.height(), shown())}; }

  const QScrollArea& scroll_;
};

}  // namespace

// --- the timeline ---------------------------------------------------------------------

SetupTimeline::SetupTimeline(std::shared_ptr<SetupIntro> intro, bool offersSmartStart, bool reduceMotion,
                             std::function<void()> titleIn, std::function<void()> stepsIn)
    : intro_(std::move(intro)),
      offersSmartStart_(offersSmartStart),
      reduceMotion_(reduceMotion),
      titleIn_(std::move(titleIn)),
      stepsIn_(std::move(stepsIn)) {}

// The waiting step captures this, so it must not outlive the timeline.
SetupTimeline::~SetupTimeline() { cancel(); }

void SetupTimeline::cancel() { wait_.cancel(); }

void SetupTimeline::after(double seconds, std::function<void()> then) {
  // One member is enough for the waits, because the steps are chained and the next is scheduled
  // from inside the one before. cancel() therefore has a single wait to stop.
  wait_ = ZuvirCore::MainLoop::after(seconds, std::move(then));
}

void SetupTimeline::start() {
  // With nothing playing the steps come in at once and no wait is set.
  if (!playing()) {
    stepsIn_();
    return;
  }
  // The waits add up: title at 0.7 s, steps at 0.9 s, end of the intro at 1.28 s, or 1.32 s with
  // the Smart Fill card. With reduced motion they are 0.16, 0.16 and 0.32 s. playing() is asked
  // again before the title and the steps, since a skip may have ended the intro during the wait.
  after(reduceMotion_ ? 0.16 : 0.7, [this] {
    if (!playing()) return;
    titleIn_();
    after(reduceMotion_ ? 0 : 0.2, [this] {
      if (!playing()) return;
      stepsIn_();
      after(reduceMotion_ ? 0.16 : (offersSmartStart_ ? 0.42 : 0.38), [this] {
        if (intro_) intro_->end();
      });
    });
  });
}

// --- the view ---------------------------------------------------------------------------

SetupView::SetupView(AppModel& model, std::shared_ptr<SetupIntro> intro, QWidget* parent)
    : QWidget(parent),
      model_(model),
      intro_(std::move(intro)),
      offersSmartStart_(model.offersSmartStart()),
      titleIn_(!intro_),
      scroll_(new SteadyScroll(this)),
      timeline_(intro_, offersSmartStart_, DisplaySettings::shared().reduceMotion(), [this] { setTitleIn(); },
                [this] { setStepsIn(); }) {
  // Held as functions so that they can be replaced; openLibrary() and done() test them for empty
  // before the call.
  showLibrary = [] { WindowManager::shared().showLibrary(ZuvirCore::SidebarSelection::zuvir()); };
  setupDocked = [] { return DockController::shared().showing == ZuvirCore::DockWindow::setup; };
  finishSetup = [] { DockController::shared().finishSetup(); };

  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(Greys::deep));
  setPalette(palette);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll_, 1);

  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 12, 20, 12);
  row->addStretch(1);
  openLibrary_ = new QPushButton(QStringLiteral("Open Library"), bar);
  done_ = new QPushButton(QStringLiteral("Done"), bar);
  done_->setDefault(true);
  row->addWidget(openLibrary_);
  row->addWidget(done_);
  // The bar comes last in the order of arrival: the cards end at index 3, or at 4 with Smart Fill,
  // so it takes 4 or 5. It lies outside the scroll area and is not in pieces_, so setStepsIn() and
  // skipped() have to show it themselves.
  bar_ = new ArrivingBox(bar, offersSmartStart_ ? 5 : 4, 0, this);
  column->addWidget(bar_);
  // The accent tints the window and fills "Done", and a new accent shows at once.
  const auto tint = [this] {
    const QColor accent = qColor(model_.settings().accent);
    QPalette p = this->palette();
    p.setColor(QPalette::Highlight, accent);
    setPalette(p);
    QPalette button = done_->palette();
    button.setColor(QPalette::Button, accent);
    button.setColor(QPalette::ButtonText, Qt::white);
    done_->setPalette(button);
  };
  tint();
  watches_.push_back(model_.configPart(ZuvirCore::ConfigPart::accent).observe(tint));
  connect(openLibrary_, &QPushButton::clicked, this, [this] { openLibrary(); });
  connect(done_, &QPushButton::clicked, this, [this] { done(); });

  if (intro_) {
    watches_.push_back(intro_->skips.observe([this](int) { skipped(); }));
    // While the intro plays the content takes no input (a press only skips).
    setAttribute(Qt::WA_TransparentForMouseEvents, intro_->playing.get());
    // The content takes the mouse again as soon as the intro stops playing.
    watches_.push_back(intro_->playing.observe([this](bool playing) {
      setAttribute(Qt::WA_TransparentForMouseEvents, playing);
      if (reveal_) reveal_->setPlaying(playing);
    }));
  }
  // Two observers, because the banner depends on both the refused key and the chosen one.
  watches_.push_back(model_.hotkeyRefused.observe([this](const auto&) { showKeyRefusal(); }));
  watches_.push_back(model_.configPart(ZuvirCore::ConfigPart::settings).observe([this] { showKeyRefusal(); }));
  build();
}

void SetupView::showKeyRefusal() {
  // The observers are attached before build() makes the banner, so a call may come while there is
  // none.
  if (!keyBanner_) return;
  const auto refused = model_.hotkeyRefused.get();
  const bool shown = refused && *refused == model_.settings().hotkey;
  keyBanner_->setText(shown ? QString::fromStdString(HotKey::refusedText(*refused)) : QString());
  // The holder is hidden rather than the banner alone, so that its 16 px bottom margin goes too.
  keyBanner_->parentWidget()->setVisible(shown);
}

SetupView::~SetupView() { timeline_.cancel(); }

QWidget* SetupView::arriving(QWidget* piece, bool steps, int index, double rise) {
  // Once skipped() has turned animation off, the piece goes in bare and is not recorded, so
  // setTitleIn() and setStepsIn() find nothing left to show.
  if (!animated_) return piece;
  auto* box = new ArrivingBox(piece, index, rise);
  arrivals_.push_back(box);
  pieces_.emplace_back(box, steps);
  // A piece made after its group has come in is shown at once, as it was not there when the group
  // was shown. Without an intro that holds for the title from the start.
  if (steps ? stepsIn_ : titleIn_) box->setShown(true);
  return box;
}

void SetupView::build() {
  ++builds_;
  // Both lists point into the old column, which setWidget() deletes at the end, so they are
  // emptied before the new pieces go in.
  arrivals_.clear();
  pieces_.clear();
  reveal_ = nullptr;
  auto* content = new SteadyColumn(*scroll_);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, intro_ ? 16 : 32, 20, 20);
  column->setSpacing(0);

  auto* header = new QVBoxLayout;
  header->setSpacing(8);
  if (intro_) {
    reveal_ = new MarkReveal(120, MarkReveal::Timing::full, intro_->playing.get(), {}, content);
    header->addWidget(reveal_, 0, Qt::AlignHCenter);
  } else {
    header->addWidget(new QuorvelleMark(88, content), 0, Qt::AlignHCenter);
  }
  auto* title = new QLabel(QStringLiteral("Quorvelle Zuvir"), content);
  // Qualified, since inside this class a plain font() would find QWidget::font().
  QFont large = QuorvelleZuvir::font(TextStyle::title3);
  large.setPointSizeF(26);
  large.setWeight(QFont::DemiBold);
  title->setFont(large);
  setTextColor(*title, Greys::primary);
  title->setAlignment(Qt::AlignHCenter);
  header->addWidget(arriving(title, false, 0, 6));
  auto* words = new QLabel(QString::fromUtf8(sentence), content);
  words->setFont(QuorvelleZuvir::font(TextStyle::callout));
  setTextColor(*words, Greys::secondary);
  words->setAlignment(Qt::AlignHCenter);
  words->setWordWrap(true);
  words->setFixedWidth(400);
  auto* wordsRow = new QHBoxLayout;
  wordsRow->addStretch(1);
  wordsRow->addWidget(arriving(words, false, 1, 6));
  wordsRow->addStretch(1);
  header->addLayout(wordsRow);
  header->addSpacing(intro_ ? 8 : 16);
  column->addLayout(header);

  // Above the status: the key the wheel would open with is not to be had.
  auto* keyHolder = new QWidget(content);
  auto* keyInset = new QVBoxLayout(keyHolder);
  keyInset->setContentsMargins(0, 0, 0, 16);
  keyBanner_ = new ErrorBanner(keyHolder);
  keyInset->addWidget(keyBanner_);
  column->addWidget(keyHolder);
  // Called by hand for the new banner, which would otherwise wait for the next change of the key
  // or the settings.
  showKeyRefusal();

  column->addWidget(arriving(sectionTitle(QStringLiteral("Status"), content), true, 0, 6));
  rows_ = new AbletonStatusRows(model_, animated_ && stepsIn_);
  // In a column without arrivals setStepsIn() cannot be counted on to bring the rows in, so it is
  // done here.
  if (!animated_) rows_->setArriving(true, false);
  column->addWidget(arriving(new Card(rows_, 0), true, 0, 6));
  column->addSpacing(32);
  column->addWidget(arriving(sectionTitle(QStringLiteral("Turning it on in Live"), content), true, 3, 6));
  column->addWidget(arriving(new Card(new LiveSteps, 10), true, 3, 6));
  smartStart_ = nullptr;
  if (offersSmartStart_) {
    column->addSpacing(12);
    std::optional<SmartStartStep::Choice> initial;
    // Setup opened again with smartFillWhenReady already set starts on the waiting choice instead
    // of asking anew.
    if (model_.config().smartFillWhenReady) initial = SmartStartStep::Choice::waiting();
    smartStart_ = new SmartStartStep(model_, initial);
    column->addWidget(arriving(new Card(smartStart_, 10), true, 4, 12));
  }
  column->addStretch(1);
  scroll_->setWidget(content);  // deletes the column it replaces
}

void SetupView::setTitleIn() {
  titleIn_ = true;
  for (auto [box, steps] : pieces_)
    if (!steps) box->setShown(true);
}

void SetupView::setStepsIn() {
  stepsIn_ = true;
  for (auto [box, steps] : pieces_)
    if (steps) box->setShown(true);
  if (rows_) rows_->setArriving(true);
  bar_->setShown(true);
}

void SetupView::skipped() {
  // Everything stands in its place at once: the column is made again
  // without arrivals.
  titleIn_ = stepsIn_ = true;
  // This flag and the two before it must be set ahead of build(), which reads them in arriving()
  // and for the status rows.
  animated_ = false;
  build();
  // The bar is not part of the column that was just made again, so it is put in place here.
  bar_->setShown(true, false);
}

void SetupView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asked at each showing, since the script may have changed while setup was hidden; the timeline
  // further down starts at the first showing only.
  model_.refreshScriptState();
  if (shown_) return;
  shown_ = true;
  timeline_.start();
}

void SetupView::closeEvent(QCloseEvent* event) {
  // Cancelled before the intro is ended, so no waiting step runs for a window that is closing.
  timeline_.cancel();
  if (intro_ && intro_->playing.get()) intro_->end();
  QWidget::closeEvent(event);
}

void SetupView::markSetupDone() {
  auto config = model_.config();
  config.setupDone = true;
  model_.setConfig(std::move(config));
}

void SetupView::openLibrary() {
  // Counts as finishing setup, although nothing here closes the setup window.
  markSetupDone();
  if (showLibrary) showLibrary();
}

void SetupView::done() {
  markSetupDone();
  // A docked setup is ended through its hook; otherwise the top-level window is closed. An empty
  // setupDocked counts as not docked.
  if (setupDocked && setupDocked()) {
    if (finishSetup) finishSetup();
  } else if (QWidget* top = window()) {
    top->close();
  }
}

}  // namespace QuorvelleZuvir
