// How fast Live Sets stream through the XML tokenizer, next to the bare
// decompression it sits on and next to Expat over the same bytes.
//
//   xml_throughput [set.als] [--mb N] [--keep PATH]
//
// Without a path it writes a generated set of N MB decompressed (default 400)
// to a temporary folder (or to PATH, kept afterwards), streaming, so neither the generator nor any reader
// holds the document whole. Prints three lines:
//   inflate MB/s <n>
//   inflate+tokenizer MB/s <n>
//   inflate+expat MB/s <n>
// and, on standard error, the ratios and the peak resident memory.
#include <expat.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "als_core/container.hpp"
#include "als_core/xml.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using testing_support::XmlWriter;

// One parameter block as Live writes it for every automatable value.
void parameter(XmlWriter& w, const char* name, double value, long long& ids) {
  w.open(name);
  w.value("LomId", 0);
  w.value("Manual", value);
  w.open("MidiControllerRange").value("Min", 0.0).value("Max", 1.0).close();
  w.open("AutomationTarget", {{"Id", std::to_string(ids++)}}).value("LockEnvelope", 0).close();
  w.open("ModulationTarget", {{"Id", std::to_string(ids++)}}).value("LockEnvelope", 0).close();
  w.close();
}

void device(XmlWriter& w, const char* cls, int params, long long& ids, int id) {
  w.open(cls, {{"Id", std::to_string(id)}});
  w.value("LomId", 0).value("IsExpanded", true);
  w.open("On").value("LomId", 0).value("Manual", true).close();
  w.value("ModulationSourceCount", 0);
  w.open("Pointee", {{"Id", std::to_string(ids++)}}).close();
  w.open("LastSelectedTimeableIndex").close();
  w.open("LastPresetRef").open("Value").close().close();
  for (int p = 0; p < params; ++p) parameter(w, ("Param" + std::to_string(p)).c_str(), p * 0.01, ids);
  w.close();
}

void plugin_device(XmlWriter& w, long long& ids, int id, int hex_bytes) {
  w.open("PluginDevice", {{"Id", std::to_string(id)}});
  w.value("LomId", 0);
  w.open("PluginDesc").open("VstPluginInfo", {{"Id", "0"}});
  w.value("WinPosX", 53).value("Path", "/Library/Audio/Plug-Ins/VST/Synth.vst").value("PlugName", "Synth");
  w.value("UniqueId", 1483109208).value("Inputs", 0).value("Outputs", 2);
  w.open("Preset").open("VstPreset", {{"Id", "1"}});
  w.value("ParameterSettings", "");
  std::string hex;
  static const char digits[] = "0123456789ABCDEF";
  std::uint32_t x = static_cast<std::uint32_t>(id) * 2654435761u;
  w.raw(std::string(w.depth(), '\t') + "<Buffer>\n");
  for (int i = 0; i < hex_bytes; ++i) {
    x = x * 1103515245u + 12345u;
    const unsigned b = (i % 7 == 0) ? (x >> 24) : 0;  // mostly zero, like real plug-in states
    hex += digits[b >> 4];
    hex += digits[b & 15];
    if (hex.size() == 80) {
      w.raw(std::string(w.depth() + 1, '\t') + hex + "\n");
      hex.clear();
    }
  }
  if (!hex.empty()) w.raw(std::string(w.depth() + 1, '\t') + hex + "\n");
  w.raw(std::string(w.depth(), '\t') + "</Buffer>\n");
  w.close().close().close().close();
  for (int p = 0; p < 16; ++p) parameter(w, "PluginFloatParameter", p * 0.1, ids);
  w.close();
}

void midi_clip(XmlWriter& w, int id, int notes, double start) {
  w.open("MidiClip", {{"Id", std::to_string(id)}, {"Time", XmlWriter::number(start)}});
  w.value("LomId", 0).value("CurrentStart", start).value("CurrentEnd", start + 16);
  w.open("Loop").value("LoopStart", 0).value("LoopEnd", 16).value("LoopOn", true).close();
  w.value("Name", "Clip " + std::to_string(id)).value("Color", 12).value("Disabled", false);
  w.open("Notes").open("KeyTracks");
  for (int k = 0; k < 4; ++k) {
    w.open("KeyTrack", {{"Id", std::to_string(k)}});
    w.open("Notes");
    for (int n = 0; n < notes / 4; ++n)
      w.leaf("MidiNoteEvent", {{"Time", XmlWriter::number(n * 0.25)},
                               {"Duration", "0.25"},
                               {"Velocity", std::to_string(64 + (n * 7) % 63)},
                               {"OffVelocity", "64"},
                               {"NoteId", std::to_string(n + 1)}});
    w.close();
    w.value("MidiKey", 36 + k * 7);
    w.close();
  }
  w.close().close();
  w.close();
}

// Writes one track; returns nothing, the writer holds its XML.
void track(XmlWriter& w, int t, long long& ids) {
  const bool midi = t % 3 != 0;
  w.open(midi ? "MidiTrack" : "AudioTrack", {{"Id", std::to_string(t + 10)}});
  w.value("LomId", 0).value("IsContentSelectedInDocument", false);
  w.open("Name").value("EffectiveName", "Track " + std::to_string(t)).value("UserName", "").value("Annotation", "").close();
  w.value("Color", t % 70).value("TrackGroupId", -1);
  w.open("DeviceChain");
  w.open("Mixer");
  for (const char* p : {"Volume", "Pan", "Speaker", "Tempo", "CrossFadeState"}) parameter(w, p, 1.0, ids);
  w.open("Sends");
  for (int s = 0; s < 2; ++s) {
    w.open("TrackSendHolder", {{"Id", std::to_string(s)}});
    parameter(w, "Send", 0.0003, ids);
    w.value("EnabledByUser", true);
    w.close();
  }
  w.close();
  w.close();
  w.open("MainSequencer").open("ClipSlotList");
  for (int c = 0; c < 8; ++c) {
    w.open("ClipSlot", {{"Id", std::to_string(c)}}).open("ClipSlot").open("Value");
    if (midi && c < 3) midi_clip(w, c, 64, 0);
    w.close().close().close();
  }
  w.close().close();
  w.open("DeviceChain").open("Devices");
  device(w, "Eq8", 40, ids, 0);
  device(w, "Compressor2", 24, ids, 1);
  if (midi) plugin_device(w, ids, t, 24000);
  w.close().close();
  w.close();
  w.close();
}

// Streams a generated set of about `target` decompressed bytes into `path`.
void generate(const std::filesystem::path& path, std::uint64_t target) {
  testing_support::GzipFileWriter out(path, 6);
  XmlWriter w;
  w.open("Ableton", {{"MajorVersion", "5"}, {"MinorVersion", "12.0_12049"}, {"Creator", "Ableton Live 12.0.5"}});
  w.open("LiveSet").value("NextPointeeId", 1).value("OverwriteProtectionNumber", 2817);
  w.open("Tracks");
  out.write(w.drain());
  long long ids = 1000;
  for (int t = 0; out.uncompressed_bytes() < target; ++t) {
    track(w, t, ids);
    out.write(w.drain());
  }
  w.close_all();
  out.write(w.drain());
  out.finish();
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "xml_throughput: %s\n", why.c_str());
  std::exit(1);
}

als_core::container::GzipReader open(const std::filesystem::path& p) {
  auto r = als_core::container::open_gzip(p);
  if (!r) die(r.error().message());
  return std::move(*r);
}

std::uint64_t pass_inflate(const std::filesystem::path& p) {
  auto r = open(p);
  std::vector<char> buf(als_core::container::GzipReader::kBuffer);
  std::uint64_t total = 0;
  for (;;) {
    auto n = r.read(buf);
    if (!n) die(n.error().text);
    if (*n == 0) return total;
    total += *n;
  }
}

struct Counting : als_core::xml::Source {
  als_core::container::GzipReader& inner;
  std::uint64_t total = 0;
  explicit Counting(als_core::container::GzipReader& r) : inner(r) {}
  std::expected<std::size_t, als_core::error::IoError> read(std::span<char> out) override {
    auto n = inner.read(out);
    if (n) total += *n;
    return n;
  }
};

std::uint64_t pass_tokenizer(const std::filesystem::path& p, std::uint64_t& events) {
  auto r = open(p);
  Counting src(r);
  als_core::xml::Reader x(src);
  for (;;) {
    auto e = x.next();
    if (!e) die(e.error().text);
    ++events;
    if (e->kind == als_core::xml::EventKind::Eof) return src.total;
  }
}

std::uint64_t pass_expat(const std::filesystem::path& p) {
  auto r = open(p);
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  std::vector<char> buf(als_core::container::GzipReader::kBuffer);
  std::uint64_t total = 0;
  for (;;) {
    auto n = r.read(buf);
    if (!n) die(n.error().text);
    total += *n;
    if (XML_Parse(parser, buf.data(), static_cast<int>(*n), *n == 0) != XML_STATUS_OK)
      die(std::string("expat: ") + XML_ErrorString(XML_GetErrorCode(parser)));
    if (*n == 0) break;
  }
  XML_ParserFree(parser);
  return total;
}

long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path set;
  std::filesystem::path keep;
  std::uint64_t mb = 400;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mb" && i + 1 < argc) mb = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else set = a;
  }
  std::optional<testing_support::TempDir> tmp;
  if (set.empty()) {
    if (keep.empty()) {
      tmp.emplace();
      set = *tmp / "Generated.als";
    } else {
      set = keep;
    }
    const auto t0 = Clock::now();
    generate(set, mb * 1000 * 1000);
    std::fprintf(stderr, "generated %s (%ju compressed bytes) in %.1f s, peak RSS %ld KiB\n", set.c_str(),
                 static_cast<std::uintmax_t>(std::filesystem::file_size(set)), seconds_since(t0), peak_rss_kib());
  }
  // Each mode runs twice, interleaved, and keeps its best time.
  double best[3] = {1e300, 1e300, 1e300};
  std::uint64_t bytes = 0, events = 0;
  for (int round = 0; round < 2; ++round) {
    auto t0 = Clock::now();
    bytes = pass_inflate(set);
    best[0] = std::min(best[0], seconds_since(t0));
    t0 = Clock::now();
    events = 0;
    if (pass_tokenizer(set, events) != bytes) die("tokenizer saw a different byte count");
    best[1] = std::min(best[1], seconds_since(t0));
    t0 = Clock::now();
    if (pass_expat(set) != bytes) die("expat saw a different byte count");
    best[2] = std::min(best[2], seconds_since(t0));
  }
  const double mbs[3] = {bytes / 1e6 / best[0], bytes / 1e6 / best[1], bytes / 1e6 / best[2]};
  std::printf("inflate MB/s %.1f\n", mbs[0]);
  std::printf("inflate+tokenizer MB/s %.1f\n", mbs[1]);
  std::printf("inflate+expat MB/s %.1f\n", mbs[2]);
  std::fprintf(stderr, "%ju decompressed bytes, %ju events; tokenizer/inflate %.3f (goal >= 0.8), tokenizer/expat %.2f (goal > 1); peak RSS %ld KiB\n",
               static_cast<std::uintmax_t>(bytes), static_cast<std::uintmax_t>(events), mbs[1] / mbs[0], mbs[1] / mbs[2],
               peak_rss_kib());
  return 0;
}
