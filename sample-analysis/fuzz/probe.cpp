// Feeds arbitrary bytes to the header readers: as a file of each probe
// format, to the chunk walk in both byte orders, to the file tests and to the
// plain form's reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/regular_file.hpp"
#include "sample_analysis/plain_form.hpp"
#include "sample_analysis/probe.hpp"

namespace {

// One scratch folder per run, removed when the fuzzer exits.
struct Folder {
  Folder() : path(std::filesystem::temp_directory_path() / ("quorvelle-fuzz-probe-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

const std::filesystem::path& folder() {
  static const Folder dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace probe = sample_analysis::probe;
  for (const char* name : {"f.wav", "f.aif", "f.mp3", "f.flac"}) {
    const auto path = folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    (void)probe::probe(path);
  }
  const auto path = folder() / "f.flac";
  (void)probe::live_signature(path);
  (void)probe::container_whole(path);
  (void)probe::head_hash(path);
  if (auto file = platform::fs::RegularFile::open(path)) {
    (void)probe::walk_chunks(*file, file->metadata().size, false);
    (void)probe::walk_chunks(*file, file->metadata().size, true);
    (void)sample_analysis::plain::plain_form(*file);
  }
  return 0;
}
