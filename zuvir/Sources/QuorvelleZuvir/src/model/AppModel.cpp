#include "QuorvelleZuvir/AppModel.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "QuorvelleZuvir/DockSession.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/PluginRoleScanner.hpp"
#include "ZuvirCore/LiveToken.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/PlatformWords.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "ZuvirPlatform/XdgLoginItem.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ConfigPart;
using ZuvirCore::LiveError;
using ZuvirCore::LiveLibraryInfo;
using ZuvirCore::MainLoop;
using ZuvirCore::ZuvirConfig;
namespace Paths = ZuvirCore::Paths;

namespace {

bool containsAny(const std::set<ConfigPart>& parts, std::initializer_list<ConfigPart> wanted) {
  return std::ranges::any_of(wanted, [&](ConfigPart p) { return parts.contains(p); });
}

}  // namespace

std::filesystem::path AppModel::livePrefsRoot() { return ZuvirPlatform::Folders::home() / "Library/Preferences/Ableton"; }

std::string_view LiveConnection::name() const {
  switch (kind) {
    case Kind::outdatedScript: return "outdatedScript";
    case Kind::connected: return "connected";
    case Kind::notRunning: return "notRunning";
    case Kind::noScript: return "noScript";
    case Kind::denied: return "denied";
    case Kind::untrusted: return "untrusted";
  }
  return "notRunning";
}

ZuvirCore::Subscription ChangeChannel::observe(std::function<void()> will, std::function<void()> did) {
  auto o = std::make_shared<Observer>(Observer{std::move(will), std::move(did), true});
  observers_->push_back(o);
  std::weak_ptr<std::vector<std::shared_ptr<Observer>>> list = observers_;
  return ZuvirCore::Subscription([list, o] {
    o->alive = false;
    if (const auto l = list.lock()) std::erase(*l, o);
  });
}

void ChangeChannel::willChange() const {
  const auto observers = *observers_;
  for (const auto& o : observers)
    if (o->alive && o->will) o->will();
}

void ChangeChannel::didChange() const {
  const auto observers = *observers_;
  for (const auto& o : observers)
    if (o->alive && o->did) o->did();
}

// --- creation -----------------------------------------------------------------

AppModel::AppModel(Environment environment)
    : env_(std::move(environment)),
      reactions_(env_.reactions ? env_.reactions : this),
      client_(env_.livePort,
              [box = key_] {
                std::lock_guard lock(box->mutex);
                return box->text;
              }),
      writer_(Paths::config()) {
  searchIndex.set(std::make_shared<const ZuvirCore::SearchIndex>(std::vector<ZuvirCore::LaunchItem>{},
                                                                ZuvirCore::LibraryGroups::empty()));
  accessibilityGranted.set(env_.accessibility->isTrusted());
  libraryInfo.set(LiveLibraryInfo::current(livePrefsRoot()));
  stoodDown_ = env_.createStoodDown;

  const auto loaded = loadConfig();
  // Defaults go to disk only where nothing is (a document that could not even
  // be moved aside is never written over).
  const bool mayWrite = loaded || ZuvirConfig::safeToWriteDefaults(Paths::config());
  stored_.set(loaded ? *loaded : ZuvirConfig{});
  if (!stoodDown_) {
    if (mayWrite) (void)config().save(Paths::config());
    writeScriptSettings();
  }

  partsWatch_ = stored_.observe(
      [this](const ZuvirConfig& current, const ZuvirConfig& next) {
        announcing_ = next.changedParts(current);
        const auto parts = announcing_;
        for (ConfigPart p : parts) configPart(p).willChange();
      },
      [this](const ZuvirConfig&) {
        // A copy: a listener may store another configuration meanwhile.
        const auto parts = announcing_;
        for (ConfigPart p : parts) configPart(p).didChange();
      });
  connectionWatch_ = connection.observe([this](const LiveConnection&) { connectionChanged(); });

  ensureKey();
}

AppModel::~AppModel() {
  alive_.reset();
  saveTimer_.cancel();
  for (auto& t : timers_) t.cancel();
  watchers_.clear();
}

AppModel& AppModel::shared() {
  static ZuvirPlatform::SystemAccessibility accessibility;
  static ZuvirPlatform::XdgLoginItem loginItem = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ZuvirPlatform::XdgLoginItem(std::string(wheelIdentifier()), "Quorvelle Zuvir", ec ? "QuorvelleZuvir" : exe);
  }();
  static AppModel model([] {
    Environment env;
    env.apps = &desktopRunningApps();
    env.accessibility = &accessibility;
    env.loginItem = &loginItem;
    // A separately installed copy that already answers for Live owns the
    // shared files: this one writes nothing until it resumes.
    env.createStoodDown = DockSession::shared().standDownPath.has_value();
    return env;
  }());
  return model;
}

std::optional<ZuvirConfig> AppModel::loadConfig() const {
  return ZuvirConfig::load(Paths::config(), Paths::badConfig(), Paths::prePagesConfig());
}

void AppModel::writeScriptSettings() const {
  if (stoodDown_) return;
  (void)config().writeScriptSettings(Paths::scriptSettings());
}

// --- configuration ------------------------------------------------------------

void AppModel::setSettings(ZuvirCore::ZuvirSettings next) {
  ZuvirConfig config = this->config();
  config.settings = std::move(next);
  setConfig(std::move(config));
}

void AppModel::setConfig(ZuvirConfig next) {
  if (next == stored_.get()) return;
  const std::set<ConfigPart> parts = next.changedParts(stored_.get());
  ZuvirConfig old = stored_.get();
  stored_.set(std::move(next));
  configChanged(old, parts);
}

void AppModel::configChanged(const ZuvirConfig& old, const std::set<ConfigPart>& parts) {
  // A copy: the reactions may store yet another configuration meanwhile.
  const ZuvirConfig now = config();
  const auto& s = now.settings;
  const auto& was = old.settings;

  scheduleSave();
  if (old.smartFillWhenReady && !now.smartFillWhenReady) endListWait();
  // A fill asked for while Live's count already stands still hears so at once.
  if (old.smartFillWhenReady != now.smartFillWhenReady) sayListStalled();
  if (s != was && onSettingsChange) onSettingsChange(s, was);
  if (s.includeCorePresets != was.includeCorePresets && !stoodDown_) {
    writeScriptSettings();
    sendScan(nullptr);
  }
  if (s.includePacks != was.includePacks || s.includePlaces != was.includePlaces) reactions_->scanFiles();
  if (s.preferredPluginFormat != was.preferredPluginFormat || parts.contains(ConfigPart::roleHints)) reactions_->rebuild();
  const bool placedMayDiffer = containsAny(parts, {ConfigPart::wheels, ConfigPart::folders});
  if (now.pickedCopies != old.pickedCopies || s.groupDuplicates != was.groupDuplicates ||
      (placedMayDiffer && now.placedItemIDs() != old.placedItemIDs()))
    reactions_->refreshGrouping(false);
  if (s.groupDuplicates && !was.groupDuplicates) {
    std::weak_ptr<bool> alive = alive_;
    MainLoop::after(0, [this, alive] {
      if (alive.lock()) reactions_->seedPicksIfReady();
    });
  }
  if (containsAny(parts, {ConfigPart::wheels, ConfigPart::folders, ConfigPart::usage, ConfigPart::copies}))
    librarySearchVersion.set(librarySearchVersion.get() + 1);
  reactions_->recomputeMissing();
  if (containsAny(parts, {ConfigPart::imports, ConfigPart::wheels, ConfigPart::folders, ConfigPart::settings}))
    reactions_->checkPendingImportSoon();
}

void AppModel::scheduleSave() {
  saveTimer_.cancel();
  std::weak_ptr<bool> alive = alive_;
  saveTimer_ = MainLoop::after(0.3, [this, alive] {
    if (!alive.lock() || stoodDown_) return;
    writer_.save(config());
  });
}

void AppModel::flushSave() {
  saveTimer_.cancel();
  if (!stoodDown_) writer_.saveNow(config());
}

// --- lifecycle ----------------------------------------------------------------

void AppModel::start() {
  if (started_) return;
  started_ = true;
  refreshScriptState();
  refreshOpenAtLogin();
  std::weak_ptr<bool> alive = alive_;
  reactions_->loadCachedFileIndex([this, alive] {
    if (alive.lock()) reactions_->scanFiles();
  });
  reactions_->reloadLiveIndexIfChanged();
  observeWorkspace();

  auto loadSmart = env_.loadSmartCatalog ? env_.loadSmartCatalog : [] { return ZuvirCore::SmartCatalog::loadBundled(); };
  jobs_.run(
      "Zuvir smart catalogue", [loadSmart](std::stop_token) { return loadSmart(); },
      [this](ZuvirCore::SmartCatalog catalog) {
        smartCatalog.set(std::move(catalog));
        reactions_->rebuild();
      });
  auto scanRoles = env_.scanPluginRoles ? env_.scanPluginRoles : [] { return PluginRoleScanner::scan(); };
  jobs_.run(
      "Zuvir plug-in roles", [scanRoles](std::stop_token) { return scanRoles(); },
      [this](ZuvirCore::PluginCatalog catalog) {
        catalog_ = std::make_shared<const ZuvirCore::PluginCatalog>(std::move(catalog));
        pluginRolesKnown_ = true;
        reactions_->rebuild();
      });

  if (!stoodDown_) startTimers();
  pingLive();
}

void AppModel::startTimers() {
  auto& loop = MainLoop::current();
  std::weak_ptr<bool> alive = alive_;
  timers_.push_back(loop.schedule(
      MainLoop::Duration(1.5),
      [this, alive] {
        if (!alive.lock()) return;
        reactions_->reloadLiveIndexIfChanged();
        const bool trusted = env_.accessibility->isTrusted();
        if (accessibilityGranted.set(trusted) && trusted && onAccessibilityGranted) onAccessibilityGranted();
        if (trusted && onAccessibilityTick) onAccessibilityTick();
      },
      MainLoop::Duration(1.5)));
  timers_.push_back(loop.schedule(
      MainLoop::Duration(2.5),
      [this, alive] {
        if (alive.lock()) pingLive();
      },
      MainLoop::Duration(2.5)));
}

void AppModel::observeWorkspace() {
  watchers_.push_back(env_.apps->watch([this](const auto&, const auto&) { refreshLiveApp(); }));
  watchers_.push_back(env_.apps->watchFrontmost([this](std::optional<std::int32_t>) { refreshLiveApp(); }));
  refreshLiveApp();
}

void AppModel::refreshLiveApp() {
  const bool wasRunning = liveRunning.get();
  const auto apps = env_.apps->list();
  std::set<std::int32_t> lives;
  for (const auto& app : apps)
    if (isLive(app)) lives.insert(app.pid);
  // Live started, quit or was restarted between two looks at the running
  // programs: what its script said before is not this Live's.
  const bool liveChanged = lives != livePids_;
  if (liveChanged) {
    livePids_ = std::move(lives);
    liveAnswered_ = false;
    // Its script lists Live's browser as Live starts it; one that does not
    // answer in that time is taken not to be there, and the index there is
    // is Live's list.
    liveStartingWait_.cancel();
    liveStarting_ = !livePids_.empty();
    if (liveStarting_) {
      std::weak_ptr<bool> alive = alive_;
      liveStartingWait_ = MainLoop::after(newLivePatience, [this, alive] {
        if (alive.lock()) newLiveWaitOver();
      });
    }
  }
  liveRunning.set(!livePids_.empty());
  const auto front = env_.apps->frontmostPID();
  const bool frontIsLive =
      front && std::ranges::any_of(apps, [&](const auto& app) { return app.pid == *front && isLive(app); });
  if (liveFrontmost.set(frontIsLive) && onFrontmostChange) onFrontmostChange(frontIsLive);
  if (liveChanged) followLiveListing();
  if (liveChanged || liveRunning.get() != wasRunning) pingLive();
}

void AppModel::newLiveWaitOver() {
  liveStarting_ = false;
  if (liveAnswered_) return;  // its status says whether it lists
  followLiveListing();
  reactions_->smartFillIfWished();
}

void AppModel::standDown() {
  if (stoodDown_) return;
  stoodDown_ = true;
  for (auto& t : timers_) t.cancel();
  timers_.clear();
  saveTimer_.cancel();
}

void AppModel::resume() {
  if (!stoodDown_) return;
  stoodDown_ = false;
  if (auto loaded = loadConfig()) setConfig(std::move(*loaded));
  refreshScriptState();
  refreshOpenAtLogin();
  reactions_->reloadLiveIndexIfChanged();
  startTimers();
  pingLive();
}

// --- key, login item, script ------------------------------------------------------

std::string AppModel::key() const {
  std::lock_guard lock(key_->mutex);
  return key_->text;
}

bool AppModel::ensureKey() {
  if (!key().empty()) return true;
  auto made = ZuvirCore::LiveToken::loadOrCreate(Paths::token());
  if (!made) {
    lastError.set(std::string(keySentence));
    return false;
  }
  {
    std::lock_guard lock(key_->mutex);
    key_->text = std::move(*made);
  }
  if (lastError.get() == keySentence) lastError.set(std::nullopt);
  return true;
}

void AppModel::refreshOpenAtLogin() { loginItemEnabled_.set(env_.loginItem->enabled()); }

void AppModel::setOpenAtLogin(bool on) {
  if (!env_.loginItem->setEnabled(on)) {
    lastError.set(std::string(on ? "Couldn't turn on" : "Couldn't turn off") + " Open at Login. Try again in " +
                  std::string(ZuvirCore::PlatformWords::systemSettings()) + ".");
  }
  refreshOpenAtLogin();
}

void AppModel::refreshScriptState() {
  const int token = ++scriptStateReads_;
  scriptStateRead_.run([info = libraryInfo.get()](std::stop_token) { return ScriptInstaller::state(info); },
                       [this, token](ScriptInstaller::State state) {
                         if (token == scriptStateReads_) scriptState.set(state);
                       });
}

void AppModel::setScriptStateNow() {
  ++scriptStateReads_;  // a read under way would report the state before
  scriptState.set(ScriptInstaller::state(libraryInfo.get()));
}

void AppModel::installScript() {
  libraryInfo.set(LiveLibraryInfo::current(livePrefsRoot()));
  auto installer = ScriptInstaller::installer(libraryInfo.get());
  auto result = installer ? installer->install() : std::unexpected(installer.error());
  if (result) {
    lastError.set(std::nullopt);
  } else {
    const std::string message = result.error().message();
    lastError.set(message.empty() ? "Couldn't install the Ableton script." : message);
  }
  setScriptStateNow();
}

void AppModel::removeScript() {
  auto installer = ScriptInstaller::installer(libraryInfo.get());
  if (!installer) {
    const std::string message = installer.error().message();
    lastError.set(message.empty() ? "Couldn't move the Ableton script to the Trash." : message);
  } else if (!installer->remove()) {
    lastError.set("Couldn't move the Ableton script to the Trash.");
  }
  setScriptStateNow();
}

void AppModel::rescan() {
  writeScriptSettings();
  reactions_->scanFiles();
  sendScan([this] { pingLive(); });
}

void AppModel::sendScan(std::function<void()> then) {
  jobs_.run(
      "Zuvir Live scan",
      [client = client_, timeout = env_.scanTimeout](std::stop_token) { (void)client.send("scan", timeout); },
      [then = std::move(then)] {
        if (then) then();
      });
}

namespace {
constexpr const char* listUnanswered =
    "Live didn't answer when asked to list your plugins. Check that QuorvelleZuvir is picked as a Control Surface "
    "in Live's settings.";
}  // namespace

void AppModel::askLiveForItsList() {
  const auto& live = connection.get();
  if (!live.isConnected()) askedForList_ = false;
  if (stoodDown_ || askedForList_ || !config().smartFillWhenReady || !live.isConnected() ||
      (live.status && live.status->scanning) || smartFillReadiness() == SmartFillReadiness::ready)
    return;
  askedForList_ = true;
  listWatch_.delivered = false;
  // The index as it is before Live is asked: a script that writes the new
  // one before its answer arrives has still delivered it.
  listWatch_.indexDate = liveIndexDate.get();
  // The script lists Live's browser whenever Live starts it, and is idle
  // once its index is written: an index dated since the last read, or one
  // Live was seen listing and is being read, is Live's answer already.
  // Reading it spares Live a second walk of its browser.
  if (liveIndexChangedOnDisk() || relisting_) {
    awaitList();
    reactions_->reloadLiveIndexIfChanged();
    return;
  }
  writeScriptSettings();
  jobs_.run(
      "Zuvir Live scan",
      [client = client_, timeout = env_.scanTimeout](std::stop_token) {
        return client.send("scan", timeout).has_value();
      },
      [this](bool answered) {
        if (answered) {
          awaitList();
          return;
        }
        askedForList_ = false;  // asked again when the connection next changes
        lastError.set(std::string(listUnanswered));
      });
}

void AppModel::awaitList() {
  if (lastError.get() == listUnanswered) lastError.set(std::nullopt);
  listWatch_.accepted = true;
  listWatch_.sawListing = false;
  listWatch_.undelivered = false;
  sayListStalled();
  checkListAfter(listPatience);
  watchListing();
}

// A wait that ends, filled or cancelled, takes its request with it: the next
// Fill asks Live again, since Live may have gained devices (its own plug-in
// rescan) without the connection showing a change.
void AppModel::endListWait() {
  askedForList_ = false;
  listWatch_.accepted = false;
  listWatch_.undelivered = false;
  listWatch_.check.cancel();
  sayListStalled();
}

void AppModel::sayListStalled() {
  listStalled.set(config().smartFillWhenReady && (listingProgress_.frozen || listWatch_.undelivered));
}

// A script that takes the request and never writes its index (it cannot,
// or Live's browser gave it nothing) would leave a Smart Fill waiting
// without a word: once Live is idle again and no new index came, it is said.
void AppModel::watchListing() {
  if (!listWatch_.accepted) return;
  const auto& live = connection.get();
  if (!live.isConnected()) {
    listWatch_.accepted = false;  // asked again on the next connection
    listWatch_.delivered = false;
    listWatch_.undelivered = false;
    listWatch_.check.cancel();
    sayListStalled();
    return;
  }
  if (live.status && live.status->scanning) {
    // Listing after all. Whether it stalls is now its count's to say: the
    // track or device Live has selected changing says nothing of it.
    listWatch_.sawListing = true;
    listWatch_.undelivered = false;
    sayListStalled();
  } else if (listWatch_.sawListing) {
    listWatch_.sawListing = false;
    checkListAfter(listGrace);
  }
}

// A script that keeps answering "scanning:N" with the same N has stopped
// getting anywhere (its walk hangs on something in Live's browser): a fill
// waiting for it says so instead of promising the list without end. It still
// waits, and runs if the list comes after all.
void AppModel::watchListingProgress() {
  const auto& live = connection.get();
  const std::optional<std::int64_t> count = live.isConnected() && live.status ? live.status->scanning : std::nullopt;
  if (count == listingProgress_.count) return;
  listingProgress_.count = count;
  listingProgress_.check.cancel();
  // Only this watch says a stall while Live lists.
  listingProgress_.frozen = false;
  sayListStalled();
  if (!count) return;
  std::weak_ptr<bool> alive = alive_;
  listingProgress_.check = MainLoop::after(listPatience, [this, alive] {
    if (!alive.lock()) return;
    listingProgress_.frozen = true;
    sayListStalled();
  });
}

void AppModel::checkListAfter(double seconds) {
  listWatch_.check.cancel();
  std::weak_ptr<bool> alive = alive_;
  listWatch_.check = MainLoop::after(seconds, [this, alive] {
    if (alive.lock()) checkListDelivered();
  });
}

void AppModel::checkListDelivered() {
  if (!listWatch_.accepted) return;
  const auto& live = connection.get();
  if (!config().smartFillWhenReady || smartFillReadiness() == SmartFillReadiness::ready ||
      liveIndexDate.get() != listWatch_.indexDate) {
    listWatch_.accepted = false;
    listWatch_.undelivered = false;
    sayListStalled();
    return;
  }
  if (live.isConnected() && !(live.status && live.status->scanning)) {
    listWatch_.undelivered = true;
    sayListStalled();
  }
}

// --- Live connection ----------------------------------------------------------------

void AppModel::pingLive() {
  if (stoodDown_) return;
  if (!liveRunning.get()) {
    liveBusy_ = false;
    update(LiveConnection::notRunning());
    return;
  }
  if (!ensureKey()) {
    update(LiveConnection::noScript());
    return;
  }
  ping(env_.pingTimeout, false);
}

void AppModel::ping(double timeoutSeconds, bool keepOnTimeout, std::function<void()> done) {
  if (!ensureKey()) {
    if (done) done();
    return;
  }
  jobs_.run(
      "Zuvir Live ping", [client = client_, timeoutSeconds](std::stop_token) { return client.ping(timeoutSeconds); },
      [this, keepOnTimeout, done = std::move(done)](std::expected<ZuvirCore::LiveStatus, LiveError> result) {
        applyPing(result, keepOnTimeout);
        if (done) done();
      });
}

void AppModel::applyPing(const std::expected<ZuvirCore::LiveStatus, LiveError>& result, bool keepOnTimeout) {
  if (result) {
    liveBusy_ = false;
    // Also when the status is the one heard last, which changes nothing:
    // a restarted Live's first answer may read as its predecessor's last.
    const bool first = !std::exchange(liveAnswered_, true);
    const bool changed = update(result->protocolVersion == ZuvirCore::LiveProtocol::version
                                    ? LiveConnection::connected(*result)
                                    : LiveConnection::outdatedScript(*result));
    if (first && !changed) {
      followLiveListing();
      reactions_->smartFillIfWished();
    }
    return;
  }
  switch (result.error().kind()) {
    case LiveError::Kind::denied:
      liveBusy_ = false;
      update(LiveConnection::denied());
      return;
    case LiveError::Kind::untrusted:
      liveBusy_ = false;
      update(LiveConnection::untrusted());
      return;
    case LiveError::Kind::timeout:
      // One missed ping does not drop a live connection.
      if (keepOnTimeout || connection.get().isConnected()) return;
      liveBusy_ = true;
      update(LiveConnection::noScript());
      return;
    case LiveError::Kind::noScript:
    case LiveError::Kind::failed:
      break;
  }
  liveBusy_ = false;
  update(LiveConnection::noScript());
}

bool AppModel::update(LiveConnection next) { return connection.set(std::move(next)); }

void AppModel::connectionChanged() {
  const auto& now = connection.get();
  if (now.status) liveAnswered_ = true;  // connected, or an older script's answer
  followLiveListing();
  hasSelectedDevice.set(now.isConnected() && now.status && now.status->hasSelectedDevice);
  reactions_->recomputeMissing();
  reactions_->checkPendingImportSoon();
  if (connection.get().isConnected()) reactions_->takeWaitingLoad();
  else failLoadsInFlight();
  // Live's listing ended (or Live went) with its new list already read: a
  // Smart Fill waiting for it runs now.
  reactions_->smartFillIfWished();
  askLiveForItsList();
  watchListingProgress();
  watchListing();
}

// --- small accessors ------------------------------------------------------------------

std::vector<ZuvirCore::ZuvirSlot> AppModel::slots(ZuvirCore::ZuvirRef ref) const {
  auto all = config().slots(ref);
  const auto size = static_cast<std::size_t>(std::max(0, settings().zuvirSize));
  if (all.size() > size) all.resize(size);
  return all;
}

ZuvirCore::LaunchItem AppModel::item(const std::string& id) const {
  ZuvirCore::LaunchItem found;
  if (const auto it = byId.get().find(id); it != byId.get().end()) {
    found = it->second;
  } else {
    const auto& names = config().names;
    const auto name = names.find(id);
    found = ZuvirCore::LaunchItem::placeholder(id, name == names.end() ? std::nullopt : std::optional(name->second));
  }
  if (!found.role) {
    const auto& hints = config().itemRoleHints;
    if (const auto hint = hints.find(id); hint != hints.end()) found.role = hint->second;
  }
  return found;
}

std::string AppModel::slotTitle(const std::optional<ZuvirCore::Slot>& slot) const {
  if (!slot) return "Empty";
  return std::visit(
      [&](const auto& content) -> std::string {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, ZuvirCore::Slot::Item>) {
          return ZuvirCore::Text::shownName(item(content.id).name);
        } else if constexpr (std::is_same_v<T, ZuvirCore::Slot::Folder>) {
          const auto folder = config().folder(content.id);
          return folder ? folder->name : "Folder";
        } else {
          return content == ZuvirCore::SmartZuvir::goTos ? "Go-Tos" : "Recents";
        }
      },
      slot->content);
}

void AppModel::setFace(std::optional<ZuvirCore::BubbleFace> face, const std::optional<ZuvirCore::Slot>& slot) {
  if (!slot) return;
  ZuvirConfig next = config();
  if (const auto id = slot->itemID()) {
    if (face) next.itemFaces[*id] = *face;
    else next.itemFaces.erase(*id);
  } else if (const auto* folder = std::get_if<ZuvirCore::Slot::Folder>(&slot->content)) {
    const auto it = std::ranges::find(next.folders, folder->id, &ZuvirCore::ZuvirFolder::id);
    if (it == next.folders.end()) return;
    it->face = face;
  } else {
    return;  // smart wheels keep their own look
  }
  setConfig(std::move(next));
}

void AppModel::assign(const std::optional<ZuvirCore::Slot>& slot, int index, ZuvirCore::ZuvirRef ref) {
  if (slot) {
    if (const auto id = slot->itemID()) {
      ZuvirConfig named = config();
      named.names[*id] = item(*id).name;
      setConfig(std::move(named));
    }
  }
  ZuvirConfig next = config();
  next.assign(slot, index, ref);
  setConfig(std::move(next));
}

}  // namespace QuorvelleZuvir
