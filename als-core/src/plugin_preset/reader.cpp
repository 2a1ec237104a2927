// Families, routes, the reader tables and the dispatch of a saved state to the
// decoder of its route.

#include <array>
#include <string>

#include "als_core/plugin_preset.hpp"
#include "als_core/dev_identifier.hpp"
#include "als_core/plugin_preset/juce.hpp"
#include "als_core/plugin_preset/ni.hpp"
#include "als_core/plugin_preset/serum.hpp"
#include "als_core/plugin_preset/vital.hpp"
#include "als_core/reader/helpers.hpp"

namespace als_core::plugin_preset {

namespace {

// Texts of one family. The row's position in family_texts is the family's numeric value, so the
// row does not repeat it.
struct FamilyText {
  std::string_view key;
  std::string_view display;
};

// Rows must stand in the order of the Family values. Family::parse turns a row index into a
// Family, and key() and display_name() index with the value, so a swapped pair would mislabel both
// families without a compile error.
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

// What a route alone determines: its text key, its family where that is fixed, and which saved
// state it decodes.
struct RouteInfo {
  std::string_view key;
  Family family;  // for the "juce." routes and the outcomes the reader's family counts instead
  StateSource source;
};

// Indexed by the Route value, so the order must follow that enumeration. The family in the three
// "juce." rows is not what Reader::family() returns, because carries_family() sends it to the
// reader's own value.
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

// One juce route serves several products: juce_vst3_processor is used for LABS, Portal, Rift and
// others. For these routes the family cannot be derived from the route and must come from the
// table row. A new route shared by families has to be added here, or its readers would all report
// the family in route_info.
bool carries_family(Route route) {
  return route == Route::juce_vst3_processor || route == Route::juce_vst2_chunk ||
         route == Route::juce_au_plist;
}

}  // namespace

// The plug-in identities that select a reader.
struct ReaderTables {
  struct Vst2 {
    // The four characters of the code read as one big-endian number: "Vita" is 0x56697461, which
    // is 1449751649.
    std::int32_t id;
    Reader reader;
  };
  struct Vst3 {
    // Must be written as 32 lowercase hex digits without "-", the form for_vst3_uid() brings its
    // input to. A row in any other form would never match.
    std::string_view class_id;
    Reader reader;
  };
  // An Audio Unit is identified by all three codes together; each is a four-character code held as
  // a number.
  struct Au {
    std::uint32_t type;
    std::uint32_t subtype;
    std::uint32_t manufacturer;
    Reader reader;
  };

  static constexpr std::array vst2{
      Vst2{1483109208, Reader(Route::serum1_vst2_chunk, Family::serum1)},     // "XfsX"
      Vst2{1315513412, Reader(Route::kontakt_vst2_chunk, Family::kontakt)},    // "Ni$D"
      Vst2{1315523383, Reader(Route::kontakt_vst2_chunk, Family::kontakt)},    // "NiK7"
      Vst2{1449751649, Reader(Route::vital_vst2_chunk, Family::vital)},        // "Vita"
      Vst2{1097687666, Reader(Route::omnisphere_vst2_chunk, Family::omnisphere)},  // "Ambr"
      Vst2{1399213154, Reader(Route::juce_vst2_chunk, Family::labs)},          // "SfLb"
  };
  static constexpr std::array vst3{
      Vst3{"56534558667350736572756d20320000", Reader(Route::serum2_vst3_controller, Family::serum2)},
      Vst3{"56535458667358736572756d00000000", Reader(Route::serum1_vst3_chunk, Family::serum1)},
      Vst3{"5653544e694b386b6f6e74616b742038", Reader(Route::kontakt_vst3_processor, Family::kontakt)},  // 8
      Vst3{"5653544e694b376b6f6e74616b742037", Reader(Route::kontakt_vst3_processor, Family::kontakt)},  // 7
      Vst3{"5653544e6924446b6f6e74616b740000", Reader(Route::kontakt_vst3_processor, Family::kontakt)},
      Vst3{"56535456697461766974616c00000000", Reader(Route::vital_vst3_processor, Family::vital)},
      Vst3{"abcdef019182faeb5479746556697461", Reader(Route::vital_vst3_processor, Family::vital)},
      Vst3{"84e8de5f9255222296fae4133c935a18", Reader(Route::omnisphere_vst3_processor, Family::omnisphere)},
      Vst3{"56535453664c626c6162730000000000", Reader(Route::juce_vst3_processor, Family::labs)},
      Vst3{"565354496e737473706c69636520696e", Reader(Route::juce_vst3_processor, Family::splice_instrument)},
      Vst3{"56535459736b64616262657920726f61", Reader(Route::juce_vst3_processor, Family::abbey_road_two)},
      Vst3{"abcdef019182faeb5465544f54417263", Reader(Route::juce_vst3_processor, Family::tone_architect)},
      Vst3{"abcdef019182faeb42346279486d6e31", Reader(Route::juce_vst3_processor, Family::humanoid)},
      Vst3{"abcdef019182faeb4f7574705052544c", Reader(Route::juce_vst3_processor, Family::portal)},
      Vst3{"abcdef019182faeb4f75747054524d4c", Reader(Route::juce_vst3_processor, Family::thermal)},
      Vst3{"abcdef019182faeb4d696e6952494654", Reader(Route::juce_vst3_processor, Family::rift)},
  };
  // The Audio Unit type codes "aumu", a music device, and "aufx", an effect, as big-endian
  // numbers. The same plug-in under another type is not matched.
  static constexpr std::uint32_t aumu = 1635085685;
  static constexpr std::uint32_t aufx = 1635083896;
  static constexpr std::array au{
      Au{aumu, 1483092568, 1481000274, Reader(Route::serum2_au_plist, Family::serum2)},     // Xf2X, XFER
      Au{aumu, 1483109208, 1481000274, Reader(Route::serum1_au_plist, Family::serum1)},     // XfsX, XFER
      Au{aumu, 1315523383, 760105261, Reader(Route::kontakt_au_plist, Family::kontakt)},    // NiK7, -NI-
      Au{aumu, 1315523384, 760105261, Reader(Route::kontakt_au_plist, Family::kontakt)},    // NiK8, -NI-
      Au{aumu, 1315513412, 760105261, Reader(Route::kontakt_au_plist, Family::kontakt)},    // Ni$D, -NI-
      Au{aumu, 1449751649, 1417245797, Reader(Route::vital_au_plist, Family::vital)},       // Vita, Tyte
      Au{aumu, 1097687666, 1196381015, Reader(Route::omnisphere_au_plist, Family::omnisphere)},  // Ambr, GOSW
      Au{aumu, 1231975284, 1399876707, Reader(Route::juce_au_plist, Family::splice_instrument)},  // Inst, Splc
      Au{aufx, 1347572812, 1333097584, Reader(Route::juce_au_plist, Family::portal)},       // PRTL, Outp
  };
};

// Matches the exact, case-sensitive key and not the display name: "vital" is found at index 3 and
// becomes the Family with value 3, while "Vital" gives nullopt.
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

// Brings the id to the form of the table, then compares. A 36-character id with four dashes and
// uppercase digits becomes 32 lowercase characters. Characters are not checked for being hex
// digits; a wrong one just leaves the id without a matching row.
std::optional<Reader> Reader::for_vst3_uid(std::string_view class_id) {
  // Only "-" is dropped: braces or blanks make the id match nothing.
  std::array<char, 32> normal{};
  std::size_t n = 0;
  for (const char c : class_id) {
    if (c == '-') continue;
    // A 33rd character that is not "-" ends the search before it could be written past the array.
    // Dashes are skipped first, so they do not count towards the 32.
    if (n == normal.size()) return std::nullopt;
    normal[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // A shorter id would leave zero bytes at the end of the array, so it is turned away before the
  // comparison.
  if (n != normal.size()) return std::nullopt;
  const std::string_view text(normal.data(), normal.size());
  for (const auto& row : ReaderTables::vst3) {
    if (row.class_id == text) return row.reader;
  }
  return std::nullopt;
}

// Type, subtype and manufacturer must all match. The subtype alone is not enough: "NiK7" with a
// manufacturer other than "-NI-" finds no reader.
std::optional<Reader> Reader::for_au(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer) {
  for (const auto& row : ReaderTables::au) {
    if (row.type == type && row.subtype == subtype && row.manufacturer == manufacturer) return row.reader;
  }
  return std::nullopt;
}

// Parses the identifier once and hands its parts to the lookup for its plug-in format. An
// identifier that yields none of the three kinds has no reader.
std::optional<Reader> Reader::for_dev_identifier(std::string_view identifier) {
  const dev_identifier::Plugin id = dev_identifier::plugin_of(identifier);
  if (const auto* v = std::get_if<dev_identifier::Vst2Id>(&id)) return for_vst2_id(v->id);
  if (const auto* v = std::get_if<dev_identifier::Vst3Uid>(&id)) return for_vst3_uid(v->class_id);
  if (const auto* v = std::get_if<dev_identifier::AuCodes>(&id)) return for_au(v->type, v->subtype, v->manufacturer);
  return std::nullopt;
}

// Asks the reader's own family only on the shared juce routes and the route table on the others.
// Results should take their family from here rather than from family_, as preset_of() and
// read_capped() do.
Family Reader::family() const { return carries_family(route_) ? family_ : route_info[route_].family; }

// Tells which saved state belongs to this reader: the controller state for Serum 2 as VST3, the
// processor state for the other VST3 routes, and the buffer for VST2 and Audio Unit.
StateSource Reader::state_source() const { return route_info[route_].source; }

namespace {

// What the Native Instruments reader is given on every route.
constexpr ni::Limits ni_limits{.partial = 1'048'576, .subtree_threshold = 16'777'216};

// Used by the VST2 and VST3 routes, whose state is the chunk itself. decode_au() calls
// serum1_chunk() directly, because there a failed chunk means trying the next key.
Outcome serum1(std::span<const std::uint8_t> state) {
  if (auto fields = serum1_chunk(state)) return kept_from(*fields);
  return Failed{};
}

// The value of `key` in an Audio Unit state.
const std::vector<std::uint8_t>* value_of(const AuValues& values, std::string_view key) {
  // The result points into `values`, so it may be used only while the caller keeps them. A missing
  // key gives null, which is different from a key with an empty value.
  for (const auto& [k, v] : values) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Unwraps the Audio Unit state, picks the value that holds the plug-in's own data and passes it to
// the same decoder that the other formats use. An unreadable wrapper or a missing key gives
// Failed.
Outcome decode_au(Route route, Family family, std::span<const std::uint8_t> state) {
  const auto values = au_data(state);
  if (!values) return Failed{};
  if (route == Route::serum1_au_plist) {
    // Serum keeps its chunk under one of several keys; the first that decodes wins.
    for (const std::string_view key : {"vstdata", "jucePluginState", "Processor State", "data"}) {
      if (const auto* v = value_of(*values, key)) {
        // A key that is present but does not decode does not end the search; the loop goes on to
        // the next one.
        if (auto fields = serum1_chunk(*v)) return kept_from(*fields);
      }
    }
    return Failed{};
  }
  // Vital, Omnisphere and the juce families share the last key. A new Audio Unit route gets it too
  // unless it is given a case of its own here.
  const std::string_view key = route == Route::serum2_au_plist    ? "Controller State"
                               : route == Route::kontakt_au_plist ? "vstdata"
                                                                  : "jucePluginState";
  const auto* v = value_of(*values, key);
  if (!v) return Failed{};
  switch (route) {
    case Route::serum2_au_plist: return serum2_controller(*v);
    case Route::kontakt_au_plist: return ni::read(*v, ni_limits);
    case Route::vital_au_plist: return vital::read(*v);
    case Route::omnisphere_au_plist: return omnisphere::read(*v);
    // Stands for juce_au_plist: Serum 1 has returned above, and decode() sends only Audio Unit
    // routes here. Another route added to that group would also land here, so it needs its own
    // case if its format differs.
    default: return juce::read(family, *v);
  }
}

// Chooses the decoder by route. The family is passed on only for the juce routes, directly or
// through decode_au(). There is no default, so a compiler with switch warnings can point out a
// route that was not added.
Outcome decode(Route route, Family family, std::span<const std::uint8_t> state) {
  switch (route) {
    case Route::serum2_vst3_controller:
      return serum2_controller(state);
    case Route::serum1_vst2_chunk:
    case Route::serum1_vst3_chunk:
      return serum1(state);
    case Route::kontakt_vst3_processor:
    case Route::kontakt_vst2_chunk:
      return ni::read(state, ni_limits);
    case Route::vital_vst3_processor:
    case Route::vital_vst2_chunk:
      return vital::read(state);
    case Route::omnisphere_vst3_processor:
    case Route::omnisphere_vst2_chunk:
      return omnisphere::read(state);
    case Route::juce_vst3_processor:
    case Route::juce_vst2_chunk:
      return juce::read(family, state);
    case Route::serum2_au_plist:
    case Route::serum1_au_plist:
    case Route::kontakt_au_plist:
    case Route::vital_au_plist:
    case Route::omnisphere_au_plist:
    case Route::juce_au_plist:
      return decode_au(route, family, state);
    // These two describe results, set by preset_of() and unreadable(), and no table row selects
    // them. They have no decoder and end in Failed.
    case Route::locked:
    case Route::unreadable:
      break;
  }
  return Failed{};
}

// Sets only the family and the route; the other fields keep their defaults. Callers recognise the
// failure by the route, which replaces the one that was tried.
PluginPreset unreadable(Family family) {
  PluginPreset out;
  out.family = family;
  out.route = Route::unreadable;
  return out;
}

}  // namespace

PluginPreset Reader::read_capped(std::span<const std::uint8_t> state, std::size_t cap) const {
  // The cap is inclusive: a state of exactly cap bytes is decoded. A larger one is reported as
  // unreadable without reaching a decoder.
  if (state.size() > cap) return unreadable(family());
  return preset_of(decode(route_, family(), state));
}

// Turns a decoder's outcome into the public result. Kept copies every detail under the reader's
// route, Locked and failures swap the route for a marker, and the family is kept in all three
// cases. The outcome is taken by value so that its strings can be moved out.
PluginPreset Reader::preset_of(Outcome outcome) const {

  if (auto* kept = std::get_if<Kept>(&outcome)) {
    PluginPreset out;
    out.family = family();
    out.route = route_;
    // Must come before the name is moved on the next line, since is_init_name() would otherwise
    // see a moved-from string. A preset without a name counts as an init preset as well.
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
    // The route is replaced, so a locked state can be told apart from a decoded one. Apart from
    // the family, the multi name is the only detail carried over.
    out.route = Route::locked;
    out.multi = std::move(locked->multi);
    return out;
  }
  return unreadable(family());
}

PluginPreset Reader::read_hex_capped(std::string_view hex, std::size_t cap) const {
  // Gives the call a buffer of its own. A caller reading many states can pass one buffer to the
  // other overload and reuse its memory.
  std::vector<std::uint8_t> buffer;
  return read_hex_capped(hex, cap, buffer);
}

PluginPreset Reader::read_hex_capped(std::string_view hex, std::size_t cap, std::vector<std::uint8_t>& buffer) const {
  // An oversized state costs one counting pass and no allocation; a text too
  // short to hold more than the cap needs no count at all.
  if (hex.size() / 2 > cap && reader::helpers::hex_digit_count(hex) / 2 > cap) return unreadable(family());
  // A Serum 1 state runs to hundreds of kilobytes, but its block usually sits
  // in the first few: decode the head first, the rest only when it is needed.
  constexpr std::size_t head_text = 96 * 1024;
  // A text no longer than the head would only be converted twice, so it goes straight to the full
  // read. The Audio Unit route is left out because its chunk sits inside a wrapper that must be
  // parsed first.
  if ((route_ == Route::serum1_vst2_chunk || route_ == Route::serum1_vst3_chunk) && hex.size() > head_text) {
    const auto head = reader::helpers::hex_to_bytes(hex.substr(0, head_text), buffer);
    // The result has two levels. An empty outer value means the head does not settle the matter,
    // and the full read follows. An outer value without fields is a final failure, and one with
    // fields is the finished answer.
    if (auto fields = serum1_chunk_head(head)) return preset_of(*fields ? Outcome(kept_from(**fields)) : Failed{});
  }
  // Converts again from the start of the text into the same buffer, so nothing from the head is
  // needed here.
  return read_capped(reader::helpers::hex_to_bytes(hex, buffer), cap);
}

}  // namespace als_core::plugin_preset
