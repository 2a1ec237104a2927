#pragma once
// The container reader shared by the probe's MPEG and CAF readers and by the
// decoder: one open file behind a 64 KiB buffered source, recognised by the
// media library with the same options everywhere. The library's own types are
// only declared here, so its headers stay in the files that use them.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

struct AVFormatContext;

namespace platform::fs {
class RegularFile;
}

namespace sample_analysis::media {

class Source {
 public:
  // Where a track's codec is told from. Some of the library's readers look
  // through a track's first packets for a codec other than the one its header
  // names (a 16-bit PCM WAV may carry a compressed stream), reading and
  // sifting up to 32 packets through every reader before the first packet
  // comes back: 7-14 ms for each such WAV opened. A caller that opens its
  // decoder from the header, before any packet is read, decodes the header's
  // codec whatever that look finds, so it lets the reader look at the first
  // packet alone.
  enum class Codec { Probed, FromHeader };

  // Recognises the container of `file`; `hint` (an extension, possibly empty)
  // helps recognition. Fails with the media library's error text.
  static std::expected<Source, std::string> open(platform::fs::RegularFile file, std::string_view hint,
                                                 Codec codec = Codec::Probed);
  // The same for a stream made of `lead`, then `length` bytes of the file
  // from `offset` (a plain form of the file, say).
  static std::expected<Source, std::string> open_part(platform::fs::RegularFile file, std::string lead, std::uint64_t offset,
                                                      std::uint64_t length, std::string_view hint, Codec codec = Codec::Probed);

  Source(Source&&) noexcept;
  Source& operator=(Source&&) noexcept;
  ~Source();

  AVFormatContext* format() const;

  // Index of the default audio track, or -1 when there is none.
  int default_audio_stream() const;

 private:
  struct State;
  explicit Source(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The media library's text for one of its error codes.
std::string error_text(int av_error);

}  // namespace sample_analysis::media
