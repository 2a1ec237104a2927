// Plug-in needs and the Live fit of a catalogue rack, over a small generated
// plug-in catalog.
#include "catalogue/needs.hpp"

#include <gtest/gtest.h>

namespace catalogue::needs {
namespace {

namespace pc = plugin_db::catalog;
using manifest::PluginNeed;

// A need is looked up by its exact key among the enabled plug-ins first, and after that by
// normalized name and maker in other formats. The tests here build a catalog from scanned rows and
// Audio Units, then compare the whole answer, including the order of formats. Version parsing, the
// fit against installed Live versions and the device count of nested racks are checked on their
// own.
pc::PluginCatalog catalog_of(const std::vector<plugin_db::scan_db::ScanDbPlugin>& scanned,
                             const std::vector<plugin_db::au::AuComponent>& units) {
  plugin_db::scan_db::ScanDb db;
  db.plugins = scanned;
  return pc::PluginCatalog::from_parts(&db, units, {}, false);
}

// The identifier carries the format and the unique id: device:vst:instr:1400000001 is what the key
// vst2:1400000001 refers to. With on set to false the row stays in the catalog but does not
// satisfy a need.
plugin_db::scan_db::ScanDbPlugin scanned(std::string id, std::string name, std::string vendor, bool on = true) {
  plugin_db::scan_db::ScanDbPlugin p;
  p.dev_identifier = std::move(id);
  p.name = std::move(name);
  p.vendor = std::move(vendor);
  p.is_enabled = on;
  return p;
}

TEST(PluginNeeds, HaveByKeyThenByName) {
  // Glow Synth exists as a disabled VST2, a disabled VST3, an enabled VST2 under another id and an
  // Audio Unit. The Audio Unit's maker is only "Kestrel", so it matches "Kestrel DSP" by prefix.
  const auto catalog = catalog_of(
      {scanned("device:vst:instr:1400000001?n=Glow", "Glow Synth", "Kestrel DSP", false),
       scanned("device:vst:audiofx:1400000002?n=Wide", "Wide-Verb", "Kestrel DSP"),
       scanned("device:vst3:audiofx:00000000-0000-0000-0000-0000000000aa?n=Wide", "Wide Verb", "Kestrel DSP"),
       scanned("device:vst:audiofx:1400000003?n=Ab", "Ab", "Ab Audio Works"),
       scanned("device:vst3:instr:00000000-0000-0000-0000-0000000000bb?n=Glow", "Glow Synth", "Kestrel DSP", false),
       scanned("device:vst:instr:1400000004?n=Glow", "Glow Synth", "Kestrel DSP")},
      {plugin_db::au::AuComponent{"aumu", "Glow", "Kstr", "Glow Synth", "Kestrel", std::nullopt, "/x.component"}});
  struct Case {
    PluginNeed need;
    Have want;
  };
  // The key's own format is left out of the name search: vst2:1400000001 does not report the
  // enabled 1400000004, although the name is equal. The prefix counts even when the rest is
  // unreadable, so vst3:nonsense yields VST2 only, while "wide" names no format and yields both.
  // The name "-- !" has no letters or digits and matches nothing.
  const std::vector<Case> cases = {
      // Switched off under its key: found by name as an Audio Unit only.
      {{"vst2:1400000001", "Glow Synth", "Kestrel DSP", {}},
       Have{Have::OtherFormats{{PluginFormat::audio_unit}}}},
      // Switched off as VST3, on as Audio Unit and VST2: Audio Unit first.
      {{"vst3:00000000-0000-0000-0000-0000000000bb", "Glow Synth", "Kestrel DSP", {}},
       Have{Have::OtherFormats{{PluginFormat::audio_unit, PluginFormat::vst2}}}},
      // A VST3 of the same name is never a match for a VST3 key.
      {{"vst3:00000000-0000-0000-0000-0000000000ff", "wideverb", "KESTREL-DSP", {}},
       Have{Have::OtherFormats{{PluginFormat::vst2}}}},
      // A malformed key matches by name in every format.
      {{"vst3:nonsense", "Wide Verb", std::nullopt, {}}, Have{Have::OtherFormats{{PluginFormat::vst2}}}},
      {{"wide", "Wide Verb", std::nullopt, {}},
       Have{Have::OtherFormats{{PluginFormat::vst3, PluginFormat::vst2}}}},
      // Makers: two characters never match by prefix, three do.
      {{"x:1", "Ab", "Ab", {}}, Have{Have::Missing{}}},
      {{"x:1", "Ab", "Ab Audio", {}}, Have{Have::OtherFormats{{PluginFormat::vst2}}}},
      {{"x:1", "-- !", std::nullopt, {}}, Have{Have::Missing{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(have(c.need, catalog), c.want) << c.need.key << " " << c.need.name;
}

TEST(PluginNeeds, VersionsAndTheLiveFit) {
  using MM = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
  // A missing minor number reads as 0, a leading dot is skipped, and reading stops at the letter
  // in "12.1b3". 70000 does not fit in 16 bits (at most 65535), so the whole version is refused.
  const std::vector<std::pair<std::string, MM>> versions = {
      {"12.1.5", std::pair{12, 1}}, {"12", std::pair{12, 0}},   {"12.1b3", std::pair{12, 1}},
      {"70000.1", std::nullopt},    {".5", std::pair{5, 0}},    {"v12", std::nullopt},
      {" 11.3 ", std::pair{11, 3}},
  };
  for (const auto& [text, want] : versions) EXPECT_EQ(major_minor(text), want) << text;
  EXPECT_EQ(normalized("Wide-Verb X"), normalized("wideverbx"));

  manifest::Item item;
  item.requires_.live_major = 12;
  item.requires_.live_minor_version = "12.1_12100";
  const pc::PluginCatalog empty;
  // The item needs 12.1, taken from the part before the underscore. The newest installed version
  // is 12.0, hence too old.
  auto n = needs(item, empty, {"11.3.21", "12.0.10"});
  EXPECT_EQ(n.newest_live, "12.0.10");
  EXPECT_EQ(n.live_fit, LiveFit::TooOld);
  // The unreadable "x" is passed over, and 12.1 meets the need exactly. With "x" alone, the result
  // is undetermined rather than too old.
  n = needs(item, empty, {"12.1", "x"});
  EXPECT_EQ(n.live_fit, LiveFit::Fits);
  EXPECT_EQ(needs(item, empty, {"x"}).live_fit, LiveFit::Undetermined);
  item.requires_.live_minor_version = "12.1";  // not Live's schema form: the major decides
  EXPECT_EQ(needs(item, empty, {}).live_needed, (std::pair<std::uint16_t, std::uint16_t>{12, 0}));
}

TEST(PluginNeeds, DeviceCount) {
  using D = manifest::DiagramDevice;
  const auto live = D{D::Live{"Reverb", "Reverb"}};
  const auto inner = D{D::Rack{manifest::ItemKind::audio_effect_rack, std::nullopt,
                               {manifest::DiagramChain{std::nullopt, {live, live}},
                                manifest::DiagramChain{std::nullopt, {live, live, live}}}}};
  const std::vector<manifest::DiagramChain> chains = {{std::nullopt, {D{D::Plugin{"vst2:1"}}, inner}}};
  // One plug-in plus 2 + 3 devices in the inner chains makes 6. The rack itself is not counted, or
  // the sum would be 7.
  EXPECT_EQ(diagram::device_count(chains), 6u);
  EXPECT_EQ(diagram::device_count({}), 0u);
}

}  // namespace
}  // namespace catalogue::needs
