#include <gtest/gtest.h>

#include "als_core/device_params.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::device_params;

TEST(DeviceParams, ComparableKeys) {
  for (const char* yes : {"Manual", "Cutoff/Manual", "Colour/Manual", "color/Manual"}) EXPECT_TRUE(is_comparable_parameter(yes)) << yes;
  for (const char* no : {"Cutoff/Value", "Cutoff/ManualX", "Bands.0/IsExpanded/Manual", "Color/Manual", "XManual", ""})
    EXPECT_FALSE(is_comparable_parameter(no)) << no;
}

TEST(DeviceParams, ValuesHashAfterNormalising) {
  EXPECT_EQ(normalise_value(" 1 "), "1.000000");
  EXPECT_EQ(normalise_value("1.0"), normalise_value("1.000000"));
  EXPECT_EQ(normalise_value("-0"), "0.000000");
  EXPECT_EQ(normalise_value("TRUE"), "true");
  EXPECT_EQ(normalise_value("False"), "false");
  EXPECT_EQ(normalise_value("-inf"), "-inf");
  EXPECT_EQ(normalise_value("nan"), "NaN");
  EXPECT_EQ(normalise_value(" yes "), "yes");
  EXPECT_EQ(fnv1a(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a("a"), 0xaf63dc4c8601ec8cull);
}

TEST(DeviceParams, RepeatedKeysAndTheCap) {
  ParamPrint p;
  for (int i = 0; i < 3; ++i) p.observe("Band/Gain/Manual", std::to_string(i));
  p.observe("Band/Gain/Value", "1");  // not comparable
  p.finish();
  ASSERT_EQ(p.pairs.size(), 3u);
  const auto h = fnv1a("Band/Gain/Manual");
  std::vector<std::uint64_t> keys;
  for (const auto& [k, v] : p.pairs) keys.push_back(k);
  std::vector<std::uint64_t> want{h, h ^ 0x9E3779B97F4A7C15ull, h ^ (2 * 0x9E3779B97F4A7C15ull)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
  const auto copy = p.pairs;
  p.finish();  // again: nothing changes
  EXPECT_EQ(p.pairs, copy);

  ParamPrint full;
  for (int i = 0; i < 4097; ++i) full.observe("P" + std::to_string(i) + "/Manual", "1");
  EXPECT_EQ(full.pairs.size(), 4096u);
}

TEST(DeviceParams, Verdicts) {
  FactoryDefaults d;
  ParamPrint def;
  def.observe("A/Manual", "1");
  def.observe("B/Manual", "2");
  def.finish();
  d.by_class.emplace("Reverb", def);
  auto print = [](std::vector<std::pair<const char*, const char*>> kv) {
    ParamPrint p;
    for (auto [k, v] : kv) p.observe(k, v);
    p.finish();
    return p;
  };
  const auto same = print({{"A/Manual", "1.0"}});
  const auto differ = print({{"A/Manual", "1"}, {"B/Manual", "3"}});
  const auto disjoint = print({{"C/Manual", "1"}});
  EXPECT_EQ(d.verdict("Reverb", &same), kEqual);
  EXPECT_EQ(d.verdict("Reverb", &differ), kDiffer);
  EXPECT_EQ(d.verdict("Reverb", &disjoint), kUnknown);
  EXPECT_EQ(d.verdict("Delay", &same), kUnknown);
  EXPECT_EQ(d.verdict("Reverb", nullptr), kUnknown);
  EXPECT_EQ(FactoryDefaults{}.verdict("Reverb", &same), kUnknown);
}

TEST(DeviceParams, DefaultsFromTheCoreLibrary) {
  testing_support::TempDir tmp;
  auto preset = [](const char* root, const char* cls, const char* manual) {
    testing_support::XmlWriter w;
    w.open(root, {{"MajorVersion", "5"}}).open(cls).open("Cutoff").value("Manual", manual).value("LomId", 0).close();
    w.leaf("Color", {{"Value", "3"}});
    return w.close_all().take();
  };
  const auto lib = tmp / "Core Library";
  testing_support::write_gzip(lib / "Defaults/Audio Effects/Auto Filter.adv", preset("Ableton", "AutoFilter2", "0.5"));
  testing_support::write_gzip(lib / "Defaults/Instruments/Auto Filter Too.ADV", preset("Ableton", "AutoFilter2", "0.9"));
  testing_support::write_gzip(lib / "Defaults/Audio Effects/Other.adv", preset("Preset", "Reverb", "1"));
  testing_support::write_gzip(lib / "Defaults/MIDI Effects/Empty.adv", preset("Ableton", "MidiPitcher", "").substr(0, 0) + "<Ableton><MidiPitcher><Color Value=\"1\"/></MidiPitcher></Ableton>");
  tmp.write("Core Library/Defaults/MIDI Effects/plain.adv", "<Ableton/>");
  const auto one = read_default_adv(lib / "Defaults/Audio Effects/Auto Filter.adv");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, "AutoFilter2");
  EXPECT_EQ(one->second.pairs.size(), 1u);
  const auto d = FactoryDefaults::build(lib);
  EXPECT_EQ(d.by_class.size(), 1u);  // not Ableton, no comparable value, not gzip: left out
  ParamPrint mine;
  mine.observe("Cutoff/Manual", "0.5");
  mine.finish();
  EXPECT_EQ(d.verdict("AutoFilter2", &mine), kEqual);  // the Audio Effects file came first
  EXPECT_TRUE(FactoryDefaults::build(std::nullopt).by_class.empty());
}
