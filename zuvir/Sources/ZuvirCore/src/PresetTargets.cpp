#include "ZuvirCore/PresetTargets.hpp"

#include <algorithm>

#include "IdPath.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

std::vector<PresetTargetCount> PresetTargets::counts(const std::vector<LaunchItem>& items) {
  std::map<std::string, std::int64_t> tally;
  for (const auto& item : items)
    if (item.kind == ItemKind::preset && item.target) ++tally[*item.target];
  std::vector<PresetTargetCount> out;
  out.reserve(tally.size());
  for (const auto& [name, count] : tally) out.push_back({name, count});
  // Stable over the byte order of the map, so names the collation finds
  // equal still come out the same way every time.
  std::stable_sort(out.begin(), out.end(), [](const PresetTargetCount& a, const PresetTargetCount& b) {
    return Text::compareLocalized(a.name, b.name) < 0;
  });
  return out;
}

std::optional<std::string> PresetTargets::majority(const std::map<std::string, std::int64_t>& votes,
                                                   std::int64_t minVotes, double share) {
  if (votes.empty()) return std::nullopt;
  std::int64_t total = 0;
  const std::pair<const std::string, std::int64_t>* winner = nullptr;
  for (const auto& entry : votes) {  // ascending text: the first of equal counts stays
    total += entry.second;
    if (!winner || entry.second > winner->second) winner = &entry;
  }
  if (winner->second < minVotes) return std::nullopt;
  if (!(static_cast<double>(winner->second) > share * static_cast<double>(total))) return std::nullopt;
  return winner->first;
}

std::optional<std::string> PresetTargets::liveLayoutDevice(const LaunchItem& item) {
  const auto parts = IdPath::pieces(item.id);
  if (parts.size() < 3) return std::nullopt;
  const std::string& root = parts[0];
  if (root == "instruments" || root == "audio_effects" || root == "midi_effects") return parts[1];
  if (IdPath::lower(IdPath::extension(item.id)) != "adv") return std::nullopt;
  // From the second piece up to the third-last: the folder after it is the
  // device's, and the file name comes after that.
  for (std::size_t i = 1; i + 2 < parts.size(); ++i) {
    const std::string category = IdPath::lower(parts[i]);
    if (category != "instruments" && category != "audio effects" && category != "midi effects") continue;
    const std::string& folder = parts[i + 1];
    const std::string lower = IdPath::lower(folder);
    if (lower.starts_with("max ") || lower.ends_with(" rack")) return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

}  // namespace ZuvirCore
