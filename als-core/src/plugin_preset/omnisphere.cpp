// Omnisphere states: a small header and an XML document ("SynthMaster") with
// one "SynthSubEngine" entry per layered part and the multi's own entry.

#include <algorithm>

#include "als_core/plugin_preset/juce.hpp"
#include "bytes.hpp"
#include "common/text.hpp"

namespace als_core::plugin_preset::omnisphere {

namespace {

using namespace bytes;

// Stored little-endian this is FF C9 9A 3B. The first byte cannot be "<", so a block with the
// header and a bare document are never confused.
constexpr std::uint32_t magic = 999'999'999;
constexpr std::size_t max_parts = 16;




// Tags, author and description from an attribute list "Key=Value;...".
void read_attributes(std::string_view list, PresetPart& part) {
  std::size_t start = 0;
  // The test is <= because a list ending in ";" leaves start equal to the size. That last entry is
  // empty, holds no "=", and the loop then breaks.
  while (start <= list.size()) {
    const auto end = list.find(';', start);
    const std::string_view entry = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only the first "=" splits, so "Author=A=B" gives the value "A=B". Tags add up over several
    // entries, while a later author or description replaces the earlier one.
    if (const auto eq = entry.find('='); eq != std::string_view::npos) {
      const std::string key_text = common::text::trim(entry.substr(0, eq));
      const std::string value = common::text::trim(entry.substr(eq + 1));
      if (!key_text.empty() && !value.empty()) {
        std::string key = key_text;
        std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
        if (key == "mood" || key == "timbre" || key == "keyword" || key == "keywords" || key == "soundsource") {
          juce::tag_list(value, part.tags);
        } else if (key == "author") {
          part.author = cleaned(value);
        } else if (key == "description") {
          part.description = cleaned(value);
        }
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

Outcome read(juce::Bytes state) {
  const auto block = juce::payload(state);
  if (!block) return Failed{};
  std::string_view text(reinterpret_cast<const char*>(block->data()), block->size());
  if (block->size() >= 4 && le32(block->data()) == magic) {
    if (block->size() < 24) return Failed{};
    // The document length is a 64-bit little-endian number at offset 16, joined from two 32-bit
    // halves.
    const std::uint64_t length = le32(block->data() + 16) | static_cast<std::uint64_t>(le32(block->data() + 20)) << 32;
    // 12 is the length of "<SynthMaster". The subtraction cannot wrap, since the block has at
    // least 24 bytes here: a block of 100 bytes allows lengths 12 to 76.
    if (length < 12 || length > block->size() - 24) return Failed{};
    text = text.substr(24, static_cast<std::size_t>(length));
  } else if (!text.starts_with("<SynthMaster")) {
    // Some hosts keep the document itself, without the header, ended by one NUL.
    return Failed{};
  }
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (!text.starts_with("<SynthMaster")) return Failed{};
  // Declared outside the branch because text becomes a view into it and is still read by the walk
  // below.
  std::string repaired;
  if (!common::text::is_valid_utf8(text)) {
    repaired = common::text::lossy_utf8(text);
    text = repaired;
  }

  std::vector<RawPart> raw;
  std::optional<std::size_t> current;  // index into raw
  std::optional<std::string> multi;
  const bool done = juce::walk(text, [&](const std::vector<std::string_view>& open, const xml::Element& el) {
    const std::size_t depth = open.size();
    if (depth == 1) {
      // Each child of the root ends the previous part. Without this, elements below a later
      // sibling, or below a 17th SynthSubEngine, would be written into the last part kept.
      current.reset();
      if (el.name == "SynthSubEngine") {
        if (raw.size() < max_parts) {
          raw.emplace_back();
          current = raw.size() - 1;
        }
      } else if (el.name == "ENTRYDESCR") {
        multi = juce::attr(el, "name");
      }
      return true;
    }
    if (depth < 2 || !current) return true;
    RawPart& part = raw[*current];
    // ENTRYDESCR occurs at several levels, so the direct parent decides what an element describes.
    // Under the root it names the multi, under SYNTHENG the part's patch.
    if (el.name == "SYNTHENG" && open.back() == "SynthEngine") {
      part.orig_patch_name = juce::attr(el, "origPatchName");
      part.orig_lib_name = juce::attr(el, "origLibName");
    } else if (el.name == "ENTRYDESCR" && open.back() == "SYNTHENG") {
      part.patch_name = juce::attr(el, "name");
      part.library = juce::attr(el, "library");
      part.attributes = juce::attr(el, "ATTRIB_VALUE_DATA");
    }
    return true;
  });
  if (!done) return Failed{};

  std::vector<PresetPart> parts;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const RawPart& r = raw[i];
    PresetPart part;
    // Numbered by position in the document: if the second of three entries has no name, the result
    // holds parts 1 and 3.
    part.part = static_cast<std::uint16_t>(i + 1);
    auto name = cleaned(r.patch_name);
    // "default" says nothing about the sound, so it counts as no name and the original patch name
    // is tried.
    if (!name || ascii_iequal(*name, "default")) name = cleaned(r.orig_patch_name);
    if (!name) continue;  // its number is not given to another part
    part.name = std::move(*name);
    part.library = r.library ? cleaned(r.library) : cleaned(r.orig_lib_name);
    if (r.attributes) read_attributes(*r.attributes, part);
    parts.push_back(std::move(part));
  }
  auto multi_name = cleaned(multi);
  // A placeholder multi name is dropped, so it is not reported as a real one.
  if (multi_name && (is_init_name(*multi_name) || ascii_iequal(*multi_name, "default multi"))) multi_name.reset();
  return Kept::from_parts(std::move(parts), std::move(multi_name));
}

}  // namespace als_core::plugin_preset::omnisphere
