/*
 * Checks how device parameters become a fingerprint and how that fingerprint is judged against
 * factory defaults. ParamPrint::observe filters keys, normalises values and stores both as FNV-1a
 * hashes; finish then makes repeated keys distinct and sorts the pairs. read_default_adv builds
 * such a print from a gzip-compressed preset, FactoryDefaults::build gathers one per device class
 * from a library folder, and verdict compares a device's print with the stored one. Prints have to
 * be finished before they are compared, since equality depends on the order and the adjusted keys.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "als_core/device_params.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::device_params;
namespace fs = std::filesystem;
using testing_support::XmlWriter;

namespace {

// Multiplier that separates repeats of one key: the second occurrence is stored under hash ^
// kGolden, the third under hash ^ (kGolden * 2). It is unsigned, so the product wraps modulo 2^64
// by definition.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// Expected prints go through the same observe and finish as the ones under test, so "100" and
// "100.0" give equal prints. A key that isn't comparable is dropped here without a failure, which
// would leave the expected print short.
ParamPrint finished(std::initializer_list<std::pair<const char*, const char*>> params) {
  ParamPrint p;
  for (const auto& [k, v] : params) p.observe(k, v);
  p.finish();
  return p;
}

// <Ableton><{cls}>{body}</{cls}></Ableton>, gzip-compressed.
fs::path write_default(const fs::path& path, const std::string& cls, const std::function<void(XmlWriter&)>& body,
                       const std::string& root = "Ableton") {
  // The root name is a parameter so that a test can write a document that is valid but for its
  // root. The body runs inside the class element, so the keys it produces start below the class.
  XmlWriter w;
  w.open(root, {{"MajorVersion", "5"}}).open(cls);
  body(w);
  w.close_all();
  return testing_support::write_gzip(path, w.str());
}

}  // namespace

// The last path segment must be exactly Manual, and some names earlier in the path rule the key
// out. Case and spelling count: Color is refused, while color and Colour pass.
TEST(DeviceParams, ComparableParameters) {
  const std::pair<const char*, bool> cases[] = {
      {"Manual", true},
      {"Cutoff/Manual", true},
      {"Bands.0/ParameterA/Gain/Manual", true},
      {"Cutoff/Value", false},
      {"Cutoff/ManualX", false},
      {"XManual", false},
      {"", false},
      {"Bands.0/IsExpanded/Manual", false},
      {"Color/Manual", false},
      {"Colour/Manual", true},
      {"color/Manual", true},
      {"Chain/MacroColor/Manual", false},
      {"LomId", false},
      {"Pointee/Manual", false},
      {"A/UserName/Manual", false},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(is_comparable_parameter(key), want) << key;
}

// The stored keys and values are these hashes, so a change of constants would change every print.
// The empty string returns the offset basis untouched, because no byte is mixed in.
TEST(DeviceParams, FnvIsThePublishedHash) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

// Text that reads fully as a decimal number is rewritten with six decimals, and true and false in
// their usual casings become lower case. Anything else is only trimmed, so 1e, 0x10 and fAlse stay
// as they are. The sign is dropped after rounding, not before: -0.0000004 becomes 0.000000, but
// -0.0000006 becomes -0.000001.
TEST(DeviceParams, ValuesAreNormalisedBeforeHashing) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1.000000"},
      {" 1.0\t", "1.000000"},
      {"1.000000 ", "1.000000"},
      {"0.5", "0.500000"},
      {"0.50", "0.500000"},
      {"+.5", "0.500000"},
      {"2.", "2.000000"},
      {"-0", "0.000000"},
      {"-0.0e5", "0.000000"},
      {"1e-3", "0.001000"},
      {"1E3", "1000.000000"},
      {"0.0000004", "0.000000"},
      {"123456789012.25", "123456789012.250000"},
      {"inf", "inf"},
      {"-Infinity", "-inf"},
      {"NaN", "NaN"},
      {"nan", "NaN"},
      {"1e400", "inf"},
      {"-1e400", "-inf"},
      {"1e-400", "0.000000"},
      // Rounding to zero loses the sign too.
      {"-1e-9", "0.000000"},
      {"-0.0000004", "0.000000"},
      {"-0.0000006", "-0.000001"},
      {"-1e-400", "0.000000"},
      {"TRUE", "true"},
      {" True ", "true"},
      {"false", "false"},
      {"FALSE", "false"},
      {"fAlse", "fAlse"},
      {"yes", "yes"},
      {"1e", "1e"},
      {".", "."},
      {"0x10", "0x10"},
      {"nan(1)", "nan(1)"},
      {"+-1", "+-1"},
      {"1 2", "1 2"},
      {"  spaced text ", "spaced text"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalized_value(in), want) << in;

  ParamPrint a, b;
  a.observe("Manual", "1");
  b.observe("Manual", " 1.000000 ");
  EXPECT_EQ(a, b);
  // A pair holds the hash of the key and the hash of the normalised value, not of the text as
  // given.
  EXPECT_EQ(a.pairs[0], (std::pair{fnv1a64("Manual"), fnv1a64("1.000000")}));
}

// Decimals as Live writes them are rounded from their text: each must give
// what printing the double it reads as gives, at every half and carry.
TEST(DeviceParams, DecimalsRoundAsTheDoublesTheyReadAs) {
  // The reference result: read the text as the nearest double, then print that double's exact
  // value to six decimals. The 400-character buffer covers the longest case, a sign, 309 integer
  // digits, the point and six decimals. Negative zero is folded because normalized_value writes no
  // sign on zero.
  const auto printed = [](const std::string& text) {
    double v = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), v);
    char out[400];
    std::string s(out, std::to_chars(out, out + sizeof out, v, std::chars_format::fixed, 6).ptr);
    return s == "-0.000000" ? std::string("0.000000") : s;
  };
  // These sit on or beside rounding limits. 0.0078125 is exactly 2^-7, a true tie that goes to the
  // even digit, 0.007812. 0.1234565 has no exact double, so its direction depends on which side
  // the nearest double falls. 0.99999961 carries through all the nines to 1.000000.
  std::vector<std::string> texts{"0", "-0", "-0.0", "7", "123456", "999999", "1234567", "0.5", "-0.25", "0.0000005",
                                 "0.00000050000000001", "0.0000004999999999", "0.1234565", "0.12345649", "0.12345651",
                                 "0.0078125", "0.9999995", "0.99999961", "999999.9999996", "999999.99999949", "-0.0000006",
                                 "-0.00000039", "0.20000000000000001", "0.23999999999999999", "12.3456789012345678901"};
  // The fixed seed makes a failing text come up again on the next run with the same standard
  // library.
  std::mt19937_64 next(7);
  for (int i = 0; i < 20000; ++i) {
    // The exponent runs from -7 to 5, so values range from below the sixth decimal up to 100000.
    const double magnitude = std::pow(10.0, static_cast<double>(next() % 13) - 7.0);
    double v = std::uniform_real_distribution<double>(0, magnitude)(next);
    if (next() % 2) v = -v;
    char text[64];
    // As Live writes them: seventeen digits, or a short value, or on a half.
    const int digits = static_cast<int>(next() % 3);
    // The last form puts a 5 and one more digit after six decimals: 0.123456 with digit 0 becomes
    // 0.12345650, right on the half, and digits 1 to 9 lie just above it.
    const int n = digits == 0   ? std::snprintf(text, sizeof text, "%.17g", v)
                  : digits == 1 ? std::snprintf(text, sizeof text, "%.*f", static_cast<int>(next() % 9), v)
                                : std::snprintf(text, sizeof text, "%.6f5%d", v, static_cast<int>(next() % 10));
    // %.17g switches to an exponent for small values such as 0.00001; those texts are left out
    // because this test is about plain decimals.
    if (std::string(text, static_cast<std::size_t>(n)).find('e') == std::string::npos) texts.emplace_back(text, static_cast<std::size_t>(n));
  }
  for (const auto& text : texts) EXPECT_EQ(normalized_value(text), printed(text)) << text;
}

TEST(DeviceParams, ObserveSkipsAndCaps) {
  ParamPrint p;
  p.observe("Cutoff/Value", "1");
  p.observe("ViewData/Manual", "1");
  EXPECT_TRUE(p.pairs.empty());
  // The two refused keys above took no slots, so P0 to P4095 fill the print exactly. The next key
  // is dropped rather than replacing an earlier one.
  for (std::size_t i = 0; i < ParamPrint::kMaxPairs; ++i) p.observe("P" + std::to_string(i) + "/Manual", "0");
  EXPECT_EQ(p.pairs.size(), 4096u);
  p.observe("Last/Manual", "1");
  EXPECT_EQ(p.pairs.size(), 4096u);
  EXPECT_EQ(p.pairs.back().first, fnv1a64("P4095/Manual"));
}

TEST(DeviceParams, FinishMakesRepeatedKeysDistinctInObservedOrder) {
  ParamPrint p;
  p.observe("Z/Manual", "9");
  p.observe("Band/Gain/Manual", "1");
  p.observe("Band/Gain/Manual", "2");
  p.observe("Band/Gain/Manual", "3");
  EXPECT_FALSE(p.finished);
  p.finish();
  ASSERT_TRUE(p.finished);
  const std::uint64_t h = fnv1a64("Band/Gain/Manual");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {
      {h, fnv1a64("1.000000")},
      {h ^ kGolden, fnv1a64("2.000000")},
      {h ^ (kGolden * 2), fnv1a64("3.000000")},  // wraps
      {fnv1a64("Z/Manual"), fnv1a64("9.000000")},
  };
  // Where the altered keys land depends on their hash values, so the expected list is sorted by
  // key just as finish leaves the pairs.
  std::stable_sort(want.begin(), want.end(), [](auto& x, auto& y) { return x.first < y.first; });
  EXPECT_EQ(p.pairs, want);

  const ParamPrint once = p;
  // A second finish has to change nothing, so callers may finish a print that is already finished.
  p.finish();
  EXPECT_EQ(p, once);

  ParamPrint empty;
  empty.finish();
  EXPECT_TRUE(empty.finished);
  EXPECT_TRUE(empty.pairs.empty());
}

// Only keys present in both prints are compared. One shared key with another value gives differ,
// and no shared key gives unknown rather than equal. In the first case Cutoff alone is shared, so
// Other and the missing Res don't matter.
TEST(DeviceParams, Verdicts) {
  FactoryDefaults defaults;
  defaults.by_class["AutoFilter"] = finished({{"Cutoff/Manual", "100"}, {"Res/Manual", "0.5"}});

  const auto same = finished({{"Cutoff/Manual", "100.0"}, {"Other/Manual", "3"}});
  const auto differs = finished({{"Cutoff/Manual", "100"}, {"Res/Manual", "0.7"}});
  const auto disjoint = finished({{"Other/Manual", "3"}});
  const ParamPrint empty = finished({});

  EXPECT_EQ(defaults.verdict("AutoFilter", &same), kVerdictEqual);
  EXPECT_EQ(defaults.verdict("AutoFilter", &differs), kVerdictDiffer);
  EXPECT_EQ(defaults.verdict("AutoFilter", &disjoint), kVerdictUnknown);
  EXPECT_EQ(defaults.verdict("AutoFilter", &empty), kVerdictUnknown);
  EXPECT_EQ(defaults.verdict("AutoFilter", nullptr), kVerdictUnknown);
  EXPECT_EQ(defaults.verdict("AutoFilter", std::optional<ParamPrint>{}), kVerdictUnknown);
  EXPECT_EQ(defaults.verdict("autofilter", &same), kVerdictUnknown);  // exact class text
  EXPECT_EQ(FactoryDefaults{}.verdict("AutoFilter", &same), kVerdictUnknown);

  // A key seen twice is compared occurrence by occurrence.
  defaults.by_class["Eq8"] = finished({{"Band/Gain/Manual", "0"}, {"Band/Gain/Manual", "1"}});
  EXPECT_EQ(defaults.verdict("Eq8", finished({{"Band/Gain/Manual", "0"}, {"Band/Gain/Manual", "1"}})),
            kVerdictEqual);
  EXPECT_EQ(defaults.verdict("Eq8", finished({{"Band/Gain/Manual", "1"}, {"Band/Gain/Manual", "0"}})),
            kVerdictDiffer);
  // A single occurrence keeps the plain key and meets the default's first value, 0. The default's
  // second value sits under another key and isn't compared.
  EXPECT_EQ(defaults.verdict("Eq8", finished({{"Band/Gain/Manual", "0"}})), kVerdictEqual);
}

TEST(DeviceParams, ReadsAFactoryDefault) {
  testing_support::TempDir tmp;
  const auto path = write_default(tmp / "Auto Filter.adv", "AutoFilter", [](XmlWriter& w) {
    w.value("LomId", 0).manual("Cutoff", 100.0).open("Resonance").value("Manual", "0.5").leaf("AutomationTarget", {{"Id", "3"}}).close();
    w.open("Sub").leaf("Manual", {{"Value", "a & b"}}).close();
    // A Manual directly under the class has no parent segment, so its key is just "Manual".
    w.value("Manual", "true");
  });
  const auto got = read_default_adv(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "AutoFilter");
  EXPECT_EQ(got->second,
            finished({{"Cutoff/Manual", "100"}, {"Resonance/Manual", "0.5"}, {"Sub/Manual", "a & b"}, {"Manual", "TRUE"}}));
  EXPECT_TRUE(got->second.finished);

  // Later children of the root add parameters but do not change the class.
  XmlWriter w;
  w.open("Ableton").open("Reverb").manual("DecayTime", 1).close().leaf("Manual", {{"Value", "7"}});
  w.open("Extra").manual("Width", 2).close().close_all();
  const auto two = read_default_adv(testing_support::write_gzip(tmp / "two.adv", w.str()));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->first, "Reverb");
  // The Manual with value 7 lies directly under the root, outside any child's subtree, and adds no
  // pair.
  EXPECT_EQ(two->second, finished({{"DecayTime/Manual", "1"}, {"Width/Manual", "2"}}));
}

// A default is refused for a wrong root, no comparable parameter, no class element, malformed XML,
// data that isn't gzip, or a path that can't be read as a file. The input that ends in a lone "<"
// differs from the cut one below, which stops between tags and is accepted.
TEST(DeviceParams, RejectedDefaults) {
  testing_support::TempDir tmp;
  const auto one_param = [](XmlWriter& w) { w.manual("Gain", 1); };
  const fs::path cases[] = {
      write_default(tmp / "root.adv", "Eq8", one_param, "Live"),
      write_default(tmp / "nothing.adv", "Eq8", [](XmlWriter& w) { w.value("Gain", 1).open("Color").value("Manual", 1).close(); }),
      testing_support::write_gzip(tmp / "noclass.adv", "<Ableton></Ableton>"),
      testing_support::write_gzip(tmp / "emptyroot.adv", "<Ableton/>"),
      testing_support::write_gzip(tmp / "broken.adv", "<Ableton><Eq8><Gain><Manual Value=\"1\"/></Eq8></Ableton>"),
      testing_support::write_gzip(tmp / "badtag.adv", "<Ableton><Eq8><Gain><Manual Value=\"1\"/></Gain><"),
      tmp.write("plain.adv", "<Ableton><Eq8><Gain><Manual Value=\"1\"/></Gain></Eq8></Ableton>"),
      tmp.write("empty.adv", ""),
      tmp / "absent.adv",
      tmp.mkdir("folder.adv"),
  };
  for (const auto& p : cases) EXPECT_FALSE(read_default_adv(p)) << p;

  // A set cut short keeps what was read, like Live does.
  EXPECT_TRUE(read_default_adv(testing_support::write_gzip(tmp / "cut.adv", "<Ableton><Eq8><Gain><Manual Value=\"1\"/>")));
}

TEST(DeviceParams, DefaultEventLimit) {
  testing_support::TempDir tmp;
  // Root start + class start + one parameter (3 events), n filler elements,
  // and the two end tags: n + 5 events before the end.
  const auto doc = [](std::size_t fillers) {
    std::string s = "<Ableton><Eq8><Manual Value=\"1\"/>";
    for (std::size_t i = 0; i < fillers; ++i) s += "<F/>";
    return s + "</Eq8></Ableton>";
  };
  // With limit - 6 fillers the document has limit - 1 events and passes. One filler more reaches
  // the limit itself, which is already refused.
  EXPECT_TRUE(read_default_adv(testing_support::write_gzip(tmp / "under.adv", doc(kDefaultEventLimit - 6))));
  EXPECT_FALSE(read_default_adv(testing_support::write_gzip(tmp / "at.adv", doc(kDefaultEventLimit - 5))));
}

TEST(DeviceParams, BuildsFactoryDefaultsFromTheCoreLibrary) {
  testing_support::TempDir tmp;
  const auto core = tmp / "Core Library";
  const auto defaults = core / "Defaults";
  // The returned lambda holds the pointer, not the text, so it must be given strings that outlive
  // it, as the literals here do.
  const auto gain = [](const char* v) { return [v](XmlWriter& w) { w.manual("Gain", v); }; };
  write_default(defaults / "Audio Effects" / "b.adv", "Eq8", gain("1"));
  write_default(defaults / "Audio Effects" / "a.ADV", "Eq8", gain("2"));  // first in name order
  write_default(defaults / "Instruments" / "Operator.adv", "Operator", gain("3"));
  write_default(defaults / "Instruments" / "eq.adv", "Eq8", gain("4"));  // a later folder loses
  // None of the files from here on may add a class: a .bak ending, a name that is nothing but the
  // extension, a nested folder, content that isn't gzip, and a folder outside the three device
  // folders.
  write_default(defaults / "MIDI Effects" / "Arp.adv.bak", "MidiArpeggiator", gain("5"));
  write_default(defaults / "MIDI Effects" / ".adv", "Hidden", gain("5"));
  write_default(defaults / "MIDI Effects" / "Deeper" / "Chord.adv", "MidiChord", gain("6"));
  tmp.write("Core Library/Defaults/MIDI Effects/junk.adv", "not gzip");
  write_default(defaults / "Other" / "x.adv", "Other", gain("7"));

  const auto built = FactoryDefaults::build(core);
  // Eq8 takes 2 from a.ADV: name order decides within a folder, not the order of writing, and the
  // extension matches in either case.
  ASSERT_EQ(built.by_class.size(), 2u);
  EXPECT_EQ(built.by_class.at("Eq8"), finished({{"Gain/Manual", "2"}}));
  EXPECT_EQ(built.by_class.at("Operator"), finished({{"Gain/Manual", "3"}}));

  EXPECT_TRUE(FactoryDefaults::build(std::nullopt).by_class.empty());
  EXPECT_TRUE(FactoryDefaults::build(tmp / "nowhere").by_class.empty());
}
