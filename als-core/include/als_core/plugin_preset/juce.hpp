#pragma once
// States saved in the JUCE form: an optional VST 2 host wrapper and program
// or bank chunk, an optional private-data trailer, and inside them the
// plug-in's own data. Eight families keep a binary-XML block there ("VC2!",
// a length, an XML document) whose one element names the preset; Omnisphere
// keeps an XML document of its own with one entry per layered part.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "als_core/xml.hpp"

namespace als_core::plugin_preset::juce {

using Bytes = std::span<const std::uint8_t>;

// Limits of the XML walks.
inline constexpr std::size_t max_events = 200'000;
inline constexpr std::size_t max_open = 64;
inline constexpr std::size_t max_attr_bytes = 65'536;
inline constexpr std::size_t max_tags = 32;

// The decoder of the "juce." routes for one of the eight JUCE-based families.
Outcome read(Family family, Bytes state);

// The plug-in's own data inside a JUCE-form state; none when a wrapper or
// trailer is shorter than its length fields say.
std::optional<Bytes> payload(Bytes state);

// An attribute's value with attribute-value normalisation; none when missing,
// unreadable or longer than 64 KiB raw.
std::optional<std::string> attr(const xml::Element& element, std::string_view name);

// Adds the tags in `text` (split at "," ";" "|", trimmed, cut to 1,024
// characters) to `tags`, skipping empty and repeated ones, up to 32 in all.
void tag_list(std::string_view text, std::vector<std::string>& tags);

// The file name of a path without its extension.
std::string file_stem(std::string_view path);

// Visits every start and empty-element tag of an XML document with the names
// of the elements open around it (root first). False on malformed XML, a
// document type declaration, a premature end, a second top-level element, or
// the event and depth limits. The visitor returns false to stop the walk
// (which then counts as done).
using Visitor = std::function<bool(const std::vector<std::string_view>& open, const xml::Element& element)>;
bool walk(std::string_view text, const Visitor& visitor);

}  // namespace als_core::plugin_preset::juce

namespace als_core::plugin_preset::omnisphere {

// One layered part as read.
struct RawPart {
  std::optional<std::string> orig_patch_name;
  std::optional<std::string> orig_lib_name;
  std::optional<std::string> patch_name;
  std::optional<std::string> library;  // present (even empty) when the attribute was
  std::optional<std::string> attributes;
};

// The decoder of the omnisphere routes.
Outcome read(juce::Bytes state);

}  // namespace als_core::plugin_preset::omnisphere
