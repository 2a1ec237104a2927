#include "als_core/reader/clip.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "als_core/reader/helpers.hpp"

namespace als_core::reader::clip {

using namespace helpers;

namespace {

std::optional<std::int32_t> low32(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::int64_t floor_to_i64(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

// A bottom-up merge sort: stable, and safe with a comparison that is not a
// strict weak order (NaN times compare equal to everything).
template <typename T, typename Less>
void merge_sort(std::vector<T>& v, Less less) {
  std::vector<T> tmp(v.size());
  for (std::size_t width = 1; width < v.size(); width *= 2) {
    for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
}

// The note attributes read: Time, Duration, Velocity, IsEnabled as 0 to 3.
constexpr std::string_view kNoteFields[] = {"Time", "Duration", "Velocity", "IsEnabled"};

int note_field(std::string_view name) {
  for (int i = 0; i < 4; ++i)
    if (name == kNoteFields[i]) return i;
  return -1;
}

void set_note_field(NoteEvent& n, int which, std::string_view raw) {
  if (which == 3) {
    n.enabled = value_bool(raw).value_or(true);
    return;
  }
  // Note values are plain decimals nearly always: parsed here in one pass.
  auto v = parse_plain_decimal(raw);
  if (!v) v = value_f64(raw);
  switch (which) {
    case 0: n.time = v.value_or(0); break;
    case 1: n.duration = v.value_or(0); break;
    default: n.velocity = v.value_or(100);
  }
}

// Whether `p` starts `name="` (name given with its '="').
template <std::size_t N>
bool starts_with(const char* p, const char* e, const char (&name)[N]) {
  return static_cast<std::size_t>(e - p) >= N - 1 && std::memcmp(p, name, N - 1) == 0;
}

// The value of an attribute whose name starts at `p` and is none of those
// read, its name scanned as the plain walk scans it; null where the plain
// form breaks.
const char* other_value(const char* p, const char* e) {
  const char* q = p;
  unsigned cls = 0;
  while (q < e && (cls = xml::detail::kPlainName.cls[static_cast<unsigned char>(*q)]) == 0) ++q;
  if (q == e || cls != 1 || q == p || e - q < 2 || q[1] != '"') return nullptr;
  return q + 2;
}

// Reads a note's attributes written the plain way (see xml::walk_plain) in
// one pass, recognising the names read by their place at the start of each
// attribute instead of scanning them: sets hold hundreds of thousands of
// notes. False, with `n` to be discarded, for any other form.
bool read_note_plain(std::string_view raw, NoteEvent& n) {
  const char* p = raw.data();
  const char* const e = p + raw.size();
  bool seen[4] = {};
  for (;;) {
    if (p == e) return true;
    if (*p != ' ') return false;
    do ++p;
    while (p < e && *p == ' ');
    if (p == e) return true;
    int which = -1;
    const char* value;
    if (starts_with(p, e, "Time=\"")) {
      which = 0;
      value = p + 6;
    } else if (starts_with(p, e, "Duration=\"")) {
      which = 1;
      value = p + 10;
    } else if (starts_with(p, e, "Velocity=\"")) {
      which = 2;
      value = p + 10;
    } else if (starts_with(p, e, "IsEnabled=\"")) {
      which = 3;
      value = p + 11;
    } else {
      value = other_value(p, e);
      if (value == nullptr) return false;
    }
    const char* close = value;
    while (close < e && *close != '"') ++close;
    if (close == e || (e - close > 1 && close[1] != ' ')) return false;
    if (which >= 0 && !seen[which]) {
      seen[which] = true;
      set_note_field(n, which, std::string_view(value, static_cast<std::size_t>(close - value)));
    }
    p = close + 1;
  }
}

}  // namespace

Directive on_start(ClipBuilder& b, std::string_view rel, const xml::Element& el) {
  auto& c = b.clip;
  auto& audio = c.audio;
  if (is(rel, "Name")) c.name = attr_str(el, "Value").value_or("");
  else if (is(rel, "Color")) c.color = low32(attr_i64(el, "Value"));
  else if (is(rel, "Disabled")) c.disabled = attr_bool(el, "Value").value_or(false);
  else if (is(rel, "IsInKey")) c.in_key = attr_bool(el, "Value");
  else if (is(rel, "CurrentStart")) c.start = attr_f64(el, "Value");
  else if (is(rel, "CurrentEnd")) c.end = attr_f64(el, "Value");
  else if (is(rel, "Loop/LoopStart")) c.loop_start = attr_f64(el, "Value");
  else if (is(rel, "Loop/LoopEnd")) c.loop_end = attr_f64(el, "Value");
  else if (is(rel, "Loop/LoopOn")) c.loop_on = attr_bool(el, "Value");
  else if (is(rel, "ScaleInformation/RootNote")) b.scale.root_note = attr_i64(el, "Value");
  else if (is(rel, "ScaleInformation/Root")) b.scale.root = attr_i64(el, "Value");
  else if (is(rel, "ScaleInformation/Name")) b.scale.name = attr_str(el, "Value");
  else if (is(rel, "TimeSignature/TimeSignatures/RemoteableTimeSignature/Numerator")) {
    if (!b.ts_numerator) b.ts_numerator = attr_i64(el, "Value");
  } else if (is(rel, "TimeSignature/TimeSignatures/RemoteableTimeSignature/Denominator")) {
    if (!b.ts_denominator) b.ts_denominator = attr_i64(el, "Value");
  } else if (is(rel, "SampleVolume")) {
    if (audio) audio->sample_volume = attr_f64(el, "Value");
  } else if (is(rel, "PitchCoarse")) {
    if (audio) audio->pitch_coarse = low32(attr_i64(el, "Value"));
  } else if (is(rel, "PitchFine")) {
    if (audio) audio->pitch_fine = low32(attr_i64(el, "Value"));
  } else if (is(rel, "WarpMode")) {
    if (audio) {
      const auto v = attr_i64(el, "Value");
      audio->warp_mode = v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*v)) : std::nullopt;
    }
  } else if (is(rel, "IsWarped")) {
    if (audio) audio->warped = attr_bool(el, "Value");
  } else if (is(rel, "MarkersGenerated")) {
    if (audio) audio->markers_generated = attr_bool(el, "Value");
  } else if (is(rel, "WarpMarkers/WarpMarker")) {
    if (audio) ++audio->warp_markers;
  } else if (is(rel, "Fades") || is(rel, "Onsets") || is(rel, "Envelopes") || is(rel, "FollowAction") ||
             is(rel, "Notes/PerNoteEventStore") || is(rel, "Notes/NoteProbabilityGroups") ||
             is(rel, "SavedWarpMarkersForStretched")) {
    return kSkip;
  }
  return kDescend;
}

namespace {

void add_note(KeyTrackBuilder& k, const xml::Element& el) {
  NoteEvent n;
  if (!read_note_plain(el.attrs, n)) {
    // Any other form: the general walk; the first of each name counts.
    n = NoteEvent{};
    bool seen[4] = {};
    auto it = el.attributes();
    for (;;) {
      auto a = it.next();
      if (!a || !*a) break;
      const std::string_view raw = (*a)->has_value ? (*a)->raw_value : std::string_view{};
      const int which = note_field((*a)->name);
      if (which >= 0 && !seen[which]) {
        seen[which] = true;
        set_note_field(n, which, raw);
      }
    }
  }
  if (k.events.empty()) k.events.reserve(32);
  k.events.push_back(n);
}

}  // namespace

Directive on_keytrack_start(KeyTrackBuilder& k, std::string_view rel, const xml::Element& el) {
  if (is(rel, "MidiKey")) k.midi_key = attr_i64(el, "Value");
  else if (is(rel, "Notes")) return kCaptureNotes;
  else if (is(rel, "Notes/MidiNoteEvent")) add_note(k, el);  // reached only through the general list reader
  return kDescend;
}

namespace {

// The closing quote of a value starting at `p`; null when a '<' or '>' comes
// first (which the general reader decides) or the list ends.
const char* value_end(const char* p, const char* e) {
#if defined(__SSE2__)
  // Sixteen bytes at a look: most values passed over are a few digits.
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit)); m != 0) {
      const char* at = p + __builtin_ctz(m);
      return *at == '"' ? at : nullptr;
    }
    p += 16;
  }
#endif
  for (; p < e; ++p) {
    const char c = *p;
    if (c == '"') return p;
    if (c == '<' || c == '>') return nullptr;
  }
  return nullptr;
}

// One note tag as Live writes it, from the blank after its name to its "/>":
// each attribute one or more blanks, then name="value", blanks after the
// last. Read in one pass with each number converted where it lies, the names
// read told apart by their first letters; the first of each name counts, as
// everywhere. The byte after the "/>", or null, with `n` to be discarded, for
// a tag in any other form.
const char* read_note_tag(const char* p, const char* const e, NoteEvent& n) {
  bool seen[4] = {};
  for (;;) {
    // At a blank: the blanks, then a name or the tag's end.
    do ++p;
    while (p < e && *p == ' ');
    if (e - p < 2) return nullptr;
    if (*p == '/') return p[1] == '>' ? p + 2 : nullptr;
    int which = -1;
    const char* value = nullptr;
    switch (*p) {
      case 'T':
        if (starts_with(p, e, "Time=\"")) which = 0, value = p + 6;
        break;
      case 'D':
        if (starts_with(p, e, "Duration=\"")) which = 1, value = p + 10;
        break;
      case 'V':
        if (starts_with(p, e, "Velocity=\"")) which = 2, value = p + 10;
        else if (starts_with(p, e, "VelocityDeviation=\"")) value = p + 19;
        break;
      case 'I':
        if (starts_with(p, e, "IsEnabled=\"")) which = 3, value = p + 11;
        break;
      // The names not read that Live writes: passed over whole.
      case 'O':
        if (starts_with(p, e, "OffVelocity=\"")) value = p + 13;
        break;
      case 'N':
        if (starts_with(p, e, "NoteId=\"")) value = p + 8;
        break;
      case 'P':
        if (starts_with(p, e, "Probability=\"")) value = p + 13;
        break;
      default:
        break;
    }
    if (which < 0 && value == nullptr) {
      value = other_value(p, e);
      if (value == nullptr) return nullptr;
    }
    const char* close = nullptr;
    if (which >= 0 && which < 3 && !seen[which]) {
      double v = 0;
      const char* at = read_plain_decimal(value, e, v);
      if (at != nullptr && at < e && *at == '"' && at - value <= 64) {
        close = at;
        (which == 0 ? n.time : which == 1 ? n.duration : n.velocity) = v;
      } else {
        // Anything but a plain decimal: the attribute readers decide.
        close = value_end(value, e);
        if (close == nullptr) return nullptr;
        set_note_field(n, which, std::string_view(value, static_cast<std::size_t>(close - value)));
      }
      seen[which] = true;
    } else if (which == 3 && !seen[3] && e - value >= 5 && std::memcmp(value, "true\"", 5) == 0) {
      // The usual forms of the flag, read where they lie.
      close = value + 4;
      seen[3] = true;
      n.enabled = true;
    } else if (which == 3 && !seen[3] && e - value >= 6 && std::memcmp(value, "false\"", 6) == 0) {
      close = value + 5;
      seen[3] = true;
      n.enabled = false;
    } else {
      close = value_end(value, e);
      if (close == nullptr) return nullptr;
      if (which == 3 && !seen[3]) {
        seen[3] = true;
        set_note_field(n, 3, std::string_view(value, static_cast<std::size_t>(close - value)));
      }
    }
    p = close + 1;
    if (p < e && *p == ' ') continue;
    return e - p >= 2 && p[0] == '/' && p[1] == '>' ? p + 2 : nullptr;
  }
}

}  // namespace

bool read_notes_fast(KeyTrackBuilder& k, std::string_view list) {
  // Sets hold millions of notes: one pass over the list, without the
  // tokenizer's events, reading each tag's attributes where they lie.
  static constexpr std::string_view kOpen = "<MidiNoteEvent ";
  const std::size_t before = k.events.size();
  const char* p = list.data();
  const char* const e = p + list.size();
  for (;;) {
    p = skip_blanks(p, e);
    if (p == e) return true;
    if (static_cast<std::size_t>(e - p) < kOpen.size() || std::memcmp(p, kOpen.data(), kOpen.size()) != 0) break;
    NoteEvent n;
    const char* const next = read_note_tag(p + kOpen.size() - 1, e, n);
    if (next == nullptr) break;
    if (k.events.empty()) k.events.reserve(32);
    k.events.push_back(n);
    p = next;
  }
  k.events.resize(before);
  return false;
}

std::expected<void, error::AlsError> read_notes_general(KeyTrackBuilder& k, std::string_view list, std::size_t room) {
  xml::Reader reader(list);
  std::size_t depth = 0;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(error::Xml{ev.error().text});
    switch (ev->kind) {
      case xml::EventKind::Start:
      case xml::EventKind::Empty:
        if (depth + 1 > room) return std::unexpected(error::TooDeep{error::kDepthLimit});
        if (depth == 0 && is(ev->name, "MidiNoteEvent")) add_note(k, ev->element());
        if (ev->kind == xml::EventKind::Start) ++depth;
        break;
      case xml::EventKind::End:
        if (depth > 0) --depth;
        break;
      case xml::EventKind::Eof:
        return {};
      default:
        break;
    }
  }
}

void absorb_keytrack(ClipBuilder& b, KeyTrackBuilder&& k, bool keep_notes) {
  if (!k.midi_key || *k.midi_key < 0 || *k.midi_key > 127 || !b.clip.midi) return;
  auto& m = *b.clip.midi;
  const auto key = static_cast<std::uint8_t>(*k.midi_key);
  const std::size_t pc = key % 12;
  const double num = b.ts_numerator ? static_cast<double>(static_cast<std::uint32_t>(*b.ts_numerator)) * 4.0 : 16.0;
  double den = 4.0;
  if (b.ts_denominator) {
    const auto d = static_cast<std::uint32_t>(*b.ts_denominator);
    den = d == 0 ? 1.0 : static_cast<double>(d);
  }
  double bar = num / den;
  if (!(bar > 0) || !std::isfinite(bar)) bar = 4.0;
  bool any = false;
  // A key track holds one key, so a bar's lowest key is settled by its first
  // note here: the notes after it in the same bar need no look-up.
  std::optional<std::int64_t> last_bar;
  for (const auto& e : k.events) {
    if (!e.enabled) continue;
    any = true;
    ++m.note_count;
    m.weighted_classes[pc] += std::max(e.duration, 0.0) * std::min(std::max(e.velocity / 127.0, 0.0), 1.0);
    m.note_classes[pc] += 1;
    if (!m.lowest_key || key < *m.lowest_key) m.lowest_key = key;
    if (!m.highest_key || key > *m.highest_key) m.highest_key = key;
    const std::int64_t bar_index = floor_to_i64(e.time / bar);
    if (bar_index != last_bar) {
      last_bar = bar_index;
      auto [it, inserted] = b.bar_lows.try_emplace(bar_index, key);
      if (!inserted && key < it->second) it->second = key;
    }
    if (keep_notes) {
      if (!m.notes) m.notes.emplace();
      m.notes->push_back(model::Note{e.time, e.duration, static_cast<float>(e.velocity), key});
    }
  }
  if (any) b.keys.set(key);
}

Directive on_sampleref_start(SampleRefBuilder& s, std::string_view rel, const xml::Element& el) {
  if (is(rel, "DefaultDuration")) s.default_duration = attr_i64(el, "Value");
  else if (is(rel, "DefaultSampleRate")) {
    const auto v = attr_i64(el, "Value");
    s.sample_rate = v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
  } else if (is(rel, "LastModDate")) s.last_mod_date = attr_i64(el, "Value");
  else if (is(rel, "SourceContext")) return kSkip;
  return kDescend;
}

model::Clip finish_clip(ClipBuilder&& b) {
  model::Clip c = std::move(b.clip);
  if (b.scale.any()) c.scale = b.scale.finish();
  if (b.ts_numerator && b.ts_denominator)
    c.time_signature = std::pair{static_cast<std::int32_t>(*b.ts_numerator), static_cast<std::int32_t>(*b.ts_denominator)};
  if (c.midi) {
    auto& m = *c.midi;
    if (m.notes) {
      // Times that do not compare (NaN) count as equal.
      merge_sort(*m.notes, [](const model::Note& x, const model::Note& y) {
        if (x.time < y.time) return true;
        if (y.time < x.time) return false;
        return x.key < y.key;
      });
    }
    m.distinct_keys = static_cast<std::uint8_t>(b.keys.count());
    m.bass_classes = m.note_classes;
    for (const auto& [bar, key] : b.bar_lows) m.bass_classes[key % 12] += 1;
  }
  return c;
}

}  // namespace als_core::reader::clip
