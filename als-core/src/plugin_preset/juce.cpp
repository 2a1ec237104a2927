// JUCE-form states: the wrappers around the plug-in's data, the binary-XML
// block of the JUCE-based families, and the bounded XML walk they share with
// Omnisphere.

#include "als_core/plugin_preset/juce.hpp"

#include <algorithm>

#include "bytes.hpp"
#include "common/text.hpp"

namespace als_core::plugin_preset::juce {

namespace {

using namespace bytes;


bool starts_with(Bytes b, std::string_view magic, std::size_t at = 0) {
  return b.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
}

constexpr std::string_view trailer = "JUCEPrivateData";

// Drops a private-data trailer: the last 15 bytes name it, the 8 before them
// its length d, and the block loses d + 31 bytes.
std::optional<Bytes> without_trailer(Bytes block) {
  if (block.size() < 23) return block;
  if (!starts_with(block, trailer, block.size() - trailer.size())) return block;
  const std::uint64_t d = le64(block.data() + block.size() - 23);
  // A block of 23 to 30 bytes cannot hold the length and the 16 bytes before
  // it: d + 31 is larger than the block whatever d is.
  if (block.size() < 31 || d > block.size() - 31) return std::nullopt;
  return block.first(block.size() - 31 - static_cast<std::size_t>(d));
}


// The XML text of a block: up to its first zero byte, as UTF-8 with invalid
// bytes replaced. `storage` holds the text when it had to be repaired.
std::string_view xml_text(Bytes bytes, std::string& storage) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (common::text::is_valid_utf8(text)) return text;
  storage = common::text::lossy_utf8(text);
  return storage;
}

struct Description {
  std::string_view root;
  std::string_view preset;  // empty: the root carries the attributes
  std::string_view name;
  std::string_view path;
  std::string_view library;
  std::string_view tags;
  std::string_view modified;
};

std::optional<Description> description_of(Family family) {
  switch (family) {
    case Family::labs: return Description{"Labs", "META", "name", "", "family", "tags", "modified"};
    case Family::splice_instrument:
      return Description{"SpliceINSTRUMENT", "META", "name", "", "family", "tags", "modified"};
    case Family::abbey_road_two:
      return Description{"SPITFIREAUDIO_NOEL", "META", "name", "", "family", "tags", "modified"};
    case Family::tone_architect: return Description{"op", "", "presetName", "", "", "", ""};
    case Family::humanoid: return Description{"humanoid_state", "", "", "currentPresetID", "", "", ""};
    case Family::portal: return Description{"Fragment", "session_preset_meta", "", "preset_filepath", "", "", ""};
    case Family::thermal: return Description{"Thermal", "session_preset_meta", "", "preset_filepath", "", "", ""};
    case Family::rift:
      return Description{"Rift", "session_preset_meta", "preset_file_name", "preset_file_path", "preset_file_pack", "", ""};
    default: return std::nullopt;
  }
}

std::optional<std::string> attr_if(const xml::Element& el, std::string_view name) {
  if (name.empty()) return std::nullopt;
  return attr(el, name);
}

// The preset identity from the element that carries it; none when it has
// neither of the family's name and path attributes.
std::optional<Kept> kept_from(const xml::Element& el, const Description& d) {
  const auto raw_name = attr_if(el, d.name);
  const auto raw_path = attr_if(el, d.path);
  if (!raw_name && !raw_path) return std::nullopt;
  Kept k;
  k.path = cleaned(raw_path);
  k.name = cleaned(raw_name);
  if (!k.name && k.path) k.name = cleaned(file_stem(*k.path));
  if (const auto tags = attr_if(el, d.tags)) tag_list(*tags, k.tags);
  if (const auto modified = attr_if(el, d.modified)) {
    const std::string_view m = common::text::trim_view(*modified);
    if (m == "true" || m == "True" || m == "1") k.edited = true;
    else if (m == "false" || m == "False" || m == "0") k.edited = false;
  }
  k.library = cleaned(attr_if(el, d.library));
  return k;
}

}  // namespace

std::optional<Bytes> payload(Bytes state) {
  if (state.size() <= 4) return state;
  Bytes rest = state;
  bool wrapped = false;
  if (starts_with(rest, "VstW")) {
    if (rest.size() < 8) return std::nullopt;
    const std::uint32_t header = be32(rest.data() + 4);
    if (header > 64 || rest.size() < static_cast<std::size_t>(header) + 8) return std::nullopt;
    rest = rest.subspan(header + 8);
    wrapped = true;
  }
  if (wrapped || starts_with(rest, "CcnK")) {
    if (rest.size() < 4 || !starts_with(rest, "CcnK") || rest.size() < 12) return std::nullopt;
    std::size_t size_at = 0;
    if (starts_with(rest, "FPCh", 8)) size_at = 56;
    else if (starts_with(rest, "FBCh", 8)) size_at = 156;
    else return std::nullopt;
    if (rest.size() < size_at + 4) return std::nullopt;
    const std::uint32_t size = be32(rest.data() + size_at);
    if (rest.size() - (size_at + 4) < size) return std::nullopt;
    const Bytes chunk = rest.subspan(size_at + 4, size);
    if (chunk.size() <= 22) return chunk;
    return without_trailer(chunk);
  }
  return without_trailer(rest);
}

std::optional<std::string> attr(const xml::Element& element, std::string_view name) {
  const auto raw = element.raw_attr(name);
  if (!raw || raw->size() > max_attr_bytes) return std::nullopt;
  if (auto normal = xml::normalize_attr(*raw)) return normal;
  return std::string(*raw);
}

void tag_list(std::string_view text, std::vector<std::string>& tags) {
  std::size_t start = 0;
  while (tags.size() < max_tags && start <= text.size()) {
    const auto end = text.find_first_of(",;|", start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string tag = clip(piece);
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::string file_stem(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return std::string(name);
}

bool walk(std::string_view text, const Visitor& visitor) {
  xml::Reader reader(text);
  std::vector<std::string_view> open;
  std::vector<std::string> names;  // owners of the open names: events' views do not outlive the next read
  std::size_t events = 0;
  bool root_seen = false;
  while (true) {
    auto ev = reader.next();
    if (!ev) return false;
    if (ev->kind == xml::EventKind::Eof || ev->kind == xml::EventKind::DocType) return false;
    ++events;
    switch (ev->kind) {
      case xml::EventKind::Start:
      case xml::EventKind::Empty: {
        if (open.empty() && root_seen) return false;  // a second top-level element
        if (open.size() >= max_open) return false;
        root_seen = true;
        if (!visitor(open, ev->element())) return true;
        if (ev->kind == xml::EventKind::Empty) {
          if (open.empty()) return true;  // an empty root is the whole document
          break;
        }
        names.emplace_back(ev->name);
        open.clear();
        for (const auto& n : names) open.push_back(n);
        break;
      }
      case xml::EventKind::End:
        names.pop_back();
        open.pop_back();
        if (names.empty()) return true;
        break;
      default:
        break;
    }
    // The walk did not stop at this event: it may not go on past the limit.
    if (events >= max_events) return false;
  }
}

Outcome read(Family family, Bytes state) {
  const auto d = description_of(family);
  if (!d) return Failed{};
  const auto block = payload(state);
  if (!block) return Failed{};
  if (block->size() <= 7 || !starts_with(*block, "VC2!")) return Failed{};
  const std::uint32_t n = le32(block->data() + 4);
  if (static_cast<std::uint64_t>(n) + 8 > block->size()) return Failed{};
  std::string storage;
  const std::string_view text = xml_text(block->subspan(8, n), storage);

  // The root must be the family's; the preset element is the root or the
  // first element of its name below it.
  std::optional<Kept> found;
  bool root = true;
  bool wrong_root = false;
  const bool done = walk(text, [&](const std::vector<std::string_view>&, const xml::Element& el) {
    if (root) {
      root = false;
      if (el.name != d->root) {
        wrong_root = true;
        return false;
      }
      if (d->preset.empty()) {
        found = kept_from(el, *d);
        return false;
      }
      return true;
    }
    if (el.name != d->preset) return true;
    found = kept_from(el, *d);
    return false;
  });
  if (!done || wrong_root || !found) return Failed{};
  return std::move(*found);
}

}  // namespace als_core::plugin_preset::juce
