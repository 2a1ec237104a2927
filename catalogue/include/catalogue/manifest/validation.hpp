#pragma once
// The rules a read manifest must satisfy, shared by the manifest's own checks
// and each item's. Each returns nothing when the value passes, or the one
// message of its first failure; the label names the value in that message.
// Lengths count Unicode scalar values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/manifest/manifest.hpp"

namespace catalogue::manifest {

using Failure = std::optional<std::string>;

// U+0000–U+001F, U+007F–U+009F, the bidirectional embeddings and overrides
// U+202A–U+202E and isolates U+2066–U+2069; the line feed only where line
// feeds are not allowed.
bool is_control(char32_t c, bool line_feeds_allowed);

// At most `limit` characters (tested first), then no control character.
Failure plain_text(std::string_view label, std::string_view text, std::size_t limit, bool line_feeds_allowed);
// Not blank (White_Space only), then plain text on one line.
Failure short_text(std::string_view label, std::string_view text, std::size_t limit);
// A short text that could name a file or folder: no "/", ":" or backslash,
// no leading ".", no white space at either end.
Failure folder_name(std::string_view label, std::string_view text, std::size_t limit);
// 1 to 64 bytes of a-z, 0-9 and single inner hyphens.
Failure slug(std::string_view label, std::string_view text);
// 64 lower-case hexadecimal characters.
Failure sha256(std::string_view label, std::string_view text);
// A PNG or JPEG picture of 1 to `limit` bytes with a well-formed digest.
Failure picture(std::string_view label, const Image& image, std::uint64_t limit);
// A rack file name: ends in ".adg" (any case) after at least one character,
// at most 128 characters, and a folder-name text.
Failure file_name(std::string_view name);
// An https:// address of at most 300 characters with a host part, holding no
// blank, control character, quotation mark, angle bracket or backslash.
Failure maker_page(std::string_view address);
// One list of a diagram's chains at `depth` (the diagram's own at 1);
// `devices` counts every device of the whole diagram so far.
Failure diagram_chains(const std::vector<DiagramChain>& chains, std::size_t depth, std::size_t& devices,
                       const std::vector<PluginNeed>& plugins);

}  // namespace catalogue::manifest
