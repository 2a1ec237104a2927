/*
 * Reads the codes, names and role that identify a plug-in from the bytes of fxp, vstpreset and
 * aupreset files. fxp and aupreset take bytes already in memory, while vstpreset pulls what it
 * needs through a read function: first the head with the class ID, then the chunk list, then the
 * info text with its attributes. Data that fails the format checks gives no header, but missing
 * optional details only leave their fields empty. FourCC gives the codes one text form, so that
 * codes from different kinds of file can be compared.
 */
#include "ZuvirCore/PresetParser.hpp"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <limits>
#include <memory>

#include "library/Entities.hpp"
#include "library/TextScan.hpp"
#include "ZuvirCore/PluginRoleTable.hpp"
#include "ZuvirCore/PropertyList.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Valid only for characters isHexDigit accepts. Setting bit 0x20 makes letters lower case, so 'B'
// and 'b' both give 11.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

std::string asciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The low 32 bits of a 64-bit number as a four-character code.
std::string codeText(std::int64_t value) { return FourCC::string(static_cast<std::uint32_t>(value & 0xFFFFFFFF)); }

using TextScan::firstMatch;

// Compiled once per pattern text; RE2 objects are safe to share between threads.
struct Pattern {
  explicit Pattern(const std::string& text) : re(text, TextScan::quiet()) {}
  RE2 re;
};

// id=Q<id>Q, white space, value=Q…Q. The two attributes every VST 3 preset
// is asked for are compiled once; any other id on each call.
std::shared_ptr<const Pattern> attributePattern(std::string_view id, char quote) {
  const auto build = [](std::string_view name, char q) {
    const std::string qs(1, q);
    // The id is quoted so that its characters match literally, and the value ends at the next
    // quote of the same kind.
    return std::make_shared<const Pattern>("id=" + qs + RE2::QuoteMeta(name) + qs + "\\s+value=" + qs + "[^" + qs + "]*" + qs);
  };
  static const std::array<std::shared_ptr<const Pattern>, 4> known{build("PlugInName", '\''), build("PlugInName", '"'),
                                                                   build("PlugInCategory", '\''), build("PlugInCategory", '"')};
  // Names sit at 0 and 1, categories at 2 and 3, the double-quoted form second: a double-quoted
  // category is 2 + 1 = 3.
  const std::size_t second = quote == '"' ? 1 : 0;
  if (id == "PlugInName") return known[second];
  if (id == "PlugInCategory") return known[2 + second];
  return build(id, quote);
}

// --- Audio Unit presets ----------------------------------------------------------

struct AUCodes {
  std::optional<std::int64_t> type, subtype, manufacturer;
};

// A number under `key`: an integer, or a real by its whole part.
std::optional<std::int64_t> plistNumber(const PropertyList& dict, std::string_view key) {
  const auto node = dict.member(key);
  if (!node) return std::nullopt;
  if (const auto integer = node->integer()) return integer;
  // Converting a real beyond the 64-bit range is undefined, so the bounds stay just inside it; NaN
  // fails both comparisons.
  if (const auto real = node->real(); real && *real > -9.2e18 && *real < 9.2e18) return static_cast<std::int64_t>(*real);
  return std::nullopt;
}

std::optional<AUCodes> fromPropertyList(std::string_view bytes) {
  const auto root = PropertyList::parse(bytes);
  // Only this result sends aupreset to fromText. A dictionary that lacks the codes comes back with
  // empty fields instead.
  if (!root || root->kind() != PropertyList::Kind::dictionary) return std::nullopt;
  return AUCodes{plistNumber(*root, "type"), plistNumber(*root, "subtype"), plistNumber(*root, "manufacturer")};
}

// A text cut by the size limit is no property list any more; its codes are
// still found by their key and integer elements.
AUCodes fromText(std::string_view bytes) {
  static const Pattern type("<key>type</key>\\s*<integer>-?[0-9]+</integer>");
  static const Pattern subtype("<key>subtype</key>\\s*<integer>-?[0-9]+</integer>");
  static const Pattern manufacturer("<key>manufacturer</key>\\s*<integer>-?[0-9]+</integer>");
  const std::string text = Text::repairedUTF8(bytes);
  const auto number = [&](const Pattern& p) -> std::optional<std::int64_t> {
    const auto match = firstMatch(p.re, text);
    if (!match) return std::nullopt;
    // The pattern guarantees the tag is there; 9 is the length of "<integer>".
    auto digits = match->substr(match->find("<integer>") + 9);
    digits = digits.substr(0, digits.find('<'));
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits counts as missing and is not clipped.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  return {number(type), number(subtype), number(manufacturer)};
}

}  // namespace

// The highest byte comes first: 0x61756678 becomes "aufx".
std::string FourCC::string(std::uint32_t code) {
  const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                         static_cast<char>(code)};
  return string(std::string_view(bytes, 4));
}

// Four printable ASCII bytes stay as they are. Otherwise the code is "#" and eight hex digits, so
// 00 41 42 43 gives "#00414243"; its nine characters cannot collide with a plain code. Any other
// length gives an empty string.
std::string FourCC::string(std::string_view bytes) {
  if (bytes.size() != 4) return {};
  bool printable = true;
  for (const char c : bytes) printable = printable && c >= 0x20 && c <= 0x7E;
  if (printable) return std::string(bytes);
  static const char* hex = "0123456789ABCDEF";
  std::string out = "#";
  for (const char c : bytes) {
    // A plain char may be negative, and shifting it would then give a negative index into hex.
    const auto b = static_cast<unsigned char>(c);
    out += hex[b >> 4];
    out += hex[b & 0x0F];
  }
  return out;
}

std::optional<std::string> PresetParser::cleaned(std::string_view value) {
  // Decoding comes first so that trimming sees the characters the entities stand for.
  const std::string text = Text::trimHorizontal(Entities::decode(value));
  if (text.empty()) return std::nullopt;
  return PluginRoleTable::capped(text);
}

std::optional<PresetHeader> PresetParser::fxp(std::string_view bytes) {
  // The code fills bytes 16 to 19, hence the minimum of 20.
  if (bytes.size() < 20 || bytes.substr(0, 4) != "CcnK") return std::nullopt;
  const auto magic = bytes.substr(8, 4);
  if (magic != "FxCk" && magic != "FPCh" && magic != "FxBk" && magic != "FBCh") return std::nullopt;
  PresetHeader header;
  header.code = FourCC::string(bytes.substr(16, 4));
  return header;
}

std::optional<PresetHeader> PresetParser::vstpreset(const ReadFunction& read) {
  const std::string head = read(0, 48);
  // 40 bytes reach the end of the class ID. The list offset needs all 48, so a file cut in between
  // still yields its codes, without name or role.
  if (head.size() < 40 || head.compare(0, 4, "VST3") != 0) return std::nullopt;
  const std::string classID = asciiUpper(Text::repairedUTF8(head.substr(8, 32)));
  // Repairing broken bytes may change the length, so it is checked again before the digits are.
  if (classID.size() != 32) return std::nullopt;
  for (const char c : classID)
    if (!isHexDigit(c)) return std::nullopt;
  PresetHeader header;
  header.classID = classID;
  const auto codes = decodeClassID(classID);
  header.code = codes.code;
  header.manufacturer = codes.manufacturer;
  if (head.size() >= 48)
    if (const auto info = infoChunk(read, int64LE(head, 40))) {
      header.name = xmlAttribute("PlugInName", *info);
      if (const auto category = xmlAttribute("PlugInCategory", *info)) header.role = vst3Role(*category);
    }
  return header;
}

// Two layouts carry codes. After "VST" the code is in bytes 3 to 6, so an ID starting
// 56535441424344 gives "ABCD" and no manufacturer. After the other prefix the manufacturer is in
// bytes 8 to 11 and the code in 12 to 15. Any other ID gives no codes, yet vstpreset still keeps
// the ID itself.
PresetParser::ClassCodes PresetParser::decodeClassID(std::string_view classID) {
  const std::string bytes = hexBytes(classID);
  if (bytes.size() != 16) return {};
  const std::string_view b(bytes);
  if (b.substr(0, 3) == "VST") return {FourCC::string(b.substr(3, 4)), std::nullopt};
  if (b.substr(0, 4) == "\xAB\xCD\xEF\x01") return {FourCC::string(b.substr(12, 4)), FourCC::string(b.substr(8, 4))};
  return {};
}

// One bad digit empties the whole result, which decodeClassID then rejects by length. An odd last
// digit is ignored: "4142F" gives "AB".
std::string PresetParser::hexBytes(std::string_view text) {
  if (text.size() < 2) return {};
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    if (!isHexDigit(text[i]) || !isHexDigit(text[i + 1])) return {};
    out += static_cast<char>(hexValue(text[i]) << 4 | hexValue(text[i + 1]));
  }
  return out;
}

std::int64_t PresetParser::int64LE(std::string_view bytes, std::size_t at) {
  // The first test keeps the subtraction from wrapping. Callers reject negative values, so -1
  // serves as the failure result.
  if (at > bytes.size() || bytes.size() - at < 8) return -1;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int64_t>(v);
}

std::uint32_t PresetParser::uint32LE(std::string_view bytes, std::size_t at) {
  // infoChunk refuses a count of 0, so a short read ends there.
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::optional<std::string> PresetParser::infoChunk(const ReadFunction& read, std::int64_t listOffset) {
  constexpr std::int64_t kEntrySize = 20, kMaxEntries = 32, kMaxInfo = 65536;
  // An offset below 48 would point into the head, and the upper bound keeps listOffset + 8 from
  // overflowing.
  if (listOffset < 48 || listOffset > std::numeric_limits<std::int64_t>::max() - 8) return std::nullopt;
  const std::string list = read(listOffset, 8);
  if (list.size() != 8 || list.compare(0, 4, "List") != 0) return std::nullopt;
  const std::uint32_t count = uint32LE(list, 4);
  // The cap holds the next read to 32 * 20 = 640 bytes, whatever count the file claims.
  if (count < 1 || count > kMaxEntries) return std::nullopt;
  const std::string entries = read(listOffset + 8, count * kEntrySize);
  if (entries.size() != count * kEntrySize) return std::nullopt;
  for (std::size_t at = 0; at < entries.size(); at += kEntrySize) {
    if (entries.compare(at, 4, "Info") != 0) continue;
    // An entry is a 4-byte name, an 8-byte offset and an 8-byte size. The first "Info" entry
    // decides: if its numbers are out of range, later ones are not tried.
    const std::int64_t offset = int64LE(entries, at + 4), size = int64LE(entries, at + 12);
    if (offset < 0 || size < 1 || size > kMaxInfo) return std::nullopt;
    const std::string info = read(offset, size);
    // A chunk cut short is still used, as the attributes may lie in the part that was read.
    if (info.empty()) return std::nullopt;
    return Text::repairedUTF8(info);
  }
  return std::nullopt;
}

std::optional<std::string> PresetParser::xmlAttribute(std::string_view id, std::string_view text) {
  for (const char quote : {'\'', '"'}) {
    const std::string q(1, quote);
    const std::string value = "value=" + q;
    const auto pattern = attributePattern(id, quote);
    const auto match = firstMatch(pattern->re, text);
    if (!match) continue;
    const std::size_t at = match->find(value);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + value.size();
    // The match ends with the closing quote, which the extra 1 removes. For id="PlugInName"
    // value="Lead" the match has 28 characters and start is 23, leaving 4: "Lead". A blank value
    // ends the search here, without trying the other quote.
    return cleaned(match->substr(start, match->size() - 1 - start));
  }
  return std::nullopt;
}

std::optional<ItemRole> PresetParser::vst3Role(std::string_view category) {
  const std::string lower = Text::lower(category);
  // Instruments are tested first, so a category naming both, such as "Fx|Instrument", is an
  // instrument.
  if (lower.find("instrument") != std::string::npos || lower.find("synth") != std::string::npos)
    return ItemRole::instrument;
  if (lower.starts_with("fx")) return ItemRole::effect;
  return std::nullopt;
}

std::optional<ItemRole> PresetParser::auRole(std::string_view type) { return ItemRole::fromAudioUnitType(type); }

std::optional<PresetHeader> PresetParser::aupreset(std::string_view bytes) {
  auto parsed = fromPropertyList(bytes);
  const AUCodes codes = parsed ? *parsed : fromText(bytes);
  // The subtype is the one code a header cannot do without. The test looks at the low 32 bits
  // because codeText keeps only those.
  if (!codes.subtype || (*codes.subtype & 0xFFFFFFFF) == 0) return std::nullopt;
  PresetHeader header;
  header.code = codeText(*codes.subtype);
  if (codes.manufacturer) header.manufacturer = codeText(*codes.manufacturer);
  if (codes.type) {
    header.auType = codeText(*codes.type);
    header.role = auRole(*header.auType);
  }
  return header;
}

}  // namespace ZuvirCore
