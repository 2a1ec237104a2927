// Writes starting inputs for this component's fuzz targets: manifest records
// in both of their forms, so a short run begins from documents the reader
// takes rather than from nothing. Usage: seeds <folder>; each target gets
// <folder>/fuzz_<target>/.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/fuzz_seeds.hpp"

using Json = common::json::Value;

namespace {

// Filled by seed(), keyed by target name, and handed over whole at the end of main, so a seed
// added after that call would never be written.
testing_support::FuzzSeeds seeds;

// The first byte picks the record the target reads (see read_manifest.cpp).
enum Record : char { file_entry = 0, image = 1, preview = 2, file_list = 3, preview_list = 4, manifest = 5 };

// The record's value becomes the input's first byte and the JSON text follows it. The target takes
// that byte modulo 6: file_list gives 3, which selects std::vector<FileEntry>. The enum values
// must therefore stay in step with the target's switch, or a document is read as the wrong record.
void seed(const std::string& name, Record record, const Json& document) {
  // The count constructor keeps the zero byte that file_entry stands for; built from a C string,
  // the prefix would come out empty.
  seeds["fuzz_read_manifest"].emplace_back(name, std::string(1, record) + common::json::write_lossy(document));
}

// 64 hex digits, the length of a SHA-256. Every record shares it, whatever size it states.
const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The role is a JSON value rather than a string, so callers can pass the plain name or the object
// form that main builds.
Json file_object(const Json& role) {
  Json o = Json::object();
  o["role"] = role;
  o["name"] = "Bass Rack.adg";
  o["sha256"] = kDigest;
  o["size"] = 48213;
  return o;
}

Json image_object() {
  Json o = Json::object();
  o["sha256"] = kDigest;
  o["size"] = 90211;
  o["type"] = "image/webp";
  o["width"] = 1200;
  o["height"] = 675;
  // The array form in main has five values, one for each key above, and no counterpart for this
  // one.
  o["alt"] = "an unknown key";
  return o;
}

Json preview_object(const char* label) {
  Json o = Json::object();
  o["label"] = label;
  o["sha256"] = kDigest;
  o["size"] = 310000;
  o["type"] = "audio/mpeg";
  o["seconds"] = 12;
  return o;
}

Json device(const char* tag, const char* cls) {
  Json o = Json::object();
  o["name"] = cls;
  o["class"] = cls;
  o["device"] = tag;  // the tag after the other keys
  return o;
}

// A whole manifest: a category, an item with requirements, a nested diagram
// (numeric tags inside the rack) and a preview, the banner block and picture.
Json manifest_object() {
  Json inner_chain = Json::object();
  inner_chain["devices"] = Json::array({Json::array({0, "Eq8", "EQ Eight"}), Json::array({3})});
  Json rack = Json::object();
  rack["device"] = "rack";
  rack["kind"] = "drum-rack";
  rack["chains"] = Json::array({inner_chain});
  Json chain = Json::object();
  chain["name"] = "Main";
  // Four shapes side by side: an object with a string tag, a nested rack, an array of tag and key,
  // and an array holding a tag alone. "vst2:1" repeats the key listed under the item's required
  // plugins.
  chain["devices"] = Json::array({device("live", "Compressor2"), rack, Json::array({"plugin", "vst2:1"}), Json::array({"unknown"})});
  Json diagram = Json::object();
  diagram["chains"] = Json::array({chain});
  Json plugin = Json::object();
  plugin["key"] = "vst2:1";
  plugin["name"] = "Synth";
  Json needs = Json::object();
  needs["liveMajor"] = 12;
  needs["plugins"] = Json::array({plugin});
  Json item = Json::object();
  item["id"] = "warm-bass";
  item["version"] = 2;
  item["title"] = "Warm Bass";
  item["category"] = "bass";
  item["kind"] = "instrument-rack";
  item["publishedAt"] = "2026-01-02T03:04:05Z";
  item["updatedAt"] = "2026-01-02T03:04:05Z";
  item["requires"] = needs;
  item["devices"] = Json::array({1, 3});
  item["files"] = Json::array({file_object("rack")});
  item["cover"] = image_object();
  item["previews"] = Json::array({preview_object("Full mix")});
  item["license"] = "standard";
  item["chain"] = diagram;
  Json category = Json::object();
  category["id"] = "bass";
  category["title"] = "Bass";
  category["order"] = 1;
  Json m = Json::object();
  m["schema"] = 1;
  m["sequence"] = 7;
  m["generatedAt"] = "2026-01-02T03:04:05Z";
  m["categories"] = Json::array({category});
  m["items"] = Json::array({item});
  Json licences = Json::object();
  licences["standard"] = "Use it in your music.";
  m["licenses"] = licences;
  // Written as an array although the manifest around it is an object; the inner list names the
  // item by its id, "warm-bass".
  m["featured"] = Json::array({"Fresh", "", Json::array({"warm-bass"})});
  m["banner"] = image_object();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seeds <folder>\n");
    return 2;
  }
  // The second spelling of a role: {"rack": null} in place of "rack".
  Json unit_role = Json::object();
  unit_role["rack"] = nullptr;
  seed("file.json", file_entry, file_object("rack"));
  seed("file_unit_role.json", file_entry, file_object(unit_role));
  seed("file_array.json", file_entry, Json::array({"rack", "Lead.adg", kDigest, 1024}));
  seed("image.json", image, image_object());
  // 4294967295 is the largest unsigned 32-bit value, placed where the object form has its width.
  seed("image_array.json", image, Json::array({kDigest, 1, "image/png", 4294967295u, 1}));
  seed("preview.json", preview, preview_object("Full mix"));
  seed("preview_array.json", preview, Json::array({"Dry", kDigest, 2, "audio/aac", 30}));
  // One list mixes an object entry with an array entry, so both forms meet in a single document.
  seed("files.json", file_list, Json::array({file_object("rack"), Json::array({unit_role, "b.adg", kDigest, 7})}));
  seed("previews.json", preview_list, Json::array({preview_object("A"), preview_object("B")}));

  seed("manifest.json", manifest, manifest_object());
  // Six positional values against the eight keys manifest_object sets, with a null in fourth place
  // and two empty lists last.
  seed("manifest_array.json", manifest, Json::array({1, 5, "x", nullptr, Json::array(), Json::array()}));

  return testing_support::write_fuzz_seeds(argv[1], seeds);
}
