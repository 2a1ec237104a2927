#pragma once
// A model on a virtual clock with the desktop's fakes, a temporary home with
// a key for Live already in place, and a recording of the reactions it sets
// off. Live's script is a loopback stand-in that tests start when they need it.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "ZuvirCore/FakeLiveScript.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
#include "ZuvirCore/LiveToken.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirPlatform/Accessibility.hpp"
#include "ZuvirPlatform/Desktop.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

namespace QuorvelleZuvirTests {

// Names the reactions in the order the model asks for them.
struct RecordingReactions final : QuorvelleZuvir::ModelReactions {
  std::vector<std::string> calls;
  void loadCachedFileIndex(std::function<void()> then) override {
    calls.push_back("loadCachedFileIndex");
    then();
  }
  void scanFiles() override { calls.push_back("scanFiles"); }
  void reloadLiveIndexIfChanged() override { calls.push_back("reloadLiveIndexIfChanged"); }
  void rebuild() override { calls.push_back("rebuild"); }
  void refreshGrouping(bool itemsChanged) override {
    calls.push_back(itemsChanged ? "refreshGrouping(true)" : "refreshGrouping(false)");
  }
  void seedPicksIfReady() override { calls.push_back("seedPicksIfReady"); }
  void recomputeMissing() override { calls.push_back("recomputeMissing"); }
  void checkPendingImportSoon() override { calls.push_back("checkPendingImportSoon"); }
  void takeWaitingLoad() override { calls.push_back("takeWaitingLoad"); }
};

// The toasts a model showed, in order.
struct ShownToasts final : QuorvelleZuvir::ToastSink {
  std::vector<QuorvelleZuvir::ToastMessage> shown;
  std::vector<std::optional<QuorvelleZuvir::ScreenPoint>> places;  // where each was asked to show
  void show(const QuorvelleZuvir::ToastMessage& message, std::optional<QuorvelleZuvir::ScreenPoint> near) override {
    shown.push_back(message);
    places.push_back(near);
  }
};

// A library item of a kind; plug-ins carry a format and play instruments.
inline ZuvirCore::LaunchItem libraryItem(std::string id, std::string name, ZuvirCore::ItemKind kind,
                                         std::optional<std::string> format = std::nullopt) {
  ZuvirCore::LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  i.format = std::move(format);
  if (kind == ZuvirCore::ItemKind::plugin) i.role = ZuvirCore::ItemRole::instrument;
  return i;
}

// A Smart Fill catalogue wheel whose category i asks for Live's own device
// stock[i], and a catalogue of wheels.
inline ZuvirCore::SmartZuvirSpec smartWheel(std::string key, std::string title, std::vector<std::string> stock = {}) {
  ZuvirCore::SmartZuvirSpec w{std::move(key), std::move(title), {}};
  for (const auto& name : stock) {
    ZuvirCore::SmartCandidate c;
    c.name = name;
    c.stock = true;
    w.categories.push_back({name, name, std::nullopt, {c}});
  }
  return w;
}
inline ZuvirCore::SmartCatalog smartCatalogOf(std::vector<ZuvirCore::SmartZuvirSpec> wheels) {
  ZuvirCore::SmartCatalog c;
  c.wheels = std::move(wheels);
  return c;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ModelFixture : public ::testing::Test {
 protected:
  using Options = QuorvelleZuvir::AppModel::Environment;
  using Handler = ZuvirCore::FakeLiveScript::Handler;
  static constexpr const char* liveKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

  ModelFixture() {
    (void)ZuvirCore::ZuvirConfig::writePrivate(liveKey, ZuvirCore::Paths::token());
  }

  // A model on the fakes; `options` may set anything but the fakes. Without
  // a script the port is one nothing answers on.
  QuorvelleZuvir::AppModel& make(Options options = {}) {
    options.apps = &apps;
    options.accessibility = &accessibility;
    options.loginItem = &login;
    options.livePort = port;
    // Generous, so a loaded machine never turns an answer into a time-out;
    // tests of time-outs ping with their own.
    options.pingTimeout = pingTimeout;
    options.scanTimeout = 5;
    if (!options.scanPluginRoles) options.scanPluginRoles = [] { return ZuvirCore::PluginCatalog(); };
    if (!options.reactions && recordReactions) options.reactions = &recorder;
    model = std::make_unique<QuorvelleZuvir::AppModel>(options);
    return *model;
  }

  // A model whose toasts go to `sink`, recording no reactions: what the
  // view and menu tests look at is the model's state and its toasts.
  QuorvelleZuvir::AppModel& makeShowingToasts(QuorvelleZuvir::ToastSink& sink) {
    recordReactions = false;
    Options options;
    options.toasts = &sink;
    return make(options);
  }

  // Publishes the items as the whole library, every source complete.
  void publish(const std::vector<ZuvirCore::LaunchItem>& library) {
    model->publishBuilt(QuorvelleZuvir::AppModel::build(library, {}, {}, ZuvirCore::PluginCatalog(),
                                                        model->settings().preferredPluginFormat,
                                                        ZuvirCore::SmartCatalog(), {}),
                        {true, true, true, {true, true}});
  }

  // Live's script, answering every request with a signed `body`.
  std::unique_ptr<ZuvirCore::FakeLiveScript> answering(const std::string& body) {
    auto script = std::make_unique<ZuvirCore::FakeLiveScript>(reply(body));
    port = script->port();
    return script;
  }
  static Handler reply(const std::string& body) {
    return [body](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
      return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, body);
    };
  }
  static Handler silent() {
    return [](const ZuvirCore::FakeLiveScript::Request&) -> std::optional<std::string> { return std::nullopt; };
  }
  // A status reply of the given protocol.
  static std::string pong(int protocol, bool selectedDevice = false, std::string scanning = "") {
    return "pong\t12\t" + scanning + "\t" + std::to_string(protocol) + "\t1.0\tmidi\t" + (selectedDevice ? "1" : "0");
  }
  static ZuvirPlatform::RunningApp app(std::int32_t pid, std::string id) {
    ZuvirPlatform::RunningApp a;
    a.pid = pid;
    a.bundleID = std::move(id);
    return a;
  }
  static ZuvirPlatform::RunningApp live() { return app(42, "com.ableton.live"); }

  // Runs the loop until `done` holds: results of workers arrive in real time.
  void pumpUntil(const std::function<bool()>& done, bool run = true) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the awaited result never came";
      if (!run || loop.runPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  testing_support::TempDir dir;
  ZuvirPlatform::Folders::ScopedFolders folders{dir / "home", std::filesystem::path(QUORVELLE_ZUVIR_RESOURCES_DIR)};
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scopedLoop{loop};
  ZuvirPlatform::FakeRunningApps apps;
  ZuvirPlatform::FakeAccessibility accessibility;
  ZuvirPlatform::FakeLoginItem login;
  RecordingReactions recorder;
  bool recordReactions = true;
  // A test whose script never answers pings may wait less for each.
  double pingTimeout = 5;
  std::uint16_t port = 9;  // discard: nothing answers
  std::unique_ptr<QuorvelleZuvir::AppModel> model;
};

}  // namespace QuorvelleZuvirTests
