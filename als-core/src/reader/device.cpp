/*
 * Builds one device record from a stream of XML elements, each given by its path relative to the
 * device. DeviceBuilder::make sets the kind from the element name, on_start routes each later path
 * to the field it fills and answers whether to descend, skip or capture, and finish derives the
 * identifiers once everything has been read. The DeviceBuilder carries the state between calls:
 * the UID fields seen so far, the current chain, the progress of the preset reference and a cached
 * preset decoder. Captured plug-in state comes back through on_state_text or on_state_bytes, which
 * decode it only if state_action found a decoder first. Document order therefore matters, since a
 * decoder can be sought only from identifiers already read.
 */
#include "als_core/reader/device.hpp"

#include <algorithm>
#include <cstdio>

#include "als_core/dev_identifier.hpp"
#include "als_core/device_params.hpp"
#include "als_core/reader/helpers.hpp"
#include "common/text.hpp"

namespace als_core::reader::device {

using namespace helpers;
using model::PluginFormat;

namespace {

// Makes an attribute that is present but blank read the same as one that is absent, so later tests
// on the optional need no second check for emptiness.
std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

std::size_t count_slashes(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += c == '/';
  return n;
}

// An unsigned index: an optional "+" and digits only.
std::optional<std::size_t> parse_index(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" is rejected as well as empty text.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Checks before multiplying, so v never wraps. With v at 1844674407370955161 a next digit of 5
    // gives exactly UINT64_MAX and passes, while a 6 lowers the limit to 1844674407370955160 and
    // is refused.
    if (v > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return static_cast<std::size_t>(v);
}

// Stores one of the three Audio Unit codes as both number and text; the elements may come in any
// order, because the first to arrive creates au_codes. A missing Value is stored as 0, whose text
// is empty because fourcc rejects zero bytes.
void set_au_code(DeviceBuilder& b, const xml::Element& el, int which) {
  auto& p = plugin(b, PluginFormat::Au);
  if (!p.au_codes) p.au_codes.emplace();
  auto& codes = *p.au_codes;
  const std::int64_t v = attr_i64(el, "Value").value_or(0);
  const std::string code = fourcc(static_cast<std::int32_t>(v)).value_or("");
  switch (which) {
    case 0:
      codes.component_type = v;
      codes.type_code = code;
      // Only the component type decides this flag: 1635085685 is 0x61756D75, which reads "aumu"
      // and gives 1, and any other type gives 0.
      p.instrument = code == "aumu" ? 1 : 0;
      break;
    case 1:
      codes.component_subtype = v;
      codes.subtype_code = code;
      break;
    default:
      codes.component_manufacturer = v;
      codes.manufacturer_code = code;
  }
}

bool all_present(const std::array<std::optional<std::int64_t>, 4>& f) { return f[0] && f[1] && f[2] && f[3]; }

// Gives the ungrouped 32-digit form, and nothing until all four fields hold a number, so a partly
// read UID is never used for a lookup.
std::optional<std::string> uid_text(const std::array<std::optional<std::int64_t>, 4>& f) {
  if (!all_present(f)) return std::nullopt;
  return vst3_uid_from_fields(*f[0], *f[1], *f[2], *f[3]).first;
}

// Every kind other than the two VST3 states maps to buffer, FileRefData included. Callers that may
// receive FileRefData must rule it out before comparing the result.
plugin_preset::StateSource source_of(StateKind kind) {
  switch (kind) {
    case StateKind::ProcessorState: return plugin_preset::StateSource::processor_state;
    case StateKind::ControllerState: return plugin_preset::StateSource::controller_state;
    default: return plugin_preset::StateSource::buffer;
  }
}

// Seeks a decoder from what has been read so far.
std::optional<plugin_preset::Reader> find_decoder(const DeviceBuilder& b) {
  // Yields nothing while the identifier its format needs is still unread. That is not final:
  // state_action leaves the cache empty in that case and asks again at the next state element.
  const auto& d = b.device;
  if (!d.plugin) return std::nullopt;
  const auto& p = *d.plugin;
  switch (p.format) {
    case PluginFormat::Vst2:
      if (!p.unique_id) return std::nullopt;
      return plugin_preset::Reader::for_vst2_id(static_cast<std::int32_t>(*p.unique_id));
    case PluginFormat::Vst3: {
      // The UID stored with the preset comes first, then the plug-in's own, and last the id parsed
      // from the branch device id, which counts only if its format says "vst3".
      std::optional<std::string> uid = uid_text(b.preset_uid_fields);
      if (!uid) uid = uid_text(b.uid_fields);
      if (!uid && d.canonical && d.canonical->format == "vst3") uid = d.canonical->id;
      if (!uid) return std::nullopt;
      return plugin_preset::Reader::for_vst3_uid(*uid);
    }
    case PluginFormat::Au:
      if (!p.au_codes) return std::nullopt;
      // The codes are held as 64-bit signed numbers; the casts keep the low 32 bits, so a code
      // written as a negative number still gives the same four bytes.
      return plugin_preset::Reader::for_au(static_cast<std::uint32_t>(p.au_codes->component_type),
                                           static_cast<std::uint32_t>(p.au_codes->component_subtype),
                                           static_cast<std::uint32_t>(p.au_codes->component_manufacturer));
  }
  return std::nullopt;
}

}  // namespace

// Switching on the length first means a name is compared only with literals of its own size. A
// name added here must go under the case equal to its exact length, or it will never match.
bool is_unread_parameter_part(std::string_view name) {
  switch (name.size()) {
    case 5: return name == "LomId";
    case 9: return name == "LomIdView";
    case 16: return name == "AutomationTarget" || name == "ModulationTarget";
    case 19: return name == "MidiControllerRange";
    case 21: return name == "MidiCCOnOffThresholds";
    default: return false;
  }
}

// Tests run from specific to general and the first match wins; for example
// "AudioEffectGroupDevice" is a rack by its ending. Native is the fallback, so an unknown device
// class is treated as built-in and has its parameters fingerprinted.
model::DeviceKind kind_of(std::string_view name) {
  if (is(name, "AuPluginDevice") || is(name, "PluginDevice")) return model::DeviceKind::Plugin;
  if (name.size() >= 11 && name.ends_with("GroupDevice")) return model::DeviceKind::Rack;
  if (name.size() >= 8 && name.starts_with("MxDevice")) return model::DeviceKind::MaxForLive;
  return model::DeviceKind::Native;
}

DeviceBuilder DeviceBuilder::make(std::size_t idx, std::string_view name) {
  DeviceBuilder b;
  b.device.idx = idx;
  b.device.class_name = std::string(name);
  b.device.kind = kind_of(name);
  // The rack is created here for racks only, so the later tests on d.rack also keep chain and
  // macro data off other kinds of device.
  if (b.device.kind == model::DeviceKind::Rack) b.device.rack.emplace();
  return b;
}

// Creates the plug-in info on first use, and that first call fixes the format. Later calls return
// the same object and ignore their format argument, so callers can use it without checking whether
// the info exists.
model::PluginInfo& plugin(DeviceBuilder& b, PluginFormat format) {
  if (!b.device.plugin) {
    b.device.plugin.emplace();
    b.device.plugin->format = format;
  }
  return *b.device.plugin;
}

namespace {

// The steps of on_start below are inlined into it: it runs for every element
// inside a device, and apart their calls cost the reader measurably.

// A built-in device's parameters make its fingerprint, unless its preset
// reference turns out empty.
[[gnu::always_inline]] inline void observe_native_parameter(DeviceBuilder& b, std::string_view rel,
                                                           const xml::Element& el) {
  auto& d = b.device;
  using RefRead = DeviceBuilder::PresetRefRead;
  // Live writes the reference early, after a parameter or two: the next
  // element of the device's own tells whether anything was inside it.
  if (b.preset_ref_read == RefRead::NotYet) {
    if (rel == "LastPresetRef") b.preset_ref_read = RefRead::Open;
  } else if (b.preset_ref_read == RefRead::Open) {
    // "LastPresetRef/Value" itself matches neither branch: it lacks the trailing slash, yet
    // contains one. The state stays Open until a child of Value or the device's next direct child
    // settles it.
    if (rel.starts_with("LastPresetRef/Value/")) {
      b.preset_ref_read = RefRead::Named;
    } else if (rel.find('/') == std::string_view::npos) {
      // Pairs collected before the reference was known to be empty are dropped here, and the test
      // below stops new ones, starting with the very element that closed the reference.
      b.preset_ref_read = RefRead::Empty;
      d.param_print.reset();
    }
  }
  if (b.preset_ref_read != RefRead::Empty && device_params::is_comparable_parameter(rel)) {
    if (auto raw = el.raw_attr("Value")) {
      if (!d.param_print) {
        d.param_print.emplace();
        d.param_print->pairs.reserve(64);
      }
      // One pass over the value (find_first_of looks each byte up in the set with memchr).
      const bool plain = std::none_of(raw->begin(), raw->end(), [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; });
      // Plain values are passed on as they stand in the document. Those with an ampersand, tab or
      // line break can read differently under XML's attribute rules, so only they go through
      // value_str.
      if (plain) d.param_print->observe_comparable(rel, *raw);
      else d.param_print->observe_comparable(rel, *value_str(*raw));
    }
  }
}

// "Branches/<under>" of a rack: a chain opens, or its name or solo state;
// nothing for any other path.
[[gnu::always_inline]] inline std::optional<Directive> chain_field(DeviceBuilder& b, std::string_view under,
                                                                  const xml::Element& el) {
  auto& d = b.device;
  // The slash count fixes the depth below "Branches/": none is the chain element itself, one a
  // direct child, two a grandchild. Without it, a device nested in the chain whose path has the
  // same ending would overwrite the chain's name or solo state.
  const std::size_t slashes = count_slashes(under);
  if (slashes == 0) {
    if (d.rack) {
      d.rack->chains.push_back(model::Chain{});
      // An index is kept rather than a pointer, because a later push_back may move the chains in
      // memory.
      b.cur_chain = d.rack->chains.size() - 1;
    }
    return kDescend;
  }
  if (slashes == 2 && under.ends_with("/Name/EffectiveName")) {
    // Elements arrive in document order, so the chain opened last is the one this name belongs to.
    if (d.rack && !d.rack->chains.empty()) d.rack->chains.back().name = attr_str(el, "Value").value_or("");
    return kDescend;
  }
  if (slashes == 1 && under.ends_with("/IsSoloed")) {
    if (d.rack && !d.rack->chains.empty()) d.rack->chains.back().soloed = attr_bool(el, "Value");
    return kDescend;
  }
  // No value means the path was not recognised, and on_start goes on with its remaining tests.
  return std::nullopt;
}

// "MacroDisplayNames.<index>" of a rack.
void macro_name(model::Device& d, std::string_view index_text, const xml::Element& el) {
  const auto index = parse_index(index_text);
  // The index comes from the document, so the limit of 127 keeps the list to 128 names at most,
  // whatever number is written there.
  if (index && d.rack && *index <= 127) {
    auto& names = d.rack->macro_names;
    // Names may arrive out of order or with gaps: index 3 arriving first grows the list to four
    // entries and leaves 0 to 2 empty until their own elements come.
    if (names.size() < *index + 1) names.resize(*index + 1);
    names[*index] = attr_str(el, "Value").value_or("");
  }
}

// "PluginDesc/<p>" of a plug-in device: what the plug-in is, and its state.
[[gnu::always_inline]] inline Directive plugin_desc_field(DeviceBuilder& b, std::string_view p, const xml::Element& el,
                                                       const ParseOptions& options) {
  // The bare info elements are matched too, so the format is known even if no child is recognised.
  // UID fields need an exact length and one digit from 0 to 3: "Vst3PluginInfo/Uid/Fields.2" has
  // 27 characters and fills slot 2, while "Fields.12" is ignored. Only the preset state elements
  // return something other than kDescend.
  if (is(p, "VstPluginInfo")) plugin(b, PluginFormat::Vst2);
  else if (is(p, "Vst3PluginInfo")) plugin(b, PluginFormat::Vst3);
  else if (is(p, "AuPluginInfo")) plugin(b, PluginFormat::Au);
  else if (is(p, "VstPluginInfo/PlugName")) plugin(b, PluginFormat::Vst2).name = attr_str(el, "Value").value_or("");
  else if (is(p, "Vst3PluginInfo/Name")) plugin(b, PluginFormat::Vst3).name = attr_str(el, "Value").value_or("");
  else if (is(p, "AuPluginInfo/Name")) plugin(b, PluginFormat::Au).name = attr_str(el, "Value").value_or("");
  else if (is(p, "VstPluginInfo/UniqueId")) {
    auto& info = plugin(b, PluginFormat::Vst2);
    info.unique_id = attr_i64(el, "Value");
    // The text form exists only if all four bytes of the id are printable; the number is kept
    // either way.
    info.unique_id_code = info.unique_id ? fourcc(static_cast<std::int32_t>(*info.unique_id)) : std::nullopt;
  } else if (is(p, "VstPluginInfo/Category")) {
    const auto v = attr_i64(el, "Value");
    // Three outcomes: 2 if Value gives no number, 1 if the category is 2, and 0 for any other
    // category. The VST3 case below works alike but looks for a device type of 1.
    plugin(b, PluginFormat::Vst2).instrument = !v ? 2 : (*v == 2 ? 1 : 0);
  } else if (is(p, "Vst3PluginInfo/DeviceType")) {
    const auto v = attr_i64(el, "Value");
    plugin(b, PluginFormat::Vst3).instrument = !v ? 2 : (*v == 1 ? 1 : 0);
  } else if (is(p, "VstPluginInfo/Path")) plugin(b, PluginFormat::Vst2).path = non_empty(attr_str(el, "Value"));
  else if (is(p, "AuPluginInfo/Manufacturer")) plugin(b, PluginFormat::Au).vendor = non_empty(attr_str(el, "Value"));
  else if (is(p, "AuPluginInfo/ComponentType")) set_au_code(b, el, 0);
  else if (is(p, "AuPluginInfo/ComponentSubType")) set_au_code(b, el, 1);
  else if (is(p, "AuPluginInfo/ComponentManufacturer")) set_au_code(b, el, 2);
  else if (is(p, "VstPluginInfo/IsPlaceholderDevice")) plugin(b, PluginFormat::Vst2).placeholder = attr_bool(el, "Value").value_or(false);
  else if (is(p, "Vst3PluginInfo/IsPlaceholderDevice")) plugin(b, PluginFormat::Vst3).placeholder = attr_bool(el, "Value").value_or(false);
  else if (is(p, "AuPluginInfo/IsPlaceholderDevice")) plugin(b, PluginFormat::Au).placeholder = attr_bool(el, "Value").value_or(false);
  else if (is(p, "AuPluginInfo/IsUnusable")) plugin(b, PluginFormat::Au).unusable = attr_bool(el, "Value").value_or(false);
  else if (is(p, "VstPluginInfo/Preset/VstPreset/Name")) plugin(b, PluginFormat::Vst2).preset_name = non_empty(attr_str(el, "Value"));
  else if (is(p, "Vst3PluginInfo/Preset/Vst3Preset/Name")) plugin(b, PluginFormat::Vst3).preset_name = non_empty(attr_str(el, "Value"));
  else if (is(p, "AuPluginInfo/Preset/AuPreset/Name")) plugin(b, PluginFormat::Au).preset_name = non_empty(attr_str(el, "Value"));
  else if (is(p, "VstPluginInfo/Preset/VstPreset/ProgramNumber")) plugin(b, PluginFormat::Vst2).program_number = attr_i64(el, "Value");
  else if (p.starts_with("Vst3PluginInfo/Uid/Fields.") && p.size() == 27 && p[26] >= '0' && p[26] <= '3')
    b.uid_fields[static_cast<std::size_t>(p[26] - '0')] = attr_i64(el, "Value");
  else if (p.starts_with("Vst3PluginInfo/Preset/Vst3Preset/Uid/Fields.") && p.size() == 45 && p[44] >= '0' && p[44] <= '3')
    b.preset_uid_fields[static_cast<std::size_t>(p[44] - '0')] = attr_i64(el, "Value");
  else if (is(p, "VstPluginInfo/Preset/VstPreset/Buffer") || is(p, "AuPluginInfo/Preset/AuPreset/Buffer"))
    return state_action(b, StateKind::Buffer, options.keep_plugin_state, options.decode_plugin_presets);
  else if (is(p, "Vst3PluginInfo/Preset/Vst3Preset/ProcessorState"))
    return state_action(b, StateKind::ProcessorState, options.keep_plugin_state, options.decode_plugin_presets);
  else if (is(p, "Vst3PluginInfo/Preset/Vst3Preset/ControllerState"))
    return state_action(b, StateKind::ControllerState, options.keep_plugin_state, options.decode_plugin_presets);
  // Reached by every path that is not a state element, recognised or not, so children of unknown
  // elements are still visited.
  return kDescend;
}

// Where the device came from: its default preset's device and its browser source.
[[gnu::always_inline]] inline void source_field(model::Device& d, std::string_view rel, const xml::Element& el) {
  if (is(rel, "LastPresetRef/Value/AbletonDefaultPresetRef/DeviceId")) {
    // Read from the Name attribute, unlike the other fields here, and dropped if the device has no
    // preset_ref to hold it.
    if (d.preset_ref) d.preset_ref->device_id = non_empty(attr_str(el, "Name"));
  } else if (is(rel, "SourceContext/Value/BranchSourceContext/BranchDeviceId")) {
    d.branch_device_id = non_empty(attr_str(el, "Value"));
    // Kept in step with the branch id: a blank or unparsable id clears it. find_decoder may later
    // fall back on its id for VST3.
    d.canonical = d.branch_device_id ? parse_branch_device_id(*d.branch_device_id) : std::nullopt;
  } else if (is(rel, "SourceContext/Value/BranchSourceContext/BrowserContentPath")) {
    d.browser_content_path = non_empty(attr_str(el, "Value"));
  }
}

}  // namespace

Directive on_start(DeviceBuilder& b, std::string_view rel, const xml::Element& el, const ParseOptions& options) {
  auto& d = b.device;
  // Must run before any of the returns below: the preset reference is judged by whichever element
  // follows it, even one that is then skipped.
  if (d.kind == model::DeviceKind::Native) observe_native_parameter(b, rel, el);
  // A multisample part's own settings are not read: only its sample
  // reference is (it opens a context of its own before reaching here).
  if (rel.size() > kMultiSamplePart.size() + 1 && rel.starts_with(kMultiSamplePart) && rel[kMultiSamplePart.size()] == '/')
    return kSkip;
  // Only a recognised chain path returns here; 9 is the length of "Branches/", so chain_field sees
  // the path from the chain element on.
  if (begins_with(rel, "Branches/"))
    if (const auto next = chain_field(b, rel.substr(9), el)) return *next;
  if (begins_with(rel, "MacroDisplayNames.")) {
    macro_name(d, rel.substr(18), el);
    return kDescend;
  }
  // Exact paths, compared by length first.
  switch (rel.size()) {
    case 8:
      if (is(rel, "UserName")) d.user_name = non_empty(attr_str(el, "Value"));
      break;
    case 9:
      if (is(rel, "On/Manual")) d.enabled = attr_bool(el, "Value");
      break;
    case 10:
      if (is(rel, "Annotation")) d.annotation = non_empty(attr_str(el, "Value"));
      break;
    default:
      break;
  }
  // Neither subtree is entered, so nothing inside them reaches this function.
  if (is(rel, "ParameterList") || is(rel, "LockedScripts")) return kSkip;
  if (is(rel, "NumVisibleMacroControls")) {
    if (d.rack) {
      const auto v = attr_i64(el, "Value");
      // A value that is missing or not a number clears the count instead of storing 0.
      d.rack->visible_macros = v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
    }
    return kDescend;
  }
  if (begins_with(rel, "PluginDesc/")) return plugin_desc_field(b, rel.substr(11), el, options);
  source_field(d, rel, el);
  return kDescend;
}

// Decides whether a state element is captured. With keep every state is; with decode alone only
// the one the decoder reads is, so for a VST3 preset at least one of its two states is skipped. If
// no decoder is found, keep alone decides.
Directive state_action(DeviceBuilder& b, StateKind kind, bool keep, bool decode) {
  // The cast relies on each StateKind having the same numeric value as the Directive that captures
  // it, so the two enums must be changed together.
  const Directive as_is = keep ? static_cast<Directive>(kind) : kSkip;
  if (!decode) return as_is;
  // Sought once and then cached for the device. The identifiers must come before the state in the
  // document for this to succeed.
  if (!b.decoder) b.decoder = find_decoder(b);
  if (!b.decoder) return as_is;
  if (b.decoder->state_source() == source_of(kind) || keep) return static_cast<Directive>(kind);
  return kSkip;
}

void on_state_text(DeviceBuilder& b, StateKind kind, std::string_view text, std::vector<std::uint8_t>& buffer) {
  // FileRefData is ruled out by name because source_of would report it as buffer. A preset already
  // decoded is kept, so a later state cannot replace it.
  if (!b.decoder || kind == StateKind::FileRefData || b.decoder->state_source() != source_of(kind) ||
      b.device.plugin_preset)
    return;
  b.device.plugin_preset = b.decoder->read_hex_capped(text, plugin_preset::Reader::live_set_cap, buffer);
}

// The counterpart of on_state_text for state that is already bytes rather than hex text; the
// conditions must stay the same in both.
void on_state_bytes(DeviceBuilder& b, StateKind kind, std::span<const std::uint8_t> state) {
  if (!b.decoder || kind == StateKind::FileRefData || b.decoder->state_source() != source_of(kind) ||
      b.device.plugin_preset)
    return;
  b.device.plugin_preset = b.decoder->read_capped(state, plugin_preset::Reader::live_set_cap);
}

// Call once, after the device's last element: the results depend on fields that may arrive in any
// order.
void finish(DeviceBuilder& b) {
  auto& d = b.device;
  if (d.param_print) {
    // A fingerprint is kept only for a device that has a preset reference; otherwise the collected
    // pairs are discarded.
    if (d.preset_ref) d.param_print->finish();
    else d.param_print.reset();
  }
  // Has to come before the identifier is chosen, since the VST3 case below tests vst3_class_id.
  // With any field missing, both UID strings stay as they were.
  if (all_present(b.uid_fields) && d.plugin) {
    auto [uid, class_id] = vst3_uid_from_fields(*b.uid_fields[0], *b.uid_fields[1], *b.uid_fields[2], *b.uid_fields[3]);
    d.plugin->vst3_uid = std::move(uid);
    d.plugin->vst3_class_id = std::move(class_id);
  }
  if (!d.plugin) return;
  auto& p = *d.plugin;
  // Only 1 counts as an instrument here, so an undetermined 2 falls in with 0.
  const std::string_view category = dev_identifier::plugin_category(p.instrument == 1);
  // An id written in the document wins over a computed one and is copied whole, query part
  // included. Otherwise each format needs its own identifier, and without it the result is
  // cleared.
  if (d.branch_device_id && d.branch_device_id->size() >= 7 && d.branch_device_id->starts_with("device:")) {
    p.dev_identifier = *d.branch_device_id;
  } else if (p.format == PluginFormat::Vst2 && p.unique_id) {
    p.dev_identifier = dev_identifier::vst2(category, *p.unique_id, p.name);
  } else if (p.format == PluginFormat::Vst3 && p.vst3_class_id) {
    p.dev_identifier = dev_identifier::vst3(category, *p.vst3_class_id);
  } else if (p.format == PluginFormat::Au && p.au_codes) {
    // Live's own order, so a set with a branch id and one without agree.
    p.dev_identifier = dev_identifier::au(category, dev_identifier::AuCodes::of(p.au_codes->component_type,
                                                                               p.au_codes->component_subtype,
                                                                               p.au_codes->component_manufacturer));
  } else {
    p.dev_identifier.reset();
  }
}

// Reads a number as four characters, highest byte first: 1635085685 is 0x61756D75 and gives
// "aumu". One byte outside the printable ASCII range 0x20 to 0x7E makes the whole result empty, so
// 0 has no text form.
std::optional<std::string> fourcc(std::int32_t code) {
  const auto u = static_cast<std::uint32_t>(code);
  std::string out(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(u >> (24 - 8 * i));
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    out[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return out;
}

// Returns the plain digits first and the grouped form second. Fields 1, 2, -1 and 255 give
// "0000000100000002ffffffff000000ff" and "00000001-0000-0002-ffff-ffff000000ff".
std::pair<std::string, std::string> vst3_uid_from_fields(std::int64_t f0, std::int64_t f1, std::int64_t f2, std::int64_t f3) {
  char buf[40];
  // The casts keep the low 32 bits, so each field prints as exactly eight digits, negative ones
  // included. The fixed offsets below depend on that, and 32 digits plus the terminator fit the
  // buffer.
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", static_cast<std::uint32_t>(f0), static_cast<std::uint32_t>(f1),
                static_cast<std::uint32_t>(f2), static_cast<std::uint32_t>(f3));
  const std::string digits(buf, 32);
  std::string grouped = digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
                        digits.substr(16, 4) + "-" + digits.substr(20, 12);
  return {digits, grouped};
}

// Splits "device:format:category:id?query". For example "device:vst3:instr:abc?n=My%20Synth" gives
// format "vst3", category "instr", id "abc" and name "My Synth". Text without the prefix, or with
// no colon after the format, gives nothing.
std::optional<model::CanonicalDevice> parse_branch_device_id(std::string_view text) {
  if (!text.starts_with("device:")) return std::nullopt;
  std::string_view rest = text.substr(7);
  std::string_view query;
  bool has_query = false;
  // The query is cut off before the colons are searched, so a colon inside a name cannot be taken
  // for a separator.
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    has_query = true;
  }
  const auto c1 = rest.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  model::CanonicalDevice out;
  out.format = std::string(rest.substr(0, c1));
  const std::string_view after = rest.substr(c1 + 1);
  const auto c2 = after.find(':');
  // The id is optional, and it keeps any further colons: "device:a:b:c:d" gives the id "c:d".
  if (c2 == std::string_view::npos) {
    out.category = std::string(after);
  } else {
    out.category = std::string(after.substr(0, c2));
    out.id = std::string(after.substr(c2 + 1));
  }
  if (has_query) {
    std::size_t pos = 0;
    for (;;) {
      // Walks the pieces between ampersands. The last piece has none after it and runs to the end,
      // and an empty query makes a single pass.
      const auto amp = query.find('&', pos);
      const std::string_view piece = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
      if (piece.starts_with("n=")) {
        // Percent-decoding can produce any bytes, so the result is passed through lossy_utf8
        // before it is stored as text. The first "n=" piece wins.
        out.name = common::text::lossy_utf8(common::text::percent_decode(piece.substr(2)));
        break;
      }
      if (amp == std::string_view::npos) break;
      pos = amp + 1;
    }
  }
  return out;
}

}  // namespace als_core::reader::device
