#pragma once
// Header facts of one audio file without decoding it, and the small file tests
// the bounce subsystems need: the head hash (a render's identity across moves
// and copies), Live's WAV chunk layout, whether a render being written has
// reached its announced length, and the facts of a Core Audio file.
//
// Every operation opens the file itself, read-only, and closes it before it
// returns; nothing here keeps state, so any thread may call anything.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::fs {
class RegularFile;
}

namespace sample_analysis::probe {

// The container kind of a bounce. The order matters to callers (the settle
// wait of the bounce watcher), so keep it.
class AudioFormat {
 public:
  enum Value : std::uint8_t { Wav, Aiff, Flac, Mp3 };

  constexpr AudioFormat(Value v) : v_(v) {}  // NOLINT: a format is its value
  constexpr operator Value() const { return v_; }

  // Compared after ASCII lower-casing and nothing else: "wav", "aif", "aiff",
  // "flac", "mp3".
  static std::optional<AudioFormat> from_extension(std::string_view extension);
  // The extension after the last dot of the file name; none without one or
  // when it is not valid UTF-8.
  static std::optional<AudioFormat> of_path(const std::filesystem::path& path);

  // The stored name: "wav", "aiff", "flac" or "mp3".
  std::string_view name() const;

 private:
  Value v_;
};

struct AudioFacts {
  AudioFormat format = AudioFormat::Wav;  // from the extension, never from the content
  std::optional<double> duration_seconds;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;

  bool operator==(const AudioFacts&) const = default;
};

struct ProbeError {
  enum class Kind {
    Unrecognised,  // not a probe format, or not the container its extension promises
    Malformed,     // too short, or a header is missing, short or unreadable
    Io,            // the file could not be opened or looked up
  };
  Kind kind = Kind::Malformed;
  std::string io_text;  // the system's text, for Io

  static ProbeError unrecognised() { return {Kind::Unrecognised, {}}; }
  static ProbeError malformed() { return {Kind::Malformed, {}}; }
  static ProbeError io(const std::error_code& e) { return {Kind::Io, e.message()}; }

  std::string message() const;
  bool operator==(const ProbeError&) const = default;
};

// One chunk header of a RIFF or FORM container.
struct Chunk {
  std::array<char, 4> id{};  // as read
  std::uint64_t size = 0;    // the 32-bit size field
  std::uint64_t offset = 0;  // absolute position of the chunk's data

  std::string_view id_text() const { return {id.data(), id.size()}; }
  bool operator==(const Chunk&) const = default;
};

std::expected<AudioFacts, ProbeError> probe(const std::filesystem::path& path);

// Whether a file is audio by its header: it starts the way the container its
// extension names does (WAV, AIFF, FLAC, MP3, Ogg, MP4/M4A, Core Audio). A
// file whose header says otherwise, or whose name promises no audio at all,
// is not, whatever its content. The one test of what counts as audio when a
// file is taken in: a bounce linked by hand, a sound copied for a playlist.
bool is_audio(const platform::fs::RegularFile& file, const std::filesystem::path& name);
bool is_audio(const std::filesystem::path& path);

// 64 lower-case hexadecimal digits: SHA-256 over the first 64 KiB and, for a
// longer file, the last 64 KiB (never overlapping the first).
std::expected<std::string, std::error_code> head_hash(const std::filesystem::path& path);

// True when a WAV file has exactly Live's chunk layout: a "ds64" or 28-byte
// "JUNK" placeholder, then "fmt ", then "data". Absent when the file cannot be
// read or is not a RIFF/RF64 WAVE file.
std::optional<bool> live_signature(const std::filesystem::path& path);

// Whether a RIFF or FORM file has reached the length its header announces;
// true for RF64 and for anything else, false when the file cannot be read.
bool container_whole(const std::filesystem::path& path);

// Duration in seconds and sample rate of a Core Audio file, each when known.
using CafFacts = std::pair<std::optional<double>, std::optional<std::uint32_t>>;
std::optional<CafFacts> caf_facts(const std::filesystem::path& path);

// The chunk headers from offset 12 on: at most 64, ending after the sample
// data chunk ("data" or "SSND"), sizes little- or big-endian.
std::expected<std::vector<Chunk>, std::error_code> walk_chunks(const platform::fs::RegularFile& file,
                                                              std::uint64_t file_length, bool big_endian);

}  // namespace sample_analysis::probe
