// The manifest's records on both readers: items, requirements, diagrams,
// categories, the banner block and the whole document.
#include "catalogue/manifest/manifest.hpp"

#include <gtest/gtest.h>

#include "manifest_fixtures.hpp"
#include "reading_paths.hpp"

namespace catalogue::manifest {
namespace {

using namespace testing_reading;
using Kind = ReadError::Kind;
using D = DiagramDevice;

// What one document should give on one path: a value, or an error kind with
// the key or word its text names.
template <class T>
struct Expect {
  std::optional<T> value;
  // Has to be set whenever value is empty, because check dereferences it without a test of its
  // own.
  std::optional<Kind> kind;
  std::string names;  // a text the error must hold
};

// Reads doc as T on one path and holds the result against e, where a set value takes precedence
// over kind. A failed ASSERT returns from this function alone, so the caller's loop still goes on
// to its next row.
template <class T>
void check(Path path, const std::string& doc, const Expect<T>& e) {
  SCOPED_TRACE(doc + " on the " + to_string(path) + " path");
  const auto r = read<T>(path, doc);
  if (e.value) {
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, *e.value);
    return;
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, *e.kind) << r.error().message();
  EXPECT_NE(r.error().text.find(e.names), std::string::npos) << r.error().text;
}

Diagram one_device(D device) { return Diagram{{DiagramChain{std::nullopt, {std::move(device)}}}}; }
Diagram in_rack(D device) {
  return one_device(D{D::Rack{ItemKind::drum_rack, std::nullopt, {DiagramChain{std::nullopt, {std::move(device)}}}}});
}
// Puts one device's JSON text into the smallest diagram. The text goes in as it stands, so a row
// can pass an array, a bare string or an object with a repeated key.
std::string top(const std::string& device) { return R"({"chains":[{"devices":[)" + device + "]}]}"; }
// Sets the device one rack deeper than top(). The depth matters: `"device":0` is refused as
// InvalidType directly in the diagram, yet picks the live form inside a rack.
std::string nested(const std::string& device) {
  return top(R"({"device":"rack","kind":"drum-rack","chains":[{"devices":[)" + device + "]}]}");
}

const D kEq{D::Live{"Eq8", "EQ Eight"}};

TEST(DiagramDevices, TagsAndForms) {
  struct Case {
    std::string doc;
    Expect<Diagram> direct;
    // The rows that fill this in repeat a key. The direct path refuses that, while the value path
    // keeps the last entry, so `"class":"A","class":"B"` reads as class B.
    std::optional<Expect<Diagram>> value;  // when the value path differs
  };
  const Expect<Diagram> eq{one_device(kEq), {}, ""};
  const Expect<Diagram> unknown{one_device(D{D::Unknown{}}), {}, ""};
  // A word that matches no form, such as `Live`, gives Unknown, but an absent or null tag is an
  // error. Under an unknown tag the other keys are not checked, so even `class` given twice
  // passes. Arrays need their exact length: `["live","Eq8"]` is one short and `["unknown",1]` one
  // over. Inside a rack, numbers pick the form from 0: live, plugin, rack. There 7 gives Unknown,
  // -1 is an InvalidValue and 1.5 an InvalidType.
  const std::vector<Case> cases = {
      {top(R"({"class":"Eq8","name":"EQ Eight","device":"live"})"), eq, {}},
      {top(R"({"device":"live","class":"Eq8","name":"EQ Eight","x":[{"y":1}]})"), eq, {}},
      {top(R"({"device":"live","class":"Eq8"})"), {{}, Kind::MissingField, "`name`"}, {}},
      {top(R"({"device":"plugin","key":"vst2:1","vendor":"Maker"})"), {one_device(D{D::Plugin{"vst2:1"}}), {}, ""}, {}},
      {top(R"({"device":"unknown","class":[1,{"a":null}],"class":2})"), unknown, {}},
      {top(R"({"device":"Live","class":"Eq8","name":"EQ Eight"})"), unknown, {}},
      {top(R"({"device":"","n":1})"), unknown, {}},
      {top(R"({"class":"Eq8","name":"EQ Eight"})"), {{}, Kind::MissingField, "`device`"}, {}},
      {top(R"({"device":"live","class":"Eq8","name":"EQ Eight","device":"live"})"), {{}, Kind::DuplicateField, "`device`"}, eq},
      {top(R"({"device":0,"class":"Eq8","name":"EQ Eight"})"), {{}, Kind::InvalidType, "integer `0`"}, {}},
      {top(R"({"device":null})"), {{}, Kind::InvalidType, "null"}, {}},
      {top(R"("live")"), {{}, Kind::InvalidType, "string"}, {}},
      {top(R"(["live","Eq8","EQ Eight"])"), eq, {}},
      {top(R"(["live","Eq8"])"), {{}, Kind::InvalidLength, "invalid length"}, {}},
      {top(R"(["live","Eq8","EQ Eight",1])"), {{}, Kind::InvalidLength, "invalid length"}, {}},
      {top(R"(["unknown"])"), unknown, {}},
      {top(R"(["unknown",1])"), {{}, Kind::InvalidLength, "invalid length"}, {}},
      {top(R"([])"), {{}, Kind::MissingField, "`device`"}, {}},
      {nested(R"({"device":0,"class":"Eq8","name":"EQ Eight"})"), {in_rack(kEq), {}, ""}, {}},
      {nested(R"({"device":1,"key":"au:1/2/3"})"), {in_rack(D{D::Plugin{"au:1/2/3"}}), {}, ""}, {}},
      {nested(R"([2,"audio-effect-rack",null,[]])"), {in_rack(D{D::Rack{ItemKind::audio_effect_rack, {}, {}}}), {}, ""}, {}},
      {nested(R"({"device":7,"anything":[]})"), {in_rack(D{D::Unknown{}}), {}, ""}, {}},
      {nested(R"({"device":-1})"), {{}, Kind::InvalidValue, "integer `-1`"}, {}},
      {nested(R"({"device":1.5})"), {{}, Kind::InvalidType, "floating point"}, {}},
      {nested(R"({"device":"live","class":"A","class":"B","name":"n"})"), {{}, Kind::DuplicateField, "`class`"},
       Expect<Diagram>{in_rack(D{D::Live{"B", "n"}}), {}, ""}},
      {nested(R"({"device":"live","device":"live","class":"A","name":"n"})"), {{}, Kind::DuplicateField, "`device`"},
       Expect<Diagram>{in_rack(D{D::Live{"A", "n"}}), {}, ""}},
  };
  for (const auto& c : cases) {
    check(Path::direct, c.doc, c.direct);
    check(Path::value, c.doc, c.value.value_or(c.direct));
  }
}

TEST(DiagramDevices, RacksAndChains) {
  const D empty_drums{D::Rack{ItemKind::drum_rack, std::nullopt, {}}};
  // The kind may be a word, or an object with that word as key and null as value. Words match
  // exactly, so a capital or a leading blank makes an UnknownVariant. A null name reads like no
  // name. `chains` may be empty but not missing, and `devices` is required in a nested rack's
  // chain just as at the top.
  const std::vector<std::pair<std::string, Expect<Diagram>>> cases = {
      {top(R"({"device":"rack","kind":"drum-rack","chains":[]})"), {one_device(empty_drums), {}, ""}},
      {top(R"({"device":"rack","kind":{"drum-rack":null},"name":null,"chains":[]})"), {one_device(empty_drums), {}, ""}},
      {top(R"({"device":"rack","kind":"drum-rack"})"), {{}, Kind::MissingField, "`chains`"}},
      {top(R"({"device":"rack","kind":"Drum-Rack","chains":[]})"), {{}, Kind::UnknownVariant, "`Drum-Rack`"}},
      {top(R"({"device":"rack","kind":" drum-rack","chains":[]})"), {{}, Kind::UnknownVariant, "` drum-rack`"}},
      {nested(R"({"device":"rack","kind":"bass-rack","chains":[]})"), {{}, Kind::UnknownVariant, "`bass-rack`"}},
      {R"({"chains":[{"name":null,"devices":[]}]})", {Diagram{{DiagramChain{}}}, {}, ""}},
      {R"({"chains":[{"name":"A"}]})", {{}, Kind::MissingField, "`devices`"}},
      {nested(R"({"device":"rack","kind":"drum-rack","chains":[{"name":"x"}]})"), {{}, Kind::MissingField, "`devices`"}},
      {R"({"chains":[]})", {Diagram{}, {}, ""}},
      {R"({})", {{}, Kind::MissingField, "`chains`"}},
  };
  for (const Path path : kBothPaths)
    for (const auto& [doc, e] : cases) check(path, doc, e);
}

TEST(DiagramDevices, RacksNestedThreeDeepKeepDocumentOrder) {
  // Racks stand between or before plain devices at two levels, so a reader that gathered racks
  // apart from the other devices would give a different value.
  const std::string doc = top(R"({"device":"rack","kind":"instrument-rack","name":"One","chains":[{"name":"a","devices":[
      {"device":"live","class":"A1","name":"a1"},
      {"device":"rack","kind":"drum-rack","chains":[{"devices":[
         {"device":"rack","kind":"midi-effect-rack","chains":[{"devices":[{"device":"plugin","key":"vst2:3"},{"device":"x"}]}]},
         {"device":"live","class":"B1","name":"b1"}]}]},
      {"device":"live","class":"A2","name":"a2"}]},{"name":"b","devices":[]}]})");
  // The tag `x` matches no form, yet the device keeps its place after the plug-in as Unknown
  // instead of being dropped.
  const D inner{D::Rack{ItemKind::midi_effect_rack, {}, {DiagramChain{{}, {D{D::Plugin{"vst2:3"}}, D{D::Unknown{}}}}}}};
  const D middle{D::Rack{ItemKind::drum_rack, {}, {DiagramChain{{}, {inner, D{D::Live{"B1", "b1"}}}}}}};
  const D outer{D::Rack{ItemKind::instrument_rack, "One",
                        {DiagramChain{"a", {D{D::Live{"A1", "a1"}}, middle, D{D::Live{"A2", "a2"}}}}, DiagramChain{"b", {}}}}};
  for (const Path path : kBothPaths) check(path, doc, Expect<Diagram>{one_device(outer), {}, ""});
}

// Every value inside a device is held and so counts toward the nesting
// limit, even under a key no alternative has; the same value under a key the
// diagram itself does not have is skipped without the limit.
TEST(DiagramDevices, HeldValuesCountTowardTheNestingLimit) {
  // The same 130 levels of arrays go into both documents, so the place of the key `x` is what
  // decides between them.
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const auto direct_device = read<Diagram>(Path::direct, top(R"({"device":"unknown","x":)" + deep + "}"));
  ASSERT_FALSE(direct_device.has_value());
  EXPECT_EQ(direct_device.error().kind, Kind::TooDeep);
  // `chains` is required, so without it the read would fail with MissingField whatever happened to
  // `x`.
  const auto skipped = read<Diagram>(Path::direct, R"({"chains":[],"x":)" + deep + "}");
  EXPECT_TRUE(skipped.has_value()) << skipped.error().message();
}

// A document that reads on both paths, or fails on both with this kind of
// error naming this text.
struct Case {
  std::string doc;
  std::optional<Kind> fails;
  std::string names;
};

// The loops are inside this function, so a failed ASSERT leaves both of them and the remaining
// rows go unrun. On success the value itself is not compared; tests that care about it read the
// document again.
template <class T>
void reads_or_fails(const std::vector<Case>& cases) {
  for (const Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.doc + " on the " + to_string(path) + " path");
      const auto r = read<T>(path, c.doc);
      if (!c.fails) {
        EXPECT_TRUE(r.has_value()) << r.error().message();
        continue;
      }
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, *c.fails) << r.error().message();
      EXPECT_NE(r.error().text.find(c.names), std::string::npos) << r.error().text;
    }
  }
}

TEST(ManifestRecords, ItemFieldsAndForms) {
  using testing_manifest::item;
  const auto text = [](const nlohmann::json& j) { return j.dump(); };
  // Starts from a fresh valid item on each call, so a row differs from a readable one in a single
  // key and an error can only come from there.
  auto with = [](const char* key, nlohmann::json v) {
    auto j = item("a");
    j[key] = std::move(v);
    return j;
  };
  auto without = [](std::initializer_list<const char*> keys) {
    auto j = item("a");
    for (const char* k : keys) j.erase(k);
    return j;
  };
  // The array form in declaration order.
  nlohmann::json array = nlohmann::json::array();
  // Position stands for the name here, so a key that the fixture lacks still goes in, as null, to
  // keep the later ones in place. `chain` is left off, which leaves 17 entries.
  for (const char* k : {"id", "version", "title", "description", "category", "tags", "kind", "publishedAt", "updatedAt",
                        "changelog", "minAppVersion", "requires", "devices", "files", "cover", "previews", "license"})
    array.push_back(item("a").value(k, nlohmann::json()));
  nlohmann::json short_array = array;
  // Index 16 is the last of the 17 entries, `license`. Unlike `chain` it cannot be left off, and
  // the error names the 16 entries that remain.
  short_array.erase(16);

  // Reading checks types and ranges, not rules: version 0 passes here and is refused by
  // validation. 4294967296 is one more than 32 bits can hold, 70000 does not fit 16 bits, and 1.0
  // is refused although it is whole. `liveMajor` takes null, but `maxForLive` and `plugins` do
  // not. A brace list becomes a JSON object when each element is a pair that starts with a string,
  // otherwise an array, so `{2, 7}` is the array form of devices.
  const std::vector<Case> cases = {
      {text(item("a")), {}, ""},
      {text(array), {}, ""},
      {text(short_array), Kind::InvalidLength, "16"},
      {text(with("version", 0)), {}, ""},
      {text(with("version", 1.0)), Kind::InvalidType, "floating point"},
      {text(with("version", -1)), Kind::InvalidValue, "-1"},
      {text(with("version", 4294967296)), Kind::InvalidValue, "4294967296"},
      {text(with("kind", {{"drum-rack", nullptr}})), {}, ""},
      {text(with("kind", "Drum-Rack")), Kind::UnknownVariant, "`Drum-Rack`"},
      {text(with("kind", " drum-rack")), Kind::UnknownVariant, "` drum-rack`"},
      {text(with("description", nullptr)), Kind::InvalidType, "null"},
      {text(with("chain", nullptr)), {}, ""},
      {text(without({"description", "tags", "changelog", "previews", "chain"})), {}, ""},
      {text(with("requires", nlohmann::json::object())), {}, ""},
      {text(with("requires", nlohmann::json::array())), {}, ""},
      {text(with("requires", {{"liveMajor", 70000}})), Kind::InvalidValue, "70000"},
      {text(with("requires", {{"liveMajor", nullptr}, {"maxForLive", true}})), {}, ""},
      {text(with("requires", {{"maxForLive", nullptr}})), Kind::InvalidType, "null"},
      {text(with("requires", {{"plugins", nullptr}})), Kind::InvalidType, "null"},
      {text(with("requires", {{"plugins", {{{"key", "vst2:1"}}}}})), Kind::MissingField, "`name`"},
      {text(with("devices", {{"chains", 2}})), Kind::MissingField, "`count`"},
      {text(with("devices", {2, 7})), {}, ""},
  };
  reads_or_fails<Item>(cases);
  const auto full = read<Item>(Path::direct, text(item("a")));
  const auto from_array = read<Item>(Path::direct, text(array));
  ASSERT_TRUE(full && from_array);
  EXPECT_FALSE(from_array->chain.has_value());
  // With the chain cleared, the one field the array left off, the two forms must match in
  // everything else.
  auto expected = *full;
  expected.chain.reset();
  EXPECT_EQ(*from_array, expected);
  EXPECT_EQ(full->requires_.live_major, 12);
  EXPECT_FALSE(full->requires_.max_for_live);
  ASSERT_NE(full->rack(), nullptr);
  EXPECT_EQ(full->rack()->name, "Warm Bass.adg");
  EXPECT_EQ(read<Item>(Path::direct, text(with("devices", {2, 7})))->devices, (Devices{2, 7}));
  // An empty `files` list reads without error, so a caller must expect null from rack() unless the
  // manifest has been validated.
  EXPECT_EQ(read<Item>(Path::direct, text(with("files", nlohmann::json::array())))->rack(), nullptr);
}

TEST(ManifestRecords, DocumentCategoriesAndBanner) {
  using testing_manifest::manifest;
  auto with = [](const char* key, nlohmann::json v) {
    auto j = manifest();
    j[key] = std::move(v);
    return j.dump();
  };
  auto category_order = [](nlohmann::json order) {
    auto j = manifest();
    j["categories"][0]["order"] = std::move(order);
    return j.dump();
  };
  // `removed` and `licenses` may be left out but not null, whereas `featured` and `minAppVersion`
  // accept null. A category's `order` takes 0 but not -1, 1.5 or 4294967296. In the array form six
  // entries are enough, three are too few, and an eleventh is one more than the manifest has
  // fields.
  const std::vector<Case> cases = {
      {manifest().dump(), {}, ""},
      {with("removed", nullptr), Kind::InvalidType, "null"},
      {with("licenses", nullptr), Kind::InvalidType, "null"},
      {with("featured", nullptr), {}, ""},
      {with("minAppVersion", nullptr), {}, ""},
      {with("featured", {"Fresh", "New this week", {"warm-bass"}}), {}, ""},
      {with("featured", {"Fresh", "New this week"}), Kind::InvalidLength, "invalid length"},
      {with("featured", {{"title", "Fresh"}}), Kind::MissingField, "`items`"},
      {with("schema", "1"), Kind::InvalidType, "string"},
      {with("sequence", -1), Kind::InvalidValue, "-1"},
      {category_order(-1), Kind::InvalidValue, "-1"},
      {category_order(1.5), Kind::InvalidType, "floating point"},
      {category_order(4294967296), Kind::InvalidValue, "4294967296"},
      {category_order(0), {}, ""},
      {R"([1,5,"x",null,[],[]])", {}, ""},
      {R"([1,5,"x"])", Kind::InvalidLength, "invalid length"},
      {R"([1,5,"x",null,[],[],[],{},null,null,1])", Kind::InvalidLength, "invalid length"},
  };
  reads_or_fails<Manifest>(cases);
  const auto smallest = read<Manifest>(Path::direct, R"([1,5,"x",null,[],[]])");
  ASSERT_TRUE(smallest.has_value());
  EXPECT_EQ(*smallest, (Manifest{1, 5, "x", {}, {}, {}, {}, {}, {}, {}}));
}

TEST(ManifestRecords, RepeatedKeysAndLookups) {
  // The first list is empty and the second holds one item, so the count on the value path tells
  // which of them was kept.
  const std::string items = R"({"schema":1,"sequence":2,"generatedAt":"x","categories":[],"items":[],"items":[)" +
                            testing_manifest::item("b").dump() + "]}";
  const auto direct = read<Manifest>(Path::direct, items);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().kind, Kind::DuplicateField);
  EXPECT_NE(direct.error().text.find("`items`"), std::string::npos);
  const auto value = read<Manifest>(Path::value, items);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->items.size(), 1u);

  // `licenses` holds free keys instead of fixed fields, and there a repeat is no error on either
  // path: the later text replaces the earlier.
  const std::string licences =
      R"({"schema":1,"sequence":2,"generatedAt":"x","categories":[],"items":[],"licenses":{"std":"old","std":"new"}})";
  for (const Path path : kBothPaths) {
    const auto m = read<Manifest>(path, licences);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_EQ(m->licenses.at("std"), "new");
  }

  auto doc = testing_manifest::manifest();
  // Shares its id with the fixture's item, which reads without error and is refused only by
  // validation. The lookup must then give the first of the two, and the titles tell them apart.
  auto second = testing_manifest::item("warm-bass");
  second["title"] = "Second";
  doc["items"].push_back(second);
  const auto m = read<Manifest>(Path::direct, doc.dump());
  ASSERT_TRUE(m.has_value());
  ASSERT_NE(m->item("warm-bass"), nullptr);
  EXPECT_EQ(m->item("warm-bass")->title, "Warm Bass");
  EXPECT_EQ(m->item("Warm-Bass"), nullptr);
  EXPECT_EQ(m->item(""), nullptr);
  // Compares addresses: the lookup returns a pointer into the manifest's own list, not to a copy,
  // so it is good only as long as that list lives and stays unchanged.
  EXPECT_EQ(m->category("bass"), &m->categories[0]);
  EXPECT_EQ(Manifest{}.category("bass"), nullptr);
}

TEST(ManifestRecords, PluginFormatFromTheKeyPrefix) {
  // The prefix with its colon decides, and what follows is not looked at: `vst3:not a class id`
  // still gives vst3 and a bare `au:` gives audio_unit. Without the colon, or in capitals, there
  // is no format. The shape of the rest is left to validation.
  const std::vector<std::pair<std::string_view, std::optional<PluginFormat>>> cases = {
      {"vst3:01234567-89ab-cdef-0123-456789abcdef", PluginFormat::vst3},
      {"vst3:not a class id", PluginFormat::vst3},
      {"VST3:01234567-89ab-cdef-0123-456789abcdef", std::nullopt},
      {"vst3", std::nullopt},
      {"clap:com.maker.synth", std::nullopt},
      {"vst2:-5", PluginFormat::vst2},
      {"au:", PluginFormat::audio_unit},
      {"", std::nullopt},
  };
  for (const auto& [key, format] : cases) EXPECT_EQ(PluginFormat::of_key(key), format) << key;
}

}  // namespace
}  // namespace catalogue::manifest
