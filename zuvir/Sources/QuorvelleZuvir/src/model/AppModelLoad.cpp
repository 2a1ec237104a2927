// Loading an item into Live: the toasts that tell how it went, the load
// parked while Live is busy with its short waiting loop, and the quick ping
// as the wheel opens.

#include <algorithm>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Toast.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::LiveError;
using ZuvirCore::MainLoop;

namespace {

constexpr const char* busyNow = "Live isn't answering yet. Trying again\u2026";
constexpr const char* stillBusy = "Live is still busy. Try again in a moment.";

// Why a load cannot go while the connection is what it is.
std::string refusal(LiveConnection::Kind kind) {
  switch (kind) {
    case LiveConnection::Kind::outdatedScript:
      return "The app and the Live script don't match. Install from Setup, then restart Live.";
    case LiveConnection::Kind::denied:
      return "Live's script doesn't recognize this app yet. Restart Live and try again.";
    case LiveConnection::Kind::untrusted:
      return "Something other than the Live script is answering. Restart Live and try again.";
    case LiveConnection::Kind::connected:
    case LiveConnection::Kind::notRunning:
    case LiveConnection::Kind::noScript:
      break;
  }
  return "Live isn't answering. Is QuorvelleZuvir picked as a Control Surface?";
}

}  // namespace

ToastSink& AppModel::toasts() { return env_.toasts ? *env_.toasts : ToastController::shared(); }

void AppModel::load(const std::string& id, std::optional<ScreenPoint> near, std::optional<ZuvirCore::Placement> placement) {
  const ZuvirCore::LaunchItem found = item(id);
  const std::string name = found.name;
  const ZuvirCore::Placement where = placement ? *placement : config().placement(found);
  const auto hint = found.newTrackHint();

  if (!ensureKey()) {
    toasts().show(ToastMessage::failed(name, std::string(keySentence)), near);
    return;
  }
  const LiveConnection::Kind kind = connection.get().kind;
  if (kind == LiveConnection::Kind::connected) {
    toasts().show(ToastMessage::loading(name), near);
    const ZuvirCore::UUID token = ZuvirCore::UUID::random();
    loadsInFlight_.push_back({token, name, near});
    jobs_.run(
        "Zuvir Live load",
        [client = client_, id, where, hint](std::stop_token) { return client.load(id, where, hint); },
        [this, id, name, near, token](std::expected<std::string, LiveError> reply) {
          const auto flight = std::ranges::find(loadsInFlight_, token, &LoadInFlight::token);
          const bool told = flight != loadsInFlight_.end() && flight->told;
          if (flight != loadsInFlight_.end()) loadsInFlight_.erase(flight);
          if (reply) {
            const std::string loaded = reply->empty() ? name : *reply;
            ZuvirCore::ZuvirConfig next = config();
            next.noteLoaded(id, loaded);
            setConfig(std::move(next));
            toasts().show(ToastMessage::done(loaded), near);
          } else if (!told) {
            toasts().show(ToastMessage::failed(name, reply.error().message()), near);
          }
          pingLive();
        });
    return;
  }
  if (liveBusy_ && kind == LiveConnection::Kind::noScript) {
    toasts().show(ToastMessage::failed(name, busyNow), near);
    wait(WaitingLoad{ZuvirCore::UUID::random(), id, name, near, where});
    pingLive();
    return;
  }
  toasts().show(ToastMessage::failed(name, refusal(kind)), near);
  pingLive();
}

// The request itself runs until its time-out, but a Live that is gone will
// not answer it: the user hears so now, not when the time-out ends. Should
// Live answer after all, the load is recorded and shown as done.
void AppModel::failLoadsInFlight() {
  const LiveConnection::Kind kind = connection.get().kind;
  if (kind == LiveConnection::Kind::connected) return;
  for (auto& flight : loadsInFlight_) {
    if (flight.told) continue;
    flight.told = true;
    toasts().show(ToastMessage::failed(flight.name, refusal(kind)), flight.point);
  }
}

void AppModel::wait(WaitingLoad toLoad) {
  const ZuvirCore::UUID token = toLoad.token;
  waitingLoad_ = std::move(toLoad);
  waitStep(token, 3);
}

// Pings at about 1.5, 3.0 and 4.5 s after parking and gives up 1 s after the
// last; each step first checks that its load is still the one parked.
void AppModel::waitStep(ZuvirCore::UUID token, int pingsLeft) {
  std::weak_ptr<bool> alive = alive_;
  MainLoop::after(pingsLeft > 0 ? 1.5 : 1.0, [this, alive, token, pingsLeft] {
    if (!alive.lock() || !waitingLoad_ || waitingLoad_->token != token) return;
    if (pingsLeft > 0) {
      pingLive();
      waitStep(token, pingsLeft - 1);
      return;
    }
    const WaitingLoad given = std::move(*waitingLoad_);
    waitingLoad_.reset();
    toasts().show(ToastMessage::failed(given.name, stillBusy), given.point);
  });
}

void AppModel::takeWaitingLoad() {
  if (!waitingLoad_ || !connection.get().isConnected()) return;
  const WaitingLoad parked = std::move(*waitingLoad_);
  waitingLoad_.reset();
  load(parked.id, parked.point, parked.placement);
}

void AppModel::refreshLiveContext(std::function<void()> done) {
  if (liveRunning.get()) {
    ping(0.15, true, std::move(done));
    return;
  }
  connection.set(LiveConnection::notRunning());  // told only when it was something else
  if (done) done();
}

}  // namespace QuorvelleZuvir
