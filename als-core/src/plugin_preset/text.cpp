// Text rules shared by every plug-in state decoder, and the assembly of one
// identity from the parts of a multi-part instrument.

#include <array>

#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/json_text.hpp"
#include "common/text.hpp"

namespace als_core::plugin_preset {

namespace {

// Counted in code points, not bytes, so a clipped text can take up to 4096 bytes of UTF-8.
constexpr std::size_t max_chars = 1024;
constexpr std::size_t max_parts = 64;

bool is_trimmed_punctuation(char32_t c) {
  switch (c) {
    case U'-':
    case U'_':
    case U'.':
    case U'*':
    case U'[':
    case U']':
    case U'(':
    case U')':
      return true;
    default:
      return common::text::is_white_space(c);
  }
}

}  // namespace

// Worked example: "-_Init__S2*" splits into "-", "Init" and "S2*", is joined and lowered to "-
// init s2*", and loses its ends to give "init s2".
std::string normalise_name(std::string_view name) {
  // Split at white space and "_", dropping empty pieces, joined with one blank.
  std::string joined;
  std::string piece;
  std::size_t pos = 0;
  const auto flush = [&] {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  while (pos < name.size()) {
    const char32_t c = common::text::next_code_point(name, pos);
    if (c == U'_' || common::text::is_white_space(c)) {
      flush();
    } else {
      common::text::append_utf8(piece, c);
    }
  }
  // The last piece has no separator behind it to flush it.
  flush();

  const std::string lower = common::text::to_lower(joined);

  // Trim white space and - _ . * [ ] ( ) at both ends, code point by code point.
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last kept code point
  bool seen = false;
  pos = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const char32_t c = common::text::next_code_point(lower, pos);
    if (is_trimmed_punctuation(c)) continue;
    if (!seen) {
      begin = at;
      seen = true;
    }
    // Moving the end only on kept characters leaves punctuation between them alone: "a-b-" gives
    // "a-b".
    end = pos;
  }
  return seen ? lower.substr(begin, end - begin) : std::string();
}

// Entries must be written in normalised form, or they can never match. The empty entry also
// catches names made of punctuation alone, such as "---".
bool is_init_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> init_names{
      "", "init", "default", "init s2", "initialize", "init preset", "basic shapes", "default preset"};
  const std::string normal = normalise_name(name);
  for (const auto n : init_names) {
    if (normal == n) return true;
  }
  return false;
}

std::string clip(std::string_view text) {
  std::string trimmed = common::text::trim(text);
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < trimmed.size() && chars < max_chars) {
    (void)common::text::next_code_point(trimmed, pos);
    ++chars;
  }
  // The position lies behind a whole code point, so the cut does not split a UTF-8 sequence.
  trimmed.resize(pos);
  return trimmed;
}

std::optional<std::string> latin1_field(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    // Bytes after the first zero are not looked at. A field that starts with zero gives an empty
    // text; nullopt is kept for control characters.
    if (b == 0) break;
    if (b < 0x20 || (b >= 0x7F && b <= 0x9F)) return std::nullopt;
    // Latin-1 values are code points already: 0xE9 becomes U+00E9, two bytes in UTF-8.
    common::text::append_utf8(text, static_cast<char32_t>(b));
  }
  return common::text::trim(text);
}

// A missing key, a value that is not a string and a blank string all give nullopt.
std::optional<std::string> text_field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text = clip(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

Kept Kept::from_parts(std::vector<PresetPart> parts, std::optional<std::string> multi) {
  // Cut before init names are dropped, so a real part behind the 64th is not considered.
  if (parts.size() > max_parts) parts.resize(max_parts);

  std::vector<PresetPart> kept;
  const bool any_real =
      std::any_of(parts.begin(), parts.end(), [](const PresetPart& p) { return !is_init_name(p.name); });
  // Parts named "Init", "Bass", "Init", "Lead" leave "Bass" as the main one and "Lead" in the
  // list. If all are init parts, the first stands for them.
  if (any_real) {
    for (auto& p : parts) {
      if (!is_init_name(p.name)) kept.push_back(std::move(p));
    }
  } else if (!parts.empty()) {
    kept.push_back(std::move(parts.front()));
  }

  Kept out;
  out.multi = std::move(multi);
  if (kept.empty()) return out;

  PresetPart& main = kept.front();
  // The part is told only when others were kept beside it.
  if (kept.size() > 1) out.part = main.part;
  out.name = std::move(main.name);
  out.author = std::move(main.author);
  out.description = std::move(main.description);
  out.category = std::move(main.category);
  out.tags = std::move(main.tags);
  out.path = std::move(main.path);
  out.library = std::move(main.library);
  // Starts at the second part, because the first has been moved from above.
  out.parts.assign(std::make_move_iterator(kept.begin() + 1), std::make_move_iterator(kept.end()));
  return out;
}

}  // namespace als_core::plugin_preset
