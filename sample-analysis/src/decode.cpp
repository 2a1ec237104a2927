#include "sample_analysis/decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "media_source.hpp"
#include "platform/regular_file.hpp"

namespace sample_analysis::decode {

namespace {

// The codecs we decode: PCM and ADPCM of every flavour, FLAC, MPEG audio,
// ALAC and Vorbis. Everything else (AAC among it) is refused before a decoder
// is made, which also keeps the media library's many other decoders away
// from users' files.
bool allowed_codec(AVCodecID id) {
  if (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_AMR_NB) return true;  // the PCM and ADPCM families
  switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_VORBIS: return true;
    default: return false;
  }
}

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

DecodeError format_error(std::string text) { return {DecodeError::Kind::Format, std::move(text), {}}; }

std::string extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  return common::text::is_valid_utf8(ext) ? ext : std::string{};
}

std::uint64_t frame_cap(std::uint32_t rate, double cap_seconds) {
  const double frames = std::round(static_cast<double>(rate) * cap_seconds);  // half away from zero
  if (!(frames < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

// Turns decoded buffers into the capped mono signal.
class Mixer {
 public:
  // `expected_seconds`: the container's idea of the length, when it has one.
  Mixer(double cap_seconds, double expected_seconds) : cap_seconds_(cap_seconds), expected_seconds_(expected_seconds) {}
  ~Mixer() { av_channel_layout_uninit(&swr_layout_); }
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Adds one buffer; an error for an unusable first buffer.
  std::optional<DecodeError> add(const AVFrame* frame) {
    if (!shaped_) {
      const int channels = std::min(frame->ch_layout.nb_channels, 65535);
      if (frame->sample_rate <= 0 || channels <= 0) return format_error("zero sample rate or channel count");
      if (static_cast<std::uint64_t>(frame->sample_rate) > kMaxSampleRate)
        return format_error(fmt::format("sample rate {} Hz is above {} Hz", frame->sample_rate, kMaxSampleRate));
      rate_ = static_cast<std::uint32_t>(frame->sample_rate);
      channels_ = static_cast<std::uint16_t>(channels);
      cap_ = frame_cap(rate_, cap_seconds_);
      shaped_ = true;
      // One allocation for the whole signal when its length is known.
      const std::uint64_t expected = frame_cap(rate_, expected_seconds_) + 1;
      if (expected_seconds_ > 0) mono_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({cap_, expected, 1u << 26})) + 1);
    }
    const std::size_t c = std::max<std::size_t>(channels_, 1);
    const int frame_channels = std::max(frame->ch_layout.nb_channels, 0);
    const std::size_t interleaved = static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(frame_channels);
    std::size_t groups = interleaved / c;
    // Only one sample past the cap is needed to know the file held more.
    const std::uint64_t room = cap_ - std::min<std::uint64_t>(cap_, mono_.size());
    if (room < std::numeric_limits<std::uint64_t>::max()) groups = static_cast<std::size_t>(std::min<std::uint64_t>(groups, room + 1));
    if (groups == 0) return std::nullopt;

    const auto format = static_cast<AVSampleFormat>(frame->format);
    const std::size_t start = mono_.size();
    if (mono_.capacity() < start + groups) mono_.reserve(std::max(start + groups, 2 * mono_.capacity()));
    mono_.resize(start + groups);
    float* out = mono_.data() + start;
    // The common sample formats are converted and mixed in one pass, with the
    // resampling library's own scale factors; the rest go through it.
    if (static_cast<std::size_t>(frame_channels) == c) {
      const auto* const* planes = frame->extended_data;
      switch (format) {
        case AV_SAMPLE_FMT_FLT: mix<float, false>(planes, out, groups, c, 1.0f); return std::nullopt;
        case AV_SAMPLE_FMT_FLTP: mix<float, true>(planes, out, groups, c, 1.0f); return std::nullopt;
        case AV_SAMPLE_FMT_S16: mix<std::int16_t, false>(planes, out, groups, c, 1.0f / (1 << 15)); return std::nullopt;
        case AV_SAMPLE_FMT_S16P: mix<std::int16_t, true>(planes, out, groups, c, 1.0f / (1 << 15)); return std::nullopt;
        case AV_SAMPLE_FMT_S32: mix<std::int32_t, false>(planes, out, groups, c, 1.0f / (1U << 31)); return std::nullopt;
        case AV_SAMPLE_FMT_S32P: mix<std::int32_t, true>(planes, out, groups, c, 1.0f / (1U << 31)); return std::nullopt;
        default: break;
      }
    }
    if (auto e = convert(frame)) {
      mono_.resize(start);
      return e;
    }
    const std::uint8_t* scratch = reinterpret_cast<const std::uint8_t*>(scratch_.data());
    mix<float, false>(&scratch, out, groups, c, 1.0f);
    return std::nullopt;
  }

  // Each frame's samples, scaled to floats, summed in channel order and
  // divided by the channel count.
  template <class T, bool Planar>
  static void mix(const std::uint8_t* const* planes, float* out, std::size_t groups, std::size_t c, float scale) {
    if constexpr (Planar) {
      if (c == 1) {
        const auto* p = reinterpret_cast<const T*>(planes[0]);
        for (std::size_t i = 0; i < groups; ++i) out[i] = static_cast<float>(p[i]) * scale;
        return;
      }
      if (c == 2) {
        const auto* l = reinterpret_cast<const T*>(planes[0]);
        const auto* r = reinterpret_cast<const T*>(planes[1]);
        for (std::size_t i = 0; i < groups; ++i) out[i] = (static_cast<float>(l[i]) * scale + static_cast<float>(r[i]) * scale) / 2.0f;
        return;
      }
      for (std::size_t i = 0; i < groups; ++i) {
        float sum = 0;
        for (std::size_t ch = 0; ch < c; ++ch) sum += static_cast<float>(reinterpret_cast<const T*>(planes[ch])[i]) * scale;
        out[i] = sum / static_cast<float>(c);
      }
    } else {
      const auto* p = reinterpret_cast<const T*>(planes[0]);
      if (c == 1) {
        for (std::size_t i = 0; i < groups; ++i) out[i] = static_cast<float>(p[i]) * scale;
        return;
      }
      if (c == 2) {
        for (std::size_t i = 0; i < groups; ++i)
          out[i] = (static_cast<float>(p[2 * i]) * scale + static_cast<float>(p[2 * i + 1]) * scale) / 2.0f;
        return;
      }
      for (std::size_t i = 0; i < groups; ++i) {
        float sum = 0;
        for (std::size_t ch = 0; ch < c; ++ch) sum += static_cast<float>(p[i * c + ch]) * scale;
        out[i] = sum / static_cast<float>(c);
      }
    }
  }

  bool shaped() const { return shaped_; }
  bool full() const { return shaped_ && mono_.size() >= cap_; }
  bool over() const { return mono_.size() > cap_; }
  void cut() { mono_.resize(static_cast<std::size_t>(cap_)); }
  std::vector<float>& samples() { return mono_; }
  std::uint32_t rate() const { return rate_; }
  std::uint16_t channels() const { return channels_; }

 private:
  // Any other sample format becomes interleaved floats in the scratch buffer.
  std::optional<DecodeError> convert(const AVFrame* frame) {
    if (!swr_ || swr_format_ != frame->format || av_channel_layout_compare(&swr_layout_, &frame->ch_layout) != 0) {
      SwrContext* s = nullptr;
      // The library's signature asks for mutable layouts but only reads them.
      auto* layout = const_cast<AVChannelLayout*>(&frame->ch_layout);
      int rc = swr_alloc_set_opts2(&s, layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, layout,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      if (rc >= 0) rc = swr_init(s);
      if (rc < 0) {
        swr_free(&s);
        return format_error(media::error_text(rc));
      }
      swr_.reset(s);
      swr_format_ = frame->format;
      av_channel_layout_uninit(&swr_layout_);
      av_channel_layout_copy(&swr_layout_, &frame->ch_layout);
    }
    const std::size_t need = static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(frame->ch_layout.nb_channels);
    if (scratch_.size() < need) scratch_.resize(need);
    auto* out = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const int rc = swr_convert(swr_.get(), &out, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                               frame->nb_samples);
    if (rc < 0) return format_error(media::error_text(rc));
    return std::nullopt;
  }

  double cap_seconds_;
  double expected_seconds_;
  bool shaped_ = false;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint64_t cap_ = 0;
  std::vector<float> mono_;
  std::vector<float> scratch_;
  std::unique_ptr<SwrContext, SwrDeleter> swr_;
  int swr_format_ = -1;
  AVChannelLayout swr_layout_{};
};

}  // namespace

std::string DecodeError::message() const {
  switch (kind) {
    case Kind::Open: return fmt::format("cannot open {}: {}", text, error.message());
    case Kind::Format: return text;
    case Kind::Empty: return "the file holds no audio";
  }
  return text;
}

std::expected<DecodedSample, DecodeError> decode_capped(const std::filesystem::path& path, double cap_seconds) {
  auto file = platform::fs::open_content(path);
  if (!file) return std::unexpected(DecodeError{DecodeError::Kind::Open, common::paths::to_text(path), file.error()});
  auto source = media::Source::open(std::move(*file), extension_hint(path));
  if (!source) return std::unexpected(format_error(source.error()));
  AVFormatContext* fmt = source->format();
  const int track = source->default_audio_stream();
  if (track < 0) return std::unexpected(format_error("no audio track"));
  const AVCodecParameters* par = fmt->streams[track]->codecpar;
  if (par->codec_id == AV_CODEC_ID_NONE) return std::unexpected(format_error("track has no audio codec parameters"));
  if (!allowed_codec(par->codec_id))
    return std::unexpected(format_error(fmt::format("unsupported codec: {}", avcodec_get_name(par->codec_id))));
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return std::unexpected(format_error(media::error_text(AVERROR_DECODER_NOT_FOUND)));
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
  if (!ctx) return std::unexpected(format_error(media::error_text(AVERROR(ENOMEM))));
  int rc = avcodec_parameters_to_context(ctx.get(), par);
  // Many files are decoded at once on the analysis threads: one thread each.
  ctx->thread_count = 1;
  if (rc >= 0) rc = avcodec_open2(ctx.get(), codec, nullptr);
  if (rc < 0) return std::unexpected(format_error(media::error_text(rc)));

  if (!(cap_seconds > 0)) cap_seconds = 0;  // negative and not-a-number caps count as 0
  const AVStream* stream = fmt->streams[track];
  double expected_seconds = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) expected_seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  Mixer mixer(cap_seconds, expected_seconds);
  std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!pkt || !frame) return std::unexpected(format_error(media::error_text(AVERROR(ENOMEM))));

  bool truncated = false;
  enum class End { Stream, Stop };
  // Takes every buffer the decoder has ready; Stop once the cap is reached or
  // the decoder failed for good.
  auto drain = [&]() -> std::expected<std::optional<End>, DecodeError> {
    for (;;) {
      const int r = avcodec_receive_frame(ctx.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return std::nullopt;
      if (r == AVERROR_INVALIDDATA || r == AVERROR(EIO)) continue;  // one damaged buffer is lost
      if (r < 0) return End::Stop;
      auto e = mixer.add(frame.get());
      av_frame_unref(frame.get());
      if (e) return std::unexpected(std::move(*e));
      if (mixer.full()) {
        if (mixer.over()) {
          mixer.cut();
          truncated = true;
        } else {
          // Exactly the cap: the file held more when another packet follows.
          truncated = av_read_frame(fmt, pkt.get()) >= 0;
          av_packet_unref(pkt.get());
        }
        return End::Stop;
      }
    }
  };

  std::optional<End> end;
  while (!end) {
    const int r = av_read_frame(fmt, pkt.get());
    if (r < 0) {
      if (r == AVERROR_EOF || r == AVERROR(EIO) || !mixer.samples().empty()) {
        end = End::Stream;
        break;
      }
      return std::unexpected(format_error(media::error_text(r)));
    }
    if (pkt->stream_index != track) {
      av_packet_unref(pkt.get());
      continue;
    }
    const int s = avcodec_send_packet(ctx.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (s == AVERROR_INVALIDDATA || s == AVERROR(EIO)) continue;  // a damaged packet costs only itself
    if (s < 0 && s != AVERROR(EAGAIN)) {
      end = End::Stop;
      break;
    }
    auto d = drain();
    if (!d) return std::unexpected(std::move(d.error()));
    end = *d;
  }
  if (end == End::Stream) {
    // Buffers the decoder still holds belong to the end of the stream.
    if (avcodec_send_packet(ctx.get(), nullptr) >= 0) {
      auto d = drain();
      if (!d) return std::unexpected(std::move(d.error()));
    }
  }

  auto& samples = mixer.samples();
  if (samples.empty()) return std::unexpected(DecodeError{DecodeError::Kind::Empty, {}, {}});
  DecodedSample out;
  out.sample_rate = mixer.rate();
  out.channels = mixer.channels();
  out.truncated = truncated;
  for (float x : samples) out.peak = std::max(out.peak, std::abs(x));  // NaN never wins
  out.duration_seconds = static_cast<double>(samples.size()) / out.sample_rate;
  out.samples = std::move(samples);
  return out;
}

}  // namespace sample_analysis::decode
