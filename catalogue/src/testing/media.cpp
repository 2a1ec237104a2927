/*
 * Computes sample media in memory: cover and banner PNGs, preview WAVs and gzipped rack XML.
 * Images run from the colour functions through a per-pixel style choice into a buffer of filtered
 * rows, which is then compressed and framed as PNG chunks. Audio is first made as doubles and then
 * packed into 16-bit samples behind a WAV header. Rack XML is written by two functions that call
 * each other for nested racks, and the finished text is gzipped. Nothing is kept between calls, so
 * results depend on the arguments alone, and a zlib failure ends the process.
 */
#include "catalogue/testing/media.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <exception>

#include <fmt/format.h>

namespace catalogue::testing {

namespace {

// Rounds before clamping, so 0.5 gives 127.5 and then 128. The clamp must come before the cast,
// because converting a double outside the byte range is undefined; values below 0 or above 1
// saturate instead.
std::uint8_t channel_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0), 0.0, 255.0));
}

// Most significant byte first, the order PNG uses for lengths, dimensions and checksums. The
// little-endian writers below serve the WAV header and samples.
void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void put_le32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void put_le16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

const Bytef* bytes_of(std::string_view s) { return reinterpret_cast<const Bytef*>(s.data()); }

// The length field counts the data alone, while the CRC covers type and data together, which is
// why the two are joined first. Empty data is valid: IEND gets length 0 and a CRC over its four
// type letters.
void chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  out += typed;
  put_be32(out, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes_of(typed), static_cast<uInt>(typed.size()))));
}

// Compressing into memory only fails when zlib itself is broken or out of
// memory, which no caller could do anything about: a programming error.
[[noreturn]] void zlib_failed(const char*) { std::terminate(); }

std::string zlib_compress(std::string_view data, int level) {
  // compressBound gives the worst-case size, so the buffer cannot be too small. compress2 takes
  // size as the capacity and overwrites it with the bytes written, which the resize below uses to
  // cut the unused tail.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, bytes_of(data), static_cast<uLong>(data.size()), level) != Z_OK)
    zlib_failed("compress2");
  out.resize(size);
  return out;
}

std::string gzip(std::string_view data) {
  z_stream zs{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of the zlib ones.
  if (deflateInit2(&zs, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) zlib_failed("deflateInit2");
  gz_header header{};
  // A fixed time and system byte keep the clock and the platform out of the header, so equal input
  // gives equal bytes with the same zlib. zlib keeps a pointer to this struct, so it must live
  // until deflate has written the header.
  header.time = 0;
  header.os = 19;
  if (deflateSetHeader(&zs, &header) != Z_OK) zlib_failed("deflateSetHeader");
  // Asked for after the header is set, so that the bound can account for it. The whole result has
  // to fit, because deflate is called only once.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
  zs.next_in = const_cast<Bytef*>(bytes_of(data));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // With all input present and enough room, one Z_FINISH call completes the stream and returns
  // Z_STREAM_END; any other result means failure. The result is judged only after total_out is
  // read and deflateEnd has released the state.
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) zlib_failed("deflate");
  return out;
}

double sq(double v) { return v * v; }

// What a Bars column draws: its bar fraction and height depend on the column only.
struct BarColumn {
  // Position inside the column's slot, from 0 at its left edge up to 1. The drawing code leaves
  // both ends of this range as a gap between bars.
  double f = 0;
  // Half the bar's height as a fraction of the image, measured from the middle line: 0.4 covers y
  // from 0.1 to 0.9.
  double t = 0;
};

// x and y are the pixel's position divided by the cover size, so a pattern looks the same at any
// size. k shifts or reshapes the pattern, and bar matters to the Bars style only.
Rgb cover_pixel(CoverStyle style, const CoverColours& c, double k, double x, double y, const BarColumn& bar) {
  switch (style) {
    case CoverStyle::Stripes: {
      // Nine periods per unit along a slanted axis, each split into light, mid and dark. With k 0,
      // x 0.5 and y 0.2 the product is 4.41, its fraction 0.41, and the pixel is mid.
      const double w = frac((0.07 * k + 0.45 * y + 0.8 * x) * 9.0);
      return w < 0.2 ? c.light : w < 0.55 ? c.mid : c.dark;
    }
    case CoverStyle::Rings: {
      const double d = std::sqrt(sq(x - 0.5) + sq(y - 0.5));
      // The fraction restarts with distance from the centre, giving 14 rings per unit for k 0 and
      // 22 for k 4. The centre itself has fraction 0 and is light.
      const double w = frac((2.0 * k + 14.0) * d);
      return w < 0.18 ? c.light : w < 0.5 ? c.mid : c.dark;
    }
    case CoverStyle::Circles: {
      // Counts how many of three discs hold the pixel: none is dark, one is mid, an overlap is
      // light. The limits are squared radii (0.34, 0.15 and 0.28), which saves the square root.
      int inside = 0;
      if (sq(x - 0.68) + sq(y - (0.62 - 0.03 * k)) < 0.1156) ++inside;
      if (sq(x - 0.75) + sq(y - 0.2) < 0.0225) ++inside;
      if (sq(x - (0.3 + 0.05 * k)) + sq(y - 0.35) < 0.0784) ++inside;
      return inside == 0 ? c.dark : inside == 1 ? c.mid : c.light;
    }
    case CoverStyle::Bars: {
      const double d = std::abs(y - 0.5);
      // The bar fills the middle 56 percent of its slot. Its inner 45 percent around the middle
      // line is light and the rest mid: with a half-height of 0.4, light ends 0.18 from the
      // middle.
      if (bar.f > 0.22 && bar.f < 0.78 && bar.t > d) return d < 0.45 * bar.t ? c.light : c.mid;
      return c.dark;
    }
  }
  return c.dark;
}

// Rows with their filter bytes, filled pixel by pixel in place.
class Rows {
 public:
  // A row is one filter byte followed by three bytes per pixel. The zero fill leaves each filter
  // byte at 0, PNG's "none", and set never touches it. Widening before multiplying keeps large
  // sizes from overflowing 32 bits.
  Rows(std::uint32_t width, std::uint32_t height) : width_(width), bytes_(static_cast<std::size_t>(height) * (3 * static_cast<std::size_t>(width) + 1), '\0') {}
  void set(std::uint32_t row, std::uint32_t column, Rgb c) {
    // Skips whole rows, then the filter byte, then earlier pixels: for width 4, row 1, column 2
    // the offset is 13 + 1 + 6 = 20. Neither row nor column is checked against the size.
    char* p = bytes_.data() + static_cast<std::size_t>(row) * (3 * static_cast<std::size_t>(width_) + 1) + 1 + 3 * static_cast<std::size_t>(column);
    p[0] = static_cast<char>(c.r);
    p[1] = static_cast<char>(c.g);
    p[2] = static_cast<char>(c.b);
  }
  // Moves the buffer out, so no pixel may be set afterwards.
  std::string take() { return std::move(bytes_); }

 private:
  std::uint32_t width_;
  std::string bytes_;
};

// Works one character at a time, so an ampersand it writes is never escaped again, but one already
// in the text is. Apostrophes pass through because attributes here are written in double quotes.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Appends the preset for whichever alternative the device holds. A rack goes back through group,
// so nesting in the output follows nesting in the data. The Live element name is written unescaped
// as a tag and must be a valid XML name.
void device(std::string& out, const Dev& dev) {
  if (const auto* live = std::get_if<Dev::Live>(&dev.value)) {
    out += fmt::format("<AbletonDevicePreset><Device><{} /></Device><PresetRef /></AbletonDevicePreset>", live->element);
  } else if (const auto* rack = std::get_if<Dev::Rack>(&dev.value)) {
    group(out, rack->name, rack->chains);
  } else {
    const auto& id = std::get<Dev::Plugin>(dev.value).id;
    if (const auto* v3 = std::get_if<PluginId::Vst3>(&id.value)) {
      out += "<Vst3Preset><Uid>";
      // The four words of the identifier become four numbered elements, Fields.0 to Fields.3, in
      // stored order.
      for (std::size_t i = 0; i < 4; ++i) value(out, fmt::format("Fields.{}", i), std::to_string(v3->words[i]));
      out += "</Uid>";
      value(out, "DeviceType", "2");
      value(out, "Name", "");
      out += "<ProcessorState /><ControllerState /><PresetRef /></Vst3Preset>";
    } else if (const auto* v2 = std::get_if<PluginId::Vst2>(&id.value)) {
      out += "<VstPreset>";
      value(out, "UniqueId", std::to_string(v2->unique_id));
      value(out, "Name", "");
      out += "<Buffer /><PresetRef /></VstPreset>";
    } else {
      const auto& au = std::get<PluginId::Au>(id.value);
      out += "<AuPreset>";
      value(out, "Type", std::to_string(kAuEffectType));
      value(out, "SubType", std::to_string(au.subtype));
      value(out, "Manufacturer", std::to_string(au.manufacturer));
      value(out, "Name", "");
      out += "<Buffer /><PresetRef /></AuPreset>";
    }
  }
}

}  // namespace

double frac(double w) {
  // trunc rounds towards zero, so a negative input leaves a negative fraction and needs the added
  // 1: -0.25 becomes 0.75.
  const double f = w - std::trunc(w);
  return f < 0.0 ? f + 1.0 : f;
}

// Steps of 57 degrees set neighbouring hues well apart: 0 gives 235, 1 gives 292, and 3 gives 406,
// wrapped to 46. The sequence repeats after 120 hues.
double hue_angle(std::uint64_t hue) { return std::fmod(57.0 * static_cast<double>(hue) + 235.0, 360.0); }

// Expects an angle from 0 up to 360. The 60-degree sector picks which channel gets the full chroma
// and which the partial x; offset then lifts all three. For angle 235, chroma 0.2975 and offset
// 0.5525 the sector is 3, x is about 0.025, and the bytes are 141, 147 and 217.
Rgb hue_colour(double angle, double chroma, double offset) {
  const double h = angle / 60.0;
  const double h_mod_2 = h - 2.0 * std::trunc(h / 2.0);
  const double x = chroma * (1.0 - std::abs(h_mod_2 - 1.0));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  return {channel_byte(r + offset), channel_byte(g + offset), channel_byte(b + offset)};
}

CoverColours cover_colours(std::uint64_t hue) {
  const double a = hue_angle(hue);
  // The offset is the weakest channel and offset plus chroma the strongest, so the three shades
  // peak at 0.85, 0.55 and 0.22 while sharing one hue.
  return {hue_colour(a, 0.2975, 0.5525), hue_colour(a, 0.3025, 0.2475), hue_colour(a, 0.121, 0.099)};
}

BannerEntry banner_entry(std::uint64_t hue) {
  const double a = hue_angle(hue);
  return {hue_colour(a, 0.231, 0.189), hue_colour(a, 0.32, 0.48)};
}

std::string cover_rows(CoverStyle style, std::uint64_t hue, std::uint64_t variation, std::uint32_t size) {
  const CoverColours colours = cover_colours(hue);
  // Only five variations differ: 5 draws the same cover as 0.
  const double k = static_cast<double>(variation % 5);
  const double n = size;
  // Stays empty for the other styles, which then get the shared blank column. For Bars, the sine
  // and power run once per column instead of once per pixel.
  std::vector<BarColumn> bars(style == CoverStyle::Bars ? size : 0);
  for (std::uint32_t c = 0; c < bars.size(); ++c) {
    const double x = c / n;
    const double b = std::floor(16.0 * x);
    // Sixteen slots span the width. At size 64, column 10 gives 2.5: slot 2, position 0.5. The
    // sine is moved into 0 to 1 before the power, so its base is never negative, and half-heights
    // stay between 0.18 and 0.5; slot 2 with k 0 gets about 0.26.
    bars[c] = {16.0 * x - b, std::pow(std::sin(0.9 * k + 1.7 * b) * 0.5 + 0.5, 1.4) * 0.32 + 0.18};
  }
  const BarColumn none;
  Rows rows(size, size);
  for (std::uint32_t r = 0; r < size; ++r)
    for (std::uint32_t c = 0; c < size; ++c) rows.set(r, c, cover_pixel(style, colours, k, c / n, r / n, bars.empty() ? none : bars[c]));
  return rows.take();
}

std::string banner_rows() {
  std::array<BannerEntry, 8> palette{};
  for (std::uint64_t i = 0; i < palette.size(); ++i) palette[i] = banner_entry(i);
  constexpr Rgb background{18, 18, 20};
  struct Column {
    double f = 0;
    double t = 0;
    // Points into the local palette, which outlives the columns.
    const BannerEntry* entry = nullptr;
  };
  std::vector<Column> columns(kBannerWidth);
  for (std::uint32_t c = 0; c < kBannerWidth; ++c) {
    const double u = c / 1600.0;
    const double s = 96.0 * u;
    const double b = std::floor(s);
    // The same scheme with 96 slots and half-heights between 0.06 and 0.40. The palette changes
    // every 200 columns: column 500 gives 2.5 and so entry 2. The remainder keeps the index inside
    // the palette.
    columns[c] = {s - b, std::pow(std::cos(0.11 * b + 1.3) * std::sin(0.37 * b) * 0.5 + 0.5, 1.6) * 0.34 + 0.06,
                  &palette[static_cast<std::size_t>(8.0 * u) % 8]};
  }
  Rows rows(kBannerWidth, kBannerHeight);
  for (std::uint32_t r = 0; r < kBannerHeight; ++r) {
    const double d = std::abs(r / 600.0 - 0.5);
    for (std::uint32_t c = 0; c < kBannerWidth; ++c) {
      const Column& col = columns[c];
      rows.set(r, c, col.f > 0.2 && col.f < 0.8 && col.t > d ? (0.4 * col.t > d ? col.entry->light : col.entry->dark) : background);
    }
  }
  return rows.take();
}

// rows must already hold height rows of 1 + 3 * width bytes, as Rows lays them out; nothing here
// checks that.
std::string png_of_rows(std::uint32_t width, std::uint32_t height, std::string_view rows) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // The explicit length is needed because the text contains zero bytes, which would otherwise end
  // it after two.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, truecolour, deflate, no filter method, no interlace
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", zlib_compress(rows, 1));
  chunk(out, "IEND", {});
  return out;
}

std::string cover_png_sized(CoverStyle style, std::uint64_t hue, std::uint64_t variation, std::uint32_t size) {
  return png_of_rows(size, size, cover_rows(style, hue, variation, size));
}

std::string banner_png() { return png_of_rows(kBannerWidth, kBannerHeight, banner_rows()); }

std::vector<double> preview_samples(std::uint64_t rack, std::string_view category, Processing processing) {
  constexpr std::size_t kNote = 2756;
  constexpr std::array<int, 6> kIntervals = {0, 3, 5, 7, 10, 12};
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  std::vector<double> s(kPreviewSamples, 0.0);
  // Raises 196 Hz by zero to six semitones: rack 12 gives five semitones, about 261.6 Hz.
  const double base = 196.0 * std::pow(2.0, static_cast<double>(rack % 7) / 12.0);
  // A note's sound depends only on its interval: each of the six is computed
  // once and added wherever a note of it starts.
  std::array<std::vector<double>, kIntervals.size()> notes;
  for (std::uint64_t j = 0; j <= 60; ++j) {
    const std::size_t start = kNote * j;
    // Cuts the last note at the end of the buffer. The subtraction is unsigned, so kPreviewSamples
    // must be at least 165360, the start of note 60.
    const std::size_t length = std::min(kNote, kPreviewSamples - start);
    // As 7 leaves remainder 1 on division by 6, the notes walk through the intervals in order:
    // rack 4 plays entries 4, 5, 0 and so on.
    const std::size_t which = (rack + 7 * j) % 6;
    auto& note = notes[which];
    if (note.empty()) {
      const double freq = base * std::pow(2.0, kIntervals[which] / 12.0);
      note.resize(kNote);
      for (std::size_t k = 0; k < kNote; ++k) {
        const double t = static_cast<double>(k) / kPreviewRate;
        // A decaying sine that starts at zero, so a note begins without a jump. Notes start
        // exactly one note length apart and do not overlap, which keeps the dry signal within
        // 0.28.
        note[k] = 0.28 * std::exp(-9.0 * t) * std::sin(kTwoPi * freq * t);
      }
    }
    for (std::size_t k = 0; k < length; ++k) s[start + k] += note[k];
  }
  if (processing == Processing::Dry) return s;
  constexpr std::size_t kEcho = 3417;
  // Runs forwards in place, so the sample read already carries its own echo and the repeats fade
  // as 0.45, 0.2025 and so on. Going backwards would give a single echo. The sum stays below 0.28
  // / 0.55, about 0.51.
  for (std::size_t q = kEcho; q < s.size(); ++q) s[q] += 0.45 * s[q - kEcho];
  if (category == "weird") {
    for (std::size_t q = 0; q < s.size(); ++q) s[q] *= std::sin(kTwoPi * 30.0 * static_cast<double>(q) / kPreviewRate);
  } else if (category == "distortion") {
    // tanh bends loud samples and bounds the result to 0.6 either way: 0.28 becomes about 0.41.
    for (double& x : s) x = std::tanh(3.0 * x) * 0.6;
  } else {
    for (double& x : s) x *= 0.7;
  }
  return s;
}

std::string preview_wav(std::uint64_t rack, std::string_view category, Processing processing) {
  const auto samples = preview_samples(rack, category, processing);
  std::string out;
  out.reserve(kPreviewBytes);
  out += "RIFF";
  // RIFF counts what follows its first eight bytes. The header written here is 44 bytes, so
  // kPreviewBytes has to equal 44 plus two bytes per sample.
  put_le32(out, static_cast<std::uint32_t>(kPreviewBytes - 8));
  out += "WAVEfmt ";
  put_le32(out, 16);
  put_le16(out, 1);  // PCM
  put_le16(out, 1);  // mono
  put_le32(out, kPreviewRate);
  // Bytes per second: one channel of two-byte samples. The next two fields give the bytes per
  // frame and the bits per sample.
  put_le32(out, kPreviewRate * 2);
  put_le16(out, 2);
  put_le16(out, 16);
  out += "data";
  put_le32(out, static_cast<std::uint32_t>(2 * kPreviewSamples));
  for (const double x : samples) {
    // Clamping first keeps the product inside the 16-bit range. trunc drops the fraction towards
    // zero, so 0.5 becomes 16383 and -0.5 becomes -16383.
    const auto v = static_cast<std::int16_t>(std::trunc(std::clamp(x, -1.0, 1.0) * 32767.0));
    put_le16(out, static_cast<std::uint16_t>(v));
  }
  return out;
}

// Only the text is escaped. The key is written as it stands and must be a valid element name.
void value(std::string& out, std::string_view key, std::string_view text) {
  out += '<';
  out += key;
  out += " Value=\"";
  out += escaped(text);
  out += "\" />";
}

// Writes one rack and, through device, any racks nested in its chains. A rack without chains, or a
// chain without devices, still gets its empty enclosing elements.
void group(std::string& out, std::string_view name, const std::vector<Chain>& chains) {
  out += "<GroupDevicePreset>";
  value(out, "OverwriteProtectionNumber", "3075");
  out += "<Device><AudioEffectGroupDevice>";
  value(out, "UserName", name);
  out += "</AudioEffectGroupDevice></Device><PresetRef /><BranchPresets>";
  for (const Chain& chain : chains) {
    out += "<AudioEffectBranchPreset>";
    value(out, "Name", chain.name);
    out += "<DevicePresets>";
    for (const Dev& d : chain.devices) device(out, d);
    out += "</DevicePresets></AudioEffectBranchPreset>";
  }
  out += "</BranchPresets><ReturnBranchPresets /></GroupDevicePreset>";
}

// The title is escaped on its way through group, where it becomes the outermost rack's UserName.
std::string rack_xml(std::string_view title, std::string_view live_version, std::string_view creator,
                     const std::vector<Chain>& chains) {
  // The version and the creator are the program's own constant texts, written as they are.
  std::string out = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Ableton MajorVersion=\"5\" MinorVersion=\"{}\" "
      "SchemaChangeCount=\"1\" Creator=\"{}\">",
      live_version, creator);
  group(out, title, chains);
  out += "</Ableton>";
  return out;
}

std::string rack_file(std::string_view title, std::string_view live_version, std::string_view creator,
                      const std::vector<Chain>& chains) {
  return gzip(rack_xml(title, live_version, creator, chains));
}

}  // namespace catalogue::testing
