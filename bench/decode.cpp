// Decoding 30-second samples with decode_capped next to the media library's
// own decode of the same files to raw interleaved floats (its file reader, its
// decoder and its sample-format conversion, as its command-line tool does for
// raw output, stream analysis included). One JSON line per format: seconds of audio decoded per second,
// ours and the library's, and their ratio.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "audio_formats.hpp"
#include "sample_analysis/decode.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The library's plain decode: every packet of the best audio stream decoded
// and converted to interleaved floats. Returns the frames decoded.
std::size_t library_decode(const char* path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0) return 0;
  // As the library's command-line tool does before it decodes.
  avformat_find_stream_info(fmt, nullptr);
  const int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (idx < 0) {
    avformat_close_input(&fmt);
    return 0;
  }
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[idx]->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, fmt->streams[idx]->codecpar);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  std::vector<float> out;
  std::size_t frames = 0;
  auto take = [&] {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      if (!swr) {
        swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        swr_init(swr);
      }
      out.resize(static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(frame->ch_layout.nb_channels));
      auto* o = reinterpret_cast<std::uint8_t*>(out.data());
      swr_convert(swr, &o, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
      frames += static_cast<std::size_t>(frame->nb_samples);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == idx && avcodec_send_packet(ctx, pkt) >= 0) take();
    av_packet_unref(pkt);
  }
  avcodec_send_packet(ctx, nullptr);
  take();
  swr_free(&swr);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return frames;
}

template <class F>
double best_seconds(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  namespace fx = testing_support::audio;
  testing_support::TempDir tmp;
  constexpr double kSeconds = 30.0;
  constexpr int kFiles = 4;
  constexpr int kRounds = 11;
  const auto& formats = bench::kAudioFormats;
  for (const auto& f : formats) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < kFiles; ++i) {
      // A chord with some noise, so coded formats have real work to do.
      auto samples = fx::sine(110.0 * (i + 1), kSeconds, 44100, 2, 0.3);
      const auto second = fx::sine(277.18 * (i + 1), kSeconds, 44100, 2, 0.2);
      unsigned seed = 12345u + static_cast<unsigned>(i);
      for (std::size_t k = 0; k < samples.size(); ++k) {
        seed = seed * 1664525u + 1013904223u;
        samples[k] += second[k] + static_cast<float>(static_cast<int>(seed >> 16) - 32768) / 32768.0f * 0.05f;
      }
      char name[64];
      std::snprintf(name, sizeof name, "%s%d.%s", f.name, i, f.ext);
      const auto path = tmp / name;
      if (!fx::encode(path, f.muxer, f.codec, 44100, 2, samples, 192000)) {
        std::fprintf(stderr, "could not encode %s\n", f.name);
        return 1;
      }
      files.push_back(path);
    }
    std::size_t ours_frames = 0, lib_frames = 0;
    // Rounds alternate between the two, so both see the same machine load.
    double ours = 1e300, lib = 1e300;
    for (int round = 0; round < kRounds; ++round) {
      ours = std::min(ours, best_seconds(1, [&] {
        ours_frames = 0;
        for (const auto& p : files) {
          auto r = sample_analysis::decode::decode_capped(p, kSeconds);
          if (r) ours_frames += r->samples.size();
        }
      }));
      lib = std::min(lib, best_seconds(1, [&] {
        lib_frames = 0;
        for (const auto& p : files) lib_frames += library_decode(p.c_str());
      }));
    }
    const double ours_rate = static_cast<double>(ours_frames) / 44100.0 / ours;
    const double lib_rate = static_cast<double>(lib_frames) / 44100.0 / lib;
    std::printf("{\"format\":\"%s\",\"audio_s_per_s\":%.1f,\"ffmpeg_audio_s_per_s\":%.1f,\"ratio\":%.3f}\n", f.name,
                ours_rate, lib_rate, ours_rate / lib_rate);
  }
  return 0;
}
