/*
 * dump walks a ProjectModel and hands each value to Out::f, which writes a key and lets overload
 * resolution choose the put for the value's type. Containers and model structs call back into put
 * and f, so nested parts unfold into one flat string held in Out::text, which digest then hashes.
 * Key names, separators and the order of calls are all part of the result, so changing one of them
 * changes every digest pinned in a test. A field added to the model shows up only once it has its
 * own f call here.
 */
#pragma once
// Writes every field of a read set's model as text, one field after another,
// so a test can pin what a reader gives (by a digest of the text) and show
// the first difference when a change alters it.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/model.hpp"

namespace testing_support::model_dump {

// Scalars end in ';', sequences stand in brackets, and a struct is just its fields in a row. A
// list with one tempo event at 0 and 120 bpm reads "tempo_events=[time=0;bpm=120;]". The overloads
// may call each other in any order, since member bodies see the complete class.
class Out {
 public:
  Out& key(std::string_view k) {
    text += k;
    text += '=';
    return *this;
  }
  void put(std::string_view s) { text.append(s).push_back(';'); }
  void put(const std::string& s) { put(std::string_view(s)); }
  // Without this overload a string literal would go to put(bool), because pointer to bool is a
  // standard conversion and beats the one to string_view.
  void put(const char* s) { put(std::string_view(s)); }
  // Letters rather than 1 and 0, so a field that changes between bool and integer also changes the
  // text.
  void put(bool b) { put(b ? "t" : "f"); }
  void put(double v) {
    char buf[40];
    // 17 significant digits tell any two different finite doubles apart, so the smallest drift
    // shows: 0.1 is written as 0.10000000000000001. The longest result has 24 characters, well
    // within the buffer.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    put(std::string_view(buf));
  }
  // Widening to double is exact, so 0.1f is written as 0.10000000149011612 and not as 0.1.
  void put(float v) { put(static_cast<double>(v)); }
  // Character types land here too and are written as numbers: a char 'A' gives "65;".
  template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
  void put(T v) {
    put(std::string_view(std::to_string(v)));
  }
  // Enums are written by their numeric value, so reordering enumerators alters the dump even when
  // the reader gives the same names.
  template <typename T>
    requires std::is_enum_v<T>
  void put(T v) {
    put(static_cast<long long>(v));
  }
  // An empty optional is written as "~;", which keeps it apart from an empty string, written as
  // ";".
  template <typename T>
  void put(const std::optional<T>& v) {
    if (v) put(*v);
    else put("~");
  }
  // The elements bring their own ';' and the closing bracket has none: {1, 2} gives "[1;2;]" and
  // an empty vector "[]".
  template <typename T>
  void put(const std::vector<T>& v) {
    text += '[';
    for (const auto& x : v) put(x);
    text += ']';
  }  template <typename T>
  void put(const std::deque<T>& v) {
    text += '[';
    for (const auto& x : v) put(x);
    text += ']';
  }
  template <typename T, std::size_t N>
  void put(const std::array<T, N>& v) {
    text += '[';
    for (const auto& x : v) put(x);
    text += ']';
  }
  // The two halves follow each other without brackets, so a vector of ("a", 1) and ("b", 2) gives
  // "[a;1;b;2;]".
  template <typename A, typename B>
  void put(const std::pair<A, B>& v) {
    put(v.first);
    put(v.second);
  }
  void put(const als_core::model::LegacyData& d) {
    f("names", d.names), f("path", d.path), f("len", d.len), f("kind", d.kind);
  }
  void put(const als_core::model::FileRefInfo& r) {
    f("size", r.original_file_size), f("crc", r.original_crc), f("path", r.path), f("rel", r.relative_path);
    f("name", r.name), f("pack", r.live_pack_name), f("pack_id", r.live_pack_id), f("data", r.data);
    f("rel_type", r.relative_path_type), f("folder", r.refers_to_folder), f("form", r.form);
  }
  void put(const als_core::model::ScaleInfo& s) {
    f("root_name", s.root_name), f("scale", s.scale_name), f("index", s.scale_index), f("from_root", s.from_root), f("root", s.root);
  }
  void put(const als_core::model::Note& n) { f("t", n.time), f("d", n.duration), f("v", n.velocity), f("k", n.key); }
  void put(const als_core::model::Clip& c) {
    f("track", c.track_idx), f("start", c.start), f("end", c.end), f("loop_start", c.loop_start), f("loop_end", c.loop_end);
    f("name", c.name), f("scale", c.scale), f("color", c.color), f("idx", c.idx), f("ts", c.time_signature);
    f("midi?", c.is_midi), f("disabled", c.disabled), f("loc", c.location), f("loop_on", c.loop_on), f("in_key", c.in_key);
    // A clip without audio writes none of these keys, unlike an unset optional field, which still
    // writes its key and "~". The midi part below works the same way.
    if (c.audio) {
      const auto& a = *c.audio;
      f("use", a.sample_use), f("vol", a.sample_volume), f("coarse", a.pitch_coarse), f("fine", a.pitch_fine);
      f("markers", a.warp_markers), f("warp_mode", a.warp_mode), f("warped", a.warped), f("generated", a.markers_generated);
    }
    if (c.midi) {
      const auto& m = *c.midi;
      f("notes", m.notes), f("weighted", m.weighted_classes), f("classes", m.note_classes), f("bass", m.bass_classes);
      f("count", m.note_count), f("low", m.lowest_key), f("high", m.highest_key), f("keys", m.distinct_keys);
    }
  }
  void put(const als_core::model::Send& s) { f("value", s.value), f("id", s.id), f("enabled", s.enabled); }
  void put(const als_core::model::Track& t) {
    f("idx", t.idx), f("kind", t.kind), f("name", t.name), f("user", t.user_name), f("note", t.annotation), f("color", t.color);
    f("id", t.track_id), f("group", t.group_id), f("group_path", t.group_path), f("muted", t.muted), f("soloed", t.soloed);
    f("frozen", t.frozen), f("unfolded", t.unfolded), f("vol", t.volume), f("db", t.volume_db), f("pan", t.pan);
    f("xfade", t.crossfade), f("mon", t.monitoring), f("ain", t.audio_input), f("aout", t.audio_output);
    f("min", t.midi_input), f("mout", t.midi_output), f("sends", t.sends), f("devices", t.device_count), f("clips", t.clip_count);
  }
  void put(const als_core::model::Chain& c) { f("name", c.name), f("soloed", c.soloed); }
  void put(const als_core::model::Device& d) {
    f("track", d.track_idx), f("parent", d.parent_idx), f("chain", d.chain_idx), f("class", d.class_name);
    f("user", d.user_name), f("note", d.annotation), f("branch", d.branch_device_id), f("browser", d.browser_content_path);
    f("preset", d.preset_path), f("patch", d.patch_path), f("idx", d.idx), f("enabled", d.enabled), f("kind", d.kind);
    // The commas make the whole chain one statement under the if. Splitting it with semicolons
    // would leave the later calls unguarded, and they would read through an empty value.
    if (d.canonical) f("canon", d.canonical->format), f("cat", d.canonical->category), f("cid", d.canonical->id), f("cname", d.canonical->name);
    if (d.preset_ref) f("ref", d.preset_ref->file), f("ref_dev", d.preset_ref->device_id), f("ref_default", d.preset_ref->is_default_ref);
    if (d.param_print) f("params", d.param_print->pairs);
    if (d.plugin) {
      const auto& p = *d.plugin;
      f("uid", p.unique_id), f("program", p.program_number), f("pname", p.name), f("vendor", p.vendor), f("ppath", p.path);
      f("code", p.unique_id_code), f("vst3", p.vst3_uid), f("class_id", p.vst3_class_id), f("ppreset", p.preset_name);
      f("ppreset_path", p.preset_path), f("dev_id", p.dev_identifier), f("placeholder", p.placeholder), f("unusable", p.unusable);
      f("format", p.format), f("instrument", p.instrument);
      if (p.au_codes) f("au", p.au_codes->type_code + p.au_codes->subtype_code + p.au_codes->manufacturer_code);
    }
    if (d.rack) f("macros", d.rack->macro_names), f("chains", d.rack->chains), f("visible", d.rack->visible_macros);
    if (d.plugin_state) f("proc", d.plugin_state->processor_state), f("ctrl", d.plugin_state->controller_state), f("buf", d.plugin_state->buffer);
    if (d.plugin_preset) {
      const auto& p = *d.plugin_preset;
      f("route", p.route.key()), f("family", static_cast<int>(p.family)), f("name", p.name), f("author", p.author), f("desc", p.description);
      f("category", p.category), f("tags", p.tags), f("path", p.path), f("library", p.library), f("multi", p.multi);
      // Of parts only the number is written, so a change inside one of them does not show in the
      // dump.
      f("part", p.part), f("edited", p.edited), f("init", p.init), f("parts", p.parts.size());
    }
  }
  void put(const als_core::model::SampleUse& u) {
    f("clip", u.clip_idx), f("device", u.device_idx), f("file", u.file), f("frames", u.default_duration);
    f("seconds", u.duration_seconds), f("mod", u.last_mod_date), f("role", u.role.text()), f("rate", u.sample_rate), f("idx", u.idx);
  }
  void put(const als_core::model::Locator& l) { f("name", l.name), f("note", l.annotation), f("time", l.time), f("start", l.is_song_start); }
  void put(const als_core::model::TempoEvent& e) { f("time", e.time), f("bpm", e.bpm); }
  void put(const als_core::model::Issue& i) { f("code", i.code), f("message", i.message); }

  // The static type of v picks the overload, so a new model struct needs its own put before it can
  // be passed here, alone or inside a container.
  template <typename T>
  void f(std::string_view k, const T& v) {
    key(k).put(v);
  }

  std::string text;
};

// Every field of `m` but where the file came from (path, size, time).
inline std::string dump(const als_core::model::ProjectModel& m) {
  Out o;
  const auto& v = m.version;
  o.f("creator", v.creator), o.f("revision", v.revision), o.f("minor", v.minor_version), o.f("major", v.major_version);
  o.f("schema", v.schema_change_count);
  const auto& s = m.set;
  o.f("tempo", s.tempo), o.f("loop_start", s.loop_start), o.f("loop_length", s.loop_length), o.f("loop_on", s.loop_on);
  // Here an unset time signature leaves out the "ts" key altogether.
  if (s.time_signature) o.f("ts", s.time_signature->encoded);
  o.f("current", s.current_time), o.f("beats", s.length_beats), o.f("seconds", s.length_seconds);
  o.f("quant", s.global_quantisation), o.f("protect", s.overwrite_protection_number), o.f("locators", s.locators);
  if (s.tempo_automation) {
    const auto& t = *s.tempo_automation;
    o.f("tempo_events", t.events), o.f("min", t.min), o.f("max", t.max), o.f("count", t.count), o.f("truncated", t.truncated);
  }
  o.f("scale", s.scale), o.f("note", s.annotation), o.f("scenes", s.scene_count), o.f("in_key", s.in_key);
  o.f("tracks", m.tracks), o.f("devices", m.devices), o.f("clips", m.clips), o.f("uses", m.sample_uses), o.f("issues", m.issues);
  const auto& mid = m.midi;
  o.f("notes", mid.note_count), o.f("weights", mid.pitch_weights), o.f("all", mid.key_input.all), o.f("tonal", mid.key_input.tonal);
  o.f("shares", mid.key_input.tonal_shares);
  if (mid.key) o.f("key", mid.key->label), o.f("score", mid.key->score), o.f("margin", mid.key->margin), o.f("agree", mid.key->agreement);
  // A member of a local is not moved implicitly on return, so without std::move the whole text
  // would be copied.
  return std::move(o.text);
}

// A 64-bit FNV-1a digest of the dump.
inline std::uint64_t digest(const als_core::model::ProjectModel& m) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : dump(m)) {
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed; 0xE9 would
    // otherwise flip the upper 56 bits too, and the digest would depend on the platform.
    h ^= static_cast<unsigned char>(c);
    // Unsigned overflow wraps modulo 2^64, which the hash relies on. FNV-1a takes the XOR before
    // the multiplication; swapping them gives other digests.
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace testing_support::model_dump
