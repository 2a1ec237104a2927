/*
 * Turns the state left by reading into the finished project model, in passes whose order matters.
 * Group paths come first because track_name_tokens follows them when drum tracks are sought; the
 * drum flags then decide which clips feed the tonal part of the key input, and key detection runs
 * on that input. Once the model is moved out, the reading state is emptied, so a ParseState can be
 * finished only once.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "als_core/keydetect.hpp"
#include "als_core/reader.hpp"
#include "als_core/version.hpp"

namespace als_core::reader {

namespace {

constexpr std::size_t kMaxGroupDepth = 32;
constexpr std::size_t kMaxText = 1024;

// Compared with whole lower-case tokens, so entries must be lower-case ASCII letters or digits:
// "Kick 808" matches through "kick", "Kickstart" does not.
constexpr std::array<std::string_view, 24> kDrumWords{
    "hh",    "kik",   "snr",   "hat",   "tom",    "rim",    "drum",   "kick",       "hats",  "perc",  "clap",   "toms",
    "ride",  "drums", "kicks", "snare", "hihat",  "percs",  "claps",  "crash",      "snares", "cymbal", "shaker", "percussion"};

constexpr std::array<std::string_view, 4> kDrumDevices{"DrumGroupDevice", "DrumCell", "DrumBuss", "InstrumentImpulse"};

// Splits at every byte that is not an ASCII letter or digit, so bytes of accented characters
// separate too. "Snare_01" gives "snare" and "01".
void add_tokens(std::string_view text, std::vector<std::string>& out) {
  std::string cur;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (word) {
      cur += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
}

// Cuts to the largest UTF-8 character boundary not above 1,024 bytes.
void cut(std::string& s) {
  if (s.size() <= kMaxText) return;
  // The string is longer than the limit here, so s[n] exists. If a two-byte character starts at
  // byte 1,023, byte 1,024 is its continuation and the cut falls back to 1,023.
  std::size_t n = kMaxText;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

void cut(std::optional<std::string>& s) {
  if (s) cut(*s);
}

}  // namespace

// Includes the names of all groups in group_path, so a track called "Top" inside a group "Drums"
// yields "drums" as well. An index out of range gives no tokens.
std::vector<std::string> track_name_tokens(const std::vector<model::Track>& tracks, std::size_t i) {
  std::vector<std::string> out;
  if (i >= tracks.size()) return out;
  auto names = [&](const model::Track& t) {
    add_tokens(t.name, out);
    if (t.user_name) add_tokens(*t.user_name, out);
  };
  names(tracks[i]);
  for (std::size_t g : tracks[i].group_path)
    if (g < tracks.size()) names(tracks[g]);
  return out;
}

model::ProjectModel ParseState::finish() && {
  model::ProjectModel m = std::move(model);
  auto& set = m.set;

  // 1. Set level.
  if (scratch.scale.any()) set.scale = scratch.scale.finish();
  // Stable, so locators at the same time keep the order they were read in.
  std::stable_sort(set.locators.begin(), set.locators.end(),
                   [](const model::Locator& a, const model::Locator& b) { return a.time < b.time; });

  // 2. Group paths, bounded so a group naming itself or a cycle cannot hang.
  std::unordered_map<std::int64_t, std::size_t> groups;
  // With a repeated id the first group stays, as emplace does not overwrite.
  for (const auto& t : m.tracks)
    if (t.kind == model::TrackKind::Group) groups.emplace(t.track_id, t.idx);
  for (auto& t : m.tracks) {
    std::vector<std::size_t> chain;
    std::int64_t id = t.group_id;
    // -1 means no group, and an unknown id ends the chain. A group naming itself stops after 32
    // entries.
    while (id != -1 && chain.size() < kMaxGroupDepth) {
      const auto it = groups.find(id);
      if (it == groups.end()) break;
      chain.push_back(it->second);
      id = m.tracks[it->second].group_id;
    }
    // The walk went from the innermost group outwards; group_path is stored outermost first.
    std::reverse(chain.begin(), chain.end());
    t.group_path = std::move(chain);
  }

  // 3. Arrangement length.
  for (const auto& c : m.clips)
    if (c.location == model::ClipLocation::Arrangement && c.end && (!set.length_beats || *c.end > *set.length_beats))
      set.length_beats = c.end;
  // One tempo is applied to the whole length: 64 beats at 120 give 32 seconds.
  if (set.length_beats && set.tempo && *set.tempo > 0) set.length_seconds = *set.length_beats * 60.0 / *set.tempo;

  // 4. MIDI summary.
  for (const auto& c : m.clips) {
    // Disabled clips count here, unlike in the key input below.
    if (!c.midi) continue;
    m.midi.note_count += c.midi->note_count;
    for (std::size_t k = 0; k < 12; ++k) m.midi.pitch_weights[k] += c.midi->weighted_classes[k];
  }

  // 5. Drum tracks.
  std::vector<bool> drum(m.tracks.size(), false);
  for (const auto& d : m.devices)
    if (d.track_idx && *d.track_idx < drum.size() &&
        std::find(kDrumDevices.begin(), kDrumDevices.end(), d.class_name) != kDrumDevices.end())
      drum[*d.track_idx] = true;
  for (std::size_t i = 0; i < m.tracks.size(); ++i) {
    // Names are searched only where no device has settled the matter.
    if (drum[i]) continue;
    for (const auto& tok : track_name_tokens(m.tracks, i))
      if (std::find(kDrumWords.begin(), kDrumWords.end(), tok) != kDrumWords.end()) {
        drum[i] = true;
        break;
      }
  }

  // 6. Key-detection input.
  auto& in = m.midi.key_input;
  for (const auto& c : m.clips) {
    if (c.disabled || !c.midi) continue;
    const auto& mi = *c.midi;
    // Drum and low bass clips still count in this total; the tests below keep them out of the
    // tonal sums only.
    for (std::size_t k = 0; k < 12; ++k) in.all[k] += mi.weighted_classes[k];
    if (c.track_idx && *c.track_idx < drum.size() && drum[*c.track_idx]) continue;
    // Skips a narrow low part: keys 36 to 43 with four distinct ones go, while a highest key of 48
    // keeps the clip. A reversed range counts as a span of 0.
    if (mi.lowest_key && mi.highest_key && *mi.highest_key <= 47 &&
        (*mi.highest_key >= *mi.lowest_key ? *mi.highest_key - *mi.lowest_key : 0) <= 12 && mi.distinct_keys < 7)
      continue;
    double sum = 0;
    for (std::size_t k = 0; k < 12; ++k) {
      in.tonal[k] += mi.bass_classes[k];
      sum += mi.bass_classes[k];
    }
    // Each clip adds shares totalling 1, so a dense clip weighs no more than a sparse one: weights
    // 6 and 2 add 0.75 and 0.25. A zero sum would divide by zero.
    if (sum > 0)
      for (std::size_t k = 0; k < 12; ++k) in.tonal_shares[k] += mi.bass_classes[k] / sum;
  }

  // 7. Detected key.
  if (m.midi.note_count >= 8) m.midi.key = keydetect::detect_ensemble(in);

  // 8. Schema version.
  if (!m.version.translator) {
    m.issues.emplace_back("unknown_version", "MinorVersion attribute missing or unparsable");
  } else {
    const auto& tr = *m.version.translator;
    std::optional<version::Translator> below;
    bool equal = false;
    // Relies on the list being in ascending order: the loop stops at the first schema not below
    // the file's, leaving the nearest older one in below.
    for (const auto& known : version::kKnownVersions) {
      if (known < tr) below = known;
      else if (known == tr) {
        equal = true;
        break;
      } else {
        break;
      }
    }
    if (!equal) {
      if (!below)
        m.issues.emplace_back("older_than_known_schema", "Live translator " + tr.to_string() + " is older than the oldest known schema");
      else
        m.issues.emplace_back("unsupported_version_partial", "Live translator " + tr.to_string() +
                                                                 " is newer than the newest known schema; parsed with " +
                                                                 below->to_string() + " rules");
    }
  }

  // 9. Text cuts.
  for (auto& l : set.locators) cut(l.name);
  // Names are cut only now because the drum search reads them in full: a drum word past the limit
  // still marks its track.
  for (auto& t : m.tracks) {
    cut(t.name);
    cut(t.user_name);
  }
  for (auto& d : m.devices) {
    cut(d.user_name);
    if (d.plugin) {
      cut(d.plugin->name);
      cut(d.plugin->preset_name);
    }
    if (d.rack) {
      for (auto& n : d.rack->macro_names) cut(n);
      for (auto& ch : d.rack->chains) cut(ch.name);
    }
  }
  for (auto& c : m.clips) cut(c.name);

  // 10. The reading state goes with this object.
  contexts.clear();
  path_.clear();
  scratch = {};
  return m;
}

}  // namespace als_core::reader
