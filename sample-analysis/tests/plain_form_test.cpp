#include "sample_analysis/plain_form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixtures.hpp"
#include "platform/regular_file.hpp"
#include "sample_analysis/decode.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fx = testing_support::audio;
namespace plain = sample_analysis::plain;
using sample_analysis_test::container;
using sample_analysis_test::fmt_chunk;
using sample_analysis_test::wav;

// The plain form as a player receives it: the head, then the sound's bytes
// read from where the form says they lie.
std::string handed_over(const std::string& file, const plain::Form& form) {
  return form.head + file.substr(form.sound_offset, form.sound_length);
}

std::optional<plain::Form> form_of(const testing_support::TempDir& dir, const std::string& name, const std::string& bytes) {
  const auto path = dir.write(name, bytes);
  auto f = platform::fs::RegularFile::open(path);
  if (!f) return std::nullopt;
  return plain::plain_form(*f);
}

// Every layout the tools write comes out as the one canonical file of the same
// sound: for integer samples in a WAV, byte for byte the 44-byte header and
// the frames; and every form decodes to the sound.
TEST(PlainForm, ProducersLayoutsBecomeTheCanonicalFile) {
  testing_support::TempDir dir;
  const auto sound = fx::sine(440, 0.25, 44100);
  const std::string canonical = fx::wav16(sound, 44100, 1);
  for (const auto& shape : fx::producer_shapes(sound)) {
    SCOPED_TRACE(shape.name);
    const auto form = form_of(dir, shape.name, shape.bytes);
    ASSERT_TRUE(form);
    const std::string out = handed_over(shape.bytes, *form);
    // Only an AIFF of big-endian samples stays one.
    const bool aiff = shape.name == "markers.aif" || shape.name == "unknown-packing.aif";
    EXPECT_EQ(form->container, aiff ? plain::Container::Aiff : plain::Container::Wav);
    if (!shape.playable) {
      EXPECT_EQ(form->coding, plain::Coding::Other);
      continue;
    }
    EXPECT_EQ(form->sound_length, sound.size() * (shape.name == "pack.wav" ? 4 : 2));
    if (shape.name == "pack.wav") {
      // Floats keep their frame count.
      EXPECT_EQ(form->coding, plain::Coding::Float);
      EXPECT_EQ(out.substr(38, 12), std::string("fact\x04\0\0\0", 8) + shape.bytes.substr(46, 4));
    } else {
      EXPECT_EQ(form->coding, plain::Coding::Pcm);
      if (!aiff) EXPECT_TRUE(out == canonical) << out.substr(0, 60);
    }
    const auto copy = dir / (shape.name + ".plain");
    fx::write_file(copy, out);
    const auto decoded = sample_analysis::decode::decode_capped(copy, 10);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->samples.size(), sound.size());
    EXPECT_EQ(decoded->sample_rate, 44100u);
  }
}

// The sound chunk is taken as far as the file holds it and in whole frames;
// a file with nothing a player could start from has no plain form.
TEST(PlainForm, CutsTheSoundToTheFileAndRefusesWhatHasNoFormat) {
  testing_support::TempDir dir;
  const std::string stereo16 = fmt_chunk(2, 44100, 176400);  // 4-byte frames
  const std::string frames(4002, 'x');                         // two bytes past the last whole frame
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::uint64_t> length;
  };
  std::string ds64;
  fx::put_le(ds64, 0, 8);
  fx::put_le(ds64, 2000, 8);
  fx::put_le(ds64, 500, 8);
  fx::put_le(ds64, 0, 4);
  std::string comm;
  fx::put_be(comm, 2, 2);
  fx::put_be(comm, 1000, 4);
  fx::put_be(comm, 24, 2);
  comm += sample_analysis_test::ext80(48000);
  std::string ssnd_skip;
  fx::put_be(ssnd_skip, 6, 4);  // the sound begins six bytes into the chunk's data
  fx::put_be(ssnd_skip, 0, 4);
  ssnd_skip += "skip6!" + std::string(600, 's');
  for (const auto& c : std::vector<Case>{
           {"past the end", wav({{"fmt ", stereo16}, {"data", frames, 1'000'000}}), 4000},
           {"unknown length", wav({{"fmt ", stereo16}, {"data", frames, 0xFFFFFFFF}}), 4000},
           {"length 0", wav({{"fmt ", stereo16}, {"data", frames, 0}}), 4000},
           {"shorter than held", wav({{"fmt ", stereo16}, {"data", frames, 1002}}), 1000},
           {"rf64 sized apart", wav({{"ds64", ds64}, {"fmt ", stereo16}, {"data", frames, 0xFFFFFFFF}}, "RF64"), 2000},
           {"aiff with an offset", container("FORM", "AIFF", {{"COMM", comm}, {"SSND", ssnd_skip}}, true), 600},
           {"no format", wav({{"data", frames}}), std::nullopt},
           {"format after the sound", wav({{"data", frames}, {"fmt ", stereo16}}), std::nullopt},
           {"no channels", wav({{"fmt ", fmt_chunk(0, 44100, 0)}, {"data", frames}}), std::nullopt},
           {"short format", wav({{"fmt ", stereo16.substr(0, 14)}, {"data", frames}}), std::nullopt},
           {"no sound chunk", wav({{"fmt ", stereo16}, {"LIST", "adtl"}}), std::nullopt},
           {"aiff rate 0", container("FORM", "AIFF", {{"COMM", comm.substr(0, 8) + std::string(10, '\0')}, {"SSND", ssnd_skip}}, true),
            std::nullopt},
           {"aiff without sound", container("FORM", "AIFF", {{"COMM", comm}}, true), std::nullopt},
           {"not a container", std::string("OggS") + std::string(60, '\0'), std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    const auto form = form_of(dir, "f", c.bytes);
    ASSERT_EQ(form.has_value(), c.length.has_value());
    if (!form) continue;
    EXPECT_EQ(form->sound_length, *c.length);
    EXPECT_LE(form->sound_offset + form->sound_length, c.bytes.size());
    if (std::string_view(c.name).starts_with("aiff")) {
      EXPECT_EQ(c.bytes.substr(form->sound_offset - 6, 12), "skip6!ssssss");
      EXPECT_EQ(form->head.substr(form->head.size() - 16, 8), std::string("SSND\0\0\x02\x60", 8));  // 8 + 600
    } else {
      EXPECT_TRUE(form->head.starts_with("RIFF"));
      EXPECT_EQ(form->head.size(), 44u);
    }
  }
}

// A tool's byte rate and block align are no part of the form: they are made
// from the channels, bits and rate, so a WAV whose byte rate is 0, or 16-bit
// stereo whose block align says 1 or 3, becomes the canonical file of its
// sound. A rate no player can be handed (an AIFC's 80-bit rate of about
// 2^7700, a byte rate past 32 bits) gives no form at all; a coded sound's
// block is the codec's and stays.
TEST(PlainForm, FramingComesFromChannelsBitsAndRate) {
  testing_support::TempDir dir;
  const auto sound = fx::sine(440, 0.1, 44100);
  std::vector<float> both;
  for (const float x : sound) both.insert(both.end(), {x, x});
  std::string comm_absurd;
  fx::put_be(comm_absurd, 1, 2);
  fx::put_be(comm_absurd, sound.size(), 4);
  fx::put_be(comm_absurd, 16, 2);
  fx::put_be(comm_absurd, 16383 + 7700, 2);
  fx::put_be(comm_absurd, 0xAC44000000000000ull, 8);
  std::string pcm_be(sound.size() * 2, '\x11');
  std::string fast = fx::wav_file(1, 16, 44100, 2, std::string(400, 'x'));
  fast.replace(24, 4, std::string("\x00\x00\x00\x40", 4));  // 2^30 frames a second of 4 bytes
  std::string adpcm = fx::wav_file(0x11, 4, 44100, 1, std::string(2048, 'x'));
  adpcm.replace(28, 6, std::string("\x00\x00\x00\x00\x00\x04", 6));  // block align 1024, byte rate 0
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> expected;  // the whole form as handed over; none: no form
  };
  std::vector<Case> cases;
  for (const auto& shape : fx::header_fault_shapes(sound)) {
    if (shape.name == "byte-rate-0.wav") cases.push_back({shape.name, shape.bytes, fx::wav16(sound, 44100, 1)});
    if (shape.name.starts_with("block-align-")) cases.push_back({shape.name, shape.bytes, fx::wav16(both, 44100, 2)});
    if (shape.name == "absurd-rate.aifc") cases.push_back({shape.name, shape.bytes, std::nullopt});
  }
  ASSERT_EQ(cases.size(), 4u);
  cases.push_back({"aiff absurd rate", container("FORM", "AIFF", {{"COMM", comm_absurd}, {"SSND", std::string(8, '\0') + pcm_be}}, true),
                   std::nullopt});
  cases.push_back({"aiff rate below one", container("FORM", "AIFF", {{"COMM", comm_absurd.substr(0, 8) + sample_analysis_test::ext80(0.4)},
                                                                      {"SSND", std::string(8, '\0') + pcm_be}}, true),
                   std::nullopt});
  cases.push_back({"byte rate past 32 bits", fast, std::nullopt});
  cases.push_back({"coded", adpcm, adpcm});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto form = form_of(dir, "f", c.bytes);
    ASSERT_EQ(form.has_value(), c.expected.has_value());
    if (!form) continue;
    const std::string out = handed_over(c.bytes, *form);
    EXPECT_TRUE(out == *c.expected) << out.substr(0, 48);
  }
}

}  // namespace
