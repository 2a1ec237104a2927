#pragma once
// Sample labels: the family, type, key and tempo the library settled on for a
// sample, and their display forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace library::sample_labels {

// "C", "C#" ... "B" for roots 0 to 11, with " Major" or " Minor" for exactly
// "major" or "minor"; none without a root or with one outside 0 to 11.
std::optional<std::string> key_label(std::optional<std::int64_t> root, const std::optional<std::string>& mode);

// The display label of a sample family: "drums" gives "Drums", "fx" "FX", and
// so on for the seven families; none for any other text.
std::optional<std::string> family_label(std::string_view family);

}  // namespace library::sample_labels
