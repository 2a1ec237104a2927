/*
 * Reads a gzip-compressed preset and tells whether it holds a rack, described in detail, or a
 * single device, known just by its element name. read() stacks a gzip reader, a byte cap and an
 * XML reader under a Context; read_document then finds the root and passes the Context to
 * read_first_child. Parsing runs forward once, so a step takes what it needs from an event before
 * asking for the next. Findings made inside a rack gather in ctx.collector and move into the
 * result at the end. The remaining functions turn rack kinds, plugin identities and errors into
 * text.
 */
#include <fmt/format.h>

#include "als_core/container.hpp"
#include "als_core/preset_file.hpp"
#include "als_core/preset_file/elements.hpp"
#include "als_core/reader/capped.hpp"
#include "als_core/reader/helpers.hpp"

namespace als_core::preset_file {

namespace {

using xml::EventKind;

// Indexed by the numeric value of RackKind in both directions, so the order here has to follow the
// enumerators: entry 2, DrumGroupDevice, comes back from rack_kind_of as the kind whose value is
// 2.
constexpr std::string_view kRackElements[] = {"AudioEffectGroupDevice", "InstrumentGroupDevice", "DrumGroupDevice",
                                              "MidiEffectGroupDevice"};

PresetError root_has_no_child() { return PresetError::Malformed{"<Ableton> root has no child"}; }

// Everything after the root's start tag: the first child decides the kind.
std::expected<PresetFile, PresetError> read_first_child(Context& ctx, PresetFile file) {
  for (;;) {
    auto ev = ctx.next();
    if (!ev) return std::unexpected(ev.error());
    switch (ev->kind) {
      case EventKind::Start:
        if (ev->name == "GroupDevicePreset") {
          auto rack = read_group_device_preset_top(ctx);
          if (!rack) return std::unexpected(rack.error());
          file.kind = PresetKind{PresetKind::Rack{rack->first}};
          file.chains = std::move(rack->second);
          // The collector fills up while the rack is read, so it is emptied into the result after
          // that call has succeeded.
          file.required_plugins = std::move(ctx.collector.required_plugins);
          file.native_devices = std::move(ctx.collector.native_devices);
          file.nested_rack_count = ctx.collector.nested_rack_count;
          return file;
        }
        // A single device: nothing inside it is needed.
        file.kind = PresetKind{PresetKind::SingleDevice{std::string(ev->name)}};
        // Skipping still reads through the device, so broken XML inside it fails the call even
        // though the kind is already known.
        if (auto ok = ctx.skip(); !ok) return std::unexpected(ok.error());
        return file;
      case EventKind::Empty:
        if (ev->name == "GroupDevicePreset") return std::unexpected(PresetError::Malformed{"GroupDevicePreset root child has no content"});
        file.kind = PresetKind{PresetKind::SingleDevice{std::string(ev->name)}};
        return file;
      case EventKind::End:
      case EventKind::Eof:
        return std::unexpected(root_has_no_child());
      default:
        break;
    }
  }
}

// Finds the root "Ableton" and reads the rest of what matters.
std::expected<PresetFile, PresetError> read_document(Context& ctx) {
  for (;;) {
    auto ev = ctx.next();
    if (!ev) {
      // An end tag before any element: the document has no root to speak of.
      if (ctx.xml_failure() == xml::Error::Kind::EndMismatch) return std::unexpected(PresetError::NotPreset{});
      return std::unexpected(ev.error());
    }
    switch (ev->kind) {
      case EventKind::Decl:
      case EventKind::PI:
      case EventKind::DocType:
      case EventKind::Comment:
        break;
      case EventKind::Text:
        // Character data is passed over, but a reference is content before the root.
        if (ev->body.find('&') != std::string_view::npos) return std::unexpected(PresetError::NotPreset{});
        break;
      case EventKind::Start:
        if (ev->name == "Ableton") {
          PresetFile file;
          // The attributes belong to this start tag and are read before read_first_child moves the
          // Context on.
          file.creator = reader::helpers::attr_str(ev->element(), "Creator");
          file.minor_version = reader::helpers::attr_str(ev->element(), "MinorVersion");
          return read_first_child(ctx, std::move(file));
        }
        return std::unexpected(PresetError::NotPreset{});
      case EventKind::Empty:
        if (ev->name == "Ableton") return std::unexpected(root_has_no_child());
        return std::unexpected(PresetError::NotPreset{});
      default:  // an end tag, CDATA, the end of the input
        return std::unexpected(PresetError::NotPreset{});
    }
  }
}

}  // namespace

// The kind has to be a declared enumerator, because its value is used directly as the index.
std::string_view rack_element(RackKind kind) { return kRackElements[static_cast<std::size_t>(kind)]; }

std::optional<RackKind> rack_kind_of(std::string_view element) {
  for (std::size_t i = 0; i < std::size(kRackElements); ++i)
    if (kRackElements[i] == element) return static_cast<RackKind>(i);
  return std::nullopt;
}

std::string_view text(RackKind kind) {
  switch (kind) {
    case RackKind::AudioEffect: return "audio_effect";
    case RackKind::Instrument: return "instrument";
    case RackKind::Drum: return "drum";
    case RackKind::MidiEffect: return "midi_effect";
  }
  return "audio_effect";
}

// The prefix keeps the formats apart: a VST2 id of 7 gives "vst2:7", which cannot equal a VST3 key
// such as "vst3:7".
std::string RequiredPlugin::key() const {
  return std::visit(
      [](const auto& p) -> std::string {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Vst3>) return "vst3:" + p.vst3_uid;
        else if constexpr (std::is_same_v<T, Vst2>) return "vst2:" + std::to_string(p.vst2_id);
        else return fmt::format("au:{}/{}/{}", p.au_subtype, p.au_manufacturer, p.au_type);
      },
      value);
}

// The last branch takes whatever alternative is not named above it and needs a description member,
// so a new error type without one fails to compile.
std::string PresetError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Als>) return e.error.message();
        else if constexpr (std::is_same_v<T, Xml>) return "xml error: " + e.message;
        else if constexpr (std::is_same_v<T, NotPreset>) return "not an Ableton preset file (no <Ableton> root element)";
        else if constexpr (std::is_same_v<T, UnknownRack>) return "unknown rack container type: " + e.element;
        else if constexpr (std::is_same_v<T, ElementCap>) return "preset file exceeds the element cap";
        else return "malformed preset file: " + e.description;
      },
      value_);
}

std::expected<PresetFile, PresetError> read(const std::filesystem::path& path) {
  auto gz = container::open_gzip(path);
  if (!gz) return std::unexpected(PresetError::Als{gz.error()});
  // Only the whole budget is bounded: one element may take all of it.
  reader::CappedSource<container::GzipReader> capped(*gz, kByteBudget, kByteBudget);
  // Each layer works on the one before it, so the order of these declarations matters, and they
  // are destroyed in reverse.
  xml::Reader xml(capped);
  Context ctx(xml);
  auto out = read_document(ctx);
  // A breach outranks whatever read_document returned, even a success, so a file over the budget
  // is reported as such and not as an XML error that the cut-off input may have caused.
  if (capped.breach) return std::unexpected(PresetError::ElementCap{});
  return out;
}

}  // namespace als_core::preset_file
