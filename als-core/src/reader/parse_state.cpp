#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "als_core/reader.hpp"
#include "als_core/reader/helpers.hpp"
#include "als_core/version.hpp"

namespace als_core::reader {

using namespace helpers;

namespace {

constexpr std::size_t kMaxTempoEvents = 512;

std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

template <typename T>
T* innermost(std::vector<Ctx>& contexts) {
  for (auto it = contexts.rbegin(); it != contexts.rend(); ++it)
    if (auto* p = std::get_if<T>(&it->payload)) return p;
  return nullptr;
}

model::TrackKind track_kind(std::string_view name, bool& is_main, bool& ok) {
  ok = true;
  is_main = false;
  if (is(name, "AudioTrack")) return model::TrackKind::Audio;
  if (is(name, "MidiTrack")) return model::TrackKind::Midi;
  if (is(name, "GroupTrack")) return model::TrackKind::Group;
  if (is(name, "ReturnTrack")) return model::TrackKind::Return;
  if (is(name, "MainTrack") || is(name, "MasterTrack")) {
    is_main = true;
    return model::TrackKind::Main;
  }
  ok = false;
  return model::TrackKind::Audio;
}

// Counts one automation event; minimum and maximum cover every event (a NaN
// never replaces them), while only the first 512 are kept.
void add_event(track::EnvStat& env, const xml::Element& el) {
  const auto v = attr_f64(el, "Value");
  if (!v) return;
  ++env.count;
  if (*v < env.min) env.min = *v;
  if (*v > env.max) env.max = *v;
  if (env.events.size() < kMaxTempoEvents) env.events.emplace_back(attr_f64(el, "Time").value_or(0), *v);
}

std::optional<std::uint8_t> low8(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

}  // namespace

// Inside a multisample part only the sample reference is read; the other
// names are read wherever they are (a "Manual" may count as a parameter).
constexpr std::array<std::string_view, 6> kPartChildrenRead{"SampleRef", "FileRef", "KeyTrack", "MidiClip", "AudioClip", "Manual"};
// A session slot's own empty children hold nothing read: only a clip (in the
// inner "ClipSlot") and what is read wherever it is.
constexpr std::array<std::string_view, 6> kSlotChildrenRead{"ClipSlot", "SampleRef", "FileRef", "KeyTrack", "MidiClip", "AudioClip"};
constexpr std::string_view kSessionSlot = "DeviceChain/MainSequencer/ClipSlotList/ClipSlot";

ChildrenToRead ParseState::children_to_read(std::size_t depth) const {
  if (passes_open_ == 0 || contexts.empty()) return {};
  const auto& innermost = contexts.back().payload;
  if (const auto* dev = std::get_if<device::DeviceBuilder>(&innermost); dev && dev->part_depth == depth && depth != 0)
    return {kPartChildrenRead, false};
  if (const auto* t = std::get_if<TrackCtx>(&innermost); t && t->slot_depth == depth && depth != 0) return {kSlotChildrenRead, true};
  return {};
}

namespace {

// The set's version, from the root element's attributes.
version::LiveVersion root_version(const xml::Element& el) {
  std::vector<std::pair<std::string, std::string>> attrs;
  auto it = el.attributes();
  for (;;) {
    auto a = it.next();
    if (!a || !*a) break;  // an attribute that fails to parse ends the list
    std::string value;
    if ((*a)->has_value) {
      auto v = xml::normalize_attr((*a)->raw_value);
      value = v ? std::move(*v) : std::string((*a)->raw_value);
    }
    attrs.emplace_back(std::string((*a)->name), std::move(value));
  }
  return version::LiveVersion::from_attrs(attrs);
}

// The steps of on_start below are inlined into it (each runs for every
// element of a set, and apart their calls cost the reader measurably).

// A track, where one can begin: true when the element opened one.
[[gnu::always_inline]] inline bool open_track(model::ProjectModel& model, std::vector<Ctx>& contexts,
                                             const path::PathStack& path, std::size_t d, const xml::Element& el) {
  if (!((d == 3 && is(path.name(1), "LiveSet")) || (d == 4 && is(path.name(2), "Tracks") && is(path.name(1), "LiveSet"))))
    return false;
  bool is_main = false, ok = false;
  const auto kind = track_kind(el.name, is_main, ok);
  if (!ok) return false;
  TrackCtx t;
  t.is_main = is_main;
  t.track.kind = kind;
  t.track.idx = model.tracks.size();
  t.track.track_id = attr_i64(el, "Id").value_or(-1);
  t.track.group_id = -1;
  model.tracks.push_back(t.track);
  contexts.push_back(Ctx{d - 1, std::move(t)});
  return true;
}

// Elements that open a reader context, whatever is open: true when the
// element opened one.
[[gnu::always_inline]] inline bool open_reader_context(model::ProjectModel& model, std::vector<Ctx>& contexts,
                                                      const path::PathStack& path, std::size_t d, std::string_view name) {
  if (is(name, "FileRef")) {
    contexts.push_back(Ctx{d - 1, fileref::FileRefBuilder{}});
    return true;
  }
  if (is(name, "KeyTrack")) {
    contexts.push_back(Ctx{d - 1, clip::KeyTrackBuilder{}});
    return true;
  }
  if (is(name, "SampleRef")) {
    contexts.push_back(Ctx{d - 1, clip::SampleRefBuilder{}});
    return true;
  }
  if ((is(name, "MidiClip") || is(name, "AudioClip")) && !path.contains("GroovePool") && !path.contains("FreezeSequencer")) {
    model::ClipLocation loc = model::ClipLocation::Other;
    if (path.contains("ArrangerAutomation")) loc = model::ClipLocation::Arrangement;
    else if (path.contains("ClipSlotList")) loc = model::ClipLocation::Session;
    clip::ClipBuilder b;
    b.clip = model::Clip(model.clips.size(), is(name, "MidiClip"), loc);
    if (auto* t = innermost<TrackCtx>(contexts)) b.clip.track_idx = t->track.idx;
    model.clips.push_back(b.clip);
    contexts.push_back(Ctx{d - 1, std::move(b)});
    return true;
  }
  return false;
}

// A device, placed under the nearest rack (and its chain) and its track.
[[gnu::always_inline]] inline void open_device(model::ProjectModel& model, std::vector<Ctx>& contexts, std::size_t d,
                                              std::string_view name) {
  auto b = device::DeviceBuilder::make(model.devices.size(), name);
  bool parent_found = false;
  for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) {
    if (auto* dev = std::get_if<device::DeviceBuilder>(&it->payload)) {
      if (!parent_found) {
        parent_found = true;
        b.device.parent_idx = dev->device.idx;
        b.device.chain_idx = dev->cur_chain;
      }
    } else if (auto* t = std::get_if<TrackCtx>(&it->payload)) {
      b.device.track_idx = t->track.idx;
      break;
    }
  }
  model.devices.push_back(b.device);
  contexts.push_back(Ctx{d - 1, std::move(b)});
}

}  // namespace

[[gnu::always_inline]] inline Directive ParseState::context_start(Ctx& ctx, std::size_t d, const xml::Element& el) {
  const std::string_view rel = path_.rel(ctx.depth);
  return std::visit(
      [&](auto& p) -> Directive {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, device::DeviceBuilder>) {
          const Directive next = device::on_start(p, rel, el, options);
          if (next == kDescend && rel == device::kMultiSamplePart && p.part_depth == 0) {
            p.part_depth = d;
            ++passes_open_;
          }
          return next;
        }
        else if constexpr (std::is_same_v<T, fileref::FileRefBuilder>) return fileref::on_start(p, rel, el);
        else if constexpr (std::is_same_v<T, clip::ClipBuilder>) return clip::on_start(p, rel, el);
        else if constexpr (std::is_same_v<T, clip::SampleRefBuilder>) return clip::on_sampleref_start(p, rel, el);
        else if constexpr (std::is_same_v<T, clip::KeyTrackBuilder>) return clip::on_keytrack_start(p, rel, el);
        else {
          // Inside a session slot no track field lies: only clips and what
          // is read wherever it is, matched above, are read there.
          if (p.slot_depth != 0) return kDescend;
          const Directive next = track_field(p, rel, el);
          if (next == kDescend && p.slot_depth == 0 && rel == kSessionSlot) {
            p.slot_depth = d;
            ++passes_open_;
          }
          return next;
        }
      },
      ctx.payload);
}

std::expected<Directive, error::AlsError> ParseState::on_start(const xml::Element& el) {
  const std::size_t d = path_.depth();
  const std::string_view name = el.name;

  // 1. The root.
  if (d == 1) {
    if (name != "Ableton") return std::unexpected(error::NotAbletonSet{});
    saw_root_ = true;
    model.version = root_version(el);
    return kDescend;
  }

  if (!contexts.empty()) {
    Ctx& ctx = contexts.back();
    // Below a device, outside a rack's list of devices: the parts every
    // parameter carries go at once, before any path is matched (with their
    // subtrees, passed over without events).
    if (d > ctx.depth + 1 && device::is_unread_parameter_part(name) &&
        std::holds_alternative<device::DeviceBuilder>(ctx.payload) && !is(path_.name(d - 2), "Devices"))
      return kSkip;
    // Inside a file reference (a few dozen elements to every sample use):
    // straight to its reader where no track can begin (too deep), and neither
    // an element read wherever it is nor a device (the tests of 3. and 4.).
    if (d > 4)
      if (auto* f = std::get_if<fileref::FileRefBuilder>(&ctx.payload);
          f && !is(name, "FileRef") && !is(name, "KeyTrack") && !is(name, "SampleRef") && !is(name, "MidiClip") &&
          !is(name, "AudioClip") && !is(path_.name(d - 2), "Devices"))
        return fileref::on_start(*f, path_.rel(ctx.depth), el);
  }

  // 2. A track.
  if (open_track(model, contexts, path_, d, el)) return kDescend;

  // A multisample part's children other than those read are passed over
  // before any path is matched (mostly without events, see children_to_read).
  if (d >= 2) {
    if (const ChildrenToRead read = children_to_read(d - 1);
        !read.names.empty() && !read.empty_only && std::find(read.names.begin(), read.names.end(), name) == read.names.end())
      return kSkip;
  }

  // 3. Elements that open a reader context, whatever is open.
  if (open_reader_context(model, contexts, path_, d, name)) return kDescend;

  // 4. A device: any element directly inside "Devices".
  if (d > 1 && is(path_.name(d - 2), "Devices")) {
    open_device(model, contexts, d, name);
    return kDescend;
  }

  // 5. Inside a context: its own reader.
  if (!contexts.empty()) return context_start(contexts.back(), d, el);

  // 6. Set-level values below LiveSet.
  if (d >= 2 && is(path_.name(1), "LiveSet")) return set_field(path_.rel(1), el);
  return kDescend;
}

Directive ParseState::track_field(TrackCtx& c, std::string_view rel, const xml::Element& el) {
  auto& t = c.track;
  // Live 8 names the main track's chain "MasterChain"; later versions call
  // every track's chain "DeviceChain". Both hold the same mixer.
  const bool chain = begins_with(rel, "DeviceChain/") || (c.is_main && begins_with(rel, "MasterChain/"));
  if (chain) {
    const std::string_view r = rel.substr(12);
    if (is(r, "Mixer/SoloSink")) t.soloed = attr_bool(el, "Value");
    else if (is(r, "Mixer/Pan/Manual")) t.pan = attr_f64(el, "Value");
    else if (is(r, "Mixer/Tempo/Manual")) c.tempo = attr_f64(el, "Value");
    else if (is(r, "Mixer/Tempo/ArrangerAutomation/Events/FloatEvent")) {
      if (c.is_main) add_event(c.lane_tempo, el);
    } else if (is(r, "Mixer/TimeSignature/ArrangerAutomation/Events/EnumEvent")) {
      const auto v = attr_i64(el, "Value");
      const double time = attr_f64(el, "Time").value_or(0);
      if (c.is_main && v && (!c.lane_time_signature || time < c.lane_time_signature->first)) c.lane_time_signature.emplace(time, *v);
    }
    else if (is(r, "Mixer/Volume/Manual")) {
      t.volume = attr_f64(el, "Value");
      t.volume_db = t.volume && *t.volume > 0 ? std::optional<double>(20.0 * std::log10(*t.volume)) : std::nullopt;
    } else if (is(r, "Mixer/Speaker/Manual")) {
      const auto on = attr_bool(el, "Value");
      t.muted = on ? std::optional<bool>(!*on) : std::nullopt;
    } else if (is(r, "MidiInputRouting/Target")) t.midi_input = non_empty(attr_str(el, "Value"));
    else if (is(r, "AudioInputRouting/Target")) t.audio_input = non_empty(attr_str(el, "Value"));
    else if (is(r, "MidiOutputRouting/Target")) t.midi_output = non_empty(attr_str(el, "Value"));
    else if (is(r, "AudioOutputRouting/Target")) t.audio_output = non_empty(attr_str(el, "Value"));
    else if (is(r, "Mixer/TimeSignature/Manual")) c.encoded_time_signature = attr_i64(el, "Value");
    else if (is(r, "Mixer/CrossFadeState/Manual")) t.crossfade = low8(attr_i64(el, "Value"));
    else if (is(r, "Mixer/Sends/TrackSendHolder")) {
      model::Send s;
      const auto id = attr_i64(el, "Id");
      s.id = id && *id >= 0 ? *id : static_cast<std::int64_t>(t.sends.size());
      t.sends.push_back(s);
    } else if (is(r, "Mixer/Tempo/AutomationTarget")) c.tempo_target = attr_i64(el, "Id");
    else if (is(r, "MainSequencer/MonitoringEnum")) t.monitoring = low8(attr_i64(el, "Value"));
    else if (is(r, "Mixer/ViewStateSessionTrackWidth")) return kSkip;
    else if (is(r, "Mixer/Sends/TrackSendHolder/Send/Manual")) {
      if (!t.sends.empty()) t.sends.back().value = attr_f64(el, "Value");
    } else if (is(r, "Mixer/Sends/TrackSendHolder/EnabledByUser") || is(r, "Mixer/Sends/TrackSendHolder/Send/EnabledByUser")) {
      if (!t.sends.empty()) t.sends.back().enabled = attr_bool(el, "Value");
    }
    return kDescend;
  }
  if (begins_with(rel, "AutomationEnvelopes")) {
    if (is(rel, "AutomationEnvelopes")) return c.is_main ? kDescend : kSkip;
    if (is(rel, "AutomationEnvelopes/Envelopes/AutomationEnvelope")) {
      c.env.emplace();
    } else if (is(rel, "AutomationEnvelopes/Envelopes/AutomationEnvelope/EnvelopeTarget/PointeeId")) {
      if (c.env) c.env->pointee = attr_i64(el, "Value");
    } else if (is(rel, "AutomationEnvelopes/Envelopes/AutomationEnvelope/Automation/Events/FloatEvent")) {
      if (c.env) add_event(*c.env, el);
    }
    return kDescend;
  }
  if (is(rel, "Color")) {
    const auto v = attr_i64(el, "Value");
    t.color = v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
  } else if (is(rel, "Freeze")) t.frozen = attr_bool(el, "Value").value_or(false);
  else if (is(rel, "TrackGroupId")) t.group_id = attr_i64(el, "Value").value_or(-1);
  else if (is(rel, "Name/UserName")) t.user_name = non_empty(attr_str(el, "Value"));
  else if (is(rel, "TrackUnfolded")) t.unfolded = attr_bool(el, "Value");
  else if (is(rel, "Name/Annotation")) t.annotation = non_empty(attr_str(el, "Value"));
  else if (is(rel, "Name/EffectiveName")) {
    t.name = attr_str(el, "Value").value_or("");
    c.effective_name = true;
  }
  else if (is(rel, "ControllerLayoutCustomization")) return kSkip;
  return kDescend;
}

Directive ParseState::set_field(std::string_view rel, const xml::Element& el) {
  auto& s = model.set;
  if (is(rel, "InKey")) s.in_key = attr_bool(el, "Value");
  else if (is(rel, "SendsPre") || is(rel, "ViewStates") || is(rel, "GroovePool") || is(rel, "PreHearTrack") ||
           is(rel, "AutoColorPickerForPlayerTracks") || is(rel, "AutoColorPickerForReturnAndMainTracks") ||
           is(rel, "AutoColorPickerForPlayerAndGroupTracks") || is(rel, "AutoColorPickerForReturnAndMasterTracks"))
    return kSkip;
  else if (is(rel, "Annotation")) s.annotation = non_empty(attr_str(el, "Value"));
  else if (is(rel, "Scenes/Scene")) ++s.scene_count;
  else if (is(rel, "Transport/LoopOn")) s.loop_on = attr_bool(el, "Value");
  else if (is(rel, "GlobalQuantisation")) s.global_quantisation = attr_i64(el, "Value");
  else if (is(rel, "Transport/LoopStart")) s.loop_start = attr_f64(el, "Value");
  else if (is(rel, "Transport/LoopLength")) s.loop_length = attr_f64(el, "Value");
  else if (is(rel, "Transport/CurrentTime")) s.current_time = attr_f64(el, "Value");
  else if (is(rel, "ScaleInformation/Root")) scratch.scale.root = attr_i64(el, "Value");
  else if (is(rel, "ScaleInformation/Name")) scratch.scale.name = attr_str(el, "Value");
  else if (is(rel, "ScaleInformation/RootNote")) scratch.scale.root_note = attr_i64(el, "Value");
  else if (is(rel, "OverwriteProtectionNumber")) s.overwrite_protection_number = attr_i64(el, "Value");
  else if (rel.starts_with("Locators/Locators/Locator")) {
    const std::string_view r = rel.substr(25);
    if (r.empty()) scratch.locator = model::Locator{};
    else if (!scratch.locator) return kDescend;
    else if (is(r, "/Time")) scratch.locator->time = attr_f64(el, "Value").value_or(0);
    else if (is(r, "/Name")) scratch.locator->name = attr_str(el, "Value").value_or("");
    else if (is(r, "/Annotation")) scratch.locator->annotation = non_empty(attr_str(el, "Value"));
    else if (is(r, "/IsSongStart")) scratch.locator->is_song_start = attr_bool(el, "Value").value_or(false);
  }
  return kDescend;
}

std::expected<void, error::AlsError> ParseState::on_text(Directive kind, std::string_view text) {
  if (kind == kCaptureNotes) {
    auto* k = contexts.empty() ? nullptr : std::get_if<clip::KeyTrackBuilder>(&contexts.back().payload);
    if (!k) return {};
    // The list's own level is on the path; the notes would open one more.
    const std::size_t room = error::kDepthLimit - std::min<std::size_t>(error::kDepthLimit, path_.depth());
    if (room > 0 && clip::read_notes_fast(*k, text)) return {};
    return clip::read_notes_general(*k, text, room);
  }
  if (kind == kCaptureFileRefData) {
    if (!contexts.empty())
      if (auto* f = std::get_if<fileref::FileRefBuilder>(&contexts.back().payload)) fileref::on_text(*f, text);
    return {};
  }
  if (kind > kCaptureBuffer) return {};
  auto* dev = innermost<device::DeviceBuilder>(contexts);
  if (!dev) return {};
  const auto sk = static_cast<StateKind>(kind);
  if (options.keep_plugin_state) {
    auto& st = dev->device.plugin_state;
    if (!st) st.emplace();
    auto& kept = sk == StateKind::ProcessorState    ? st->processor_state
                 : sk == StateKind::ControllerState ? st->controller_state
                                                    : st->buffer;
    kept = hex_to_bytes(text);
    // The kept bytes serve the decoder too: the text is decoded once.
    if (options.decode_plugin_presets) device::on_state_bytes(*dev, sk, *kept);
    return {};
  }
  if (options.decode_plugin_presets) device::on_state_text(*dev, sk, text, state_bytes_);
  return {};
}

void ParseState::on_end() {
  const std::size_t d = path_.depth();
  if (!contexts.empty() && contexts.back().depth + 1 == d) {
    Ctx ctx = std::move(contexts.back());
    contexts.pop_back();
    close_context(std::move(ctx));
  } else if (!contexts.empty()) {
    Ctx& ctx = contexts.back();
    if (auto* t = std::get_if<TrackCtx>(&ctx.payload)) {
      if (d == t->slot_depth) {
        t->slot_depth = 0;
        --passes_open_;
      } else if (t->slot_depth == 0 && d == ctx.depth + 4 &&
                 is(path_.rel(ctx.depth), "AutomationEnvelopes/Envelopes/AutomationEnvelope")) {
        if (t->env) t->envelopes.push_back(std::move(*t->env));
        t->env.reset();
      }
    } else if (auto* dev = std::get_if<device::DeviceBuilder>(&ctx.payload)) {
      if (dev->part_depth != 0 && d >= dev->part_depth) {
        // Inside a multisample part: no rack chain ends here.
        if (d == dev->part_depth) {
          dev->part_depth = 0;
          --passes_open_;
        }
      } else if (dev->cur_chain && d == ctx.depth + 3 && begins_with(path_.rel(ctx.depth), "Branches/")) {
        // "Branches/<chain>", two below the device: a chain ends (none is
        // open outside a rack's chains).
        dev->cur_chain.reset();
      }
    }
  } else if (d == 5 && is(path_.name(1), "LiveSet") && is(path_.rel(1), "Locators/Locators/Locator")) {
    if (scratch.locator) model.set.locators.push_back(std::move(*scratch.locator));
    scratch.locator.reset();
  }
  path_.pop();
}

namespace {

// The tempo automation of a closed envelope of more than one event: its
// events in time order, with what the whole lane held.
model::TempoAutomation tempo_automation_of(const track::EnvStat& env) {
  model::TempoAutomation ta;
  ta.events.reserve(env.events.size());
  for (const auto& [time, bpm] : env.events) ta.events.push_back(model::TempoEvent{time, bpm});
  // Total order of doubles: -NaN < -inf < ... < inf < NaN.
  auto key = [](double x) {
    std::int64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
  };
  std::stable_sort(ta.events.begin(), ta.events.end(),
                   [&](const model::TempoEvent& a, const model::TempoEvent& b) { return key(a.time) < key(b.time); });
  ta.min = env.min;
  ta.max = env.max;
  ta.count = env.count;
  ta.truncated = env.events.size() < env.count;
  return ta;
}

// The set's tempo, time signature and tempo automation, from its main track.
void finish_main_track(TrackCtx& tc, model::SetInfo& s) {
  // The oldest layout has no "Manual" values: the tempo and time signature
  // are the earliest events of their arrangement lanes, and a tempo lane of
  // more than one event is the tempo automation.
  const bool lane_only = !tc.tempo && !tc.lane_tempo.events.empty();
  if (lane_only) {
    const auto first = std::min_element(tc.lane_tempo.events.begin(), tc.lane_tempo.events.end(),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    s.tempo = first->second;
  } else {
    s.tempo = tc.tempo;
  }
  if (!tc.encoded_time_signature && tc.lane_time_signature) tc.encoded_time_signature = tc.lane_time_signature->second;
  s.time_signature.reset();
  if (tc.encoded_time_signature && *tc.encoded_time_signature >= 0 && *tc.encoded_time_signature <= 494) {
    const std::int64_t v = *tc.encoded_time_signature;
    s.time_signature = model::TimeSignature{static_cast<std::uint16_t>(v % 99 + 1), 1u << (v / 99), v};
  }
  const track::EnvStat* tempo_env = nullptr;
  if (lane_only) tempo_env = &tc.lane_tempo;
  else if (tc.tempo_target)
    for (const auto& env : tc.envelopes)
      if (env.pointee == tc.tempo_target && env.count > 1) {
        tempo_env = &env;
        break;
      }
  if (tempo_env && tempo_env->count > 1) s.tempo_automation = tempo_automation_of(*tempo_env);
}

// A closed file reference, given to the device or sample reference it lies in.
void give_file_ref(model::FileRefInfo&& info, Ctx& under, std::string_view rel) {
  if (auto* owner = std::get_if<device::DeviceBuilder>(&under.payload)) {
    auto& d = owner->device;
    if (rel.find("LastPresetRef/") != std::string_view::npos) {
      d.preset_path = fileref::pick_path(info);
      model::PresetRef ref;
      ref.is_default_ref = rel.find("AbletonDefaultPresetRef/") != std::string_view::npos;
      ref.file = std::move(info);
      d.preset_ref = std::move(ref);
    } else if (rel.find("PatchSlot/") != std::string_view::npos) {
      d.patch_path = fileref::pick_path(info);
    } else if (rel.starts_with("PluginDesc/") && rel.find("/PresetRef/") != std::string_view::npos) {
      if (d.plugin) d.plugin->preset_path = fileref::pick_path(info);
    }
  } else if (auto* sr = std::get_if<clip::SampleRefBuilder>(&under.payload)) {
    sr->file = std::move(info);
  }
}

// What a sample use plays in: the innermost clip or device around it.
void place_sample_use(model::SampleUse& use, std::vector<Ctx>& contexts) {
  for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) {
    if (auto* c = std::get_if<clip::ClipBuilder>(&it->payload)) {
      use.role.kind = model::SampleRole::Kind::Clip;
      use.clip_idx = c->clip.idx;
      break;
    }
    if (auto* dv = std::get_if<device::DeviceBuilder>(&it->payload)) {
      use.device_idx = dv->device.idx;
      const auto& cls = dv->device.class_name;
      if (is(cls, "OriginalSimpler")) use.role.kind = model::SampleRole::Kind::Simpler;
      else if (is(cls, "MultiSampler")) use.role.kind = model::SampleRole::Kind::Sampler;
      else if (is(cls, "DrumCell")) use.role.kind = model::SampleRole::Kind::DrumCell;
      else use.role = model::SampleRole::other(cls);
      break;
    }
  }
}

// A closed sample reference with a file becomes a sample use.
void close_sample_ref(model::ProjectModel& model, std::vector<Ctx>& contexts, const path::PathStack& path,
                      clip::SampleRefBuilder& sr) {
  if (!sr.file) return;
  // Built where it stays: a sample use is large, and there are thousands.
  const std::size_t use_idx = model.sample_uses.size();
  model::SampleUse& use = model.sample_uses.emplace_back();
  use.file = std::move(*sr.file);
  place_sample_use(use, contexts);
  if (path.contains("FreezeSequencer")) use.role = model::SampleRole{model::SampleRole::Kind::Freeze, {}};
  use.default_duration = sr.default_duration;
  use.sample_rate = sr.sample_rate;
  use.last_mod_date = sr.last_mod_date;
  if (use.default_duration && use.sample_rate && *use.sample_rate != 0)
    use.duration_seconds = static_cast<double>(*use.default_duration) / static_cast<double>(*use.sample_rate);
  use.idx = use_idx;
  if (use.clip_idx) {
    if (auto* c = innermost<clip::ClipBuilder>(contexts))
      if (c->clip.audio && !c->clip.audio->sample_use) c->clip.audio->sample_use = use.idx;
  }
}

}  // namespace

void ParseState::close_context(Ctx&& ctx) {
  if (auto* tc = std::get_if<TrackCtx>(&ctx.payload)) {
    if (tc->is_main) finish_main_track(*tc, model.set);
    if (!tc->effective_name && tc->track.user_name) tc->track.name = *tc->track.user_name;
    const std::size_t idx = tc->track.idx;
    model.tracks[idx] = std::move(tc->track);
    return;
  }
  if (auto* dev = std::get_if<device::DeviceBuilder>(&ctx.payload)) {
    device::finish(*dev);
    if (auto* t = innermost<TrackCtx>(contexts)) ++t->track.device_count;
    const std::size_t idx = dev->device.idx;
    model.devices[idx] = std::move(dev->device);
    return;
  }
  if (auto* f = std::get_if<fileref::FileRefBuilder>(&ctx.payload)) {
    model::FileRefInfo info = fileref::finish(std::move(*f));
    if (contexts.empty()) return;
    Ctx& under = contexts.back();
    give_file_ref(std::move(info), under, path_.rel(under.depth));
    return;
  }
  if (auto* cb = std::get_if<clip::ClipBuilder>(&ctx.payload)) {
    if (auto* t = innermost<TrackCtx>(contexts)) ++t->track.clip_count;
    model::Clip c = clip::finish_clip(std::move(*cb));
    const std::size_t idx = c.idx;
    model.clips[idx] = std::move(c);
    return;
  }
  if (auto* sr = std::get_if<clip::SampleRefBuilder>(&ctx.payload)) {
    close_sample_ref(model, contexts, path_, *sr);
    return;
  }
  if (auto* k = std::get_if<clip::KeyTrackBuilder>(&ctx.payload)) {
    if (auto* c = innermost<clip::ClipBuilder>(contexts)) clip::absorb_keytrack(*c, std::move(*k), options.keep_notes);
  }
}

}  // namespace als_core::reader
