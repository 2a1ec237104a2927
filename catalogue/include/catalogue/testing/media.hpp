#pragma once
// The bytes of the built-in test catalogue's blobs: square cover pictures in
// four styles and the wide banner (PNG), the audio previews (WAV) and the
// rack files (gzip-compressed XML in the form of Live's rack presets). Every
// generator is a pure function of its arguments: no clock, file or random
// source, so the same arguments always give the same bytes. The parts that
// come before compression are public too, so that what the pictures and
// racks hold can be checked independently of the DEFLATE encoder.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace catalogue::testing {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// w − trunc(w), plus 1 when negative: always in [0, 1).
double frac(double w);
// The hue angle of a hue index, in degrees: (57 × h + 235) mod 360.
double hue_angle(std::uint64_t hue);
// One colour of a hue angle for a chroma and an offset.
Rgb hue_colour(double angle, double chroma, double offset);

struct CoverColours {
  Rgb light;
  Rgb mid;
  Rgb dark;
  bool operator==(const CoverColours&) const = default;
};
CoverColours cover_colours(std::uint64_t hue);

struct BannerEntry {
  Rgb dark;
  Rgb light;
  bool operator==(const BannerEntry&) const = default;
};
BannerEntry banner_entry(std::uint64_t hue);

enum class CoverStyle { Stripes, Rings, Circles, Bars };

// The image rows as a PNG holds them before compression: per row one filter
// byte 0, then three bytes per pixel, left to right, rows from the top.
std::string cover_rows(CoverStyle style, std::uint64_t hue, std::uint64_t variation, std::uint32_t size);
std::string banner_rows();
inline constexpr std::uint32_t kBannerWidth = 1600;
inline constexpr std::uint32_t kBannerHeight = 600;

// A truecolour 8-bit PNG of those rows: IHDR, one IDAT (zlib, level 1), IEND.
std::string png_of_rows(std::uint32_t width, std::uint32_t height, std::string_view rows);
std::string cover_png_sized(CoverStyle style, std::uint64_t hue, std::uint64_t variation, std::uint32_t size);
std::string banner_png();

enum class Processing { Dry, Wet };

inline constexpr std::uint32_t kPreviewRate = 11025;
inline constexpr std::size_t kPreviewSamples = 165375;  // exactly 15 seconds
inline constexpr std::size_t kPreviewBytes = 44 + 2 * kPreviewSamples;

// The preview's samples before they are quantised to 16 bits.
std::vector<double> preview_samples(std::uint64_t rack, std::string_view category, Processing processing);
// The preview as a mono 16-bit WAV file (not compressed).
std::string preview_wav(std::uint64_t rack, std::string_view category, Processing processing);

// A plug-in by its format's own identifier; an Audio Unit is always an
// effect ("aufx").
struct PluginId {
  struct Vst3 {
    std::array<std::int64_t, 4> words{};  // each holds one 32-bit word of the class id
    bool operator==(const Vst3&) const = default;
  };
  struct Vst2 {
    std::int64_t unique_id = 0;
    bool operator==(const Vst2&) const = default;
  };
  struct Au {
    std::int64_t subtype = 0;
    std::int64_t manufacturer = 0;
    bool operator==(const Au&) const = default;
  };
  std::variant<Vst3, Vst2, Au> value;
  bool operator==(const PluginId&) const = default;
};

inline constexpr std::int64_t kAuEffectType = 1635083896;  // "aufx"

struct Dev;

// One chain of a rack; an empty name is an unnamed chain.
struct Chain {
  std::string name;
  std::vector<Dev> devices;
};

// One device on a chain: one of Live's own (by the element name Live's files
// store it under), a plug-in, or a nested audio effect rack.
struct Dev {
  struct Live {
    std::string element;
  };
  struct Plugin {
    PluginId id;
    std::string name;
    std::string vendor;
  };
  struct Rack {
    std::string name;
    std::vector<Chain> chains;
  };
  std::variant<Live, Plugin, Rack> value;
};

// Appends `<{key} Value="{text}" />` with &, <, > and the double quotation
// mark escaped, in that order, and nothing else.
void value(std::string& out, std::string_view key, std::string_view text);
// Appends one audio effect rack preset with its chains; nested racks whole.
void group(std::string& out, std::string_view name, const std::vector<Chain>& chains);
// The rack file's XML text, on one line.
std::string rack_xml(std::string_view title, std::string_view live_version, std::string_view creator,
                     const std::vector<Chain>& chains);
// That text as a gzip member: level 6, no name, modification time 0, OS byte 19.
std::string rack_file(std::string_view title, std::string_view live_version, std::string_view creator,
                      const std::vector<Chain>& chains);

}  // namespace catalogue::testing
