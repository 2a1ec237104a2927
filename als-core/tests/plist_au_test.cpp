/*
 * Checks the path from an XML property list to a plug-in preset, one layer at a time. The event
 * reader and the base64 decoder come first, then the step that picks known data values out of an
 * Audio Unit state's top dictionary, and last the readers that turn such a value into a named
 * preset. Readers are found by three component codes or by a device identifier, and the last test
 * checks that both ways agree.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "als_core/dev_identifier.hpp"
#include "als_core/plist.hpp"
#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/vital.hpp"
#include "testing/plugin_state_builder.hpp"

using namespace als_core;
using namespace als_core::plugin_preset;
using testing_support::plugin_state::au_data_member;
using testing_support::plugin_state::au_state;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Gives arrays one inside the other, so the argument is the depth added below whatever encloses
// them.
std::string nested(int arrays) {
  std::string s;
  for (int i = 0; i < arrays; ++i) s += "<array>";
  for (int i = 0; i < arrays; ++i) s += "</array>";
  return s;
}

std::optional<AuValues> values_of(const std::string& state) { return au_data(bytes_of(state)); }

// A Serum 1 chunk: a zlib block with the name at its fixed offset.
std::string serum1_chunk_bytes(const std::string& name) {
  // The zeros left after the name end it. The name has to fit in the 366 bytes from 18802 to the
  // end of the block.
  std::string block(19168, '\0');
  std::copy(name.begin(), name.end(), block.begin() + 18802);
  // On entry n is the room in the output, on return the bytes used. The bound covers the worst
  // case, and the final resize drops the unused tail, which would otherwise follow the zlib
  // stream.
  uLongf n = compressBound(static_cast<uLong>(block.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(block.data()),
           static_cast<uLong>(block.size()));
  out.resize(n);
  return out;
}

}  // namespace

TEST(Plist, XmlEvents) {
  // Strings keep their spaces while integers are trimmed. The plist element itself gives no event,
  // and an empty array still gives a start and an end.
  plist::XmlEvents ev(R"(<?xml version="1.0"?><!DOCTYPE plist><plist version="1.0"><dict>
    <key>A &amp; B</key><string> s </string>
    <key>n</key><integer> 42 </integer>
    <key>t</key><true/>
    <key>e</key><array/>
    <key>d</key><data>aGk=</data>
    <key>c</key><string><![CDATA[<x>]]></string>
  </dict></plist>)");
  std::vector<std::pair<plist::EventKind, std::string>> got;
  // Two layers are unwrapped: the outer one is empty on an error, the inner one when the list has
  // ended normally.
  while (true) {
    auto e = ev.next();
    ASSERT_TRUE(e) << e.error();
    if (!*e) break;
    got.emplace_back((*e)->kind, (*e)->text);
  }
  using K = plist::EventKind;
  const std::vector<std::pair<K, std::string>> want{
      {K::dict_start, ""}, {K::key, "A & B"}, {K::string, " s "}, {K::key, "n"},   {K::integer, "42"},
      {K::key, "t"},       {K::boolean, ""},  {K::key, "e"},      {K::array_start, ""}, {K::end, ""},
      {K::key, "d"},       {K::data, "aGk="}, {K::key, "c"},      {K::string, "<x>"}, {K::end, ""}};
  EXPECT_EQ(got, want);

  // In order: an unknown element, a list cut short, three with no value at all, loose text in a
  // dictionary, and a closing tag of the wrong kind.
  for (const char* bad : {"<plist><dict><key>a</key><foo/></dict></plist>", "<plist><dict><key>a</key>",
                          "<plist></plist>", "<plist/>", "",
                          "<plist><dict>text</dict></plist>", "<plist><dict></array></plist>"}) {
    plist::XmlEvents e(bad);
    bool error = false;
    // The error may come at any call, since the events before the fault are still given. A normal
    // end leaves the loop with no error and fails the check; the bound of 10 keeps a reader that
    // never ends from hanging the test.
    for (int i = 0; i < 10 && !error; ++i) {
      auto r = e.next();
      if (!r) error = true;
      else if (!*r) break;
    }
    EXPECT_TRUE(error) << bad;
  }

  EXPECT_EQ(plist::decode_base64("aGk="), bytes_of("hi"));
  EXPECT_EQ(plist::decode_base64(" aG\nk "), bytes_of("hi"));
  EXPECT_EQ(plist::decode_base64("aGVsbG8="), bytes_of("hello"));
  EXPECT_EQ(plist::decode_base64(""), Bytes{});
  // One character holds only 6 bits, less than a byte. The next two have a character outside the
  // alphabet and padding before the last data character.
  EXPECT_FALSE(plist::decode_base64("a"));
  EXPECT_FALSE(plist::decode_base64("aG*k"));
  EXPECT_FALSE(plist::decode_base64("aG=k"));
}

TEST(AuData, KnownKeysAndLimits) {
  auto v = values_of(au_state(au_data_member("vstdata", "first") + au_data_member("other", "x") +
                              au_data_member("jucePluginState", "juce") + au_data_member("vstdata", "second")));
  ASSERT_TRUE(v);
  // Of two equal keys the later value stands, and "other" is dropped because it is not a known
  // key.
  EXPECT_EQ(*v, (AuValues{{"jucePluginState", bytes_of("juce")}, {"vstdata", bytes_of("second")}}));
  // A later value that is not data removes the key.
  v = values_of(au_state(au_data_member("vstdata", "first") + "<key>vstdata</key><string>s</string>"));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->empty());
  // Data in a nested dictionary does not count; nested containers are skipped.
  v = values_of(au_state("<key>jucePluginState</key><dict>" + au_data_member("jucePluginState", "deep") +
                         "</dict><key>x</key>" + nested(15) + au_data_member("data", "d")));
  ASSERT_TRUE(v);
  // The dictionary and 15 arrays make 16 levels, which is still allowed, and reading goes on to
  // the "data" member behind them. With 16 arrays the 17th level fails the whole state, even
  // though the value would only be skipped.
  EXPECT_EQ(*v, (AuValues{{"data", bytes_of("d")}}));
  EXPECT_FALSE(values_of(au_state("<key>x</key>" + nested(16))));
  // Not a dictionary, binary, a key without its value, a key that is no string.
  EXPECT_FALSE(values_of("<plist><array></array></plist>"));
  EXPECT_FALSE(values_of("bplist00" + au_state(au_data_member("vstdata", "x"))));
  EXPECT_FALSE(values_of(au_state("<key>vstdata</key>")));
  EXPECT_FALSE(values_of(au_state("<integer>1</integer><string>x</string>")));
  EXPECT_FALSE(values_of(au_state(au_data_member("vstdata", "x")).substr(0, 200)));
  // Nothing after the top dictionary is read.
  EXPECT_TRUE(values_of(au_state(au_data_member("vstdata", "x")) + "<junk"));

  // 4,096 events: the dictionary's start and end and 2,047 pairs.
  std::string pairs;
  for (int i = 0; i < 2047; ++i) pairs += "<key>k</key><true/>";
  EXPECT_TRUE(values_of(au_state(pairs)));
  // One more pair makes 4,098 events.
  EXPECT_FALSE(values_of(au_state(pairs + "<key>k</key><true/>")));
}

TEST(AuData, DispatchThroughAudioUnitStates) {
  // Serum 1 tries its keys in order; the first that decodes wins.
  const auto serum1 = Reader::for_au(1635085685, 1483109208, 1481000274);
  ASSERT_TRUE(serum1);
  EXPECT_EQ(serum1->route(), Route::serum1_au_plist);
  PluginPreset p = serum1->read_capped(
      bytes_of(au_state(au_data_member("vstdata", "not a chunk") + au_data_member("jucePluginState", serum1_chunk_bytes("Reese")))),
      Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::serum1_au_plist);
  EXPECT_EQ(p.name, "Reese");
  // With no second key to fall back on, the undecodable value leaves the state unreadable.
  p = serum1->read_capped(bytes_of(au_state(au_data_member("vstdata", "not a chunk"))), Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::unreadable);

  // Vital reads "jucePluginState"; a missing key is unreadable.
  const auto vital = Reader::for_au(1635085685, 1449751649, 1417245797);
  ASSERT_TRUE(vital);
  p = vital->read_capped(bytes_of(au_state(au_data_member("jucePluginState", R"({"preset_name": "Pluck"})"))),
                         Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::vital_au_plist);
  EXPECT_EQ(p.name, "Pluck");
  p = vital->read_capped(bytes_of(au_state(au_data_member("vstdata", R"({"preset_name": "Pluck"})"))), Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::unreadable);
  // The family is known from the component codes, so it stays set even when the state can't be
  // read.
  EXPECT_EQ(p.family, Family::vital);

  // Portal is an effect ("aufx") and a JUCE-based family.
  const auto portal = Reader::for_au(1635083896, 1347572812, 1333097584);
  ASSERT_TRUE(portal);
  EXPECT_EQ(portal->family(), Family::portal);
  std::string block = "VC2!";
  const std::string xml = R"(<Fragment><session_preset_meta preset_filepath="/x/Glass.prs"/></Fragment>)";
  // The length goes in as four bytes, lowest first: the 74 characters here give 4A 00 00 00.
  for (int i = 0; i < 4; ++i) block += static_cast<char>(xml.size() >> (8 * i));
  block += xml;
  p = portal->read_capped(bytes_of(au_state(au_data_member("jucePluginState", block))), Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::juce_au_plist);
  // The state holds only a file path, so the name is the file name without its extension.
  EXPECT_EQ(p.name, "Glass");

  // The identifier of such a component, in Live's order, finds the same reader.
  const std::string id = dev_identifier::au("audiofx", {.type = 1635083896, .subtype = 1347572812, .manufacturer = 1333097584});
  EXPECT_EQ(id, "device:au:audiofx:1333097584:1347572812:1635083896");
  EXPECT_EQ(Reader::for_dev_identifier(id), portal);
  // The part from the question mark on plays no role in the match.
  EXPECT_EQ(Reader::for_dev_identifier("device:au:instr:1481000274:1483092568:1635085685?n=Serum%202")->route(),
            Route::serum2_au_plist);
  // The old order (subtype first) names no known plug-in.
  EXPECT_FALSE(Reader::for_dev_identifier("device:au:instr:1483092568:1481000274:1635085685"));
  // All three codes must match.
  EXPECT_FALSE(Reader::for_au(1635083896, 1483109208, 1481000274));
}
