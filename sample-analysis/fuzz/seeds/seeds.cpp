// Writes starting inputs for the sample analysis fuzz targets: audio headers
// of every probed format (WAV, RF64, AIFF, AIFF-C, FLAC, an MP3 frame), the
// chunk layouts of producers' tools and the fields some of them misstate, and Live's tag files with keywords,
// colours and odd paths, so a short run begins inside the readers.
// Usage: seeds <folder>; each target gets <folder>/fuzz_<target>/.
#include <cstdio>
#include <string>

#include "container_fixtures.hpp"
#include "livetags_fixtures.hpp"
#include "testing/audio.hpp"
#include "testing/fuzz_seeds.hpp"

namespace {

namespace t = sample_analysis_test;

testing_support::FuzzSeeds seeds;

void audio_headers() {
  auto& out = seeds["fuzz_probe"];
  out.emplace_back("tone.wav", testing_support::audio::wav16(testing_support::audio::sine(440, 0.01, 8000), 8000, 1));
  out.emplace_back("chunks.wav", t::wav({{"fmt ", t::fmt_chunk(2, 44100, 176400)}, {"LIST", std::string("INFOISFT\x04\0\0\0Live", 16)},
                                         {"data", std::string(16, '\0')}}));
  out.emplace_back("big.rf64", t::wav({{"ds64", std::string(28, '\0')}, {"fmt ", t::fmt_chunk(2, 48000, 192000)},
                                       {"data", std::string(8, '\0'), 0xFFFFFFFF}},
                                      "RF64"));
  out.emplace_back("tone.aif", t::container("FORM", "AIFF", {{"COMM", t::comm_chunk(2, 441000, 44100.0)}, {"SSND", std::string(8, '\0')}}, true));
  out.emplace_back("packed.aifc", t::container("FORM", "AIFC", {{"FVER", "\xA2\x80\x51\x40"}, {"COMM", t::comm_chunk(1, 22050, 22050.5) + "sowt"}}, true));
  out.emplace_back("stream.flac", t::streaminfo_flac(44100, 2, 441000));
  // The layouts producers' tools write, for the plain form's reader.
  for (const auto& shape : testing_support::audio::producer_shapes(testing_support::audio::sine(440, 0.005, 8000)))
    out.emplace_back("producer-" + shape.name, shape.bytes);
  // Fields that misstate the sound (a byte rate of 0, a block align of 1 or 3
  // for 16-bit stereo, an absurd 80-bit rate) and a short 64-bit float WAV.
  for (const auto& shape : testing_support::audio::header_fault_shapes(testing_support::audio::sine(440, 0.005, 8000)))
    out.emplace_back("fault-" + shape.name, shape.bytes);
  // An MPEG-1 layer III frame header (128 kbit/s, 44.1 kHz) after an ID3 tag.
  out.emplace_back("frame.mp3", std::string("ID3\x04\0\0\0\0\0\0", 10) + std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\0'));
}

void tag_files() {
  auto& out = seeds["fuzz_read_folder_xmp"];
  out.emplace_back("ableton.xmp", t::doc(t::item("Kick.wav", {"Drums|Kick", "Character|Punchy"}, t::colors({"3", "9"})) +
                                         t::item("Loops/Pad &amp; Keys.aif", {"Synth|Pad"}) + t::item("Vox.wav", {})));
  out.emplace_back("entities.xmp", t::doc(t::item("&#x4B;ick &lt;1&gt;.wav", {"Genre|Hip&#45;Hop", ""})));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seeds <folder>\n");
    return 2;
  }
  audio_headers();
  tag_files();
  return testing_support::write_fuzz_seeds(argv[1], seeds);
}
