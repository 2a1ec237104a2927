#pragma once
// The wheel configuration: the one document the wheel program keeps between
// runs, and every edit the editor, the panel and the library window make to it.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ZuvirCore/PendingImport.hpp"
#include "ZuvirCore/Slots.hpp"
#include "ZuvirCore/ZuvirPage.hpp"
#include "ZuvirCore/ZuvirSettings.hpp"

namespace ZuvirCore {

class LibraryMatcher;
struct LibraryGroups;
struct ZuvirSet;
struct ZuvirSetMatch;

// An index of the page the wheel opens on: every assignment is clamped to
// the three pages.
class ActivePage {
 public:
  ActivePage(int v = 0) { *this = v; }
  ActivePage& operator=(int v) {
    value_ = v < 0 ? 0 : v > 2 ? 2 : v;
    return *this;
  }
  operator int() const { return value_; }
  bool operator==(const ActivePage&) const = default;

 private:
  int value_ = 0;
};

struct SmartPlan;
struct SmartZuvirSpec;

// The wheel an edit works on. Folder wheels are addressed by their id.
struct ZuvirRef {
  int pageIndex = 0;
  static constexpr ZuvirRef page(int index) { return ZuvirRef{index}; }
  bool operator==(const ZuvirRef&) const = default;
};

// The areas of the configuration that views redraw on their own.
enum class ConfigPart : std::uint8_t {
  settings, wheels, activePage, folders, usage, names, looks, accent, placements, copies, imports, waitingFill, roleHints
};
inline constexpr std::array<ConfigPart, 13> allConfigParts{
    ConfigPart::settings,   ConfigPart::wheels, ConfigPart::activePage,  ConfigPart::folders, ConfigPart::usage,
    ConfigPart::names,      ConfigPart::looks,  ConfigPart::accent,      ConfigPart::placements,
    ConfigPart::copies,     ConfigPart::imports, ConfigPart::waitingFill, ConfigPart::roleHints};

struct ZuvirConfig {
  std::vector<ZuvirPage> pages = ZuvirPage::normalized({});
  ActivePage activePage;
  std::vector<ZuvirFolder> folders;
  std::vector<std::string> recents;  // most recent first
  std::map<std::string, std::int64_t> loadCounts;
  std::map<std::string, std::string> names;
  std::map<std::string, SlotColor> itemColors;
  std::map<std::string, BubbleFace> itemFaces;
  std::map<std::string, Placement> itemPlacements;
  std::map<std::string, ItemRole> itemRoleHints;
  std::vector<std::string> pickedCopies;  // sorted, no repeats
  bool copiesSeeded = false;
  std::optional<PendingImport> pendingImport;
  bool smartFillWhenReady = false;
  bool startedBlank = false;
  ZuvirSettings settings;
  bool setupDone = false;

  static constexpr int maxSlots = 12;
  static constexpr int maxRecents = 30;

  bool operator==(const ZuvirConfig&) const = default;

  // The parts that differ from `old`. A change of `setupDone` alone is none.
  std::set<ConfigPart> changedParts(const ZuvirConfig& old) const;

  // Edits never fail: an index or id outside the data changes nothing.

  // All twelve bubbles of a page; a placeholder page's for an index outside.
  std::vector<ZuvirSlot> slots(ZuvirRef ref) const;
  // Stores the bubbles in normal form; an index outside the pages changes nothing.
  void setSlots(std::vector<ZuvirSlot> slots, ZuvirRef ref);
  // Puts a content (none empties) into one bubble; the bubble's own face
  // goes unless the content stays the same.
  void assign(std::optional<Slot> content, int index, ZuvirRef ref);
  // Sets or removes a bubble's own face. Empty and smart bubbles take none.
  void setLabel(std::optional<BubbleFace> face, int index, ZuvirRef ref);
  // Moves one bubble within the part of the page the wheel shows.
  void moveSlot(int from, int to, ZuvirRef ref);

  std::optional<ZuvirFolder> folder(const UUID& id) const;
  void moveInFolder(const UUID& id, int from, int to);

  struct FolderAddResult {
    std::vector<std::string> added;  // in the order appended
    bool full = false;               // an id was refused: the folder holds 12
    bool operator==(const FolderAddResult&) const = default;
  };
  // Appends the ids the folder does not list yet, until it holds 12.
  FolderAddResult add(const std::vector<std::string>& ids, const UUID& toFolder);

  // Records a load: the id first in the recents, its count up by one, its
  // display name remembered.
  void noteLoaded(const std::string& id, const std::string& name);
  // The ids a self-filling wheel shows, at most `limit`.
  std::vector<std::string> smartItems(SmartZuvir wheel, int limit) const;
  // Every id on an item bubble of any page or listed in any folder.
  std::set<std::string> placedItemIDs() const;
  std::set<std::string> missingItemIDs(const std::set<std::string>& known) const;
  // Points per item id that rank the items the user works with first.
  std::map<std::string, int> searchBoosts() const;

  // The ids in pickedCopies: the copies the user chose to show.
  std::set<std::string> picks() const { return {pickedCopies.begin(), pickedCopies.end()}; }
  // Shows `id` for its group: any earlier pick of the group gives way. An
  // id in no group changes nothing.
  void pick(const std::string& id, const LibraryGroups& groups);
  // The group of `id` shows its primary copy again.
  void followDefault(const std::string& id, const LibraryGroups& groups);

  // Takes over an imported set: its folders and pages (with fresh ids;
  // a bubble of a folder the set lost is emptied), only its colours, and its
  // faces, placements and names over ours for the items it places.
  void apply(const ZuvirSet& set);
  // Rewrites matched ids of an import in the layout and per-item maps; the
  // import's own entries win for colours, faces and placements.
  void adoptMatches(const std::map<std::string, std::string>& ids, const std::set<std::string>& setItems);
  // Matches the pending import's waiting ids that are still placed, adopts
  // what matched, and keeps only what is still unchecked (none left: the
  // import is finished). None when no import is pending.
  std::optional<ZuvirSetMatch> checkPendingImport(const LibraryMatcher& matcher,
                                                  const std::function<bool(const std::string&)>& isKnown,
                                                  const std::function<bool(const std::string&)>& isCovered);
  // The colour the user chose for a bubble, if any; none leaves the caller's
  // own fallback.
  std::optional<SlotColor> color(const std::optional<Slot>& content, const std::optional<LaunchItem>& item) const;

  // The item's own role, else the user's hint; never a guess.
  std::optional<ItemRole> role(const LaunchItem& item) const;
  // Where an item lands without modifier keys.
  Placement placement(const std::optional<LaunchItem>& item) const;
  // Where it lands with these keys held: keys beat everything.
  Placement placement(const std::optional<LaunchItem>& item, PlacementKeys keys) const;
  // The face a bubble shows, from its content and its own face.
  BubbleFace face(const std::optional<Slot>& content, const std::optional<BubbleFace>& label) const;

  // The page at an index, or the placeholder page of an index outside the list.
  ZuvirPage page(int index) const;
  void renamePage(int index, std::string_view name);
  void clearPage(int index, bool resetName);

  // Reads config.json; none when it cannot be read or is not a document.
  // An unreadable or undecodable document is moved to `badCopy` and never
  // written over; a document of the layout before pages is kept once in
  // `prePagesCopy`.
  static std::optional<ZuvirConfig> load(const std::filesystem::path& from,
                                         std::optional<std::filesystem::path> badCopy = std::nullopt,
                                         std::optional<std::filesystem::path> prePagesCopy = std::nullopt);
  // Whether the start-up may write the default configuration at `path`:
  // only when nothing is there (missing, or just moved aside by `load`), so a
  // document that could not even be moved aside is never written over.
  static bool safeToWriteDefaults(const std::filesystem::path& path);
  // The document: pretty, keys sorted. Decoding fails only for a top level
  // that is not an object.
  std::string encoded() const;
  static std::optional<ZuvirConfig> decode(std::string_view json);
  std::expected<void, std::error_code> save(const std::filesystem::path& to) const;
  // The four booleans Live's script reads, compact with keys sorted.
  std::expected<void, std::error_code> writeScriptSettings(const std::filesystem::path& to) const;

  // Writes a Smart Fill plan into a page: bubble i gets pick i's item with
  // its category's title as its face, the page takes the catalogue wheel's
  // title and key. False, with nothing changed, for a page outside, a page
  // with bubbles unless replacing, or a plan that fills nothing.
  bool applySmartFill(const SmartPlan& plan, int pageIndex, bool replacing);
  // Empties a Smart Fill page; its name goes back to the default only while
  // it is still the catalogue wheel's title.
  void clearSmartPage(int pageIndex, const SmartZuvirSpec* smart);

  static constexpr int pageCount = 3;
  // Absent gives 0; otherwise clamped to 0...2.
  static int clampedPage(std::optional<int> index);
  // The page reached from `current` (clamped first) by `step`, wrapping.
  static int page(int current, int flippedBy);

  // Writes bytes privately and atomically: the folder is created or reset to
  // 0700, the bytes go to a hidden ".<name>.<uuid>.tmp" sibling created
  // exclusively with 0600 and synced, and one rename puts it in place. No
  // temporary survives a failure. Because it resets its folder's mode, only
  // the support folder may hold its targets.
  static std::expected<void, std::error_code> writePrivate(std::string_view bytes, const std::filesystem::path& target);
  // Exactly one wheel: at most the first 12 bubbles, a repeated id renewed,
  // empty bubbles appended up to 12.
  static std::vector<ZuvirSlot> normalized(std::vector<ZuvirSlot> slots);
};

using FolderAddResult = ZuvirConfig::FolderAddResult;

}  // namespace ZuvirCore
