/*
 * Decodes audio in three ways: to a capped mono float signal, to a 16-bit WAV file, and as a
 * stream that is read and sought piece by piece. Each begins with `open_track`, which refuses
 * codecs outside a short list and opens a decoder. The first two push: `pump` feeds packets to the
 * decoder and hands each buffer to a callback that says when to stop. The stream pulls: its state
 * decodes only while no converted frames are pending. The first decoded buffer fixes the output's
 * rate and channel count, unless the stream's caller has set them.
 */
#include "sample_analysis/decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "common/paths.hpp"
#include "bytes.hpp"
#include "common/text.hpp"
#include "media_source.hpp"
#include "platform/regular_file.hpp"
#include "sample_analysis/plain_form.hpp"

namespace sample_analysis::decode {

namespace {

// The codecs we decode: PCM and ADPCM of every flavour, FLAC, MPEG audio,
// ALAC and Vorbis. Everything else (AAC among it) is refused before a decoder
// is made, which also keeps the media library's many other decoders away
// from users' files.
bool allowed_codec(AVCodecID id) {
  // Relies on the library numbering its codec identifiers in blocks: PCM starts at the lower
  // bound, ADPCM follows, and the speech codecs begin at AV_CODEC_ID_AMR_NB. A codec the library
  // adds within those blocks is let through without a change here.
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

// The library's free functions take the address of the pointer in order to null it. Here that is
// the deleter's own copy; the three deleters below work the same way.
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

// Gives the text after the last dot of the file name: "take.1.wav" gives "wav". A name without a
// dot, or with its only dot in front such as ".wav", gives an empty hint, and so does an extension
// that is not valid UTF-8.
std::string extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  return common::text::is_valid_utf8(ext) ? ext : std::string{};
}

// Turns seconds into a count of frames: 44100 Hz for 0.5 s is 22050. A product that is 2^64 or
// more, or not a number, fails the comparison below and becomes the largest count, in effect no
// limit. The test has to come first, because converting such a double to an integer is undefined.
// The seconds must not be negative.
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
  // A layout with a custom channel order owns heap memory, so it is released here. Copying is
  // deleted because two mixers would release the same block.
  ~Mixer() { av_channel_layout_uninit(&swr_layout_); }
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Adds one buffer; an error for an unusable first buffer.
  std::optional<DecodeError> add(const AVFrame* frame) {
    // The first buffer settles the rate, the channel count and the cap in frames for the whole
    // signal. `shaped_` turns true only after the checks, so `full` cannot answer yes on a cap
    // that is not set.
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
      // The reservation follows the smallest of the cap, the expected length and 2^26 samples
      // (about 256 MiB of floats), so a wrong length in the file cannot ask for more than that up
      // front. The last + 1 leaves room for the one sample kept past the cap.
      if (expected_seconds_ > 0) mono_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({cap_, expected, 1u << 26})) + 1);
    }
    const std::size_t c = std::max<std::size_t>(channels_, 1);
    const int frame_channels = std::max(frame->ch_layout.nb_channels, 0);
    const std::size_t interleaved = static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(frame_channels);
    std::size_t groups = interleaved / c;
    // Only one sample past the cap is needed to know the file held more.
    const std::uint64_t room = cap_ - std::min<std::uint64_t>(cap_, mono_.size());
    // With a cap of 1000 and 600 samples held, room is 400 and a buffer of 1024 groups is cut to
    // 401, which leaves 1001 samples and makes `over` true. The test against the maximum keeps
    // room + 1 from wrapping to 0, which would drop the whole buffer.
    if (room < std::numeric_limits<std::uint64_t>::max()) groups = static_cast<std::size_t>(std::min<std::uint64_t>(groups, room + 1));
    if (groups == 0) return std::nullopt;

    const auto format = static_cast<AVSampleFormat>(frame->format);
    const std::size_t start = mono_.size();
    // Doubling keeps the total copying in proportion to the signal's length; reserving the exact
    // size would move everything already held for each new buffer.
    if (mono_.capacity() < start + groups) mono_.reserve(std::max(start + groups, 2 * mono_.capacity()));
    mono_.resize(start + groups);
    float* out = mono_.data() + start;
    // The common sample formats are converted and mixed in one pass, with the
    // resampling library's own scale factors; the rest go through it.
    if (static_cast<std::size_t>(frame_channels) == c) {
      // `mix` reads c planes, or steps c samples at a time, so this direct path needs a buffer
      // with the first buffer's channel count. Packed formats keep their samples in plane 0;
      // planar ones have one plane per channel.
      const auto* const* planes = frame->extended_data;
      switch (format) {
        case AV_SAMPLE_FMT_FLT: mix<float, false>(planes, out, groups, c, 1.0f); return std::nullopt;
        case AV_SAMPLE_FMT_FLTP: mix<float, true>(planes, out, groups, c, 1.0f); return std::nullopt;
        // The scale maps the most negative integer to -1: -32768 becomes -1.0 and 16384 becomes
        // 0.5. The 32-bit formats do the same with 2^31.
        case AV_SAMPLE_FMT_S16: mix<std::int16_t, false>(planes, out, groups, c, 1.0f / (1 << 15)); return std::nullopt;
        case AV_SAMPLE_FMT_S16P: mix<std::int16_t, true>(planes, out, groups, c, 1.0f / (1 << 15)); return std::nullopt;
        case AV_SAMPLE_FMT_S32: mix<std::int32_t, false>(planes, out, groups, c, 1.0f / (1U << 31)); return std::nullopt;
        case AV_SAMPLE_FMT_S32P: mix<std::int32_t, true>(planes, out, groups, c, 1.0f / (1U << 31)); return std::nullopt;
        default: break;
      }
    }
    // The new samples were already appended above as zeros, so a failed conversion takes them off
    // again.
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
    // The one- and two-channel branches give the same values as the general loop, without an inner
    // loop over the channels. For 16-bit stereo, 16384 and 0 become 0.5 and 0.0 and give 0.25.
    // Dividing by the channel count keeps integer input within -1 to 1 however many channels are
    // summed.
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
  // Reaching the cap exactly counts as full, and `over` tells whether a sample beyond it was seen.
  // With a cap of 0, `add` still keeps one sample, so both turn true and `cut` then leaves
  // nothing.
  bool full() const { return shaped_ && mono_.size() >= cap_; }
  bool over() const { return mono_.size() > cap_; }
  // Call this only when `over` is true: on a shorter signal the resize would append zeros up to
  // the cap.
  void cut() { mono_.resize(static_cast<std::size_t>(cap_)); }
  std::vector<float>& samples() { return mono_; }
  std::uint32_t rate() const { return rate_; }
  std::uint16_t channels() const { return channels_; }

 private:
  // Any other sample format becomes interleaved floats in the scratch buffer.
  std::optional<DecodeError> convert(const AVFrame* frame) {
    // The resampler is kept between buffers and rebuilt when the sample format or layout changes.
    // The rate needs no test: it is the same on both sides, so nothing is resampled and the output
    // has as many frames as the input, which is why the scratch buffer can be sized from
    // `nb_samples`.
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

// What `text` holds depends on the kind: the path for Open and Write, where `error` gives the
// system's reason, and the finished message for Format. Empty uses neither.
std::string DecodeError::message() const {
  switch (kind) {
    case Kind::Open: return fmt::format("cannot open {}: {}", text, error.message());
    case Kind::Format: return text;
    case Kind::Empty: return "the file holds no audio";
    case Kind::Write: return fmt::format("cannot write {}: {}", text, error.message());
  }
  return text;
}

namespace {

// The file's default audio track with its decoder opened.
struct OpenTrack {
  media::Source source;
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx;
  int track = -1;
  AVFormatContext* format() const { return source.format(); }
  const AVStream* stream() const { return source.format()->streams[track]; }
};

// `for_listening`: AAC too, and a WAV or AIFF read through its plain form,
// which leaves out the chunks around the sound that the media library's own
// readers trip on (an empty list before the sound, say).
std::expected<OpenTrack, DecodeError> open_track(platform::fs::RegularFile file, const std::filesystem::path& path,
                                                 bool for_listening);

std::expected<OpenTrack, DecodeError> open_track(const std::filesystem::path& path, bool for_listening = false) {
  auto file = platform::fs::open_content(path);
  if (!file) return std::unexpected(DecodeError{DecodeError::Kind::Open, common::paths::to_text(path), file.error()});
  return open_track(std::move(*file), path, for_listening);
}

// The track of a file already open, whose name is `path`.
std::expected<OpenTrack, DecodeError> open_track(platform::fs::RegularFile opened, const std::filesystem::path& path,
                                                 bool for_listening) {
  std::optional<platform::fs::RegularFile> file(std::move(opened));
  std::optional<plain::Form> form;
  // Has to happen before the file is moved into the source below. With a plain form, the source
  // gets the form's own head and just the stretch of the file that holds the sound; without one,
  // the whole file is opened with its extension as a hint.
  if (for_listening) form = plain::plain_form(*file);
  // The decoder is opened from the header below, before any packet is read.
  constexpr auto codec_from = media::Source::Codec::FromHeader;
  auto source = form ? media::Source::open_part(std::move(*file), std::move(form->head), form->sound_offset, form->sound_length,
                                                form->container == plain::Container::Wav ? "wav" : "aiff", codec_from)
                     : media::Source::open(std::move(*file), extension_hint(path), codec_from);
  if (!source) return std::unexpected(format_error(source.error()));
  AVFormatContext* fmt = source->format();
  const int track = source->default_audio_stream();
  if (track < 0) return std::unexpected(format_error("no audio track"));
  const AVCodecParameters* par = fmt->streams[track]->codecpar;
  // Tested before the list of codecs, so that a track the library could not identify gets its own
  // message.
  if (par->codec_id == AV_CODEC_ID_NONE) return std::unexpected(format_error("track has no audio codec parameters"));
  // AAC passes only for listening, so `decode_capped` and `render_wav` refuse a file that the
  // stream would play.
  if (!allowed_codec(par->codec_id) && !(for_listening && par->codec_id == AV_CODEC_ID_AAC))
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
  return OpenTrack{std::move(*source), std::move(ctx), track};
}

enum class Step { More, Stop };

// Hands every decoded buffer of the track to `take` (which answers More, Stop
// or an error) until it stops, the stream ends or the decoder fails for good.
// A read error before anything was kept (`kept` false) is the file's error;
// after that it ends the stream. Damaged packets and buffers cost only
// themselves.
template <class Take, class Kept>
std::expected<void, DecodeError> pump(OpenTrack& t, Take&& take, Kept&& kept) {
  AVFormatContext* fmt = t.format();
  std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!pkt || !frame) return std::unexpected(format_error(media::error_text(AVERROR(ENOMEM))));
  // `Stream` means the packets are over and the decoder still has to be flushed. `Stop` means that
  // `take` had enough or the decoder failed, and nothing more is asked of it.
  enum class End { Stream, Stop };
  // Takes every buffer the decoder has ready.
  auto drain = [&]() -> std::expected<std::optional<End>, DecodeError> {
    for (;;) {
      const int r = avcodec_receive_frame(t.ctx.get(), frame.get());
      // The decoder wants another packet, or has been flushed empty. The empty answer lets the
      // loop below read on.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return std::nullopt;
      if (r == AVERROR_INVALIDDATA || r == AVERROR(EIO)) continue;  // one damaged buffer is lost
      if (r < 0) return End::Stop;
      auto step = take(frame.get());
      // Released before the answer is looked at, so the buffer is let go on the error and stop
      // paths too.
      av_frame_unref(frame.get());
      if (!step) return std::unexpected(std::move(step.error()));
      if (*step == Step::Stop) return End::Stop;
    }
  };
  std::optional<End> end;
  while (!end) {
    const int r = av_read_frame(fmt, pkt.get());
    if (r < 0) {
      // An input/output error counts as the end of the stream even when nothing was kept; both
      // callers then find no samples and report Empty.
      if (r == AVERROR_EOF || r == AVERROR(EIO) || kept()) {
        end = End::Stream;
        break;
      }
      return std::unexpected(format_error(media::error_text(r)));
    }
    if (pkt->stream_index != t.track) {
      av_packet_unref(pkt.get());
      continue;
    }
    const int s = avcodec_send_packet(t.ctx.get(), pkt.get());
    // The decoder holds its own reference to the data or a copy of it, so the packet can be
    // released whatever the answer was.
    av_packet_unref(pkt.get());
    if (s == AVERROR_INVALIDDATA || s == AVERROR(EIO)) continue;  // a damaged packet costs only itself
    // Any other refusal means the decoder cannot go on. What was taken so far stands, and `pump`
    // returns without an error.
    if (s < 0 && s != AVERROR(EAGAIN)) {
      end = End::Stop;
      break;
    }
    auto d = drain();
    if (!d) return std::unexpected(std::move(d.error()));
    end = *d;
  }
  // A null packet tells the decoder that no more will come; without it, a decoder that works with
  // a delay would keep its last buffers. After a Stop this is skipped, because `take` would be
  // handed buffers it no longer wants.
  if (end == End::Stream) {
    // Buffers the decoder still holds belong to the end of the stream.
    if (avcodec_send_packet(t.ctx.get(), nullptr) >= 0) {
      auto d = drain();
      if (!d) return std::unexpected(std::move(d.error()));
    }
  }
  return {};
}

}  // namespace

std::expected<DecodedSample, DecodeError> decode_capped(const std::filesystem::path& path, double cap_seconds) {
  auto opened = open_track(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  OpenTrack& t = *opened;
  // Has to come before the mixer is made: `frame_cap` would turn a NaN into the largest count,
  // which is no cap at all.
  if (!(cap_seconds > 0)) cap_seconds = 0;  // negative and not-a-number caps count as 0
  const AVStream* stream = t.stream();
  double expected_seconds = 0;
  // Ticks times the time base give seconds: 441000 ticks of 1/44100 s are 10 s. The value only
  // sizes the mixer's reservation, and an unknown length leaves 0, which skips it.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) expected_seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  Mixer mixer(cap_seconds, expected_seconds);
  bool truncated = false;
  auto take = [&](const AVFrame* frame) -> std::expected<Step, DecodeError> {
    if (auto e = mixer.add(frame)) return std::unexpected(std::move(*e));
    if (!mixer.full()) return Step::More;
    if (mixer.over()) {
      mixer.cut();
      truncated = true;
    } else {
      // Exactly the cap: the file held more when another packet follows.
      std::unique_ptr<AVPacket, PacketDeleter> peek(av_packet_alloc());
      // This takes the packet out of the container for good, which is harmless only because Stop
      // follows.
      truncated = peek && av_read_frame(t.format(), peek.get()) >= 0;
      if (peek) av_packet_unref(peek.get());
    }
    return Step::Stop;
  };
  if (auto r = pump(t, take, [&] { return !mixer.samples().empty(); }); !r) return std::unexpected(std::move(r.error()));

  auto& samples = mixer.samples();
  // A cap of 0 also ends here, because `cut` left nothing. Past this line the rate is above 0,
  // since samples exist only once the mixer has checked its first buffer, so the division below
  // cannot be by zero.
  if (samples.empty()) return std::unexpected(DecodeError{DecodeError::Kind::Empty, {}, {}});
  DecodedSample out;
  out.sample_rate = mixer.rate();
  out.channels = mixer.channels();
  out.truncated = truncated;
  // Peak and length describe the capped mono signal, not the file: 1323000 samples at 44100 Hz are
  // 30 s, however long the file is. Both are worked out before the samples are moved out.
  for (float x : samples) out.peak = std::max(out.peak, std::abs(x));  // NaN never wins
  out.duration_seconds = static_cast<double>(samples.size()) / out.sample_rate;
  out.samples = std::move(samples);
  return out;
}

namespace {

// The result of closing is dropped here, so this serves the paths that have already failed;
// `render_wav` closes a finished file itself.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

using bytes::put_le;

// The 44-byte header of a 16-bit PCM WAV file holding `data_bytes` of samples.
std::string wav_header(std::uint32_t rate, std::uint16_t channels, std::uint32_t data_bytes) {
  std::string h = "RIFF";
  // The RIFF size counts everything after its own field: the 44 header bytes less the first 8 make
  // 36, plus the samples. `data_bytes` must be at most 0xFFFFFFFF - 36, or the sum does not fit in
  // four bytes.
  put_le(h, 36ull + data_bytes, 4);
  h += "WAVEfmt ";
  put_le(h, 16, 4);
  put_le(h, 1, 2);  // PCM
  put_le(h, channels, 2);
  put_le(h, rate, 4);
  // Bytes per second, followed by bytes per frame: 44100 Hz stereo gives 176400 and 4.
  put_le(h, static_cast<std::uint64_t>(rate) * channels * 2, 4);
  put_le(h, channels * 2u, 2);
  put_le(h, 16, 2);
  h += "data";
  put_le(h, data_bytes, 4);
  return h;
}

}  // namespace

std::expected<WavRendition, DecodeError> render_wav(const std::filesystem::path& in, const std::filesystem::path& out,
                                                    double cap_seconds) {
  static_assert(std::endian::native == std::endian::little, "the samples are written in the machine's byte order");
  auto opened = open_track(in);
  if (!opened) return std::unexpected(std::move(opened.error()));
  OpenTrack& t = *opened;
  // The input is opened first, so a file that is refused neither creates nor empties the output.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(out.c_str(), "wb"));
  // `errno` is read when the lambda runs, so call it right after the failed operation, before
  // anything else can change the value.
  const auto write_error = [&] {
    return DecodeError{DecodeError::Kind::Write, common::paths::to_text(out), std::error_code(errno, std::generic_category())};
  };
  if (!file) return std::unexpected(write_error());
  // The sizes are known only at the end, so 44 zero bytes hold the header's place and the samples
  // follow directly behind them.
  const std::string placeholder(44, '\0');
  if (std::fwrite(placeholder.data(), 1, placeholder.size(), file.get()) != placeholder.size()) return std::unexpected(write_error());
  if (!(cap_seconds > 0)) cap_seconds = 0;

  WavRendition r;
  std::uint64_t cap = 0;
  std::unique_ptr<SwrContext, SwrDeleter> swr;
  int swr_format = -1;
  AVChannelLayout in_layout{}, out_layout{};
  std::vector<std::int16_t> buffer;
  // Releases both layouts on every way out of the function, the early error returns included.
  struct Layouts {
    AVChannelLayout* a;
    AVChannelLayout* b;
    ~Layouts() {
      av_channel_layout_uninit(a);
      av_channel_layout_uninit(b);
    }
  } layouts{&in_layout, &out_layout};

  auto take = [&](const AVFrame* frame) -> std::expected<Step, DecodeError> {
    if (r.channels == 0) {
      const int channels = frame->ch_layout.nb_channels;
      if (frame->sample_rate <= 0 || channels <= 0) return std::unexpected(format_error("zero sample rate or channel count"));
      if (static_cast<std::uint64_t>(frame->sample_rate) > kMaxSampleRate)
        return std::unexpected(format_error(fmt::format("sample rate {} Hz is above {} Hz", frame->sample_rate, kMaxSampleRate)));
      r.sample_rate = static_cast<std::uint32_t>(frame->sample_rate);
      r.channels = channels == 1 ? 1 : 2;
      av_channel_layout_default(&out_layout, r.channels);
      // The frame count is bounded by the cap and by what a WAV header can hold.
      cap = std::min(frame_cap(r.sample_rate, cap_seconds), (std::uint64_t{0xFFFFFFFF} - 36) / (2u * r.channels));
    }
    if (!swr || swr_format != frame->format || av_channel_layout_compare(&in_layout, &frame->ch_layout) != 0) {
      av_channel_layout_uninit(&in_layout);
      // A layout without a known channel order is read as the usual one for its count.
      if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels);
      else av_channel_layout_copy(&in_layout, &frame->ch_layout);
      SwrContext* s = nullptr;
      int rc = swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &in_layout,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      if (rc >= 0) rc = swr_init(s);
      if (rc < 0) {
        swr_free(&s);
        return std::unexpected(format_error(media::error_text(rc)));
      }
      swr.reset(s);
      swr_format = frame->format;
      // A default layout never compares equal to one without a channel order, so without this step
      // the resampler would be rebuilt for each buffer.
      if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Compared against the frame's own layout from now on.
        av_channel_layout_uninit(&in_layout);
        av_channel_layout_copy(&in_layout, &frame->ch_layout);
      }
    }
    // An upper bound on what the conversion can give; `got` below is the true count.
    const int room = swr_get_out_samples(swr.get(), frame->nb_samples);
    if (room < 0) return std::unexpected(format_error(media::error_text(room)));
    buffer.resize(static_cast<std::size_t>(room) * r.channels);
    auto* dst = reinterpret_cast<std::uint8_t*>(buffer.data());
    const int got = swr_convert(swr.get(), &dst, room, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) return std::unexpected(format_error(media::error_text(got)));
    std::uint64_t frames = static_cast<std::uint64_t>(got);
    // A file that ends exactly at the cap stays untruncated, because the flag is set only when at
    // least one frame more arrives. With a cap of 0 the first buffer stops the work with no frame
    // written, and the result is Empty.
    if (r.frames + frames > cap) {
      frames = cap - r.frames;
      r.truncated = true;
    }
    const std::size_t bytes = static_cast<std::size_t>(frames) * r.channels * 2;
    if (bytes && std::fwrite(buffer.data(), 1, bytes, file.get()) != bytes) return std::unexpected(write_error());
    r.frames += frames;
    return r.truncated ? Step::Stop : Step::More;
  };
  if (auto p = pump(t, take, [&] { return r.frames > 0; }); !p) return std::unexpected(std::move(p.error()));
  if (r.frames == 0) return std::unexpected(DecodeError{DecodeError::Kind::Empty, {}, {}});
  // The cast loses nothing, because `cap` held the frames to what the header can take: for stereo,
  // (4294967295 - 36) / 4 = 1073741814 frames.
  const std::string header = wav_header(r.sample_rate, r.channels, static_cast<std::uint32_t>(r.frames * r.channels * 2));
  if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() ||
      std::fflush(file.get()) != 0)
    return std::unexpected(write_error());
  // Closing can report a write that failed late, a result the deleter would drop. `release` comes
  // first so that the file is not closed a second time.
  std::FILE* done = file.release();
  if (std::fclose(done) != 0) return std::unexpected(write_error());
  return r;
}

// ---- the stream a listener hears -------------------------------------------

struct Stream::State {
  OpenTrack track;
  std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
  std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
  std::unique_ptr<SwrContext, SwrDeleter> swr;
  AVChannelLayout in_layout{};
  AVChannelLayout out_layout{};
  int in_format = -1;
  int in_rate = 0;
  std::uint32_t max_rate = 0;
  std::uint32_t fixed_rate = 0;         // when set, what is handed out, whatever the file
  std::uint16_t fixed_channels = 0;
  // Output rate and channel count, set by the first buffer and unchanged from then on, across
  // seeks too. A channel count of 0 means that no buffer has been taken yet.
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  double duration = 0;
  std::vector<float> pending;  // converted frames not yet handed out
  std::size_t offset = 0;      // in floats
  bool kept = false;           // something was decoded: a later read error ends the track
  bool flushed = false;        // the decoder was told the packets are over
  bool ended = false;
  // In seconds on the track's own clock, which need not begin at 0.
  std::optional<double> seek_to;  // frames before it are dropped once their time is known

  State(OpenTrack t, std::uint32_t limit) : track(std::move(t)), max_rate(limit) {}
  ~State() {
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
  }

  std::size_t frames_pending() const { return channels ? (pending.size() - offset) / channels : 0; }

  // Converts one decoded buffer into pending frames.
  std::optional<DecodeError> take(const AVFrame* f) {
    if (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) return format_error("zero sample rate or channel count");
    if (static_cast<std::uint64_t>(f->sample_rate) > kMaxSampleRate)
      return format_error(fmt::format("sample rate {} Hz is above {} Hz", f->sample_rate, kMaxSampleRate));
    if (channels == 0) {
      channels = fixed_channels ? fixed_channels : f->ch_layout.nb_channels == 1 ? 1 : 2;
      // Without a fixed rate the limit only lowers: with a limit of 48000, a 96000 Hz file is
      // handed out at 48000 and a 44100 Hz one stays at 44100.
      rate = fixed_rate ? fixed_rate : std::min<std::uint32_t>(static_cast<std::uint32_t>(f->sample_rate), max_rate);
      av_channel_layout_default(&out_layout, channels);
    }
    // For a layout without a channel order, `in_layout` holds the default one, which never
    // compares equal to it, so the channel count decides. Otherwise the resampler would be
    // rebuilt, and lose what it holds, at each buffer.
    const bool same_layout = f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                                 ? in_layout.nb_channels == f->ch_layout.nb_channels
                                 : av_channel_layout_compare(&in_layout, &f->ch_layout) == 0;
    // The input rate is tested too, because here it can differ from the output rate. A later
    // buffer at another rate is still converted to the rate the listener was told.
    if (!swr || in_format != f->format || in_rate != f->sample_rate || !same_layout) {
      av_channel_layout_uninit(&in_layout);
      // A layout without a known channel order is read as the usual one for its count.
      if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&in_layout, f->ch_layout.nb_channels);
      else av_channel_layout_copy(&in_layout, &f->ch_layout);
      SwrContext* s = nullptr;
      int rc = swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), &in_layout,
                                   static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      // A mono sound spread over two channels is heard as loud as it is,
      // on each at its own level (the library would lower it by 3 dB).
      if (rc >= 0 && in_layout.nb_channels == 1 && channels == 2) {
        // One row for each output channel and one column for the single input. The library takes a
        // matrix only before `swr_init`, so the order of these calls matters.
        const double both[2] = {1.0, 1.0};
        rc = swr_set_matrix(s, both, 1);
      }
      if (rc >= 0) rc = swr_init(s);
      if (rc < 0) {
        swr_free(&s);
        return format_error(media::error_text(rc));
      }
      swr.reset(s);
      in_format = f->format;
      in_rate = f->sample_rate;
    }
    // After a seek the decoder starts at a packet at or before the place:
    // what lies before it is dropped, buffer by buffer.
    std::size_t drop = 0;
    // At an output rate of 48000, a seek to 2.0 s that lands on a buffer starting at 1.95 s has
    // 2400 frames to drop. If buffers hold 1152 frames, the first two go entirely and the third,
    // starting at 1.998 s, loses 96. A buffer without a time stamp is kept whole.
    if (seek_to) {
      const std::int64_t ts = f->best_effort_timestamp;
      double ahead = 0;
      if (ts != AV_NOPTS_VALUE) ahead = (*seek_to - static_cast<double>(ts) * av_q2d(track.stream()->time_base)) * rate;
      if (ahead > 0) drop = static_cast<std::size_t>(std::llround(ahead));
    }
    const int room = swr_get_out_samples(swr.get(), f->nb_samples);
    if (room < 0) return format_error(media::error_text(room));
    // Everything was handed out, so the buffer starts over instead of growing for as long as the
    // track plays.
    if (offset > 0 && offset == pending.size()) {
      pending.clear();
      offset = 0;
    }
    const std::size_t start = pending.size();
    pending.resize(start + static_cast<std::size_t>(room) * channels);
    auto* dst = reinterpret_cast<std::uint8_t*>(pending.data() + start);
    const int got = swr_convert(swr.get(), &dst, room, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) {
      pending.resize(start);
      return format_error(media::error_text(got));
    }
    pending.resize(start + static_cast<std::size_t>(got) * channels);
    // The target lies within this buffer, so later ones are kept whole. A buffer dropped in full
    // leaves `seek_to` set, and the next one is measured afresh.
    if (drop < static_cast<std::size_t>(got)) seek_to.reset();
    const std::size_t dropped = std::min(drop, static_cast<std::size_t>(got)) * channels;
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(start), pending.begin() + static_cast<std::ptrdiff_t>(start + dropped));
    kept = kept || got > 0;
    return std::nullopt;
  }

  // Decodes until something is pending or the track has ended.
  std::expected<void, DecodeError> fill() {
    // On return without an error, either frames are pending or `ended` is true, and `read` relies
    // on this to find the end. The decoder is asked for a buffer first and gets a packet only when
    // it has none ready. A buffer dropped entirely after a seek leaves nothing pending, so the
    // loop goes on.
    while (frames_pending() == 0 && !ended) {
      const int r = avcodec_receive_frame(track.ctx.get(), frame.get());
      if (r == 0) {
        auto e = take(frame.get());
        av_frame_unref(frame.get());
        if (e) return std::unexpected(std::move(*e));
        continue;
      }
      if (r == AVERROR_INVALIDDATA || r == AVERROR(EIO)) continue;  // one damaged buffer is lost
      // The flushed decoder is empty, or it failed in a way that cannot be passed over; both end
      // the track without an error.
      if (r == AVERROR_EOF || (r < 0 && r != AVERROR(EAGAIN))) {
        ended = true;
        break;
      }
      // The decoder asks for a packet although it was told there are no more. Stopping here keeps
      // the loop from reading on past the end.
      if (flushed) {
        ended = true;
        break;
      }
      const int rr = av_read_frame(track.format(), packet.get());
      if (rr < 0) {
        if (rr != AVERROR_EOF && rr != AVERROR(EIO) && !kept) return std::unexpected(format_error(media::error_text(rr)));
        flushed = true;
        avcodec_send_packet(track.ctx.get(), nullptr);  // buffers the decoder still holds end the track
        continue;
      }
      if (packet->stream_index != track.track) {
        av_packet_unref(packet.get());
        continue;
      }
      const int s = avcodec_send_packet(track.ctx.get(), packet.get());
      av_packet_unref(packet.get());
      if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA && s != AVERROR(EIO)) {
        ended = true;
        break;
      }
    }
    return {};
  }
};

Stream::Stream(std::unique_ptr<State> s) : s_(std::move(s)) {}
// Defaulted here, where `State` is complete, because destroying what the unique_ptr holds needs
// the full type.
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

std::expected<Stream, DecodeError> Stream::open(const std::filesystem::path& path, std::uint32_t max_rate) {
  return open_as(path, 0, 0, max_rate);
}

// Hands out the sound at this rate in one or two channels, whatever the file has: a channel count
// of 0 becomes 1, and 6 becomes 2.
std::expected<Stream, DecodeError> Stream::open_as(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels) {
  return open_as(path, rate, std::clamp<std::uint16_t>(channels, 1, 2), rate);
}

std::expected<Stream, DecodeError> Stream::open_as(platform::fs::RegularFile file, const std::filesystem::path& name,
                                                   std::uint32_t rate, std::uint16_t channels) {
  auto opened = open_track(std::move(file), name, true);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return begin(std::make_unique<State>(std::move(*opened), std::max<std::uint32_t>(rate, 1)), rate,
               std::clamp<std::uint16_t>(channels, 1, 2));
}

std::expected<Stream, DecodeError> Stream::open_as(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                                                   std::uint32_t max_rate) {
  auto opened = open_track(path, true);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return begin(std::make_unique<State>(std::move(*opened), std::max<std::uint32_t>(max_rate, 1)), rate, channels);
}

std::expected<Stream, DecodeError> Stream::begin(std::unique_ptr<State> s, std::uint32_t rate, std::uint16_t channels) {
  // Both are set before `fill`, because the first buffer reads them to settle the output.
  s->fixed_rate = rate;
  s->fixed_channels = channels;
  if (!s->packet || !s->frame) return std::unexpected(format_error(media::error_text(AVERROR(ENOMEM))));
  const AVStream* st = s->track.stream();
  // The track's own length comes first. The container's, counted in microseconds, stands in when
  // that is missing: 2500000 gives 2.5 s. With neither, the duration stays 0.
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) s->duration = static_cast<double>(st->duration) * av_q2d(st->time_base);
  else if (s->track.format()->duration > 0) s->duration = static_cast<double>(s->track.format()->duration) / AV_TIME_BASE;
  // Decoding up to the first frames makes the rate and channel count known as soon as the stream
  // exists, and reports an empty file here instead of at the first read. The frames stay pending
  // for that read.
  if (auto r = s->fill(); !r) return std::unexpected(std::move(r.error()));
  if (s->frames_pending() == 0) return std::unexpected(DecodeError{DecodeError::Kind::Empty, {}, {}});
  return Stream(std::move(s));
}

// These go through `s_` without a test, so a stream that was moved from may only be assigned to or
// destroyed.
std::uint32_t Stream::sample_rate() const { return s_->rate; }
std::uint16_t Stream::channels() const { return s_->channels; }
double Stream::duration_seconds() const { return s_->duration; }

// `out` must have room for `frames` times the channel count in floats. Fewer frames come back only
// at the end of the track or ahead of an error. Asked for 1000 with 600 pending, the loop copies
// 600, decodes on, and copies the other 400 when they are there.
std::expected<std::size_t, DecodeError> Stream::read(float* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames) {
    if (auto r = s_->fill(); !r) {
      if (done > 0) break;  // what was read is handed out; the error comes with the next read
      return std::unexpected(std::move(r.error()));
    }
    const std::size_t n = std::min(frames - done, s_->frames_pending());
    if (n == 0) break;
    const std::size_t floats = n * s_->channels;
    std::copy_n(s_->pending.data() + s_->offset, floats, out + done * s_->channels);
    s_->offset += floats;
    done += n;
  }
  return done;
}

// Moves the container and clears what belongs to the old place, but decodes nothing. The next
// `read` starts from the packet found, and `take` drops what lies before the target.
bool Stream::seek(double seconds) {
  // Written this way round so that a NaN also becomes 0.
  if (!(seconds >= 0)) seconds = 0;
  const AVStream* st = s_->track.stream();
  const double tb = av_q2d(st->time_base);
  if (!(tb > 0)) return false;
  // The cast drops the fraction of a tick: 1.5 s at 1/44100 s a tick is 66150. The start time is
  // added because the track's time stamps begin there.
  std::int64_t ts = static_cast<std::int64_t>(seconds / tb);
  if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
  // Pending frames and the decoder are still untouched at this return.
  if (av_seek_frame(s_->track.format(), s_->track.track, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  // This also ends the decoder's draining, so a track that had finished can be played again;
  // `flushed` and `ended` are cleared below for the same reason.
  avcodec_flush_buffers(s_->track.ctx.get());
  if (s_->swr) swr_init(s_->swr.get());  // drops what the resampler held of the old place
  s_->pending.clear();
  s_->offset = 0;
  s_->flushed = false;
  s_->ended = false;
  // Kept on the same clock as the time stamps that `take` compares it with. Without the start
  // time, too few frames would be dropped on a track that begins after 0.
  s_->seek_to = seconds + (st->start_time != AV_NOPTS_VALUE ? static_cast<double>(st->start_time) * tb : 0.0);
  return true;
}

}  // namespace sample_analysis::decode
