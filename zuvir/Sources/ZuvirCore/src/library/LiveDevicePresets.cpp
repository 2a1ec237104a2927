// Live's own device presets: gzipped XML whose first element inside the root
// names the device, a Max device or a wrapped plug-in.
#include <re2/re2.h>
#include <zlib.h>

#include "library/TextScan.hpp"
#include "ZuvirCore/ByteScan.hpp"
#include "ZuvirCore/PresetParser.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

// Bytes of text in which rootChild must find the root element and the whole name of its first
// child.
constexpr std::size_t kRootWindow = 4096;
constexpr std::size_t kPluginInfoWindow = 8192;  // characters

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

using TextScan::firstMatch;
using TextScan::isNameByte;
using TextScan::quiet;

// The text between a match's first double quote and its last character.
std::string_view quoted(std::string_view match) {
  // The match must hold an opening quote and end with the closing one. For Value="a.amxd", 14
  // bytes with the quote at 6, this takes 6 bytes from 7, which is a.amxd.
  const std::size_t open = match.find('"');
  return match.substr(open + 1, match.size() - open - 2);
}

// The first `count` Unicode scalars of valid UTF-8 text.
std::string_view firstScalars(std::string_view text, std::size_t count) {
  std::size_t scalars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore falls
    // on the lead byte of the next character and never splits one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (scalars == count) return text.substr(0, i);
    ++scalars;
  }
  return text;
}

}  // namespace

// Keys are the element names found in the XML and values hold the name to show with its role. Two
// keys may share one name, as AutoFilter and AutoFilter2 do. The table is built on the first call
// and shared from then on.
const std::map<std::string, PresetParser::LiveDevice, std::less<>>& PresetParser::liveDevices() {
  using R = ItemRole;
  static const std::map<std::string, LiveDevice, std::less<>> table = {
      {"Operator", {"Operator", R::instrument}},
      {"UltraAnalog", {"Analog", R::instrument}},
      {"InstrumentVector", {"Wavetable", R::instrument}},
      {"OriginalSimpler", {"Simpler", R::instrument}},
      {"MultiSampler", {"Sampler", R::instrument}},
      {"Collision", {"Collision", R::instrument}},
      {"LoungeLizard", {"Electric", R::instrument}},
      {"StringStudio", {"Tension", R::instrument}},
      {"Eq8", {"EQ Eight", R::effect}},
      {"AutoFilter", {"Auto Filter", R::effect}},
      {"AutoFilter2", {"Auto Filter", R::effect}},
      {"AutoPan", {"Auto Pan", R::effect}},
      {"BeatRepeat", {"Beat Repeat", R::effect}},
      {"Cabinet", {"Cabinet", R::effect}},
      {"Amp", {"Amp", R::effect}},
      {"Compressor2", {"Compressor", R::effect}},
      {"Corpus", {"Corpus", R::effect}},
      {"Delay", {"Delay", R::effect}},
      {"DrumBuss", {"Drum Buss", R::effect}},
      {"Echo", {"Echo", R::effect}},
      {"Erosion", {"Erosion", R::effect}},
      {"FilterDelay", {"Filter Delay", R::effect}},
      {"FrequencyShifter", {"Frequency Shifter", R::effect}},
      {"Gate", {"Gate", R::effect}},
      {"GlueCompressor", {"Glue Compressor", R::effect}},
      {"GrainDelay", {"Grain Delay", R::effect}},
      {"Limiter", {"Limiter", R::effect}},
      {"MultibandDynamics", {"Multiband Dynamics", R::effect}},
      {"Overdrive", {"Overdrive", R::effect}},
      {"Pedal", {"Pedal", R::effect}},
      {"Redux2", {"Redux", R::effect}},
      {"Reverb", {"Reverb", R::effect}},
      {"Saturator", {"Saturator", R::effect}},
      {"StereoGain", {"Utility", R::effect}},
      {"Vocoder", {"Vocoder", R::effect}},
      {"MidiArpeggiator", {"Arpeggiator", R::midi}},
      {"MidiChord", {"Chord", R::midi}},
      {"MidiNoteLength", {"Note Length", R::midi}},
      {"MidiPitcher", {"Pitch", R::midi}},
      {"MidiRandom", {"Random", R::midi}},
      {"MidiScale", {"Scale", R::midi}},
      {"MidiVelocity", {"Velocity", R::midi}},
  };
  return table;
}

// Input that starts with the gzip magic bytes must inflate or the result is empty; other input is
// read as plain XML, cut to the same allowance. Either cut can fall inside a UTF-8 character, so
// the text is repaired before it is searched.
std::optional<PresetHeader> PresetParser::adv(std::string_view bytes, std::size_t maxOutput) {
  if (bytes.size() >= 2 && bytes[0] == '\x1F' && bytes[1] == '\x8B') {
    const auto xml = inflateGzipPrefix(bytes, maxOutput);
    if (!xml) return std::nullopt;
    return liveDevice(Text::repairedUTF8(*xml));
  }
  return liveDevice(Text::repairedUTF8(bytes.substr(0, maxOutput)));
}

// Takes the same two input forms as adv but accepts only racks: without a group device element
// there is no header at all. Only the role is filled in, so the name has to come from elsewhere.
std::optional<PresetHeader> PresetParser::adg(std::string_view bytes, std::size_t maxOutput) {
  std::optional<std::string> inflated;
  if (bytes.size() >= 2 && bytes[0] == '\x1F' && bytes[1] == '\x8B') {
    inflated = inflateGzipPrefix(bytes, maxOutput);
    if (!inflated) return std::nullopt;
  }
  const std::string text = Text::repairedUTF8(inflated ? std::string_view(*inflated) : bytes.substr(0, maxOutput));
  const auto role = rackRole(text);
  if (!role) return std::nullopt;
  PresetHeader header;
  header.role = role;
  return header;
}

std::optional<ItemRole> PresetParser::rackRole(std::string_view text) {
  // The rack's own element comes before any chain's devices, so the first
  // group device element is the rack's, however its chains are nested.
  static constexpr std::pair<std::string_view, ItemRole> racks[] = {
      {"InstrumentGroupDevice", ItemRole::instrument},
      {"DrumGroupDevice", ItemRole::instrument},
      {"AudioEffectGroupDevice", ItemRole::effect},
      {"MidiEffectGroupDevice", ItemRole::midi},
  };
  const auto child = rootChild(text);
  if (!child) return std::nullopt;
  for (const auto& [element, role] : racks)
    if (child->tag == element) return role;
  // The first child was no rack itself, so the remaining text is searched tag by tag. Position in
  // the text decides, not the order of the racks table.
  const std::string_view rest = child->rest;
  for (std::size_t at = rest.find('<'); at != std::string_view::npos; at = rest.find('<', at + 1)) {
    const std::string_view from = rest.substr(at + 1);
    for (const auto& [element, role] : racks)
      if (from.starts_with(element) && (from.size() == element.size() || !isNameByte(from[element.size()])))
        return role;
  }
  return std::nullopt;
}

// Skips the gzip header by hand and inflates at most maxOutput bytes of the first member. A
// damaged or cut-off stream still yields whatever came out before the fault, and the checksum in
// the trailer is not compared, because callers need only the start of the XML.
std::optional<std::string> PresetParser::inflateGzipPrefix(std::string_view bytes, std::size_t maxOutput) {
  // The fixed header takes 10 bytes and at least one byte must follow it. The third byte, 8, is
  // the deflate method.
  if (bytes.size() < 11 || bytes.substr(0, 3) != "\x1F\x8B\x08") return std::nullopt;
  const auto flags = static_cast<unsigned char>(bytes[3]);
  std::size_t body = 10;
  if (flags & 0x04) {  // extra field, its length 16-bit little-endian
    if (bytes.size() == 11) return std::nullopt;
    // The data starts after the 10 fixed bytes, the 2 length bytes and the field itself: length
    // bytes 05 01 mean 5 + 256 = 261, so body becomes 273. It may now lie past the end, which the
    // steps below allow for.
    body = 12 + (static_cast<unsigned char>(bytes[10]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[11])) << 8);
  }
  // The order matters, since the name is stored before the comment and each search starts where
  // the last field ended. A missing terminator moves body to the end of the input, which is
  // rejected below.
  for (const unsigned char field : {0x08, 0x10}) {  // file name, then comment: zero-terminated
    if (!(flags & field)) continue;
    const std::size_t zero = body < bytes.size() ? bytes.find('\0', body) : std::string_view::npos;
    body = zero == std::string_view::npos ? bytes.size() : zero + 1;
  }
  if (flags & 0x02) body += 2;  // header checksum
  if (body >= bytes.size() || maxOutput < 1) return std::nullopt;

  // One inflater per thread, reset for each member: a scan inflates
  // thousands of presets, and setting one up allocates its state and window.
  struct Inflater {
    z_stream zs{};
    bool ready = false;
    ~Inflater() {
      if (ready) inflateEnd(&zs);
    }
  };
  // If the first setup fails, ready stays false, so the next call tries again and the destructor
  // does not end a stream that was never set up.
  thread_local Inflater inflater;
  if (!inflater.ready) {
    inflater.zs = z_stream{};
    // Negative window bits select raw deflate with a 32 KB window. With a positive value zlib
    // would expect a header here, but body already points past it.
    if (inflateInit2(&inflater.zs, -15) != Z_OK) return std::nullopt;
    inflater.ready = true;
  } else if (inflateReset2(&inflater.zs, -15) != Z_OK) {
    return std::nullopt;
  }
  z_stream& zs = inflater.zs;
  // The cast only satisfies zlib's non-const pointer type; inflate does not write to its input.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + body));
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size() - body, std::numeric_limits<uInt>::max()));
  // The output goes into the thread's buffer, kept from file to file and
  // grown as it fills up to the allowance, and leaves it as a string of just
  // what was produced: most presets inflate to a few kilobytes, and a fresh
  // buffer for each would be allocated and zeroed on every file of a scan.
  thread_local std::string buffer;
  std::size_t produced = 0;
  while (produced < maxOutput) {
    if (produced == buffer.size())
      buffer.resize(std::min(maxOutput, std::max<std::size_t>(2 * buffer.size(), 16 * 1024)));
    // The buffer may be larger than this call's allowance after an earlier call with a higher one,
    // so the room is bounded by both.
    const std::size_t room = std::min(buffer.size(), maxOutput) - produced;
    if (room == 0) break;
    // Set again on every round because resize may have moved the buffer. Bytes already produced
    // are kept by the resize.
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(room, std::numeric_limits<uInt>::max()));
    const uInt inBefore = zs.avail_in, outBefore = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    produced += outBefore - zs.avail_out;
    // Z_BUF_ERROR is not fatal, as it only means that no progress was possible with the space or
    // input given. Other errors end the loop but keep the bytes counted so far.
    if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    // A round that neither reads nor writes means the input ran out before the stream ended;
    // without this check a truncated file would loop forever.
    if (zs.avail_in == inBefore && zs.avail_out == outBefore) break;
  }
  if (produced == 0) return std::nullopt;
  return std::string(buffer.data(), produced);
}

// For <Ableton Major="5"><Operator Id="0"> the tag is Operator and the rest starts at the space
// before Id. The rest runs to the end of the whole text, not of the window.
std::optional<PresetParser::RootChild> PresetParser::rootChild(std::string_view text) {
  const std::string_view window = text.substr(0, kRootWindow);
  constexpr std::string_view root = "<Ableton";
  std::size_t from = 0, end = 0;
  for (;;) {
    const auto at = from < window.size() ? ByteScan::find(root, window, from) : std::nullopt;
    if (!at) return std::nullopt;
    end = *at + root.size();
    if (end >= window.size()) return std::nullopt;
    // A name byte here means a longer element name, so the search resumes one byte past the false
    // hit.
    if (!isNameByte(window[end])) break;
    from = *at + 1;
  }
  std::size_t i = window.find('>', end);
  if (i == std::string_view::npos) return std::nullopt;
  for (++i; i < window.size() && (window[i] == ' ' || (window[i] >= 0x09 && window[i] <= 0x0D)); ++i) {
  }
  // Only whitespace may stand between the root's tag and its first child; anything else gives no
  // result.
  if (i >= window.size() || window[i] != '<') return std::nullopt;
  const std::size_t nameStart = ++i;
  while (i < window.size() && isAsciiAlnum(static_cast<unsigned char>(window[i]))) ++i;
  // An empty name covers comments and closing tags, where '!' or '/' follows the '<'. A name that
  // touches the end of the window is refused because it may be cut short.
  if (i == nameStart || i >= window.size()) return std::nullopt;
  return RootChild{std::string(window.substr(nameStart, i - nameStart)), text.substr(i)};
}

// Returns the cleaned value of the first such element in the text. The pattern wants Value
// straight after the element name, so an element with another attribute in front of it is passed
// over.
std::optional<std::string> PresetParser::valueAttribute(std::string_view element, std::string_view text) {
  // Built by appending: g++ 12 at -O3 warns falsely about "<" + string.
  const auto pattern = [](std::string_view name) {
    std::string p = "<";
    p.append(RE2::QuoteMeta(name)).append(" Value=\"[^\"]*\"");
    return p;
  };
  // The plug-in names every wrapped plug-in is asked for are compiled once.
  static const RE2 plugName(pattern("PlugName"), quiet()), name(pattern("Name"), quiet());
  // Holds the pattern for any other element name; it must be declared outside the next expression
  // so that re stays valid during the search.
  std::optional<RE2> other;
  const RE2& re = element == "PlugName" ? plugName : element == "Name" ? name : other.emplace(pattern(element), quiet());
  const auto match = firstMatch(re, text);
  if (!match) return std::nullopt;
  return cleaned(quoted(*match));
}

std::optional<std::string> PresetParser::maxDeviceName(std::string_view text) {
  static const RE2 named(R"(<Name Value="[^"]*\.amxd")", quiet(true));
  static const RE2 anyValue(R"(Value="[^"]*\.amxd")", quiet(true));
  // A Name element is preferred, and any Value ending in .amxd serves as the fallback. The
  // fallback is also tried when the first match leaves no usable name after cleaning.
  for (const RE2* re : {&named, &anyValue}) {
    const auto match = firstMatch(*re, text);
    if (!match) continue;
    std::string_view path = quoted(*match), last;
    while (!path.empty()) {
      const std::size_t slash = path.rfind('/');
      last = slash == std::string_view::npos ? path : path.substr(slash + 1);
      if (!last.empty()) break;
      path = path.substr(0, slash);
    }
    // Drops the five bytes of the .amxd suffix: Racks/Foo.amxd gives Foo.amxd, then Foo.
    last = last.substr(0, last.size() >= 5 ? last.size() - 5 : 0);
    if (auto name = cleaned(last)) return name;
  }
  return std::nullopt;
}

// Without a root child there is no header. With one there always is, even if its element is
// unknown and nothing gets filled in, so callers must check the fields.
std::optional<PresetHeader> PresetParser::liveDevice(std::string_view text) {
  const auto child = rootChild(text);
  if (!child) return std::nullopt;
  PresetHeader header;
  if (child->tag == "PluginDevice") {
    static const RE2 info(R"(<(VstPluginInfo|Vst3PluginInfo|AuPluginInfo)\b)", quiet());
    if (const auto match = firstMatch(info, child->rest)) {
      const std::size_t start = static_cast<std::size_t>(match->data() - child->rest.data());
      // The name is looked for only near the start of the plug-in's info element, so a Name much
      // further on in the preset is not taken for it.
      const std::string_view window = firstScalars(child->rest.substr(start), kPluginInfoWindow);
      // VstPluginInfo keeps the name in PlugName, the other two in Name. The prefix test cannot
      // confuse it with Vst3PluginInfo, which differs at the 3.
      header.name = valueAttribute(window.starts_with("<VstPluginInfo") ? "PlugName" : "Name", window);
    }
    return header;
  }
  const std::pair<std::string_view, ItemRole> maxDevices[] = {
      {"MxDeviceInstrument", ItemRole::instrument}, {"MxDeviceAudioEffect", ItemRole::effect},
      {"MxDeviceMidiEffect", ItemRole::midi}};
  for (const auto& [tag, role] : maxDevices)
    if (child->tag == tag) {
      header.name = maxDeviceName(child->rest);
      header.role = role;
      header.device = true;
      return header;
    }
  if (const auto it = liveDevices().find(child->tag); it != liveDevices().end()) {
    header.name = it->second.name;
    header.role = it->second.role;
    header.device = true;
  }
  return header;
}

}  // namespace ZuvirCore
