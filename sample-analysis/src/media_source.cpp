#include "media_source.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/regular_file.hpp"

namespace sample_analysis::media {

namespace {

constexpr int kBufferSize = 65536;

// Only the containers we mean to read are recognised; the rest of the media
// library's readers never see a user's file.
constexpr const char* kContainers = "wav,aiff,caf,flac,mp3,mov,ogg,matroska";

// The largest block the media library may allocate. Its readers size some
// blocks from what a file's headers claim (a tag of a WAV file's INFO list
// that says it is a gigabyte long gets a gigabyte, zero-filled, before the
// few bytes the file holds are read); no real audio file needs a block this
// large, and a file that asks for one is refused as unreadable.
constexpr std::size_t kLargestBlock = std::size_t{64} << 20;

void configure_library_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Damaged files are expected here and answered by our own errors; the
    // library's warnings would only fill the program's standard error.
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kLargestBlock);
  });
}

}  // namespace

struct Source::State {
  explicit State(platform::fs::RegularFile f) : file(std::move(f)) {}
  ~State() {
    if (format) avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  platform::fs::RegularFile file;
  // What the library reads: `lead`, then `length` bytes of the file from `offset`.
  std::string lead;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::int64_t position = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;

  static int read(void* opaque, std::uint8_t* buf, int size) {
    auto* s = static_cast<State*>(opaque);
    const auto at = static_cast<std::uint64_t>(s->position);
    if (at < s->lead.size()) {
      const std::size_t n = std::min<std::size_t>(s->lead.size() - at, static_cast<std::size_t>(size));
      std::memcpy(buf, s->lead.data() + at, n);
      s->position += static_cast<std::int64_t>(n);
      return static_cast<int>(n);
    }
    const std::uint64_t into = at - s->lead.size();
    if (into >= s->length) return AVERROR_EOF;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(s->length - into, static_cast<std::uint64_t>(size)));
    auto n = s->file.read_some_at(s->offset + into, buf, want);
    if (!n) return AVERROR(n.error().value() ? n.error().value() : EIO);
    if (*n == 0) return AVERROR_EOF;
    s->position += static_cast<std::int64_t>(*n);
    return static_cast<int>(*n);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<State*>(opaque);
    const auto size = static_cast<std::int64_t>(s->lead.size() + s->length);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: break;
      case SEEK_CUR: offset += s->position; break;
      case SEEK_END: offset += size; break;
      default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    s->position = offset;
    return offset;
  }
};

Source::Source(std::unique_ptr<State> state) : state_(std::move(state)) {}
Source::Source(Source&&) noexcept = default;
Source& Source::operator=(Source&&) noexcept = default;
Source::~Source() = default;

AVFormatContext* Source::format() const { return state_->format; }

int Source::default_audio_stream() const {
  // The first audio track marked as the default one, else the first audio
  // track. (The library's own choice skips tracks whose rate is only known
  // once a frame is decoded, as in a bare MPEG stream.)
  int first = -1;
  for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
    const AVStream* st = state_->format->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (st->disposition & AV_DISPOSITION_DEFAULT) return static_cast<int>(i);
    if (first < 0) first = static_cast<int>(i);
  }
  return first;
}

std::expected<Source, std::string> Source::open(platform::fs::RegularFile file, std::string_view hint, Codec codec) {
  const std::uint64_t size = file.metadata().size;
  return open_part(std::move(file), {}, 0, size, hint, codec);
}

std::expected<Source, std::string> Source::open_part(platform::fs::RegularFile file, std::string lead, std::uint64_t offset,
                                                     std::uint64_t length, std::string_view hint, Codec codec) {
  configure_library_once();
  auto state = std::make_unique<State>(std::move(file));
  state->lead = std::move(lead);
  state->offset = offset;
  state->length = length;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return std::unexpected(error_text(AVERROR(ENOMEM)));
  state->io = avio_alloc_context(buffer, kBufferSize, 0, state.get(), &State::read, nullptr, &State::seek);
  if (!state->io) {
    av_free(buffer);
    return std::unexpected(error_text(AVERROR(ENOMEM)));
  }
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return std::unexpected(error_text(AVERROR(ENOMEM)));
  format->pb = state->io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kContainers, 0);
  // The first packet alone is looked at, and comes back as soon as it is read.
  if (codec == Codec::FromHeader) av_dict_set(&options, "max_probe_packets", "0", 0);
  // Recognition sees only a made-up name carrying the extension, never the
  // real path, so no reader can go looking for files beside it.
  std::string name = "stream";
  if (!hint.empty()) name.append(".").append(hint);
  const int rc = avformat_open_input(&format, name.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) return std::unexpected(error_text(rc));  // the library freed `format`
  state->format = format;
  return Source(std::move(state));
}

std::string error_text(int av_error) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(av_error, buf, sizeof buf) < 0) std::snprintf(buf, sizeof buf, "error %d", av_error);
  return buf;
}

}  // namespace sample_analysis::media
