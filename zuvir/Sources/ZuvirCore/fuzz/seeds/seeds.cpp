// Writes starting inputs for the wheel core's fuzz targets, built with the
// same builders the tests use. Usage: seeds <folder>; each target gets
// <folder>/fuzz_<target>/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/library_cfg_builder.hpp"
#include "testing/preset_file_builder.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, std::pair<std::string, std::string>>> seeds;

void seed(const std::string& target, const std::string& name, std::string bytes) {
  seeds.push_back({"fuzz_" + target, {name, std::move(bytes)}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  using testing_support::library_cfg;
  seed("zuvir_library_cfg", "Library.cfg",
       library_cfg("/Users/x/Music/Ableton/", {{"Core Library", "/Packs/Core Library"}, {"Drums & Bass", "/Packs/D&B/"}},
                   {{"My Samples", "/Users/x/Samples"}, {"Presets <old>", "/Volumes/Ext/Presets///"}}));
  seed("zuvir_library_cfg", "default.cfg", library_cfg(std::nullopt, {}, {{"Desk", "/Users/x/Desktop"}}));
  seed("zuvir_library_cfg", "names.cfg",
       R"(<UserLibrary><ProjectPath Value="/a&amp;lt;b" /></UserLibrary><UserFolderInfoList>)"
       R"(<UserFolderInfoX Path="/x" DisplayName="X" /><UserFolderInfo RelPath="/r" Path="/y" DisplayName="Y" />)");

  // Preset headers: the first byte picks the format.
  namespace pf = testing_support::presets;
  const std::string vstID = "565354587366317A7A7A7A7A7A7A7A7A";
  seed("zuvir_preset_headers", "program.fxp", '\0' + pf::fx_file("FxCk", "Xfs1"));
  seed("zuvir_preset_headers", "bank.fxb", '\0' + pf::fx_file("FBCh", std::string("\0\0\x12\x34", 4)));
  seed("zuvir_preset_headers", "single.vstpreset", '\1' + pf::vstpreset(vstID, pf::vst3_info("Serum", "Instrument|Synth")));
  seed("zuvir_preset_headers", "double.vstpreset",
       '\1' + pf::vstpreset("ABCDEF010000000041636D6553796E31", pf::vst3_info("Pro", "Fx|Delay", '"'), {.extra_entries = 2}));
  seed("zuvir_preset_headers", "xml.aupreset",
       '\2' + pf::plist_xml(pf::aupreset_dict(pf::code("aumu"), pf::code("Syn1"), pf::code("Acme"))));
  seed("zuvir_preset_headers", "binary.aupreset",
       '\2' + pf::plist_binary(pf::aupreset_dict(pf::code("aufx"), pf::code("Syn1"), pf::code("Acme"), 100)));
  seed("zuvir_preset_headers", "text.aupreset", "\2<key>subtype</key> <integer>-12</integer><key>type</key><integer>7");
  seed("zuvir_preset_headers", "plain.adv", '\3' + pf::live_preset("Reverb"));
  seed("zuvir_preset_headers", "fields.adv",
       '\3' + pf::gzip_member(pf::live_preset("MxDeviceAudioEffect", "<Path Value=\"a/My Delay.amxd\" />"),
                              {.name = "x.adv", .comment = "c", .extra = 300, .header_crc = true}));
  seed("zuvir_preset_headers", "plugin.adv",
       '\3' + pf::gzip_member(pf::live_preset("PluginDevice", "<VstPluginInfo><PlugName Value=\"Serum\" /></VstPluginInfo>")));

  // Info.plist files of plug-in bundles, in both forms.
  {
    const auto info = [](bool binary) {
      plist_t dict = plist_new_dict();
      plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.acme.synth"));
      plist_t list = plist_new_array();
      for (const char* type : {"aumu", "aufx"}) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "name", plist_new_string("Acme: Synth"));
        plist_dict_set_item(entry, "type", plist_new_string(type));
        plist_dict_set_item(entry, "version", plist_new_uint(65536));
        plist_array_append_item(list, entry);
      }
      plist_dict_set_item(dict, "AudioComponents", list);
      return pf::plist_bytes(dict, binary);
    };
    seed("zuvir_property_list", "Info.plist", info(false));
    seed("zuvir_property_list", "Info.binary.plist", info(true));
  }

  for (const auto& [target, file] : seeds) {
    const fs::path folder = fs::path(argv[1]) / target;
    fs::create_directories(folder);
    std::ofstream out(folder / file.first, std::ios::binary | std::ios::trunc);
    out.write(file.second.data(), static_cast<std::streamsize>(file.second.size()));
    if (!out) {
      std::fprintf(stderr, "seeds: cannot write %s\n", (folder / file.first).c_str());
      return 1;
    }
  }
  return 0;
}
