#pragma once
// The wheel core's one text module, over ICU, so every rule about
// "characters", white space and emoji reads the same: a character is an
// extended grapheme cluster; line breaks are LF, VT, FF, CR, NEL, U+2028 and
// U+2029; horizontal white space is tab and the Unicode space separators.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore::Text {

// The user-perceived characters of a UTF-8 text, in order.
std::vector<std::string> characters(std::string_view text);
// The first `count` characters.
std::string prefix(std::string_view text, std::size_t count);
// Horizontal white space trimmed from both ends.
std::string trimHorizontal(std::string_view text);
// Split at line breaks, empty pieces dropped, joined with single blanks,
// trimmed of horizontal white space: a one-line label or name.
std::string oneLine(std::string_view text);
// The words of a text: split at characters whose first scalar is white
// space (line breaks included), empty pieces dropped.
std::vector<std::string> words(std::string_view text);
// Full Unicode lower case, without locale rules.
std::string lower(std::string_view text);
// Whether a character (one grapheme cluster) counts as an emoji for a face.
bool isEmoji(std::string_view character);

}  // namespace ZuvirCore::Text
