#pragma once
// Reading the first bytes of preset files into a PresetHeader: VST 2
// programs and banks, VST 3 presets, Audio Unit presets and Live's own
// device presets. Every parser reads a bounded prefix, trusts no offset or
// size it finds, and gives nothing for a short, damaged or strange file.
// Byte lists are std::string / std::string_view holding raw bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PresetHeader.hpp"

namespace ZuvirCore {

// Four-character codes as text: four printable ASCII bytes as they are,
// anything else as "#" and eight upper-case hexadecimal digits.
struct FourCC {
  // Most significant byte first.
  static std::string string(std::uint32_t code);
  // Exactly four bytes; any other length gives the empty text.
  static std::string string(std::string_view bytes);
};

struct PresetParser {
  // Given an offset and a count, the bytes read there (possibly fewer, or
  // none past the end). Never moves a file position.
  using ReadFunction = std::function<std::string(std::int64_t offset, std::int64_t count)>;

  struct ClassCodes {
    std::optional<std::string> code;
    std::optional<std::string> manufacturer;
    bool operator==(const ClassCodes&) const = default;
  };

  struct RootChild {
    std::string tag;        // the first element inside <Ableton …>
    std::string_view rest;  // the text after that name (a view into the input)
  };

  struct LiveDevice {
    std::string name;
    ItemRole role;
  };

  static constexpr std::size_t maxAdvInput = 65536;
  static constexpr std::size_t maxAdvOutput = 262144;
  static constexpr std::size_t maxAupresetInput = 2'000'000;
  static constexpr std::size_t fxpInput = 64;
  // A rack names its kind a few hundred bytes into its XML: a small prefix
  // of the file, inflated to a small window, holds it.
  static constexpr std::size_t maxAdgInput = 16384;
  static constexpr std::size_t maxAdgOutput = 16384;

  // VST 2 program or bank: the first 64 bytes.
  static std::optional<PresetHeader> fxp(std::string_view bytes);
  // VST 3 preset, read through `read` (48 bytes, the chunk list, the Info chunk).
  static std::optional<PresetHeader> vstpreset(const ReadFunction& read);
  // Audio Unit preset: the first 2,000,000 bytes, any property-list form.
  static std::optional<PresetHeader> aupreset(std::string_view bytes);

  // The plug-in code (and maker code) a VST 3 class id carries, if any.
  static ClassCodes decodeClassID(std::string_view classID);
  // Pairs of hexadecimal digits as bytes; empty when a pair is no number.
  static std::string hexBytes(std::string_view text);
  // Little-endian integers; -1 and 0 when the bytes are too few.
  static std::int64_t int64LE(std::string_view bytes, std::size_t at);
  static std::uint32_t uint32LE(std::string_view bytes, std::size_t at);
  // The text of the "Info" chunk of a VST 3 preset's chunk list.
  static std::optional<std::string> infoChunk(const ReadFunction& read, std::int64_t listOffset);
  // An attribute's value in VST 3 meta information (either quote form).
  static std::optional<std::string> xmlAttribute(std::string_view id, std::string_view text);
  static std::optional<ItemRole> vst3Role(std::string_view category);
  static std::optional<ItemRole> auRole(std::string_view type);

  // Live device presets: plain or gzipped XML (the first 65,536 bytes),
  // inflated to at most `maxOutput` bytes.
  static std::optional<PresetHeader> adv(std::string_view bytes, std::size_t maxOutput = maxAdvOutput);
  // What a gzip member's DEFLATE body inflates to, up to `maxOutput` bytes;
  // a cut or damaged body keeps what came before the damage.
  static std::optional<std::string> inflateGzipPrefix(std::string_view bytes, std::size_t maxOutput);
  static std::optional<RootChild> rootChild(std::string_view text);
  // The cleaned "Value" attribute of the first `<element Value="…"`.
  static std::optional<std::string> valueAttribute(std::string_view element, std::string_view text);
  // The name of the Max device file (".amxd", any case) a text refers to.
  static std::optional<std::string> maxDeviceName(std::string_view text);
  static std::optional<PresetHeader> liveDevice(std::string_view text);
  // Racks (".adg"): plain or gzipped XML whose first group device element
  // (instrument, drum, audio effect or MIDI effect rack) gives the role; the
  // header holds only that role. Nothing for a file that is no Live rack.
  static std::optional<PresetHeader> adg(std::string_view bytes, std::size_t maxOutput = maxAdgOutput);
  static std::optional<ItemRole> rackRole(std::string_view text);
  // Element name of each of Live's devices → display name and role (42).
  static const std::map<std::string, LiveDevice, std::less<>>& liveDevices();

  // Values read from preset XML: five entities decoded, blanks and tabs
  // trimmed, cut to 256 scalars; empty gives nothing.
  static std::optional<std::string> cleaned(std::string_view value);
};

}  // namespace ZuvirCore
