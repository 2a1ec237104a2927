// Devices inside sets: kinds, racks and chains, plug-in identities and
// identifiers, preset references, plug-in states and their decoding.
#include <gtest/gtest.h>
#include <zlib.h>

#include "als_core/reader.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using namespace als_core::reader::device;
using testing_support::FileRefSpec;
using testing_support::LiveSetBuilder;

namespace {

// A failed parse is recorded with EXPECT and an empty model is returned, since ASSERT can't be
// used in a function that returns a value. Tests therefore assert the device count before they
// index into the model.
model::ProjectModel parse(LiveSetBuilder& b, reader::ParseOptions opts = reader::ParseOptions::scanner()) {
  testing_support::TempDir tmp;
  auto m = reader::parse_file(b.write(tmp / "Set.als"), opts);
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  return m ? std::move(*m) : model::ProjectModel{};
}

// One track holding the devices the callback writes.
template <typename F>
model::ProjectModel one_track(F&& devices, reader::ParseOptions opts = reader::ParseOptions::scanner()) {
  // The elements stay open down to Devices, so the callback writes straight into the track's
  // device list. It has to close the devices it opens, or the next one would be nested inside the
  // last.
  LiveSetBuilder b;
  b.open("Tracks").open_track("MidiTrack", 1, "T").open("DeviceChain").open("DeviceChain").open("Devices");
  devices(b);
  return parse(b, opts);
}

std::string zlib_bytes(const std::string& in) {
  // compress takes n as the room available and sets it to the bytes written. compressBound gives
  // the worst case for this input size, and the resize then cuts the unused tail, which would
  // otherwise become part of the state.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()));
  out.resize(n);
  return out;
}

// A Serum 1 chunk: a zlib block with the preset name at its fixed offset.
std::string serum1_state(const std::string& name) {
  std::string block(19168, '\0');
  // The filler is a repeating pattern that is mostly non-zero, so reading the name from a wrong
  // offset gives wrong text instead of an empty name.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 % 251);
  // This clears 222 bytes for the name. "Growl Bass" fills 18802 to 18811 and the zeros after it
  // end the text. A name must be shorter than 222 bytes to keep such a terminator.
  std::fill(block.begin() + 18802, block.begin() + 19024, '\0');
  std::copy(name.begin(), name.end(), block.begin() + 18802);
  return zlib_bytes(block);
}

}  // namespace

TEST(DeviceIds, Vst2IdentifierAndCategory) {
  // Category 2 makes the plug-in an instrument. Category 1 and a missing category both give
  // audiofx, so a set that doesn't record the category still yields an identifier.
  for (std::optional<int> category : {std::optional<int>(2), std::optional<int>(1), std::optional<int>()}) {
    const auto m = one_track([&](LiveSetBuilder& b) {
      b.open_device("PluginDevice").vst2_desc(1483109208, "Big Lead 2", category, "Init").close();
    });
    ASSERT_EQ(m.devices.size(), 1u);
    const auto& d = m.devices[0];
    EXPECT_EQ(d.kind, model::DeviceKind::Plugin);
    ASSERT_TRUE(d.plugin);
    EXPECT_EQ(d.plugin->format, model::PluginFormat::Vst2);
    // The numeric id read as four bytes, highest first: 1483109208 is 0x58667358, which spells
    // XfsX.
    EXPECT_EQ(d.plugin->unique_id_code, "XfsX");
    EXPECT_EQ(d.plugin->name, "Big Lead 2");
    EXPECT_EQ(d.plugin->preset_name, "Init");
    EXPECT_EQ(d.plugin->path, "/Library/Audio/Plug-Ins/VST/Big Lead 2.vst");
    EXPECT_EQ(d.plugin->dev_identifier, category == 2 ? "device:vst:instr:1483109208?n=Big%20Lead%202"
                                                      : "device:vst:audiofx:1483109208?n=Big%20Lead%202");
    EXPECT_EQ(d.enabled, true);
  }
}

TEST(DeviceIds, BranchIdVst3AndAudioUnit) {
  const auto m = one_track([](LiveSetBuilder& b) {
    b.open_device("PluginDevice", 0).vst3_desc({1450000000, -1, 0, 16}, "My EQ", 0);
    b.open("SourceContext").open("Value").open("BranchSourceContext");
    // The branch id deliberately disagrees with the fields of the description. dev_identifier must
    // take the branch text, while vst3_uid must still come from the fields.
    b.value("BranchDeviceId", "device:vst3:audiofx:abcd?n=My%20EQ").close().close().close();
    b.close();
    b.open_device("PluginDevice", 1).vst3_desc({1450000000, -1, 0, 16}, "Synth", 1).close();
    b.open_device("AuPluginDevice", 2).au_desc(1635085685, 1483109208, 1481000274, "Serum", "Xfer Records").close();
    // With a name but no component codes there is nothing to form an identifier from, so both
    // au_codes and dev_identifier stay empty.
    b.open_device("AuPluginDevice", 3).open("PluginDesc").open("AuPluginInfo").value("Name", "Bare").close().close().close();
    // One code is enough for an identifier. The absent manufacturer and subtype are written as 0,
    // which gives 0:0:1635083896.
    b.open_device("AuPluginDevice", 4).open("PluginDesc").open("AuPluginInfo").value("ComponentType", 1635083896).close().close().close();
  });
  ASSERT_EQ(m.devices.size(), 5u);
  EXPECT_EQ(m.devices[0].plugin->dev_identifier, "device:vst3:audiofx:abcd?n=My%20EQ");
  ASSERT_TRUE(m.devices[0].canonical);
  EXPECT_EQ(m.devices[0].canonical->name, "My EQ");
  // The four signed fields become eight hex digits each: 1450000000 is 566d3e80, -1 is ffffffff
  // and 16 is 00000010. The class id is the same digits with dashes.
  EXPECT_EQ(m.devices[0].plugin->vst3_uid, "566d3e80ffffffff0000000000000010");
  EXPECT_EQ(m.devices[1].plugin->vst3_class_id, "566d3e80-ffff-ffff-0000-000000000010");
  EXPECT_EQ(m.devices[1].plugin->dev_identifier, "device:vst3:instr:566d3e80-ffff-ffff-0000-000000000010");
  const auto& au = *m.devices[2].plugin;
  EXPECT_EQ(au.dev_identifier, "device:au:instr:1481000274:1483109208:1635085685");
  EXPECT_EQ(au.vendor, "Xfer Records");
  EXPECT_EQ(au.au_codes->type_code, "aumu");
  EXPECT_EQ(au.instrument, 1);
  EXPECT_FALSE(m.devices[3].plugin->au_codes);
  EXPECT_FALSE(m.devices[3].plugin->dev_identifier);
  EXPECT_EQ(m.devices[4].plugin->dev_identifier, "device:au:audiofx:0:0:1635083896");
}

// Live writes an Audio Unit's branch id manufacturer first; the identifier we
// form without one must be the same text, or one plug-in gets two keys.
TEST(DeviceIds, AudioUnitKeyIsTheSameWithAndWithoutBranchId) {
  // au_desc takes type, subtype, manufacturer, while the identifier has them the other way round.
  // Mixing up the two orders would still give a well-formed identifier, which is why the full text
  // is compared.
  constexpr long long ikmm = 1231777133, syk1 = 1400466225, aumu = 1635085685;
  const std::string live = "device:au:instr:1231777133:1400466225:1635085685";
  const auto with_branch = one_track([&](LiveSetBuilder& b) {
    b.open_device("AuPluginDevice", 0).au_desc(aumu, syk1, ikmm, "Synth", "Maker");
    b.open("SourceContext").open("Value").open("BranchSourceContext");
    b.value("BranchDeviceId", live).close().close().close();
    b.close();
  });
  const auto without = one_track([&](LiveSetBuilder& b) {
    b.open_device("AuPluginDevice", 0).au_desc(aumu, syk1, ikmm, "Synth", "Maker").close();
  });
  ASSERT_EQ(with_branch.devices.size(), 1u);
  ASSERT_EQ(without.devices.size(), 1u);
  EXPECT_EQ(with_branch.devices[0].plugin->dev_identifier, live);
  EXPECT_EQ(without.devices[0].plugin->dev_identifier, live);
  EXPECT_EQ(without.devices[0].plugin->au_codes->manufacturer_code, "Ikmm");
}

TEST(DeviceIds, TextHelpers) {
  // The bytes are read from the highest down, so 0x61756d75 gives "aumu". 0 and -1 contain no
  // printable characters and give no code.
  EXPECT_EQ(fourcc(1635085685), "aumu");
  EXPECT_EQ(fourcc(1483109208), "XfsX");
  EXPECT_EQ(fourcc(0), std::nullopt);
  EXPECT_EQ(fourcc(-1), std::nullopt);
  // A negative field is printed as its 32-bit pattern, and small ones are padded to eight digits.
  // Without the padding, 0 and 16 would shorten the uid.
  EXPECT_EQ(vst3_uid_from_fields(1450000000, -1, 0, 16),
            (std::pair<std::string, std::string>{"566d3e80ffffffff0000000000000010", "566d3e80-ffff-ffff-0000-000000000010"}));
  // The id keeps its own colons, as in 1:2:3, and may be empty, but format and category must both
  // be there. The name is found by its key n, even behind another parameter. An incomplete escape
  // such as %2 stays as written, a plus sign is not a space, and a decoded byte that isn't valid
  // UTF-8 becomes U+FFFD.
  struct P {
    const char* text;
    std::optional<model::CanonicalDevice> want;
  } cases[] = {
      {"device:vst:instr:1483109208?n=Big%20Lead%202", model::CanonicalDevice{"vst", "instr", "1483109208", "Big Lead 2"}},
      {"device:ableton:audiofx:Reverb", model::CanonicalDevice{"ableton", "audiofx", "Reverb", std::nullopt}},
      {"device:au:instr:1:2:3", model::CanonicalDevice{"au", "instr", "1:2:3", std::nullopt}},
      {"device:vst:instr:1?x=1&n=A%2", model::CanonicalDevice{"vst", "instr", "1", "A%2"}},
      {"device:vst:instr?n=a+b%ff", model::CanonicalDevice{"vst", "instr", "", "a+b\xEF\xBF\xBD"}},
      {"device:vst3", std::nullopt},
      {"plugin:vst3:a:b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_branch_device_id(c.text), c.want) << c.text;
  // A name one letter short of a known one, such as MxDevic or XGroupDevic, falls back to Native,
  // as does an empty name.
  struct K {
    const char* name;
    model::DeviceKind kind;
  } kinds[] = {{"PluginDevice", model::DeviceKind::Plugin},       {"AuPluginDevice", model::DeviceKind::Plugin},
               {"DrumGroupDevice", model::DeviceKind::Rack},       {"GroupDevice", model::DeviceKind::Rack},
               {"XGroupDevic", model::DeviceKind::Native},         {"MxDeviceAudioEffect", model::DeviceKind::MaxForLive},
               {"MxDevice", model::DeviceKind::MaxForLive},        {"MxDevic", model::DeviceKind::Native},
               {"", model::DeviceKind::Native}};
  for (const auto& k : kinds) EXPECT_EQ(kind_of(k.name), k.kind) << k.name;
}

TEST(DeviceReader, RacksChainsMacrosAndNesting) {
  const auto m = one_track([](LiveSetBuilder& b) {
    b.open_device("AudioEffectGroupDevice", 0, "Bus FX");
    // The number after the dot is the macro's position. 128 is out of range and "a" is no number,
    // so both are ignored, while +1 counts as 1. The list reaches up to the highest accepted
    // position, 3, with empty text in the gaps.
    b.value("MacroDisplayNames.3", "Drive").value("MacroDisplayNames.128", "x").value("MacroDisplayNames.a", "y");
    b.value("MacroDisplayNames.+1", "Tone").value("NumVisibleMacroControls", 8);
    b.open("Branches");
    for (int chain = 0; chain < 2; ++chain) {
      b.open("AudioEffectBranch", {{"Id", std::to_string(chain)}});
      // Only the second chain is soloed, so a flag or name stored on the wrong chain would show
      // up.
      b.open("Name").value("EffectiveName", chain == 0 ? "Dry" : "Wet").close().value("IsSoloed", chain == 1);
      b.open("DeviceChain").open("AudioToAudioDeviceChain").open("Devices");
      b.open_device("Reverb", 0).close();
      // The second chain also holds a rack of its own with one unnamed chain and a Delay in it.
      // The seven closes match the seven elements opened on this line.
      if (chain == 1) b.open_device("AudioEffectGroupDevice", 1).open("Branches").open("AudioEffectBranch").open("DeviceChain").open("AudioToAudioDeviceChain").open("Devices").open_device("Delay").close().close().close().close().close().close().close();
      b.close().close().close();
      b.close();
    }
    b.close();
    b.close();
    b.open_device("Eq8", 1).close();  // after the rack: no parent
  });
  // Devices are listed flat in document order, nested ones included: the rack is 0, the two
  // Reverbs 1 and 2, the inner rack 3, Delay 4 and Eq8 5. parent_idx refers to positions in this
  // list.
  ASSERT_EQ(m.devices.size(), 6u);
  const auto& rack = m.devices[0];
  EXPECT_EQ(rack.kind, model::DeviceKind::Rack);
  EXPECT_EQ(rack.user_name, "Bus FX");
  ASSERT_TRUE(rack.rack);
  EXPECT_EQ(rack.rack->macro_names, (std::vector<std::string>{"", "Tone", "", "Drive"}));
  EXPECT_EQ(rack.rack->visible_macros, 8);
  ASSERT_EQ(rack.rack->chains.size(), 2u);
  EXPECT_EQ(rack.rack->chains[0].name, "Dry");
  EXPECT_EQ(rack.rack->chains[0].soloed, false);
  EXPECT_EQ(rack.rack->chains[1].name, "Wet");
  EXPECT_EQ(rack.rack->chains[1].soloed, true);
  EXPECT_EQ(m.devices[1].class_name, "Reverb");
  EXPECT_EQ(m.devices[1].parent_idx, 0u);
  EXPECT_EQ(m.devices[1].chain_idx, 0u);
  EXPECT_EQ(m.devices[2].chain_idx, 1u);
  EXPECT_EQ(m.devices[3].parent_idx, 0u);  // the inner rack
  EXPECT_EQ(m.devices[4].class_name, "Delay");
  // Delay points to the innermost rack around it, and its chain index is counted within that rack:
  // 0, although the inner rack itself sits in chain 1 of the outer one.
  EXPECT_EQ(m.devices[4].parent_idx, 3u);
  EXPECT_EQ(m.devices[4].chain_idx, 0u);
  EXPECT_FALSE(m.devices[5].parent_idx);
  EXPECT_FALSE(m.devices[5].chain_idx);
  for (const auto& d : m.devices) EXPECT_EQ(d.track_idx, 0u);
  // The track's count includes devices at any depth in its racks, not just the two at the top
  // level.
  EXPECT_EQ(m.tracks[0].device_count, 6u);
}

TEST(DeviceReader, PresetReferencesPatchesAndFingerprints) {
  const auto m = one_track([](LiveSetBuilder& b) {
    b.open_device("AutoFilter2", 0);
    // LomId is not a comparable parameter, so Cutoff adds a single pair to the print.
    b.open("Cutoff").value("LomId", 0).value("Manual", 0.5).close();
    b.open("LastPresetRef").open("Value").open("AbletonDefaultPresetRef", {{"Id", "0"}});
    b.file_ref(FileRefSpec::at("/Core/Defaults/Auto Filter.adv"));
    b.xml().leaf("DeviceId", {{"Name", "AutoFilter2"}});
    b.close().close().close();
    b.open("Resonance").value("Manual", 0.25).close();  // after the reference: printed as well
    b.close();
    b.open_device("Reverb", 1).open("Room").value("Manual", 1.0).close().close();  // no preset: no fingerprint
    // With no absolute path given, the relative one is reported. A file under PatchSlot goes to
    // patch_path, not to preset_path.
    b.open_device("OriginalSimpler", 2).open("PatchSlot").open("Value").file_ref(FileRefSpec{}.with_relative("Patches/p.adv")).close().close().close();
    b.open_device("PluginDevice", 3).vst2_desc(1, "Plug", 1);
    // A preset named inside the plug-in's description belongs to the plug-in record, so it is
    // checked on plugin->preset_path rather than on the device.
    b.open("PluginDesc").open("VstPluginInfo").open("Preset").open("PresetRef").file_ref(FileRefSpec::at("/p.fxp")).close().close().close().close();
    b.close();
    // An empty reference before the parameters: nothing to compare them with.
    b.open_device("Delay", 4).open("LastPresetRef").open("Value").close().close();
    b.open("DelayLine_Time").value("Manual", 0.5).close().close();
  });
  ASSERT_EQ(m.devices.size(), 5u);
  const auto& af = m.devices[0];
  EXPECT_EQ(af.preset_path, "/Core/Defaults/Auto Filter.adv");
  ASSERT_TRUE(af.preset_ref);
  EXPECT_TRUE(af.preset_ref->is_default_ref);
  EXPECT_EQ(af.preset_ref->device_id, "AutoFilter2");
  EXPECT_EQ(af.preset_ref->modified, 2);
  ASSERT_TRUE(af.param_print);
  EXPECT_TRUE(af.param_print->finished);
  EXPECT_EQ(af.param_print->pairs.size(), 3u);  // On/Manual, Cutoff/Manual and Resonance/Manual
  EXPECT_FALSE(m.devices[1].param_print);
  EXPECT_EQ(m.devices[2].patch_path, "Patches/p.adv");
  EXPECT_EQ(m.devices[3].plugin->preset_path, "/p.fxp");
  EXPECT_FALSE(m.devices[3].param_print);  // plug-ins carry none
  EXPECT_FALSE(m.devices[4].param_print);
  // A preset reference with nothing inside its Value counts as no reference at all.
  EXPECT_FALSE(m.devices[4].preset_ref);
}

TEST(DeviceReader, PluginStatesCapturedOnlyWhenUsed) {
  const std::string serum = serum1_state("Growl Bass");
  auto devices = [&](LiveSetBuilder& b) {
    b.open_device("PluginDevice", 0).vst2_desc(1483109208, "Serum", 2, "", serum).close();
    b.open_device("PluginDevice", 1).vst2_desc(1111, "Other", 2, "", "\x01\x02\x03").close();
    // A decoder reading the processor state never captures the controller state.
    b.open_device("PluginDevice", 2)
        .vst3_desc({0x56535458, 0x66735873, 0x6572756d, 0}, "Serum", 1, serum, "\x0a\x0b")
        .close();
  };
  auto scanner = one_track(devices);
  ASSERT_EQ(scanner.devices.size(), 3u);
  // Scanner options decode the preset and then drop the bytes: the name is present, but
  // plugin_state is not. The plug-in with id 1111 has no decoder, so it ends up with neither.
  ASSERT_TRUE(scanner.devices[0].plugin_preset);
  EXPECT_EQ(scanner.devices[0].plugin_preset->name, "Growl Bass");
  EXPECT_FALSE(scanner.devices[0].plugin_state);
  EXPECT_FALSE(scanner.devices[1].plugin_preset);
  ASSERT_TRUE(scanner.devices[2].plugin_preset);
  EXPECT_EQ(scanner.devices[2].plugin_preset->name, "Growl Bass");

  // Only the first option is on, so raw states are kept and nothing is decoded. The Serum state
  // therefore gives no preset here, and the controller state, which decoding skips, is kept too.
  reader::ParseOptions keep{true, false, false};
  auto kept = one_track(devices, keep);
  ASSERT_TRUE(kept.devices[1].plugin_state);
  EXPECT_EQ(kept.devices[1].plugin_state->buffer, (model::Bytes{1, 2, 3}));
  EXPECT_FALSE(kept.devices[0].plugin_preset);
  EXPECT_EQ(kept.devices[2].plugin_state->controller_state, (model::Bytes{0x0a, 0x0b}));

  reader::ParseOptions neither{false, false, false};
  auto none = one_track(devices, neither);
  for (const auto& d : none.devices) {
    EXPECT_FALSE(d.plugin_state);
    EXPECT_FALSE(d.plugin_preset);
  }
}

// An Audio Unit's buffer is its state property list; Vital keeps its preset
// under "jucePluginState".
TEST(DeviceReader, AudioUnitStateDecoded) {
  // The data element is base64 for the JSON shown beside it. The name has to pass through three
  // layers: the property list, the base64 text and the JSON field preset_name.
  const std::string plist =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>jucePluginState</key>"
      "<data>eyJwcmVzZXRfbmFtZSI6ICJQbHVjayJ9</data></dict></plist>";  // {"preset_name": "Pluck"}
  const auto m = one_track([&](LiveSetBuilder& b) {
    b.open_device("AuPluginDevice", 0).au_desc(1635085685, 1449751649, 1417245797, "Vital", "Vital Audio", plist).close();
  });
  ASSERT_EQ(m.devices.size(), 1u);
  ASSERT_TRUE(m.devices[0].plugin_preset);
  // The route records which decoder path produced the name, so a name found by some other path
  // would fail here.
  EXPECT_EQ(m.devices[0].plugin_preset->route, plugin_preset::Route::vital_au_plist);
  EXPECT_EQ(m.devices[0].plugin_preset->name, "Pluck");
  EXPECT_EQ(m.devices[0].plugin->dev_identifier, "device:au:instr:1417245797:1449751649:1635085685");
}

TEST(DeviceReader, StateActionMatrix) {
  // The two flags passed to state_action are keep and decode, in that order. Keeping wins by
  // itself, even for a device without a plug-in record; decoding needs a known plug-in and takes
  // only the state its decoder reads.
  auto b = DeviceBuilder::make(0, "PluginDevice");
  // No plug-in record: no decoder.
  EXPECT_EQ(state_action(b, reader::StateKind::Buffer, false, true), reader::kSkip);
  EXPECT_EQ(state_action(b, reader::StateKind::Buffer, true, true), reader::kCaptureBuffer);
  plugin(b, model::PluginFormat::Vst3);
  // The builder has no description fields, so this branch id is the only identity from which a
  // decoder can be chosen.
  b.device.canonical = parse_branch_device_id("device:vst3:instr:56535458667358736572756d00000000");
  EXPECT_EQ(state_action(b, reader::StateKind::ProcessorState, false, true), reader::kCaptureProcessorState);
  EXPECT_EQ(state_action(b, reader::StateKind::ControllerState, false, true), reader::kSkip);
  // The controller state that decoding alone skips is captured as soon as states are to be kept.
  EXPECT_EQ(state_action(b, reader::StateKind::ControllerState, true, true), reader::kCaptureControllerState);
  EXPECT_EQ(state_action(b, reader::StateKind::ProcessorState, false, false), reader::kSkip);
  // The first plug-in element fixes the format.
  EXPECT_EQ(plugin(b, model::PluginFormat::Au).format, model::PluginFormat::Vst3);
}
