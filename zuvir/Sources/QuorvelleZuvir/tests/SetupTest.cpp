/*
 * Drives the setup window and its parts, from the timed intro to the Smart start card, against the
 * fixture's model and a loop with virtual time. Time passes on that loop when a test calls
 * advance(), so delays are compared as exact numbers. The model is the shared state: a test sets a
 * config, setting or connection state, and the views are expected to have followed by the next
 * line. The scrolling test is the exception, as it needs a real active window and several rounds
 * of Qt events before layout comes to rest.
 */
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Setup.hpp"
#include "QuorvelleZuvir/SmartStart.hpp"
#include "QuorvelleZuvir/StatusRows.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using Choice = SmartStartStep::Choice;

namespace {

class SetupTest : public ModelFixture {
 protected:
  // The application object has to exist before a test builds a widget. The number locale is pinned
  // so that texts compared with literals don't vary with the machine's settings.
  SetupTest() {
    QuorvelleZuvirTests::app();
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  // The display settings are one object for the whole process, so a value left on here would carry
  // over into the tests that run next.
  void TearDown() override { DisplaySettings::shared().setReduceMotion(false); }
  void advance(double seconds) { loop.advance(ZuvirCore::MainLoop::Duration(seconds)); }

  // Gives each wheel a key and a title and leaves its third member empty. That is enough for the
  // Smart start card, which names the wheels by title and disables its fill button when there are
  // none.
  static ZuvirCore::SmartCatalog catalog(std::vector<std::pair<std::string, std::string>> wheels) {
    ZuvirCore::SmartCatalog c;
    for (auto& [key, title] : wheels) c.wheels.push_back({key, title, {}});
    return c;
  }
  // Edits a copy and hands the whole config back through setConfig(), because that call is what a
  // waiting step reacts to. A true followed by a false is how the tests below end a wait.
  void setFlag(bool on) {
    auto c = model->config();
    c.smartFillWhenReady = on;
    model->setConfig(std::move(c));
  }
};

// What the timeline did, with the virtual time of each step.
struct Log {
  std::vector<std::pair<std::string, double>> steps;
};

}  // namespace

// Runs the timeline with and without reduced motion and Smart start, and notes the virtual time at
// which each callback comes.
TEST_F(SetupTest, TimelineOfTheIntro) {
  struct Case {
    bool reduce, smart;
    double title, steps, end;
  };
  // With reduced motion the title and the steps come together at 0.16 s and the intro ends at 0.32
  // s. With full motion the steps follow the title by 0.2 s, and the end comes 0.04 s sooner when
  // Smart start isn't offered.
  for (const Case c : {Case{false, true, 0.7, 0.9, 1.32}, Case{false, false, 0.7, 0.9, 1.28},
                       Case{true, true, 0.16, 0.16, 0.32}}) {
    auto intro = std::make_shared<SetupIntro>();
    // The loop's clock keeps running from case to case, so times are taken relative to the start
    // of this one.
    const auto start = loop.now();
    const auto now = [&] { return std::chrono::duration<double>(loop.now() - start).count(); };
    // A callback that never runs leaves -1 behind, which no expected time can match.
    double title = -1, steps = -1, ended = -1;
    intro->onEnd = [&] { ended = now(); };
    SetupTimeline timeline(intro, c.smart, c.reduce, [&] { title = now(); }, [&] { steps = now(); });
    timeline.start();
    // Three seconds lie well past the latest end, 1.32 s, so whatever the timeline has scheduled
    // has come due.
    advance(3);
    EXPECT_NEAR(title, c.title, 1e-6);
    EXPECT_NEAR(steps, c.steps, 1e-6);
    EXPECT_NEAR(ended, c.end, 1e-6);
    EXPECT_FALSE(intro->playing.get());
  }
}

TEST_F(SetupTest, ASkipStopsTheTimelineAndWithoutAnIntroTheStepsComeAtOnce) {
  auto intro = std::make_shared<SetupIntro>();
  int titles = 0, steps = 0;
  SetupTimeline timeline(intro, true, false, [&] { ++titles; }, [&] { ++steps; });
  timeline.start();
  // 0.3 s is before the title's time of 0.7 s, so at the skip neither callback has run yet. The
  // long advance after it shows that the skip also calls off what was still scheduled.
  advance(0.3);
  intro->skip();
  advance(3);
  EXPECT_EQ(titles, 0);
  EXPECT_EQ(steps, 0);

  // Without an intro, start() calls the steps callback before it returns, with no advance of the
  // loop, and leaves the title callback alone. Both counters are still 0 from the first half, so
  // the 1 below comes from this timeline.
  SetupTimeline none(nullptr, true, false, [&] { ++titles; }, [&] { ++steps; });
  none.start();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(titles, 0);
}

TEST_F(SetupTest, ASkipPutsEveryPieceInPlaceAtOnce) {
  make();
  auto intro = std::make_shared<SetupIntro>();
  SetupView view(*model, intro);
  view.show();
  advance(0.3);
  intro->skip();
  // One build comes from before the skip and one from the skip itself. The rebuilt content has no
  // arrivals of its own, so nothing is left that could still animate.
  EXPECT_EQ(view.builds(), 2);
  EXPECT_TRUE(view.arrivals().empty());
  // Nothing fades or rises after the skip, not even for a frame.
  const auto inPlace = [&] {
    EXPECT_EQ(view.buttonBar()->look(), (ArrivalTrack::Look{1, 0}));
    // The status rows keep their arriving boxes after the skip. Without this check an empty list
    // would let the loop below pass without looking at anything.
    EXPECT_FALSE(view.statusRows()->arrivals().empty());
    for (const ArrivingBox* box : view.statusRows()->arrivals()) EXPECT_EQ(box->look(), (ArrivalTrack::Look{1, 0}));
  };
  inPlace();
  // Looked at directly after the skip, a short moment later and long after, so that an animation
  // that starts late or lasts briefly is noticed too.
  advance(0.02);
  inPlace();
  advance(3);
  inPlace();
}

TEST_F(SetupTest, TheAccentTintsTheWindowAndDoneAtOnce) {
  make();
  SetupView view(*model, nullptr);
  EXPECT_EQ(view.doneButton()->palette().color(QPalette::Button), qColor(model->settings().accent));
  auto settings = model->settings();
  settings.accent = ZuvirCore::SlotColor(1, 0, 0);
  model->setSettings(settings);
  // No events are processed between setSettings() and this line, so the palette has to change
  // within the call. SlotColor(1, 0, 0) holds components from 0 to 1 and comes out as full red.
  EXPECT_EQ(view.doneButton()->palette().color(QPalette::Button), QColor(Qt::red));
  EXPECT_EQ(view.palette().color(QPalette::Highlight), QColor(Qt::red));
}

TEST_F(SetupTest, WithoutAnIntroThePiecesArriveStaggeredByIndex) {
  make();
  // The order matters: startedBlank is set on the shared model in the second round and stays set,
  // and with it the view no longer offers Smart start.
  for (const bool offers : {true, false}) {
    if (!offers) {
      auto c = model->config();
      c.startedBlank = true;
      model->setConfig(std::move(c));
    }
    SetupView view(*model, nullptr);
    EXPECT_EQ(view.offersSmartStart(), offers);
    EXPECT_TRUE(view.titleIn());
    // Equal numbers mean pieces that arrive together, such as a title and its card at 3. The list
    // follows the order of arrivals(), so it isn't sorted, and the Smart start card adds a 4 at
    // its end.
    std::vector<int> indices;
    for (auto* box : view.arrivals()) indices.push_back(box->track().arrival().index);
    // The title and its sentence, then Status, its card, the Live steps' title and card, Smart start.
    std::vector<int> expected{0, 1, 0, 0, 3, 3};
    if (offers) expected.push_back(4);
    EXPECT_EQ(indices, expected);
  }
}

// Clicks each button in a window of its own and checks three effects: the setupDone flag, which
// callback ran, and whether the window is still open.
TEST_F(SetupTest, TheButtonsFinishSetup) {
  make();
  struct Case {
    bool docked;
    const char* which;
    int finishes, libraries;
  };
  for (const Case c : {Case{true, "Done", 1, 0}, Case{false, "Done", 0, 0}, Case{false, "Open Library", 0, 1}}) {
    // The case before left setupDone true, so it is cleared for the check after the click to mean
    // something.
    auto c0 = model->config();
    c0.setupDone = false;
    model->setConfig(std::move(c0));
    QWidget window;
    // The window is the view's parent and deletes it at the end of the round.
    auto* view = new SetupView(*model, nullptr, &window);
    int finishes = 0, libraries = 0;
    // These callbacks stand in for the dock and the library. The answer of setupDocked decides
    // what "Done" does: docked, it calls finishSetup; otherwise it closes the window and
    // finishSetup isn't called.
    view->setupDocked = [&] { return c.docked; };
    view->finishSetup = [&] { ++finishes; };
    view->showLibrary = [&] { ++libraries; };
    // The window has to be visible before the click, or isVisible() couldn't tell a closed window
    // from one never shown.
    window.show();
    (std::string(c.which) == "Done" ? view->doneButton() : view->openLibraryButton())->click();
    EXPECT_TRUE(model->config().setupDone) << c.which;
    EXPECT_EQ(finishes, c.finishes) << c.which;
    EXPECT_EQ(libraries, c.libraries) << c.which;
    // "Done" without a docked setup closes the window.
    EXPECT_EQ(window.isVisible(), std::string(c.which) != "Done" || c.docked) << c.which;
  }
  // Closing the window leaves setup not done, and ends a playing intro.
  auto c1 = model->config();
  c1.setupDone = false;
  model->setConfig(std::move(c1));
  auto intro = std::make_shared<SetupIntro>();
  SetupView view(*model, intro);
  view.show();
  view.close();
  EXPECT_FALSE(intro->playing.get());
  EXPECT_FALSE(model->config().setupDone);
}

// The wheel titles matter while no choice has been made, where they are joined into a sentence:
// "Produce and Mix" for two, "Produce, Mix, and FX" for three. The other choices are given an
// empty list, and a filled choice changes its wording between 1 page and several.
TEST_F(SetupTest, StatusTexts) {
  const QString offer = "Smart Fill puts the best plugin you have for each job on your pages. ";
  const QString tail = " get a page each. Or start blank and fill them yourself.";
  struct Case {
    std::optional<Choice> choice;
    QStringList titles;
    QString text;
  };
  const Case cases[] = {
      {std::nullopt, {"Produce", "Mix", "FX"}, offer + "Produce, Mix, and FX" + tail},
      {std::nullopt, {"Produce", "Mix"}, offer + "Produce and Mix" + tail},
      {std::nullopt, {"Produce"}, offer + "Produce" + tail},
      {std::nullopt, {}, offer + tail},
      {Choice::filled(1), {}, "1 page is filled. Open the wheel and flip through them with ← and →."},
      {Choice::filled(3), {}, "3 pages are filled. Open the wheel and flip through them with ← and →."},
      {Choice::waiting(), {}, "Your pages fill as soon as Live has listed your plugins."},
      {Choice::blank(), {}, "Your pages start blank. Smart Fill is in Library ▸ Zuvir whenever you want it."},
      {Choice::nothingBlank(),
       {},
       "Your pages already have bubbles, so nothing changed. Smart Fill is in Library ▸ Zuvir whenever you want it."},
      {Choice::nothingMatched(),
       {},
       "Smart Fill found no matches in your library, so your pages start blank. Smart Fill is in Library ▸ Zuvir "
       "whenever you want it."},
  };
  for (const Case& c : cases) EXPECT_EQ(SmartStartStep::statusText(c.choice, c.titles), c.text) << c.text.toStdString() << " | " << SmartStartStep::statusText(c.choice, c.titles).toStdString();
  // A list Live took on and never delivered is said only while waiting.
  EXPECT_EQ(SmartStartStep::statusText(Choice::waiting(), {}, true),
            "Live answered but hasn't listed your plugins. Restart Live to try again, or press Cancel and use Smart "
            "Fill in Library ▸ Zuvir later.");
  EXPECT_EQ(SmartStartStep::statusText(Choice::blank(), {}, true), SmartStartStep::statusText(Choice::blank(), {}));
}

TEST_F(SetupTest, TheBundledCatalogueHasTheWheelsSmartStartFills) {
  // Reads the real resource file instead of a made-up catalogue, so a wheel key the app fills but
  // the file lacks fails here. Binary mode hands the decoder the bytes unchanged.
  std::ifstream in(std::filesystem::path(QUORVELLE_ZUVIR_RESOURCES_DIR) / "smart-catalog.json", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto catalog = ZuvirCore::SmartCatalog::decode(bytes.str());
  for (const auto key : AppModel::fillAllKeys) {
    const auto wheel = catalog.zuvir(key);
    // Must be an ASSERT, since the wheel is dereferenced on the next line.
    ASSERT_TRUE(wheel) << key;
    EXPECT_FALSE(wheel->categories.empty()) << key;
    for (const auto& category : wheel->categories) EXPECT_FALSE(category.candidates.empty()) << category.key;
  }
}

// Walks the Smart start card through its choices. Each block makes its own step and drops it at
// the closing brace, so that one block's step doesn't react to the config changes of the next.
TEST_F(SetupTest, SmartStartStepChoices) {
  make();
  model->smartCatalog.set(catalog({{"produce", "Produce"}, {"fx", "FX"}}));
  {
    SmartStartStep step(*model, std::nullopt);
    EXPECT_TRUE(step.fillButton()->isEnabled());
    EXPECT_TRUE(step.status()->text().contains("Produce and FX"));
    // A flag change while not waiting is ignored.
    setFlag(true);
    setFlag(false);
    EXPECT_EQ(step.choice(), std::nullopt);
    // The fade effect is put on when the text changes, so its absence shows that the two flag
    // changes didn't touch the text either.
    EXPECT_EQ(step.status()->graphicsEffect(), nullptr);
    step.startBlank();
    EXPECT_EQ(step.choice(), Choice::blank());
    EXPECT_TRUE(model->config().startedBlank);
    // The new text fades in from nothing.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(step.status()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 1);
  }
  {
    // A pending fill opens on waiting; "Cancel" is never reported as a result.
    setFlag(true);
    SmartStartStep step(*model, Choice::waiting());
    EXPECT_FALSE(step.cancelButton()->isHidden());
    // A falling flag is also what ends a wait. cancel() turns the flag off itself and must still
    // come out as no choice, where the same change made from outside gives a result.
    step.cancel();
    EXPECT_EQ(step.choice(), std::nullopt);
    EXPECT_FALSE(model->config().smartFillWhenReady);
  }
  {
    // A wait that ends with no bubbles anywhere: nothing matched; the card
    // says so while Live sits on its list.
    setFlag(true);
    SmartStartStep step(*model, Choice::waiting());
    model->listStalled.set(true);
    EXPECT_TRUE(step.status()->text().startsWith("Live answered but hasn't listed"));
    model->listStalled.set(false);
    // No page has a bubble when the flag falls, and that is what makes the result nothingMatched
    // instead of a count.
    setFlag(false);
    EXPECT_EQ(step.choice(), Choice::nothingMatched());
  }
  {
    // A wait that ends with two pages filled.
    setFlag(true);
    SmartStartStep step(*model, Choice::waiting());
    auto c = model->config();
    // The flag and the bubbles go into one setConfig(). If the flag fell in a call of its own
    // first, the step would see a wait ending with empty pages and report nothingMatched.
    c.smartFillWhenReady = false;
    c.assign(ZuvirCore::Slot::item("a"), 0, ZuvirCore::ZuvirRef::page(0));
    // Pages 0 and 2 are filled and page 1 is left empty, so the 2 expected below is a count of
    // filled pages and not the highest page number.
    c.assign(ZuvirCore::Slot::item("b"), 0, ZuvirCore::ZuvirRef::page(2));
    model->setConfig(std::move(c));
    EXPECT_EQ(step.choice(), Choice::filled(2));
  }
  // With no wheels in the catalogue there is nothing to fill from, so the fill button is off while
  // starting blank stays possible.
  model->smartCatalog.set(catalog({}));
  SmartStartStep empty(*model, std::nullopt);
  EXPECT_FALSE(empty.fillButton()->isEnabled());
  EXPECT_TRUE(empty.startBlankButton()->isEnabled());
}

// The producer scrolls the column part-way and presses a row's button; the
// row changes as the step is done (its button goes, its words get shorter),
// and the column stays where it was scrolled: neither the button's focus
// passing on nor a card that gets shorter at the foot moves it.
TEST_F(SetupTest, TheColumnStaysWhereItWasScrolledWhileTheStepsChange) {
  make();
  model->smartCatalog.set(catalog({{"produce", "Produce"}, {"fx", "FX"}}));
  // Not installed and not running is the state in which both the script row and the connection row
  // show a button, which the steps below need.
  model->scriptState.set(ScriptInstaller::State::notInstalled);
  model->connection.set(LiveConnection::notRunning());
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* view = new SetupView(*model, nullptr, &window);
  column->addWidget(view);
  // Kept low so that the column is taller than its viewport; without overflow the scroll bar would
  // have no range to test.
  window.resize(600, 380);
  window.show();
  window.activateWindow();
  // A widget in an inactive window doesn't get the keyboard focus, and the hasFocus() check
  // further down would then fail.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QScrollBar* bar = view->scrollArea()->verticalScrollBar();
  QWidget* viewport = view->scrollArea()->viewport();
  const auto& rows = view->statusRows()->rows();
  QPushButton* install = rows[1]->action();
  QPushButton* check = rows[2]->action();
  ASSERT_FALSE(install->isHidden());
  ASSERT_FALSE(check->isHidden());
  // The layout passes run one after another, each posted by the one before.
  const auto settle = [] {
    for (int i = 0; i < 8; ++i) QApplication::processEvents();
  };
  // Scrolls so that `button` sits `inset` pixels above the viewport's foot.
  const auto bottomAt = [&](QWidget* button, int inset) {
    // The position is taken in the scrolled widget's coordinates, so it doesn't depend on the
    // current scroll value. With a button foot at 500, an inset of 2 and a viewport 380 high, the
    // bar goes to 122 and the foot shows at 378, two pixels above the edge.
    const int y = button->mapTo(view->scrollArea()->widget(), QPoint(0, button->height())).y();
    bar->setValue(y + inset - viewport->height());
    settle();
  };

  struct Step {
    const char* what;
    std::function<QPushButton*()> press;  // scrolls and gives the button its focus
    std::function<void()> done;           // what the model then says
  };
  // The steps build on one another: the script is installed, then Live connects, then the wheels
  // are filled. Each press function therefore measures when its turn comes, after the column has
  // changed.
  const std::vector<Step> steps = {
      {"Install, the connection's Check just below the view",
       [&] {
         bottomAt(install, 2);
         return install;
       },
       [&] { model->scriptState.set(ScriptInstaller::State::installed); }},
      {"Live connects while Check holds the focus, Smart Fill's buttons below the view",
       [&] {
         bottomAt(check, 2);
         return check;
       },
       [&] { model->connection.set(LiveConnection::connected(ZuvirCore::LiveStatus{})); }},
      {"Fill My Wheels with the column scrolled to its end, and the wait for Live's list ending in two pages",
       [&] {
         bar->setValue(bar->maximum());
         settle();
         return view->smartStart()->fillButton();
       },
       [&] {
         view->smartStart()->fillButton()->click();
         // An ASSERT in here returns from this lambda and not from the test, so the checks after
         // done() still run.
         ASSERT_EQ(view->smartStart()->choice(), Choice::waiting());
         auto c = model->config();
         c.smartFillWhenReady = false;
         c.assign(ZuvirCore::Slot::item("a"), 0, ZuvirCore::ZuvirRef::page(0));
         c.assign(ZuvirCore::Slot::item("b"), 0, ZuvirCore::ZuvirRef::page(1));
         model->setConfig(std::move(c));
         ASSERT_EQ(view->smartStart()->choice(), Choice::filled(2));
       }},
  };
  for (const Step& step : steps) {
    QPushButton* button = step.press();
    button->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(button->hasFocus()) << step.what;
    // Read after the focus is set, so a scroll caused by focusing isn't counted and the comparison
    // covers what done() brings about.
    const int before = bar->value();
    ASSERT_GT(before, 0) << step.what;
    step.done();
    settle();
    // Hiding the focused button makes Qt pass the focus on, and a scroll area may scroll to show
    // the widget that receives it. That is the movement the next line rules out.
    EXPECT_TRUE(button->isHidden()) << step.what;
    EXPECT_EQ(bar->value(), before) << step.what;
  }
}
