/*
 * Tests the status rows at three depths: the texts worked out from the model's state, the widgets
 * that show them and act on the model, and the arrival animation that brings them in. Widgets are
 * expected to follow a model change at once, so most checks come right after a set() or a click.
 * The animation is checked both as a calculation on given time points and on real boxes moved by
 * the fixture's virtual loop. The last test adds the form around the rows, with its confirmed
 * removal of the script.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/StatusRows.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using State = ScriptInstaller::State;
using ZuvirCore::LiveStatus;

namespace {

// An empty scanning value stands for no scan under way and gives "Connected · script 1.2"; any
// number, such as 40, gives "Connected. Indexing…" without showing the number.
LiveStatus status(std::optional<std::int64_t> scanning, std::string version = "1.2") {
  LiveStatus s;
  s.scanning = scanning;
  s.scriptVersion = std::move(version);
  return s;
}

class StatusRowsTest : public ModelFixture {
 protected:
  StatusRowsTest() { QuorvelleZuvirTests::app(); }
  void TearDown() override { DisplaySettings::shared().setReduceMotion(false); }

  // The model is given the address of the fixture's own alerts, so a test can read from that
  // object what the model asked.
  AppModel& makeWithAlerts() {
    Options options;
    options.alerts = &alerts;
    return make(options);
  }
  // Makes the folder an install needs under the fixture's own home. Until a test calls this,
  // installing fails, and one test relies on that.
  void userLibrary() { std::filesystem::create_directories(dir / "home/Music/Ableton/User Library"); }

  // Button numbers to answer with, in order: the first alert gets 1, "Cancel", and the second gets
  // 0, "Move to Trash".
  ScriptedAlerts alerts{{1, 0}};
};

using Clock = ArrivalTrack::Clock;
// Counts from the clock's epoch, so the arrival test can name moments as plain seconds without
// waiting. The cast cuts off what is finer than a clock tick.
Clock::time_point at(double seconds) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

// Sets script and connection state side by side and checks the texts of the rows: 0 is mouse and
// hot key, 1 the script, 2 the connection.
TEST_F(StatusRowsTest, WhatTheRowsSayForEachState) {
  AppModel& m = make();
  struct Case {
    State script;
    LiveConnection connection;
    bool scriptOk;
    std::string scriptDetail;
    std::optional<std::string> scriptButton;  // what shows
    bool liveOk;
    std::string liveDetail;
  };
  const std::vector<Case> cases{
      {State::notInstalled, LiveConnection::notRunning(), false,
       "Copies a small script into the Remote Scripts folder of Live's User Library.", "Install", false,
       "Live isn't open."},
      {State::outdated, LiveConnection::outdatedScript(status(std::nullopt)), false,
       "An older version is installed. Update it, then restart Live.", "Update", false,
       "Restart Live to finish updating the script."},
      {State::installed, LiveConnection::connected(status(std::nullopt)), true,
       "Installed in your User Library's Remote Scripts folder.", std::nullopt, true, "Connected · script 1.2"},
      {State::installed, LiveConnection::connected(status(40)), true,
       "Installed in your User Library's Remote Scripts folder.", std::nullopt, true, "Connected. Indexing…"},
      {State::checking, LiveConnection::noScript(), false, "Checking…", std::nullopt, false,
       "Live is open. QuorvelleZuvir isn't picked as a Control Surface yet."},
      {State::installed, LiveConnection::denied(), true, "Installed in your User Library's Remote Scripts folder.",
       std::nullopt, false, "Restart Live so the script picks up this app's key."},
      {State::installed, LiveConnection::untrusted(), true,
       "Installed in your User Library's Remote Scripts folder.", std::nullopt, false,
       "Something other than the Live script is answering. Restart Live and try again."},
  };
  for (const auto& c : cases) {
    m.scriptState.set(c.script);
    m.connection.set(c.connection);
    const auto rows = statusRows(m);
    const std::string what = rows[1].detail + " / " + rows[2].detail;
    EXPECT_EQ(rows[1].title, "Live script");
    EXPECT_EQ(rows[1].ok, c.scriptOk) << what;
    EXPECT_EQ(rows[1].detail, c.scriptDetail) << what;
    // A row may carry an action even when it is done. What counts is the button that shows, so the
    // action of a finished row is read as none.
    EXPECT_EQ(rows[1].ok ? std::nullopt : rows[1].action, c.scriptButton) << what;
    EXPECT_EQ(rows[2].title, "Live connection");
    EXPECT_EQ(rows[2].ok, c.liveOk) << what;
    EXPECT_EQ(rows[2].detail, c.liveDetail) << what;
    // Every state but connected offers "Check".
    EXPECT_EQ(rows[2].ok ? std::nullopt : rows[2].action, c.liveOk ? std::nullopt : std::optional<std::string>("Check"));
  }

  // Accessibility is always there on X11; the fake can say no.
  m.accessibilityGranted.set(true);
  EXPECT_EQ(statusRows(m)[0],
            (StatusRowContent{"Mouse and hot key", true,
                              "The X server reports the double right-click and the hot key; no permission is needed.",
                              std::nullopt}));
  m.accessibilityGranted.set(false);
  EXPECT_FALSE(statusRows(m)[0].ok);
  EXPECT_EQ(statusRows(m)[0].detail, "The X server does not report the mouse buttons or the hot key to Quorvelle Zuvir.");

  // Removal is offered where a script is known to be there, current or outdated, and not while the
  // state is still being checked.
  for (const auto& [state, enabled] : std::vector<std::pair<State, bool>>{
           {State::notInstalled, false}, {State::outdated, true}, {State::installed, true}, {State::checking, false}})
    EXPECT_EQ(removeEnabled(state), enabled);
}

TEST_F(StatusRowsTest, TheRowsInAFormFollowTheModelAndActOnIt) {
  AppModel& m = make();
  m.scriptState.set(State::checking);
  m.connection.set(LiveConnection::connected(status(std::nullopt)));
  // The second argument picks the presentation: no value means rows in a form, while a bool means
  // setup cards, with the bool saying whether they have arrived.
  AbletonStatusRows rows(m, std::nullopt);

  // In a form: no separators, no cards, nothing arriving.
  EXPECT_TRUE(rows.hairlines().empty());
  EXPECT_TRUE(rows.arrivals().empty());
  EXPECT_EQ(rows.rows()[1]->parentWidget(), &rows);

  // Checking: no button; the connection is done, so no "Check".
  EXPECT_EQ(rows.rows()[1]->detail()->text(), "Checking…");
  EXPECT_TRUE(rows.rows()[1]->action()->isHidden());
  EXPECT_TRUE(rows.rows()[2]->ok());
  EXPECT_TRUE(rows.rows()[2]->action()->isHidden());
  EXPECT_EQ(rows.rows()[2]->icon()->accessibleName(), "Done");

  // No banner without an error.
  EXPECT_TRUE(rows.banner()->isHidden());

  // A failed install (no User Library yet) shows the banner under the rows.
  m.scriptState.set(State::notInstalled);
  EXPECT_EQ(rows.rows()[1]->action()->text(), "Install");
  // The click runs the model's real install. userLibrary() hasn't been called yet, so it fails and
  // leaves a text in lastError, which the banner repeats on screen and to screen readers.
  rows.rows()[1]->action()->click();
  ASSERT_TRUE(m.lastError.get().has_value());
  EXPECT_FALSE(rows.banner()->isHidden());
  EXPECT_EQ(rows.banner()->text()->text(), QString::fromStdString(*m.lastError.get()));
  EXPECT_EQ(rows.banner()->accessibleName(), rows.banner()->text()->text());

  // The next install works and takes the banner away.
  userLibrary();
  // The same button now succeeds. That clears the error, and with the row done its button goes as
  // well.
  rows.rows()[1]->action()->click();
  EXPECT_EQ(m.scriptState.get(), State::installed);
  EXPECT_TRUE(rows.banner()->isHidden());
  EXPECT_TRUE(rows.rows()[1]->action()->isHidden());

  // "Check" pings again: Live is not running, so the row says so.
  m.connection.set(LiveConnection::denied());
  ASSERT_FALSE(rows.rows()[2]->action()->isHidden());
  EXPECT_EQ(rows.rows()[2]->icon()->accessibleName(), "Not done");
  // The denied state was set by hand. The check asks again and replaces it with what it finds.
  rows.rows()[2]->action()->click();
  EXPECT_EQ(rows.rows()[2]->detail()->text(), "Live isn't open.");

  // "Allow…" only asks; here, where the grant is implicit, nothing changes.
  int asked = 0;
  // Replacing the callback lets the test count the request. The row itself leaves the grant as it
  // is.
  rows.requestAccessibility = [&] { ++asked; };
  m.accessibilityGranted.set(false);
  rows.rows()[0]->action()->click();
  EXPECT_EQ(asked, 1);
  Permissions::requestAccessibility();
}

// Asks one track for its look at chosen moments, with no loop and no widget. An Arrival holds
// shown or not, the place in the stagger, the rise in points, reduced motion and the screen's
// pixel ratio.
TEST_F(StatusRowsTest, ArrivalOnTheClock) {
  // Made hidden, it rests: faded out, six points down.
  ArrivalTrack track(Arrival{false, 2, 6, false, 1});
  EXPECT_EQ(track.look(at(5)), (ArrivalTrack::Look{0, 6}));
  EXPECT_FALSE(track.running(at(5)));

  // Shown: it waits its place in the stagger, then springs in.
  track.update(Arrival{true, 2, 6, false, 1}, at(10));
  const double delay = 2 * Arrival::stagger;
  EXPECT_EQ(track.look(at(10 + delay - 0.001)), (ArrivalTrack::Look{0, 6}));
  const auto mid = track.look(at(10 + delay + 0.05));
  EXPECT_GT(mid.opacity, 0);
  EXPECT_LT(mid.opacity, 1);
  // Shift and opacity come from the same progress, so a quarter faded in means 4.5 of the 6 points
  // are still to go.
  EXPECT_NEAR(mid.shift, 6 * (1 - mid.opacity), 1e-9);
  // The whole run is the wait for place 2 plus the length of the spring, and the track must report
  // that it is running right up to that moment.
  const double end = 10 + delay + Tokens::Motion::reveal.duration();
  EXPECT_TRUE(track.running(at(end - 0.001)));
  EXPECT_FALSE(track.running(at(end + 0.001)));
  EXPECT_EQ(track.look(at(end + 0.001)), (ArrivalTrack::Look{1, 0}));

  // Hidden again halfway, it turns back from where it was.
  track.update(Arrival{false, 2, 6, false, 1}, at(end + 1));
  // Shown again before the hiding has finished. The look is taken at the very moment of the
  // change, so a value strictly between 0 and 1 means the track jumped to neither end.
  track.update(Arrival{true, 2, 6, false, 1}, at(end + 1 + delay + 0.05));
  const auto turned = track.look(at(end + 1 + delay + 0.05));
  EXPECT_GT(turned.opacity, 0);
  EXPECT_LT(turned.opacity, 1);

  // The rise in whole device pixels.
  EXPECT_EQ((Arrival{false, 0, 6.3, false, 1}).shift(), 6);
  // The rise is rounded in device pixels and turned back into points: 6.3 × 2 = 12.6 rounds to 13,
  // and 13 / 2 = 6.5. At a ratio of 1 the same rise rounds to 6.
  EXPECT_EQ((Arrival{false, 0, 6.3, false, 2}).shift(), 6.5);
  EXPECT_EQ((Arrival{true, 0, 6.3, false, 2}).shift(), 0);

  // Reduce motion: a cross-fade without a rise or a wait.
  ArrivalTrack plain(Arrival{false, 3, 6, true, 1});
  EXPECT_EQ(plain.look(at(0)), (ArrivalTrack::Look{0, 0}));
  // Place 3 would mean a wait with full motion. Here the fade is half done 0.08 s after the change
  // and complete by 0.161 s.
  plain.update(Arrival{true, 3, 6, true, 1}, at(1));
  EXPECT_NEAR(plain.look(at(1.08)).opacity, 0.5, 1e-6);
  EXPECT_EQ(plain.look(at(1.08)).shift, 0);
  EXPECT_EQ(plain.look(at(1.161)), (ArrivalTrack::Look{1, 0}));
}

TEST_F(StatusRowsTest, SetupCardsArriveInIndexOrder) {
  AppModel& m = make();
  // Set before the rows are made so that the banner is showing and counts among the arriving
  // boxes: three cards, two separators and the banner make six.
  m.lastError.set("Couldn't install the Ableton script.");
  AbletonStatusRows rows(m, false);
  rows.resize(500, 400);

  // Three cards, two separators and the banner, all waiting below their places.
  ASSERT_EQ(rows.arrivals().size(), 6u);
  ASSERT_EQ(rows.hairlines().size(), 2u);
  for (const ArrivingBox* box : rows.arrivals()) EXPECT_EQ(box->look(), (ArrivalTrack::Look{0, 6}));
  const auto* card = rows.arrivals().front()->content();
  EXPECT_EQ(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));

  rows.setArriving(true);
  // Long enough for place 0 to have begun, yet shorter than the wait for place 2, so the stagger
  // can be seen between the two.
  loop.advance(ZuvirCore::MainLoop::Duration(0.05));
  // Index 0 has started; index 2 (the last card and the banner) still waits.
  auto indexOf = [](const ArrivingBox* box) { return box->track().arrival().index; };
  for (const ArrivingBox* box : rows.arrivals()) {
    if (indexOf(box) == 0) {
      EXPECT_GT(box->look().opacity, 0);
    }
    if (indexOf(box) == 2) {
      EXPECT_EQ(box->look().opacity, 0);
    }
  }
  loop.advance(ZuvirCore::MainLoop::Duration(1));
  for (const ArrivingBox* box : rows.arrivals()) EXPECT_EQ(box->look(), (ArrivalTrack::Look{1, 0}));
  // With the shift back at 0, the content sits at the top of its box again.
  EXPECT_EQ(rows.arrivals().front()->content()->geometry().top(), 0);
}

// A text that grows after the column was laid out (a one-line detail that
// becomes two) makes room in the column around its box.
TEST_F(StatusRowsTest, ABoxGrowsWithItsContent) {
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  auto* label = new QLabel(QStringLiteral("Checking…"));
  label->setWordWrap(true);
  auto* box = new ArrivingBox(label, 0, 0);
  layout->addWidget(box);
  // The stretch takes up the spare height. Without it the box could be given the whole 600 from
  // the start, and growth couldn't be seen.
  layout->addStretch(1);
  column.resize(200, 600);
  column.show();
  // The first layout has to be done before the height is read, or there is no valid height to
  // compare with.
  QCoreApplication::processEvents();
  const int before = box->height();
  label->setText(QStringLiteral("Copies a small script into the Remote Scripts folder of Live's User Library."));
  // The new text posts layout requests that travel from the label through the box to the column,
  // which takes more than one round of events.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_GT(box->height(), before);
  // Growing a little isn't enough: at its present width, every wrapped line of the label has to
  // fit.
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

// Follows a removal through a refused and a confirmed alert, then checks that showing the form
// corrects a state that no longer holds.
TEST_F(StatusRowsTest, TheAbletonFormRemovesTheScriptOnlyWhenConfirmed) {
  userLibrary();
  AppModel& m = makeWithAlerts();
  AbletonStatusForm form(m);

  for (const auto& [state, enabled] : std::vector<std::pair<State, bool>>{
           {State::checking, false}, {State::notInstalled, false}, {State::outdated, true}, {State::installed, true}}) {
    m.scriptState.set(state);
    EXPECT_EQ(form.removeButton()->isEnabled(), enabled);
  }

  // The loop above only set the state by hand. This puts a real script in place, so the confirmed
  // removal has something to take away.
  m.installScript();
  ASSERT_EQ(m.scriptState.get(), State::installed);
  // Dismissed: nothing changes.
  form.removeButton()->click();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0],
            (Alert{"Remove the QuorvelleZuvir script from Live?",
                   "Your wheels, folders and settings stay. Restart Live afterward.", {"Move to Trash", "Cancel"}}));
  // The form's request for confirmation is lowered again after either answer, so the next click
  // can ask anew.
  EXPECT_FALSE(form.confirmRemove());
  EXPECT_EQ(m.scriptState.get(), State::installed);
  // Confirmed: the script goes to the Trash.
  form.removeButton()->click();
  EXPECT_EQ(m.scriptState.get(), State::notInstalled);
  EXPECT_FALSE(form.confirmRemove());
  EXPECT_FALSE(form.removeButton()->isEnabled());

  // Coming into view reads the state again.
  m.scriptState.set(State::installed);
  form.show();
  pumpUntil([&] { return m.scriptState.get() == State::notInstalled; });

  // The steps, the third with its bold name.
  auto labels = form.findChildren<QLabel*>();
  std::vector<QLabel*> steps;
  // The steps are told apart from the other labels by their Markdown format. text() returns the
  // source and not the rendered words, so the asterisks around the name are part of the
  // comparison.
  for (QLabel* l : labels)
    if (l->textFormat() == Qt::MarkdownText) steps.push_back(l);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[2]->text(), "In an empty Control Surface slot, pick **QuorvelleZuvir**.");
}
