#include "library/sample_labels.hpp"

namespace library::sample_labels {

std::optional<std::string> key_label(std::optional<std::int64_t> root, const std::optional<std::string>& mode) {
  static const char* const kPitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  if (!root || *root < 0 || *root > 11) return std::nullopt;
  std::string name = kPitch[*root];
  if (mode == "major") return name.append(" Major");
  if (mode == "minor") return name.append(" Minor");
  return name;
}

}  // namespace library::sample_labels
