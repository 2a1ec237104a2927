#pragma once
// The wheel configuration. So far the rules for the bubbles of one wheel.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <map>
#include <string>

#include "ZuvirCore/PendingImport.hpp"
#include "ZuvirCore/Slots.hpp"
#include "ZuvirCore/ZuvirPage.hpp"
#include "ZuvirCore/ZuvirSettings.hpp"

namespace ZuvirCore {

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

}  // namespace ZuvirCore
