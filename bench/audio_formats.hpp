#pragma once
// The audio formats the decoding benchmarks write their samples in: the name
// their JSON lines carry, the file extension, and the media library's muxer
// and encoder. The first is 16-bit WAV.

namespace bench {

struct AudioFormat {
  const char* name;
  const char* ext;
  const char* muxer;
  const char* codec;
};

inline constexpr AudioFormat kAudioFormats[] = {
    {"wav", "wav", "wav", "pcm_s16le"},   {"wav24", "wav", "wav", "pcm_s24le"}, {"aiff", "aif", "aiff", "pcm_s16be"},
    {"flac", "flac", "flac", "flac"},     {"mp3", "mp3", "mp3", "libmp3lame"},   {"ogg", "ogg", "ogg", "libvorbis"},
    {"alac", "m4a", "ipod", "alac"},
};

}  // namespace bench
