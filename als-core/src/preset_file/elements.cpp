/*
 * Walks the XML of a rack preset event by event and builds its chains, their devices and the list
 * of plug-ins they need. A reader is entered when the Start event of its element has been taken,
 * and on success returns with the matching End taken, so callers can go on with the next sibling.
 * Chains, device lists and nested racks call each other in a circle, with a depth passed along to
 * bound the recursion. The context supplies the events and carries the collector, which gathers
 * plug-ins, built-in devices and the nested rack count across all levels. Errors travel up
 * unchanged and end the read.
 */
#include "als_core/preset_file/elements.hpp"

#include <algorithm>

#include "als_core/reader/device.hpp"
#include "als_core/reader/helpers.hpp"

namespace als_core::preset_file {

namespace {

using xml::EventKind;
using reader::helpers::attr_i64;
using reader::helpers::attr_str;

PresetError malformed(std::string description) { return PresetError::Malformed{std::move(description)}; }
PresetError eof_inside(std::string_view what) { return malformed("unexpected end of document inside " + std::string(what)); }

PresetError xml_error(const xml::Error& e) { return PresetError::Xml{e.text}; }

// The "Value" of an element, kept only when present and not empty.
std::optional<std::string> non_empty_value(const xml::Element& el) {
  // A missing attribute and an empty one look the same to callers, so an empty name counts as no
  // name.
  auto v = attr_str(el, "Value");
  if (v && v->empty()) return std::nullopt;
  return v;
}

// Start and Empty both introduce an element, but only Start is followed by content and an End.
// Callers therefore skip after Start alone; skipping after Empty would run on into the surrounding
// element.
bool is_element(const xml::Event& ev) { return ev.kind == EventKind::Start || ev.kind == EventKind::Empty; }

// Adds a plug-in to a chain's devices and, once, to what the rack needs.
void add_plugin(Context& ctx, DeviceList& list, RequiredPlugin plugin) {
  // The same plug-in used in three chains gives three device entries but one needed entry. The
  // copy into the needed list has to come before the move below.
  auto& needed = ctx.collector.required_plugins;
  if (std::find(needed.begin(), needed.end(), plugin) == needed.end()) needed.push_back(plugin);
  list.devices.push_back(PresetDevice{PresetDevice::Plugin{std::move(plugin)}});
}

// "AbletonDevicePreset": the first element inside its "Device" names the
// built-in device; every element there is a built-in device the rack uses.
std::expected<std::optional<std::string>, PresetError> read_ableton_device_preset(Context& ctx) {
  // Stays empty when no "Device" holds an element. The caller then counts the device but does not
  // list it.
  std::optional<std::string> device_name;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (ev->kind == EventKind::Start && ev->name == "Device") {
      // Kept per "Device" element, so that only its first child is a candidate for the name.
      std::optional<std::string> noted;
      for (;;) {
        auto inner = ctx.next();
        if (!inner) return std::unexpected(inner.error());
        if (is_element(*inner)) {
          if (!noted) noted = std::string(inner->name);
          push_unique_string(ctx.collector.native_devices, inner->name);
          if (inner->kind == EventKind::Start)
            if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
        } else if (inner->kind == EventKind::End) {
          break;
        } else if (inner->kind == EventKind::Eof) {
          return std::unexpected(eof_inside("Device"));
        }
      }
      // The first "Device" that yields a name wins; later ones still add to the built-in devices.
      if (!device_name) device_name = std::move(noted);
    } else if (ev->kind == EventKind::Start) {
      if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::End) {
      return device_name;
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("AbletonDevicePreset"));
    }
  }
}

// "VstPreset": a VST2 plug-in by its unique id.
std::expected<RequiredPlugin, PresetError> read_vst_preset(Context& ctx) {
  // Checked only at the closing tag, so the id may stand anywhere among the children. If there are
  // several, the last one counts.
  std::optional<std::int64_t> id;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (is_element(*ev)) {
      if (ev->name == "UniqueId") id = attr_i64(ev->element(), "Value");
      if (ev->kind == EventKind::Start)
        if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::End) {
      if (!id) return std::unexpected(malformed("VstPreset has no UniqueId"));
      return RequiredPlugin{RequiredPlugin::Vst2{*id}};
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("VstPreset"));
    }
  }
}

// "AuPreset": an Audio Unit by its three codes.
std::expected<RequiredPlugin, PresetError> read_au_preset(Context& ctx) {
  // Three separate optionals let the error name the first code that is missing, whatever order the
  // children came in.
  std::optional<std::int64_t> type, subtype, manufacturer;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (is_element(*ev)) {
      set_au_leaf(ev->element(), type, subtype, manufacturer);
      if (ev->kind == EventKind::Start)
        if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::End) {
      if (!type) return std::unexpected(malformed("AuPreset has no Type"));
      if (!subtype) return std::unexpected(malformed("AuPreset has no SubType"));
      if (!manufacturer) return std::unexpected(malformed("AuPreset has no Manufacturer"));
      // "aumu" is the Audio Unit type code for instruments. The code is packed into 32 bits, hence
      // the narrowing before it is turned into text.
      const bool instrument = reader::device::fourcc(static_cast<std::int32_t>(*type)) == std::optional<std::string>("aumu");
      // The order here is subtype, manufacturer, type, unlike the locals above. All three are
      // plain integers, so a swap would compile without complaint.
      return RequiredPlugin{RequiredPlugin::Au{*subtype, *manufacturer, *type, instrument}};
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("AuPreset"));
    }
  }
}

// The children of one chain element: its name and its device list.
std::expected<PresetChain, PresetError> read_chain(Context& ctx, std::uint32_t depth) {
  PresetChain chain;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    // An empty "DevicePresets" element matches no branch below and leaves the chain without
    // devices.
    if (ev->kind == EventKind::Start && ev->name == "DevicePresets") {
      auto list = read_device_presets(ctx, depth);
      if (!list) return std::unexpected(list.error());
      // Assigned, not added: a second "DevicePresets" in the same chain would replace the first.
      // The count is carried separately because it can exceed the number of listed devices.
      chain.device_count = list->device_count;
      chain.devices = std::move(list->devices);
    } else if (is_element(*ev) && ev->name == "Name") {
      chain.name = non_empty_value(ev->element());
      if (ev->kind == EventKind::Start)
        if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::Start) {
      if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::End) {
      return chain;
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("a branch preset"));
    }
  }
}

// The children of a nested rack's rack element: only its "UserName" matters.
std::expected<std::optional<std::string>, PresetError> read_rack_element(Context& ctx) {
  // Taken before any child is read, so this is the depth inside the rack element, the value
  // skip_rest needs to find its way out.
  const std::size_t depth = ctx.xml().depth();
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (is_element(*ev) && ev->name == "UserName") {
      auto name = non_empty_value(ev->element());
      if (ev->kind == EventKind::Start)
        if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
      // The search ends at the first "UserName", even one with an empty value. The rest of the
      // rack element, including its end tag, must still be consumed, or the caller would take the
      // remaining children for its own.
      if (auto ok = ctx.skip_rest(depth); !ok) return std::unexpected(ok.error());
      return name;
    }
    if (ev->kind == EventKind::Start) {
      if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::End) {
      return std::nullopt;
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("a rack container element"));
    }
  }
}

}  // namespace

// Counts the event before reading it, so kEventLimit events pass and the next one fails. Content
// passed over by skip() is not counted. The kind of an XML failure is stored on the context
// because the returned error carries only the text.
std::expected<xml::Event, PresetError> Context::next() {
  if (++events_ > kEventLimit) return std::unexpected(PresetError::ElementCap{});
  auto ev = xml_.next();
  if (!ev) {
    xml_failure_ = ev.error().kind;
    return std::unexpected(xml_error(ev.error()));
  }
  return *ev;
}

// Call only right after a Start event; the scan then ends behind that element's end tag.
std::expected<void, PresetError> Context::skip() {
  // A raw scan to the matching end tag: far cheaper than reading the
  // parameters of a built-in device event by event.
  auto ok = xml_.skip_to_end();
  if (!ok) {
    xml_failure_ = ok.error().kind;
    return std::unexpected(xml_error(ok.error()));
  }
  return {};
}

// Leaves the element whose inner depth is given. With a depth of 5, siblings are passed over while
// the parser stays at 5, and the element's own End brings it to 4 and stops the loop. The parser
// is read directly here, so these events do not count towards kEventLimit.
std::expected<void, PresetError> Context::skip_rest(std::size_t depth) {
  while (xml_.depth() >= depth) {
    auto ev = xml_.next();
    if (!ev) {
      xml_failure_ = ev.error().kind;
      return std::unexpected(xml_error(ev.error()));
    }
    // Input that ends with the element still open must fail here, since the depth would not drop
    // and end the loop.
    if (ev->kind == EventKind::Eof) return std::unexpected(PresetError::Xml{"unexpected end of input inside a skipped element"});
    if (ev->kind == EventKind::Start)
      if (auto ok = skip(); !ok) return ok;
  }
  return {};
}

// Elements with other names are ignored, so callers can pass each child without testing it first.
// A repeated element overwrites the earlier value.
void set_au_leaf(const xml::Element& el, std::optional<std::int64_t>& type, std::optional<std::int64_t>& subtype,
                 std::optional<std::int64_t>& manufacturer) {
  if (el.name == "Type") type = attr_i64(el, "Value");
  else if (el.name == "SubType") subtype = attr_i64(el, "Value");
  else if (el.name == "Manufacturer") manufacturer = attr_i64(el, "Value");
}

// "Fields.2" sets index 2, while "Fields.4" and "Fields.10" are ignored. The length test comes
// first because it makes reading the eighth character valid.
void set_field_from_name(const xml::Element& el, std::array<std::optional<std::int64_t>, 4>& fields) {
  const std::string_view n = el.name;
  if (n.size() == 8 && n.starts_with("Fields.") && n[7] >= '0' && n[7] <= '3')
    fields[static_cast<std::size_t>(n[7] - '0')] = attr_i64(el, "Value");
}

// Keeps the order of first appearance. The search is linear over the whole list.
void push_unique_string(std::vector<std::string>& list, std::string_view text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

std::expected<std::pair<RackKind, std::vector<PresetChain>>, PresetError> read_group_device_preset_top(Context& ctx) {
  std::vector<PresetChain> chains;
  std::optional<RackKind> kind;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (ev->kind == EventKind::Start) {
      if (ev->name == "BranchPresets") {
        // The outermost rack is level 1, so a rack directly inside one of its chains is level 2.
        auto more = read_branch_presets(ctx, 1);
        if (!more) return std::unexpected(more.error());
        std::move(more->begin(), more->end(), std::back_inserter(chains));
      } else if (ev->name == "Device") {
        // The outer rack's own name is not returned, so the content of its rack element can be
        // skipped whole.
        auto head = read_device_rack(ctx, true);
        if (!head) return std::unexpected(head.error());
        // Fatal only for the outermost rack; a nested rack of unknown kind is left out and reading
        // goes on.
        if (auto* other = std::get_if<std::string>(&head->kind)) return std::unexpected(PresetError::UnknownRack{std::move(*other)});
        kind = std::get<RackKind>(head->kind);
      } else if (auto ok = ctx.skip(); !ok) {
        return std::unexpected(ok.error());
      }
    } else if (ev->kind == EventKind::End) {
      if (!kind) return std::unexpected(malformed("GroupDevicePreset has no Device child"));
      return std::pair{*kind, std::move(chains)};
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("GroupDevicePreset"));
    }
  }
}

// Reports the rack by the first element inside "Device". An unknown element is not an error here:
// its name is handed back in place of the kind, and the caller decides. The user name is read only
// when the contents are not skipped.
std::expected<RackHead, PresetError> read_device_rack(Context& ctx, bool skip_contents) {
  std::optional<RackKind> kind;
  std::optional<std::string> unrecognised;
  std::optional<std::string> user_name;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (is_element(*ev)) {
      const bool start = ev->kind == EventKind::Start;
      if (kind || unrecognised) {
        // Only the first element inside "Device" tells the rack.
        if (start)
          if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
        continue;
      }
      if (const auto k = rack_kind_of(ev->name)) {
        kind = k;
        // An empty rack element has no content, so there is neither a name to read nor anything to
        // skip.
        if (!start) continue;
        if (skip_contents) {
          if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
        } else {
          auto name = read_rack_element(ctx);
          if (!name) return std::unexpected(name.error());
          user_name = std::move(*name);
        }
      } else {
        unrecognised = std::string(ev->name);
        if (start)
          if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
      }
    } else if (ev->kind == EventKind::End) {
      if (unrecognised) return RackHead{std::move(*unrecognised), std::nullopt};
      if (kind) return RackHead{*kind, std::move(user_name)};
      // Reached only when "Device" held no element at all.
      return std::unexpected(malformed("Device element has no child"));
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("Device"));
    }
  }
}

std::expected<std::vector<PresetChain>, PresetError> read_branch_presets(Context& ctx, std::uint32_t depth) {
  std::vector<PresetChain> chains;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (ev->kind == EventKind::Start) {
      // Each child counts as a chain whatever its name, so the element name is not tested.
      auto chain = read_chain(ctx, depth);
      if (!chain) return std::unexpected(chain.error());
      chains.push_back(std::move(*chain));
    } else if (ev->kind == EventKind::Empty) {
      // An empty element is still a chain, kept with default values so that the chains after it
      // hold their positions.
      chains.emplace_back();
    } else if (ev->kind == EventKind::End) {
      return chains;
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("BranchPresets"));
    }
  }
}

// The count covers each child element, the list only those that could be identified. An empty
// element, an element of unknown name and a "VstPreset" together give a count of 3 and one listed
// device.
std::expected<DeviceList, PresetError> read_device_presets(Context& ctx, std::uint32_t depth) {
  DeviceList list;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (ev->kind == EventKind::Empty) {
      ++list.device_count;
    } else if (ev->kind == EventKind::Start) {
      ++list.device_count;
      // Not used again once a reader has moved the parser on.
      const std::string_view name = ev->name;
      if (name == "AbletonDevicePreset") {
        auto device = read_ableton_device_preset(ctx);
        if (!device) return std::unexpected(device.error());
        if (*device) list.devices.push_back(PresetDevice{PresetDevice::Native{std::move(**device)}});
      } else if (name == "VstPreset" || name == "Vst3Preset" || name == "AuPreset") {
        auto plugin = name == "VstPreset" ? read_vst_preset(ctx) : name == "Vst3Preset" ? read_vst3_preset(ctx) : read_au_preset(ctx);
        if (!plugin) return std::unexpected(plugin.error());
        add_plugin(ctx, list, std::move(*plugin));
      } else if (name == "GroupDevicePreset") {
        auto rack = read_group_device_preset_nested(ctx, depth);
        if (!rack) return std::unexpected(rack.error());
        // A rack of unknown kind comes back empty: it stays in the count but gets no entry.
        if (*rack) list.devices.push_back(PresetDevice{std::move(**rack)});
      } else if (auto ok = ctx.skip(); !ok) {
        return std::unexpected(ok.error());
      }
    } else if (ev->kind == EventKind::End) {
      return list;
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("DevicePresets"));
    }
  }
}

std::expected<std::optional<PresetDevice::Rack>, PresetError> read_group_device_preset_nested(Context& ctx, std::uint32_t depth) {
  // Counted on entry, so racks that turn out to be of unknown kind are included.
  ++ctx.collector.nested_rack_count;
  const std::uint32_t own_depth = depth + 1;
  // Tested before any child is read. This is what bounds the recursion, as each nested rack adds
  // several calls to the stack.
  if (own_depth > kRackDepthLimit)
    return std::unexpected(malformed("racks are nested more than " + std::to_string(kRackDepthLimit) + " deep"));
  PresetDevice::Rack rack;
  std::optional<RackKind> kind;
  bool unrecognised = false;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    if (ev->kind == EventKind::Start) {
      if (ev->name == "BranchPresets") {
        // Passes this rack's own level, so racks inside its chains come out one deeper.
        auto more = read_branch_presets(ctx, own_depth);
        if (!more) return std::unexpected(more.error());
        std::move(more->begin(), more->end(), std::back_inserter(rack.chains));
      } else if (ev->name == "Device") {
        auto head = read_device_rack(ctx, false);
        if (!head) return std::unexpected(head.error());
        if (const auto* k = std::get_if<RackKind>(&head->kind)) {
          kind = *k;
          rack.name = std::move(head->user_name);
        } else {
          unrecognised = true;
        }
      } else if (auto ok = ctx.skip(); !ok) {
        return std::unexpected(ok.error());
      }
    } else if (ev->kind == EventKind::End) {
      // Tested before the missing kind, since an unknown rack did have a "Device" child. Its
      // chains are dropped, but the plug-ins and built-in devices found in them remain in the
      // collector.
      if (unrecognised) return std::nullopt;
      if (!kind) return std::unexpected(malformed("a nested GroupDevicePreset has no Device child"));
      rack.kind = *kind;
      return rack;
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("a nested GroupDevicePreset"));
    }
  }
}

std::expected<RequiredPlugin, PresetError> read_vst3_preset(Context& ctx) {
  std::array<std::optional<std::int64_t>, 4> fields;
  std::optional<std::int64_t> device_type;
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    // An empty "Uid" falls through to the branches below, sets no field, and ends in the
    // missing-field error at the closing tag.
    if (ev->kind == EventKind::Start && ev->name == "Uid") {
      for (;;) {
        auto inner = ctx.next();
        if (!inner) return std::unexpected(inner.error());
        if (is_element(*inner)) {
          set_field_from_name(inner->element(), fields);
          if (inner->kind == EventKind::Start)
            if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
        } else if (inner->kind == EventKind::End) {
          break;
        } else if (inner->kind == EventKind::Eof) {
          return std::unexpected(eof_inside("Uid"));
        }
      }
    } else if (is_element(*ev) && ev->name == "DeviceType") {
      device_type = attr_i64(ev->element(), "Value");
      if (ev->kind == EventKind::Start)
        if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::Start) {
      if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
    } else if (ev->kind == EventKind::End) {
      // All four fields must be present before they are dereferenced below. The message names the
      // lowest missing index.
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i]) return std::unexpected(malformed("Vst3Preset Uid missing Fields." + std::to_string(i)));
      auto [hex, dashed] = reader::device::vst3_uid_from_fields(*fields[0], *fields[1], *fields[2], *fields[3]);
      // An absent "DeviceType" compares unequal to 1, so the flag is then false and not an error.
      return RequiredPlugin{RequiredPlugin::Vst3{std::move(hex), std::move(dashed), device_type == 1}};
    } else if (ev->kind == EventKind::Eof) {
      return std::unexpected(eof_inside("Vst3Preset"));
    }
  }
}

}  // namespace als_core::preset_file
