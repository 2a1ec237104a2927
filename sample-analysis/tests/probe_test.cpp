#include "sample_analysis/probe.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "container_fixtures.hpp"
#include "platform/fs.hpp"
#include "platform/io_policy.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using sample_analysis::probe::AudioFacts;
using sample_analysis::probe::AudioFormat;
using sample_analysis::probe::ProbeError;
using testing_support::TempDir;
using testing_support::audio::put_be;
using testing_support::audio::put_le;
using Kind = ProbeError::Kind;

using sample_analysis_test::comm_chunk;
using sample_analysis_test::container;
using sample_analysis_test::ext80;
using sample_analysis_test::fmt_chunk;
using sample_analysis_test::RawChunk;
using sample_analysis_test::streaminfo_flac;
using sample_analysis_test::wav;

class ProbeTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path put(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }
};

TEST(AudioFormatTest, ExtensionsAndPaths) {
  const std::vector<std::pair<std::string, std::optional<AudioFormat>>> cases = {
      {"wav", AudioFormat::Wav},   {"WAV", AudioFormat::Wav},   {"aif", AudioFormat::Aiff}, {"AiFF", AudioFormat::Aiff},
      {"flac", AudioFormat::Flac}, {"mp3", AudioFormat::Mp3},   {"aifc", std::nullopt},     {"caf", std::nullopt},
      {"m4a", std::nullopt},       {"", std::nullopt},          {" wav", std::nullopt},     {"wav ", std::nullopt},
  };
  for (const auto& [ext, want] : cases) EXPECT_EQ(AudioFormat::from_extension(ext), want) << ext;

  EXPECT_EQ(AudioFormat::of_path("/x/Take.WAV"), AudioFormat::Wav);
  EXPECT_EQ(AudioFormat::of_path("/x/a.b.mp3"), AudioFormat::Mp3);
  EXPECT_EQ(AudioFormat::of_path("/x/wav"), std::nullopt);
  EXPECT_EQ(AudioFormat::of_path("/x/.wav"), std::nullopt);
  EXPECT_EQ(AudioFormat::of_path(std::string("/x/a.w\xffv")), std::nullopt);
  EXPECT_EQ(AudioFormat(AudioFormat::Aiff).name(), "aiff");
  EXPECT_LT(AudioFormat::Wav, AudioFormat::Aiff);
  EXPECT_LT(AudioFormat::Flac, AudioFormat::Mp3);
}

TEST_F(ProbeTest, DecidesByNameWithoutOpening) {
  // These names are never opened, so a missing file is not an I/O failure.
  for (const char* name : {"take.aifc", "take.caf", "take", "take.ogg"})
    EXPECT_EQ(sample_analysis::probe::probe(dir / name), std::unexpected(ProbeError::unrecognised())) << name;
  auto missing = sample_analysis::probe::probe(dir / "missing.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::Io);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

TEST_F(ProbeTest, WavHeaders) {
  const auto fmt441 = fmt_chunk(2, 44100, 176400);
  struct Case {
    const char* what;
    std::string bytes;
    std::expected<AudioFacts, ProbeError> want;
  };
  const std::vector<Case> cases = {
      {"ten seconds", wav({{"fmt ", fmt441}, {"data", "", 1764000}}),
       AudioFacts{AudioFormat::Wav, 10.0, 44100, 2}},
      {"chunks before fmt", wav({{"JUNK", std::string(28, '\0')}, {"LIST", "abc"}, {"fmt ", fmt441}, {"data", "", 176400}}),
       AudioFacts{AudioFormat::Wav, 1.0, 44100, 2}},
      {"no data chunk", wav({{"fmt ", fmt441}}), AudioFacts{AudioFormat::Wav, std::nullopt, 44100, 2}},
      {"byte rate 0", wav({{"fmt ", fmt_chunk(1, 8000, 0)}, {"data", "", 16000}}),
       AudioFacts{AudioFormat::Wav, std::nullopt, 8000, 1}},
      {"zero rate and channels", wav({{"fmt ", fmt_chunk(0, 0, 100)}, {"data", "", 50}}),
       AudioFacts{AudioFormat::Wav, 0.5, std::nullopt, std::nullopt}},
      {"14-byte fmt", wav({{"fmt ", fmt_chunk(2, 44100, 176400, 14)}, {"data", ""}}), std::unexpected(ProbeError::malformed())},
      {"fmt after data", wav({{"data", ""}, {"fmt ", fmt441}}), std::unexpected(ProbeError::malformed())},
      {"fmt chunk cut short", wav({{"fmt ", fmt441}}).substr(0, 30), std::unexpected(ProbeError::malformed())},
      {"aiff bytes", container("FORM", "AIFF", {{"COMM", comm_chunk(1, 1, 44100)}}, true),
       std::unexpected(ProbeError::unrecognised())},
      {"not WAVE", container("RIFF", "AVI ", {{"fmt ", fmt441}}, false), std::unexpected(ProbeError::unrecognised())},
      {"11 bytes", std::string("RIFF\0\0\0\0WAV", 11), std::unexpected(ProbeError::malformed())},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_analysis::probe::probe(put("x.wav", c.bytes)), c.want) << c.what;
}

TEST_F(ProbeTest, Rf64TakesTheLengthFromDs64) {
  std::string ds64;
  put_le(ds64, 0, 8);                   // RIFF size
  put_le(ds64, 6000000000ULL, 8);       // data size
  put_le(ds64, 0, 8);                   // sample count
  put_le(ds64, 0, 4);                   // table length
  const auto fmt = fmt_chunk(2, 48000, 192000);
  auto facts = sample_analysis::probe::probe(put("x.wav", wav({{"ds64", ds64}, {"fmt ", fmt}, {"data", "", 0xFFFFFFFF}}, "RF64")));
  ASSERT_TRUE(facts);
  EXPECT_DOUBLE_EQ(*facts->duration_seconds, 6000000000.0 / 192000);

  // Without a usable ds64 the data chunk's own size counts; a RIFF file ignores ds64.
  facts = sample_analysis::probe::probe(put("y.wav", wav({{"ds64", "short"}, {"fmt ", fmt}, {"data", "", 192000}}, "RF64")));
  EXPECT_DOUBLE_EQ(*facts->duration_seconds, 1.0);
  facts = sample_analysis::probe::probe(put("z.wav", wav({{"ds64", ds64}, {"fmt ", fmt}, {"data", "", 384000}})));
  EXPECT_DOUBLE_EQ(*facts->duration_seconds, 2.0);
}

TEST_F(ProbeTest, AiffHeaders) {
  auto aiff = [](std::vector<RawChunk> chunks, const char* form = "AIFF") { return container("FORM", form, chunks, true); };
  auto facts = sample_analysis::probe::probe(put("a.aif", aiff({{"COMM", comm_chunk(2, 441000, 44100.0)}, {"SSND", ""}})));
  EXPECT_EQ(facts, (AudioFacts{AudioFormat::Aiff, 10.0, 44100, 2}));

  facts = sample_analysis::probe::probe(put("b.AIFF", aiff({{"COMM", comm_chunk(1, 22050, 22050.5)}}, "AIFC")));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->sample_rate, 22051u);
  EXPECT_DOUBLE_EQ(*facts->duration_seconds, 22050 / 22050.5);

  // A rate of zero (exponent and mantissa) leaves rate and duration out.
  std::string zero_rate = comm_chunk(1, 100, 44100).substr(0, 8) + std::string(10, '\0');
  facts = sample_analysis::probe::probe(put("c.aif", aiff({{"COMM", zero_rate}})));
  EXPECT_EQ(facts, (AudioFacts{AudioFormat::Aiff, std::nullopt, std::nullopt, 1}));

  // The walk stops at the sample data, so a COMM chunk after it is never seen.
  EXPECT_EQ(sample_analysis::probe::probe(put("d.aif", aiff({{"SSND", "xx"}, {"COMM", comm_chunk(2, 1, 44100)}}))),
            std::unexpected(ProbeError::malformed()));
  EXPECT_EQ(sample_analysis::probe::probe(put("e.aif", aiff({{"COMM", comm_chunk(2, 1, 44100).substr(0, 17)}}))),
            std::unexpected(ProbeError::malformed()));
  EXPECT_EQ(sample_analysis::probe::probe(put("f.aif", wav({{"fmt ", fmt_chunk(1, 1, 1)}}))),
            std::unexpected(ProbeError::unrecognised()));
}

TEST_F(ProbeTest, FlacHeaders) {
  auto facts = sample_analysis::probe::probe(put("a.flac", streaminfo_flac(96000, 2, 480000)));
  EXPECT_EQ(facts, (AudioFacts{AudioFormat::Flac, 5.0, 96000, 2}));

  // Behind an ID3v2 tag whose synchsafe size is 200 (0x01 0x48).
  std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x01\x48", 10) + std::string(200, 'x');
  facts = sample_analysis::probe::probe(put("b.flac", id3 + streaminfo_flac(44100, 6, 0)));
  EXPECT_EQ(facts, (AudioFacts{AudioFormat::Flac, std::nullopt, 44100, 6}));

  facts = sample_analysis::probe::probe(put("c.flac", streaminfo_flac(0, 1, 1000)));
  EXPECT_EQ(facts, (AudioFacts{AudioFormat::Flac, std::nullopt, std::nullopt, 1}));

  std::string not_streaminfo = streaminfo_flac(44100, 2, 1);
  not_streaminfo[4] = '\x81';
  EXPECT_EQ(sample_analysis::probe::probe(put("d.flac", not_streaminfo)), std::unexpected(ProbeError::malformed()));
  EXPECT_EQ(sample_analysis::probe::probe(put("e.flac", streaminfo_flac(44100, 2, 1).substr(0, 30))),
            std::unexpected(ProbeError::malformed()));
  EXPECT_EQ(sample_analysis::probe::probe(put("f.flac", "OggS" + std::string(40, '\0'))),
            std::unexpected(ProbeError::unrecognised()));
  EXPECT_EQ(sample_analysis::probe::probe(put("g.flac", id3.substr(0, 10) + "fLa")), std::unexpected(ProbeError::malformed()));
}

TEST_F(ProbeTest, Mp3ThroughTheDecoderLibrary) {
  const auto stereo = testing_support::audio::sine(440, 3.0, 44100, 2);
  const auto path = dir / "song.mp3";
  ASSERT_TRUE(testing_support::audio::encode(path, "mp3", "libmp3lame", 44100, 2, stereo, 128000));
  auto facts = sample_analysis::probe::probe(path);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->format, AudioFormat::Mp3);
  EXPECT_EQ(facts->sample_rate, 44100u);
  EXPECT_EQ(facts->channels, 2);
  ASSERT_TRUE(facts->duration_seconds);
  EXPECT_NEAR(*facts->duration_seconds, 3.0, 0.06);

  // Without the encoder's info header the length comes from the packets.
  const auto bare = dir / "bare.mp3";
  ASSERT_TRUE(testing_support::audio::encode(bare, "mp3", "libmp3lame", 22050, 1,
                                             testing_support::audio::sine(220, 2.0, 22050), 64000, "write_xing=0"));
  facts = sample_analysis::probe::probe(bare);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->sample_rate, 22050u);
  EXPECT_EQ(facts->channels, 1);
  ASSERT_TRUE(facts->duration_seconds);
  EXPECT_NEAR(*facts->duration_seconds, 2.0, 0.1);

  // Unrecognisable content is not an error for the MPEG reader.
  facts = sample_analysis::probe::probe(put("text.mp3", std::string(4000, 'a')));
  ASSERT_TRUE(facts);
  EXPECT_EQ(*facts, (AudioFacts{AudioFormat::Mp3, std::nullopt, std::nullopt, std::nullopt}));
  // A WAV file named .mp3 is read for what it is; the format stays mp3.
  facts = sample_analysis::probe::probe(
      put("wav.mp3", testing_support::audio::wav16(testing_support::audio::sine(100, 0.5, 8000), 8000, 1)));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->format, AudioFormat::Mp3);
  EXPECT_EQ(facts->sample_rate, 8000u);
  EXPECT_NEAR(facts->duration_seconds.value_or(0), 0.5, 1e-9);
}

// What counts as audio is decided by the header, the name only saying which
// header to expect: a key or a text under any name is not.
TEST_F(ProbeTest, AudioByItsHeader) {
  const std::string riff = testing_support::audio::wav16(testing_support::audio::sine(100, 0.1, 8000), 8000, 1);
  const std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";
  const std::string aiff = std::string("FORM\0\0\0 AIFF", 12) + std::string(20, '\0');
  const struct {
    std::string name, bytes;
    bool audio;
  } cases[] = {
      {"kick.wav", riff, true},          {"KICK.WAV", riff, true},
      {"kick.wav", text, false},         {"id_ed25519", text, false},
      {"id_ed25519", riff, false},       {"notes.txt", riff, false},
      {"pad.aif", aiff, true},           {"pad.aiff", text, false},
      {"song.flac", "fLaC" + std::string(40, '\0'), true}, {"song.flac", text, false},
      {"loop.mp3", "ID3\x04" + std::string(20, '\0'), true},
      {"loop.mp3", std::string("\xff\xfb\x90\x64", 4) + std::string(20, '\0'), true},
      {"wav.mp3", riff, true},           {"loop.mp3", text, false},
      {"loop.ogg", "OggS" + std::string(20, '\0'), true}, {"loop.ogg", text, false},
      {"loop.m4a", std::string("\0\0\0 ftypM4A ", 12) + std::string(20, '\0'), true},
      {"loop.m4a", text, false},         {"loop.caf", "caff" + std::string(20, '\0'), true},
      // Too short for a header of its own kind: damaged audio, as the probe says.
      {"tiny.wav", "RIFF.", true},       {"tiny.ogg", "OggS", false},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    put(c.name, c.bytes);
    EXPECT_EQ(sample_analysis::probe::is_audio(path), c.audio) << c.name << " " << c.bytes.substr(0, 8);
    std::filesystem::remove(path);
  }
  EXPECT_FALSE(sample_analysis::probe::is_audio(dir / "gone.wav"));
}

// A few bytes whose headers claim a gigabyte cost no gigabyte: here a tag
// of the WAV reader's INFO list that says it is 1 GiB long, in a list that
// says it is 2 GiB.
TEST_F(ProbeTest, AHeaderThatClaimsGigabytesAllocatesNone) {
  std::string info = "INFOINAM";
  put_le(info, 1u << 30, 4);
  info += "Kick";
  const auto bytes =
      wav({{"fmt ", fmt_chunk(2, 44100, 176400)}, {"LIST", info, 0x7ffffff0u}, {"data", std::string(64, '\0')}});
  const auto peak_mb = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
  };
  const double before = peak_mb();
  for (const char* name : {"claims.mp3", "claims.caf"}) {
    const auto path = put(name, bytes);
    (void)sample_analysis::probe::probe(path);
    (void)sample_analysis::probe::caf_facts(path);
  }
  EXPECT_LT(peak_mb() - before, 512.0);
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  for (unsigned char b : d) {
    static constexpr char k[] = "0123456789abcdef";
    hex += k[b >> 4];
    hex += k[b & 15];
  }
  return hex;
}

TEST_F(ProbeTest, HeadHash) {
  using sample_analysis::probe::head_hash;
  EXPECT_EQ(head_hash(put("empty.wav", "")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  std::string medium(100 * 1024, '\0');
  for (std::size_t i = 0; i < medium.size(); ++i) medium[i] = static_cast<char>(i * 7);
  EXPECT_EQ(head_hash(put("medium", medium)), sha256_hex(medium));

  // 128 KiB exactly is still hashed whole; above it the middle is skipped.
  std::string edge(128 * 1024, 'e');
  EXPECT_EQ(head_hash(put("edge", edge)), sha256_hex(edge));
  std::string a(1 << 20, 'a');
  std::string b = a;
  b[1 << 19] = 'b';
  EXPECT_EQ(head_hash(put("a", a)), head_hash(put("b", b)));
  EXPECT_EQ(head_hash(put("a", a)), sha256_hex(a.substr(0, 65536) + a.substr(a.size() - 65536)));
  b[10] = 'b';
  EXPECT_NE(head_hash(put("a", a)), head_hash(put("b", b)));

  auto missing = head_hash(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST_F(ProbeTest, LiveSignature) {
  const auto fmt = fmt_chunk(2, 44100, 176400);
  const std::string junk28(28, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<bool> want;
  };
  const std::vector<Case> cases = {
      {"JUNK 28, fmt, data", wav({{"JUNK", junk28}, {"fmt ", fmt}, {"data", "abcd"}}), true},
      {"ds64, fmt, data", wav({{"ds64", std::string(28, '\0')}, {"fmt ", fmt}, {"data", "abcd"}}, "RF64"), true},
      {"LIST before data", wav({{"JUNK", junk28}, {"fmt ", fmt}, {"LIST", "ab"}, {"data", "abcd"}}), false},
      {"no placeholder", wav({{"fmt ", fmt}, {"data", "abcd"}}), false},
      {"JUNK of 30", wav({{"JUNK", std::string(30, '\0')}, {"fmt ", fmt}, {"data", "abcd"}}), false},
      {"fmt missing", wav({{"JUNK", junk28}, {"LIST", "ab"}, {"data", "abcd"}}), false},
      {"aiff", container("FORM", "AIFF", {{"COMM", comm_chunk(1, 1, 44100)}}, true), std::nullopt},
      {"short", "RIFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_analysis::probe::live_signature(put("s.bin", c.bytes)), c.want) << c.what;
  EXPECT_EQ(sample_analysis::probe::live_signature(dir / "missing.wav"), std::nullopt);
}

TEST_F(ProbeTest, ContainerWhole) {
  using sample_analysis::probe::container_whole;
  std::string riff = "RIFF";
  put_le(riff, 36, 4);
  EXPECT_TRUE(container_whole(put("a", riff + std::string(36, 'x'))));
  EXPECT_FALSE(container_whole(put("b", riff + std::string(32, 'x'))));
  std::string form = "FORM";
  put_be(form, 10, 4);
  EXPECT_TRUE(container_whole(put("c", form + std::string(10, 'x'))));
  EXPECT_FALSE(container_whole(put("d", form + std::string(11, 'x'))));
  // A size field of 0xFFFFFFFF must not wrap around to a 7-byte file.
  std::string huge = "RIFF\xff\xff\xff\xff";
  EXPECT_FALSE(container_whole(put("e", huge.substr(0, 7))));
  EXPECT_FALSE(container_whole(put("e2", huge)));
  EXPECT_TRUE(container_whole(put("f", std::string("RF64\0\0\0\0WAVE", 12))));
  EXPECT_TRUE(container_whole(put("g", "OggS and more")));
  EXPECT_FALSE(container_whole(put("h", "RIFF\x01")));
  EXPECT_FALSE(container_whole(dir / "missing"));
}

TEST_F(ProbeTest, CafFacts) {
  const auto path = dir / "loop.caf";
  ASSERT_TRUE(testing_support::audio::encode(path, "caf", "pcm_s16le", 48000, 2,
                                             testing_support::audio::sine(440, 1.5, 48000, 2)));
  auto facts = sample_analysis::probe::caf_facts(path);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->second, 48000u);
  ASSERT_TRUE(facts->first);
  EXPECT_NEAR(*facts->first, 1.5, 1e-6);
  EXPECT_EQ(sample_analysis::probe::caf_facts(put("bad.caf", "not a caf file")), std::nullopt);
  EXPECT_EQ(sample_analysis::probe::caf_facts(dir / "missing.caf"), std::nullopt);
}

TEST_F(ProbeTest, NeverReadsAPlaceholderWhileDownloadsAreForbidden) {
  const auto path = put("cloud.wav", wav({{"fmt ", fmt_chunk(1, 8000, 16000)}, {"data", "", 16000}}));
  platform::fs::Hooks hooks;
  hooks.adjust = [&](const std::filesystem::path& p, platform::fs::Metadata& m) {
    if (p == path) m.flags |= platform::fs::kFlagDataless;
  };
  platform::fs::set_hooks_for_tests(hooks);
  namespace pol = platform::io_policy;
  const int before = pol::get(pol::kTypeMaterializeDatalessFiles, pol::kScopeThread);
  ASSERT_EQ(pol::set(pol::kTypeMaterializeDatalessFiles, pol::kScopeThread, pol::kMaterializeOff), 0);
  auto facts = sample_analysis::probe::probe(path);
  const bool hashed = sample_analysis::probe::head_hash(path).has_value();
  const auto signature = sample_analysis::probe::live_signature(path);
  pol::set(pol::kTypeMaterializeDatalessFiles, pol::kScopeThread, before);
  const bool allowed_again = sample_analysis::probe::probe(path).has_value();
  platform::fs::set_hooks_for_tests({});

  ASSERT_FALSE(facts);
  EXPECT_EQ(facts.error().kind, Kind::Io);
  EXPECT_FALSE(hashed);
  EXPECT_EQ(signature, std::nullopt);
  EXPECT_TRUE(allowed_again);
}

}  // namespace
