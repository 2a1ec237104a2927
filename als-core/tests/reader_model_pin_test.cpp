// The set reader's model of generated sets of every shape, pinned by a digest
// of every field: a change meant to make reading faster must not change
// what is read. On a mismatch the test prints the new digests; a change that
// is meant to alter the model updates them.
#include <gtest/gtest.h>

#include <cinttypes>

#include "als_core/reader.hpp"
#include "testing/generated_large_sets.hpp"
#include "testing/model_dump.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
namespace gen = testing_support::generated;

namespace {

constexpr std::uint64_t kBytes = 1'200'000;

struct Shape {
  const char* name;
  void (*write)(const std::filesystem::path&, std::uint64_t);
  std::uint64_t scanner;  // digest read as the scanner reads
  std::uint64_t full;     // digest with notes and plug-in states kept
};

void write_devices(const std::filesystem::path& p, std::uint64_t n) { gen::write_device_set(p, n); }
void write_midi(const std::filesystem::path& p, std::uint64_t n) { gen::write_midi_set(p, n, 4, 600, 3, 300); }
void write_finished(const std::filesystem::path& p, std::uint64_t n) { gen::write_finished_set(p, n, 22); }

}  // namespace

TEST(ReaderModelPin, GeneratedSetsOfEveryShapeReadAsBefore) {
  const Shape shapes[] = {
      {"devices", write_devices, 0x8e35594f83ad7ebdull, 0x5b0145eacbc28e96ull},
      {"midi", write_midi, 0xaa23b3c25b06c67ull, 0x1b0fa5eb4a3119e0ull},
      {"notes", gen::write_notes_set, 0xa14bea50d7c451bull, 0x3ee7d061937e0ba3ull},
      {"sampler", gen::write_sampler_set, 0x9fcce07283901ec6ull, 0xc27d5e3bd6d0bd51ull},
      {"audio", gen::write_audio_set, 0x472fba274348b649ull, 0x472fba274348b649ull},
      {"finished", write_finished, 0x513204f0f934e45cull, 0xa0e1bf9fe3566b0aull},
  };
  testing_support::TempDir dir;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto path = dir.path() / (std::string(shape.name) + ".als");
    shape.write(path, kBytes);
    const auto scanner = reader::parse_file(path, reader::ParseOptions::scanner());
    ASSERT_TRUE(scanner) << scanner.error().message();
    const auto full = reader::parse_file(path, reader::ParseOptions{true, true, true});
    ASSERT_TRUE(full) << full.error().message();
    const std::uint64_t a = testing_support::model_dump::digest(*scanner), b = testing_support::model_dump::digest(*full);
    EXPECT_EQ(a, shape.scanner) << std::hex << "0x" << a;
    EXPECT_EQ(b, shape.full) << std::hex << "0x" << b;
  }
}
