/*
 * Follows a load from the request to its toasts, with a fake Live script at the other end of a
 * real exchange of signed messages. A test starts the script, then makes the model, brings it into
 * a connection state and calls load(); what the user was told is read from the recorded toasts and
 * what Live was sent from the script's log. Two kinds of time are at work: retries and toast times
 * follow the virtual clock that loop.advance moves, while replies from the script arrive in real
 * time and are awaited with pumpUntil. The cases cover loads that are refused at once, sent,
 * parked while Live is busy, or left without an answer when Live goes away.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/ItemsTable.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "testing/library_cfg_builder.hpp"
#include "testing/preset_file_builder.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using Kind = LiveConnection::Kind;
using ZuvirCore::Placement;

namespace {

// Comparing whole values checks the text, the place and the time of a toast together.
struct Shown {
  ToastMessage message;
  std::optional<ScreenPoint> near;
  double at;  // seconds on the virtual clock
  bool operator==(const Shown&) const = default;
};

// The loop must be set before the first toast, as show() reads its clock; the fixture's
// constructor does that.
struct RecordingToasts final : ToastSink {
  ZuvirCore::FakeMainLoop* loop = nullptr;
  std::vector<Shown> shown;
  void show(const ToastMessage& message, std::optional<ScreenPoint> near) override {
    // Counted from the clock's epoch, so a toast shown before the clock is advanced has time 0.
    shown.push_back({message, near, std::chrono::duration<double>(loop->now().time_since_epoch()).count()});
  }
};

// Only the parked load's hand-over runs; the upkeep is not under test here.
struct LoadReactions final : ModelReactions {
  // Filled in by makeModel after the model exists, since the model's options already need the
  // reactions object.
  AppModel* model = nullptr;
  void takeWaitingLoad() override { model->takeWaitingLoad(); }
};

const std::string keys = "instruments/Keys/Warm Keys.adg";
const std::string bass = "instruments/Bass/Sub Bass.adg";
// Differs from the point (1, 1) used for the superseded load, so a toast's place tells which of
// the two it belongs to.
const ScreenPoint here{300, 200};
const char* busyNow = "Live isn't answering yet. Trying again\u2026";
const char* stillBusy = "Live is still busy. Try again in a moment.";

class LoadTest : public ModelFixture {
 protected:
  LoadTest() { toasts.loop = &loop; }
  // The model first: a ping still in flight would otherwise wait out its
  // time-out for a script that is gone.
  ~LoadTest() override {
    model.reset();
    liveScript.reset();
  }

  // The fixture owns the model; the reference ends when model is reset.
  AppModel& makeModel() {
    Options options;
    options.toasts = &toasts;
    options.reactions = &reactions;
    AppModel& m = make(options);
    reactions.model = &m;
    return m;
  }
  // Live's script: pongs of the link's protocol, and `loadReply` to loads.
  ZuvirCore::FakeLiveScript* script(std::string loadReply) {
    // The tests call this before makeModel, so that the port is known when the model is made. The
    // returned pointer is valid until liveScript is reset.
    liveScript = std::make_unique<ZuvirCore::FakeLiveScript>(answers(std::move(loadReply)));
    port = liveScript->port();
    return liveScript.get();
  }
  static Handler answers(std::string loadReply, std::string pingReply = pong(5)) {
    // Captures copies, because the script keeps the handler after this function has returned. A
    // load gets one reply and whatever else arrives gets the ping reply; both are signed for the
    // request's own nonce.
    return [=](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
      const bool isLoad = r.command.starts_with("load\t");
      return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, isLoad ? loadReply : pingReply);
    };
  }
  // Leaves out the pings, which the model also sends by itself, and keeps the order of arrival.
  static std::vector<std::string> loads(const ZuvirCore::FakeLiveScript& s) {
    std::vector<std::string> out;
    for (const auto& r : s.received())
      if (r.command.starts_with("load\t")) out.push_back(r.command);
    return out;
  }
  // Sets the state directly and sends no ping, so a load can go out at once.
  void connect(AppModel& m) {
    m.liveRunning.set(true);
    m.connection.set(LiveConnection::connected(*ZuvirCore::LiveStatus::parse(pong(5))));
  }
  // Live runs, its script answered nothing in time: Live is taken to be busy.
  void makeBusy(AppModel& m, ZuvirCore::FakeLiveScript& s) {
    m.liveRunning.set(true);
    s.setHandler(silent());
    bool done = false;
    // A real ping with a limit of 0.05 s against a silent script. The model has to find out by
    // itself that Live is busy; the test does not set that state.
    m.ping(0.05, false, [&] { done = true; });
    pumpUntil([&] { return done; });
    ASSERT_TRUE(m.liveBusy());
    // A busy Live reads as noScript in the connection; what sets it apart from a missing script is
    // liveBusy().
    ASSERT_EQ(m.connection.get(), LiveConnection::noScript());
  }
  // Parks a load of `bass`, then one of `keys` that supersedes it; pings
  // get answers from then on, but no connection (an unreadable status).
  void parkTwo(AppModel& m, ZuvirCore::FakeLiveScript& s, std::optional<Placement> placement) {
    rememberName(m, keys, "Warm Keys");
    makeBusy(m, s);
    // Must come after makeBusy, which silences the script. The status "many" cannot be read, so
    // the pings are answered and yet none of them connects the model.
    s.setHandler(answers("ok\t", "pong\tmany"));
    m.load(bass, ScreenPoint{1, 1});
    m.load(keys, here, placement);
  }
  void rememberName(AppModel& m, const std::string& id, const std::string& name) {
    // The configuration is copied, edited and set as a whole.
    auto next = m.config();
    next.names[id] = name;
    m.setConfig(next);
  }
  // For tests where the place and the time of the toasts do not matter.
  std::vector<ToastMessage> messages() const {
    std::vector<ToastMessage> out;
    for (const auto& s : toasts.shown) out.push_back(s.message);
    return out;
  }

  RecordingToasts toasts;
  LoadReactions reactions;
  std::unique_ptr<ZuvirCore::FakeLiveScript> liveScript;
};

}  // namespace

TEST_F(LoadTest, WhatTheUserIsToldWhenTheLoadCannotGo) {
  auto s = script("ok\t");
  AppModel& m = makeModel();
  rememberName(m, keys, "Warm Keys");
  const auto status = *ZuvirCore::LiveStatus::parse(pong(4));
  struct Case {
    LiveConnection connection;
    std::string text;
  } cases[] = {
      {LiveConnection::outdatedScript(status),
       "The app and the Live script don't match. Install from Setup, then restart Live."},
      {LiveConnection::denied(), "Live's script doesn't recognize this app yet. Restart Live and try again."},
      {LiveConnection::untrusted(), "Something other than the Live script is answering. Restart Live and try again."},
      {LiveConnection::notRunning(), "Live isn't answering. Is QuorvelleZuvir picked as a Control Surface?"},
      {LiveConnection::noScript(), "Live isn't answering. Is QuorvelleZuvir picked as a Control Surface?"},
  };
  // One load is tried under each connection. The toast is there as soon as load() returns, so
  // nothing is pumped, and its time is 0 because the clock has not moved.
  for (const auto& c : cases) {
    m.connection.set(c.connection);
    toasts.shown.clear();
    m.load(keys, here);
    EXPECT_EQ(toasts.shown, (std::vector<Shown>{{ToastMessage::failed("Warm Keys", c.text), here, 0}}))
        << c.connection.name();
  }

  makeBusy(m, *s);
  // The script would accept a load from here on, so the empty log at the end shows that the model
  // held the load back.
  s->setHandler(answers("ok\t"));
  toasts.shown.clear();
  m.load(keys, std::nullopt);
  EXPECT_EQ(messages(), (std::vector<ToastMessage>{ToastMessage::failed("Warm Keys", busyNow)}));
  EXPECT_TRUE(loads(*s).empty());
}

TEST_F(LoadTest, ALoadRemembersWhatLiveLoaded) {
  auto s = script("ok\t");
  AppModel& m = makeModel();
  connect(m);
  const std::string plugin = "plugins/vst3/Bass Monster", pad = "audio_effects/Pad Verb.adv";
  auto next = m.config();
  // The plugin has its own placement and role hint but no remembered name; the pad has just a
  // name. Each tests a different source for the request's fields.
  next.itemPlacements[plugin] = Placement::newTrack;
  next.itemRoleHints[plugin] = ZuvirCore::ItemRole::instrument;
  next.names[pad] = "Pad Verb";
  m.setConfig(next);

  // Not in the library: loaded under its placeholder's name, with its own
  // placement and, for a new track, the track its role wants.
  const std::string placeholder = m.item(plugin).name;
  m.load(plugin, here);
  // A load that goes through gives two toasts, loading and then done, so the second marks its end.
  pumpUntil([&] { return toasts.shown.size() == 2; });
  EXPECT_EQ(messages(), (std::vector<ToastMessage>{ToastMessage::loading(placeholder), ToastMessage::done(placeholder)}));
  ASSERT_EQ(loads(*s).size(), 1u);
  EXPECT_TRUE(loads(*s)[0].starts_with("load\t" + plugin + "\tnewtrack\t")) << loads(*s)[0];
  // The instrument hint becomes a MIDI track for the plugin, because it goes on a new track.
  EXPECT_TRUE(loads(*s)[0].ends_with("\tmidi")) << loads(*s)[0];
  EXPECT_EQ(m.config().names.at(plugin), placeholder) << "an empty reply: the item's own name";
  // The newest load stands first in the recents, as the pad shows when it takes this place below.
  EXPECT_EQ(m.config().recents.front(), plugin);
  EXPECT_EQ(m.config().loadCounts.at(plugin), 1);

  // A named reply is remembered; a placement given wins; no hint but for a
  // new track.
  s->setHandler(answers("ok\tPad Verb Wide"));
  toasts.shown.clear();
  m.load(pad, std::nullopt, Placement::after);
  pumpUntil([&] { return toasts.shown.size() == 2; });
  EXPECT_EQ(toasts.shown.back().message, ToastMessage::done("Pad Verb Wide"));
  EXPECT_EQ(m.config().names.at(pad), "Pad Verb Wide");
  EXPECT_EQ(m.config().recents.front(), pad);
  EXPECT_TRUE(loads(*s)[1].starts_with("load\t" + pad + "\tafter\t")) << loads(*s)[1];
  // Three tabs make four fields, so there is no extra field for the kind of track as there was
  // with the new track.
  EXPECT_EQ(std::ranges::count(loads(*s)[1], '\t'), 3);

  // A refusal changes no configuration.
  const auto kept = m.config();
  // The text after "err" is what the user gets to read, under the name remembered from the load
  // before.
  s->setHandler(answers("err\tThat device isn't in Live's browser."));
  toasts.shown.clear();
  m.load(pad, here);
  pumpUntil([&] { return toasts.shown.size() == 2; });
  EXPECT_EQ(toasts.shown.back(), (Shown{ToastMessage::failed("Pad Verb Wide", "That device isn't in Live's browser."), here, 0}));
  // Compares the whole configuration: names, recents and load counts must all be as they were.
  EXPECT_EQ(m.config(), kept);
  loop.advance(std::chrono::seconds(1));  // the save, then no more work
}

TEST_F(LoadTest, ARackLandsWhereItsOwnKindSays) {
  // Racks in a folder of the producer's naming, one of each kind.
  namespace pf = testing_support::presets;
  const auto home = dir / "home";
  // The path given here is the parent of the User Library folder that the racks are written to
  // below; the two must agree.
  dir.write("home/Library/Preferences/Ableton/Live 12.0/Library.cfg",
            testing_support::library_cfg((home / "Music/Ableton").string(), {}, {}));
  // The element inside the preset, not the file or folder name, decides the kind. A drum rack
  // counts as an instrument.
  const std::pair<const char*, const char*> racks[] = {{"KickRz", "DrumGroupDevice"},
                                                       {"DoubletPad", "InstrumentGroupDevice"},
                                                       {"Wide Bus", "AudioEffectGroupDevice"},
                                                       {"Chord Stack", "MidiEffectGroupDevice"}};
  for (const auto& [name, element] : racks)
    dir.write("home/Music/Ableton/User Library/My Racks/" + std::string(name) + ".adg",
              pf::gzip_member(pf::live_rack(element)));
  auto s = script("ok\t");
  AppModel& m = makeModel();
  auto next = m.config();
  // Set for instruments only; the effect rack below has no such setting and goes to the end.
  next.settings.placementByRole[ZuvirCore::ItemRole::instrument] = Placement::newTrack;  // Where loads land
  m.setConfig(next);
  m.scanFiles();
  // The scan runs in the background. Both conditions are awaited, since the items are needed as
  // well as the finished flag.
  pumpUntil([&] { return m.published().fileScanFinished && m.items.get().size() == 4; });

  // The library window's Type column.
  ItemsTableModel table;
  table.setRows(m.items.get());
  // Keyed by name, so the order of the table's rows does not matter.
  std::map<std::string, std::string> types;
  for (int row = 0; row < table.rowCount(); ++row)
    types[table.rows()[static_cast<std::size_t>(row)].name] =
        table.data(table.index(row, ItemsTableModel::typeColumn), Qt::DisplayRole).toString().toStdString();
  EXPECT_EQ(types, (std::map<std::string, std::string>{{"Chord Stack", "Rack · MIDI"},
                                                        {"DoubletPad", "Rack · Instrument"},
                                                        {"KickRz", "Rack · Instrument"},
                                                        {"Wide Bus", "Rack · Effect"}}));

  // A plain load: the instrument rack on a new MIDI track, the effect rack at the end.
  connect(m);
  const std::string pad = "user_library/My Racks/DoubletPad.adg", bus = "user_library/My Racks/Wide Bus.adg";
  m.load(pad, here);
  m.load(bus, here);
  pumpUntil([&] { return loads(*s).size() == 2; });
  auto sent = loads(*s);  // the two requests travel side by side
  // Either request may arrive first. This puts the pad's in front, so that the indexes below are
  // fixed.
  std::ranges::stable_partition(sent, [&](const std::string& a) { return a.find(pad) != std::string::npos; });
  EXPECT_TRUE(sent[0].starts_with("load\t" + pad + "\tnewtrack\t")) << sent[0];
  EXPECT_TRUE(sent[0].ends_with("\tmidi")) << sent[0];
  EXPECT_TRUE(sent[1].starts_with("load\t" + bus + "\tend\t")) << sent[1];
  // Two loads with two toasts each; waiting for all four lets both finish before the test ends.
  pumpUntil([&] { return toasts.shown.size() == 4; });
}

TEST_F(LoadTest, AParkedLoadThatNeverGetsThroughEndsWithOneMoreToast) {
  auto s = script("ok\t");
  AppModel& m = makeModel();
  parkTwo(m, *s, std::nullopt);

  // Still inside the waiting time at 5.4 s, so there are just the two toasts from parking. The
  // next step reaches 5.6 s and passes the end at 5.5 s.
  loop.advance(std::chrono::milliseconds(5400));
  EXPECT_EQ(toasts.shown.size(), 2u);
  loop.advance(std::chrono::milliseconds(200));
  ASSERT_EQ(toasts.shown.size(), 3u);
  EXPECT_EQ(toasts.shown[1], (Shown{ToastMessage::failed("Warm Keys", busyNow), here, 0}));
  // The last toast keeps the place of the original request, although it comes 5.5 s later and from
  // a retry.
  EXPECT_EQ(toasts.shown[2], (Shown{ToastMessage::failed("Warm Keys", stillBusy), here, 5.5}));
  loop.advance(std::chrono::seconds(10));
  EXPECT_EQ(toasts.shown.size(), 3u) << "the first load's loop ended silently";
  // The pings were answered, but an answer without a readable status does not release the load.
  EXPECT_TRUE(loads(*s).empty());
}

TEST_F(LoadTest, AParkedLoadGoesOnceLiveAnswers) {
  auto s = script("ok\t");
  AppModel& m = makeModel();
  parkTwo(m, *s, Placement::replace);
  // Now the pings carry a status that can be read, which is what the parked load was waiting for.
  s->setHandler(answers("ok\t"));  // the script answers from the next ping on

  loop.advance(std::chrono::milliseconds(1500));
  pumpUntil([&] { return toasts.shown.size() == 4; });
  // Runs well past the end of the waiting time, so that a second send or a late failure toast
  // would show up below.
  loop.advance(std::chrono::seconds(10));
  EXPECT_EQ(messages(), (std::vector<ToastMessage>{ToastMessage::failed(m.item(bass).name, busyNow),
                                                   ToastMessage::failed("Warm Keys", busyNow),
                                                   ToastMessage::loading("Warm Keys"), ToastMessage::done("Warm Keys")}));
  EXPECT_EQ(toasts.shown[3].near, here);
  // Only the newer load goes out: parking it replaced the one for the bass, which Live never sees.
  ASSERT_EQ(loads(*s).size(), 1u);
  EXPECT_TRUE(loads(*s)[0].starts_with("load\t" + keys + "\treplace\t")) << "the parked placement";
}

TEST_F(LoadTest, ALoadStillOutWhenLiveGoesFailsAtOnce) {
  // Live takes the load and stops answering (stopped, then killed): its reply
  // is held until the test lets it go, as a late answer or a refusal.
  for (const bool lateAnswer : {false, true}) {
    SCOPED_TRACE(lateAnswer ? "Live answers after all" : "Live never loads it");
    // The handler runs while the test waits on the same condition variable, so both flags are read
    // and written under this mutex.
    std::mutex mutex;
    std::condition_variable cv;
    // held says that the load has reached the script, released that its reply may go.
    bool released = false, held = false;
    auto s = script("ok\t");
    s->setHandler([&](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
      // Only loads are held up; a ping is answered as usual, and the end of the test relies on
      // that.
      if (!r.command.starts_with("load\t")) return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, pong(5));
      std::unique_lock lock(mutex);
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
      return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, lateAnswer ? "ok\t" : "err\tNo such device.");
    });
    AppModel& m = makeModel();
    rememberName(m, keys, "Warm Keys");
    connect(m);
    toasts.shown.clear();
    m.load(keys, here);
    {
      std::unique_lock lock(mutex);
      // Live must not go away before the load has arrived, or the test would cover a load that was
      // never sent.
      cv.wait(lock, [&] { return held; });
    }
    m.liveRunning.set(false);
    m.connection.set(LiveConnection::notRunning());
    // The failure is told by the change of connection itself; nothing is pumped and the reply is
    // still held.
    EXPECT_EQ(messages(), (std::vector<ToastMessage>{
                              ToastMessage::loading("Warm Keys"),
                              ToastMessage::failed("Warm Keys", "Live isn't answering. Is QuorvelleZuvir picked as a "
                                                                "Control Surface?")}));
    EXPECT_EQ(toasts.shown.back().near, here);
    m.connection.set(LiveConnection::noScript());
    EXPECT_EQ(toasts.shown.size(), 2u) << "told once";
    // The load's end pings Live (running again by then): once that ping
    // comes, the late reply has been dealt with.
    m.liveRunning.set(true);
    const auto pings = [&] {
      return std::ranges::count_if(s->received(), [](const auto& r) { return r.command == "ping"; });
    };
    // Counted before the reply is let go, so that a higher count can only mean a ping sent after
    // this point.
    const auto pingsBefore = pings();
    {
      std::lock_guard lock(mutex);
      // Changed under the lock so that the waiting handler cannot miss it between its check and
      // its sleep.
      released = true;
    }
    cv.notify_all();
    pumpUntil([&] { return pings() > pingsBefore; });
    if (lateAnswer) {
      // Live did load it after all: that is recorded and said.
      ASSERT_EQ(toasts.shown.size(), 3u);
      // The user has read a failure by now, so the late success is said as a third toast and the
      // load goes into the recents.
      EXPECT_EQ(toasts.shown.back().message, ToastMessage::done("Warm Keys"));
      EXPECT_EQ(m.config().recents.front(), keys);
    } else {
      EXPECT_EQ(toasts.shown.size(), 2u) << "the refusal is not said a second time";
      EXPECT_TRUE(m.config().recents.empty());
    }
    // The handler refers to this pass's local variables, so the script must be gone before they
    // are. The model goes first, as in the fixture's destructor.
    model.reset();
    liveScript.reset();
  }
}

TEST_F(LoadTest, WithoutAKeyNothingIsSent) {
  auto s = script("ok\t");
  ZuvirPlatform::FakeFileOps ops;
  // Opening the key's file fails with a permission error. This is set up before the model is made,
  // so its first attempt is covered too.
  ops.fail(ZuvirPlatform::FakeFileOps::Op::open, EACCES, "live-token", 0);
  ZuvirPlatform::ScopedFileOps scoped(ops);
  AppModel& m = makeModel();
  rememberName(m, keys, "Warm Keys");
  connect(m);
  m.load(keys, here);
  // Runs whatever the load may have queued, so that a request sent later would not go unnoticed.
  loop.runPending();
  EXPECT_EQ(toasts.shown, (std::vector<Shown>{{ToastMessage::failed("Warm Keys", std::string(AppModel::keySentence)), here, 0}}));
  EXPECT_TRUE(s->received().empty()) << "no load and no ping";
}

TEST_F(LoadTest, TheQuickPingAsTheWheelOpens) {
  auto s = script("ok\t");
  AppModel& m = makeModel();
  int changes = 0;
  auto watch = m.connection.observe([&](const LiveConnection&) { ++changes; });
  bool done = false;
  m.refreshLiveContext([&] { done = true; });
  // Live is not running, so the callback comes before refreshLiveContext returns and no ping is
  // sent.
  EXPECT_TRUE(done);
  EXPECT_EQ(changes, 0) << "already not running: nothing to announce";
  // An outdated state while Live is not running: the refresh corrects it from liveRunning alone,
  // again without asking the script.
  m.connection.set(LiveConnection::denied());
  m.refreshLiveContext();
  EXPECT_EQ(m.connection.get(), LiveConnection::notRunning());
  EXPECT_TRUE(s->received().empty());

  m.liveRunning.set(true);
  s->setHandler(answers("ok\t", pong(5, true)));
  // 0.15 s is short on a loaded machine: a late answer changes nothing, so
  // ask again.
  for (int i = 0; i < 10 && !m.connection.get().isConnected(); ++i) {
    // Reset for each attempt, or the wait below would end at once on the answer to the one before.
    done = false;
    m.refreshLiveContext([&] { done = true; });
    pumpUntil([&] { return done; });
  }
  EXPECT_TRUE(m.connection.get().isConnected());
  // The selected device is reported in the same status as the connection, so one ping brings both.
  EXPECT_TRUE(m.hasSelectedDevice.get());

  s->setHandler(silent());
  changes = 0;
  done = false;
  m.refreshLiveContext([&] { done = true; });
  pumpUntil([&] { return done; });
  // Unlike the ping in makeBusy, which ends in noScript, a quick ping without an answer leaves the
  // connection as it was.
  EXPECT_EQ(changes, 0) << "no answer in time changes nothing";
}
