// Writes starting inputs for the wheel core's fuzz targets, built with the
// same builders the tests use. Usage: seeds <folder>; each target gets
// <folder>/fuzz_<target>/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ZuvirCore/ZuvirSet.hpp"
#include "testing/library_cfg_builder.hpp"
#include "testing/preset_file_builder.hpp"
#include "testing/raw_deflate.hpp"

namespace fs = std::filesystem;

namespace {

// Filled by the functions below and by main, then written out in one go at the end. Each entry is
// the target's folder, then the file name and its bytes.
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> seeds;

// The target is passed without its "fuzz_" prefix, which is added here. The bytes are a
// std::string, so they may contain zeros.
void seed(const std::string& target, const std::string& name, std::string bytes) {
  seeds.push_back({"fuzz_" + target, {name, std::move(bytes)}});
}

// A Zuvir Set using every record it can hold: plain, sealed, and the older
// layout without pages.
void zuvirSets() {
  using namespace ZuvirCore;
  ZuvirSet set;
  set.name = "Seed";
  // Normalizing an empty list has to yield the pages and slots that are indexed below, so this
  // comes before the slot assignments.
  set.pages = ZuvirPage::normalized({});
  set.folders = {ZuvirFolder{UUID::fromSeed("seed/folder"), "Keys", {"plugin/Piano", "user_library/Kit.adg"}, std::nullopt, std::nullopt}};
  set.pages[0].slots[0].content = Slot::item("places/ana/Racks/Sub.adg");
  // The slot refers to the folder by its id, so the folder list must be filled first.
  set.pages[0].slots[1].content = Slot::folder(set.folders[0].id);
  set.pages[1].slots[0].content = Slot::smart(SmartZuvir::recents);
  set.itemColors = {{"plugin/Piano", *SlotColor::fromHex("#4B3FD9")}};
  set.itemFaces = std::map<std::string, BubbleFace>{{"plugin/Piano", BubbleFace::makeInitials()}};
  set.itemPlacements = std::map<std::string, Placement>{{"plugin/Piano", Placement::newTrack}};
  set.names = {{"places/ana/Racks/Sub.adg", "Sub"}};
  ItemIdentity sub;
  sub.name = "Sub";
  sub.kind = ItemKind::rack;
  sub.fileName = "Sub.adg";
  sub.size = 2048;
  // The key is the same rack path as in the slot and in the names, so the three records describe
  // one item.
  set.identities = std::map<std::string, ItemIdentity>{{"places/ana/Racks/Sub.adg", sub}};
  set.meta = ZuvirSet::Meta{"Seed", "2026-01-02", "1.0.0", "1.0.0"};
  const std::string json = set.encoded();
  seed("zuvir_set_decode", "plain.json", json);
  seed("zuvir_set_decode", "sealed.qvwheel", ZuvirFile::seal(testing_support::raw_deflate(json, 9), ZuvirFile::envelopeVersion));
  // Written by hand: its slots sit directly under "zuvir" and "trackWheels" where the current
  // layout has pages.
  seed("zuvir_set_decode", "legacy.json",
       R"({"format":"quorvelle-wheel-set","version":2,"name":"Old","folders":[],"itemColors":{},"names":{},)"
       R"("zuvir":[{"id":"0B7E3F21-9A4C-4D2E-8F6A-1C3B5D7E9F02","content":{"item":"devices/Echo"}}],)"
       R"("trackWheels":{"audio":[{"id":"7C9A1E3B-5D2F-4B8A-9E6C-3A1F5B7D9C04","content":{"smart":"recents"}}]}})");
}

// The dock socket's golden lines, one seed each.
void dockLines() {
  std::ifstream in(QUORVELLE_DOCK_LINES);
  std::string row;
  int n = 0;
  while (std::getline(in, row)) {
    const auto tab = row.find('\t');
    // Blank rows, comments and rows without a tab are skipped and do not advance the number in the
    // file name.
    if (row.empty() || row[0] == '#' || tab == std::string::npos) continue;
    // Only what follows the first tab is kept: a row of a name, a tab and {} becomes {} plus the
    // newline that getline removed.
    seed("zuvir_dock_lines", "line-" + std::to_string(++n) + ".json", row.substr(tab + 1) + "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  using testing_support::library_cfg;
  // The names hold characters that XML must escape, and the paths end in no slash, one slash and
  // three.
  seed("zuvir_library_cfg", "Library.cfg",
       library_cfg("/Users/x/Music/Ableton/", {{"Core Library", "/Packs/Core Library"}, {"Drums & Bass", "/Packs/D&B/"}},
                   {{"My Samples", "/Users/x/Samples"}, {"Presets <old>", "/Volumes/Ext/Presets///"}}));
  seed("zuvir_library_cfg", "default.cfg", library_cfg(std::nullopt, {}, {{"Desk", "/Users/x/Desktop"}}));
  // Near misses for a text scanner: UserFolderInfoX starts like the real element, RelPath ends
  // like the real attribute, and the list is never closed. The project path decodes once to
  // /a&lt;b; decoding it twice would wrongly give /a<b.
  seed("zuvir_library_cfg", "names.cfg",
       R"(<UserLibrary><ProjectPath Value="/a&amp;lt;b" /></UserLibrary><UserFolderInfoList>)"
       R"(<UserFolderInfoX Path="/x" DisplayName="X" /><UserFolderInfo RelPath="/r" Path="/y" DisplayName="Y" />)");

  zuvirSets();
  dockLines();

  // Preset headers: the first byte picks the format.
  namespace pf = testing_support::presets;
  const std::string vstID = "565354587366317A7A7A7A7A7A7A7A7A";
  // The prefix is a char, not a string literal, because "\0" as a literal would add nothing. 0
  // stands for fxp and fxb, 1 for vstpreset, 2 for aupreset and 3 for adv.
  seed("zuvir_preset_headers", "program.fxp", '\0' + pf::fx_file("FxCk", "Xfs1"));
  // The explicit length 4 is needed, since the leading zero would otherwise end the string at
  // once.
  seed("zuvir_preset_headers", "bank.fxb", '\0' + pf::fx_file("FBCh", std::string("\0\0\x12\x34", 4)));
  seed("zuvir_preset_headers", "single.vstpreset", '\1' + pf::vstpreset(vstID, pf::vst3_info("Serum", "Instrument|Synth")));
  seed("zuvir_preset_headers", "double.vstpreset",
       '\1' + pf::vstpreset("ABCDEF010000000041636D6553796E31", pf::vst3_info("Pro", "Fx|Delay", '"'), {.extra_entries = 2}));
  seed("zuvir_preset_headers", "xml.aupreset",
       '\2' + pf::plist_xml(pf::aupreset_dict(pf::code("aumu"), pf::code("Syn1"), pf::code("Acme"))));
  seed("zuvir_preset_headers", "binary.aupreset",
       '\2' + pf::plist_binary(pf::aupreset_dict(pf::code("aufx"), pf::code("Syn1"), pf::code("Acme"), 100)));
  // A bare fragment with no enclosing plist, a negative number, the subtype ahead of the type and
  // a last element left open.
  seed("zuvir_preset_headers", "text.aupreset", "\2<key>subtype</key> <integer>-12</integer><key>type</key><integer>7");
  seed("zuvir_preset_headers", "plain.adv", '\3' + pf::live_preset("Reverb"));
  // Fills the optional gzip header fields, which a reader must step over to reach the data. An
  // extra field of 300 bytes needs both bytes of its length, as one holds at most 255.
  seed("zuvir_preset_headers", "fields.adv",
       '\3' + pf::gzip_member(pf::live_preset("MxDeviceAudioEffect", "<Path Value=\"a/My Delay.amxd\" />"),
                              {.name = "x.adv", .comment = "c", .extra = 300, .header_crc = true}));
  seed("zuvir_preset_headers", "plugin.adv",
       '\3' + pf::gzip_member(pf::live_preset("PluginDevice", "<VstPluginInfo><PlugName Value=\"Serum\" /></VstPluginInfo>")));

  // Info.plist files of plug-in bundles, in both forms.
  {
    // Builds a new tree on each call, so the XML and the binary form share no nodes. A node put
    // into a dictionary or array belongs to it from then on and is not freed separately.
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
    // Every value kind the walk asks for, nested in arrays of arrays.
    plist_t dict = plist_new_dict();
    plist_t outer = plist_new_array();
    plist_t inner = plist_new_array();
    plist_array_append_item(inner, plist_new_real(44.1));
    plist_array_append_item(inner, plist_new_bool(1));
    plist_array_append_item(inner, plist_new_data("\x01\x02", 2));
    plist_array_append_item(outer, inner);
    plist_array_append_item(outer, plist_new_string("Acme: Verb"));
    // The entries here are an array and a string where the seeds above have dictionaries, so the
    // walk meets kinds it cannot take for a component.
    plist_dict_set_item(dict, "AudioComponents", outer);
    plist_dict_set_item(dict, "type", plist_new_uint(1635083896));
    // Copied before the first plist_bytes call, so the binary form does not depend on what that
    // call leaves of the original tree.
    plist_t copy = plist_copy(dict);
    seed("zuvir_property_list", "nested.plist", pf::plist_bytes(dict, false));
    seed("zuvir_property_list", "nested.binary.plist", pf::plist_bytes(copy, true));
  }

  for (const auto& [target, file] : seeds) {
    const fs::path folder = fs::path(argv[1]) / target;
    fs::create_directories(folder);
    // Files of the same name are overwritten, so the program can be run again on the same folder.
    std::ofstream out(folder / file.first, std::ios::binary | std::ios::trunc);
    out.write(file.second.data(), static_cast<std::streamsize>(file.second.size()));
    // A file that could not be opened fails this test too. The first failure ends the run with 1,
    // and the files written before it stay.
    if (!out) {
      std::fprintf(stderr, "seeds: cannot write %s\n", (folder / file.first).c_str());
      return 1;
    }
  }
  return 0;
}
