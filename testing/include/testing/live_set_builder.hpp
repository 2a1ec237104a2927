#pragma once
// Builds Live documents (sets, presets, configuration files) in tests: a small
// XML writer that indents like Live does, and gzip compression. Tests that use
// it link zlib.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <array>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// Compresses `data` as one gzip member.
inline std::string gzip(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  return out;
}

// Streams gzip output into a file piece by piece, for documents too large to hold.
class GzipFileWriter {
 public:
  explicit GzipFileWriter(const std::filesystem::path& path, int level = 1) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot create " + path.string());
    if (deflateInit2(&zs_, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2 failed");
  }
  ~GzipFileWriter() {
    if (!finished_) finish();
    deflateEnd(&zs_);
  }
  GzipFileWriter(const GzipFileWriter&) = delete;
  GzipFileWriter& operator=(const GzipFileWriter&) = delete;

  void write(std::string_view data) {
    written_ += data.size();
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(data.size());
    pump(Z_NO_FLUSH);
  }
  void finish() {
    if (finished_) return;
    finished_ = true;
    zs_.avail_in = 0;
    pump(Z_FINISH);
    out_.flush();
  }
  std::uint64_t uncompressed_bytes() const { return written_; }

 private:
  void pump(int flush) {
    char buf[65536];
    for (;;) {
      zs_.next_out = reinterpret_cast<Bytef*>(buf);
      zs_.avail_out = sizeof buf;
      const int rc = deflate(&zs_, flush);
      out_.write(buf, static_cast<std::streamsize>(sizeof buf - zs_.avail_out));
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) return;
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    }
  }
  std::ofstream out_;
  z_stream zs_{};
  bool finished_ = false;
  std::uint64_t written_ = 0;
};

// Escapes text for an attribute value or element content.
inline std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

using XmlAttrs = std::vector<std::pair<std::string, std::string>>;

// Writes XML the way Live lays it out: tab indentation, one element per line,
// self-closing leaves with a blank before "/>".
class XmlWriter {
 public:
  explicit XmlWriter(bool declaration = true) {
    if (declaration) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  }

  XmlWriter& open(std::string_view name, const XmlAttrs& attrs = {}) {
    indent();
    out_ += '<';
    out_ += name;
    put_attrs(attrs);
    out_ += ">\n";
    open_.emplace_back(name);
    return *this;
  }
  XmlWriter& close() {
    if (open_.empty()) throw std::logic_error("XmlWriter::close with nothing open");
    const std::string name = std::move(open_.back());
    open_.pop_back();
    indent();
    out_ += "</" + name + ">\n";
    return *this;
  }
  // Closes every open element.
  XmlWriter& close_all() {
    while (!open_.empty()) close();
    return *this;
  }
  XmlWriter& leaf(std::string_view name, const XmlAttrs& attrs = {}) {
    indent();
    out_ += '<';
    out_ += name;
    put_attrs(attrs);
    out_ += " />\n";
    return *this;
  }
  // <name Value="v" />, the form of almost every value in a Live document.
  XmlWriter& value(std::string_view name, std::string_view v) { return leaf(name, {{"Value", std::string(v)}}); }
  XmlWriter& value(std::string_view name, const char* v) { return value(name, std::string_view(v)); }
  XmlWriter& value(std::string_view name, double v) { return value(name, number(v)); }
  XmlWriter& value(std::string_view name, long long v) { return value(name, std::to_string(v)); }
  XmlWriter& value(std::string_view name, int v) { return value(name, std::to_string(v)); }
  XmlWriter& value(std::string_view name, bool v) { return value(name, v ? "true" : "false"); }
  // <name><Manual Value="v" /></name>, the form of mixer parameters.
  template <typename T>
  XmlWriter& manual(std::string_view name, T v) {
    open(name);
    value("Manual", v);
    return close();
  }
  // An element holding text, written on one line.
  XmlWriter& text_element(std::string_view name, std::string_view text, const XmlAttrs& attrs = {}) {
    indent();
    out_ += '<';
    out_ += name;
    put_attrs(attrs);
    out_ += '>';
    out_ += xml_escape(text);
    out_ += "</";
    out_ += name;
    out_ += ">\n";
    return *this;
  }
  XmlWriter& raw(std::string_view text) {
    out_ += text;
    return *this;
  }

  std::size_t depth() const { return open_.size(); }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  // Takes what was written so far, for streaming large documents.
  std::string drain() {
    std::string s = std::move(out_);
    out_.clear();
    return s;
  }

  static std::string number(double v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  void indent() { out_.append(open_.size(), '\t'); }
  void put_attrs(const XmlAttrs& attrs) {
    for (const auto& [k, v] : attrs) {
      out_ += ' ';
      out_ += k;
      out_ += "=\"";
      out_ += xml_escape(v);
      out_ += '"';
    }
  }
  std::string out_;
  std::vector<std::string> open_;
};

// Writes `content` gzip-compressed to `path` (creating its folders) and returns the path.
inline std::filesystem::path write_gzip(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  const std::string z = gzip(content);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(z.data(), static_cast<std::streamsize>(z.size()));
  return path;
}

// Hex digits of bytes, in lines as Live writes state and alias data.
inline std::string hex_lines(std::string_view bytes, std::size_t per_line = 40) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
    if ((i + 1) % per_line == 0) out += '\n';
  }
  out += '\n';
  return out;
}

// UTF-16 little-endian bytes of ASCII text, as older sets store alias paths.
inline std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The parts of a file reference; absent parts are not written.
struct FileRefSpec {
  std::optional<std::string> path;
  std::optional<std::string> relative_path;
  std::vector<std::string> relative_elements;  // "RelativePath/RelativePathElement Dir=..."
  std::optional<std::string> name;
  std::optional<std::string> data;  // raw bytes, written as hex
  std::optional<long long> original_file_size;
  std::optional<long long> original_crc;
  std::optional<std::string> live_pack_name;

  // Chainable setters, so call sites name only what they write.
  static FileRefSpec at(std::string absolute) { return FileRefSpec{}.with_path(std::move(absolute)); }
  FileRefSpec& with_path(std::string v) { path = std::move(v); return *this; }
  FileRefSpec& with_relative(std::string v) { relative_path = std::move(v); return *this; }
  FileRefSpec& with_elements(std::vector<std::string> v) { relative_elements = std::move(v); return *this; }
  FileRefSpec& with_name(std::string v) { name = std::move(v); return *this; }
  FileRefSpec& with_data(std::string v) { data = std::move(v); return *this; }
  FileRefSpec& with_size(long long v) { original_file_size = v; return *this; }
  FileRefSpec& with_crc(long long v) { original_crc = v; return *this; }
  FileRefSpec& with_pack(std::string v) { live_pack_name = std::move(v); return *this; }
};

struct NoteSpec {
  double time = 0;
  double duration = 0.25;
  double velocity = 100;
  bool enabled = true;
};

// A Live Set document written piece by piece. `open_set` starts the root and
// LiveSet; tracks go between `open_tracks` and `close`; `document` closes
// everything left open. The helpers write exactly the elements Live writes
// for each piece, so readers can be tested against realistic documents.
class LiveSetBuilder {
 public:
  explicit LiveSetBuilder(std::string minor_version = "12.0_12049", std::string creator = "Ableton Live 12.0.5") {
    XmlAttrs root{{"MajorVersion", "5"}, {"SchemaChangeCount", "3"}, {"Creator", creator}, {"Revision", "abc"}};
    if (!minor_version.empty()) root.insert(root.begin() + 1, {"MinorVersion", minor_version});
    w_.open("Ableton", root);
    w_.open("LiveSet");
  }
  // The root as Live 8.2.2 writes it: an older major version and neither a
  // schema count nor a revision.
  static LiveSetBuilder live8() {
    return LiveSetBuilder(XmlAttrs{{"MajorVersion", "4"}, {"MinorVersion", "8.1_226"}, {"Creator", "Ableton Live 8.2.2"}});
  }

  XmlWriter& xml() { return w_; }
  LiveSetBuilder& open(std::string_view name, const XmlAttrs& attrs = {}) {
    w_.open(name, attrs);
    return *this;
  }
  LiveSetBuilder& close() {
    w_.close();
    return *this;
  }
  template <typename T>
  LiveSetBuilder& value(std::string_view name, T v) {
    w_.value(name, v);
    return *this;
  }

  // A track element with its name; the caller closes it.
  LiveSetBuilder& open_track(std::string_view element, long long id, std::string_view name,
                             std::optional<long long> group_id = std::nullopt, std::string_view user_name = "") {
    w_.open(element, {{"Id", std::to_string(id)}});
    w_.value("LomId", 0);
    w_.open("Name").value("EffectiveName", name).value("UserName", user_name).value("Annotation", "").close();
    w_.value("Color", 3);
    w_.value("TrackGroupId", group_id.value_or(-1));
    return *this;
  }
  // A track element as Live 8 writes it: its name only as "UserName", with no
  // "EffectiveName"; the caller closes it.
  LiveSetBuilder& open_live8_track(std::string_view element, long long id, std::string_view user_name) {
    w_.open(element, {{"Id", std::to_string(id)}});
    w_.open("Name").value("UserName", user_name).value("Annotation", "").close();
    w_.value("Color", 3);
    w_.value("TrackGroupId", -1);
    return *this;
  }
  // The mixer of a track; tempo and time signature only on the main track.
  LiveSetBuilder& mixer(double volume, double pan = 0, bool speaker_on = true, std::optional<double> tempo = std::nullopt,
                        std::optional<long long> time_signature = std::nullopt, std::optional<long long> tempo_target = std::nullopt) {
    w_.open("Mixer");
    w_.manual("Volume", volume).manual("Pan", pan).manual("Speaker", speaker_on);
    if (tempo) {
      w_.open("Tempo").value("LomId", 0).value("Manual", *tempo);
      if (tempo_target) w_.open("AutomationTarget", {{"Id", std::to_string(*tempo_target)}}).value("LockEnvelope", 0).close();
      w_.close();
    }
    if (time_signature) w_.manual("TimeSignature", *time_signature);
    w_.close();
    return *this;
  }
  // The mixer as the oldest sets (MinorVersion 8.x) write it: no "Manual"
  // values; each parameter is a lane of arrangement events whose first lies
  // at the time before the song starts, later ones being its automation.
  // An empty `tempo_events` writes no tempo.
  static constexpr double kBeforeSong = -63072000;
  LiveSetBuilder& lane_mixer(double volume, const std::vector<std::pair<double, double>>& tempo_events,
                             std::optional<long long> time_signature, long long tempo_target = 8) {
    auto lane = [&](std::string_view name, std::string_view event, const std::vector<std::pair<double, double>>& events,
                    std::optional<long long> target) {
      w_.open(name).value("LomId", 0).open("ArrangerAutomation").open("Events");
      int id = 0;
      for (const auto& [t, v] : events)
        w_.leaf(event, {{"Id", std::to_string(id++)}, {"Time", XmlWriter::number(t)}, {"Value", XmlWriter::number(v)}});
      w_.close().close();
      if (target) w_.open("AutomationTarget", {{"Id", std::to_string(*target)}}).value("LockEnvelope", 0).close();
      w_.close();
    };
    w_.open("Mixer");
    lane("Volume", "FloatEvent", {{kBeforeSong, volume}}, std::nullopt);
    if (!tempo_events.empty()) lane("Tempo", "FloatEvent", tempo_events, tempo_target);
    if (time_signature) lane("TimeSignature", "EnumEvent", {{kBeforeSong, static_cast<double>(*time_signature)}}, std::nullopt);
    w_.close();
    return *this;
  }
  LiveSetBuilder& file_ref(const FileRefSpec& f) {
    w_.open("FileRef");
    if (f.relative_path) w_.value("RelativePath", *f.relative_path);
    if (!f.relative_elements.empty()) {
      w_.open("RelativePath");
      for (const auto& e : f.relative_elements) w_.leaf("RelativePathElement", {{"Id", "0"}, {"Dir", e}});
      w_.close();
    }
    if (f.name) w_.value("Name", *f.name);
    if (f.path) w_.value("Path", *f.path);
    if (f.data) w_.raw(std::string(w_.depth(), '\t') + "<Data>" + hex_lines(*f.data) + std::string(w_.depth(), '\t') + "</Data>\n");
    if (f.original_file_size) w_.value("OriginalFileSize", *f.original_file_size);
    if (f.original_crc) w_.value("OriginalCrc", *f.original_crc);
    if (f.live_pack_name) w_.value("LivePackName", *f.live_pack_name);
    w_.value("RefersToFolder", false);
    w_.close();
    return *this;
  }
  LiveSetBuilder& sample_ref(const FileRefSpec& f, std::optional<long long> frames = std::nullopt,
                             std::optional<long long> rate = std::nullopt) {
    w_.open("SampleRef");
    file_ref(f);
    w_.value("LastModDate", 1700000000LL);
    w_.open("SourceContext").open("SourceContext").value("OriginalFileRef", "").close().close();
    if (frames) w_.value("DefaultDuration", *frames);
    if (rate) w_.value("DefaultSampleRate", *rate);
    w_.close();
    return *this;
  }
  // A MIDI clip with one key track per entry of `keys`; the caller's
  // element path decides session or arrangement.
  LiveSetBuilder& midi_clip(long long id, double start, double end, std::string_view name,
                            const std::vector<std::pair<int, std::vector<NoteSpec>>>& keys,
                            std::optional<std::pair<int, int>> time_signature = std::nullopt, bool disabled = false) {
    w_.open("MidiClip", {{"Id", std::to_string(id)}, {"Time", XmlWriter::number(start)}});
    w_.value("LomId", 0).value("CurrentStart", start).value("CurrentEnd", end);
    w_.open("Loop").value("LoopStart", 0.0).value("LoopEnd", end - start).value("LoopOn", true).close();
    w_.value("Name", name).value("Color", 5).value("Disabled", disabled);
    if (time_signature) {
      w_.open("TimeSignature").open("TimeSignatures").open("RemoteableTimeSignature", {{"Id", "0"}});
      w_.value("Numerator", time_signature->first).value("Denominator", time_signature->second).value("Time", 0);
      w_.close().close().close();
    }
    w_.open("Notes").open("KeyTracks");
    int kt = 0;
    for (const auto& [key, notes] : keys) {
      w_.open("KeyTrack", {{"Id", std::to_string(kt++)}}).open("Notes");
      int nid = 1;
      for (const auto& n : notes)
        w_.leaf("MidiNoteEvent", {{"Time", XmlWriter::number(n.time)},
                                  {"Duration", XmlWriter::number(n.duration)},
                                  {"Velocity", XmlWriter::number(n.velocity)},
                                  {"OffVelocity", "64"},
                                  {"IsEnabled", n.enabled ? "true" : "false"},
                                  {"NoteId", std::to_string(nid++)}});
      w_.close().value("MidiKey", key).close();
    }
    w_.close().open("PerNoteEventStore").open("EventLists").close().close().close();
    w_.close();
    return *this;
  }
  LiveSetBuilder& audio_clip(long long id, double start, double end, std::string_view name, const FileRefSpec& sample) {
    w_.open("AudioClip", {{"Id", std::to_string(id)}, {"Time", XmlWriter::number(start)}});
    w_.value("LomId", 0).value("CurrentStart", start).value("CurrentEnd", end).value("Name", name);
    w_.value("Disabled", false);
    w_.open("WarpMarkers").leaf("WarpMarker", {{"Id", "0"}, {"SecTime", "0"}, {"BeatTime", "0"}}).leaf("WarpMarker", {{"Id", "1"}, {"SecTime", "1"}, {"BeatTime", "2"}}).close();
    w_.value("IsWarped", true).value("WarpMode", 4).value("PitchCoarse", -3);
    sample_ref(sample, 44100, 44100);
    w_.open("Fades").value("FadeInLength", 0.0).close();
    w_.close();
    return *this;
  }
  // A device element with the common head; the caller closes it.
  LiveSetBuilder& open_device(std::string_view element, long long id = 0, std::string_view user_name = "") {
    w_.open(element, {{"Id", std::to_string(id)}});
    w_.value("LomId", 0).value("IsExpanded", true);
    w_.open("On").value("LomId", 0).value("Manual", true).close();
    w_.value("UserName", user_name).value("Annotation", "");
    return *this;
  }
  LiveSetBuilder& vst2_desc(long long unique_id, std::string_view name, std::optional<int> category,
                            std::string_view preset_name = "", std::string_view buffer = "") {
    w_.open("PluginDesc").open("VstPluginInfo", {{"Id", "0"}});
    w_.value("Path", "/Library/Audio/Plug-Ins/VST/" + std::string(name) + ".vst").value("PlugName", name);
    w_.value("UniqueId", unique_id);
    if (category) w_.value("Category", *category);
    w_.open("Preset").open("VstPreset", {{"Id", "1"}}).value("ProgramNumber", 0).value("Name", preset_name);
    if (!buffer.empty()) w_.raw(std::string(w_.depth(), '\t') + "<Buffer>" + hex_lines(buffer) + std::string(w_.depth(), '\t') + "</Buffer>\n");
    w_.close().close();
    w_.close().close();
    return *this;
  }
  LiveSetBuilder& vst3_desc(std::array<long long, 4> fields, std::string_view name, int device_type,
                            std::string_view processor_state = "", std::string_view controller_state = "") {
    w_.open("PluginDesc").open("Vst3PluginInfo", {{"Id", "0"}});
    w_.value("Name", name).value("DeviceType", device_type);
    w_.open("Uid");
    for (int i = 0; i < 4; ++i) w_.value("Fields." + std::to_string(i), fields[static_cast<std::size_t>(i)]);
    w_.close();
    w_.open("Preset").open("Vst3Preset", {{"Id", "2"}});
    w_.value("Name", "");
    if (!processor_state.empty())
      w_.raw(std::string(w_.depth(), '\t') + "<ProcessorState>" + hex_lines(processor_state) + std::string(w_.depth(), '\t') + "</ProcessorState>\n");
    if (!controller_state.empty())
      w_.raw(std::string(w_.depth(), '\t') + "<ControllerState>" + hex_lines(controller_state) + std::string(w_.depth(), '\t') + "</ControllerState>\n");
    w_.close().close();
    w_.close().close();
    return *this;
  }
  LiveSetBuilder& au_desc(long long type, long long subtype, long long manufacturer, std::string_view name,
                          std::string_view vendor, std::string_view buffer = "") {
    w_.open("PluginDesc").open("AuPluginInfo", {{"Id", "0"}});
    w_.value("Name", name).value("Manufacturer", vendor);
    w_.value("ComponentType", type).value("ComponentSubType", subtype).value("ComponentManufacturer", manufacturer);
    w_.open("Preset").open("AuPreset", {{"Id", "3"}}).value("Name", "");
    if (!buffer.empty()) w_.raw(std::string(w_.depth(), '\t') + "<Buffer>" + hex_lines(buffer) + std::string(w_.depth(), '\t') + "</Buffer>\n");
    w_.close().close();
    w_.close().close();
    return *this;
  }

  // The whole document (closing what is open).
  std::string document() {
    w_.close_all();
    return w_.str();
  }
  std::filesystem::path write(const std::filesystem::path& path) { return write_gzip(path, document()); }

 private:
  explicit LiveSetBuilder(const XmlAttrs& root) {
    w_.open("Ableton", root);
    w_.open("LiveSet");
  }
  XmlWriter w_;
};

// A device preset document: a rack preset (".adg") or a single-device preset
// (".adv"), laid out as Live writes them. `open_rack` and `open_chain` nest;
// `close` ends the innermost chain or rack; `document` closes everything.
class PresetBuilder {
 public:
  explicit PresetBuilder(std::optional<std::string> creator = "Ableton Live 12.1.5",
                         std::optional<std::string> minor_version = "12.0_12117") {
    XmlAttrs root{{"MajorVersion", "5"}};
    if (minor_version) root.emplace_back("MinorVersion", *minor_version);
    root.emplace_back("SchemaChangeCount", "7");
    if (creator) root.emplace_back("Creator", *creator);
    root.emplace_back("Revision", "5094b92fa547974769f44cf233f1474777d9434a");
    w_.open("Ableton", root);
  }

  XmlWriter& xml() { return w_; }

  // A rack: its "Device" with the rack element (any name, so tests can write
  // unknown ones) and its user name, then its chain list, left open.
  PresetBuilder& open_rack(std::string_view rack_element, std::string_view user_name = "") {
    w_.open("GroupDevicePreset").value("OverwriteProtectionNumber", 2561);
    w_.open("Device").open(rack_element, {{"Id", "0"}});
    w_.value("LomId", 0).value("IsExpanded", true);
    w_.open("On").value("LomId", 0).value("Manual", true).close();
    w_.value("UserName", user_name).value("Annotation", "");
    for (int i = 0; i < 8; ++i)
      w_.open("MacroControls." + std::to_string(i)).value("LomId", 0).value("Manual", 0.0).close();
    for (int i = 0; i < 8; ++i) w_.value("MacroDisplayNames." + std::to_string(i), "Macro " + std::to_string(i + 1));
    w_.close().close();
    w_.open("PresetRef").value("RelativePathType", 0).close();
    w_.open("BranchPresets");
    kinds_.push_back('r');
    return *this;
  }
  // A chain of the innermost rack, its device list left open.
  PresetBuilder& open_chain(std::string_view name, std::string_view element = "AudioEffectBranchPreset") {
    w_.open(element, {{"Id", std::to_string(chain_id_++)}});
    w_.value("Name", name).value("IsSoloed", false);
    w_.open("DevicePresets");
    kinds_.push_back('c');
    return *this;
  }
  // Ends the innermost chain (with its mixer) or rack.
  PresetBuilder& close() {
    if (kinds_.empty()) throw std::logic_error("PresetBuilder::close with nothing open");
    const char k = kinds_.back();
    kinds_.pop_back();
    w_.close();  // DevicePresets or BranchPresets
    if (k == 'c') {
      w_.open("MixerPreset").open("Device").open("AudioBranchMixerDevice", {{"Id", "0"}});
      w_.manual("Volume", 1.0).manual("Panorama", 0.0).close().close().close();
    }
    w_.close();
    return *this;
  }

  // A built-in device with `params` parameters.
  PresetBuilder& native(std::string_view element, int params = 4) {
    w_.open("AbletonDevicePreset", {{"Id", std::to_string(device_id_++)}});
    w_.value("OverwriteProtectionNumber", 2561);
    w_.open("Device").open(element, {{"Id", "0"}});
    w_.value("LomId", 0).value("UserName", "");
    for (int i = 0; i < params; ++i) w_.manual("Param" + std::to_string(i), 0.5);
    w_.close().close();
    w_.open("PresetRef").value("RelativePathType", 0).close();
    w_.close();
    return *this;
  }
  PresetBuilder& vst2(long long unique_id, std::string_view name = "Plug") {
    w_.open("VstPreset", {{"Id", std::to_string(device_id_++)}});
    w_.open("OverwriteProtectionNumber").close();
    w_.value("ParameterSettings", "").value("IsOn", true).value("PowerMacroControlIndex", -1);
    w_.value("PluginName", name).value("UniqueId", unique_id).value("ByteOrder", 2);
    w_.raw(std::string(w_.depth(), '\t') + "<Buffer>" + hex_lines("state bytes") + std::string(w_.depth(), '\t') + "</Buffer>\n");
    w_.close();
    return *this;
  }
  PresetBuilder& vst3(std::array<long long, 4> fields, int device_type, std::string_view name = "Plug") {
    w_.open("Vst3Preset", {{"Id", std::to_string(device_id_++)}});
    w_.value("IsOn", true).value("PowerMacroControlIndex", -1).value("Name", name);
    w_.open("Uid");
    for (int i = 0; i < 4; ++i) w_.value("Fields." + std::to_string(i), fields[static_cast<std::size_t>(i)]);
    w_.close();
    w_.value("DeviceType", device_type);
    w_.raw(std::string(w_.depth(), '\t') + "<ProcessorState>" + hex_lines("processor") + std::string(w_.depth(), '\t') + "</ProcessorState>\n");
    w_.close();
    return *this;
  }
  PresetBuilder& au(long long type, long long subtype, long long manufacturer, std::string_view name = "Plug") {
    w_.open("AuPreset", {{"Id", std::to_string(device_id_++)}});
    w_.value("IsOn", true).value("Name", name);
    w_.value("Manufacturer", manufacturer).value("SubType", subtype).value("Type", type);
    w_.raw(std::string(w_.depth(), '\t') + "<Buffer>" + hex_lines("au state") + std::string(w_.depth(), '\t') + "</Buffer>\n");
    w_.close();
    return *this;
  }

  // The whole document (closing what is open).
  std::string document() {
    while (!kinds_.empty()) close();
    w_.close_all();
    return w_.str();
  }
  std::filesystem::path write(const std::filesystem::path& path) { return write_gzip(path, document()); }

 private:
  XmlWriter w_;
  std::string kinds_;  // 'r' rack, 'c' chain, innermost last
  int chain_id_ = 0;
  int device_id_ = 0;
};

// The 32-bit big-endian number of a four-character code.
constexpr long long fourcc_value(const char (&code)[5]) {
  return static_cast<long long>(static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                                          (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                                          (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                                          static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]))));
}

}  // namespace testing_support
