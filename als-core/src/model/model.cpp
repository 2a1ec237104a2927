/*
 * Gives the model's enumerations their fixed lower-case names and sets up a clip's payload. The
 * name functions are plain switches returning views of string literals, so the results stay valid
 * for the whole run; the sample role builds an owned string instead, because one of its names
 * carries a device class.
 */
#include "als_core/model.hpp"

#include <string>

namespace als_core::model {

std::string_view text(TrackKind kind) {
  switch (kind) {
    case TrackKind::Audio: return "audio";
    case TrackKind::Midi: return "midi";
    case TrackKind::Group: return "group";
    case TrackKind::Return: return "return";
    case TrackKind::Main: return "main";
    case TrackKind::PreHear: return "pre_hear";
  }
  // Reached when the value matches no enumerator, as after a cast from an integer. Leaving out
  // `default` lets compilers warn when a new enumerator has no case.
  return "audio";
}

std::string_view text(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Native: return "native";
    case DeviceKind::Rack: return "rack";
    case DeviceKind::MaxForLive: return "max_for_live";
    case DeviceKind::Plugin: return "plugin";
  }
  return "native";
}

std::string_view text(PluginFormat format) {
  switch (format) {
    case PluginFormat::Vst2: return "vst2";
    case PluginFormat::Vst3: return "vst3";
    case PluginFormat::Au: return "au";
  }
  return "vst2";
}

std::string_view label(ResolveMethod method) {
  switch (method) {
    case ResolveMethod::absolute: return "absolute";
    case ResolveMethod::relative: return "relative";
    case ResolveMethod::legacy_path: return "legacy_path";
    case ResolveMethod::name_search: return "name_search";
    case ResolveMethod::live_pack: return "live_pack";
    case ResolveMethod::unresolved: return "unresolved";
  }
  return "unresolved";
}

std::string SampleRole::text() const {
  switch (kind) {
    case Kind::Clip: return "clip";
    case Kind::Simpler: return "simpler";
    case Kind::Sampler: return "sampler";
    case Kind::DrumCell: return "drum_cell";
    case Kind::Freeze: return "freeze";
    // The class follows the colon unchanged, so an empty `device_class` gives "other:".
    case Kind::Other: return "other:" + device_class;
    case Kind::Unknown: return "unknown";
  }
  return "unknown";
}

Clip::Clip(std::size_t clip_idx, bool midi_clip, ClipLocation clip_location)
    : idx(clip_idx), is_midi(midi_clip), location(clip_location) {
  // Exactly one of `midi` and `audio` is filled here, matching `is_midi`; code that changes one of
  // the three must keep them in step.
  if (midi_clip) {
    midi.emplace();
  } else {
    audio.emplace();
  }
}

}  // namespace als_core::model
