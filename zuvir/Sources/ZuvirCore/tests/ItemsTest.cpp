/*
 * Checks the values that describe launch items and the text forms they are stored in: items with
 * their guessed kind and role, swatch colours, colour categories, the index with its preset
 * stamps, and the JSON writer underneath. The table tests run rows of input and wanted result
 * through one call. Reading is lenient for items, headers and stamps, which drop an optional part
 * they cannot read, but strict for the index, which refuses a document with one bad item or a
 * mistyped version, date or completeness flag. Encoded values are decoded again and compared, so a
 * writer and its reader have to change together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "config/Codecs.hpp"
#include "text/Json.hpp"
#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/IndexFile.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/MissingCheck.hpp"
#include "ZuvirCore/PluginRoleTable.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;

namespace {

// Fills what the tests vary and gives the rest fixed values. Format, target, role and size stay at
// their defaults, so a test that needs one sets it on the returned item.
LaunchItem item(ItemKind kind, std::string source, std::string folder) {
  LaunchItem i;
  i.id = "x";
  i.name = "X";
  i.kind = kind;
  i.source = std::move(source);
  i.folder = std::move(folder);
  return i;
}

}  // namespace

// The bytes C2 B7 are the UTF-8 middle dot between the parts. An empty source or folder adds no
// part and no stray dot, and the sources "Plugins" and "Live" are left out of the text.
TEST(LaunchItem, Subtitles) {
  struct Case {
    LaunchItem item;
    std::string want;
  };
  // With a format set, the first folder level is not shown: "Audio Units / Acme" gives just "Acme"
  // after "AU plugin".
  LaunchItem au = item(ItemKind::plugin, "Plugins", "Audio Units / Acme");
  au.format = "AU";
  LaunchItem serumPreset = item(ItemKind::preset, "User Library", "Presets");
  // A target takes the front of the first part, so "Preset" becomes "Serum preset".
  serumPreset.target = "Serum";
  const Case cases[] = {
      {au, "AU plugin \xC2\xB7 Acme"},
      {item(ItemKind::plugin, "", "VST3"), "Plugin \xC2\xB7 VST3"},
      {item(ItemKind::preset, "Library", "Presets / Bass"), "Preset \xC2\xB7 Library \xC2\xB7 Presets / Bass"},
      {serumPreset, "Serum preset \xC2\xB7 User Library \xC2\xB7 Presets"},
      {item(ItemKind::device, "Live", ""), "Live Device"},
      {item(ItemKind::rack, "Packs", "Drums / Kits"), "Rack \xC2\xB7 Packs \xC2\xB7 Drums / Kits"},
      {item(ItemKind::max, "", ""), "Max for Live"},
      // A role never adds a part: a rack reads as any other item does, in at
      // most three parts.
      {[] {
         LaunchItem rack = item(ItemKind::rack, "User Library", "Presets / Audio Effects");
         rack.role = ItemRole::effect;
         return rack;
       }(),
       "Rack \xC2\xB7 User Library \xC2\xB7 Presets / Audio Effects"},
      {[] {
         LaunchItem rack = item(ItemKind::rack, "", "");
         rack.role = ItemRole::midi;
         return rack;
       }(),
       "Rack"},
      {[] {
         LaunchItem device = item(ItemKind::device, "Live", "");
         device.role = ItemRole::instrument;
         return device;
       }(),
       "Live Device"},
      {item(ItemKind::other, "Plugins", "a"), "Item \xC2\xB7 a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.item.subtitle(), c.want) << c.want;
}

TEST(LaunchItem, LenientReading) {
  // Three fields are present but unusable: a kind and a role that name no known value, and a size
  // written as text. The kind falls back to other, the two optional fields to nothing, and the
  // item itself survives.
  const auto unknownKind = LaunchItem::fromJSON(R"({"id":"a","name":"A","kind":"clip","role":"bass","size":"12"})");
  ASSERT_TRUE(unknownKind);
  EXPECT_EQ(unknownKind->kind, ItemKind::other);
  EXPECT_EQ(unknownKind->role, std::nullopt);
  EXPECT_EQ(unknownKind->size, std::nullopt);
  // Source and folder are absent from the input, which reads as empty text and not as an error.
  // They are still written out again, unlike the optional fields.
  EXPECT_EQ(unknownKind->source, "");
  EXPECT_EQ(unknownKind->folder, "");
  EXPECT_EQ(unknownKind->subtitle(), "Item");
  // Re-encoded without the role it could not read.
  EXPECT_EQ(unknownKind->toJSON(), R"({"id":"a","name":"A","kind":"other","source":"","folder":""})");

  // A kind of the wrong JSON type is treated like an unknown word.
  EXPECT_EQ(LaunchItem::fromJSON(R"({"id":"a","name":"A","kind":7})")->kind, ItemKind::other);
  // Id and name are the two fields an item cannot do without. A missing name, a numeric id or a
  // top level that is no object gives no item at all.
  EXPECT_FALSE(LaunchItem::fromJSON(R"({"id":"a"})"));
  EXPECT_FALSE(LaunchItem::fromJSON(R"({"id":1,"name":"A"})"));
  EXPECT_FALSE(LaunchItem::fromJSON(R"(["a"])"));

  // Every field is set, and the keys stand in another order than the writer uses, so reading must
  // go by key and not by position.
  const auto full = LaunchItem::fromJSON(
      R"({"size":4410,"target":"Serum","format":"VST3","role":"midi","folder":"a / b","source":"Places","kind":"preset","name":"N","id":"places/x/a/b/N.fxp"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->role, ItemRole::midi);
  EXPECT_EQ(full->size, 4410);
  EXPECT_EQ(LaunchItem::fromJSON(full->toJSON()), full);
}

// A placeholder has nothing but the id to go on. Name and kind are derived from it, yet the role
// stays empty even though the path holds an "Audio Effects" folder.
TEST(LaunchItem, PlaceholdersAndGuessesFromTheId) {
  const auto p = LaunchItem::placeholder("user_library/Presets/Audio Effects/Glue.adv");
  EXPECT_EQ(p.id, "user_library/Presets/Audio Effects/Glue.adv");
  EXPECT_EQ(p.name, "Glue");
  EXPECT_EQ(p.kind, ItemKind::preset);
  EXPECT_EQ(p.role, std::nullopt);
  EXPECT_EQ(p.source, "");
  // A name passed in takes precedence over the one derived from the id.
  EXPECT_EQ(LaunchItem::placeholder("plugins/VST3/Some.Synth", "Kept").name, "Kept");

  // Known file extensions alone are cut, in upper or lower case: "Kit.ADG" gives "Kit", while
  // ".Synth" belongs to the plugin's name and stays.
  EXPECT_EQ(MissingCheck::fallbackName("plugins/VST3/Some.Synth"), "Some.Synth");
  EXPECT_EQ(MissingCheck::fallbackName("a/b/Kit.ADG"), "Kit");
  // Empty path parts at the end are skipped, so "a//" yields "a" and not an empty name.
  EXPECT_EQ(MissingCheck::fallbackName("a//"), "a");
  EXPECT_EQ(MissingCheck::fallbackName(""), "");

  EXPECT_EQ(ItemKind::guess("max_for_live/Tools/LFO.amxd"), ItemKind::max);
  EXPECT_EQ(ItemKind::guess("instruments/Operator"), ItemKind::device);
  EXPECT_EQ(ItemKind::guess("clips/x"), ItemKind::other);
  // The "plugins" prefix outranks the extension: an .adg file would otherwise make this a rack.
  EXPECT_EQ(ItemKind::guess("plugins/AU/Kit.adg"), ItemKind::plugin);
  // The prefix is enough here as well, without an .amxd extension.
  EXPECT_EQ(ItemKind::guess("max_for_live/x"), ItemKind::max);

  EXPECT_EQ(ItemRole::guess("packs/Some Pack/Drums/Kit.adg"), ItemRole::instrument);
  // The part after "packs" is the pack's own name and says nothing about the role. A pack called
  // "Audio Effects" therefore gives none, while the "Drums" folder inside a pack in the row above
  // does.
  EXPECT_EQ(ItemRole::guess("packs/Audio Effects/Kits/Kit.adg"), std::nullopt);
  EXPECT_EQ(ItemRole::guess("plugins/AU/x"), std::nullopt);
  // The leading part of the id can give the role by itself, with no folder in between.
  EXPECT_EQ(ItemRole::guess("sounds/Pad"), ItemRole::instrument);
  EXPECT_EQ(ItemRole::guess("user_library/MIDI Effects/Drums/Arp.adv"), ItemRole::instrument);  // the deepest folder wins
  // "Chains" means nothing as a role, so the search goes on up to "Drum Rack".
  EXPECT_EQ(ItemRole::guess("user_library/Drum Rack/Chains/x.adg"), ItemRole::instrument);
  EXPECT_EQ(ItemRole::guess("user_library/x.adg"), std::nullopt);
}

TEST(SlotColor, Colours) {
  struct Case {
    const char* text;
    std::optional<std::string> hex;
  };
  // The "#" is optional, case does not matter and blanks around the text are trimmed, but exactly
  // six characters must remain. A leading plus counts as one of the six, so "+12345" reads as
  // 012345; a minus, a second plus or an "x" is refused.
  const Case cases[] = {
      {"#6E7BFF", "#6E7BFF"}, {"6e7bff", "#6E7BFF"}, {" \t#6e7BfF\t ", "#6E7BFF"}, {"+12345", "#012345"},
      {"#+12345", "#012345"}, {"#12345", std::nullopt}, {"#1234567", std::nullopt}, {"#12345G", std::nullopt},
      {"", std::nullopt},     {"#", std::nullopt},      {"-12345", std::nullopt},   {"++1234", std::nullopt},
      {"0x1234", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto color = SlotColor::fromHex(c.text);
    // Both sides are optionals, so a refused text and a parsed colour go through the same
    // comparison.
    EXPECT_EQ(color ? std::optional(color->hex()) : std::nullopt, c.hex) << c.text;
  }
  EXPECT_EQ(SlotColor::quorvelleIndigo, *SlotColor::fromHex("#6E7BFF"));
  // Components outside 0 to 1 are clamped when written: -0.5 gives 00 and 1.5 gives FF. NaN, which
  // no comparison would clamp, becomes 00.
  EXPECT_EQ(SlotColor(-0.5, 1.5, std::numeric_limits<double>::quiet_NaN()).hex(), "#00FF00");
  // Half rounds up: 0.5 * 255 is 127.5, then 128, which is 80 in hex. Infinity counts as not a
  // number and gives 00, not FF.
  EXPECT_EQ(SlotColor(0.5, 0, std::numeric_limits<double>::infinity()).hex(), "#800000");

  // Fatal on purpose, since the loop below indexes the list up to 10.
  ASSERT_EQ(SlotColor::presets().size(), 11u);
  const std::pair<const char*, const char*> presets[] = {
      {"Indigo", "#6E7BFF"}, {"Blue", "#2F7FF0"}, {"Teal", "#2BB3A3"},  {"Green", "#3CC45A"},
      {"Lime", "#9BCB3C"},   {"Yellow", "#E0B43A"}, {"Orange", "#F08A3C"}, {"Red", "#E5484D"},
      {"Pink", "#E85FA8"},   {"Purple", "#A46CF0"}, {"Graphite", "#8A8A8A"},
  };
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(SlotColor::presets()[i].first, presets[i].first);
    EXPECT_EQ(SlotColor::presets()[i].second.hex(), presets[i].second);
  }

  // JSON: one text; what is not a colour fails with the fixed sentence.
  for (const auto& c : SlotColor::presets()) EXPECT_EQ(Codecs::decodeSlotColor(Codecs::encode(c.second)), c.second);
  EXPECT_EQ(Codecs::decodeSlotColor(Json::Value("#12345")).error(), "Not a #RRGGBB color");
  EXPECT_EQ(Codecs::decodeSlotColor(Json::Value(5)).error(), "Not a #RRGGBB color");
}

TEST(SlotColor, TitleIsTheSwatchNameOnlyForExactComponents) {
  for (const auto& [name, swatch] : SlotColor::presets()) EXPECT_EQ(swatch.title(), name);
  // One bit off in the last component is no longer the swatch.
  SlotColor off = SlotColor::presets()[0].second;
  // Blue is FF, that is 1.0, and moves to the next smaller double. The hex text rounds back to the
  // same digits, so this shows that title() compares the components and not their text.
  off.blue = std::nextafter(off.blue, 0.0);
  EXPECT_EQ(off.hex(), "#6E7BFF");
  EXPECT_EQ(off.title(), "#6E7BFF");
  // Worked out: 25.5 rounds to 26 (1A), 51 is 33, and 76.5 rounds to 77 (4D).
  EXPECT_EQ(SlotColor(0.1, 0.2, 0.3).title(), "#1A334D");
}

TEST(LaunchItem, SymbolByKindThenRole) {
  using K = ItemKind;
  struct Case {
    ItemKind kind;
    std::optional<ItemRole> role;
    const char* symbol;
  };
  // A rack, preset or Max item keeps its kind's symbol although these rows give it a role. For
  // plugins and devices the role picks the symbol, and without one each falls back to its own: the
  // puzzle piece and the dial.
  const Case cases[] = {
      {K::rack, ItemRole::instrument, "square.stack.3d.up"}, {K::preset, ItemRole::effect, "slider.horizontal.3"},
      {K::max, ItemRole::midi, "cube"},                      {K::other, std::nullopt, "circle.dashed"},
      {K::plugin, ItemRole::instrument, "pianokeys"},        {K::device, ItemRole::effect, "waveform"},
      {K::plugin, ItemRole::midi, "music.note.list"},        {K::device, std::nullopt, "dial.medium"},
      {K::plugin, std::nullopt, "puzzlepiece.extension"},
  };
  for (const auto& c : cases) {
    LaunchItem i = item(c.kind, "", "");
    i.role = c.role;
    EXPECT_EQ(i.symbol(), c.symbol) << i.kind.rawValue();
  }
}

TEST(LaunchItem, Monograms) {
  // Two words, split at blanks or hyphens, give their initials. A single word gives its first
  // character and the next capital or digit ("DeEsser", "Delay2"), or else its first two letters.
  // Upper-casing can lengthen the text: the sharp s becomes "SS", so "ßig tone" has a monogram of
  // three letters.
  const std::pair<const char*, const char*> cases[] = {
      {"Big Reverb", "BR"}, {"Tape-Delay 2", "TD"}, {"4-Pole Filter", "4P"}, {"DeEsser", "DE"},
      {"Delay2", "D2"},     {"ABC", "AB"},          {"chorus", "Ch"},        {"q", "Q"},
      {"", ""},             {"(Chorus)", "(C"},     {"straße", "St"},        {"ßig tone", "SST"},
      {"éclair", "Éc"},
  };
  for (const auto& [name, monogram] : cases) {
    LaunchItem i = item(ItemKind::device, "", "");
    i.name = name;
    EXPECT_EQ(i.monogram(), monogram) << name;
  }
}

TEST(ColorCategory, CategoriesAndSuggestions) {
  // The rack has the instrument role and still falls under racks: its kind is looked at before its
  // role.
  LaunchItem rack = item(ItemKind::rack, "", "");
  rack.role = ItemRole::instrument;
  LaunchItem plugin = item(ItemKind::plugin, "", "");
  LaunchItem effect = item(ItemKind::device, "", "");
  effect.role = ItemRole::effect;
  LaunchItem midiPlugin = item(ItemKind::plugin, "", "");
  midiPlugin.role = ItemRole::midi;
  EXPECT_EQ(ColorCategory::of(rack), ColorCategory::racks);
  // A plugin without a role belongs to no category, so callers must handle an empty result.
  EXPECT_EQ(ColorCategory::of(plugin), std::nullopt);
  EXPECT_EQ(ColorCategory::of(effect), ColorCategory::audioEffects);
  EXPECT_EQ(ColorCategory::of(midiPlugin), ColorCategory::midiEffects);
  EXPECT_EQ(ColorCategory::of(item(ItemKind::preset, "", "")), ColorCategory::presets);
  EXPECT_EQ(ColorCategory::of(item(ItemKind::max, "", "")), ColorCategory::maxDevices);

  const std::pair<ColorCategory::Value, const char*> suggested[] = {
      {ColorCategory::instruments, "#6E7BFF"}, {ColorCategory::audioEffects, "#2BB3A3"},
      {ColorCategory::midiEffects, "#A46CF0"}, {ColorCategory::racks, "#F08A3C"},
      {ColorCategory::presets, "#E0B43A"},     {ColorCategory::maxDevices, "#3CC45A"},
      {ColorCategory::folders, "#8A8A8A"},
  };
  // The size together with a lookup of each listed key pins the whole map; at() throws if a
  // category is missing.
  ASSERT_EQ(ColorCategory::suggested().size(), 7u);
  for (const auto& [category, hex] : suggested) EXPECT_EQ(ColorCategory::suggested().at(category).hex(), hex);
  EXPECT_EQ(ColorCategory::fromRaw("audioEffects"), ColorCategory::audioEffects);
  // Raw names are matched with their exact case.
  EXPECT_EQ(ColorCategory::fromRaw("AudioEffects"), std::nullopt);
}

TEST(IndexFile, LoadsWholeOrNotAtAll) {
  testing_support::TempDir tmp;
  // The presets entry has the wrong shape here, an array where a map belongs, while the items are
  // fine.
  const auto ok = tmp.write("index.json", R"({"version":2,"updated":1700000000.5,"complete":true,
      "items":[{"id":"instruments/Operator","name":"Operator","kind":"device","role":"instrument"}],
      "presets":["not", "a", "map"]})");
  const auto loaded = IndexFile::load(ok);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->version, 2);
  // A date ending in .5 is exact in binary, so plain equality is enough here.
  EXPECT_EQ(loaded->updated, 1700000000.5);
  EXPECT_EQ(loaded->complete, true);
  ASSERT_EQ(loaded->items.size(), 1u);
  EXPECT_EQ(loaded->presets, std::nullopt);  // unreadable stamps are only a lost cache

  // Each document has one fault: a bad item, a mistyped version, date or flag, no items, a top
  // level that is no object, or no JSON. One nameless item is enough to lose the good one beside
  // it.
  const char* failing[] = {
      R"({"items":[{"id":"a","name":"A"},{"id":"b"}]})",  // one item without a name
      R"({"version":"3","items":[]})",
      R"({"updated":"now","items":[]})",
      R"({"complete":1,"items":[]})",
      R"({"version":3})",
      R"([])",
      "not json",
  };
  for (const char* doc : failing) EXPECT_FALSE(IndexFile::decode(doc)) << doc;
  // A missing file is an error for the caller to handle, not an empty index.
  EXPECT_FALSE(IndexFile::load(tmp / "missing.json"));
}

TEST(IndexFile, CacheRoundTripKeepsMtimeBitForBit) {
  PresetHeader header;
  header.code = "XfsX";
  header.name = "Serum";
  header.role = ItemRole::instrument;
  header.device = false;
  // Seconds plus nanoseconds / 1e9, as the scan makes them.
  const double mtimes[] = {1700000000.0 + 123456789 / 1e9, 1.0 / 3.0, 1e-300, 1700000000.0, 0.1 + 0.2};
  std::map<std::string, PresetFileReader::Stamp> stamps;
  int n = 0;
  for (const double m : mtimes) stamps["user_library/Presets/" + std::to_string(n++) + ".fxp"] = {m, 12345, header};
  // A stamp without a header must come back without one, and not with an empty header.
  stamps["user_library/Presets/plain.adv"] = {1.5, 9, std::nullopt};
  LaunchItem a = LaunchItem::placeholder("user_library/Presets/0.fxp");
  a.size = 12345;
  const IndexFile file({a}, 1700000000.25, true, stamps);
  EXPECT_EQ(file.version, 3);

  const std::string text = file.encoded();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_LT(text.find("\"version\""), text.find("\"items\""));  // the record's order, not sorted
  // Slashes are written escaped, so a search of the raw text has to look for the escaped form.
  EXPECT_NE(text.find("user_library\\/Presets"), std::string::npos);
  const auto back = IndexFile::decode(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, file);
  for (const auto& [id, stamp] : *back->presets) {
    const double before = file.presets->at(id).mtime;
    // Compares the bytes, which is stricter than the equality above: == also takes 0.0 and -0.0
    // for the same.
    EXPECT_EQ(std::memcmp(&stamp.mtime, &before, sizeof before), 0) << id;
  }
}

TEST(PresetHeader, LenientJsonAndCappedNames) {
  const std::string longName(300, 'a');
  // Code, role and device hold values of the wrong kind and are dropped one by one; the
  // manufacturer beside them is kept. The name has 300 letters and is cut to 256.
  const auto header = Codecs::decodePresetHeader(*Json::parse(
      R"({"code":5,"manufacturer":"Xfer","role":"bass","device":"yes","name":")" + longName + R"(","auType":"aumu"})"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->code, std::nullopt);
  EXPECT_EQ(header->manufacturer, "Xfer");
  EXPECT_EQ(header->role, std::nullopt);
  EXPECT_EQ(header->device, std::nullopt);
  EXPECT_EQ(header->name->size(), 256u);
  EXPECT_FALSE(header->isEmpty());
  // An array is no header, while an empty object is a valid header with nothing in it.
  EXPECT_FALSE(Codecs::decodePresetHeader(Json::Value::array()));
  EXPECT_TRUE(Codecs::decodePresetHeader(Json::Value::object())->isEmpty());

  // A stamp needs its time and size.
  EXPECT_FALSE(Codecs::decodeStamp(*Json::parse(R"({"mtime":1})")));
  EXPECT_FALSE(Codecs::decodeStamp(*Json::parse(R"({"mtime":"1","size":2})")));
  // A header of the wrong shape costs just the header, not the stamp, and an unknown key is
  // ignored.
  const auto stamp = Codecs::decodeStamp(*Json::parse(R"({"mtime":1,"size":2,"header":[],"other":0})"));
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->header, std::nullopt);
}

TEST(PluginRoleTable, CapsAtScalarsNotBytes) {
  std::string name;
  for (int i = 0; i < 300; ++i) name += "\xC3\xA9";  // é, two bytes each
  // 256 letters of two bytes each make 512 bytes. A cut at 256 bytes would keep half as many
  // letters, and with an odd limit could split one.
  EXPECT_EQ(PluginRoleTable::capped(name).size(), 512u);
  EXPECT_EQ(PluginRoleTable::capped("short"), "short");
  // A name exactly at the cap is kept whole.
  EXPECT_EQ(PluginRoleTable::capped(std::string(256, 'x')).size(), 256u);
}

TEST(JsonWriter, TheFourForms) {
  // The keys go in unsorted, so the sorted and unsorted forms give visibly different text.
  Json::Value doc = Json::Value::object();
  doc["zeta"] = "a/b";
  doc["\xC3\xA9t\xC3\xA9/x"] = 1;  // a non-ASCII item id: sorts after every ASCII key
  // JSON has no infinity, so it is written as null, and 2.0 loses its fraction.
  doc["alpha"] = Json::Value::array({1.5, 2.0, nullptr, std::numeric_limits<double>::infinity()});
  doc["Beta"] = Json::Value::object();
  doc["gamma"] = "line\nbreak \"q\" \x01 bad\xFF";

  // Sorting goes by bytes: "Beta" comes before "alpha" because capitals have lower codes.
  EXPECT_EQ(Json::write(doc, Json::Style::compactSorted),
            R"({"Beta":{},"alpha":[1.5,2,null,null],"gamma":"line\nbreak \"q\" \u0001 bad)"
            "\xEF\xBF\xBD"
            R"(","zeta":"a\/b","été\/x":1})");
  // Differs from the form above in one point: slashes stay as they are, in keys and in values.
  EXPECT_EQ(Json::write(doc, Json::Style::compactSortedPlain),
            R"({"Beta":{},"alpha":[1.5,2,null,null],"gamma":"line\nbreak \"q\" \u0001 bad)"
            "\xEF\xBF\xBD"
            R"(","zeta":"a/b","été/x":1})");
  // Keeps the order of insertion and still escapes slashes.
  EXPECT_TRUE(Json::write(doc, Json::Style::compactUnsorted).starts_with(R"({"zeta":"a\/b","été\/x":1,"alpha")"));
  Json::Value small = Json::Value::object();
  small["b"] = Json::Value::array({1});
  small["a"] = Json::Value::array();
  // The pretty form indents by two, puts a blank before the colon and keeps an empty array on one
  // line.
  EXPECT_EQ(Json::write(small, Json::Style::prettySorted), "{\n  \"a\" : [],\n  \"b\" : [\n    1\n  ]\n}");
}

TEST(FileScannerTables, LowerCaseIsUnicode) {
  // KELVIN SIGN lower-cases to "k": the folder is a rack folder all the same.
  EXPECT_EQ(FileScanner::role({"Drums", "MIDI Effect Rac\u212A"}), ItemRole::midi);
  // "Other" names no role, so the folder above it decides.
  EXPECT_EQ(FileScanner::role({"Instruments", "Other"}), ItemRole::instrument);
  EXPECT_EQ(FileScanner::role({}), std::nullopt);
  // Pins the table sizes, so an entry added or lost by accident shows up here.
  EXPECT_EQ(FileScanner::kinds().size(), 7u);
  EXPECT_EQ(FileScanner::roleFolders().size(), 12u);
}
