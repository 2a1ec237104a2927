#pragma once
// The plain form of a WAV or AIFF file: a new header holding only the chunks
// a player needs (the format, a compressed WAV's frame count, the sound
// chunk's header), then the file's own sound bytes, read from where they lie.
// Sample-pack tools put chunks around the sound (cue lists, labels, loop and
// instrument data, tags) that some players mishandle: WebKitGTK's page
// process dies on a WAV's empty "adtl" list. The plain form leaves them all
// out. Nothing is written: a caller sends the head, then the sound's bytes.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::fs {
class RegularFile;
}

namespace sample_analysis::plain {

// What the format chunk says the sound is.
enum class Coding {
  Pcm,    // integer samples
  Float,  // IEEE floating-point samples
  Other,  // compressed, or a codec this reader does not name
};

enum class Container { Wav, Aiff };

struct Form {
  Container container = Container::Wav;  // of the form: an AIFC of little-endian samples becomes a WAV
  Coding coding = Coding::Other;
  std::uint16_t bits = 0;          // of each sample, as the format chunk says
  std::string head;                // the new header, ending with the sound chunk's header
  std::uint64_t sound_offset = 0;  // where the sound's bytes begin in the file
  std::uint64_t sound_length = 0;  // how many of them the form carries

  std::uint64_t size() const { return head.size() + sound_length; }
};

// The plain form of a RIFF, RF64 or BW64 WAVE file, or of a FORM AIFF or AIFC
// file. The sound chunk is cut to what the file holds (a size past the end, or
// the "unknown length" of a recorder that never finished, reads to the end)
// and to whole frames. None when the file is neither, or has no format chunk
// with channels, a rate and a frame size, or no sound chunk after it.
std::optional<Form> plain_form(const platform::fs::RegularFile& file);

}  // namespace sample_analysis::plain
