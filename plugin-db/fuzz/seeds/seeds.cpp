// Writes starting inputs for the plug-in catalog's fuzz targets: scan
// databases as Live writes them, and bundle metadata (Info.plist in both of
// its forms, moduleinfo.json as makers write it, comments and all), so a
// short run begins inside the readers rather than at their first check.
// Usage: seeds <folder>; each target gets <folder>/fuzz_<target>/.
#include <cstdio>
#include <string>

#include "plist_fixtures.hpp"
#include "scan_db_fixtures.hpp"
#include "testing/fuzz_seeds.hpp"

namespace {

using plugin_db_test::Node;
using plugin_db_test::PlistForm;

// Filled by the two functions below, one entry per fuzz target, and written out once by main.
testing_support::FuzzSeeds seeds;

void scan_dbs() {
  using plugin_db_test::kModuleHeader;
  using plugin_db_test::kPluginHeader;
  using plugin_db_test::scan_db_text;
  auto& out = seeds["fuzz_scan_db"];
  // The first field of each row is the number that plug-in rows repeat in their second: row 11
  // carries 2, the module "Verb, Big.component". That path is quoted because it holds a comma.
  const std::string modules = std::string(kModuleHeader) +
                              "1,/Library/Audio/Plug-Ins/VST3/Synth.vst3,42,0,ok,ff00\n"
                              "2,\"/Library/Audio/Plug-Ins/Components/Verb, Big.component\",42,0,ok,ab\n"
                              "3,/Library/Audio/Plug-Ins/VST/Old.vst,7,1,failed,\n";
  // Row 11 also has doubled quotes, which stand for single ones in CSV, so the maker reads Maker
  // "Co". Row 12 leaves several fields empty.
  const std::string plugins = std::string(kPluginHeader) +
                              "10,1,device:vst3:instr:5653545379,Synth,Maker,3.1.0,3.7,0,0,Instrument|Synth,1\n"
                              "11,2,device:au:audiofx:61756678:56726231:4d6b7231,\"Verb, Big\",\"Maker \"\"Co\"\"\",1.2,0,4,0,Fx|Reverb,1\n"
                              "12,3,device:vst:instr:1234,Old,,,,0,3,,0\n";
  out.emplace_back("PluginScanDb.txt", scan_db_text(modules, plugins));
  // Windows line ends, an extra column before the known ones and a row too short.
  std::string crlf = "Extra," + std::string(kPluginHeader.substr(0, kPluginHeader.size() - 1)) + "\r\n" +
                     "x,20,1,device:vst3:audiofx:abc,Alpha,Maker,1.0,3.7,4x,0,Fx|EQ||Filter,1\r\n" +
                     "x,21,1,device:vst:instr:5,B,M,1,1,0,0\r\n";
  // The column put in front shifts all the others by one, so fixed positions would read the wrong
  // fields. The first row also has "4x" where a plain number stood above, and an empty part in
  // "Fx|EQ||Filter". The second has ten fields instead of twelve.
  out.emplace_back("extra_column.txt", scan_db_text(kModuleHeader, crlf));
  // Written out by hand, with the start and end lines of the modules section and no plug-in
  // section after it.
  out.emplace_back("modules_only.txt",
                   "Logging plugins information about plugin modules start\n" + std::string(kModuleHeader) +
                       "1,/x.vst3,42,0,ok,ff\nLogging plugins information about plugin modules end\n");
}

void bundle_meta() {
  auto& out = seeds["fuzz_bundle_meta"];
  // The codes passed in are four bytes each, which a component needs to get an identifier. The
  // names hold ": ", where maker and name are split.
  const auto component = [](const char* type, const char* subtype, const char* name) {
    return Node::Dict{{"type", type}, {"subtype", subtype}, {"manufacturer", "Mkr1"}, {"name", name}, {"version", 65536}};
  };
  // The third component has no manufacturer, name or version, so the input also reaches the
  // handling of absent keys. "Nested" puts an array inside an array inside a dictionary.
  const Node info = Node::Dict{
      {"CFBundleIdentifier", "com.maker.synth"},
      {"CFBundleShortVersionString", "3.1"},
      {"CFBundleVersion", "3.1.0"},
      {"AudioComponents", Node::Array{component("aumu", "Syn1", "Maker: Synth"), component("aufx", "Fx01", "Maker: Verb"),
                                      Node::Dict{{"type", "aufx"}, {"subtype", "Fx02"}}}},
      {"Nested", Node::Dict{{"Deeper", Node::Array{Node::Array{1, true, "x"}}}}},
  };
  out.emplace_back("Info.plist", plugin_db_test::plist_bytes(info, PlistForm::Xml));
  // The same tree as the XML seed, so both forms start from equal values.
  out.emplace_back("Info.binary.plist", plugin_db_test::plist_bytes(info, PlistForm::Binary));
  // Starts with a UTF-8 byte order mark. The slashes in "Maker // Co" are inside a string and must
  // survive comment removal, unlike the real comments around them. Sub Categories appears both as
  // one string and as an array with a number and an empty text; the 7 is a class entry that is not
  // an object, and trailing commas follow it.
  out.emplace_back("moduleinfo.json",
                   "\xEF\xBB\xBF{\n  // written by hand\n  \"Name\": \"Synth\",\n  \"Classes\": [\n"
                   "    {\"CID\": \"ABCDEF0123456789ABCDEF0123456789\", \"Category\": \"Audio Module Class\",\n"
                   "     \"Name\": \"Synth\", \"Vendor\": \"Maker // Co\", \"Version\": \"3.1.0\",\n"
                   "     \"Sub Categories\": \"Fx | EQ ||\"},\n"
                   "    /* a controller */ {\"CID\": \"00\", \"Category\": \"Component Controller Class\",\n"
                   "     \"Sub Categories\": [\" Instrument \", 3, \"\"]},\n"
                   "    7,\n  ],\n}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seeds <folder>\n");
    return 2;
  }
  // Both must run before the write below, which takes whatever seeds holds by then; its result
  // becomes the exit status.
  scan_dbs();
  bundle_meta();
  return testing_support::write_fuzz_seeds(argv[1], seeds);
}
