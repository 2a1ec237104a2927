#pragma once
// Audio fixtures for tests and benchmarks: WAV bytes written by hand, and coded
// files (MP3, FLAC, Ogg Vorbis, ALAC, ...) encoded with the media library's own
// encoders. Include only where coded fixtures are needed: it brings in the
// media library's headers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace testing_support::audio {

inline void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put_be(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A sine of `seconds` at `rate`, `amplitude` peak, the same on every channel,
// interleaved.
inline std::vector<float> sine(double freq, double seconds, int rate, int channels = 1, double amplitude = 0.5) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  std::vector<float> out(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    for (int c = 0; c < channels; ++c) out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
  }
  return out;
}

// A WAV file with a canonical 44-byte header around `data`.
inline std::string wav_file(std::uint16_t format_tag, std::uint16_t bits, std::uint32_t rate, std::uint16_t channels,
                            const std::string& data) {
  const std::uint32_t block = channels * (bits / 8u);
  std::string out = "RIFF";
  put_le(out, 36 + data.size(), 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, format_tag, 2);
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, static_cast<std::uint64_t>(rate) * block, 4);
  put_le(out, block, 2);
  put_le(out, bits, 2);
  out += "data";
  put_le(out, data.size(), 4);
  return out + data;
}

// An AIFF file around `sound` (the sound data's big-endian frames), written
// by hand: 16-bit PCM when `bits` is 16, else an AIFC of 32-bit floats
// ("fl32"), the kind many players do not read.
inline std::string aiff_file(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
                             const std::string& sound) {
  const bool floats = bits != 16;
  std::string comm;
  put_be(comm, channels, 2);
  put_be(comm, frames, 4);
  put_be(comm, floats ? 32 : 16, 2);
  // The rate as an 80-bit extended float: exponent, then a normalised mantissa.
  int e = 0;
  while ((std::uint64_t{1} << (e + 1)) <= rate) ++e;
  put_be(comm, 16383 + e, 2);
  put_be(comm, static_cast<std::uint64_t>(rate) << (63 - e), 8);
  if (floats) comm += std::string("fl32") + '\x00' + '\x00';  // the type, and an empty name padded to even
  std::string body = floats ? "AIFCFVER" : "AIFF";
  if (floats) {
    put_be(body, 4, 4);
    put_be(body, 0xA2805140u, 4);  // the one AIFC version
  }
  body += "COMM";
  put_be(body, comm.size(), 4);
  body += comm + "SSND";
  put_be(body, 8 + sound.size(), 4);
  body += std::string(8, '\0') + sound;  // no offset, no block size
  std::string out = "FORM";
  put_be(out, body.size(), 4);
  return out + body;
}

// A 16-bit PCM WAV file of interleaved samples, with a canonical header.
inline std::string wav16(const std::vector<float>& interleaved, std::uint32_t rate, std::uint16_t channels) {
  std::string data;
  for (float x : interleaved) {
    const long v = std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    put_le(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
  }
  return wav_file(1, 16, rate, channels, data);
}

// A 32-bit float WAV file (format tag 3), so sample values survive exactly.
inline std::string wav_float(const std::vector<float>& interleaved, std::uint32_t rate, std::uint16_t channels) {
  std::string data(interleaved.size() * 4, '\0');
  std::copy_n(reinterpret_cast<const char*>(interleaved.data()), data.size(), data.data());
  return wav_file(3, 32, rate, channels, data);
}

// One chunk of a RIFF or FORM container; `size_field`, when set, is written
// in place of the data's length.
struct RawChunk {
  std::string id;
  std::string data;
  std::uint64_t size_field = UINT64_MAX;
};

// A RIFF/RF64/FORM container of the given chunks (data padded to even length).
inline std::string container(std::string magic, std::string form, const std::vector<RawChunk>& chunks, bool big_endian) {
  std::string body = form;
  for (const auto& c : chunks) {
    body += c.id;
    const std::uint64_t size = c.size_field == UINT64_MAX ? c.data.size() : c.size_field;
    big_endian ? put_be(body, size, 4) : put_le(body, size, 4);
    body += c.data;
    if (c.data.size() & 1) body.push_back('\0');
  }
  std::string out = std::move(magic);
  big_endian ? put_be(out, body.size(), 4) : put_le(out, body.size(), 4);
  return out + body;
}

struct Shaped {
  std::string name;
  std::string bytes;
  bool playable = true;  // false: no decoder here reads it
  bool brief = false;    // over before a player's time could be seen moving
};

// One mono 44.1 kHz sound as sample-pack and production tools lay their files
// out: the chunks they write before and after the sound (cue points, labels,
// loop, instrument and tempo data, broadcast and tag chunks, padding, odd
// sizes and their pad bytes, empty lists), sizes past the file's end, RF64,
// AIFF with its markers, an AIFC of little-endian samples; and two that no decoder reads (an unknown codec, an
// AIFC of an unknown compression).
inline std::vector<Shaped> producer_shapes(const std::vector<float>& sound) {
  std::string pcm, floats, pcm_be;
  for (const float x : sound) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)));
    put_le(pcm, v, 2);
    put_be(pcm_be, v, 2);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    put_le(floats, bits, 4);
  }
  const auto fmt = [](std::uint16_t tag, std::uint16_t bits) {
    std::string f;
    put_le(f, tag, 2);
    put_le(f, 1, 2);
    put_le(f, 44100, 4);
    put_le(f, 44100u * (bits / 8u), 4);
    put_le(f, bits / 8u, 2);
    put_le(f, bits, 2);
    if (tag != 1) put_le(f, 0, 2);
    return f;
  };
  const auto le = [](std::uint64_t v, int n) {
    std::string out;
    put_le(out, v, n);
    return out;
  };
  const auto sub = [&](const char* id, const std::string& data) {
    return std::string(id) + le(data.size(), 4) + data + (data.size() & 1 ? std::string(1, '\0') : std::string());
  };
  const RawChunk fact{"fact", le(sound.size(), 4)};
  const RawChunk smpl{"smpl", std::string(36, '\0')};
  const RawChunk inst{"inst", std::string("\x3c\x00\x00\x00\x7f\x01\x7f", 7)};
  const RawChunk acid{"acid", le(1, 4) + le(60, 2) + le(0x8000, 2) + le(0, 4) + le(8, 4) + le(4, 2) + le(4, 2) + le(0x42F00000, 4)};
  const RawChunk empty_adtl{"LIST", "adtl"};
  const RawChunk info{"LIST", "INFO" + sub("ICMT", std::string("made in a pack tool\0", 20)) + sub("ISFT", std::string("Tool 1\0", 7))};
  const RawChunk cue{"cue ", le(1, 4) + le(1, 4) + le(0, 4) + "data" + le(0, 4) + le(0, 4) + le(1000, 4)};
  const RawChunk full_adtl{"LIST", "adtl" + sub("labl", le(1, 4) + std::string("Hit\0", 4)) +
                                       sub("note", le(1, 4) + std::string("a note\0", 7)) +
                                       sub("ltxt", le(1, 4) + le(100, 4) + std::string(12, '\0') + std::string("x\0", 2))};
  const RawChunk pcm_data{"data", pcm};
  const auto wav = [](const std::vector<RawChunk>& chunks, const char* magic = "RIFF") {
    return container(magic, "WAVE", chunks, false);
  };
  std::vector<Shaped> out;
  out.push_back({"pack.wav", wav({{"fmt ", fmt(3, 32)}, fact, {"data", floats}, smpl, inst, acid, empty_adtl, info})});
  out.push_back({"pack-pcm.wav", wav({{"fmt ", fmt(1, 16)}, fact, pcm_data, smpl, inst, acid, empty_adtl, info})});
  out.push_back({"labels-last.wav", wav({{"fmt ", fmt(1, 16)}, pcm_data, empty_adtl})});
  out.push_back({"lists-before.wav", wav({{"fmt ", fmt(1, 16)}, {"LIST", ""}, empty_adtl, {"LIST", "INFO"}, pcm_data})});
  out.push_back({"broadcast.wav", wav({{"JUNK", std::string(28, '\0')}, {"bext", std::string(602, '\0')},
                                       {"iXML", "<BWFXML><PROJECT>x</PROJECT></BWFXML>"}, {"fmt ", fmt(1, 16)}, cue, full_adtl,
                                       {"PAD ", std::string(100, '\0')}, pcm_data, {"id3 ", std::string("ID3\x03\0\0\0\0\0\0", 10)}})});
  out.push_back({"past-end.wav", wav({{"fmt ", fmt(1, 16)}, {"data", pcm, pcm.size() + 100'000}})});
  out.push_back({"rf64.wav", wav({{"ds64", le(0, 8) + le(pcm.size(), 8) + le(sound.size(), 8) + le(0, 4)}, {"fmt ", fmt(1, 16)},
                                  {"data", pcm, 0xFFFFFFFF}},
                                 "RF64")});
  std::string comm;
  put_be(comm, 1, 2);
  put_be(comm, sound.size(), 4);
  put_be(comm, 16, 2);
  comm += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);  // 44,100 as an 80-bit float
  std::string ssnd(8, '\0');
  ssnd += pcm_be;
  std::string mark, name_odd = "odd";
  put_be(mark, 1, 2);
  put_be(mark, 1, 2);
  put_be(mark, 1000, 4);
  mark += std::string("\x03Mk1", 4);
  out.push_back({"markers.aif", container("FORM", "AIFF",
                                          {{"COMM", comm}, {"MARK", mark}, {"INST", std::string(20, '\0')}, {"NAME", name_odd},
                                           {"SSND", ssnd}, {"APPL", "stoc\x05hello"}, {"ID3 ", std::string("ID3\x03\0\0\0\0\0\0", 10)}},
                                          true)});
  out.push_back({"little-endian.aif",
                 container("FORM", "AIFC",
                           {{"FVER", std::string("\xA2\x80\x51\x40", 4)}, {"COMM", comm + "sowt" + std::string(2, '\0')},
                            {"SSND", std::string(8, '\0') + pcm}},
                           true)});
  out.push_back({"unknown-codec.wav", wav({{"fmt ", fmt(0x3A7, 16)}, pcm_data}), false});
  out.push_back({"unknown-packing.aif",
                 container("FORM", "AIFC", {{"FVER", std::string("\xA2\x80\x51\x40", 4)}, {"COMM", comm + "qzx1" + std::string(2, '\0')}, {"SSND", ssnd}},
                           true),
                 false});
  return out;
}

// Headers some tools write with fields that contradict the sound, and a sound
// at a player's edge: a mono 16-bit WAV of `sound` whose byte rate is 0;
// 16-bit stereo WAVs of it (both channels the same) whose block align is 1 or
// 3; an AIFC of it whose 80-bit rate is absurd (exponent about 2^7700), which
// no decoder here reads; and a 64-bit float WAV of 2.8 ms.
inline std::vector<Shaped> header_fault_shapes(const std::vector<float>& sound) {
  std::string mono, stereo, mono_be;
  for (const float x : sound) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)));
    put_le(mono, v, 2);
    put_le(stereo, v, 2);
    put_le(stereo, v, 2);
    put_be(mono_be, v, 2);
  }
  // A canonical header with the byte rate and block align fields written over.
  const auto misfielded = [](std::uint16_t channels, std::uint32_t byte_rate, std::uint16_t block, const std::string& data) {
    std::string out = wav_file(1, 16, 44100, channels, data);
    std::string fields;
    put_le(fields, byte_rate, 4);
    put_le(fields, block, 2);
    return out.replace(28, 6, fields);
  };
  std::vector<Shaped> out;
  out.push_back({"byte-rate-0.wav", misfielded(1, 0, 2, mono)});
  out.push_back({"block-align-1.wav", misfielded(2, 44100 * 4, 1, stereo)});
  out.push_back({"block-align-3.wav", misfielded(2, 44100 * 4, 3, stereo)});
  std::string comm;
  put_be(comm, 1, 2);
  put_be(comm, sound.size(), 4);
  put_be(comm, 16, 2);
  put_be(comm, 16383 + 7700, 2);  // a rate of about 2^7700
  put_be(comm, 0xAC44000000000000ull, 8);
  comm += std::string("NONE\x0Enot compressed\0", 20);  // the kind, and its name as a padded counted text
  out.push_back({"absurd-rate.aifc",
                 container("FORM", "AIFC",
                           {{"FVER", std::string("\xA2\x80\x51\x40", 4)}, {"COMM", comm}, {"SSND", std::string(8, '\0') + mono_be}}, true),
                 false});
  std::string doubles;
  for (const float x : sine(440, 0.0028, 44100)) {
    const double d = x;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    put_le(doubles, bits, 8);
  }
  out.push_back({"short-double.wav", wav_file(3, 64, 44100, 1, doubles), true, true});
  return out;
}

namespace detail {

inline void store(AVFrame* f, int ch, int i, int channels, float x) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int plane = planar ? ch : 0;
  const int idx = planar ? i : i * channels + ch;
  const double c = std::clamp(static_cast<double>(x), -1.0, 1.0);
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(f->data[plane])[idx] = x; break;
    case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(f->data[plane])[idx] = x; break;
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<std::int16_t*>(f->data[plane])[idx] = static_cast<std::int16_t>(std::lround(c * 32767));
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<std::int32_t*>(f->data[plane])[idx] = static_cast<std::int32_t>(std::llround(c * 2147483647.0));
      break;
    case AV_SAMPLE_FMT_U8:
      reinterpret_cast<std::uint8_t*>(f->data[plane])[idx] = static_cast<std::uint8_t>(std::lround(c * 127) + 128);
      break;
    default: break;
  }
}

inline bool write_packets(AVCodecContext* enc, AVFormatContext* oc, AVStream* st, AVFrame* frame) {
  if (avcodec_send_frame(enc, frame) < 0) return false;
  AVPacket* pkt = av_packet_alloc();
  bool ok = true;
  for (;;) {
    const int r = avcodec_receive_packet(enc, pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      ok = false;
      break;
    }
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    pkt->stream_index = st->index;
    if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
  }
  av_packet_free(&pkt);
  return ok;
}

}  // namespace detail

// Encodes interleaved samples into `path` with a muxer ("mp3", "flac", "ogg",
// "ipod", "caf", "matroska", "wav", "aiff", ...) and an encoder ("libmp3lame",
// "flac", "libvorbis", "alac", "aac", "pcm_s16le", ...). Returns false when the
// media library refuses any step.
inline bool encode(const std::filesystem::path& path, const char* container, const char* codec_name, int rate,
                   int channels, const std::vector<float>& interleaved, std::int64_t bit_rate = 0,
                   const char* muxer_options = "") {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
  if (!codec) return false;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, container, path.c_str()) < 0) return false;
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVFrame* frame = av_frame_alloc();
  bool ok = enc && st && frame;
  if (ok) {
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->time_base = AVRational{1, rate};
    enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (bit_rate) enc->bit_rate = bit_rate;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
  }
  if (ok) {
    st->time_base = enc->time_base;
    ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  }
  if (ok) {
    AVDictionary* opts = nullptr;
    av_dict_parse_string(&opts, muxer_options, "=", ":", 0);
    ok = avformat_write_header(oc, &opts) >= 0;
    av_dict_free(&opts);
  }
  const int total = channels > 0 ? static_cast<int>(interleaved.size() / static_cast<std::size_t>(channels)) : 0;
  const int chunk = enc && enc->frame_size > 0 ? enc->frame_size : 1024;
  for (int start = 0; ok && start < total; start += chunk) {
    const int n = std::min(chunk, total - start);
    av_frame_unref(frame);
    frame->format = enc->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    // Fixed-size encoders want whole frames: the last one is padded with silence.
    frame->nb_samples = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size == 0 ? n : chunk;
    if (av_frame_get_buffer(frame, 0) < 0) {
      ok = false;
      break;
    }
    for (int i = 0; i < frame->nb_samples; ++i)
      for (int c = 0; c < channels; ++c)
        detail::store(frame, c, i, channels,
                      i < n ? interleaved[static_cast<std::size_t>(start + i) * static_cast<std::size_t>(channels) +
                                          static_cast<std::size_t>(c)]
                            : 0.0f);
    frame->pts = start;
    ok = detail::write_packets(enc, oc, st, frame);
  }
  if (ok) ok = detail::write_packets(enc, oc, st, nullptr);
  if (ok) ok = av_write_trailer(oc) >= 0;
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  if (oc && oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

// A Matroska file holding one small video frame and no audio.
inline bool video_only(const std::filesystem::path& path) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVFormatContext* oc = nullptr;
  if (!codec || avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0) return false;
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVFrame* frame = av_frame_alloc();
  enc->width = 16;
  enc->height = 16;
  enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
  enc->time_base = AVRational{1, 25};
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
  if (ok) {
    st->time_base = enc->time_base;
    ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  }
  if (ok) {
    frame->format = enc->pix_fmt;
    frame->width = 16;
    frame->height = 16;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int p = 0; ok && p < 3; ++p)
      for (int y = 0; y < (p ? 8 : 16); ++y) std::fill_n(frame->data[p] + y * frame->linesize[p], p ? 8 : 16, 128);
    frame->pts = 0;
    ok = ok && detail::write_packets(enc, oc, st, frame) && detail::write_packets(enc, oc, st, nullptr) &&
         av_write_trailer(oc) >= 0;
  }
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  if (oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

}  // namespace testing_support::audio
