#pragma once
// The wheel program's one application model: the configuration with its
// debounced save, the state of Live and its script, the script installation,
// Accessibility trust, open at login and the last error to show, and (kept by
// the library upkeep) the library index. Plain C++ on the main loop: every
// property is observable and tells only of real changes, and configuration
// changes are also announced per part so a view redraws only for what it
// shows. Main thread only, except the Live key (read by the link's workers
// under its lock).

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "QuorvelleZuvir/ScriptInstaller.hpp"
#include "QuorvelleZuvir/ToastLogic.hpp"
#include "QuorvelleZuvir/ZuvirEntry.hpp"
#include "ZuvirCore/ConfigWriter.hpp"
#include "ZuvirCore/Jobs.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/LiveClient.hpp"
#include "ZuvirCore/LiveLibraryInfo.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/PluginCatalog.hpp"
#include "ZuvirCore/PresetFileReader.hpp"
#include "ZuvirCore/PresetHeader.hpp"
#include "ZuvirCore/PresetTargets.hpp"
#include "ZuvirCore/SearchIndex.hpp"
#include "ZuvirCore/SmartCatalog.hpp"
#include "ZuvirCore/Task.hpp"
#include "ZuvirCore/SmartFill.hpp"
#include "ZuvirCore/UUID.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSet.hpp"
#include "ZuvirPlatform/Accessibility.hpp"
#include "ZuvirPlatform/Desktop.hpp"

namespace QuorvelleZuvir {

class Alerts;

// Whether Live runs and whether its script answers this program.
struct LiveConnection {
  enum class Kind { outdatedScript, connected, notRunning, noScript, denied, untrusted };

  Kind kind = Kind::notRunning;
  // The script's answer, for outdatedScript and connected only.
  std::optional<ZuvirCore::LiveStatus> status;

  static LiveConnection outdatedScript(ZuvirCore::LiveStatus s) { return {Kind::outdatedScript, std::move(s)}; }
  static LiveConnection connected(ZuvirCore::LiveStatus s) { return {Kind::connected, std::move(s)}; }
  static LiveConnection notRunning() { return {Kind::notRunning, std::nullopt}; }
  static LiveConnection noScript() { return {Kind::noScript, std::nullopt}; }
  static LiveConnection denied() { return {Kind::denied, std::nullopt}; }
  static LiveConnection untrusted() { return {Kind::untrusted, std::nullopt}; }

  bool isConnected() const { return kind == Kind::connected; }
  // The case's name as the dock status reports it ("connected", …).
  std::string_view name() const;
  bool operator==(const LiveConnection&) const = default;
};

// What the model's start, timers, configuration changes and connection
// changes set off in the library upkeep, in loading and in the import
// actions. The model calls these on the main thread; each does nothing until
// the part of the program that owns it overrides it. The model is its own
// reactions unless it is given others (tests record them).
class ModelReactions {
 public:
  virtual ~ModelReactions() = default;
  // Reads the cached list of library files, then runs `then`.
  virtual void loadCachedFileIndex(std::function<void()> then) { then(); }
  virtual void scanFiles() {}
  virtual void reloadLiveIndexIfChanged() {}
  virtual void rebuild() {}
  virtual void refreshGrouping(bool /*itemsChanged*/) {}
  virtual void seedPicksIfReady() {}
  virtual void recomputeMissing() {}
  virtual void checkPendingImportSoon() {}
  // After a rebuild published: an import or a Smart Fill waiting for the
  // library may go on now.
  virtual void finishPendingImport() {}
  virtual void smartFillIfWished() {}
  // The connection just became connected: a load parked meanwhile goes now.
  virtual void takeWaitingLoad() {}
};

// A change without a value: observers hear once before and once after.
class ChangeChannel {
 public:
  [[nodiscard]] ZuvirCore::Subscription observe(std::function<void()> did) { return observe(nullptr, std::move(did)); }
  [[nodiscard]] ZuvirCore::Subscription observe(std::function<void()> will, std::function<void()> did);
  void willChange() const;
  void didChange() const;

 private:
  struct Observer {
    std::function<void()> will, did;
    bool alive = true;
  };
  std::shared_ptr<std::vector<std::shared_ptr<Observer>>> observers_ =
      std::make_shared<std::vector<std::shared_ptr<Observer>>>();
};

class AppModel : public ModelReactions {
 public:
  using Date = std::chrono::system_clock::time_point;

  // What the model works with. The shared model uses the desktop's own.
  struct Environment {
    ZuvirPlatform::RunningApps* apps = nullptr;
    ZuvirPlatform::Accessibility* accessibility = nullptr;
    ZuvirPlatform::LoginItem* loginItem = nullptr;
    std::uint16_t livePort = ZuvirCore::LiveProtocol::port;
    // Seconds to wait for the script: the regular ping and "scan".
    double pingTimeout = 0.6;
    double scanTimeout = 1.0;
    std::function<ZuvirCore::PluginCatalog()> scanPluginRoles;  // none: the installed plug-ins
    std::function<ZuvirCore::SmartCatalog()> loadSmartCatalog;  // none: the bundled catalogue
    ModelReactions* reactions = nullptr;                        // none: the model's own
    ToastSink* toasts = nullptr;                                // none: the toast controller
    Alerts* alerts = nullptr;                                   // none: message boxes
    // Another installed copy answers for Live: the model starts stood down and
    // writes nothing until resume(), since that copy owns the shared files.
    bool createStoodDown = false;
  };

  struct CopyLabels {
    std::string tag;
    std::vector<std::string> titles;
    bool operator==(const CopyLabels&) const = default;
  };

  // Which optional roots a file scan walked (the settings when it started).
  struct FileCoverage {
    bool packs = false;
    bool places = false;
    bool operator==(const FileCoverage&) const = default;
  };
  // How complete the sources behind a published item list were.
  struct MissingInputs {
    bool liveIndexLoaded = false;
    bool liveIndexComplete = false;
    bool fileScanFinished = false;
    FileCoverage fileCoverage;
    bool operator==(const MissingInputs&) const = default;
  };
  // What a rebuild computes off the main thread.
  struct Built {
    std::vector<ZuvirCore::LaunchItem> items;
    std::unordered_map<std::string, ZuvirCore::LaunchItem> byId;
    std::shared_ptr<const ZuvirCore::SearchIndex> searchIndex;
    ZuvirCore::LibraryGroups groups;
    std::vector<CopyLabels> copyLabels;
  };
  // The copies a search leaves out: the library's (each group shows its
  // chosen copy) or the wheel's (placed copies stay, else the chosen one).
  enum class Copies { library, zuvir };
  struct SearchInputs {
    std::map<std::string, int> boosts;
    std::set<std::string> hidden;
  };
  using Rows = std::shared_ptr<const std::vector<ZuvirCore::LaunchItem>>;

  static constexpr std::string_view keySentence =
      "Couldn't save this app's private key for Live. Check that your Library folder isn't locked, then try again.";

  // Loads the configuration (writing it back, and the script settings, unless
  // created stood down) and makes sure of the key for Live.
  explicit AppModel(Environment environment);
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;
  ~AppModel() override;

  // The program's one model on the desktop's seams, made on first use.
  static AppModel& shared();

  // --- observable state ---------------------------------------------------
  ZuvirCore::Observable<std::vector<ZuvirCore::LaunchItem>> items;
  ZuvirCore::Observable<std::unordered_map<std::string, ZuvirCore::LaunchItem>> byId;
  ZuvirCore::Observable<std::map<ZuvirCore::ItemKind::Value, int>> kindCounts;
  // Compared by identity: a rebuild makes a new index.
  ZuvirCore::Observable<std::shared_ptr<const ZuvirCore::SearchIndex>> searchIndex;
  ZuvirCore::Observable<ZuvirCore::LibraryGroups, ZuvirCore::AlwaysNotify> groups;
  ZuvirCore::Observable<std::vector<ZuvirCore::LaunchItem>> shownItems;
  ZuvirCore::Observable<std::vector<ZuvirCore::PresetTargetCount>> presetTargets;
  ZuvirCore::Observable<int> presetsWithoutTarget{0};
  ZuvirCore::Observable<int> groupingVersion{0};
  ZuvirCore::Observable<int> librarySearchVersion{0};
  ZuvirCore::Observable<std::vector<CopyLabels>, ZuvirCore::AlwaysNotify> copyLabels;
  ZuvirCore::Observable<std::optional<Date>> liveIndexDate;
  ZuvirCore::Observable<std::optional<Date>> fileIndexDate;
  ZuvirCore::Observable<bool> fileScanRunning{false};
  ZuvirCore::Observable<LiveConnection> connection;
  ZuvirCore::Observable<bool> liveRunning{false};
  ZuvirCore::Observable<bool> liveFrontmost{false};
  // The hot key another program holds, as the delegate last found it.
  ZuvirCore::Observable<std::optional<ZuvirCore::HotkeyChoice>> hotkeyRefused;
  ZuvirCore::Observable<bool> accessibilityGranted{false};
  ZuvirCore::Observable<ScriptInstaller::State> scriptState{ScriptInstaller::State::checking};
  ZuvirCore::Observable<ZuvirCore::LiveLibraryInfo> libraryInfo;
  ZuvirCore::Observable<bool> hasSelectedDevice{false};
  ZuvirCore::Observable<std::set<std::string>> missingIDs;
  ZuvirCore::Observable<std::optional<std::string>> lastError;
  // A Smart Fill waits for a list Live agreed to make and has not delivered:
  // Live went back to idle without a new index, had not started listing
  // `listPatience` seconds after it was asked, or has been listing that long
  // without its count moving.
  ZuvirCore::Observable<bool> listStalled{false};
  static constexpr double listPatience = 30;
  // How long after Live's listing ends its index may take to be read.
  static constexpr double listGrace = 5;
  // How long a Live that just appeared is given for its script's first
  // answer, during which its index on disk counts as the one its listing is
  // about to replace. A script that never answers (not picked as a Control
  // Surface, not installed) holds nothing up beyond it.
  static constexpr double newLivePatience = 10;
  ZuvirCore::Observable<ZuvirCore::SmartCatalog> smartCatalog;
  ZuvirCore::Observable<std::string> zuvirSetName{"My Zuvir"};

  // --- configuration --------------------------------------------------------
  const ZuvirCore::ZuvirConfig& config() const { return stored_.get(); }
  // Stores a changed configuration: announces it as a whole and per changed
  // part, reacts and schedules a save. An equal one changes nothing.
  void setConfig(ZuvirCore::ZuvirConfig next);
  const ZuvirCore::ZuvirSettings& settings() const { return stored_.get().settings; }
  // The configuration with these settings, stored as setConfig does.
  void setSettings(ZuvirCore::ZuvirSettings next);
  // The whole configuration (the observer sees the old and the new value).
  ZuvirCore::Observable<ZuvirCore::ZuvirConfig>& configObservable() { return stored_; }
  // One configuration part's changes.
  ChangeChannel& configPart(ZuvirCore::ConfigPart part) { return parts_[static_cast<std::size_t>(part)]; }

  // --- lifecycle ------------------------------------------------------------
  // Script state, open at login, the cached and fresh library, Live's index,
  // the running programs, the catalogues, the timers and a first ping.
  void start();
  // Stops the timers and drops the pending save; nothing is written or
  // pinged until resume().
  void standDown();
  // Reloads config.json, then picks up where standDown() left off.
  void resume();
  bool stoodDown() const { return stoodDown_; }
  // Writes the configuration now unless stood down (at quit and logout).
  void flushSave();

  // Rescans the library files and asks Live's script to rescan.
  void rescan();
  void installScript();
  void removeScript();
  void refreshScriptState();

  bool openAtLogin() const { return loginItemEnabled_.get(); }
  [[nodiscard]] ZuvirCore::Subscription observeOpenAtLogin(std::function<void()> did) {
    return loginItemEnabled_.observe([did = std::move(did)](const bool&) { did(); });
  }
  void setOpenAtLogin(bool on);
  void refreshOpenAtLogin();

  // True when a key for Live is at hand (loaded, or made and saved now).
  bool ensureKey();

  // --- Live -----------------------------------------------------------------
  // Pings Live when that makes sense; returns at once.
  void pingLive();
  // One ping on a worker of its own; its result is applied on the main loop,
  // then `done` runs. With `keepOnTimeout` a missing answer changes nothing.
  void ping(double timeoutSeconds, bool keepOnTimeout, std::function<void()> done = nullptr);
  const ZuvirCore::LiveClient& client() const { return client_; }
  // Live runs but did not answer in time while not connected.
  bool liveBusy() const { return liveBusy_; }

  // --- loading into Live ------------------------------------------------------
  // Loads an item into Live at the placement (none: the item's own, else its
  // role's, else the settings'), with toasts near the point telling how it
  // went; a success is remembered in recents, load counts and names. Returns
  // at once; each load runs as a job of its own. While Live is taken to be
  // busy the load is parked and tried again once Live answers.
  void load(const std::string& id, std::optional<ScreenPoint> near,
            std::optional<ZuvirCore::Placement> placement = std::nullopt);
  // A quick ping (0.15 s, a missing answer changing nothing) as the wheel
  // opens, so the placement chip knows whether Live has a selected device;
  // `done` runs when it is over.
  void refreshLiveContext(std::function<void()> done = nullptr);
  // The parked load goes now that Live answers.
  void takeWaitingLoad() override;

  // --- small accessors ------------------------------------------------------
  // The bubbles of a wheel the wheel shows (at most the wheel size).
  std::vector<ZuvirCore::ZuvirSlot> slots(ZuvirCore::ZuvirRef ref) const;
  // The library item, else a placeholder under its remembered name; a role
  // the user hinted fills a missing one.
  ZuvirCore::LaunchItem item(const std::string& id) const;
  std::string slotTitle(const std::optional<ZuvirCore::Slot>& slot) const;
  // Where questions to the user go: message boxes unless given others.
  Alerts& alerts();
  void setFace(std::optional<ZuvirCore::BubbleFace> face, const std::optional<ZuvirCore::Slot>& slot);
  void assign(const std::optional<ZuvirCore::Slot>& slot, int index, ZuvirCore::ZuvirRef ref);

  // --- slots, folders, colours and placements ---------------------------------
  // The content of one bubble of the page's full list; none outside or empty.
  std::optional<ZuvirCore::Slot> slot(int at, ZuvirCore::ZuvirRef in) const;
  std::vector<ZuvirCore::LaunchItem> folderItems(const ZuvirCore::UUID& folder) const;
  std::vector<ZuvirCore::LaunchItem> smartItems(ZuvirCore::SmartZuvir wheel) const;
  // The colour a bubble shows: its own or its item's, else the accent.
  ZuvirCore::SlotColor color(const std::optional<ZuvirCore::Slot>& content) const;
  // The face set on the content itself (an item's or a folder's).
  std::optional<ZuvirCore::BubbleFace> ownFace(const std::optional<ZuvirCore::Slot>& content) const;
  std::optional<ZuvirCore::Placement> ownPlacement(const std::string& id) const;
  void setColor(std::optional<ZuvirCore::SlotColor> color, const std::string& forItem);
  void setColor(std::optional<ZuvirCore::SlotColor> color, const ZuvirCore::UUID& forFolder);
  void setPlacement(std::optional<ZuvirCore::Placement> placement, const std::string& forItem);
  // Asks, then empties the page (nothing to ask about an empty page).
  void askToClearPage(int index);
  // A folder of the ids (repeats dropped, at most 12) under a numbered name.
  ZuvirCore::UUID newFolder(const std::string& named, const std::vector<std::string>& with);
  // The name, else the first of "name 2", "name 3", … no folder has.
  std::string uniqueFolderName(const std::string& name) const;
  void renameFolder(const ZuvirCore::UUID& folder, std::string_view to);
  void deleteFolder(const ZuvirCore::UUID& folder);
  ZuvirCore::FolderAddResult add(const std::vector<std::string>& ids, const ZuvirCore::UUID& toFolder);
  void remove(const std::set<std::string>& ids, const ZuvirCore::UUID& fromFolder);
  void showFolderFull();

  // --- Smart Fill --------------------------------------------------------------
  // The catalogue wheels that fill all pages, in page order.
  static constexpr std::array<std::string_view, 3> fillAllKeys{"produce", "mix", "fx"};
  enum class SmartFillReadiness { ready, needsLive, stillListing };
  struct SetupFill {
    enum class Kind { filled, nothingFilled, waiting };
    Kind kind = Kind::nothingFilled;
    int pages = 0;  // filled only
    bool operator==(const SetupFill&) const = default;
  };
  SmartFillReadiness smartFillReadiness() const;
  // The plan against `in`, else against the library as it is now.
  ZuvirCore::SmartPlan smartPlan(const ZuvirCore::SmartZuvirSpec& wheel,
                                 const ZuvirCore::SmartLibrary* in = nullptr) const;
  void smartFill(int page, std::string_view with, bool refill);
  void smartFillAll();
  // Fills page i with wheel i; returns how many pages were filled.
  int fill(const std::vector<ZuvirCore::SmartZuvirSpec>& wheels, bool replacing);
  SetupFill smartFillFromSetup();
  // No bubble anywhere and the user did not choose to start blank.
  bool offersSmartStart() const;

  // --- Zuvir Sets ------------------------------------------------------------------
  enum class WaitingFor { live, liveIndex, disk };
  struct ZuvirSetImport {
    std::variant<ZuvirCore::ZuvirSetMatch, WaitingFor> outcome;
    bool checked() const { return outcome.index() == 0; }
    bool operator==(const ZuvirSetImport&) const = default;
  };
  // Writes the layout as a set file; the name becomes the set's name only
  // once the whole write succeeded.
  std::expected<void, std::string> saveZuvirSet(const std::string& named, const std::filesystem::path& to);
  // Reads a set and applies it, matched now when the library is ready (or
  // the set holds no item), else waiting as a pending import.
  std::expected<ZuvirSetImport, ZuvirCore::ZuvirSet::ImportError> importZuvirSet(const std::filesystem::path& from,
                                                                                const std::string& named);
  // Whether a pending import is worth checking again now.
  bool needsCheck(const ZuvirCore::PendingImport& pending, const ZuvirCore::ZuvirSettings& settings) const;
  void checkPendingImportSoon() override;
  void finishPendingImport() override;
  void smartFillIfWished() override;
  // Replaces the real file write (tests inject failures).
  std::function<std::expected<void, std::string>(std::string_view bytes, const std::filesystem::path& to)> writeSetFile;

  // --- entries, titles and spoken labels ---------------------------------------
  // One entry per bubble the page shows, empty ones included.
  std::vector<ZuvirEntry> entries(ZuvirCore::ZuvirRef ref) const;
  // A folder's or smart wheel's bubbles (at most 12); a folder with room
  // ends in a free "f-empty" bubble when `withEmpty` (the editor asks so),
  // and an empty or vanished wheel shows one placeholder.
  std::vector<ZuvirEntry> entries(const SubZuvir& sub, bool withEmpty) const;
  // The hub caption of an open folder or smart wheel.
  std::string title(const SubZuvir& of) const;
  // What a screen reader says for a bubble at 1-based `number`.
  std::string accessibilityLabel(const std::optional<ZuvirCore::Slot>& slot, int number,
                                 const std::optional<ZuvirCore::BubbleFace>& label) const;
  // The symbol the editor shows for a bubble's content.
  std::string symbol(const std::optional<ZuvirCore::Slot>& slot) const;
  // Sets the face the content shows everywhere; with a spot, that page
  // bubble's own face goes in the same single change.
  void pickFace(std::optional<ZuvirCore::BubbleFace> face, const std::optional<ZuvirCore::Slot>& forSlot,
                const std::optional<LabelSpot>& droppingLabelAt);
  // Puts the content on the page once: the index it already has, else the
  // first empty bubble's; none when the page is full.
  std::optional<int> place(const ZuvirCore::Slot& content, ZuvirCore::ZuvirRef in);
  // Swaps one item for another on every page and in every folder; the new
  // id inherits the old one's colour, face and placement where it has none.
  void replaceItem(const std::string& old, const std::string& with);

  // --- library upkeep ---------------------------------------------------------
  // Re-reads Live's index.json when its date changed.
  void reloadLiveIndexIfChanged() override;
  // Takes the last scan's files-index.json unless a scan already published.
  void loadCachedFileIndex(std::function<void()> then) override;
  // Walks the library folders (slow ones after the others); a request while
  // one runs makes exactly one more.
  void scanFiles() override;
  // Builds the item list anew in the background; only the newest publishes.
  void rebuild() override;
  void refreshGrouping(bool itemsChanged) override;
  void recomputeMissing() override;
  void seedPicksIfReady() override;
  // Merges, sorts and groups the sources (pure; runs off the main thread).
  // `stamps` are the scan's, by item id: their headers are read in place.
  static Built build(const std::vector<ZuvirCore::LaunchItem>& live, const std::vector<ZuvirCore::LaunchItem>& files,
                     const ZuvirCore::PresetFileReader::Stamps& stamps,
                     const ZuvirCore::PluginCatalog& catalog, ZuvirCore::PluginFormat preferred,
                     const ZuvirCore::SmartCatalog& smart, const std::map<std::string, ZuvirCore::ItemRole>& hints);
  // The main thread's share of a rebuild: stores the results, regroups and
  // derives the lists the views show.
  void publishBuilt(Built built, MissingInputs inputs);
  // `indexDate`: the date of Live's index the built list was made from.
  void publishBuilt(Built built, MissingInputs inputs, std::optional<Date> indexDate);
  bool fileScanFinished() const { return fileScanFinished_; }
  const std::vector<ZuvirCore::LaunchItem>& fileItems() const { return *fileItems_; }
  const MissingInputs& published() const { return published_; }
  const std::set<std::string>& libraryHidden() const { return libraryHidden_; }
  const std::set<std::string>& zuvirHidden() const { return zuvirHidden_; }

  // --- library rows and searches --------------------------------------------------
  // The library window's rows for a filter (the last 8 filters are kept
  // until the next regrouping).
  Rows libraryRows(const ZuvirCore::SearchFilter& filter);
  // The copies the user picked to stand for their groups.
  const std::set<std::string>& pickSet() const { return pickSet_; }
  // The item's group of copies with the labels that tell them apart.
  std::optional<std::pair<ZuvirCore::LibraryGroup, CopyLabels>> labeledCopies(const std::string& id) const;
  // A library item that can stand in for a missing one.
  std::optional<ZuvirCore::LaunchItem> suggestion(const std::string& id) const;
  std::optional<ZuvirCore::SlotColor> itemColor(const std::string& id) const;
  SearchInputs searchInputs(Copies copies) const;
  // Searches on a worker of their own over the index as it is now.
  std::shared_ptr<ZuvirCore::Pending<std::vector<ZuvirCore::LaunchItem>>> searchInBackground(
      const std::string& text, const ZuvirCore::SearchFilter& filter, int limit, Copies copies);
  std::shared_ptr<ZuvirCore::Pending<ZuvirCore::SearchIndex::Counted>> librarySearchInBackground(
      const std::string& text, const ZuvirCore::SearchFilter& filter, int limit);

  // --- hooks of the application delegate -------------------------------------
  std::function<void(bool)> onFrontmostChange;
  std::function<void(const ZuvirCore::ZuvirSettings& now, const ZuvirCore::ZuvirSettings& before)> onSettingsChange;
  std::function<void()> onAccessibilityGranted;
  std::function<void()> onAccessibilityTick;

 private:
  void startTimers();
  void observeWorkspace();
  void refreshLiveApp();
  void configChanged(const ZuvirCore::ZuvirConfig& old, const std::set<ZuvirCore::ConfigPart>& parts);
  void scheduleSave();
  std::optional<ZuvirCore::ZuvirConfig> loadConfig() const;
  void writeScriptSettings() const;
  void sendScan(std::function<void()> then);
  // A Smart Fill that waits for Live's list while Live is connected and not
  // listing asks Live for the list, once per connection; no answer is said.
  // A list the script wrote since the last read is read instead.
  void askLiveForItsList();
  // Live took the request (or had answered it already): the list is awaited.
  void awaitList();
  // The date of Live's index.json when it is not the one last read.
  std::optional<std::filesystem::file_time_type> liveIndexChangedOnDisk() const;
  // The date of Live's index.json as the file has it now; none without one.
  static std::optional<Date> liveIndexDateOnDisk();
  // Keeps `relisting_` in step with what Live says and what was published.
  void followLiveListing();
  // Live is listing its browser, or has listed it and its new index is not
  // published yet: the items Smart Fill would plan with are its old list.
  bool liveRelisting() const;
  // The connected script's status says it is listing ("scanning:N"), or Live
  // appeared less than `newLivePatience` ago and its script has not answered
  // since.
  bool liveLists() const;
  // Live's index.json on disk is not the one behind the published list (nor
  // one that could not be read): a list Live wrote that is still to be read.
  bool liveIndexUnpublished() const;
  // Runs `then` once the index Live wrote is published (read and rebuilt),
  // at once when there is none to wait for, and at the latest after
  // `listGrace`: a Fill decides on Live's new list, not on the one it
  // replaces, however soon after Live wrote it.
  void withLiveIndexRead(std::function<void()> then);
  // Runs what waits for Live's index once it is published, or regardless
  // when `bound` (the wait's time ran out).
  void liveIndexSettled(bool bound = false);
  // The new Live's time for its script's first answer ran out.
  void newLiveWaitOver();
  // Runs `then` once Live's status is fresh (after a ping sent now while Live
  // runs, at once otherwise) and the list Live wrote is read. A Fill decides
  // on it rather than on the last timed ping, which may be 2.5 s old, or on
  // the last look at Live's index, which may be 1.5 s old.
  void withLiveStatusNow(std::function<void()> then);
  // Says a listing stalled whose count has not moved for `listPatience`.
  void watchListingProgress();
  // `listStalled` from its causes: while a fill waits, a count that stands
  // still or a list Live took on and did not deliver.
  void sayListStalled();
  // Follows an accepted request for the list until the list comes.
  void watchListing();
  void checkListDelivered();
  void checkListAfter(double seconds);
  void endListWait();
  void applyPing(const std::expected<ZuvirCore::LiveStatus, ZuvirCore::LiveError>& result, bool keepOnTimeout);
  // True when the connection changed.
  bool update(LiveConnection next);
  void connectionChanged();
  void setScriptStateNow();
  std::string key() const;
  // A load parked while Live is busy; the token tells its waiting loop
  // whether it is still the one parked.
  struct WaitingLoad {
    ZuvirCore::UUID token;
    std::string id;
    std::string name;
    std::optional<ScreenPoint> point;
    ZuvirCore::Placement placement;
  };
  void wait(WaitingLoad toLoad);
  // A load whose request is still out; `told` once the user heard it failed
  // because the connection went.
  struct LoadInFlight {
    ZuvirCore::UUID token;
    std::string name;
    std::optional<ScreenPoint> point;
    bool told = false;
  };
  void failLoadsInFlight();
  void waitStep(ZuvirCore::UUID token, int pingsLeft);
  ToastSink& toasts();
  // The settings with Packs and Places kept only where the last scan went.
  ZuvirCore::ZuvirSettings coveredSettings() const;
  // Live connected and not indexing, and the published library complete.
  bool libraryReady() const;
  std::vector<ZuvirCore::SmartZuvirSpec> fillAllWheels() const;
  // Plans the wheel and writes it over the page, saying what it filled.
  void fillPage(int page, const ZuvirCore::SmartZuvirSpec& wheel);
  ZuvirCore::SmartLibrary smartLibrary() const;
  static std::filesystem::path livePrefsRoot();
  using Stamps = std::map<std::string, ZuvirCore::PresetFileReader::Stamp>;
  // Stores what a scan found on the main thread (the calling job waits).
  void applyFiles(std::vector<ZuvirCore::LaunchItem> items, Stamps stamps, bool done, FileCoverage coverage);
  std::vector<ZuvirCore::LaunchItem> makeLibraryRows(const ZuvirCore::SearchFilter& filter) const;

  Environment env_;
  ModelReactions* reactions_;

  ZuvirCore::Observable<ZuvirCore::ZuvirConfig> stored_;
  std::array<ChangeChannel, ZuvirCore::allConfigParts.size()> parts_;
  std::set<ZuvirCore::ConfigPart> announcing_;
  ZuvirCore::Observable<bool> loginItemEnabled_{false};

  struct KeyBox {
    mutable std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<KeyBox> key_ = std::make_shared<KeyBox>();
  ZuvirCore::LiveClient client_;
  ZuvirCore::ConfigWriter writer_;

  // Plain state the library upkeep and loading read and keep. The sources
  // are shared with the rebuild jobs, never changed in place.
  std::shared_ptr<const ZuvirCore::PluginCatalog> catalog_ = std::make_shared<const ZuvirCore::PluginCatalog>();
  bool pluginRolesKnown_ = false;
  std::shared_ptr<const std::vector<ZuvirCore::LaunchItem>> liveItems_ =
      std::make_shared<const std::vector<ZuvirCore::LaunchItem>>();
  std::shared_ptr<const std::vector<ZuvirCore::LaunchItem>> fileItems_ =
      std::make_shared<const std::vector<ZuvirCore::LaunchItem>>();
  std::shared_ptr<const Stamps> presetStamps_ = std::make_shared<const Stamps>();
  std::set<std::string> libraryHidden_, zuvirHidden_, pickSet_;
  std::optional<std::filesystem::file_time_type> indexMtime_;
  bool liveIndexLoaded_ = false, liveIndexComplete_ = false, fileScanFinished_ = false;
  FileCoverage fileScanCovered_;
  bool rescanPending_ = false;
  MissingInputs published_;
  // The date of Live's index behind the published items.
  std::optional<Date> publishedIndexDate_;
  // Live was seen listing its browser, and the index it writes once done is
  // not published yet. Held while Live lists, then until the index file on
  // disk is the one published (or could not be read, or is gone); a file
  // Live could not replace leaves the old list, which is all there is then.
  bool relisting_ = false;
  // The date of the last index file that could not be read.
  std::optional<Date> unreadableIndexDate_;
  // The Live processes last seen, and whether their script has answered
  // since they were.
  std::set<std::int32_t> livePids_;
  bool liveAnswered_ = false;
  // Within `newLivePatience` of Live's appearing.
  bool liveStarting_ = false;
  ZuvirCore::Timer liveStartingWait_;
  // Fills waiting for the index Live wrote to be published, and their bound.
  std::vector<std::function<void()>> afterLiveIndex_;
  ZuvirCore::Timer liveIndexBound_;
  // Live's listing count as last heard, and whether it has stood still for
  // `listPatience` since.
  struct ListingProgress {
    std::optional<std::int64_t> count;
    bool frozen = false;
    ZuvirCore::Timer check;
  } listingProgress_;
  int rebuildGeneration_ = 0;
  struct RowLists {
    int version = -1;
    std::vector<std::pair<ZuvirCore::SearchFilter, Rows>> lists;
  } rowLists_;
  bool liveBusy_ = false;
  bool stoodDown_ = false;
  bool started_ = false;
  bool askedForList_ = false;
  struct ListWatch {
    bool accepted = false;    // Live answered the request for its list
    bool sawListing = false;  // and has been seen listing since
    std::optional<Date> indexDate;  // Live's index as it was when asked
    // A complete index newer than that one was published: Live has listed
    // what it has, even when that is nothing.
    bool delivered = false;
    // Live is idle and no list came: since the grace after its listing,
    // or since `listPatience` after it took the request without listing.
    bool undelivered = false;
    ZuvirCore::Timer check;
  } listWatch_;
  ZuvirCore::Timer saveTimer_;
  std::vector<ZuvirCore::Timer> timers_;
  std::vector<ZuvirCore::Subscription> watchers_;
  int scriptStateReads_ = 0;
  std::optional<WaitingLoad> waitingLoad_;
  std::vector<LoadInFlight> loadsInFlight_;
  ZuvirCore::Subscription connectionWatch_, partsWatch_;
  // Guards work posted for later against a model that is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last: their workers stop before anything they deliver to goes away.
  ZuvirCore::Task<ScriptInstaller::State> scriptStateRead_{"Zuvir script state"};
  ZuvirCore::Jobs jobs_;
};

}  // namespace QuorvelleZuvir
