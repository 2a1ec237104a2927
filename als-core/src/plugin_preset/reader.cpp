// Families, routes, the reader tables and the dispatch of a saved state to the
// decoder of its route.

#include <array>
#include <string>

#include "als_core/plugin_preset.hpp"
#include "als_core/dev_identifier.hpp"
#include "als_core/plugin_preset/serum.hpp"
#include "als_core/reader/helpers.hpp"

namespace als_core::plugin_preset {

namespace {

struct FamilyText {
  std::string_view key;
  std::string_view display;
};

constexpr std::array<FamilyText, Family::count> family_texts{{
    {"serum1", "Serum"},
    {"serum2", "Serum 2"},
    {"kontakt", "Kontakt"},
    {"vital", "Vital"},
    {"omnisphere", "Omnisphere"},
    {"labs", "LABS"},
    {"splice_instrument", "Splice INSTRUMENT"},
    {"abbey_road_two", "Abbey Road Two"},
    {"tone_architect", "Tone Architect"},
    {"humanoid", "Humanoid"},
    {"portal", "Portal"},
    {"thermal", "Thermal"},
    {"rift", "Rift"},
}};

struct RouteInfo {
  std::string_view key;
  Family family;  // for the "juce." routes and the outcomes the reader's family counts instead
  StateSource source;
};

constexpr std::array<RouteInfo, Route::count> route_info{{
    {"serum2.vst3.controller", Family::serum2, StateSource::controller_state},
    {"serum2.au.plist", Family::serum2, StateSource::buffer},
    {"serum1.vst2.chunk", Family::serum1, StateSource::buffer},
    {"serum1.vst3.chunk", Family::serum1, StateSource::processor_state},
    {"serum1.au.plist", Family::serum1, StateSource::buffer},
    {"kontakt.vst3.processor", Family::kontakt, StateSource::processor_state},
    {"kontakt.vst2.chunk", Family::kontakt, StateSource::buffer},
    {"kontakt.au.plist", Family::kontakt, StateSource::buffer},
    {"vital.vst3.processor", Family::vital, StateSource::processor_state},
    {"vital.vst2.chunk", Family::vital, StateSource::buffer},
    {"vital.au.plist", Family::vital, StateSource::buffer},
    {"omnisphere.vst3.processor", Family::omnisphere, StateSource::processor_state},
    {"omnisphere.vst2.chunk", Family::omnisphere, StateSource::buffer},
    {"omnisphere.au.plist", Family::omnisphere, StateSource::buffer},
    {"juce.vst3.processor", Family::labs, StateSource::processor_state},
    {"juce.vst2.chunk", Family::labs, StateSource::buffer},
    {"juce.au.plist", Family::labs, StateSource::buffer},
    {"locked", Family::serum1, StateSource::buffer},
    {"unreadable", Family::serum1, StateSource::buffer},
}};

bool carries_family(Route route) {
  return route == Route::juce_vst3_processor || route == Route::juce_vst2_chunk ||
         route == Route::juce_au_plist;
}

}  // namespace

// The plug-in identities we have a decoder for. Families whose state format has
// no decoder yet are left out, so their devices get no preset rather than an
// "unreadable" one.
struct ReaderTables {
  struct Vst2 {
    std::int32_t id;
    Reader reader;
  };
  struct Vst3 {
    std::string_view class_id;
    Reader reader;
  };

  static constexpr std::array vst2{
      Vst2{1483109208, Reader(Route::serum1_vst2_chunk, Family::serum1)},  // "XfsX"
  };
  static constexpr std::array vst3{
      Vst3{"56534558667350736572756d20320000", Reader(Route::serum2_vst3_controller, Family::serum2)},
      Vst3{"56535458667358736572756d00000000", Reader(Route::serum1_vst3_chunk, Family::serum1)},
  };
  // Audio Unit states need the property-list unwrapping before any decoder;
  // until it exists no component has a reader.
  static std::optional<Reader> au(std::uint32_t, std::uint32_t, std::uint32_t) { return std::nullopt; }
};

std::optional<Family> Family::parse(std::string_view key) {
  for (std::size_t i = 0; i < family_texts.size(); ++i) {
    if (family_texts[i].key == key) return Family(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view Family::key() const { return family_texts[value_].key; }
std::string_view Family::display_name() const { return family_texts[value_].display; }

std::string_view Route::key() const { return route_info[value_].key; }

std::optional<Reader> Reader::for_vst2_id(std::int32_t id) {
  for (const auto& row : ReaderTables::vst2) {
    if (row.id == id) return row.reader;
  }
  return std::nullopt;
}

std::optional<Reader> Reader::for_vst3_uid(std::string_view class_id) {
  // Only "-" is dropped: braces or blanks make the id match nothing.
  std::array<char, 32> normal{};
  std::size_t n = 0;
  for (const char c : class_id) {
    if (c == '-') continue;
    if (n == normal.size()) return std::nullopt;
    normal[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (n != normal.size()) return std::nullopt;
  const std::string_view text(normal.data(), normal.size());
  for (const auto& row : ReaderTables::vst3) {
    if (row.class_id == text) return row.reader;
  }
  return std::nullopt;
}

std::optional<Reader> Reader::for_au(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer) {
  return ReaderTables::au(type, subtype, manufacturer);
}

std::optional<Reader> Reader::for_dev_identifier(std::string_view identifier) {
  const dev_identifier::Plugin id = dev_identifier::plugin_of(identifier);
  if (const auto* v = std::get_if<dev_identifier::Vst2Id>(&id)) return for_vst2_id(v->id);
  if (const auto* v = std::get_if<dev_identifier::Vst3Uid>(&id)) return for_vst3_uid(v->class_id);
  if (const auto* v = std::get_if<dev_identifier::AuCodes>(&id)) return for_au(v->type, v->subtype, v->manufacturer);
  return std::nullopt;
}

Family Reader::family() const { return carries_family(route_) ? family_ : route_info[route_].family; }

StateSource Reader::state_source() const { return route_info[route_].source; }

namespace {

Outcome decode(Route route, std::span<const std::uint8_t> state) {
  switch (route) {
    case Route::serum2_vst3_controller:
      return serum2_controller(state);
    case Route::serum1_vst2_chunk:
    case Route::serum1_vst3_chunk:
      if (auto fields = serum1_chunk(state)) return kept_from(*fields);
      return Failed{};
    default:
      // No reader is built for a route whose decoder does not exist.
      return Failed{};
  }
}

PluginPreset unreadable(Family family) {
  PluginPreset out;
  out.family = family;
  out.route = Route::unreadable;
  return out;
}

}  // namespace

PluginPreset Reader::read_capped(std::span<const std::uint8_t> state, std::size_t cap) const {
  if (state.size() > cap) return unreadable(family());
  return preset_of(decode(route_, state));
}

PluginPreset Reader::preset_of(Outcome outcome) const {

  if (auto* kept = std::get_if<Kept>(&outcome)) {
    PluginPreset out;
    out.family = family();
    out.route = route_;
    out.init = !kept->name || is_init_name(*kept->name);
    out.name = std::move(kept->name);
    out.author = std::move(kept->author);
    out.description = std::move(kept->description);
    out.category = std::move(kept->category);
    out.tags = std::move(kept->tags);
    out.path = std::move(kept->path);
    out.library = std::move(kept->library);
    out.multi = std::move(kept->multi);
    out.part = kept->part;
    out.edited = kept->edited;
    out.parts = std::move(kept->parts);
    return out;
  }
  if (auto* locked = std::get_if<Locked>(&outcome)) {
    PluginPreset out;
    out.family = family();
    out.route = Route::locked;
    out.multi = std::move(locked->multi);
    return out;
  }
  return unreadable(family());
}

PluginPreset Reader::read_hex_capped(std::string_view hex, std::size_t cap) const {
  // An oversized state costs one counting pass and no allocation; a text too
  // short to hold more than the cap needs no count at all.
  if (hex.size() / 2 > cap && reader::helpers::hex_digit_count(hex) / 2 > cap) return unreadable(family());
  // A Serum 1 state runs to hundreds of kilobytes, but its block usually sits
  // in the first few: decode the head first, the rest only when it is needed.
  constexpr std::size_t head_text = 96 * 1024;
  if ((route_ == Route::serum1_vst2_chunk || route_ == Route::serum1_vst3_chunk) && hex.size() > head_text) {
    const std::vector<std::uint8_t> head = reader::helpers::hex_to_bytes(hex.substr(0, head_text));
    if (auto fields = serum1_chunk_head(head)) return preset_of(*fields ? Outcome(kept_from(**fields)) : Failed{});
  }
  const std::vector<std::uint8_t> state = reader::helpers::hex_to_bytes(hex);
  return read_capped(state, cap);
}

}  // namespace als_core::plugin_preset
