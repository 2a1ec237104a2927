/*
 * Holds the fixed vocabulary of sample families, forms, label sources and types, with the text for
 * each. The enum functions use the enum value as an index into a table, so table and enum must
 * keep the same order. Types are rows in kTypes, found by slug through type_by_slug, which the
 * tokeniser uses to learn the family of a hinted type. Everything here is constant, so calls need
 * no order and share nothing that changes.
 */
#include "sample_analysis/taxonomy.hpp"

namespace sample_analysis::taxonomy {

std::string_view slug(Family family) {
  static constexpr std::array<std::string_view, 7> kSlugs{"drums", "bass", "melodic", "vocal", "fx", "texture", "other"};
  // The value must be in 0 to 6, as the index is not checked. A new family needs an entry here and
  // in display(), at the same position.
  return kSlugs[static_cast<std::size_t>(family)];
}

std::string_view display(Family family) {
  // Wording for people, apart from the slugs, so "FX" can change here without touching "fx".
  static constexpr std::array<std::string_view, 7> kWords{"Drums", "Bass", "Melodic", "Vocal", "FX", "Texture", "Other"};
  return kWords[static_cast<std::size_t>(family)];
}

std::string_view text(Form form) {
  // Too many entries for the stated size fail to compile, but too few compile and leave empty text
  // at the end, so raise the size together with the list.
  static constexpr std::array<std::string_view, 5> kTexts{"one_shot", "loop", "phrase", "stem_bounce", "unknown"};
  return kTexts[static_cast<std::size_t>(form)];
}

std::string_view text(LabelSource source) {
  // Seven texts for the values 0 to 6; inserting one in the middle shifts the text of each later
  // source.
  static constexpr std::array<std::string_view, 7> kTexts{"live_ckey", "filename", "tempo_fit", "duration",
                                                          "dsp",       "user",     "sorter"};
  return kTexts[static_cast<std::size_t>(source)];
}

// The size must equal the number of rows, since a shortfall would leave blank rows at the end.
// Slugs should stay unique, because a lookup stops at the first match. The tokeniser spells out
// "eight_oh_eight", "hi_hat_closed" and "hi_hat_open" itself, so renaming those rows here would
// break its 808 and open-hat rules. The family column matters there too: a word hinting at a drums
// row makes "808" mean the drum machine.
const std::array<TypeDef, 58> kTypes{{
    TypeDef{"kick", "Kick", Family::drums},
    TypeDef{"snare", "Snare", Family::drums},
    TypeDef{"clap", "Clap", Family::drums},
    TypeDef{"rim_cross_stick", "Rim/Cross-stick", Family::drums},
    TypeDef{"hi_hat_closed", "Hi-Hat Closed", Family::drums},
    TypeDef{"hi_hat_open", "Hi-Hat Open", Family::drums},
    TypeDef{"cymbal_crash", "Cymbal/Crash", Family::drums},
    TypeDef{"ride", "Ride", Family::drums},
    TypeDef{"tom", "Tom", Family::drums},
    TypeDef{"percussion", "Percussion (generic)", Family::drums},
    TypeDef{"shaker_tambourine", "Shaker/Tambourine", Family::drums},
    TypeDef{"conga_bongo", "Conga/Bongo", Family::drums},
    TypeDef{"cowbell_woodblock", "Cowbell/Woodblock", Family::drums},
    TypeDef{"drum_fill", "Drum Fill", Family::drums},
    TypeDef{"eight_oh_eight", "808", Family::bass},
    TypeDef{"sub_bass", "Sub Bass", Family::bass},
    TypeDef{"reese", "Reese", Family::bass},
    TypeDef{"synth_bass", "Synth Bass", Family::bass},
    TypeDef{"bass_guitar", "Bass Guitar", Family::bass},
    TypeDef{"upright_bass", "Upright/Acoustic Bass", Family::bass},
    TypeDef{"growl_neuro", "Growl/Neuro", Family::bass},
    TypeDef{"lead", "Lead", Family::melodic},
    TypeDef{"pluck", "Pluck", Family::melodic},
    TypeDef{"pad", "Pad", Family::melodic},
    TypeDef{"keys_piano", "Keys/Piano", Family::melodic},
    TypeDef{"electric_piano", "Electric Piano", Family::melodic},
    TypeDef{"organ", "Organ", Family::melodic},
    TypeDef{"bell_mallet", "Bell/Mallet", Family::melodic},
    TypeDef{"stab_chord_hit", "Stab/Chord Hit", Family::melodic},
    TypeDef{"arp", "Arp", Family::melodic},
    TypeDef{"strings", "Strings", Family::melodic},
    TypeDef{"brass", "Brass", Family::melodic},
    TypeDef{"woodwind", "Woodwind", Family::melodic},
    TypeDef{"guitar", "Guitar", Family::melodic},
    TypeDef{"choir_vox_synth", "Choir/Vox Synth", Family::melodic},
    TypeDef{"full_vocal", "Full Vocal", Family::vocal},
    TypeDef{"acapella", "Acapella", Family::vocal},
    TypeDef{"ad_lib", "Ad-lib", Family::vocal},
    TypeDef{"vocal_chop", "Vocal Chop", Family::vocal},
    TypeDef{"vocal_one_shot", "Vocal One-Shot", Family::vocal},
    TypeDef{"spoken_speech", "Spoken/Speech", Family::vocal},
    TypeDef{"backing_harmony", "Backing/Harmony", Family::vocal},
    TypeDef{"riser", "Riser/Uplifter", Family::fx},
    TypeDef{"downlifter", "Downlifter", Family::fx},
    TypeDef{"impact", "Impact/Hit", Family::fx},
    TypeDef{"sweep_whoosh", "Sweep/Whoosh", Family::fx},
    TypeDef{"reverse", "Reverse", Family::fx},
    TypeDef{"transition", "Transition", Family::fx},
    TypeDef{"stutter_glitch", "Stutter/Glitch", Family::fx},
    TypeDef{"siren_alarm", "Siren/Alarm", Family::fx},
    TypeDef{"noise_burst", "Noise Burst", Family::fx},
    TypeDef{"ambience", "Ambience/Atmosphere", Family::texture},
    TypeDef{"drone", "Drone", Family::texture},
    TypeDef{"granular", "Granular", Family::texture},
    TypeDef{"field_recording", "Field Recording/Foley", Family::texture},
    TypeDef{"vinyl_tape_noise", "Vinyl/Tape Noise", Family::texture},
    TypeDef{"soundscape", "Soundscape", Family::texture},
    TypeDef{"sidechain_ducking", "Sidechain/Ducking source", Family::other},
}};

// Compares exactly, case included: "kick" finds its row, while "Kick" and "" find none. The caller
// gets a copy of the row, or nothing for an unknown slug.
std::optional<TypeDef> type_by_slug(std::string_view slug) {
  for (const auto& row : kTypes)
    if (row.slug == slug) return row;
  return std::nullopt;
}

}  // namespace sample_analysis::taxonomy
