#include "sample_analysis/decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using sample_analysis::decode::decode_capped;
using sample_analysis::decode::DecodeError;
using sample_analysis::decode::render_wav;
using testing_support::TempDir;
namespace fx = testing_support::audio;
using Kind = DecodeError::Kind;

class DecodeTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path put(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }
};

TEST_F(DecodeTest, OpenAndFormatFailures) {
  auto r = decode_capped(dir / "missing.wav", 30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Open);
  EXPECT_EQ(r.error().text, (dir / "missing.wav").string());
  EXPECT_EQ(r.error().error, std::errc::no_such_file_or_directory);

  r = decode_capped(put("notes.wav", "These are my notes, not audio at all.\n"), 30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Format);
  EXPECT_EQ(r.error().message(), "Invalid data found when processing input");

  ASSERT_TRUE(fx::video_only(dir / "clip.mkv"));
  r = decode_capped(dir / "clip.mkv", 30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no audio track");

  // AAC is not among our codecs: it fails when its decoder would be made.
  ASSERT_TRUE(fx::encode(dir / "song.m4a", "ipod", "aac", 44100, 2, fx::sine(440, 0.5, 44100, 2)));
  r = decode_capped(dir / "song.m4a", 30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Format);
  EXPECT_EQ(r.error().message(), "unsupported codec: aac");
}

TEST_F(DecodeTest, SampleRateLimit) {
  auto r = decode_capped(put("fast.wav", fx::wav16(fx::sine(1000, 0.01, 1000000), 1000000, 1)), 30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sample rate 1000000 Hz is above 768000 Hz");

  r = decode_capped(put("edge.wav", fx::wav16(fx::sine(1000, 0.01, 768000), 768000, 1)), 30);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->sample_rate, 768000u);
  EXPECT_EQ(r->samples.size(), 7680u);
}

TEST_F(DecodeTest, MixesEveryFrameToTheMeanOfItsChannels) {
  auto r = decode_capped(put("stereo.wav", fx::wav_float({0.5f, -0.25f, 1.0f, 0.0f}, 44100, 2)), 30);
  ASSERT_TRUE(r);
  EXPECT_THAT(r->samples, ::testing::ElementsAre(0.125f, 0.5f));
  EXPECT_EQ(r->channels, 2);
  EXPECT_FLOAT_EQ(r->peak, 0.5f);

  const std::vector<float> six = {0.1f, 0.2f, 0.3f, -0.6f, 0.6f, 0.6f};
  r = decode_capped(put("six.wav", fx::wav_float(six, 48000, 6)), 30);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->samples.size(), 1u);
  EXPECT_FLOAT_EQ(r->samples[0], (0.1f + 0.2f + 0.3f - 0.6f + 0.6f + 0.6f) / 6);
  EXPECT_EQ(r->channels, 6);

  r = decode_capped(put("zero.wav", fx::wav16(std::vector<float>(1000, 0.0f), 22050, 1)), 30);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->peak, 0.0f);
  EXPECT_DOUBLE_EQ(r->duration_seconds, 1000.0 / 22050);
}

TEST_F(DecodeTest, StopsAtTheCap) {
  // Two minutes at 48 kHz, capped at 30 s.
  auto r = decode_capped(put("long.wav", fx::wav16(std::vector<float>(48000 * 120, 0.25f), 48000, 1)), 30);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->samples.size(), 1440000u);
  EXPECT_TRUE(r->truncated);
  EXPECT_DOUBLE_EQ(r->duration_seconds, 30.0);

  // A file exactly as long as the cap is whole.
  const auto exact = put("exact.wav", fx::wav16(std::vector<float>(8000, 0.25f), 8000, 1));
  r = decode_capped(exact, 1.0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->samples.size(), 8000u);
  EXPECT_FALSE(r->truncated);
  r = decode_capped(exact, 0.5);
  EXPECT_EQ(r->samples.size(), 4000u);
  EXPECT_TRUE(r->truncated);
  r = decode_capped(exact, std::numeric_limits<double>::infinity());
  EXPECT_EQ(r->samples.size(), 8000u);
  EXPECT_FALSE(r->truncated);

  for (double cap : {0.0, -1.0, std::nan("")}) {
    r = decode_capped(exact, cap);
    ASSERT_FALSE(r) << cap;
    EXPECT_EQ(r.error().kind, Kind::Empty);
  }
}

TEST_F(DecodeTest, EmptyStreamIsEmpty) {
  auto r = decode_capped(put("empty.wav", fx::wav16({}, 44100, 2)), 30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Empty);
}

TEST_F(DecodeTest, CodedContainers) {
  struct Case {
    const char* name;
    const char* muxer;
    const char* codec;
    int rate;
    int channels;
  };
  const std::vector<Case> cases = {
      {"a.mp3", "mp3", "libmp3lame", 44100, 2}, {"a.flac", "flac", "flac", 48000, 2},
      {"a.ogg", "ogg", "libvorbis", 44100, 2},  {"a.m4a", "ipod", "alac", 44100, 2},
      {"a.caf", "caf", "pcm_s24be", 32000, 1},  {"a.aif", "aiff", "pcm_s16be", 22050, 2},
      {"a.mkv", "matroska", "flac", 44100, 1},  {"adpcm.wav", "wav", "adpcm_ima_wav", 22050, 1},
      {"u8.wav", "wav", "pcm_u8", 11025, 1},    {"f64.wav", "wav", "pcm_f64le", 16000, 2},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    ASSERT_TRUE(fx::encode(path, c.muxer, c.codec, c.rate, c.channels, fx::sine(440, 1.0, c.rate, c.channels), 128000))
        << c.name;
    auto r = decode_capped(path, 30);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->sample_rate, static_cast<std::uint32_t>(c.rate)) << c.name;
    EXPECT_EQ(r->channels, c.channels) << c.name;
    // Coded formats add some priming and padding; the length stays close.
    EXPECT_NEAR(r->duration_seconds, 1.0, 0.08) << c.name;
    EXPECT_NEAR(r->peak, 0.5, 0.06) << c.name;
    EXPECT_FALSE(r->truncated) << c.name;
  }
}

TEST_F(DecodeTest, AFileThatEndsEarlyKeepsWhatCameBefore) {
  const auto full = dir / "full.flac";
  ASSERT_TRUE(fx::encode(full, "flac", "flac", 44100, 1, fx::sine(300, 4.0, 44100)));
  const std::string bytes = testing_support::read_file(full);
  auto r = decode_capped(put("cut.flac", bytes.substr(0, bytes.size() / 2)), 30);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_GT(r->duration_seconds, 1.0);
  EXPECT_LT(r->duration_seconds, 3.0);

  // Damage in the middle of an MPEG stream costs only the packets it hits.
  const auto mp3 = dir / "full.mp3";
  ASSERT_TRUE(fx::encode(mp3, "mp3", "libmp3lame", 44100, 1, fx::sine(300, 4.0, 44100), 128000));
  std::string damaged = testing_support::read_file(mp3);
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 300; ++i) damaged[i] = static_cast<char>(i * 31);
  r = decode_capped(put("damaged.mp3", damaged), 30);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_GT(r->duration_seconds, 3.5);
}

// The WAV copy is read back with the analysis decoder itself, so what a web
// view would play is checked sample by sample.
TEST_F(DecodeTest, RendersAPlayableWavCopy) {
  struct Case {
    const char* name;
    const char* muxer;
    const char* codec;
    int rate;
    int channels;
    std::uint16_t want_channels;
  };
  const std::vector<Case> cases = {
      {"a.aif", "aiff", "pcm_s24be", 48000, 2, 2},
      {"mono.aif", "aiff", "pcm_s16be", 22050, 1, 1},
      {"a.flac", "flac", "flac", 44100, 2, 2},
      {"six.wav", "wav", "pcm_f32le", 44100, 6, 2},  // more channels are mixed down to two
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    ASSERT_TRUE(fx::encode(path, c.muxer, c.codec, c.rate, c.channels, fx::sine(440, 1.0, c.rate, c.channels))) << c.name;
    const auto out = dir / (std::string(c.name) + ".out.wav");
    auto r = render_wav(path, out, 600);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->sample_rate, static_cast<std::uint32_t>(c.rate)) << c.name;
    EXPECT_EQ(r->channels, c.want_channels) << c.name;
    EXPECT_FALSE(r->truncated) << c.name;
    const std::string bytes = testing_support::read_file(out);
    ASSERT_EQ(bytes.size(), 44 + r->frames * r->channels * 2) << c.name;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    auto back = decode_capped(out, 600);
    ASSERT_TRUE(back) << c.name << ": " << back.error().message();
    EXPECT_EQ(back->channels, c.want_channels) << c.name;
    EXPECT_NEAR(back->duration_seconds, 1.0, 0.08) << c.name;
    if (c.channels <= 2) EXPECT_NEAR(back->peak, 0.5, 0.02) << c.name;  // a downmix scales by its own matrix
    EXPECT_GT(back->peak, 0.1) << c.name;
  }

  // The cap holds, and a file no decoder here reads leaves nothing usable.
  const auto long_wav = put("long.wav", fx::wav16(std::vector<float>(8000 * 10, 0.25f), 8000, 1));
  auto r = render_wav(long_wav, dir / "capped.wav", 2.5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->frames, 20000u);
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(testing_support::read_file(dir / "capped.wav").size(), 44u + 40000u);

  ASSERT_TRUE(fx::encode(dir / "song.m4a", "ipod", "aac", 44100, 2, fx::sine(440, 0.5, 44100, 2)));
  r = render_wav(dir / "song.m4a", dir / "song.wav", 600);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported codec: aac");

  r = render_wav(long_wav, dir / "no-such-folder" / "x.wav", 600);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Write);
  EXPECT_EQ(r.error().error, std::errc::no_such_file_or_directory);
}

}  // namespace

namespace {

using sample_analysis::decode::Stream;

// Everything a stream hands out, read in pieces of `piece` frames.
std::vector<float> read_all(Stream& s, std::size_t piece = 997) {
  std::vector<float> all, buf(piece * s.channels());
  for (;;) {
    auto n = s.read(buf.data(), piece);
    if (!n || *n == 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n * s.channels()));
  }
  return all;
}

TEST_F(DecodeTest, AStreamHandsOutTheSoundInPiecesAsItIsStored) {
  // Floats survive exactly: stereo stays stereo, mono stays mono, and the
  // pieces join into the whole sound.
  const auto stereo = fx::sine(440, 0.25, 44100, 2);
  auto s = Stream::open(put("stereo.wav", fx::wav_float(stereo, 44100, 2)), 192000);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->sample_rate(), 44100u);
  EXPECT_EQ(s->channels(), 2);
  EXPECT_NEAR(s->duration_seconds(), 0.25, 1e-3);
  EXPECT_EQ(read_all(*s), stereo);

  const auto mono = fx::sine(100, 0.1, 48000, 1);
  s = Stream::open(put("mono.wav", fx::wav_float(mono, 48000, 1)), 192000);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->channels(), 1);
  EXPECT_EQ(read_all(*s, 64), mono);

  // Six channels are mixed down to two.
  s = Stream::open(put("six.wav", fx::wav_float(fx::sine(200, 0.05, 48000, 6), 48000, 6)), 192000);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->channels(), 2);
  EXPECT_EQ(read_all(*s).size(), 2u * 2400);

  // A rate above the caller's limit comes resampled to the limit.
  s = Stream::open(put("fast.wav", fx::wav16(fx::sine(1000, 0.1, 384000), 384000, 1)), 192000);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sample_rate(), 192000u);
  EXPECT_NEAR(static_cast<double>(read_all(*s).size()), 19200.0, 200.0);

  // Handed out at one rate and in stereo whatever the file: a mono sound
  // comes at its own level on both channels.
  s = Stream::open_as(put("mono22.wav", fx::wav_float(std::vector<float>(2205, 0.5f), 22050, 1)), 48000, 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sample_rate(), 48000u);
  EXPECT_EQ(s->channels(), 2);
  const auto spread = read_all(*s);
  EXPECT_NEAR(static_cast<double>(spread.size()) / 2, 4800.0, 64.0);
  EXPECT_NEAR(spread[2000], 0.5f, 0.01f);
  EXPECT_NEAR(spread[2001], 0.5f, 0.01f);

  // AAC, which analysis leaves alone, plays.
  ASSERT_TRUE(fx::encode(dir / "song.m4a", "ipod", "aac", 44100, 2, fx::sine(440, 0.5, 44100, 2)));
  s = Stream::open(dir / "song.m4a", 192000);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_NEAR(static_cast<double>(read_all(*s).size()) / 2 / 44100, 0.5, 0.05);
}

TEST_F(DecodeTest, AStreamSeeksToTheFrame) {
  // Each frame holds its own index, so where a seek lands can be read off.
  std::vector<float> ramp(48000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 65536.0f;
  auto s = Stream::open(put("ramp.wav", fx::wav_float(ramp, 48000, 1)), 192000);
  ASSERT_TRUE(s);
  for (const double at : {0.5, 0.0, 0.75, 0.25}) {
    ASSERT_TRUE(s->seek(at));
    float x = -1;
    ASSERT_EQ(s->read(&x, 1).value_or(0), 1u);
    EXPECT_FLOAT_EQ(x, static_cast<float>(std::llround(at * 48000)) / 65536.0f) << at;
  }
  // Past the end there is nothing more to read.
  ASSERT_TRUE(s->seek(5));
  float x = 0;
  EXPECT_EQ(s->read(&x, 1).value_or(99), 0u);

  // Compressed files land near the place too, and play on from there.
  for (const auto& [name, container, codec] : {std::tuple{"s.mp3", "mp3", "libmp3lame"}, std::tuple{"s.flac", "flac", "flac"}}) {
    ASSERT_TRUE(fx::encode(dir / name, container, codec, 44100, 1, fx::sine(440, 2.0, 44100, 1))) << name;
    auto c = Stream::open(dir / name, 192000);
    ASSERT_TRUE(c) << name;
    // Encoders pad the last frame: the whole is what a read from the start gives.
    const double whole = static_cast<double>(read_all(*c).size()) / 44100;
    ASSERT_TRUE(c->seek(1.5)) << name;
    EXPECT_NEAR(static_cast<double>(read_all(*c).size()) / 44100, whole - 1.5, 0.03) << name;
  }
}

TEST_F(DecodeTest, AStreamRefusesWhatItCannotPlay) {
  EXPECT_EQ(Stream::open(dir / "missing.wav", 192000).error().kind, Kind::Open);
  EXPECT_EQ(Stream::open(put("notes.wav", "These are my notes, not audio at all.\n"), 192000).error().kind, Kind::Format);
  EXPECT_EQ(Stream::open(put("silent.wav", fx::wav16({}, 44100, 2)), 192000).error().kind, Kind::Empty);
  ASSERT_TRUE(fx::video_only(dir / "clip.mkv"));
  EXPECT_EQ(Stream::open(dir / "clip.mkv", 192000).error().message(), "no audio track");
  // The layouts producers' tools write, and headers whose fields misstate
  // the sound: each plays, or is refused at once.
  auto shapes = fx::producer_shapes(fx::sine(440, 0.2, 44100));
  for (auto& shape : fx::header_fault_shapes(fx::sine(440, 0.2, 44100))) shapes.push_back(std::move(shape));
  for (const auto& shape : shapes) {
    auto s = Stream::open(put(shape.name, shape.bytes), 192000);
    EXPECT_EQ(s.has_value(), shape.playable) << shape.name << (s ? "" : " " + s.error().message());
  }
}

}  // namespace

namespace {

// Bytes this process has read from files so far (the kernel's count).
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST_F(DecodeTest, AStreamOfA16BitWavBeginsAfterNoMoreReadsThanAnyOtherWav) {
  // The media library's WAV reader would look through the first 32 packets
  // (128 KiB) of a 16-bit track, and of no other, for another codec before
  // handing out the first, which the decoder, opened from the header, would
  // never use: on a slow drive the start of the most common kind of sound
  // would wait for those reads.
  const auto sound = fx::sine(440, 4.0, 48000, 2);
  std::string wide;
  for (const float x : sound) fx::put_le(wide, static_cast<std::uint32_t>(std::lround(x * 8388607.0)) & 0xFFFFFF, 3);
  const auto reads_to_begin = [&](const std::string& name, const std::string& bytes) -> std::uint64_t {
    const auto path = put(name, bytes);
    const std::uint64_t before = bytes_read();
    auto s = Stream::open_as(path, 48000, 2);
    if (!s) {
      ADD_FAILURE() << name << ": " << s.error().message();
      return 0;
    }
    std::vector<float> first(2 * 480);
    EXPECT_EQ(s->read(first.data(), 480).value_or(0), 480u) << name;
    const std::uint64_t read = bytes_read() - before;
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i], sound[i], 1.0 / 32768) << name << " " << i;
    return read;
  };
  const std::uint64_t wide_reads = reads_to_begin("24.wav", fx::wav_file(1, 24, 48000, 2, wide));
  EXPECT_LE(reads_to_begin("16.wav", fx::wav16(sound, 48000, 2)), wide_reads);
}

}  // namespace
