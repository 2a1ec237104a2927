/*
 * Holds what a launch item shows of itself: the names and symbols of its kind and role, its
 * monogram, its subtitle, and its JSON form and hash. Kinds and roles are small enum values that
 * index constant tables, and the fromRaw functions search the same tables the other way. The texts
 * are worked out from the item's fields at each call, with nothing cached. JSON goes through the
 * same Codecs functions that the index file uses, so a single item and an indexed one share one
 * form.
 */
#include "ZuvirCore/LaunchItem.hpp"

#include <functional>

#include "config/Codecs.hpp"
#include "ZuvirCore/MissingCheck.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

struct KindRow {
  std::string_view raw, title, plural, symbol;
};
// Rows are indexed by ItemKind's value, so their order has to follow the enum; a new kind needs
// its row at the matching place.
constexpr KindRow kindRows[] = {
    {"plugin", "Plugin", "Plugins", "puzzlepiece.extension"},
    {"device", "Live Device", "Live Devices", "dial.medium"},
    {"rack", "Rack", "Racks & Chains", "square.stack.3d.up"},
    {"preset", "Preset", "Presets", "slider.horizontal.3"},
    {"max", "Max for Live", "Max for Live", "cube"},
    {"other", "Item", "Other", "circle.dashed"},
};

struct RoleRow {
  std::string_view raw, title, symbol, word;
};
// Indexed by ItemRole's value, under the same rule as kindRows.
constexpr RoleRow roleRows[] = {
    {"instrument", "Instruments", "pianokeys", "Instrument"},
    {"effect", "Audio Effects", "waveform", "Effect"},
    {"midi", "MIDI Effects", "music.note.list", "MIDI"},
};

}  // namespace

std::string_view ItemKind::rawValue() const { return kindRows[value].raw; }
std::string_view ItemKind::title() const { return kindRows[value].title; }
std::string_view ItemKind::pluralTitle() const { return kindRows[value].plural; }
std::string_view ItemKind::symbol() const { return kindRows[value].symbol; }

ItemKind ItemKind::fromRaw(std::string_view raw) {
  for (const Value v : allCases)
    if (kindRows[v].raw == raw) return v;
  // An unknown text still yields a kind, whereas ItemRole::fromRaw answers nullopt.
  return other;
}

std::string_view ItemRole::rawValue() const { return roleRows[value].raw; }
std::string_view ItemRole::title() const { return roleRows[value].title; }
std::string_view ItemRole::word() const { return roleRows[value].word; }
std::string_view ItemRole::symbol() const { return roleRows[value].symbol; }

std::optional<ItemRole> ItemRole::fromRaw(std::string_view raw) {
  for (const Value v : allCases)
    if (roleRows[v].raw == raw) return ItemRole(v);
  return std::nullopt;
}

std::optional<ItemRole> ItemRole::fromAudioUnitType(std::string_view type) {
  // These are the four-character Audio Unit types; a generator (augn) counts as an instrument, and
  // a music effect (aumf) as an effect.
  if (type == "aumu" || type == "augn") return ItemRole(instrument);
  if (type == "aufx" || type == "aumf") return ItemRole(effect);
  if (type == "aumi") return ItemRole(midi);
  return std::nullopt;
}

LaunchItem LaunchItem::placeholder(std::string id, std::optional<std::string> name) {
  LaunchItem item;
  // The name and the kind are both derived from id, so id may be moved into the item only after
  // them.
  item.name = name ? std::move(*name) : MissingCheck::fallbackName(id);
  item.kind = ItemKind::guess(id);
  item.id = std::move(id);
  return item;
}

std::string_view LaunchItem::symbol() const {
  // A role picks the symbol for plugins and devices only; a rack with a role still shows the
  // rack's symbol.
  if ((kind == ItemKind::plugin || kind == ItemKind::device) && role) return role->symbol();
  return kind.symbol();
}

namespace {

// What a character (one grapheme cluster) is taken as: its first scalar's.
char32_t leadScalar(const std::string& character) {
  const auto s = Text::scalars(character);
  return s.empty() ? 0 : s.front();
}

}  // namespace

// Two word starts come first: "Pro-Q 3" has P, Q and 3 and gives "PQ". A single word takes its
// next capital or digit, so "FabFilter" gives "FF". Failing that it takes its first two
// characters, so "Serum" gives "Se". An empty name gives an empty text.
std::string LaunchItem::monogram() const {
  const auto chars = Text::characters(name);
  std::vector<std::string> initials;  // the first character of each word
  bool inWord = false;
  for (const auto& c : chars) {
    const bool part = Text::isLetterOrNumber(leadScalar(c));
    if (part && !inWord) initials.push_back(c);
    inWord = part;
  }
  if (initials.size() >= 2) return Text::upper(initials[0] + initials[1]);
  if (chars.empty()) return {};
  if (chars.size() >= 2) {
    for (std::size_t i = 1; i < chars.size(); ++i) {
      const char32_t lead = leadScalar(chars[i]);
      if (Text::isUppercase(lead) || Text::isNumber(lead)) return Text::upper(chars[0] + chars[i]);
    }
    return Text::upper(chars[0]) + Text::lower(chars[1]);
  }
  return Text::upper(chars[0]);
}

// A plugin of format "VST3" in folder "VST3 / Acme" with source "Plugins" reads "VST3 plugin ·
// Acme": that source is left out, and just the last folder piece is shown. Other kinds show the
// whole folder.
std::string LaunchItem::subtitle() const {
  std::string kindWord;
  if (kind == ItemKind::plugin) {
    kindWord = format ? *format + " plugin" : "Plugin";
  } else if (kind == ItemKind::preset) {
    kindWord = target ? *target + " preset" : "Preset";
  } else {
    kindWord = kind.title();
  }
  std::string out = kindWord;
  const std::string_view dot = " \xC2\xB7 ";  // " · "
  if (!source.empty() && source != "Plugins" && source != "Live") {
    out += dot;
    out += source;
  }
  if (!folder.empty()) {
    std::string_view shown = folder;
    if (kind == ItemKind::plugin) {
      if (const std::size_t at = shown.rfind(" / "); at != std::string_view::npos) shown = shown.substr(at + 3);
    }
    out += dot;
    out += shown;
  }
  return out;
}

// Text that is not JSON and JSON that is not an item both give nullopt, so a caller cannot tell
// them apart.
std::optional<LaunchItem> LaunchItem::fromJSON(std::string_view json) {
  const auto value = Json::parse(json);
  if (!value) return std::nullopt;
  return Codecs::decodeLaunchItem(*value);
}

std::string LaunchItem::toJSON() const { return Json::write(Codecs::encode(*this), Json::Style::compactUnsorted); }

}  // namespace ZuvirCore

std::size_t std::hash<ZuvirCore::LaunchItem>::operator()(const ZuvirCore::LaunchItem& item) const noexcept {
  std::size_t h = std::hash<std::string>{}(item.id);
  // The running hash feeds into each step, so the order of the calls matters and equal texts in
  // two different fields do not simply cancel out.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(item.name));
  mix(item.kind.value);
  mix(std::hash<std::string>{}(item.source));
  mix(std::hash<std::string>{}(item.folder));
  // Adding 1 keeps an absent value, mixed as 0, apart from a present one whose own number is 0,
  // such as the first role or a size of 0.
  mix(item.role ? 1 + item.role->value : 0);
  mix(item.format ? 1 + std::hash<std::string>{}(*item.format) : 0);
  mix(item.target ? 1 + std::hash<std::string>{}(*item.target) : 0);
  mix(item.size ? 1 + std::hash<std::int64_t>{}(*item.size) : 0);
  return h;
}
