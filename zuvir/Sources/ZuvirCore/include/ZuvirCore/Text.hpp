#pragma once
// The wheel core's one text module, over ICU, so every rule about
// "characters", white space and emoji reads the same: a character is an
// extended grapheme cluster; line breaks are LF, VT, FF, CR, NEL, U+2028 and
// U+2029; horizontal white space is tab and the Unicode space separators.
// Every comparable form of a name (role keys, plug-in name keys, maker
// names) is built from the folding and filtering pieces here.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore::Text {

// The user-perceived characters of a UTF-8 text, in order.
std::vector<std::string> characters(std::string_view text);
// Where they begin, as byte offsets, followed by the text's length: n + 1
// offsets for n characters (just 0 for the empty text).
std::vector<std::uint32_t> characterBounds(std::string_view text);
// The first `count` characters.
std::string prefix(std::string_view text, std::size_t count);
// Horizontal white space trimmed from both ends.
std::string trimHorizontal(std::string_view text);
// Split at line breaks, empty pieces dropped, joined with single blanks,
// trimmed of horizontal white space: a one-line label or name.
std::string oneLine(std::string_view text);
// A file's name as shown: every control that reorders text around it (the
// marks ALM, LRM and RLM, the embeddings and overrides LRE to RLO, the
// isolates LRI to PDI) appears as its code point, "⟨U+202E⟩", instead of
// acting, so "evil\u202Egda.FX.adg" cannot pass for "evilXF.adg".
std::string shownName(std::string_view name);
// The words of a text: split at characters whose first scalar is white
// space (line breaks included), empty pieces dropped.
std::vector<std::string> words(std::string_view text);
// Full Unicode lower case, without locale rules.
std::string lower(std::string_view text);
// Full Unicode upper case, without locale rules ("ß" becomes "SS").
std::string upper(std::string_view text);
// Whether a character (one grapheme cluster) counts as an emoji for a face.
bool isEmoji(std::string_view character);

// Folding without locale: letter case (full case folding, so upper case
// becomes lower case), diacritics (non-spacing marks after canonical
// decomposition) and character width (wide and narrow compatibility forms
// become their ordinary forms). The result is in composed form.
std::string fold(std::string_view text);
// The same folding of case and diacritics, widths kept.
std::string foldKeepingWidth(std::string_view text);
// Only the scalars that are letters or numbers (Unicode general categories
// L and N), in order.
std::string lettersAndNumbers(std::string_view text);
bool isLetterOrNumber(char32_t scalar);
// Unicode general category L.
bool isLetter(char32_t scalar);
// Unicode general category N.
bool isNumber(char32_t scalar);
// The Lowercase and Uppercase properties.
bool isLowercase(char32_t scalar);
bool isUppercase(char32_t scalar);
// The Unicode White_Space property (line breaks included).
bool isWhiteSpace(char32_t scalar);
// White space and line breaks trimmed from both ends.
std::string trim(std::string_view text);
// Every white-space scalar removed, wherever it stands.
std::string withoutWhiteSpace(std::string_view text);

// Canonical composition (NFC): canonically equivalent texts become equal.
std::string composed(std::string_view text);

// Orders names as a file browser lists them: letter case ignored, accents
// not, digits compared by their numeric value ("alpha 2" before "Alpha 10"),
// by the collation rules of the collation locale.
std::weak_ordering compareLocalized(std::string_view a, std::string_view b);
// The collation locale: the process's own (from its environment) until a
// locale id such as "en_US" is set; the empty id goes back to the process's.
void setCollationLocale(std::string_view localeID);

// The items joined as a sentence's list ("A, B, and C" in en_US) by the
// rules of the collation locale, the user's own unless one is set.
std::string listed(const std::vector<std::string>& items);

// The Unicode scalars of a UTF-8 text; invalid sequences become U+FFFD.
std::u32string scalars(std::string_view text);
std::string utf8(std::u32string_view scalars);
// The text with invalid UTF-8 sequences replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

}  // namespace ZuvirCore::Text
