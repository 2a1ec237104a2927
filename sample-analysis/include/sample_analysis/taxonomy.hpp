#pragma once
// The labels every part of the program shares for samples: families, forms,
// where a label came from, the fixed table of sample types, and the record
// that carries one labelled answer. Constant data; safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sample_analysis::taxonomy {

// The numeric values are stored and give the order of every family list.
enum class Family : std::uint8_t { drums, bass, melodic, vocal, fx, texture, other };
inline constexpr std::array<Family, 7> kFamilies{Family::drums, Family::bass,    Family::melodic, Family::vocal,
                                                 Family::fx,    Family::texture, Family::other};
// "drums", "bass", ... (stored and exchanged).
std::string_view slug(Family family);
// "Drums", "Bass", "Melodic", "Vocal", "FX", "Texture", "Other".
std::string_view display(Family family);

enum class Form : std::uint8_t { one_shot, loop, phrase, stem_bounce, unknown };
// "one_shot", "loop", "phrase", "stem_bounce", "unknown".
std::string_view text(Form form);

enum class LabelSource : std::uint8_t { live_ckey, filename, tempo_fit, duration, dsp, user, sorter };
// "live_ckey", "filename", "tempo_fit", "duration", "dsp", "user", "sorter".
std::string_view text(LabelSource source);

// One labelled answer. `T` is Family, Form, or a text (a type or tag slug).
template <typename T>
struct Verdict {
  T value{};
  float confidence = 0.0f;  // 0 to 1
  std::vector<std::string> reasons;
  LabelSource source = LabelSource::filename;

  friend bool operator==(const Verdict&, const Verdict&) = default;
};

struct TypeDef {
  std::string_view slug;
  std::string_view label;
  Family family;
};

// The 58 sample types in display order.
extern const std::array<TypeDef, 58> kTypes;

// The first row whose slug equals `slug` byte for byte.
std::optional<TypeDef> type_by_slug(std::string_view slug);

}  // namespace sample_analysis::taxonomy
