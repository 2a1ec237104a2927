/*
 * Splits, trims, folds, compares and joins UTF-8 text with ICU's help. The byte walkers step with
 * ICU's U8 macros, which report malformed bytes as a negative value, and slice the original by
 * offset so kept characters are copied unchanged. words() and prefix() build on characters(),
 * which cuts at the offsets from characterBounds(). Folding and composing go through UTF-16. The
 * collation locale is shared: setCollationLocale() stores it under a lock and raises a generation
 * number that makes each thread rebuild its collator in its next compareLocalized(), while
 * listed() reads it afresh.
 */
#include "ZuvirCore/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/listformatter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

namespace ZuvirCore::Text {

namespace {

bool isLineBreak(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab is a control character to Unicode, outside the space separator category, so it is tested by
// itself.
bool isHorizontalSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The first scalar of a UTF-8 text, or -1.
UChar32 firstScalar(std::string_view s) {
  if (s.empty()) return -1;
  int32_t i = 0;
  UChar32 c;
  // A malformed first sequence also leaves a negative value here, so callers test for below zero
  // to cover both cases.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

}  // namespace

// Byte offsets of the user-perceived characters, starting with 0 and ending with the text's size,
// so n characters give n + 1 offsets. An "e" followed by U+0301 takes three bytes but is one
// character: {0, 3}. Empty text gives {0}.
std::vector<std::uint32_t> characterBounds(std::string_view text) {
  std::vector<std::uint32_t> bounds{0};
  if (text.empty()) return bounds;
  // One break iterator per thread: making one costs far more than using it.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A failed creation leaves a null iterator for the life of the thread, and every later call
    // then takes the scalar fallback below.
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (it && U_SUCCESS(status)) {
    it->setText(ut, status);
    if (U_SUCCESS(status)) {
      // first() puts the iterator at 0, which is already in the list, so collecting starts with
      // next(). Over a UTF-8 UText the positions are byte offsets and need no conversion.
      for (int32_t end = (it->first(), it->next()); end != icu::BreakIterator::DONE; end = it->next())
        bounds.push_back(static_cast<std::uint32_t>(end));
      // Leave no pointer to the caller's text behind.
      static const icu::UnicodeString nothing;
      // The iterator goes on referring to the string it is given, so that string has to be static
      // and outlive the call.
      it->setText(nothing);
    }
  }
  utext_close(ut);
  // The result counts only if the last boundary reaches the end of the text; a missing iterator or
  // a failed status leaves just the leading 0 and falls through.
  if (bounds.size() > 1 && bounds.back() == text.size()) return bounds;
  // Without break rules: one character per scalar.
  bounds.assign(1, 0);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    // Moves at least one byte even on malformed input, so the loop ends and such bytes become
    // characters of their own.
    U8_NEXT(p, i, n, c);
    bounds.push_back(static_cast<std::uint32_t>(i));
  }
  return bounds;
}

std::vector<std::string> characters(std::string_view text) {
  const auto bounds = characterBounds(text);
  std::vector<std::string> out;
  // There is at least one bound even for empty text, so the subtraction cannot wrap.
  out.reserve(bounds.size() - 1);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) out.emplace_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
  return out;
}

// Counts characters, not bytes, so an accent or a joined emoji is never cut in half; a count past
// the end returns the whole text.
std::string prefix(std::string_view text, std::size_t count) {
  std::string out;
  const auto chars = characters(text);
  for (std::size_t i = 0; i < chars.size() && i < count; ++i) out += chars[i];
  return out;
}

// Strips spaces and tabs from both ends but stops at a line break or a malformed byte, both of
// which are kept.
std::string trimHorizontal(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || !isHorizontalSpace(c)) break;
    begin = i;
  }
  int32_t end = n;
  // Bounded by begin, so text made up of spaces, where begin has already reached n, comes out
  // empty.
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, 0, i, c);
    if (c < 0 || !isHorizontalSpace(c)) break;
    end = i;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

namespace {
// The invisible direction marks, embeddings, overrides and isolates, which can make a name display
// in another order than it is stored.
bool reordersText(UChar32 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

// Makes direction controls visible by writing their code point: U+202E becomes the ten characters
// ⟨U+202E⟩ wait.
std::string shownName(std::string_view name) {
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto n = static_cast<int32_t>(name.size());
  std::string out;
  out.reserve(name.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0 && reordersText(c)) {
      // The matched code points all lie below 0x10000, so four hex digits and the terminator fit.
      char code[8];
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
      out += "\u27E8U+";
      out += code;
      out += "\u27E9";
    } else {
      // Copies the original bytes, malformed ones included, rather than encoding the scalar again.
      out.append(name.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
  }
  return out;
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
      // A run of breaks finds the piece empty after the first one and adds nothing, so "a\r\n\nb"
      // becomes "a b" with a single space.
      if (!piece.empty()) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
        piece.clear();
      }
      continue;
    }
    piece.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
  }
  // The last piece has no break after it to flush it.
  if (!piece.empty()) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  // Only the outer ends are trimmed; spaces around an inner break stay beside the one that was
  // added.
  return trimHorizontal(joined);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (auto& ch : characters(text)) {
    // A whole character is judged by its first scalar, so combining marks stay with their base,
    // and CR LF, being one character, separates words once.
    const UChar32 c = firstScalar(ch);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has no specified content; clearing it gives the next word an empty
      // start.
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
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  // Pure ASCII needs no Unicode tables, so it is lowered in place without the trip through UTF-16.
  if (ascii) {
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same for every user; under Turkish rules "I" would become
  // a dotless i.
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

// The result can be longer than the input: "ß" becomes "SS".
std::string upper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool isEmoji(std::string_view character) {
  const UChar32 first = firstScalar(character);
  if (first < 0) return false;
  if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) return true;
  // A keycap such as "1" with U+20E3 starts with a plain digit, so its first scalar alone would
  // not show it to be an emoji.
  if (character.find("\xE2\x83\xA3") != std::string_view::npos) return true;  // U+20E3, a keycap
  // Digits, "#", "*" and old text symbols such as © carry the Emoji
  // property but draw as text; they all lie below U+238C.
  return u_hasBinaryProperty(first, UCHAR_EMOJI) && first > 9100;
}

namespace {

bool isASCII(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Builds a key for loose matching: folds case, decomposes, drops the accents, maps width forms if
// asked, and composes again. "É" becomes "é", then "e" with U+0301, then "e".
std::string folded(std::string_view text, bool width) {
  // ASCII has no diacritics and no width forms: case is all there is.
  if (isASCII(text)) return lower(text);
  UErrorCode status = U_ZERO_ERROR;
  // The three lookups share one status, and ICU calls return at once when it already holds a
  // failure, so the single check below covers them before any pointer is used.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString u = unicode(text);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  // Without normalization data the text is still case-folded, but keeps its accents and width
  // forms.
  if (U_FAILURE(status)) {
    std::string out;
    u.toUTF8String(out);
    return out;
  }
  const icu::UnicodeString decomposed = nfd->normalize(u, status);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    // Steps over one or two UTF-16 units, so a surrogate pair is read once as a whole scalar.
    i = decomposed.moveIndex32(i, 1);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    if (width) {
      const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
      icu::UnicodeString mapped;
      // Only wide and narrow forms are mapped, so fullwidth "ａ" becomes "a" while "²" stays as it
      // is. The mapping replaces the scalar, hence the jump past the append below.
      if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getRawDecomposition(c, mapped)) {
        kept += mapped;
        continue;
      }
    }
    kept.append(c);
  }
  // Puts back together what the decomposition split but the mark filter left, such as Hangul
  // syllables.
  const icu::UnicodeString composed = nfc->normalize(kept, status);
  std::string out;
  (U_FAILURE(status) ? kept : composed).toUTF8String(out);
  return out;
}

// Copies the scalars that keep accepts. A malformed sequence is offered to it as U+FFFD and, if
// accepted, written as that character, so the output is well-formed either way.
template <typename Keep>
std::string filtered(std::string_view text, Keep keep) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      if (keep(0xFFFD)) out += "\xEF\xBF\xBD";
      continue;
    }
    if (keep(static_cast<char32_t>(c))) out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
  }
  return out;
}

}  // namespace

std::string fold(std::string_view text) { return folded(text, true); }
std::string foldKeepingWidth(std::string_view text) { return folded(text, false); }

bool isLetterOrNumber(char32_t scalar) {
  if (scalar < 0x80) return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') || (scalar >= '0' && scalar <= '9');
  // Covers letters and numbers of every script, including letter-like numerals and fractions such
  // as "½".
  return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Wider than decimal digits: "²" and "½" count too.
bool isNumber(char32_t scalar) { return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_N_MASK) != 0; }
bool isLowercase(char32_t scalar) { return u_isULowercase(static_cast<UChar32>(scalar)); }
bool isUppercase(char32_t scalar) { return u_isUUppercase(static_cast<UChar32>(scalar)); }

bool isLetter(char32_t scalar) { return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_L_MASK) != 0; }

bool isWhiteSpace(char32_t scalar) {
  // ASCII's white space is tab to carriage return and the space; asked for
  // every character of every name a scan keys, it is answered here.
  if (scalar < 0x80) return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20;
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

std::string lettersAndNumbers(std::string_view text) { return filtered(text, isLetterOrNumber); }

// Malformed input survives here as U+FFFD, which is not white space, whereas lettersAndNumbers()
// drops it.
std::string withoutWhiteSpace(std::string_view text) {
  return filtered(text, [](char32_t c) { return !isWhiteSpace(c); });
}

// Unlike trimHorizontal(), this also removes line breaks at the ends.
std::string trim(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, 0, i, c);
    if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
    end = i;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string composed(std::string_view text) {
  // ASCII is already in composed form. The failures below return the input unchanged as well, so a
  // caller always gets its text.
  if (isASCII(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString out = nfc->normalize(unicode(text), status);
  std::string utf8;
  if (U_FAILURE(status)) return std::string(text);
  out.toUTF8String(utf8);
  return utf8;
}

std::u32string scalars(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  std::u32string out;
  // A scalar takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, n, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string utf8(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) {
    uint8_t buf[4];
    int32_t len = 0;
    // Surrogates and values past U+10FFFF are replaced first, because U8_APPEND_UNSAFE does no
    // checking; what is left fits the four-byte buffer.
    const UChar32 scalar = (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? 0xFFFD : static_cast<UChar32>(c);
    U8_APPEND_UNSAFE(buf, len, scalar);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
  }
  return out;
}

std::string repairedUTF8(std::string_view bytes) {
  // An ASCII byte is a whole character on its own, so a leading run of them
  // comes through as it is; only the rest is decoded and encoded again. Most
  // texts are ASCII throughout and are merely copied.
  const auto ascii = std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const auto plain = static_cast<std::size_t>(ascii - bytes.begin());
  if (plain == bytes.size()) return std::string(bytes);
  std::string out(bytes.substr(0, plain));
  out += utf8(scalars(bytes.substr(plain)));
  return out;
}

}  // namespace ZuvirCore::Text

namespace ZuvirCore::Text {

namespace {

// Guards collationLocaleID, which any thread may read while another sets it.
std::mutex collationLock;
std::string collationLocaleID;  // empty: the process's locale
// Starts at 1 while a thread's cache starts at 0, so the first comparison on each thread builds a
// collator.
std::atomic<std::uint64_t> collationGeneration{1};

std::unique_ptr<icu::Collator> makeCollator() {
  std::string id;
  {
    // Held just long enough to copy the name; creating the collator happens outside the lock.
    std::lock_guard lock(collationLock);
    id = collationLocaleID;
  }
  const icu::Locale locale = id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) {
    // ICU does nothing when handed a failed status, so it has to be reset before the root locale
    // is tried.
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) collator.reset();
  }
  if (collator) {
    // Secondary strength ignores case but tells accents apart, and numeric collation puts "Kit 2"
    // before "Kit 10".
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }
  return collator;
}

}  // namespace

std::weak_ordering compareLocalized(std::string_view a, std::string_view b) {
  // Each thread keeps its own collator, rebuilt when the locale changes.
  struct Cached {
    std::uint64_t generation = 0;
    std::unique_ptr<icu::Collator> collator;
  };
  thread_local Cached cached;
  // Read before the locale itself: if the locale changes in between, the cache carries the older
  // number and is merely rebuilt once more at the next comparison.
  const std::uint64_t generation = collationGeneration.load(std::memory_order_acquire);
  if (cached.generation != generation) {
    cached.collator = makeCollator();
    // Recorded even when no collator could be made, so the failure is not retried for each
    // comparison until the locale changes.
    cached.generation = generation;
  }
  if (!cached.collator) {
    // No collation data at all: folded texts in scalar order.
    const auto x = fold(a), y = fold(b);
    return x < y ? std::weak_ordering::less : x > y ? std::weak_ordering::greater : std::weak_ordering::equivalent;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      cached.collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return r == UCOL_LESS ? std::weak_ordering::less
         : r == UCOL_GREATER ? std::weak_ordering::greater
                             : std::weak_ordering::equivalent;
}

void setCollationLocale(std::string_view localeID) {
  {
    std::lock_guard lock(collationLock);
    collationLocaleID = std::string(localeID);
  }
  // Raised after the name is stored, so a thread that sees the new number also finds the new
  // locale.
  collationGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Joins the items the way the collation locale writes a list, which in English puts "and" before
// the last one.
std::string listed(const std::vector<std::string>& items) {
  std::string id;
  {
    std::lock_guard lock(collationLock);
    id = collationLocaleID;
  }
  const icu::Locale locale = id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(locale, status));
  std::vector<icu::UnicodeString> parts;
  parts.reserve(items.size());
  for (const auto& item : items) parts.push_back(unicode(item));
  icu::UnicodeString out;
  if (U_SUCCESS(status) && formatter)
    formatter->format(parts.data(), static_cast<int32_t>(parts.size()), out, status);
  if (!formatter || U_FAILURE(status)) {
    // Drops whatever a failed format may have written before the items are joined with plain
    // commas.
    out.remove();
    for (std::size_t i = 0; i < parts.size(); ++i) out.append(i ? icu::UnicodeString(", ") : icu::UnicodeString()).append(parts[i]);
  }
  std::string bytes;
  out.toUTF8String(bytes);
  return bytes;
}

}  // namespace ZuvirCore::Text
