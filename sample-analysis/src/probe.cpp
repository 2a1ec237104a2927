/*
 * Reads the length, sample rate and channel count of an audio file from its headers, and answers
 * smaller questions about what a file is and whether it is complete. probe() lets the extension
 * pick the reader: WAV and AIFF list their chunks with walk_chunks, FLAC is decoded from its first
 * metadata block, and MP3 goes through libavformat by way of open_track. is_audio reuses the WAV,
 * AIFF and FLAC readers and counts any error except Unrecognised as audio, so moving a case
 * between Unrecognised and Malformed in a reader changes its answer too. head_hash,
 * live_signature, container_whole and caf_facts each open the file anew and share no state with a
 * probe.
 */
#include "sample_analysis/probe.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/text.hpp"
#include "media_source.hpp"
#include "bytes.hpp"
#include "platform/regular_file.hpp"

namespace sample_analysis::probe {

namespace {

using platform::fs::RegularFile;
using bytes::be;
using bytes::le16;
using bytes::le32;
using bytes::le64;
using bytes::read_at;
using bytes::starts;

// Bounds walk_chunks, so a file made of many tiny chunks costs at most 64 header reads.
constexpr std::size_t kMaxChunks = 64;
// Size in bytes of each of the two stretches head_hash reads, one at the start and one at the end.
constexpr std::uint64_t kHashSpan = 65536;

// Zero and negative values become absent, and so does NaN, because NaN > 0 is false.
std::optional<double> positive(std::optional<double> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

std::expected<AudioFacts, ProbeError> probe_wav(const RegularFile& file, std::uint64_t length) {
  auto head = read_at(file, 0, 12);
  if (!head) return std::unexpected(ProbeError::malformed());
  const bool rf64 = starts(*head, 0, "RF64");
  // A wrong signature means another kind of file, while every failure after this point means a
  // damaged WAV; is_audio depends on that split.
  if (!(starts(*head, 0, "RIFF") || rf64) || !starts(*head, 8, "WAVE")) return std::unexpected(ProbeError::unrecognised());
  auto chunks = walk_chunks(file, length, false);
  if (!chunks) return std::unexpected(ProbeError::malformed());

  // Gives the first chunk with that id, as a pointer into chunks, so the vector must not change
  // while fmt, ds64 or data is in use. walk_chunks stops at the audio data, so a "fmt " chunk
  // behind "data" is not found and the file counts as malformed.
  auto find = [&](std::string_view id) -> const Chunk* {
    for (const auto& c : *chunks)
      if (c.id_text() == id) return &c;
    return nullptr;
  };
  const Chunk* fmt = find("fmt ");
  // The 16 bytes cover the fields read below; a longer chunk is accepted and its extra bytes are
  // ignored.
  if (!fmt || fmt->size < 16) return std::unexpected(ProbeError::malformed());
  auto fmt_bytes = read_at(file, fmt->offset, 16);
  if (!fmt_bytes) return std::unexpected(ProbeError::malformed());
  const std::uint16_t channels = le16(*fmt_bytes, 2);
  const std::uint32_t rate = le32(*fmt_bytes, 4);
  const std::uint32_t byte_rate = le32(*fmt_bytes, 8);

  std::optional<std::uint64_t> data_length;
  // RF64 exists for audio beyond 4 GiB, where the 32-bit size of the data chunk cannot hold the
  // length. Its ds64 chunk carries the 64-bit data size in bytes 8 to 15, so that one wins over
  // the data chunk.
  const Chunk* ds64 = rf64 ? find("ds64") : nullptr;
  if (ds64 && ds64->size >= 16) {
    auto ds = read_at(file, ds64->offset, 16);
    if (!ds) return std::unexpected(ProbeError::malformed());
    data_length = le64(*ds, 8);
  } else if (const Chunk* data = find("data")) {
    data_length = data->size;
  }

  AudioFacts facts;
  facts.format = AudioFormat::Wav;
  // Length comes from bytes per second, not from frames: 352800 data bytes at 176400 bytes per
  // second give 2.0 seconds. A zero byte rate, or no data length, leaves the duration absent.
  if (data_length && byte_rate != 0) facts.duration_seconds = static_cast<double>(*data_length) / byte_rate;
  if (rate != 0) facts.sample_rate = rate;
  if (channels != 0) facts.channels = channels;
  return facts;
}

std::expected<AudioFacts, ProbeError> probe_aiff(const RegularFile& file, std::uint64_t length) {
  auto head = read_at(file, 0, 12);
  if (!head) return std::unexpected(ProbeError::malformed());
  if (!starts(*head, 0, "FORM") || !(starts(*head, 8, "AIFF") || starts(*head, 8, "AIFC")))
    return std::unexpected(ProbeError::unrecognised());
  auto chunks = walk_chunks(file, length, true);
  if (!chunks) return std::unexpected(ProbeError::malformed());
  // COMM has to come before SSND to be seen, because the chunk walk ends at SSND.
  const auto comm = std::find_if(chunks->begin(), chunks->end(), [](const Chunk& c) { return c.id_text() == "COMM"; });
  if (comm == chunks->end() || comm->size < 18) return std::unexpected(ProbeError::malformed());
  auto b = read_at(file, comm->offset, 18);
  if (!b) return std::unexpected(ProbeError::malformed());

  const auto channels = static_cast<std::uint16_t>(be(*b, 0, 2));
  const auto frames = static_cast<std::uint32_t>(be(*b, 2, 4));
  // The rate is an 80-bit extended float, at bytes 8 to 17 of the chunk. Zero, negative and NaN
  // rates all fail the test below and leave both rate and duration absent.
  const double value = bytes::extended(*b, 8);

  AudioFacts facts;
  facts.format = AudioFormat::Aiff;
  if (value > 0) {
    const double rounded = std::round(value);  // half away from zero
    // Converting a double that does not fit the integer type is undefined, so large rates stop at
    // the 32-bit maximum.
    facts.sample_rate = rounded >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                                                : static_cast<std::uint32_t>(rounded);
    // Uses the exact rate and not the rounded one, so a fractional rate does not skew the length:
    // 88200 frames at 44100 are 2.0 seconds.
    facts.duration_seconds = frames / value;
  }
  if (channels != 0) facts.channels = channels;
  return facts;
}

std::expected<AudioFacts, ProbeError> probe_flac(const RegularFile& file) {
  auto head = read_at(file, 0, 10);
  if (!head) return std::unexpected(ProbeError::malformed());
  std::string marker = head->substr(0, 4);
  std::uint64_t block = 4;
  // An ID3v2 tag may stand in front of the stream, in which case the marker and the first block
  // are looked for behind it.
  if (starts(*head, 0, "ID3")) {
    std::uint64_t tag = 0;
    // The tag size is four bytes of 7 bits each. Bytes 00 00 02 01 give 2 * 128 + 1 = 257, which
    // puts the marker at 10 + 257 = 267 and the first block at 271.
    for (int i = 6; i < 10; ++i) tag = (tag << 7) | (static_cast<std::uint8_t>((*head)[i]) & 0x7f);
    auto m = read_at(file, 10 + tag, 4);
    if (!m) return std::unexpected(ProbeError::malformed());
    marker = *m;
    block = 10 + tag + 4;
  }
  if (marker != "fLaC") return std::unexpected(ProbeError::unrecognised());
  // Four bytes of block header and the 34 bytes of STREAMINFO.
  auto b = read_at(file, block, 38);
  if (!b) return std::unexpected(ProbeError::malformed());
  // The low 7 bits are the block type, and STREAMINFO is type 0 and must come first. The top bit
  // only flags the last metadata block, so it is masked off.
  if ((static_cast<std::uint8_t>((*b)[0]) & 0x7f) != 0) return std::unexpected(ProbeError::malformed());

  // STREAMINFO from body byte 10: 20 bits rate, 3 bits channels - 1,
  // 5 bits bits-per-sample, 36 bits total samples.
  const std::uint64_t bits = be(*b, 4 + 10, 8);
  // The rate is the top 20 of the 64 bits, hence the shift by 44; the 3 channel bits below it end
  // at bit 41, and the sample total fills the low 36.
  const auto rate = static_cast<std::uint32_t>(bits >> 44);
  const auto channels = static_cast<std::uint16_t>(((bits >> 41) & 0x7) + 1);
  const std::uint64_t total = bits & 0xfffffffffULL;

  AudioFacts facts;
  facts.format = AudioFormat::Flac;
  facts.channels = channels;
  if (rate != 0) {
    facts.sample_rate = rate;
    // A total of 0 means the encoder did not know the length, so the duration stays absent instead
    // of being zero.
    if (total != 0) facts.duration_seconds = static_cast<double>(total) / rate;
  }
  return facts;
}

// Ticks of a time base as seconds, through whole nanoseconds (truncated).
std::optional<double> ticks_to_seconds(std::int64_t ticks, AVRational tb) {
  // Negative ticks must be turned away before the unsigned cast below, which would make them huge.
  if (tb.num <= 0 || tb.den <= 0 || ticks < 0) return std::nullopt;
  // The product needs 128 bits: 63 bits of ticks, 31 of numerator and 30 for the factor stay below
  // 2^124. The division drops the remainder, so 1 tick of 1/3 becomes 333333333 ns.
  const unsigned __int128 ns = static_cast<unsigned __int128>(ticks) * static_cast<unsigned>(tb.num) * 1000000000u /
                               static_cast<unsigned>(tb.den);
  return static_cast<double>(ns) / 1e9;
}

std::uint16_t clamp_channels(int n) { return static_cast<std::uint16_t>(std::clamp(n, 0, 65535)); }

// Opens the container behind the shared reader; absent facts when nothing
// recognises it or it has no audio track.
struct Track {
  media::Source source;
  // Owned by the format context of source, so it must not be used once the Track is gone.
  AVStream* stream;
};

std::optional<Track> open_track(RegularFile file, std::string_view hint) {
  auto source = media::Source::open(std::move(file), hint);
  if (!source) return std::nullopt;
  const int index = source->default_audio_stream();
  if (index < 0) return std::nullopt;
  // Looked up before source is moved into the Track, since the moved-from object should not be
  // asked for its format.
  AVStream* stream = source->format()->streams[index];
  return Track{std::move(*source), stream};
}

// Rate and channels come from the codec parameters; a container that leaves
// them to the first frame gets them filled in from a short look at the stream.
void fill_codec_facts(Track& t) {
  const AVCodecParameters* p = t.stream->codecpar;
  // Either value missing is enough to trigger the look; when both are set, no packets are read
  // here.
  if (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0) {
    AVFormatContext* fmt = t.source.format();
    // Caps the look at 65536 bytes, so that a long file is not read far just to learn two numbers.
    fmt->probesize = 1 << 16;
    // The packets read here stay queued, so a later packet scan still
    // starts at the beginning of the stream.
    avformat_find_stream_info(fmt, nullptr);
  }
}

// Reports no error: a file that libavformat cannot open, or that has no audio stream, still yields
// facts holding just the format.
AudioFacts probe_mp3(RegularFile file) {
  AudioFacts facts;
  facts.format = AudioFormat::Mp3;
  auto track = open_track(std::move(file), "mp3");
  if (!track) return facts;
  AVStream* st = track->stream;
  // What the container's header says about the length, before any estimate
  // from the bit rate is made.
  const std::int64_t header_duration = st->duration;
  // Must follow the copy of st->duration above, because avformat_find_stream_info may write an
  // estimated duration into the stream.
  fill_codec_facts(*track);
  const AVCodecParameters* p = st->codecpar;
  if (p->codec_id != AV_CODEC_ID_NONE) {
    if (p->sample_rate > 0) facts.sample_rate = static_cast<std::uint32_t>(p->sample_rate);
    if (p->ch_layout.nb_channels > 0) facts.channels = clamp_channels(p->ch_layout.nb_channels);
  }
  std::optional<double> duration;
  if (header_duration != AV_NOPTS_VALUE && header_duration >= 0) {
    duration = ticks_to_seconds(header_duration, st->time_base);
  } else if (st->time_base.num > 0 && st->time_base.den > 0) {
    // No length in the header: add up the packets of the track.
    AVFormatContext* fmt = track->source.format();
    AVPacket* pkt = av_packet_alloc();
    std::uint64_t sum = 0;
    bool any = false;
    // If the packet could not be allocated the loop is skipped, any stays false and the duration
    // stays absent. A read error ends the sum just as the end of the file does.
    while (pkt && av_read_frame(fmt, pkt) >= 0) {
      // Packets of other streams, such as an embedded cover picture, do not count towards the
      // length.
      if (pkt->stream_index == st->index) {
        any = true;
        if (pkt->duration > 0) {
          const auto d = static_cast<std::uint64_t>(pkt->duration);
          // Adds with saturation: a sum that would wrap stays at the maximum instead of turning
          // into a small number.
          sum = d > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max() : sum + d;
        }
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (any) {
      // Clamped so the cast cannot go negative, which ticks_to_seconds would refuse. As an
      // example, 100 packets of 1152 ticks at 1/44100 make 115200 ticks, about 2.612 seconds.
      const auto ticks = static_cast<std::int64_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::int64_t>::max()));
      duration = ticks_to_seconds(ticks, st->time_base);
    }
  }
  facts.duration_seconds = positive(duration);
  return facts;
}

}  // namespace

// Folds ASCII case only, so "WAV" and "wav" match. "wave" and "aifc" give no format here, although
// is_audio accepts them through its own list.
std::optional<AudioFormat> AudioFormat::from_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "wav") return AudioFormat::Wav;
  if (lower == "aif" || lower == "aiff") return AudioFormat::Aiff;
  if (lower == "flac") return AudioFormat::Flac;
  if (lower == "mp3") return AudioFormat::Mp3;
  return std::nullopt;
}

// Takes the text after the last dot of the file name: "kick.v2.WAV" is a WAV, while "kick." and
// ".wav" have no extension.
std::optional<AudioFormat> AudioFormat::of_path(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.empty() || !common::text::is_valid_utf8(ext)) return std::nullopt;
  return from_extension(ext);
}

std::string_view AudioFormat::name() const {
  switch (v_) {
    case Wav: return "wav";
    case Aiff: return "aiff";
    case Flac: return "flac";
    case Mp3: return "mp3";
  }
  return "wav";
}

std::string ProbeError::message() const {
  switch (kind) {
    case Kind::Unrecognised: return "not a recognised audio file";
    case Kind::Malformed: return "malformed audio file header";
    case Kind::Io: return io_text;
  }
  return io_text;
}

// Lists chunk headers without reading their bodies, starting behind the 12-byte file header, which
// the caller has to have checked. A chunk is listed even when its size runs past the end of the
// file, so callers must check their own reads of the body.
std::expected<std::vector<Chunk>, std::error_code> walk_chunks(const RegularFile& file, std::uint64_t file_length,
                                                              bool big_endian) {
  std::vector<Chunk> chunks;
  std::uint64_t offset = 12;
  // The first test keeps the unsigned subtraction from wrapping when a chunk's size points past
  // the end.
  while (offset <= file_length && file_length - offset >= 8 && chunks.size() < kMaxChunks) {
    auto header = read_at(file, offset, 8);
    if (!header) return std::unexpected(header.error());
    Chunk c;
    std::memcpy(c.id.data(), header->data(), 4);
    c.size = big_endian ? be(*header, 4, 4) : le32(*header, 4);
    c.offset = offset + 8;
    chunks.push_back(c);
    // The audio data ends the walk, so chunks stored behind it are not in the list.
    if (c.id_text() == "data" || c.id_text() == "SSND") break;
    // Bodies of odd size are followed by a pad byte: a 5-byte chunk at offset 12 puts the next
    // header at 12 + 8 + 5 + 1 = 26.
    offset = offset + 8 + c.size + (c.size & 1);  // sizes are 32-bit: no overflow
  }
  return chunks;
}

// The extension alone chooses the reader, so a WAV file named "x.flac" is reported as unrecognised
// and not tried as WAV.
std::expected<AudioFacts, ProbeError> probe(const std::filesystem::path& path) {
  const auto format = AudioFormat::of_path(path);
  if (!format) return std::unexpected(ProbeError::unrecognised());
  auto file = platform::fs::open_content(path);
  if (!file) return std::unexpected(ProbeError::io(file.error()));
  const std::uint64_t length = file->metadata().size;
  if (length < 12) return std::unexpected(ProbeError::malformed());
  std::expected<AudioFacts, ProbeError> facts;
  switch (*format) {
    case AudioFormat::Wav: facts = probe_wav(*file, length); break;
    case AudioFormat::Aiff: facts = probe_aiff(*file, length); break;
    case AudioFormat::Flac: facts = probe_flac(*file); break;
    // Hands the open file over to the reader, so file must not be used after the switch.
    case AudioFormat::Mp3: facts = probe_mp3(std::move(*file)); break;
  }
  if (facts) facts->format = *format;
  return facts;
}

namespace {

// The first bytes of an audio container we know, whatever the file's name:
// the MPEG reader, like Live, takes any of them for what it is.
bool audio_head(const std::string& h) {
  // Eleven set bits mark an MPEG frame: FF FB passes, as FB & E0 is E0. The string needs at least
  // two bytes for this test.
  const bool mpeg_sync = static_cast<std::uint8_t>(h[0]) == 0xff && (static_cast<std::uint8_t>(h[1]) & 0xe0) == 0xe0;
  // "ftyp" is looked for at byte 4, because an MP4 file starts with the 4-byte size of its first
  // box.
  return mpeg_sync || starts(h, 0, "ID3") || ((starts(h, 0, "RIFF") || starts(h, 0, "RF64")) && starts(h, 8, "WAVE")) ||
         (starts(h, 0, "FORM") && (starts(h, 8, "AIFF") || starts(h, 8, "AIFC"))) || starts(h, 0, "fLaC") ||
         starts(h, 0, "OggS") || starts(h, 4, "ftyp") || starts(h, 0, "caff");
}

}  // namespace

bool is_audio(const RegularFile& file, const std::filesystem::path& name) {
  const std::string file_name = name.filename().native();
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = file_name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::uint64_t length = file.metadata().size;
  const auto format = AudioFormat::from_extension(ext);
  // Too short for any header: the probe calls it damaged, not something else.
  if (format && length < 12) return true;
  // A header of the right kind that is short or damaged is still audio.
  const auto recognised = [](const std::expected<AudioFacts, ProbeError>& r) {
    return r || r.error().kind != ProbeError::Kind::Unrecognised;
  };
  if (format == AudioFormat::Wav) return recognised(probe_wav(file, length));
  if (format == AudioFormat::Aiff) return recognised(probe_aiff(file, length));
  if (format == AudioFormat::Flac) return recognised(probe_flac(file));
  // Compared with the lowered extension, so entries must be lower case. These names pass with any
  // head audio_head knows, so an "mp3" that holds RIFF/WAVE data is audio here.
  static constexpr std::string_view kOthers[] = {"mp3", "wave", "aifc", "ogg", "oga", "opus", "m4a", "mp4", "caf"};
  if (std::find(std::begin(kOthers), std::end(kOthers), ext) == std::end(kOthers)) return false;
  auto head = read_at(file, 0, 12);
  return head && audio_head(*head);
}

bool is_audio(const std::filesystem::path& path) {
  auto file = platform::fs::open_content(path);
  return file && is_audio(*file, path);
}

// SHA-256, in lower-case hex, of the first and last 64 KiB. In a longer file, a change confined to
// the middle leaves the result as it was.
std::expected<std::string, std::error_code> head_hash(const std::filesystem::path& path) {
  auto file = platform::fs::open_content(path);
  if (!file) return std::unexpected(file.error());
  const std::uint64_t length = file->metadata().size;
  // A negative value is the failure; 1 means that libsodium was set up already.
  if (sodium_init() < 0) return std::unexpected(std::make_error_code(std::errc::not_supported));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  auto feed = [&](std::uint64_t offset, std::size_t size) -> std::error_code {
    auto bytes = read_at(*file, offset, size);
    if (!bytes) return bytes.error();
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    return {};
  };
  if (auto e = feed(0, static_cast<std::size_t>(std::min(length, kHashSpan)))) return std::unexpected(e);
  if (length > kHashSpan) {
    // Keeps the tail from overlapping the head. With 100000 bytes it starts at 65536 and the whole
    // file is hashed once; with 200000 it starts at 134464 and the bytes between are skipped.
    const std::uint64_t tail = std::max(length - kHashSpan, kHashSpan);
    if (auto e = feed(tail, static_cast<std::size_t>(length - tail))) return std::unexpected(e);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Absent means the file could not be read as a WAVE file at all; false means it is one, but with
// another chunk layout.
std::optional<bool> live_signature(const std::filesystem::path& path) {
  auto file = platform::fs::open_content(path);
  if (!file) return std::nullopt;
  const std::uint64_t length = file->metadata().size;
  auto head = read_at(*file, 0, 12);
  if (!head) return std::nullopt;
  if (!(starts(*head, 0, "RIFF") || starts(*head, 0, "RF64")) || !starts(*head, 8, "WAVE")) return std::nullopt;
  auto chunks = walk_chunks(*file, length, false);
  if (!chunks) return std::nullopt;
  const auto& c = *chunks;
  // Exactly three chunks in this order. As the walk ends at "data", chunks behind the audio do not
  // affect the count.
  if (c.size() != 3 || c[1].id_text() != "fmt " || c[2].id_text() != "data") return false;
  return c[0].id_text() == "ds64" || (c[0].id_text() == "JUNK" && c[0].size == 28);
}

// The size field leaves out its own 8-byte header: a RIFF size of 1036 fits a file of 1044 bytes.
// Bytes missing and bytes added at the end both give false, as does a file that cannot be opened.
bool container_whole(const std::filesystem::path& path) {
  auto file = platform::fs::open_content(path);
  if (!file) return false;
  const std::uint64_t length = file->metadata().size;
  auto head = read_at(*file, 0, 8);
  if (!head) return false;
  if (starts(*head, 0, "FORM")) return length == be(*head, 4, 4) + 8;
  if (starts(*head, 0, "RIFF")) return length == static_cast<std::uint64_t>(le32(*head, 4)) + 8;
  return true;  // RF64's size field is a placeholder; other containers announce nothing
}

// In the result, first is the length in seconds and second is the sample rate. The rate is what
// the container states on opening, as fill_codec_facts is not run here.
std::optional<CafFacts> caf_facts(const std::filesystem::path& path) {
  auto file = platform::fs::open_content(path);
  if (!file) return std::nullopt;
  auto track = open_track(std::move(*file), "caf");
  if (!track) return std::nullopt;
  const AVStream* st = track->stream;
  CafFacts facts;
  if (st->codecpar->sample_rate > 0) facts.second = static_cast<std::uint32_t>(st->codecpar->sample_rate);
  if (st->duration != AV_NOPTS_VALUE) {
    facts.first = positive(ticks_to_seconds(st->duration, st->time_base));
  } else if (st->nb_frames > 0 && st->codecpar->sample_rate > 0) {
    // The CAF reader counts sample frames here (packets times frames per packet).
    facts.first = positive(static_cast<double>(st->nb_frames) / st->codecpar->sample_rate);
  }
  return facts;
}

}  // namespace sample_analysis::probe
