#pragma once
// The seed programs' common end: writes each fuzz target's starting inputs
// into <folder>/<target>/, one file per input.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Target name ("fuzz_x") to its inputs, each a file name and its bytes.
using FuzzSeeds = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// 0 when every file was written; otherwise says which one failed and gives 1.
inline int write_fuzz_seeds(const std::filesystem::path& folder, const FuzzSeeds& seeds) {
  for (const auto& [target, files] : seeds) {
    const std::filesystem::path dir = folder / target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto& [name, bytes] : files) {
      std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::fprintf(stderr, "seeds: cannot write %s\n", (dir / name).c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace testing_support
