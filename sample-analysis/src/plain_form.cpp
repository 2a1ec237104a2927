#include "sample_analysis/plain_form.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bytes.hpp"
#include "platform/regular_file.hpp"
#include "sample_analysis/probe.hpp"

namespace sample_analysis::plain {

namespace {

using platform::fs::RegularFile;
using probe::Chunk;

// A format chunk is a few dozen bytes; one far larger is not a format.
constexpr std::uint64_t kMaxFormatChunk = 1024;
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
// The tail shared by the sub-format identifiers of WAVE_FORMAT_EXTENSIBLE.
constexpr std::string_view kSubFormatTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

using bytes::put_be;
using bytes::put_le;

const Chunk* find(const std::vector<Chunk>& chunks, std::string_view id) {
  for (const auto& c : chunks)
    if (c.id_text() == id) return &c;
  return nullptr;
}

// The chunk's whole data, when it is of a size a header chunk has.
std::optional<std::string> small_chunk(const RegularFile& file, const Chunk* c, std::uint64_t at_least) {
  if (!c || c->size < at_least || c->size > kMaxFormatChunk) return std::nullopt;
  auto b = bytes::read_at(file, c->offset, static_cast<std::size_t>(c->size));
  if (!b) return std::nullopt;
  return std::move(*b);
}

Coding wav_coding(const std::string& fmt) {
  const std::uint16_t tag = bytes::le16(fmt, 0);
  if (tag == 1) return Coding::Pcm;
  if (tag == 3) return Coding::Float;
  if (tag == 0xFFFE && fmt.size() >= 40 && std::string_view(fmt).substr(26, 14) == kSubFormatTail) {
    const std::uint16_t sub = bytes::le16(fmt, 24);
    if (sub == 1) return Coding::Pcm;
    if (sub == 3) return Coding::Float;
  }
  return Coding::Other;
}

// A WAVE header around the given chunks (the format, perhaps a frame count)
// and a sound of `length` bytes: RF64 when RIFF's 32-bit sizes cannot hold it.
std::string riff_head(const std::string& chunks, std::uint64_t length, std::uint64_t frame) {
  std::string head;
  const std::uint64_t riff_size = 4 + chunks.size() + 8 + length;
  if (riff_size <= std::numeric_limits<std::uint32_t>::max()) {
    head = "RIFF";
    put_le(head, riff_size, 4);
    head += "WAVE" + chunks + "data";
    put_le(head, length, 4);
    return head;
  }
  head = "RF64";
  put_le(head, kUnknownLength, 4);
  head += "WAVEds64";
  put_le(head, 28, 4);
  put_le(head, riff_size + 36, 8);
  put_le(head, length, 8);
  put_le(head, length / frame, 8);
  put_le(head, 0, 4);
  head += chunks + "data";
  put_le(head, kUnknownLength, 4);
  return head;
}

// Whether a sound of `rate` frames a second, `frame` bytes each, has the
// format fields a player reads: a rate of at least one frame a second, a
// frame that fits its 16-bit field and a byte rate that fits its 32-bit one.
// A header that says otherwise (an 80-bit rate of 2^7700, say) is no sound a
// player can be handed as it is.
bool fields_fit(double rate, std::uint64_t frame) {
  return frame >= 1 && frame <= 0xFFFF && rate >= 1 && rate <= static_cast<double>(std::numeric_limits<std::uint32_t>::max() / frame);
}

std::optional<Form> wav_form(const RegularFile& file, const std::string& riff) {
  const std::uint64_t size = file.metadata().size;
  const bool sized_apart = bytes::starts(riff, 0, "RF64") || bytes::starts(riff, 0, "BW64");
  auto chunks = probe::walk_chunks(file, size, false);
  if (!chunks || chunks->empty() || chunks->back().id_text() != "data") return std::nullopt;
  const auto fmt = small_chunk(file, find(*chunks, "fmt "), 16);
  if (!fmt) return std::nullopt;
  const std::uint16_t channels = bytes::le16(*fmt, 2);
  const std::uint32_t rate = bytes::le32(*fmt, 4);
  const std::uint16_t bits = bytes::le16(*fmt, 14);
  const Coding coding = wav_coding(*fmt);
  // Samples of whole bytes say their own frame: the byte rate and block
  // align a tool wrote (0, or 1 and 3 for 16-bit stereo) are taken from the
  // channels, bits and rate instead, as every reader derives them. A coded
  // sound's block is the codec's own and stays as written.
  const bool samples = coding == Coding::Pcm || coding == Coding::Float;
  if (samples && (bits == 0 || bits > 64)) return std::nullopt;
  const std::uint64_t frame = samples ? channels * ((bits + 7u) / 8u) : bytes::le16(*fmt, 12);
  if (channels == 0 || !fields_fit(rate, frame)) return std::nullopt;

  const Chunk& data = chunks->back();
  std::uint64_t declared = data.size;
  if (sized_apart && declared == kUnknownLength)
    if (const auto ds64 = small_chunk(file, find(*chunks, "ds64"), 16)) declared = bytes::le64(*ds64, 8);
  const std::uint64_t available = size - data.offset;
  // A recorder that never finished leaves the length unknown or 0.
  std::uint64_t length = declared == 0 || (!sized_apart && declared == kUnknownLength) ? available : std::min(declared, available);
  length -= length % frame;

  Form form;
  form.container = Container::Wav;
  form.coding = coding;
  form.bits = bits;
  form.sound_offset = data.offset;
  form.sound_length = length;
  std::string chunks_out = "fmt ";
  put_le(chunks_out, fmt->size(), 4);
  std::string fields = *fmt;
  if (samples) {
    fields.replace(8, 6, std::string());
    std::string derived;
    put_le(derived, rate * frame, 4);
    put_le(derived, frame, 2);
    fields.insert(8, derived);
  }
  chunks_out += fields;
  if (fmt->size() & 1) chunks_out += '\0';
  // A frame count means something only to a coded sound.
  if (const auto fact = form.coding == Coding::Pcm ? std::nullopt : small_chunk(file, find(*chunks, "fact"), 4)) {
    chunks_out += "fact";
    put_le(chunks_out, 4, 4);
    chunks_out.append(*fact, 0, 4);
  }
  form.head = riff_head(chunks_out, length, frame);
  return form;
}

Coding aiff_coding(bool aifc, const std::string& comm) {
  if (!aifc) return Coding::Pcm;
  if (comm.size() < 22) return Coding::Other;
  const std::string_view kind = std::string_view(comm).substr(18, 4);
  if (kind == "NONE" || kind == "twos" || kind == "sowt") return Coding::Pcm;
  if (kind == "fl32" || kind == "FL32" || kind == "fl64" || kind == "FL64") return Coding::Float;
  return Coding::Other;
}

std::optional<Form> aiff_form(const RegularFile& file, const std::string& form_head) {
  const std::uint64_t size = file.metadata().size;
  const bool aifc = bytes::starts(form_head, 8, "AIFC");
  auto chunks = probe::walk_chunks(file, size, true);
  if (!chunks || chunks->empty() || chunks->back().id_text() != "SSND" || chunks->back().size < 8) return std::nullopt;
  const auto comm = small_chunk(file, find(*chunks, "COMM"), 18);
  if (!comm) return std::nullopt;
  const auto channels = bytes::be(*comm, 0, 2);
  const auto bits = bytes::be(*comm, 6, 2);
  const auto sign_exponent = bytes::be(*comm, 8, 2);
  const auto mantissa = bytes::be(*comm, 10, 8);
  // A rate of zero, or below zero, is no rate.
  if (channels == 0 || bits == 0 || bits > 64 || (sign_exponent & 0x8000) != 0 || mantissa == 0) return std::nullopt;
  const std::uint64_t frame = channels * ((bits + 7) / 8);
  const double rate = std::round(bytes::extended(*comm, 8));
  if (!fields_fit(rate, frame)) return std::nullopt;

  const Chunk& ssnd = chunks->back();
  auto fields = bytes::read_at(file, ssnd.offset, 8);
  if (!fields) return std::nullopt;
  const std::uint64_t skip = bytes::be(*fields, 0, 4);
  const std::uint64_t start = ssnd.offset + 8 + skip;
  if (start > size) return std::nullopt;
  const std::uint64_t declared = ssnd.size >= 8 + skip ? ssnd.size - 8 - skip : 0;
  std::uint64_t length = std::min(declared, size - start);

  std::string chunks_out;
  if (aifc) {
    chunks_out += "FVER";
    put_be(chunks_out, 4, 4);
    put_be(chunks_out, 0xA2805140, 4);  // the one version of AIFF-C
  }
  chunks_out += "COMM";
  put_be(chunks_out, comm->size(), 4);
  chunks_out += *comm;
  if (comm->size() & 1) chunks_out += '\0';
  // The container's sizes are 32-bit: a sound past them is cut to fit.
  const std::uint64_t room = std::numeric_limits<std::uint32_t>::max() - (4 + chunks_out.size() + 16);
  length = std::min(length, room);
  length -= length % frame;

  Form form;
  form.container = Container::Aiff;
  form.coding = aiff_coding(aifc, *comm);
  form.bits = static_cast<std::uint16_t>(bits);
  form.sound_offset = start;
  form.sound_length = length;
  // Little-endian samples of whole bytes are a WAV's own: WebKitGTK's page
  // hangs on such an AIFC, and plays them as a WAV. (Eight-bit ones stay:
  // a WAV's eight bits are unsigned.)
  if (aifc && comm->size() >= 22 && comm->compare(18, 4, "sowt") == 0 && (bits == 16 || bits == 24 || bits == 32)) {
    std::string fmt = "fmt ";
    put_le(fmt, 16, 4);
    put_le(fmt, 1, 2);
    put_le(fmt, channels, 2);
    put_le(fmt, static_cast<std::uint64_t>(rate), 4);
    put_le(fmt, static_cast<std::uint64_t>(rate) * frame, 4);
    put_le(fmt, frame, 2);
    put_le(fmt, bits, 2);
    form.container = Container::Wav;
    form.head = riff_head(fmt, length, frame);
    return form;
  }
  form.head = "FORM";
  put_be(form.head, 4 + chunks_out.size() + 16 + length, 4);
  form.head += (aifc ? "AIFC" : "AIFF") + chunks_out + "SSND";
  put_be(form.head, 8 + length, 4);
  put_be(form.head, 0, 8);  // no offset, no block size
  return form;
}

}  // namespace

std::optional<Form> plain_form(const RegularFile& file) {
  auto head = bytes::read_at(file, 0, 12);
  if (!head) return std::nullopt;
  if ((bytes::starts(*head, 0, "RIFF") || bytes::starts(*head, 0, "RF64") || bytes::starts(*head, 0, "BW64")) &&
      bytes::starts(*head, 8, "WAVE"))
    return wav_form(file, *head);
  if (bytes::starts(*head, 0, "FORM") && (bytes::starts(*head, 8, "AIFF") || bytes::starts(*head, 8, "AIFC")))
    return aiff_form(file, *head);
  return std::nullopt;
}

}  // namespace sample_analysis::plain
