/*
 * Turns stored key and family values into display text through fixed tables, giving nullopt for
 * values outside them.
 */
#include "library/sample_labels.hpp"

#include <utility>

namespace library::sample_labels {

std::optional<std::string> key_label(std::optional<std::int64_t> root, const std::optional<std::string>& mode) {
  static const char* const kPitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // Guards the table index. Root 9 with "minor" gives "A Minor"; a missing or different mode
  // leaves just "A".
  if (!root || *root < 0 || *root > 11) return std::nullopt;
  std::string name = kPitch[*root];
  if (mode == "major") return name.append(" Major");
  if (mode == "minor") return name.append(" Minor");
  return name;
}

std::optional<std::string> family_label(std::string_view family) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"drums", "Drums"}, {"bass", "Bass"},       {"melodic", "Melodic"}, {"vocal", "Vocal"},
      {"fx", "FX"},       {"texture", "Texture"}, {"other", "Other"},
  };
  // The match is case-sensitive, so "Drums" finds nothing.
  for (const auto& [slug, label] : kLabels)
    if (slug == family) return std::string(label);
  return std::nullopt;
}

}  // namespace library::sample_labels
