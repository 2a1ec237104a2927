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
