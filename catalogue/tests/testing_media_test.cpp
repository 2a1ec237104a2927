// The built-in test catalogue's pictures, previews and rack files: colour
// tables, byte layouts read back by libpng, zlib and the preset reader, and
// digests of what the generators compute before compression.
#include "catalogue/testing/media.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "als_core/preset_file.hpp"
#include "catalogue/testing.hpp"
#include "library/installs/chains.hpp"
#include "testing/temp_dir.hpp"

namespace catalogue::testing {
namespace {

std::string digest(std::string_view bytes) {
  return library::chains::hex_digest({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Reads PNG's numbers, which have the highest byte first. The cast matters where char is signed: a
// byte such as 0x89 would otherwise turn negative and set all the bits above it.
std::uint32_t be32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
// Reads n bytes, at most four, with the lowest first, as WAV stores them. It starts at the last
// byte, so 11 2B 00 00 gives 0x2B11, which is 11025.
std::uint32_t le(std::string_view s, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Adding 16 to MAX_WBITS makes zlib expect a gzip wrapper and check its CRC and length. The output
// buffer is a fixed 1 MiB, and anything longer would not reach Z_STREAM_END in the single inflate
// call.
std::string gunzip(std::string_view gz) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, MAX_WBITS + 16), Z_OK);
  std::string out(1 << 20, '\0');
  // zlib declares its input pointer without const, though inflate only reads from it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// Returns a reference into rack_table itself and not a copy, which index_of relies on.
const Spec& rack_named(std::string_view id) {
  for (const auto& r : rack_table())
    if (r.id == id) return r;
  throw std::out_of_range(std::string(id));
}
// Subtracts the table's start from the entry's address, so rack_table has to return the same
// storage on both calls.
std::size_t index_of(std::string_view id) { return static_cast<std::size_t>(&rack_named(id) - rack_table().data()); }

TEST(TestMedia, HueColours) {
  // Each angle is 57 degrees on from the last, wrapped at 360: 349 + 57 = 406 gives 46.
  const std::vector<double> angles = {235, 292, 349, 46, 103, 160, 217, 274};
  for (std::uint64_t h = 0; h < angles.size(); ++h) EXPECT_DOUBLE_EQ(hue_angle(h), angles[h]) << h;
  EXPECT_EQ(cover_colours(0), (CoverColours{{141, 147, 217}, {63, 70, 140}, {25, 28, 56}}));
  // The largest and smallest channels of each colour, 217 and 141, 140 and 63, 56 and 25, are the
  // same as for hue 0. Only the hue turns, not the strength or lightness.
  EXPECT_EQ(cover_colours(7), (CoverColours{{184, 141, 217}, {107, 63, 140}, {43, 25, 56}}));
  EXPECT_EQ(banner_entry(0), (BannerEntry{{48, 53, 107}, {122, 129, 204}}));
  // The fraction is measured from the whole number below, so it is never negative: -0.25 lies 0.75
  // above -1. Plain truncation would give -0.25.
  const std::vector<std::pair<double, double>> fracs = {{2.25, 0.25}, {-0.25, 0.75}, {-3.5, 0.5}, {-2.0, 0.0}, {0.0, 0.0}};
  for (const auto& [w, want] : fracs) EXPECT_DOUBLE_EQ(frac(w), want) << w;
}

// When the picture cannot be opened, the sizes stay 0 and warning holds libpng's message. An empty
// warning means libpng reported nothing.
struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_uint_32 format = 0;
  std::string pixels;
  std::string warning;
};

// Read by libpng itself, as RGB, with its own CRC checks.
Decoded decode(const std::string& png) {
  png_image image;
  // libpng's simplified reader requires a zeroed structure with the version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    d.warning = image.message;
    return d;
  }
  // Taken before the next line overwrites it with the wanted output format. Read afterwards, it
  // would be RGB for every picture.
  d.format = image.format;
  image.format = PNG_FORMAT_RGB;
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  // A stride of 0 means rows follow each other without gaps, as pixel expects.
  if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr)) d.warning = image.message;
  // A mere warning does not make the read fail, so it is picked up separately.
  if (image.warning_or_error != 0) d.warning = image.message;
  d.width = image.width;
  d.height = image.height;
  return d;
}

// Rows are packed at three bytes a pixel: at width 320, pixel (1, 2) starts at (2 * 320 + 1) * 3 =
// 1923. Both x and y have to lie inside the picture.
Rgb pixel(const Decoded& d, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * d.width + x) * 3;
  return {static_cast<std::uint8_t>(d.pixels[at]), static_cast<std::uint8_t>(d.pixels[at + 1]),
          static_cast<std::uint8_t>(d.pixels[at + 2])};
}

TEST(TestMedia, PicturesAreValidPngs) {
  struct Case {
    std::string png;
    std::uint32_t width, height;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, Rgb>> pixels;
  };
  const auto c0 = cover_colours(0);
  const std::vector<Case> cases = {
      // Stripes start light in the corner; Bars are dark between bars and light at their middle.
      {cover_png_sized(CoverStyle::Stripes, 0, 0, 320), 320, 320, {{0, 0, c0.light}}},
      {cover_png_sized(CoverStyle::Bars, 0, 0, 600), 600, 600, {{0, 0, c0.dark}, {18, 300, c0.light}}},
      {banner_png(), 1600, 600, {{0, 0, {18, 18, 20}}, {0, 599, {18, 18, 20}}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR, exactly one IDAT, IEND.
    std::vector<std::string> chunks;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next one starts
    // 12 plus the length further on. IHDR has 13 bytes of data, which leads from offset 8 to 33.
    for (std::size_t at = 8; at + 8 <= c.png.size(); at += 12 + be32(c.png, at)) chunks.push_back(c.png.substr(at + 4, 4));
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // These bytes follow the width and height: 8 bits a channel, colour type 2 for RGB, then
    // compression, filter and interlacing all 0. The explicit length keeps the zero bytes, at
    // which a plain literal would end.
    EXPECT_EQ(c.png.substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));
    const auto d = decode(c.png);
    EXPECT_EQ(d.warning, "");
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    for (const auto& [x, y, want] : c.pixels) EXPECT_EQ(pixel(d, x, y), want) << x << "," << y;
  }
  // A flipped byte is caught by the chunk's CRC.
  std::string broken = cases[0].png;
  // Offset 20 is the top byte of the height inside IHDR. The CRC stored after that chunk no longer
  // fits.
  broken[20] ^= 1;
  EXPECT_NE(decode(broken).warning, "");
}

TEST(TestMedia, PreviewsAreFifteenSecondWavs) {
  const std::string wav = preview_wav(index_of("plate-70"), "space", Processing::Dry);
  // 15 seconds at 11025 samples a second are 165375 samples of two bytes, 330750 in all, plus a
  // 44-byte header.
  ASSERT_EQ(wav.size(), 330794u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // RIFF counts what follows this field, so it is the file size less 8.
  EXPECT_EQ(le(wav, 4, 4), 330786u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(wav, 16, 4), 16u);
  // Format 1 is plain PCM and the next field is one channel. The byte rate below follows from
  // both: 11025 samples * 2 bytes = 22050.
  EXPECT_EQ(le(wav, 20, 2), 1u);
  EXPECT_EQ(le(wav, 22, 2), 1u);
  EXPECT_EQ(le(wav, 24, 4), 11025u);
  EXPECT_EQ(le(wav, 28, 4), 22050u);
  EXPECT_EQ(le(wav, 32, 2), 2u);
  EXPECT_EQ(le(wav, 34, 2), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le(wav, 40, 4), 330750u);
  EXPECT_EQ(le(wav, 44, 2), 0u);  // sin 0

  const auto wet = preview_samples(index_of("bitter-drive"), "distortion", Processing::Wet);
  ASSERT_EQ(wet.size(), kPreviewSamples);
  double peak = 0;
  for (const double x : wet) peak = std::max(peak, std::abs(x));
  // Measured on the samples before they become 16-bit numbers. The upper bound leaves room below
  // full scale at 1.0, and the lower one catches a preview that has gone nearly silent.
  EXPECT_LE(peak, 0.6);
  EXPECT_GT(peak, 0.3);
  EXPECT_NE(preview_wav(0, "vocals", Processing::Wet), preview_wav(0, "vocals", Processing::Dry));
  // An unknown category still produces a sound, different from the one for vocals.
  EXPECT_NE(preview_wav(0, "weird", Processing::Wet), preview_wav(0, "vocals", Processing::Wet));
}

TEST(TestMedia, ValuesAreEscapedInTheirAttribute) {
  std::string out;
  // value appends to the string it is given. The ampersand must not be replaced after the other
  // characters, or the ones in their entities would be escaped a second time. An apostrophe can
  // stay, as the attribute is in double quotes.
  value(out, "Name", "Tom & \"Jerry\" <b>'s</b>");
  EXPECT_EQ(out, "<Name Value=\"Tom &amp; &quot;Jerry&quot; &lt;b&gt;'s&lt;/b&gt;\" />");
  std::string rack;
  // Rack and chain names reach the XML by separate elements, so each is checked for escaping. The
  // chain has no devices, which is allowed.
  group(rack, "A&B", {Chain{"x<y", {}}});
  EXPECT_NE(rack.find("<UserName Value=\"A&amp;B\" />"), std::string::npos);
  EXPECT_NE(rack.find("<Name Value=\"x&lt;y\" />"), std::string::npos);
}

TEST(TestMedia, RackFiles) {
  const Spec& plate = rack_named("plate-70");
  const std::string gz = rack_file(plate.title, plate.live_version, plate.creator, plate.chains);
  // 18 bytes is a 10-byte gzip header plus an 8-byte trailer, the least that the reads below can
  // work on.
  ASSERT_GE(gz.size(), 18u);
  // The four bytes after the flags are the modification time. They are zero, since a real time
  // would change the file's digest on each build.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x13", 10));
  const std::string xml = gunzip(gz);
  EXPECT_EQ(xml, rack_xml(plate.title, plate.live_version, plate.creator, plate.chains));
  EXPECT_EQ(xml.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  // The XML declaration is 38 characters long. Comparing everything from there to the first preset
  // shows that nothing but the root element comes between them.
  EXPECT_EQ(xml.substr(38, xml.find("<GroupDevicePreset>") - 38),
            "<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12300\" SchemaChangeCount=\"1\" Creator=\"Ableton Live 12.3\">");
  EXPECT_NE(xml.find("<AudioEffectBranchPreset><Name Value=\"\" /><DevicePresets><AbletonDevicePreset><Device><Reverb />"
                     "</Device><PresetRef /></AbletonDevicePreset><AbletonDevicePreset><Device><Eq8 /></Device><PresetRef />"
                     "</AbletonDevicePreset></DevicePresets></AudioEffectBranchPreset></BranchPresets>"),
            std::string::npos);
  EXPECT_TRUE(xml.ends_with("</GroupDevicePreset></Ableton>"));
  // The searches for long stretches of XML work only because elements follow each other without
  // line breaks.
  EXPECT_EQ(xml.find('\n'), std::string::npos);

  // A nested rack is a whole preset in its chain's device list, two deep in "alien-formant".
  const Spec& alien = rack_named("alien-formant");
  const std::string nested = rack_xml(alien.title, alien.live_version, alien.creator, alien.chains);
  std::size_t groups = 0;
  for (std::size_t at = nested.find("<GroupDevicePreset>"); at != std::string::npos; at = nested.find("<GroupDevicePreset>", at + 1))
    ++groups;
  // One for the rack itself, one for Formant and one for Inner inside it.
  EXPECT_EQ(groups, 3u);
  EXPECT_NE(nested.find("<DevicePresets><GroupDevicePreset><OverwriteProtectionNumber Value=\"3075\" /><Device><AudioEffectGroupDevice>"
                        "<UserName Value=\"Inner\" />"),
            std::string::npos);

  // Every rack reads back as an audio effect rack.
  testing_support::TempDir dir;
  for (const auto& r : rack_table()) {
    const auto path = dir.path() / (r.id + ".adg");
    // The stream is a temporary that closes at the end of the statement, so the preset reader
    // finds the complete file.
    std::ofstream(path, std::ios::binary) << rack_file(r.title, r.live_version, r.creator, r.chains);
    const auto read = als_core::preset_file::read(path);
    ASSERT_TRUE(read.has_value()) << r.id;
    EXPECT_EQ(read->kind, (als_core::preset_file::PresetKind{als_core::preset_file::PresetKind::Rack{als_core::preset_file::RackKind::AudioEffect}}))
        << r.id;
    EXPECT_EQ(read->creator, r.creator) << r.id;
    EXPECT_EQ(read->minor_version, r.live_version) << r.id;
  }
}

TEST(TestMedia, SameArgumentsSameBytesAndPinnedContent) {
  const Spec& plate = rack_named("plate-70");
  // Covers, rack files and previews depend on their arguments alone. Blobs are addressed by
  // digest, so a clock or random number in any of them would move its address between builds.
  EXPECT_EQ(cover_png_sized(CoverStyle::Rings, 3, 11, 320), cover_png_sized(CoverStyle::Rings, 3, 11, 320));
  EXPECT_EQ(rack_file(plate.title, plate.live_version, plate.creator, plate.chains),
            rack_file(plate.title, plate.live_version, plate.creator, plate.chains));
  EXPECT_EQ(preview_wav(4, "space", Processing::Wet), preview_wav(4, "space", Processing::Wet));
  // What the generators make before compression; a change of any of them shows here.
  EXPECT_EQ(digest(cover_rows(CoverStyle::Circles, 2, 6, 320)), "3dcb9e0a3c18ca22b9702c3a1e523474f2c5440fe8c132b2c4577728b0cc933e");
  // Different zlib builds may compress the same input to different valid bytes, so the digest
  // covers the rows and not the finished PNG.
  EXPECT_EQ(digest(banner_rows()), "38b84123e63716b6e7ea48e0397dc28912b0d475bc886f7adfa00aa083cab999");
  // A WAV is not compressed, so the whole file can be pinned.
  EXPECT_EQ(digest(preview_wav(index_of("cathedral-tail"), "space", Processing::Wet)), "88682236454b4b745007097451abdeeab9110ee936b2f51d5fd5fba168431948");
  const Spec& choir = rack_named("choir-air");
  EXPECT_EQ(digest(rack_xml(choir.title, choir.live_version, choir.creator, choir.chains)), "d88159df33705ff417011655dd080bd3a7ced5ea859a9fe4b0c6e43e7e1ab2a0");
}

// A cover, the banner and a processed preview in the build folder, to look at and listen to.
TEST(TestMedia, WritesSamplesToLookAtAndHear) {
  // Written under the working folder and not a TempDir, so the files are still there after the
  // run. A later run overwrites them.
  const auto out = std::filesystem::current_path() / "test-catalogue-media";
  std::filesystem::create_directories(out);
  std::ofstream(out / "cover-circles.png", std::ios::binary) << cover_png_sized(CoverStyle::Circles, 2, 6, 320);
  std::ofstream(out / "cover-bars.png", std::ios::binary) << cover_png_sized(CoverStyle::Bars, 4, 4, 600);
  std::ofstream(out / "banner.png", std::ios::binary) << banner_png();
  std::ofstream(out / "preview-wet.wav", std::ios::binary) << preview_wav(index_of("cathedral-tail"), "space", Processing::Wet);
  EXPECT_TRUE(std::filesystem::exists(out / "banner.png"));
}

}  // namespace
}  // namespace catalogue::testing
