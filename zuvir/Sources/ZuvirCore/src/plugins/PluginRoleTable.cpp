/*
 * Maps plug-in names to instrument or effect roles, and reads such roles from VST3 module info
 * text. add records a role under the full name key and under a family key with the version
 * removed. Lookup by name tries the full key, then the family; lookup by item tries the full key,
 * then a list of endings, and does not use the family. The module info is cleaned up into plain
 * JSON before its classes are read.
 */
#include "ZuvirCore/PluginRoleTable.hpp"

#include <re2/re2.h>

#include <array>

#include "text/Json.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

// An instrument stays an instrument: one plug-in that offers an effect
// build as well must not turn the instrument's entry into an effect.
void record(std::map<std::string, ItemRole, std::less<>>& map, std::string key, ItemRole role) {
  const auto [it, inserted] = map.try_emplace(std::move(key), role);
  if (!inserted && it->second != ItemRole::instrument) it->second = role;
}

// A name that is nothing but a version, such as "v2", would strip to empty text, so the full name
// then stands as its own family.
std::string familyKey(std::string_view name) {
  const std::string family = PluginRoleTable::withoutVersion(name);
  return PluginRoleTable::roleKey(family.empty() ? name : std::string_view(family));
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Dropping the last `count` user-perceived characters of a text.
std::string dropLastCharacters(std::string_view text, std::size_t count) {
  const auto chars = Text::characters(text);
  std::string out;
  // Adding to i instead of subtracting from the size avoids unsigned wrap-around: a count beyond
  // the length gives empty text.
  for (std::size_t i = 0; i + count < chars.size(); ++i) out += chars[i];
  return out;
}

}  // namespace

std::string PluginRoleTable::roleKey(std::string_view name) { return Text::lettersAndNumbers(Text::foldKeepingWidth(name)); }

void PluginRoleTable::add(std::string_view name, ItemRole role) {
  std::string key = roleKey(name);
  if (key.empty()) return;
  record(byName, std::move(key), role);
  // "Foo 2" is also recorded under the family of "Foo", which is how a lookup of an unrecorded
  // "Foo 3" still finds a role.
  if (std::string family = familyKey(name); !family.empty()) record(byFamily, std::move(family), role);
}

std::optional<ItemRole> PluginRoleTable::role(std::string_view name) const {
  if (const auto it = byName.find(roleKey(name)); it != byName.end()) return it->second;
  const std::string family = familyKey(name);
  if (family.empty()) return std::nullopt;
  if (const auto it = byFamily.find(family); it != byFamily.end()) return it->second;
  return std::nullopt;
}

std::optional<ItemRole> PluginRoleTable::role(const LaunchItem& item) const {
  // Items of other kinds keep the role they carry; the table has no say over them.
  if (item.kind != ItemKind::plugin) return item.role;
  if (const auto it = byName.find(roleKey(item.name)); it != byName.end()) return it->second;
  static constexpr std::array<std::string_view, 8> suffixes{" fx", " (fx)", " effect", " mono", " stereo", " (mono)", " (stereo)", " x64"};
  const std::string lowered = Text::lower(item.name);
  for (const std::string_view suffix : suffixes) {
    if (!lowered.ends_with(suffix)) continue;
    // The suffixes are plain ASCII, so their size in bytes is also the number of characters to
    // drop. The cut is made on the original name because lowering can change a text's length.
    const auto it = byName.find(roleKey(dropLastCharacters(item.name, suffix.size())));
    if (it == byName.end()) continue;
    const bool effectSuffix = suffix.find("fx") != std::string_view::npos || suffix.find("effect") != std::string_view::npos;
    // An effect ending overrides the base name's role, the others inherit it: with "Foo" known as
    // an instrument, "Foo FX" is an effect and "Foo Mono" an instrument. The base name must be
    // known in either case.
    return effectSuffix ? ItemRole(ItemRole::effect) : it->second;
  }
  return std::nullopt;
}

std::vector<LaunchItem> PluginRoleTable::applying(const std::vector<LaunchItem>& items) const {
  if (isEmpty()) return items;
  std::vector<LaunchItem> out = items;
  // A role already on an item wins over the table, and a plug-in the table does not know stays
  // without one.
  for (auto& item : out)
    if (item.kind == ItemKind::plugin && !item.role) item.role = role(item);
  return out;
}

std::string PluginRoleTable::capped(std::string_view text) {
  // Scalars start at every byte that is not a UTF-8 continuation byte.
  std::size_t scalars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Tested at the first byte of the scalar after the limit, so the cut never splits a scalar,
    // and a text of exactly maxNameLength scalars is returned whole.
    if (scalars == maxNameLength) return std::string(text.substr(0, i));
    ++scalars;
  }
  return std::string(text);
}

bool PluginRoleTable::isLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Works backwards from the end: "Foo v1.2.3" loses "3", ".2", ".1" with its dot handled per step,
// then the "v" and the space, leaving "Foo".
std::u32string PluginRoleTable::stripVersion(std::u32string_view body) {
  std::size_t cut = body.size();
  while (cut > 0 && isDigit(body[cut - 1])) --cut;
  // Without a trailing digit there is no version, and the text comes back untouched, trailing
  // separators included.
  if (cut == body.size()) return std::u32string(body);
  while (cut > 0) {
    const char32_t before = body[cut - 1];
    // A dot belongs to the version only with a digit in front of it: "Foo.2" becomes "Foo.", not
    // "Foo".
    if (before == '.' && cut >= 2 && isDigit(body[cut - 2])) {
      --cut;
      while (cut > 0 && isDigit(body[cut - 1])) --cut;
      continue;
    }
    if (before == 'v' || before == 'V') --cut;
    break;
  }
  while (cut > 0 && (Text::isWhiteSpace(body[cut - 1]) || body[cut - 1] == '_' || body[cut - 1] == '-')) --cut;
  return std::u32string(body.substr(0, cut));
}

std::string PluginRoleTable::withoutVersion(std::string_view text) {
  const std::u32string s = Text::scalars(text);
  std::size_t bodyEnd = s.size();
  // One final line break, with CR LF counted as one, is set aside and put back after the strip:
  // "Foo 2" plus a line feed becomes "Foo" plus a line feed. Left in place, it would hide the
  // digits from stripVersion.
  if (bodyEnd > 0 && isLineBreak(s[bodyEnd - 1])) {
    --bodyEnd;
    if (s[bodyEnd] == 0x0A && bodyEnd > 0 && s[bodyEnd - 1] == 0x0D) --bodyEnd;
  }
  const std::u32string_view all(s);
  return Text::utf8(stripVersion(all.substr(0, bodyEnd))) + Text::utf8(all.substr(bodyEnd));
}

std::vector<PluginRoleTable::VST3Class> PluginRoleTable::vst3Classes(std::string_view moduleInfo) {
  // Both clean-ups run in linear time. A comment is a line whose first
  // non-blank characters are "//", up to the line's end; any of the seven
  // line breaks ends a line. A comment after data on the same line stays.
  static const RE2 commentLine(R"((?m)(^|[\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}])[ \t]*//[^\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}]*)");
  static const RE2 trailingComma(R"(,([\t\n\f\r\p{Z}]*[}\]]))");
  std::string text = Text::repairedUTF8(moduleInfo);
  RE2::GlobalReplace(&text, commentLine, R"(\1)");
  // Must follow the comment removal: a comma with a comment line between it and the closing
  // bracket is only matched once that line is blank.
  RE2::GlobalReplace(&text, trailingComma, R"(\1)");

  std::vector<VST3Class> out;
  const auto root = Json::parse(text);
  // Unreadable text gives the same empty list as a module without classes; callers cannot tell the
  // two apart.
  if (!root || !root->is_object()) return out;
  const Json::Value* classes = Json::member(*root, "Classes");
  if (!classes || !classes->is_array()) return out;
  for (const auto& entry : *classes) {
    if (!entry.is_object()) continue;
    if (Json::text(entry, "Category") != "Audio Module Class") continue;
    const auto name = Json::text(entry, "Name");
    if (!name) continue;
    std::string subCategories;
    if (const Json::Value* list = Json::member(entry, "Sub Categories"); list && list->is_array()) {
      std::string joined;
      bool allTexts = true;
      for (const auto& sub : *list) {
        // One element that is not text discards the whole list, so the class falls back to effect.
        if (!sub.is_string()) {
          allTexts = false;
          break;
        }
        if (!joined.empty()) joined += '|';
        joined += sub.get_ref<const std::string&>();
      }
      if (allTexts) subCategories = Text::lower(joined);
    }
    // "Instrument|Synth" gives an instrument; "Fx|Reverb", or no usable list at all, gives an
    // effect.
    const bool instrument = subCategories.find("instrument") != std::string::npos || subCategories.find("synth") != std::string::npos;
    out.push_back({capped(*name), Json::text(entry, "CID").value_or(""), instrument ? ItemRole::instrument : ItemRole::effect});
  }
  return out;
}

std::vector<std::pair<std::string, ItemRole>> PluginRoleTable::vst3Roles(std::string_view moduleInfo) {
  std::vector<std::pair<std::string, ItemRole>> out;
  for (auto& c : vst3Classes(moduleInfo)) out.emplace_back(std::move(c.name), c.role);
  return out;
}

}  // namespace ZuvirCore
