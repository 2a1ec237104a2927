// The model's library upkeep: Live's index file, the file scan with its
// cache, the background rebuild and what the main thread derives from it,
// missing items, stale picks and the first seeding of picked copies.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "QuorvelleZuvir/AppModel.hpp"
#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/IndexFile.hpp"
#include "ZuvirCore/MissingCheck.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::FileScanner;
using ZuvirCore::IndexFile;
using ZuvirCore::LaunchItem;
using ZuvirCore::MainLoop;
using ZuvirCore::ZuvirConfig;
namespace Paths = ZuvirCore::Paths;

namespace {

std::vector<LaunchItem> itemsOf(const std::vector<FileScanner::Found>& found) {
  std::vector<LaunchItem> out;
  out.reserve(found.size());
  for (const auto& f : found) out.push_back(f.item);
  return out;
}

// The same for a scan that is not needed afterwards: its items are moved,
// not copied (tens of thousands of them, each with several texts).
std::vector<LaunchItem> itemsOf(std::vector<FileScanner::Found>&& found) {
  std::vector<LaunchItem> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.item));
  found.clear();
  return out;
}

// Items of the User Library, the Places and the Packs come from our own scan.
bool fromOwnScan(const std::string& id) {
  return id.starts_with("user_library/") || id.starts_with("places/") || id.starts_with("packs/");
}

// Runs `apply` on the main loop and waits until it ran there (or the job is
// asked to stop: the model is going away and will not take it).
void handOver(MainLoop& loop, std::weak_ptr<bool> alive, std::function<void()> apply, const std::stop_token& stop) {
  struct Taken {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool done = false;
  };
  auto taken = std::make_shared<Taken>();
  loop.post([alive = std::move(alive), apply = std::move(apply), taken] {
    if (alive.lock()) apply();
    std::lock_guard lock(taken->mutex);
    taken->done = true;
    taken->cv.notify_all();
  });
  std::unique_lock lock(taken->mutex);
  taken->cv.wait(lock, stop, [&] { return taken->done; });
}

}  // namespace

// --- Live's index ---------------------------------------------------------------

namespace {

std::optional<std::filesystem::file_time_type> liveIndexMtime() {
  std::error_code ec;
  const auto mtime = std::filesystem::last_write_time(Paths::index(), ec);
  if (ec) return std::nullopt;
  return mtime;
}

AppModel::Date dateOf(std::filesystem::file_time_type mtime) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(mtime));
}

}  // namespace

std::optional<std::filesystem::file_time_type> AppModel::liveIndexChangedOnDisk() const {
  const auto mtime = liveIndexMtime();
  if (!mtime || mtime == indexMtime_) return std::nullopt;
  return mtime;
}

std::optional<AppModel::Date> AppModel::liveIndexDateOnDisk() {
  const auto mtime = liveIndexMtime();
  return mtime ? std::optional(dateOf(*mtime)) : std::nullopt;
}

bool AppModel::liveLists() const {
  // The script lists Live's browser each time Live starts it, and a script
  // Live is still starting cannot answer yet: until it has, the index on
  // disk is the one from Live's previous start. A script that has not
  // answered for a while is not coming (Live does not run it), and Live
  // lists nothing then.
  if (liveRunning.get() && !liveAnswered_ && liveStarting_) return true;
  const auto& live = connection.get();
  return live.isConnected() && live.status && live.status->scanning;
}

bool AppModel::liveIndexUnpublished() const {
  const auto onDisk = liveIndexDateOnDisk();
  return onDisk && onDisk != publishedIndexDate_ && onDisk != unreadableIndexDate_;
}

// The script writes its index before it answers a ping with "idle", so once
// Live says it is idle (or is gone) the file on disk is that listing's. It
// is read at once rather than at the next look at the file.
void AppModel::followLiveListing() {
  if (liveLists()) {
    relisting_ = true;
    return;
  }
  if (!relisting_) return;
  if (!liveIndexUnpublished()) relisting_ = false;
  else reactions_->reloadLiveIndexIfChanged();
}

void AppModel::withLiveIndexRead(std::function<void()> then) {
  // While Live lists, the file on disk is not its new list yet.
  if (liveLists() || !liveIndexUnpublished()) {
    then();
    return;
  }
  afterLiveIndex_.push_back(std::move(then));
  // Read now, whether or not the look every 1.5 s has seen the file yet.
  reactions_->reloadLiveIndexIfChanged();
  if (liveIndexBound_.pending()) return;
  std::weak_ptr<bool> alive = alive_;
  liveIndexBound_ = MainLoop::after(listGrace, [this, alive] {
    if (alive.lock()) liveIndexSettled(true);
  });
}

void AppModel::liveIndexSettled(bool bound) {
  if (afterLiveIndex_.empty() || (!bound && liveIndexUnpublished())) return;
  liveIndexBound_.cancel();
  for (auto& then : std::exchange(afterLiveIndex_, {})) then();
}

bool AppModel::liveRelisting() const { return relisting_ || liveLists(); }

void AppModel::reloadLiveIndexIfChanged() {
  const auto mtime = liveIndexChangedOnDisk();
  if (!mtime) return;
  const auto path = Paths::index();
  indexMtime_ = *mtime;  // taken before reading: a file that fails is tried again only when it changes
  const Date date = dateOf(*mtime);
  struct Read {
    std::vector<LaunchItem> items;
    bool complete = true;
  };
  jobs_.run(
      "Zuvir Live index",
      [path](std::stop_token) -> std::optional<Read> {
        auto file = IndexFile::load(path);
        if (!file) return std::nullopt;
        Read read;
        read.complete = file->complete.value_or(true);
        for (auto& item : file->items)
          if (!fromOwnScan(item.id)) read.items.push_back(std::move(item));
        return read;
      },
      [this, date](std::optional<Read> read) {
        if (!read) {
          // A Smart Fill waiting for this file goes ahead with the list there is.
          unreadableIndexDate_ = date;
          followLiveListing();
          reactions_->smartFillIfWished();
          liveIndexSettled();
          return;
        }
        liveItems_ = std::make_shared<const std::vector<LaunchItem>>(std::move(read->items));
        liveIndexDate.set(date);
        liveIndexLoaded_ = true;
        liveIndexComplete_ = read->complete;
        rebuild();
      });
}

// --- the file scan and its cache ------------------------------------------------------

void AppModel::loadCachedFileIndex(std::function<void()> then) {
  jobs_.run(
      "Zuvir file index",
      [path = Paths::fileIndex()](std::stop_token) -> std::optional<IndexFile> {
        auto file = IndexFile::load(path);
        return file ? std::optional(std::move(*file)) : std::nullopt;
      },
      [this, then = std::move(then)](std::optional<IndexFile> cache) {
        // A scan that already published knows better than the cache.
        if (cache && !fileIndexDate.get()) {
          fileItems_ = std::make_shared<const std::vector<LaunchItem>>(std::move(cache->items));
          presetStamps_ = std::make_shared<const Stamps>(cache->presets.value_or(Stamps{}));
          fileIndexDate.set(cache->updated ? std::optional(Date(std::chrono::duration_cast<Date::duration>(
                                                 std::chrono::duration<double>(*cache->updated))))
                                           : std::nullopt);
          rebuild();
        }
        if (then) then();
      });
}

void AppModel::scanFiles() {
  if (fileScanRunning.get()) {
    rescanPending_ = true;
    return;
  }
  fileScanRunning.set(true);
  rescanPending_ = false;
  libraryInfo.set(ZuvirCore::LiveLibraryInfo::current(livePrefsRoot()));
  const FileCoverage coverage{settings().includePacks, settings().includePlaces};
  const auto roots = FileScanner::roots(libraryInfo.get(), coverage.packs, coverage.places);
  const auto home = ZuvirPlatform::Folders::home().lexically_normal().string();
  auto split = FileScanner::splitRoots(roots, home);
  auto kept = FileScanner::items(*fileItems_, split.slow);

  MainLoop& loop = MainLoop::current();
  std::weak_ptr<bool> alive = alive_;
  jobs_.run("Zuvir file scan", [this, &loop, alive, open = std::move(split.open), slow = std::move(split.slow),
                                old = presetStamps_, coverage, kept = std::move(kept)](std::stop_token stop) {
    auto [found, stamps] = FileScanner::scanWithHeaders(open, *old);
    // The finished list goes to files-index.json before the main thread takes it.
    const auto publish = [&](std::vector<LaunchItem> items, Stamps all, bool done) {
      if (done) {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        (void)ZuvirConfig::writePrivate(IndexFile(items, now, true, all).encoded(), Paths::fileIndex());
      }
      handOver(
          loop, alive,
          [this, items = std::move(items), all = std::move(all), done, coverage]() mutable {
            applyFiles(std::move(items), std::move(all), done, coverage);
          },
          stop);
    };
    if (slow.empty()) {
      publish(itemsOf(std::move(found)), std::move(stamps), true);
      return;
    }
    // The open roots first; the slow roots' earlier items stay meanwhile.
    auto list = itemsOf(found);
    std::unordered_set<std::string> ids;
    for (const auto& item : list) ids.insert(item.id);
    Stamps partialStamps = stamps;
    for (const auto& item : kept) {
      if (ids.contains(item.id)) continue;
      list.push_back(item);
      if (const auto s = old->find(item.id); s != old->end()) partialStamps.emplace(s->first, s->second);
    }
    publish(std::move(list), std::move(partialStamps), false);
    if (stop.stop_requested()) return;

    auto slowScan = FileScanner::scanWithHeaders(slow, *old);
    auto all = itemsOf(std::move(found));
    for (auto& item : itemsOf(std::move(slowScan.found))) all.push_back(std::move(item));
    for (auto& [id, stamp] : slowScan.stamps) stamps.emplace(id, std::move(stamp));
    publish(std::move(all), std::move(stamps), true);
  });
}

void AppModel::applyFiles(std::vector<LaunchItem> items, Stamps stamps, bool done, FileCoverage coverage) {
  fileItems_ = std::make_shared<const std::vector<LaunchItem>>(std::move(items));
  presetStamps_ = std::make_shared<const Stamps>(std::move(stamps));
  const bool pending = done && rescanPending_;
  fileScanFinished_ = done && !pending;
  if (done) fileScanCovered_ = coverage;
  fileIndexDate.set(std::chrono::system_clock::now());
  if (done) fileScanRunning.set(false);
  rebuild();
  if (pending) scanFiles();
}

// --- rebuilding -------------------------------------------------------------------

void AppModel::rebuild() {
  const int generation = ++rebuildGeneration_;
  const MissingInputs inputs{liveIndexLoaded_, liveIndexComplete_, fileScanFinished_, fileScanCovered_};
  const auto indexDate = liveIndexDate.get();
  jobs_.run(
      "Zuvir rebuild",
      [live = liveItems_, files = fileItems_, stamps = presetStamps_, catalog = catalog_,
       preferred = settings().preferredPluginFormat, hints = config().itemRoleHints,
       smart = smartCatalog.get()](std::stop_token) {
        return build(*live, *files, *stamps, *catalog, preferred, smart, hints);
      },
      [this, generation, inputs, indexDate](Built built) {
        if (generation != rebuildGeneration_) return;  // a newer rebuild is under way
        publishBuilt(std::move(built), inputs, indexDate);
      });
}

AppModel::Built AppModel::build(const std::vector<LaunchItem>& live, const std::vector<LaunchItem>& files,
                                const ZuvirCore::PresetFileReader::Stamps& stamps,
                                const ZuvirCore::PluginCatalog& catalog, ZuvirCore::PluginFormat preferred,
                                const ZuvirCore::SmartCatalog& smart,
                                const std::map<std::string, ZuvirCore::ItemRole>& hints) {
  // Live's items first (its repeats stay); a file item only for a new id.
  std::vector<LaunchItem> merged = catalog.roles.applying(live);
  std::unordered_set<std::string> ids;
  for (const auto& item : merged) ids.insert(item.id);
  for (const auto& item : files)
    if (ids.insert(item.id).second) merged.push_back(item);

  merged = ZuvirCore::PresetTargets::resolve(std::move(merged), stamps, catalog);
  std::ranges::stable_sort(merged, [](const LaunchItem& a, const LaunchItem& b) {
    return ZuvirCore::Text::compareLocalized(a.name, b.name) < 0;
  });

  Built built;
  built.groups = ZuvirCore::LibraryGroups(merged, preferred, catalog.bundles);
  built.items = built.groups.resolvingRoles(std::move(merged), smart, catalog.bundles, hints);
  built.byId.reserve(built.items.size());
  for (const auto& item : built.items) built.byId.emplace(item.id, item);
  built.copyLabels.reserve(built.groups.groups.size());
  for (const auto& group : built.groups.groups) {
    std::vector<LaunchItem> copies;
    for (const auto& id : group.members)
      if (const auto it = built.byId.find(id); it != built.byId.end()) copies.push_back(it->second);
    built.copyLabels.push_back(
        CopyLabels{ZuvirCore::LibraryGroups::summary(copies), ZuvirCore::LibraryGroups::titles(copies)});
  }
  built.searchIndex = std::make_shared<const ZuvirCore::SearchIndex>(built.items, built.groups);
  return built;
}

void AppModel::publishBuilt(Built built, MissingInputs inputs) {
  publishBuilt(std::move(built), inputs, liveIndexDate.get());
}

void AppModel::publishBuilt(Built built, MissingInputs inputs, std::optional<Date> indexDate) {
  // A complete index written since Live was asked for its list is that list,
  // however short; Smart Fill waits no longer for it.
  if (askedForList_ && inputs.liveIndexLoaded && inputs.liveIndexComplete && indexDate != listWatch_.indexDate)
    listWatch_.delivered = true;
  publishedIndexDate_ = indexDate;
  followLiveListing();
  items.set(std::move(built.items));
  byId.set(std::move(built.byId));
  searchIndex.set(std::move(built.searchIndex));
  groups.set(std::move(built.groups));
  copyLabels.set(std::move(built.copyLabels));
  refreshGrouping(true);
  published_ = inputs;
  reactions_->finishPendingImport();
  reactions_->smartFillIfWished();
  seedPicksIfReady();
  recomputeMissing();
  liveIndexSettled();
}

// --- what the views show ----------------------------------------------------------------

void AppModel::refreshGrouping(bool itemsChanged) {
  pickSet_ = config().picks();
  std::set<std::string> library;
  if (settings().groupDuplicates) {
    zuvirHidden_ = groups.get().hiddenIDs(pickSet_, config().placedItemIDs());
    library = groups.get().hiddenIDs(pickSet_, {});
  } else {
    zuvirHidden_.clear();
  }
  if (!itemsChanged && library == libraryHidden_) return;
  libraryHidden_ = std::move(library);

  std::vector<LaunchItem> shown;
  if (libraryHidden_.empty()) {
    shown = items.get();
  } else {
    shown.reserve(items.get().size());
    for (const auto& item : items.get())
      if (!libraryHidden_.contains(item.id)) shown.push_back(item);
  }
  std::map<ZuvirCore::ItemKind::Value, int> kinds;
  int withoutTarget = 0;
  for (const auto& item : shown) {
    ++kinds[item.kind];
    if (item.kind == ZuvirCore::ItemKind::preset && !item.target) ++withoutTarget;
  }
  presetTargets.set(ZuvirCore::PresetTargets::counts(shown));
  shownItems.set(std::move(shown));
  presetsWithoutTarget.set(withoutTarget);
  kindCounts.set(std::move(kinds));
  groupingVersion.set(groupingVersion.get() + 1);
  librarySearchVersion.set(librarySearchVersion.get() + 1);
}

void AppModel::recomputeMissing() {
  const bool ready = libraryReady();
  // Only what the last scan walked can be judged.
  ZuvirConfig covered = config();
  covered.settings = coveredSettings();
  const auto& known = byId.get();
  const auto isKnown = [&](const std::string& id) { return known.contains(id); };
  missingIDs.set(ZuvirCore::MissingCheck::missing(covered, ready, isKnown));
  if (!ready) return;

  std::set<std::string> stale;
  for (const auto& id : covered.pickedCopies)
    if (!isKnown(id) && ZuvirCore::MissingCheck::isCovered(id, covered.settings)) stale.insert(id);
  if (stale.empty()) return;
  std::weak_ptr<bool> alive = alive_;
  MainLoop::after(0, [this, alive, stale = std::move(stale)] {
    if (!alive.lock()) return;
    ZuvirConfig next = config();
    std::erase_if(next.pickedCopies, [&](const std::string& id) { return stale.contains(id); });
    setConfig(std::move(next));
  });
}

void AppModel::seedPicksIfReady() {
  const ZuvirConfig& c = config();
  if (c.copiesSeeded || !c.settings.groupDuplicates || !published_.liveIndexLoaded || !published_.liveIndexComplete ||
      !published_.fileScanFinished || items.get().empty())
    return;
  std::set<std::string> colored;
  for (const auto& [id, color] : c.itemColors) colored.insert(id);
  const auto seeded = groups.get().seeded(pickSet_, c.loadCounts, c.placedItemIDs(), colored);
  ZuvirConfig next = c;
  next.pickedCopies.assign(seeded.begin(), seeded.end());  // a set of UTF-8 texts: code point order
  next.copiesSeeded = true;
  setConfig(std::move(next));
}

}  // namespace QuorvelleZuvir
