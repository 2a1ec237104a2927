#pragma once
// The fixed words that, in a sample's file name or the folders above it, point
// to a family, a sample type or one of the engine's own tags. Compiled in,
// read-only, shared by every thread.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace sample_analysis::tokens {

// What a vocabulary word or a Live keyword points to.
enum class HintKind : std::uint8_t { form, family, type, tag };

struct VocabEntry {
  std::string_view word;    // lower-case ASCII letters and digits
  std::string_view target;  // a family slug, a type slug or a tag slug
  float weight = 0.0f;      // what the word alone is worth, 0.5 to 0.95
  HintKind kind = HintKind::type;

  friend bool operator==(const VocabEntry&, const VocabEntry&) = default;
};

extern const std::array<VocabEntry, 163> kVocabulary;

// Every entry whose word equals `word` byte for byte, in table order. Words
// are compared as given: callers pass lower-case text.
std::span<const VocabEntry* const> lookup(std::string_view word);

}  // namespace sample_analysis::tokens
