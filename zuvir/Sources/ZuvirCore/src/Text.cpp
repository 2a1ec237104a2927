/*
 * Offers text helpers on UTF-8 that work on whole user-visible characters or code points instead
 * of bytes. Splitting into characters is the base for cutting to a length and for splitting into
 * words; trimming and joining lines walk the bytes directly with ICU's macros. Results are new
 * strings, so the input need not live on.
 */
#include "ZuvirCore/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace ZuvirCore::Text {

namespace {

bool isLineBreak(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isHorizontalSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The first scalar of a UTF-8 text, or -1.
UChar32 firstScalar(std::string_view s) {
  if (s.empty()) return -1;
  int32_t i = 0;
  UChar32 c;
  // Yields a negative value for an ill-formed sequence, so callers test for below zero and need no
  // separate check.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

}  // namespace

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  // The root locale keeps the boundaries independent of the user's language settings.
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    // Without break rules, fall back to one character per scalar.
    for (int32_t i = 0; i < u.length();) {
      // Steps over a surrogate pair as one, so a scalar above U+FFFF is not torn apart.
      const int32_t next = u.moveIndex32(i, 1);
      std::string piece;
      u.tempSubStringBetween(i, next).toUTF8String(piece);
      out.push_back(std::move(piece));
      i = next;
    }
    return out;
  }
  // The iterator refers to the string without owning it, so the string must live until the loop
  // ends.
  it->setText(u);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    std::string piece;
    u.tempSubStringBetween(start, end).toUTF8String(piece);
    out.push_back(std::move(piece));
  }
  return out;
}

std::string prefix(std::string_view text, std::size_t count) {
  std::string out;
  const auto chars = characters(text);
  // Counts whole characters, so an emoji made of several scalars is kept or dropped as one.
  for (std::size_t i = 0; i < chars.size() && i < count; ++i) out += chars[i];
  return out;
}

std::string trimHorizontal(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An ill-formed byte is no space: trimming stops there and the byte is kept.
    if (c < 0 || !isHorizontalSpace(c)) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    // Moves the index back to the start of the previous code point, which becomes the new end if
    // that was a space.
    U8_PREV(p, 0, i, c);
    if (c < 0 || !isHorizontalSpace(c)) break;
    end = i;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string oneLine(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  std::string joined, piece;
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0 && isLineBreak(c)) {
      // Empty lines add nothing, so "a\r\n\nb" becomes "a b" with a single space. Spaces inside a
      // line stay as they are; only the outer ones are trimmed at the end.
      if (!piece.empty()) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
        piece.clear();
      }
      continue;
    }
    piece.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
  }
  if (!piece.empty()) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return trimHorizontal(joined);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (auto& ch : characters(text)) {
    const UChar32 c = firstScalar(ch);
    // The first scalar decides for the whole character, which also covers "\r\n", a single
    // character here.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!word.empty()) out.push_back(std::move(word));
      // The string was just moved from; clearing it gives it a known state again.
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

std::string lower(std::string_view text) {
  bool ascii = true;
  // Pure ASCII, the quick path, needs no conversion to UTF-16 and back.
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

bool isEmoji(std::string_view character) {
  const UChar32 first = firstScalar(character);
  if (first < 0) return false;
  // Scalars drawn as emoji by default pass at once. A keycap such as "1" plus U+20E3 starts with a
  // digit and needs the next test.
  if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) return true;
  if (character.find("\xE2\x83\xA3") != std::string_view::npos) return true;  // U+20E3, a keycap
  // Digits, "#", "*" and old text symbols such as © carry the Emoji
  // property but draw as text; they all lie below U+238C.
  return u_hasBinaryProperty(first, UCHAR_EMOJI) && first > 9100;
}

}  // namespace ZuvirCore::Text
