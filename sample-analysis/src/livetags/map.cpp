/*
 * Translates Live's keywords into this program's own names through one fixed table. A lookup tries
 * the keyword as it stands and then shorter prefixes, so an unlisted detail still yields its
 * broader category. The spelling query builds on that fallback, whereas the vocabulary check
 * accepts exact entries only. A null or empty result means that no prefix tried is in the table.
 */
#include "sample_analysis/livetags/map.hpp"

namespace sample_analysis::livetags::map {
namespace {

// Compares the full text exactly, so case and spacing count: "drums|kick" finds nothing. The
// result points into the table itself, so callers can keep it without owning it. The scan stops at
// the first match, so a repeated keyword would only ever yield its earlier row.
const TagMapping* find(std::string_view keyword) {
  for (const auto& entry : kMappings)
    if (entry.keyword == keyword) return &entry;
  return nullptr;
}

}  // namespace

// Several keywords may share one name, as "Drums|Snare" and "Drums|Snare Drum" both give "snare",
// so the table cannot be reversed to a single keyword. Not every prefix has a row: "Drums|Hi-Hat"
// has none, and neither do "Sounds", "Type" and "Other". The row count is part of the array's
// type, so adding a row means changing it here and in the declaration.
const std::array<TagMapping, 88> kMappings{{
    {"Type|Loop", "loop", HintKind::form},
    {"Type|One Shot", "one_shot", HintKind::form},
    {"Drums", "drums", HintKind::family},
    {"Drums|Kick", "kick", HintKind::type},
    {"Drums|Kick Drum", "kick", HintKind::type},
    {"Drums|Snare", "snare", HintKind::type},
    {"Drums|Snare Drum", "snare", HintKind::type},
    {"Drums|Clap", "clap", HintKind::type},
    {"Drums|Rim", "rim_cross_stick", HintKind::type},
    {"Drums|Rim Shot", "rim_cross_stick", HintKind::type},
    {"Drums|Cross Stick", "rim_cross_stick", HintKind::type},
    {"Drums|Hi-Hat|Closed", "hi_hat_closed", HintKind::type},
    {"Drums|Hi-Hat|Open", "hi_hat_open", HintKind::type},
    {"Drums|Cymbal", "cymbal_crash", HintKind::type},
    {"Drums|Crash", "cymbal_crash", HintKind::type},
    {"Drums|Ride", "ride", HintKind::type},
    {"Drums|Tom", "tom", HintKind::type},
    {"Drums|Percussion", "percussion", HintKind::type},
    {"Drums|Shaker", "shaker_tambourine", HintKind::type},
    {"Drums|Tambourine", "shaker_tambourine", HintKind::type},
    {"Drums|Conga", "conga_bongo", HintKind::type},
    {"Drums|Bongo", "conga_bongo", HintKind::type},
    {"Drums|Cowbell", "cowbell_woodblock", HintKind::type},
    {"Drums|Woodblock", "cowbell_woodblock", HintKind::type},
    {"Drums|Fill", "drum_fill", HintKind::type},
    {"Drums|Drum Fill", "drum_fill", HintKind::type},
    {"Sounds|Bass", "bass", HintKind::family},
    {"Sounds|Bass|808 Bass", "eight_oh_eight", HintKind::type},
    {"Sounds|Bass|Sub", "sub_bass", HintKind::type},
    {"Sounds|Bass|Sub Bass", "sub_bass", HintKind::type},
    {"Sounds|Bass|Reese", "reese", HintKind::type},
    {"Sounds|Bass|Synth Bass", "synth_bass", HintKind::type},
    {"Sounds|Bass|Bass Guitar", "bass_guitar", HintKind::type},
    {"Sounds|Bass|Upright Bass", "upright_bass", HintKind::type},
    {"Sounds|Bass|Acoustic Bass", "upright_bass", HintKind::type},
    {"Sounds|Bass|Neuro", "growl_neuro", HintKind::type},
    {"Sounds|Bass|Growl", "growl_neuro", HintKind::type},
    {"Sounds|Lead", "lead", HintKind::type},
    {"Sounds|Pluck", "pluck", HintKind::type},
    {"Sounds|Pad", "pad", HintKind::type},
    {"Sounds|Piano & Keys|Piano", "keys_piano", HintKind::type},
    {"Sounds|Piano & Keys|Electric Piano", "electric_piano", HintKind::type},
    {"Sounds|Organ", "organ", HintKind::type},
    {"Sounds|Bell", "bell_mallet", HintKind::type},
    {"Sounds|Mallet", "bell_mallet", HintKind::type},
    {"Sounds|Stab", "stab_chord_hit", HintKind::type},
    {"Sounds|Chord Hit", "stab_chord_hit", HintKind::type},
    {"Sounds|Arp", "arp", HintKind::type},
    {"Sounds|Strings", "strings", HintKind::type},
    {"Sounds|Brass", "brass", HintKind::type},
    {"Sounds|Woodwind", "woodwind", HintKind::type},
    {"Sounds|Guitar", "guitar", HintKind::type},
    {"Sounds|Choir", "choir_vox_synth", HintKind::type},
    {"Sounds|Vox Synth", "choir_vox_synth", HintKind::type},
    {"Vocals", "vocal", HintKind::family},
    {"Vocals|Full Vocal", "full_vocal", HintKind::type},
    {"Vocals|Acapella", "acapella", HintKind::type},
    {"Vocals|Ad Lib", "ad_lib", HintKind::type},
    {"Vocals|Vocal Chop", "vocal_chop", HintKind::type},
    {"Vocals|One Shot", "vocal_one_shot", HintKind::type},
    {"Vocals|Spoken Word", "spoken_speech", HintKind::type},
    {"Vocals|Backing Vocal", "backing_harmony", HintKind::type},
    {"Vocals|Harmony", "backing_harmony", HintKind::type},
    {"FX", "fx", HintKind::family},
    {"FX|Riser", "riser", HintKind::type},
    {"FX|Uplifter", "riser", HintKind::type},
    {"FX|Downlifter", "downlifter", HintKind::type},
    {"FX|Impact", "impact", HintKind::type},
    {"FX|Sweep", "sweep_whoosh", HintKind::type},
    {"FX|Whoosh", "sweep_whoosh", HintKind::type},
    {"FX|Reverse", "reverse", HintKind::type},
    {"FX|Transition", "transition", HintKind::type},
    {"FX|Stutter", "stutter_glitch", HintKind::type},
    {"FX|Glitch", "stutter_glitch", HintKind::type},
    {"FX|Siren", "siren_alarm", HintKind::type},
    {"FX|Alarm", "siren_alarm", HintKind::type},
    {"FX|Noise Burst", "noise_burst", HintKind::type},
    {"Texture", "texture", HintKind::family},
    {"Texture|Ambience", "ambience", HintKind::type},
    {"Texture|Atmosphere", "ambience", HintKind::type},
    {"Texture|Drone", "drone", HintKind::type},
    {"Texture|Granular", "granular", HintKind::type},
    {"Texture|Foley", "field_recording", HintKind::type},
    {"Texture|Field Recording", "field_recording", HintKind::type},
    {"Texture|Vinyl", "vinyl_tape_noise", HintKind::type},
    {"Texture|Tape Noise", "vinyl_tape_noise", HintKind::type},
    {"Texture|Soundscape", "soundscape", HintKind::type},
    {"Other|Sidechain", "sidechain_ducking", HintKind::type},
}};

// Tries at most three texts: the whole keyword, its first two segments and its first segment. The
// hint kind comes from the row that matched, so a fallback can turn a type into a family:
// "Drums|Gong" ends at "Drums", which is only a family hint.
const TagMapping* map_keyword(const Keyword& keyword) {
  const std::string_view text = keyword.text;
  if (const auto* whole = find(text)) return whole;
  // "Drums|Kick|Acoustic" falls back to "Drums|Kick", then to "Drums". A text
  // without "|" is one segment, already tried whole.
  const auto first_bar = text.find('|');
  if (first_bar == std::string_view::npos) return nullptr;
  // With a single bar the first two segments are the whole text, which has already failed, so that
  // step is skipped.
  const auto second_bar = text.find('|', first_bar + 1);
  if (second_bar != std::string_view::npos)
    if (const auto* two = find(text.substr(0, second_bar))) return two;
  // Can still find nothing: "Sounds|Harp" ends at "Sounds", which has no row.
  return find(text.substr(0, first_bar));
}

// Gives the table's keyword rather than the caller's, and it may be shorter: "Drums|Kick|Acoustic"
// gives "Drums|Kick". Synonyms are not merged, so "Drums|Snare Drum" stays as it is.
std::optional<std::string_view> published_spelling(const Keyword& keyword) {
  if (const auto* entry = map_keyword(keyword)) return entry->keyword;
  return std::nullopt;
}

// Without the prefix fallback, "Drums|Kick|Acoustic" is not vocabulary even though it can be
// mapped.
bool is_published_vocabulary(std::string_view text) { return find(text) != nullptr; }

}  // namespace sample_analysis::livetags::map
