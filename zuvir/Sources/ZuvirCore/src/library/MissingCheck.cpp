/*
 * Decides which items placed in the configuration should be reported as missing and what could
 * replace them. IDs are slash-separated paths whose first piece, the root, tells where the item
 * came from. missing reports an ID only when the scans are complete, the item is unknown and the
 * current settings would have covered it. suggestion then searches the index by name, narrowed by
 * the kind guessed from the ID.
 */
#include "ZuvirCore/MissingCheck.hpp"

#include "text/IdPath.hpp"
#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

const std::set<std::string, std::less<>>& MissingCheck::knownRoots() {
  static const std::set<std::string, std::less<>> roots{
      "plugins", "instruments", "audio_effects", "midi_effects", "max_for_live", "drums",          "sounds",
      "clips",   "samples",     "user_library",  "packs",        "places",       "current_project"};
  return roots;
}

bool MissingCheck::isUnderKnownRoot(std::string_view id) {
  // Without a slash the whole ID is taken as the root.
  return knownRoots().contains(id.substr(0, id.find('/')));
}

bool MissingCheck::isReady(bool connected, bool liveScanning, bool liveIndexLoaded, bool liveIndexComplete,
                           bool fileScanFinished) {
  // All five must hold, because an item not scanned yet would look just like one that is gone.
  return connected && !liveScanning && liveIndexLoaded && liveIndexComplete && fileScanFinished;
}

bool MissingCheck::isCovered(std::string_view id, const ZuvirSettings& settings) {
  // At most four pieces, empty ones kept; only the root and the count matter.
  std::size_t pieces = 1;
  // instruments/Operator has 2 pieces and is covered regardless of settings;
  // instruments/Operator/Bass.adv has 3 and needs includeCorePresets.
  for (std::size_t at = id.find('/'); at != std::string_view::npos && pieces < 4; at = id.find('/', at + 1)) ++pieces;
  const std::string_view root = id.substr(0, id.find('/'));
  if (root == "plugins" || root == "max_for_live" || root == "user_library") return true;
  // A device of Live's own is always scanned; the presets inside it only
  // with the core presets.
  if (root == "instruments" || root == "audio_effects" || root == "midi_effects")
    return pieces < 3 || settings.includeCorePresets;
  if (root == "packs") return settings.includePacks;
  if (root == "places") return settings.includePlaces;
  // Other roots, such as drums, sounds, clips and samples, are never covered, so their items are
  // not reported missing.
  return false;
}

std::set<std::string> MissingCheck::missing(const ZuvirConfig& config, bool ready,
                                            const std::function<bool(const std::string&)>& isKnown) {
  std::set<std::string> out;
  if (!ready) return out;
  for (auto& id : config.placedItemIDs())
    if (!isKnown(id) && isCovered(id, config.settings)) out.insert(id);
  return out;
}

std::optional<LaunchItem> MissingCheck::suggestion(std::string_view id, const std::optional<std::string>& name,
                                                   const SearchIndex& index) {
  std::string query = name ? Text::trim(*name) : std::string();
  // A name that is absent or only whitespace is replaced by one taken from the ID.
  if (query.empty()) query = fallbackName(id);
  if (query.empty()) return std::nullopt;
  SearchFilter filter;
  // When the kind cannot be guessed, the filter stays open rather than being limited to other.
  if (const ItemKind kind = ItemKind::guess(id); kind != ItemKind::other) filter.kinds = {kind};
  for (auto& item : index.search(query, filter, 5, {}, {}))
    if (item.id != id) return std::move(item);
  return std::nullopt;
}

std::string MissingCheck::fallbackName(std::string_view id) {
  const auto pieces = IdPath::pieces(id);
  if (pieces.empty()) return {};
  const std::string& last = pieces.back();
  const std::string_view ext = IdPath::extension(last);
  // Only extensions known to the scanner are removed, so a name like Bass v1.2 keeps its ending
  // unless 2 is one. The extra 1 is the dot.
  if (!ext.empty() && FileScanner::kinds().contains(IdPath::lower(ext))) return last.substr(0, last.size() - ext.size() - 1);
  return last;
}

// MIDI effects need a MIDI track just as instruments do; only audio effects go on an audio track.
std::optional<TrackType> LaunchItem::newTrackHint() const {
  if (!role) return std::nullopt;
  switch (*role) {
    case ItemRole::instrument: return TrackType::midi;
    case ItemRole::effect: return TrackType::audio;
    case ItemRole::midi: return TrackType::midi;
  }
  return std::nullopt;
}

// The order decides: plugins wins over any extension, and a known extension wins over the
// remaining roots. A preset file under instruments thus gets its file's kind, and device is left
// for entries without one.
ItemKind ItemKind::guess(std::string_view id) {
  const auto pieces = IdPath::pieces(id);
  const std::string root = pieces.empty() ? std::string() : pieces.front();
  if (root == "plugins") return plugin;
  const auto& kinds = FileScanner::kinds();
  if (const auto it = kinds.find(IdPath::lower(IdPath::extension(id))); it != kinds.end()) return it->second;
  if (root == "instruments" || root == "audio_effects" || root == "midi_effects") return device;
  if (root == "max_for_live") return max;
  return other;
}

std::optional<ItemRole> ItemRole::guess(std::string_view id) {
  const auto pieces = IdPath::pieces(id);
  if (pieces.empty()) return std::nullopt;
  const std::string& root = pieces.front();
  if (root == "instruments" || root == "drums" || root == "sounds") return ItemRole(instrument);
  if (root == "audio_effects") return ItemRole(effect);
  if (root == "midi_effects") return ItemRole(midi);
  if (root == "plugins") return std::nullopt;
  // Folders between the root (and, for packs and places, its name) and the
  // file name; a pack's own name is never read as a role folder.
  const std::size_t skip = root == "packs" || root == "places" ? 2 : 1;
  // At least one folder must lie between the skipped pieces and the file name.
  // packs/Name/Drums/Kit.adg has 4 pieces and skips 2, so only Drums is examined;
  // user_library/Kit.adg has none and gives no role.
  if (pieces.size() <= skip + 1) return std::nullopt;
  return FileScanner::role(std::vector<std::string>(pieces.begin() + static_cast<std::ptrdiff_t>(skip), pieces.end() - 1));
}

}  // namespace ZuvirCore
