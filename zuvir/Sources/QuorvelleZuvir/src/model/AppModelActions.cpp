// The model's edits of the layout (bubbles, folders, colours, placements),
// Smart Fill, and saving and importing Zuvir Sets, with the waiting import
// and the waiting fill the library upkeep finishes.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "QuorvelleZuvir/Alerts.hpp"
#include "ZuvirCore/LibraryMatcher.hpp"
#include "ZuvirCore/LocalNames.hpp"
#include "ZuvirCore/MissingCheck.hpp"
#include "ZuvirCore/SwipePager.hpp"
#include "ZuvirCore/Text.hpp"
#include "QuorvelleZuvir/AppModel.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::LaunchItem;
using ZuvirCore::Slot;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirConfig;

namespace {

// Edits here copy the current config, change the copy and hand it to setConfig, so one that is
// refused or cancelled returns before anything is stored. Smart Fill asks Live for its status,
// lets its list be read, judges readiness and asks the user if bubbles would go; after the answer,
// status and readiness are judged once more. An import is matched at once when the library is
// ready, and otherwise goes in with a pending import that finishPendingImport settles later. A
// fill wished for during setup waits in the same way, as smartFillWhenReady in the config, until
// smartFillIfWished runs it.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string quoted(const std::string& s) { return "\u201C" + s + "\u201D"; }

// Writes into a folder the user chose: a temporary sibling, synced, then
// renamed over the target, with the ordinary modes of new files.
std::expected<void, std::string> writeBeside(std::string_view bytes, const std::filesystem::path& to) {
  // The temporary file shares the target's folder because rename cannot cross file systems, and
  // the random UUID keeps two saves of the same name apart.
  const auto temp = to.parent_path() / ("." + to.filename().string() + "." + UUID::random().text() + ".tmp");
  // O_EXCL fails on a name that already exists instead of writing into that file. The umask
  // narrows 0666 to the user's usual modes.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::size_t done = 0;
  int error = 0;
  // write may take fewer bytes than asked: with 4 of 10 written, the next call starts at byte 4
  // and asks for 6. An interrupted call is repeated, and any other error ends the loop. Empty
  // input skips it and gives an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Syncing before the rename keeps a crash from leaving the target's name on half-written data.
  // The first error is kept and stops the later steps, except close, which must run either way or
  // the descriptor would leak.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
  // Only a rename that succeeded touches the target, so after a failure the earlier file is still
  // there. The error was stored above because unlink may change errno.
  if (error) {
    ::unlink(temp.c_str());
    return std::unexpected(std::error_code(error, std::generic_category()).message());
  }
  return {};
}

}  // namespace

Alerts& AppModel::alerts() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Alerts given in env_ take precedence.
  static MessageBoxAlerts boxes;
  return env_.alerts ? *env_.alerts : boxes;
}

// --- reads --------------------------------------------------------------------

std::optional<Slot> AppModel::slot(int at, ZuvirCore::ZuvirRef in) const {
  const auto all = config().slots(in);
  // An index out of range and an empty slot both give nullopt; the caller cannot tell them apart.
  if (at < 0 || at >= static_cast<int>(all.size())) return std::nullopt;
  return all[static_cast<std::size_t>(at)].content;
}

std::vector<LaunchItem> AppModel::folderItems(const UUID& folder) const {
  std::vector<LaunchItem> out;
  // An unknown folder gives an empty list, just as a folder without items does.
  if (const auto f = config().folder(folder))
    for (const auto& id : f->items) out.push_back(item(id));
  return out;
}

std::vector<LaunchItem> AppModel::smartItems(ZuvirCore::SmartZuvir wheel) const {
  std::vector<LaunchItem> out;
  for (const auto& id : config().smartItems(wheel, ZuvirConfig::maxSlots)) out.push_back(item(id));
  return out;
}

ZuvirCore::SlotColor AppModel::color(const std::optional<Slot>& content) const {
  // The config gets the item along with the content. Content without an item id passes nullopt,
  // and where the config has no color to give, the accent from the settings is used.
  std::optional<LaunchItem> found;
  if (content)
    if (const auto id = content->itemID()) found = item(*id);
  return config().color(content, found).value_or(settings().accent);
}

std::optional<ZuvirCore::BubbleFace> AppModel::ownFace(const std::optional<Slot>& content) const {
  if (!content) return std::nullopt;
  // An item's face is kept by item id, not by slot, so the item has the same own face wherever it
  // is placed. A folder carries its face itself, and a smart wheel falls through to none.
  if (const auto* it = std::get_if<Slot::Item>(&content->content)) {
    const auto found = config().itemFaces.find(it->id);
    if (found != config().itemFaces.end()) return found->second;
    return std::nullopt;
  }
  if (const auto* f = std::get_if<Slot::Folder>(&content->content))
    if (const auto folder = config().folder(f->id)) return folder->face;
  return std::nullopt;
}

std::optional<ZuvirCore::Placement> AppModel::ownPlacement(const std::string& id) const {
  const auto found = config().itemPlacements.find(id);
  if (found == config().itemPlacements.end()) return std::nullopt;
  return found->second;
}

// --- changes --------------------------------------------------------------------

void AppModel::setColor(std::optional<ZuvirCore::SlotColor> color, const std::string& forItem) {
  // No color removes the entry rather than storing an empty one, so that color() falls back as it
  // does for an item never colored.
  ZuvirConfig next = config();
  if (color)
    next.itemColors.insert_or_assign(forItem, *color);
  else
    next.itemColors.erase(forItem);
  setConfig(std::move(next));
}

void AppModel::setColor(std::optional<ZuvirCore::SlotColor> color, const UUID& forFolder) {
  ZuvirConfig next = config();
  const auto f = std::ranges::find(next.folders, forFolder, &ZuvirCore::ZuvirFolder::id);
  // A folder that is gone ends the edit before setConfig, so nothing is stored.
  if (f == next.folders.end()) return;
  f->color = color;
  setConfig(std::move(next));
}

void AppModel::setPlacement(std::optional<ZuvirCore::Placement> placement, const std::string& forItem) {
  ZuvirConfig next = config();
  if (placement)
    next.itemPlacements.insert_or_assign(forItem, *placement);
  else
    next.itemPlacements.erase(forItem);
  setConfig(std::move(next));
}

void AppModel::askToClearPage(int index) {
  const auto page = config().page(index);
  // A page without bubbles has nothing to lose, so no question is asked.
  if (!page.hasBubbles()) return;
  const Alert alert{q("Clear " + quoted(page.name) + "?"),
                    "Every bubble on this page comes off. Your folders, colors and the other pages stay as they are.",
                    {"Clear Page", "Cancel"}};
  // The answer is the index of the button: 0 is "Clear Page", and everything else leaves the page
  // alone.
  if (alerts().run(alert) != 0) return;
  // A page without a smart key, or with a key the catalog does not know, passes nullptr below. The
  // config is copied only after the answer, so changes made while the question stood are kept.
  std::optional<ZuvirCore::SmartZuvirSpec> smart;
  if (page.smartKey) smart = smartCatalog.get().zuvir(*page.smartKey);
  ZuvirConfig next = config();
  next.clearSmartPage(index, smart ? &*smart : nullptr);
  setConfig(std::move(next));
}

std::string AppModel::uniqueFolderName(const std::string& name) const {
  // Names are compared exactly, so "bass" is free while "Bass" is taken. With "Bass" and "Bass 2"
  // in use, asking for "Bass" gives "Bass 3".
  const auto taken = [&](const std::string& n) {
    return std::ranges::any_of(config().folders, [&](const auto& f) { return f.name == n; });
  };
  if (!taken(name)) return name;
  for (int n = 2;; ++n)
    if (auto numbered = name + " " + std::to_string(n); !taken(numbered)) return numbered;
}

UUID AppModel::newFolder(const std::string& named, const std::vector<std::string>& with) {
  // Repeats go before the cut to maxSlots, or they would use up places. The uncut list is kept
  // because its size decides at the end whether the user hears that the folder is full.
  const auto unique = ZuvirCore::ZuvirFolder::unique(with);
  std::vector<std::string> kept = unique;
  if (kept.size() > ZuvirConfig::maxSlots) kept.resize(ZuvirConfig::maxSlots);
  ZuvirCore::ZuvirFolder folder{UUID::random(), uniqueFolderName(named), kept, std::nullopt, std::nullopt};
  for (const auto& id : kept) {
    // Each round starts from the config the round before stored; one copy taken ahead of the loop
    // and reused without the earlier names would lose them. The folder is then added to a copy
    // that holds all of them.
    ZuvirConfig withName = config();
    withName.names.insert_or_assign(id, item(id).name);
    setConfig(std::move(withName));
  }
  ZuvirConfig next = config();
  next.folders.push_back(folder);
  setConfig(std::move(next));
  // The folder is already stored with the items that fit, so this notice reports a partial result,
  // not a refusal.
  if (kept.size() < unique.size()) showFolderFull();
  return folder.id;
}

void AppModel::renameFolder(const UUID& folder, std::string_view to) {
  ZuvirConfig next = config();
  const auto f = std::ranges::find(next.folders, folder, &ZuvirCore::ZuvirFolder::id);
  if (f == next.folders.end()) return;
  // Only spaces and tabs are trimmed; the name is cut by characters, never
  // inside one.
  std::string_view t = to;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  // A name of nothing but spaces and tabs becomes "Folder". uniqueFolderName is not consulted
  // here, so two folders may carry the same name.
  f->name = t.empty() ? "Folder" : ZuvirCore::Text::prefix(t, ZuvirCore::ZuvirSet::maxFolderNameLength);
  setConfig(std::move(next));
}

void AppModel::deleteFolder(const UUID& folder) {
  ZuvirConfig next = config();
  // The folder and the slots that open it go in one edit, so no stored config has a slot pointing
  // at the removed folder. The slot's own face goes too, or it would sit on an empty slot. Colors
  // and names of the items inside stay.
  std::erase_if(next.folders, [&](const auto& f) { return f.id == folder; });
  for (auto& page : next.pages)
    for (auto& s : page.slots)
      if (s.content && *s.content == Slot::folder(folder)) {
        s.content.reset();
        s.face.reset();
      }
  setConfig(std::move(next));
}

ZuvirCore::FolderAddResult AppModel::add(const std::vector<std::string>& ids, const UUID& toFolder) {
  ZuvirConfig next = config();
  // The config decides which ids go in, and only those get their names recorded. The change is
  // stored before the full notice, so whatever fitted is kept.
  const auto result = next.add(ZuvirCore::ZuvirFolder::unique(ids), toFolder);
  for (const auto& id : result.added) next.names.insert_or_assign(id, item(id).name);
  setConfig(std::move(next));
  if (result.full) showFolderFull();
  return result;
}

void AppModel::remove(const std::set<std::string>& ids, const UUID& fromFolder) {
  ZuvirConfig next = config();
  const auto f = std::ranges::find(next.folders, fromFolder, &ZuvirCore::ZuvirFolder::id);
  if (f == next.folders.end()) return;
  // Ids the folder does not hold are ignored, and a folder that loses its last item stays as an
  // empty folder.
  std::erase_if(f->items, [&](const std::string& id) { return ids.contains(id); });
  setConfig(std::move(next));
}

void AppModel::showFolderFull() {
  toasts().show(ToastMessage::notice("That folder is full. A folder holds " + std::to_string(ZuvirConfig::maxSlots) +
                                     " items."),
                std::nullopt);
}

// --- Smart Fill ------------------------------------------------------------------

AppModel::SmartFillReadiness AppModel::smartFillReadiness() const {
  // The list published now is the one Live is replacing: plugins it names
  // may be gone, new ones missing.
  if (liveRelisting()) return SmartFillReadiness::stillListing;
  // An empty item list counts only once listWatch_ says Live delivered it; before that it may just
  // mean nothing has arrived. Even a loaded list must be complete, with plugin roles known and
  // wheels in the catalog, or the answer is still stillListing.
  if (published_.liveIndexLoaded && (!items.get().empty() || listWatch_.delivered))
    return published_.liveIndexComplete && pluginRolesKnown_ && !smartCatalog.get().wheels.empty()
               ? SmartFillReadiness::ready
               : SmartFillReadiness::stillListing;
  // With no usable list, a connected Live is worth waiting for. Without a connection the user has
  // to act, hence the separate answer.
  return connection.get().isConnected() ? SmartFillReadiness::stillListing : SmartFillReadiness::needsLive;
}

namespace {

// False, after telling the user why, when Smart Fill cannot run yet.
bool ready(AppModel::SmartFillReadiness readiness, ToastSink& toasts) {
  switch (readiness) {
    case AppModel::SmartFillReadiness::ready:
      return true;
    case AppModel::SmartFillReadiness::needsLive:
      toasts.show(ToastMessage::problem("Smart Fill needs your plugins",
                                        "Open Live with QuorvelleZuvir picked as a Control Surface, then try again."),
                  std::nullopt);
      return false;
    case AppModel::SmartFillReadiness::stillListing:
      toasts.show(ToastMessage::problem("Live is still listing your plugins", "Try Smart Fill again in a moment."),
                  std::nullopt);
      return false;
  }
  // Reached only by a value outside the enum, and treated as not ready.
  return false;
}

std::string slotsNote(int shown) {
  return " Your wheel shows " + std::to_string(shown) + " slots. Settings \u25B8 Zuvir \u25B8 Slots shows more.";
}

}  // namespace

ZuvirCore::SmartLibrary AppModel::smartLibrary() const {
  return ZuvirCore::SmartLibrary(items.get(), groups.get(), pickSet_, catalog_->bundles);
}

ZuvirCore::SmartPlan AppModel::smartPlan(const ZuvirCore::SmartZuvirSpec& wheel,
                                         const ZuvirCore::SmartLibrary* in) const {
  const auto& catalog = smartCatalog.get();
  // A caller planning several wheels passes one library to save building it for each. With null, a
  // library is built for this plan alone from the items, groups and picks of the moment.
  if (in) return ZuvirCore::SmartFill::plan(wheel, *in, catalog.makerAliases, {});
  return ZuvirCore::SmartFill::plan(wheel, smartLibrary(), catalog.makerAliases, {});
}

std::vector<ZuvirCore::SmartZuvirSpec> AppModel::fillAllWheels() const {
  std::vector<ZuvirCore::SmartZuvirSpec> wheels;
  // Keys the catalog does not know are skipped, and the wheels after them move up: if the second
  // of three keys is unknown, the third wheel is at index 1 and fill() puts it on the second page.
  for (const auto key : fillAllKeys)
    if (auto w = smartCatalog.get().zuvir(key)) wheels.push_back(std::move(*w));
  return wheels;
}

void AppModel::withLiveStatusNow(std::function<void()> then) {
  // Live may have written its list just before it said it is idle: the
  // fill waits for that list to be read rather than say Live still lists.
  auto read = [this, then = std::move(then)]() mutable { withLiveIndexRead(std::move(then)); };
  // With the model stood down or Live not running there is no status to wait for, so the step goes
  // straight to reading the list.
  if (stoodDown_ || !liveRunning.get()) {
    read();
    return;
  }
  // The callback moves `then` out when it runs, so it is good for one call only.
  ping(env_.pingTimeout, false, std::move(read));
}

void AppModel::smartFill(int page, std::string_view with, bool refill) {
  // The key is copied into a string because this may run after smartFill has returned, when the
  // caller's text could be gone.
  withLiveStatusNow([this, page, with = std::string(with), refill] {
    if (!ready(smartFillReadiness(), toasts())) return;
    const auto wheel = smartCatalog.get().zuvir(with);
    if (!wheel) return;
    const auto target = config().page(page);
    // Nothing would be replaced on an empty page, so it is filled without a question.
    if (!target.hasBubbles()) {
      fillPage(page, *wheel);
      return;
    }
    const Alert alert =
        refill ? Alert{q("Refill " + quoted(target.name) + "?"),
                       "Smart Fill looks through your plugins again and puts the best one for each bubble on this "
                       "page. Bubbles you changed on it are replaced.",
                       {"Refill", "Cancel"}}
               : Alert{q("Replace the bubbles on " + quoted(target.name) + "?"),
                       q("Smart Fill puts the best plugin you have for each " + wheel->title +
                         " bubble on this page, in place of the bubbles on it now."),
                       {"Fill Page", "Cancel"}};
    if (alerts().run(alert) != 0) return;
    // The question may have stood open while Live started listing anew: the
    // fill goes by what Live says once it is answered, as a press does.
    withLiveStatusNow([this, page, wheel = *wheel] {
      if (ready(smartFillReadiness(), toasts())) fillPage(page, wheel);
    });
  });
}

void AppModel::fillPage(int page, const ZuvirCore::SmartZuvirSpec& wheel) {
  const auto plan = smartPlan(wheel);
  ZuvirConfig next = config();
  // The true lets the plan replace bubbles; smartFill has already asked about them when there were
  // any.
  next.applySmartFill(plan, page, true);
  setConfig(std::move(next));
  toasts().show(ToastMessage::notice(plan.summary(settings().zuvirSize)), std::nullopt);
}

void AppModel::smartFillAll() {
  // The steps match those for one page, but a single question covers all pages.
  withLiveStatusNow([this] {
    if (!ready(smartFillReadiness(), toasts())) return;
    const auto wheels = fillAllWheels();
    std::vector<std::string> replaced;
    // Only pages that would lose bubbles are collected, to be named in the question. If there are
    // none, the fill runs unasked.
    for (std::size_t i = 0; i < wheels.size(); ++i)
      if (const auto page = config().page(static_cast<int>(i)); page.hasBubbles()) replaced.push_back(quoted(page.name));
    if (replaced.empty()) {
      fill(wheels, true);
      return;
    }
    std::vector<std::string> titles;
    for (const auto& w : wheels) titles.push_back(w.title);
    std::string joined;
    // The separator goes before each title but the first: "A", "B" and "C" become "A, B, C".
    for (std::size_t i = 0; i < titles.size(); ++i) joined += (i ? ", " : "") + titles[i];
    const Alert alert{"Replace the bubbles on your pages?",
                      q("Smart Fill puts " + joined + " on pages 1 to " + std::to_string(wheels.size()) +
                        ". The bubbles on " + ZuvirCore::Text::listed(replaced) + " come off."),
                      {"Fill All Pages", "Cancel"}};
    if (alerts().run(alert) != 0) return;
    // As for one page: Live may have started listing while the question stood.
    withLiveStatusNow([this, wheels] {
      // The wheels were copied into this callback, so the ones filled are the ones the question
      // named, even if the catalog has changed since.
      if (ready(smartFillReadiness(), toasts())) fill(wheels, true);
    });
  });
}

int AppModel::fill(const std::vector<ZuvirCore::SmartZuvirSpec>& wheels, bool replacing) {
  // One library serves every plan, and all pages change in one config copy stored once, so the
  // whole fill is a single edit.
  const auto library = smartLibrary();
  ZuvirConfig next = config();
  std::vector<ZuvirCore::SmartPlan> filled;
  bool eligible = false;
  // The shorter list sets the end: with 5 wheels and 3 pages, the last two wheels are not used.
  for (std::size_t i = 0; i < wheels.size() && i < next.pages.size(); ++i) {
    const int index = static_cast<int>(i);
    // Tells two empty results apart for the notice: pages could be filled but nothing matched, or
    // every page considered already had bubbles and none might be replaced.
    eligible = eligible || replacing || !next.page(index).hasBubbles();
    auto plan = smartPlan(wheels[i], &library);
    // Only a plan that was applied is kept, so both the notice and the returned count speak of
    // filled pages alone.
    if (next.applySmartFill(plan, index, replacing)) filled.push_back(std::move(plan));
  }
  setConfig(std::move(next));
  const int shown = settings().zuvirSize;
  if (filled.empty()) {
    toasts().show(ToastMessage::notice(eligible ? "Smart Fill found no matches in your library."
                                                : "Nothing to fill. Every page already has bubbles."),
                  std::nullopt);
    return 0;
  }
  std::vector<std::string> parts;
  bool beyond = false;
  for (const auto& plan : filled) {
    // A wheel with 6 of its 8 bubbles matched reads as its title followed by "6 of 8".
    parts.push_back(plan.zuvir.title + " " + std::to_string(plan.filled()) + " of " +
                    std::to_string(plan.picks.size()));
    // One filled wheel reaching past the slots shown is enough to add the note, and it is added
    // once however many do.
    beyond = beyond || plan.filledBeyond(shown);
  }
  toasts().show(ToastMessage::notice("Smart Fill filled " + ZuvirCore::Text::listed(parts) + "." +
                                     (beyond ? slotsNote(shown) : "")),
                std::nullopt);
  return static_cast<int>(filled.size());
}

AppModel::SetupFill AppModel::smartFillFromSetup() {
  // An empty list Live gave before is asked for again: Live may have more now.
  if (items.get().empty()) listWatch_.delivered = false;
  // While Live runs, what it says now decides, not its last timed ping: its
  // script may have started listing anew since. The fill waits for the
  // answer as for any list, Cancel at hand, and runs on it when ready.
  const bool askLive = !stoodDown_ && liveRunning.get();
  // The wish is stored before Live is asked, because smartFillIfWished does nothing without it and
  // the answer could otherwise come too early.
  if (askLive || smartFillReadiness() != SmartFillReadiness::ready) {
    ZuvirConfig next = config();
    next.smartFillWhenReady = true;
    setConfig(std::move(next));
    if (!askLive) askLiveForItsList();
    else
      withLiveStatusNow([this] {
        // Tries the fill with what Live has just said. If the list is not ready, the wish stays in
        // the config for a later rebuild to pick up.
        reactions_->smartFillIfWished();
        askLiveForItsList();
      });
    return {SetupFill::Kind::waiting, 0};
  }
  // Unlike the fill the user asks for by page, this one does not replace: pages that already have
  // bubbles keep them.
  const int pages = fill(fillAllWheels(), false);
  return pages > 0 ? SetupFill{SetupFill::Kind::filled, pages} : SetupFill{SetupFill::Kind::nothingFilled, 0};
}

bool AppModel::offersSmartStart() const {
  // A single bubble on any page withdraws the offer, as does having chosen a blank start.
  return !config().startedBlank && std::ranges::none_of(config().pages, &ZuvirCore::ZuvirPage::hasBubbles);
}

void AppModel::smartFillIfWished() {
  // The library upkeep calls this after each published rebuild, so it must return quietly when
  // there is no wish or the list is not ready.
  if (!config().smartFillWhenReady || smartFillReadiness() != SmartFillReadiness::ready) return;
  // The pages first: whoever waits on the flag counts them once it clears.
  fill(fillAllWheels(), false);
  listStalled.set(false);
  // Copied after fill(), which stores the pages itself; a copy taken before it would put the old
  // pages back.
  ZuvirConfig next = config();
  next.smartFillWhenReady = false;
  setConfig(std::move(next));
}

// --- Zuvir Sets -------------------------------------------------------------------

ZuvirCore::ZuvirSettings AppModel::coveredSettings() const {
  ZuvirCore::ZuvirSettings s = settings();
  // A source counts only if it is switched on and the published scan walked it. With Packs
  // switched on since that scan, includePacks becomes false here, so items from Packs are not
  // judged missing by a scan that did not look there.
  s.includePacks = s.includePacks && published_.fileCoverage.packs;
  s.includePlaces = s.includePlaces && published_.fileCoverage.places;
  return s;
}

bool AppModel::libraryReady() const {
  const auto& live = connection.get();
  // A connection without a status yet counts as not scanning.
  return ZuvirCore::MissingCheck::isReady(live.isConnected(), live.status && live.status->scanning,
                                          published_.liveIndexLoaded, published_.liveIndexComplete,
                                          published_.fileScanFinished);
}

std::expected<void, std::string> AppModel::saveZuvirSet(const std::string& named, const std::filesystem::path& to) {
  std::map<std::string, LaunchItem> library(byId.get().begin(), byId.get().end());
  const auto set = ZuvirCore::ZuvirSet::from(named, config(), library, catalog_->bundles,
                                             std::string(ZuvirCore::ZuvirVersion::current),
                                             std::chrono::system_clock::now());
  const auto bytes = ZuvirCore::ZuvirFile::encode(set, ZuvirCore::LocalNames::current());
  // Encoding comes before any writing, so a set that cannot be encoded leaves the file at the
  // target as it was.
  if (!bytes) return std::unexpected(std::string(ZuvirCore::ZuvirFile::description(bytes.error())));
  // writeSetFile, when set, takes the place of the ordinary writer.
  const auto written = writeSetFile ? writeSetFile(*bytes, to) : writeBeside(*bytes, to);
  if (!written) return std::unexpected("Couldn't save " + to.filename().string() + ": " + written.error());
  // Set only once the file is written, so a failed save does not change the name.
  zuvirSetName.set(named);
  return {};
}

std::expected<AppModel::ZuvirSetImport, ZuvirCore::ZuvirSet::ImportError> AppModel::importZuvirSet(
    const std::filesystem::path& from, const std::string& named) {
  // A file that cannot be read returns before the name or the layout changes.
  const auto read = ZuvirCore::ZuvirSet::read(from, ZuvirCore::ZuvirVersion::current);
  if (!read) return std::unexpected(read.error());
  zuvirSetName.set(named);
  ZuvirConfig next = config();
  // An earlier import still waiting is dropped, since the new set takes over and its ids must not
  // be matched into it.
  next.pendingImport.reset();
  const auto ids = read->itemIDs();

  // A set without items needs nothing from the library, so it goes in at once even while Live is
  // closed.
  if (libraryReady() || ids.empty()) {
    const auto covered = coveredSettings();
    auto [remapped, match] =
        read->matched(items.get(), settings().preferredPluginFormat, pickSet_, catalog_->bundles,
                      [&](const std::string& id) { return ZuvirCore::MissingCheck::isCovered(id, covered); });
    next.apply(remapped);
    // Ids the scan could not judge stay on as a pending import. It lists every id in use but waits
    // only for the unchecked ones, and the true records that a first match has been made.
    if (!match.unchecked.empty()) {
      const auto used = remapped.itemIDs();
      next.pendingImport = ZuvirCore::PendingImport(named, {used.begin(), used.end()}, match.unchecked,
                                                    read->identities.value_or(std::map<std::string, ZuvirCore::ItemIdentity>{}),
                                                    true, std::nullopt);
    }
    setConfig(std::move(next));
    flushSave();
    return ZuvirSetImport{std::move(match)};
  }

  // Without a ready library the set goes in with its own ids, and all of them wait. The false
  // marks that no match has run, which makes needsCheck agree to the first check.
  next.apply(*read);
  const std::vector<std::string> sorted(ids.begin(), ids.end());
  next.pendingImport =
      ZuvirCore::PendingImport(named, sorted, sorted, read->identities.value_or(std::map<std::string, ZuvirCore::ItemIdentity>{}),
                               false, read->foldersLeftOut > 0 ? std::optional<int>(read->foldersLeftOut) : std::nullopt);
  setConfig(std::move(next));
  flushSave();
  const auto& live = connection.get();
  // The answer names what is still lacking: Live itself, its list, or, when that list is complete
  // and Live is idle, the scan of the files on disk.
  if (!live.isConnected()) return ZuvirSetImport{WaitingFor::live};
  const bool scanning = live.status && live.status->scanning;
  if (!scanning && published_.liveIndexLoaded && published_.liveIndexComplete) return ZuvirSetImport{WaitingFor::disk};
  return ZuvirSetImport{WaitingFor::liveIndex};
}

bool AppModel::needsCheck(const ZuvirCore::PendingImport& pending, const ZuvirCore::ZuvirSettings& settings) const {
  // An import that was never matched always needs its check.
  if (!pending.checkedOnce) return true;
  const auto placed = config().placedItemIDs();
  const auto& known = byId.get();
  // After the first check, another is worth it only if a waiting id can now be settled: the
  // library knows it, it is no longer placed, or the scan covers its source. Otherwise each
  // rebuild would repeat the same check for nothing.
  return std::ranges::any_of(pending.waiting, [&](const std::string& id) {
    return known.contains(id) || !placed.contains(id) || ZuvirCore::MissingCheck::isCovered(id, settings);
  });
}

void AppModel::checkPendingImportSoon() {
  if (!libraryReady() || !config().pendingImport) return;
  if (!needsCheck(*config().pendingImport, coveredSettings())) return;
  // The check runs on a later turn of the main loop, when the model may be gone; the weak pointer
  // is tested before `this` is used.
  std::weak_ptr<bool> alive = alive_;
  ZuvirCore::MainLoop::after(0, [this, alive] {
    if (alive.lock()) reactions_->finishPendingImport();
  });
}

void AppModel::finishPendingImport() {
  // Tested again here, because the library or the pending import may have changed since the check
  // was scheduled, and rebuilds call this directly.
  if (!libraryReady() || !config().pendingImport) return;
  const auto covered = coveredSettings();
  if (!needsCheck(*config().pendingImport, covered)) return;
  // Copied now because setConfig replaces the config it lives in, and the notice below still needs
  // it.
  const std::string name = config().pendingImport->name;
  const ZuvirCore::LibraryMatcher matcher(items.get(), settings().preferredPluginFormat, pickSet_, catalog_->bundles);
  ZuvirConfig next = config();
  const auto& known = byId.get();
  const auto match = next.checkPendingImport(
      matcher, [&](const std::string& id) { return known.contains(id); },
      [&](const std::string& id) { return ZuvirCore::MissingCheck::isCovered(id, covered); });
  if (!match) return;
  setConfig(std::move(next));
  // Speaks up only if something was settled: with 5 of 5 ids unchecked it stays silent, with 3 of
  // 5 it reports.
  if (static_cast<int>(match->unchecked.size()) < match->total)
    toasts().show(ToastMessage::notice("Checked " + name + ". " + match->summary() + "."), std::nullopt);
}

}  // namespace QuorvelleZuvir
