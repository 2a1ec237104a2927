/*
 * Builds and repairs the fixed-length list of pages and does the index arithmetic for moving
 * between them. A list of any length goes through normalized, which returns pageCount pages with
 * distinct ids and cleaned names. Data held as one main wheel plus wheels per track goes through
 * migrated, which gives the first filled wheels a page each, turns the rest into folders of item
 * ids and then passes the pages through normalized as well.
 */
#include "ZuvirCore/ZuvirPage.hpp"

#include <algorithm>

#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace ZuvirCore {

bool ZuvirPage::hasBubbles() const {
  return std::any_of(slots.begin(), slots.end(), [](const ZuvirSlot& s) { return s.content.has_value(); });
}

// An untouched page has nothing to clear: at index 2, no bubbles, no smart key and the name "Page
// 3" give false.
bool ZuvirPage::canClear(int index) const { return hasBubbles() || smartKey.has_value() || name != defaultName(index); }

std::string ZuvirPage::defaultName(int index) { return "Page " + std::to_string(index + 1); }

// Gives none when nothing is left after cleaning, so the caller can pick its own fallback name.
std::optional<std::string> ZuvirPage::cleanName(std::string_view text) {
  const std::string line = Text::oneLine(text);
  if (line.empty()) return std::nullopt;
  return Text::prefix(line, maxNameLength);
}

ZuvirPage ZuvirPage::placeholder(int index) {
  const std::string seed = "page/" + std::to_string(index);
  return ZuvirPage{ZuvirSlot::stableID(seed), defaultName(index), ZuvirSlot::placeholders(ZuvirConfig::maxSlots, seed),
                   std::nullopt};
}

// Pages past pageCount are dropped and missing ones are filled with placeholders, so an empty list
// is valid input.
std::vector<ZuvirPage> ZuvirPage::normalized(std::vector<ZuvirPage> pages) {
  std::vector<ZuvirPage> out;
  std::set<UUID> pageIDs, bubbleIDs;
  for (int i = 0; i < ZuvirConfig::pageCount; ++i) {
    ZuvirPage page = i < static_cast<int>(pages.size()) ? std::move(pages[static_cast<std::size_t>(i)]) : placeholder(i);
    // The first page with an id keeps it; a later duplicate gets a random one.
    if (!pageIDs.insert(page.id).second) {
      page.id = UUID::random();
      pageIDs.insert(page.id);
    }
    page.name = cleanName(page.name).value_or(defaultName(i));
    page.slots = ZuvirConfig::normalized(std::move(page.slots));
    // The set of bubble ids spans all pages, so a slot repeated on two pages gets a new id on the
    // later one.
    for (auto& s : page.slots) {
      if (!bubbleIDs.insert(s.id).second) {
        s.id = UUID::random();
        bubbleIDs.insert(s.id);
      }
    }
    // An empty key would otherwise count as set in canClear.
    if (page.smartKey && page.smartKey->empty()) page.smartKey.reset();
    out.push_back(std::move(page));
  }
  return out;
}

ZuvirPage::Migration ZuvirPage::migrated(const std::vector<ZuvirSlot>& wheel,
                                         const std::map<TrackType::Value, std::vector<ZuvirSlot>>& trackWheels,
                                         std::set<std::string>& folderNames) {
  // Points into the caller's vectors, so it must not outlive the call.
  struct Source {
    std::optional<TrackType> track;  // none for the main wheel
    const std::vector<ZuvirSlot>* slots;
  };
  auto filled = [](const std::vector<ZuvirSlot>& s) {
    return std::any_of(s.begin(), s.end(), [](const ZuvirSlot& b) { return b.content.has_value(); });
  };
  std::vector<Source> sources;
  // Wheels without content are left out and the page numbers close up: with an empty main wheel,
  // the first filled track wheel becomes page 0.
  if (filled(wheel)) sources.push_back({std::nullopt, &wheel});
  for (const auto t : TrackType::allCases) {
    const auto it = trackWheels.find(t);
    if (it != trackWheels.end() && filled(it->second)) sources.push_back({TrackType(t), &it->second});
  }

  Migration result;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source& src = sources[i];
    const int index = static_cast<int>(i);
    if (index < ZuvirConfig::pageCount) {
      result.pages.push_back(ZuvirPage{ZuvirSlot::stableID("page/" + std::to_string(index)),
                                       src.track ? std::string(src.track->title()) : defaultName(index), *src.slots,
                                       std::nullopt});
      continue;
    }
    std::vector<std::string> ids;
    for (const auto& b : *src.slots)
      if (b.content)
        if (auto id = b.content->itemID()) ids.push_back(std::move(*id));
    ids = ZuvirFolder::unique(ids);
    if (ids.size() > static_cast<std::size_t>(ZuvirConfig::maxSlots)) ids.resize(ZuvirConfig::maxSlots);
    if (ids.empty()) continue;
    // Only track wheels come after the third source.
    const std::string title(src.track->title());
    std::string name = title;
    // With "Jazz" and "Jazz 2" taken, the name becomes "Jazz 3". The chosen name goes into the
    // caller's set, so later folders avoid it too.
    for (int n = 2; folderNames.contains(name); ++n) name = title + " " + std::to_string(n);
    folderNames.insert(name);
    result.folders.push_back(ZuvirFolder{ZuvirSlot::stableID("track-folder/" + std::string(src.track->rawValue())), name,
                                         std::move(ids), std::nullopt, std::nullopt});
  }
  result.pages = normalized(std::move(result.pages));
  return result;
}

int ZuvirConfig::clampedPage(std::optional<int> index) {
  if (!index) return 0;
  return std::clamp(*index, 0, pageCount - 1);
}

int ZuvirConfig::page(int current, int flippedBy) {
  // The second addition handles negative remainders: from page 0, a flip of -1 gives -1 +
  // pageCount, the last page. The wide type keeps the sum from overflowing.
  const long long sum = static_cast<long long>(clampedPage(current)) + flippedBy;
  return static_cast<int>(((sum % pageCount) + pageCount) % pageCount);
}

}  // namespace ZuvirCore
