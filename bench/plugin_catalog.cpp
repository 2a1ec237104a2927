// Building the installed-plug-in catalog reads every bundle's Info.plist and
// every VST3 module description, plus Live's scan database. Over a generated
// machine (a few thousand bundles in the standard folders and a large scan
// database) this measures, with a warm cache, the whole catalog load against
// a bare recursive listing of the same plug-in folders, and prints one JSON
// line: bundles, catalog_s, listing_s and ratio (catalog / listing).
//
// Usage: plugin_catalog [bundles] [scan-database rows] [repetitions]   (defaults 3000, 20000, 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plugin_db/plugin_db.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Values are pasted in without XML escaping, so names and ids must not contain & or <.
// audio_components goes straight into the top-level dict: it is either empty or whole key/value
// pairs that end in a newline.
std::string info_plist(const std::string& name, const std::string& id, const std::string& audio_components) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleName</key><string>" + name + "</string>\n"
         "  <key>CFBundleIdentifier</key><string>" + id + "</string>\n"
         "  <key>CFBundleShortVersionString</key><string>1.2.3</string>\n"
         "  <key>CFBundleVersion</key><string>123</string>\n" + audio_components +
         "</dict>\n</plist>\n";
}

// Gives 32 hex digits, 8 from the offset value and 24 from i, which with the terminator fit the
// 40-byte buffer. For i = 4 the result is 5eed0004 followed by 23 zeros and a 4, so different i
// give different ids.
std::string hex32(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x%024x", 0x5eed0000 + i, i);
  return buf;
}

// Bundles rotate through four formats by i % 4, so 3000 bundles make 750 of each. Only the VST3
// case uses the vendor folder. Its i is a multiple of 4, so i % 60 takes just 15 values (0, 4, ...
// 56) and those bundles share 15 folders, one level deeper than the other formats.
void make_machine(const testing_support::TempDir& tmp, int bundles, int rows) {
  const fs::path base = fs::path("sys") / "Library" / "Audio" / "Plug-Ins";
  for (int i = 0; i < bundles; ++i) {
    const std::string name = "Plug " + std::to_string(i);
    const fs::path vendor = "Vendor " + std::to_string(i % 60);
    switch (i % 4) {
      case 0: {
        const fs::path b = base / "VST3" / vendor / (name + ".vst3");
        tmp.write(b / "Contents" / "Info.plist", info_plist(name, "com.v.p" + std::to_string(i), ""));
        // The text holds a // comment and trailing commas, which strict JSON forbids, so a strict
        // parser would reject it. The controller class gets its id from i + 1000000, which keeps
        // it apart from the audio class ids while there are fewer than a million bundles.
        tmp.write(b / "Contents" / "Resources" / "moduleinfo.json",
                  "{\n  // module\n  \"Name\": \"" + name + "\",\n  \"Classes\": [\n    {\"CID\": \"" + hex32(i) +
                      "\", \"Category\": \"Audio Module Class\", \"Name\": \"" + name +
                      "\", \"Vendor\": \"Maker\", \"Version\": \"1.2.3\", \"Sub Categories\": [\"Fx\", \"EQ\"]},\n"
                      "    {\"CID\": \"" + hex32(i + 1000000) + "\", \"Category\": \"Component Controller Class\"},\n  ]\n}\n");
        tmp.write(b / "Contents" / "x86_64-linux" / (name + ".so"), "binary");
        break;
      }
      case 1:
        tmp.write(base / "VST" / (name + ".vst") / "Contents" / "Info.plist",
                  info_plist(name, "com.v.p" + std::to_string(i), ""));
        break;
      case 2: {
        char code[8];
        // Four characters plus the terminator, the length of an Audio Unit subtype code. Codes
        // repeat every 1000: bundles 2 and 1002 both get P002 and Mkr2, and differ in name and
        // bundle identifier.
        std::snprintf(code, sizeof code, "P%03d", i % 1000);
        const std::string components =
            "  <key>AudioComponents</key><array><dict><key>type</key><string>aufx</string>"
            "<key>subtype</key><string>" + std::string(code) + "</string><key>manufacturer</key><string>Mkr" +
            std::to_string(i % 10) + "</string><key>name</key><string>Maker: " + name +
            "</string><key>version</key><integer>65539</integer></dict></array>\n";
        tmp.write(base / "Components" / (name + ".component") / "Contents" / "Info.plist",
                  info_plist(name, "com.v.p" + std::to_string(i), components));
        break;
      }
      default:
        tmp.write(base / "CLAP" / (name + ".clap") / "Contents" / "Info.plist",
                  info_plist(name, "com.v.p" + std::to_string(i), ""));
    }
  }
  // The database is two blocks of comma-separated rows, modules and then plug-ins, each framed by
  // a start and an end line and opened by a row of column names.
  std::string db = "Logging plugins information about plugin modules start\nModuleId,Path,Arch,Processor,ScanState,Fingerprint\n";
  // These module paths lie in the VST3 folder, but no such bundle is written to disk, so the rows
  // add parsing work without adding entries to the folder listing.
  for (int m = 0; m < rows; ++m)
    db += std::to_string(m) + "," + (tmp.path() / base / "VST3" / ("Module " + std::to_string(m) + ".vst3")).string() +
          ",1,2,ok,abcdef\n";
  db += "Logging plugins information about plugin modules end\nLogging plugins information about all plugins start\n"
        "PluginId,ModuleId,DevIdentifier,Name,Vendor,Version,SdkVersion,Flags,ScanState,SubCategories,IsEnabled\n";
  // Row p names module p, so each module holds exactly one plug-in. The name contains a comma and
  // is therefore quoted; without the quotes every later column would shift by one.
  for (int p = 0; p < rows; ++p) {
    // The 32 digits are cut 8-4-4-4-12 into the dashed form: p = 4 gives
    // 5eed0004-0000-0000-0000-000000000004. That is the same id as the audio class of VST3 bundle
    // 4.
    const std::string h = hex32(p);
    db += std::to_string(p) + "," + std::to_string(p) + ",device:vst3:audiofx:" + h.substr(0, 8) + "-" +
          h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20) + ",\"Plug, " +
          std::to_string(p) + "\",Maker,1.0,3.7,0,0,Fx|EQ,1\n";
  }
  db += "Logging plugins information about all plugins end\n";
  tmp.write(fs::path("home") / "Library" / "Preferences" / "Ableton" / "Live 12.1.5" / "PluginScanDb.txt", db);
}

// Counts files and folders alike without opening them. The iterator throws if root does not exist,
// so make_machine has to run first.
std::size_t plain_listing(const fs::path& root) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

// reps must be at least 1, or the index below would read an empty vector. An even count takes the
// upper of the two middle times, and result keeps the value of the last run.
double median_s(const std::function<std::size_t()>& run, int reps, std::size_t& result) {
  std::vector<double> times;
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the clamp turns into 1 and not into the
  // default.
  const int bundles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
  const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  testing_support::TempDir tmp;
  make_machine(tmp, bundles, rows);
  plugin_db::LoadPlaces places;
  // Every place points into the temporary tree, laid out as make_machine wrote it, so the figures
  // depend on the generated files and not on the plug-ins installed on the host.
  places.system_root = tmp / "sys";
  places.home = tmp / "home";
  places.volumes = tmp / "Volumes";
  const fs::path plugin_folders = tmp / "sys" / "Library" / "Audio" / "Plug-Ins";

  (void)plain_listing(plugin_folders);  // warm the cache
  std::size_t entries = 0, catalogued = 0;
  const double listing = median_s([&] { return plain_listing(plugin_folders); }, reps, entries);
  const double catalog = median_s(
      [&] { return plugin_db::load_leaving_out_in(places, {}, true, {}).catalog.size(); }, reps, catalogued);
  std::printf("{\"bundles\":%d,\"scan_db_rows\":%d,\"entries\":%zu,\"catalog_s\":%.6f,\"listing_s\":%.6f,\"ratio\":%.2f}\n",
              bundles, rows, catalogued, catalog, listing, catalog / listing);
  // An empty catalog fails the run, so a load that found nothing cannot pass as a fast one.
  return catalogued > 0 ? 0 : 1;
}
