/*
 * Turns what is known about one bounce and one project into the signals that scoring weighs.
 * compute runs the checks in a fixed order, some inline and some through name, folder_name, tracks
 * and place. A positive strength speaks for the pair, a negative one against it, and a zero is
 * left out of the list. The save checks search project.save_moments and depend on the ascending
 * order that SaveMoments::from_set_files gives it.
 */
#include "library/bounce_match/signals.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "als_core/live_log.hpp"
#include "library/bounce_match/index.hpp"
#include "moments.hpp"

namespace library::bounce_match::signals {
namespace {

using moments::distance;
using moments::sub;

// Five minutes, thirty minutes and three hours. These are unsigned because they are compared with
// the unsigned result of distance.
constexpr std::uint64_t near_seconds = 300;
constexpr std::uint64_t soon_seconds = 1'800;
constexpr std::uint64_t window_seconds = 10'800;
constexpr std::int64_t day_seconds = 86'400;
constexpr std::int64_t week_seconds = 604'800;

// std::from_chars takes no leading plus, so it is removed by hand. The end check rejects trailing
// characters, so "+5" gives 5 and "5a" gives nullopt; a number too large for 64 bits fails as
// well.
std::optional<std::int64_t> signed_integer(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;  // one sign at most
  }
  if (s.empty() || s == "-") return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int> two_digits(std::string_view s) {
  if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return std::nullopt;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

struct Save {
  std::int64_t moment = 0;
  std::uint64_t distance = 0;
};

// The save nearest t; the earlier of two equally near.
Save nearest_save(const std::vector<std::int64_t>& saves, std::int64_t t) {
  // Needs a sorted list that is not empty, which compute checks first. With saves at 100 and 200
  // and t at 150, both are 50 away and <= picks 100.
  const auto after = std::lower_bound(saves.begin(), saves.end(), t);
  if (after == saves.end()) return {saves.back(), distance(saves.back(), t)};
  Save best{*after, distance(*after, t)};
  if (after != saves.begin()) {
    const std::int64_t before = *std::prev(after);
    if (distance(before, t) <= best.distance) best = {before, distance(before, t)};
  }
  return best;
}

// Whether a run of at least two saves, each at most three hours after the one
// before, spans t with half an hour's slack at both ends.
bool in_session(const std::vector<std::int64_t>& saves, std::int64_t t) {
  // The loop runs one step past the last index so that the final run is tested by the same code.
  // With saves at 0, 3600 and 20000, the gap of 16400 ends the first run at 3600; t = 5000 is 1400
  // seconds after it and counts as inside.
  std::size_t first = 0;
  for (std::size_t i = 1; i <= saves.size(); ++i) {
    if (i < saves.size() && distance(saves[i], saves[i - 1]) <= window_seconds) continue;
    const std::size_t last = i - 1;
    if (last > first) {
      const std::int64_t a = saves[first];
      const std::int64_t b = saves[last];
      if ((t >= a || distance(a, t) <= soon_seconds) && (t <= b || distance(t, b) <= soon_seconds)) return true;
    }
    first = i;
  }
  return false;
}

// The best coverage of the project's tokens over some token sets; the later
// of two equal ones.
Signal coverage_signal(SignalKind kind, const std::vector<names::NameTokens>& sets, const ProjectFacts& project,
                       const names::Idf& idf, bool with_same) {
  float best = 0.0f;
  const names::NameTokens* kept = nullptr;
  for (const auto& set : sets) {
    const float v = names::coverage(project.tokens, set, idf);
    if (kept == nullptr || v >= best) {
      best = v;
      kept = &set;
    }
  }
  Signal out{kind, 0.0, {}};
  // Written as a negated > so that a NaN coverage also ends as a zero signal.
  if (kept == nullptr || !(best > 0.0f)) return out;
  out.f = best;
  out.args.words = names::shared_words(project.tokens.words, kept->words);
  if (with_same) out.args.same = best >= 1.0f;
  return out;
}

Signal place_signal(double f, const char* where) {
  Signal s{SignalKind::place, f, {}};
  s.args.place = where;
  return s;
}

Signal log_day(std::int64_t minutes) {
  Signal s{SignalKind::log_day, 1.0, {}};
  s.args.minutes = minutes;
  return s;
}

void push(std::vector<Signal>& out, Signal s) {
  if (s.f != 0.0) out.push_back(std::move(s));
}

}  // namespace

// Reads "year-month-day HHMMSS" as seconds on the local clock, with no time zone applied. The time
// 013005 adds 3600 + 1800 + 5 = 5405 seconds. Second 60 is accepted, so 235960 adds 86400 and
// lands on the start of the next day.
std::optional<std::int64_t> parse_stamp(std::string_view text) {
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view date = text.substr(0, blank);
  const std::string_view time = text.substr(blank + 1);
  if (time.size() != 6) return std::nullopt;

  std::int64_t ymd[3] = {};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (pos > date.size()) return std::nullopt;  // a missing piece
    std::size_t end = date.find('-', pos);
    if (end == std::string_view::npos) end = date.size();
    const auto v = signed_integer(date.substr(pos, end - pos));
    if (!v) return std::nullopt;
    ymd[i] = *v;
    pos = end + 1;
  }
  if (ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31) return std::nullopt;
  const auto h = two_digits(time.substr(0, 2));
  const auto m = two_digits(time.substr(2, 2));
  const auto s = two_digits(time.substr(4, 2));
  if (!h || !m || !s || *h >= 24 || *m >= 60 || *s > 60) return std::nullopt;

  // Years far outside any calendar a file system holds would overflow.
  constexpr std::int64_t year_limit = 1'000'000'000;
  if (ymd[0] > year_limit || ymd[0] < -year_limit) return std::nullopt;
  const std::int64_t days = als_core::live_log::days_from_civil(ymd[0], ymd[1], ymd[2]);
  return days * day_seconds + *h * 3'600 + *m * 60 + *s;
}

SaveMoments SaveMoments::from_set_files(std::span<const SetFileTimes> files, const LocalOffset& local_offset) {
  SaveMoments out;
  for (const auto& f : files) {
    if (f.mtime && *f.mtime > 0) out.moments.push_back(*f.mtime);
    if (!f.backup_stamp) continue;
    const auto s = parse_stamp(*f.backup_stamp);
    if (!s) continue;
    // The offset depends on the true moment, which is not known yet, so it is looked up twice:
    // first as if the local time were UTC, then at the corrected moment. With s = 10000 and o1 =
    // 7200, the second lookup is at 2800; if that gives 3600, the save is put at 6400.
    const std::int64_t o1 = local_offset ? local_offset(*s) : 0;
    const std::int64_t o2 = local_offset ? local_offset(sub(*s, o1)) : 0;
    out.moments.push_back(sub(*s, o2));
  }
  // nearest_save and in_session need ascending order. Duplicates must go too, or one save known
  // from both its file time and its backup stamp would pass for a run of two.
  std::sort(out.moments.begin(), out.moments.end());
  out.moments.erase(std::unique(out.moments.begin(), out.moments.end()), out.moments.end());
  return out;
}

Signal name(const BounceFacts& bounce, const ProjectFacts& project, const names::Idf& idf) {
  return coverage_signal(SignalKind::name, bounce.name_sets, project, idf, true);
}

Signal folder_name(const BounceFacts& bounce, const ProjectFacts& project, const names::Idf& idf) {
  return coverage_signal(SignalKind::folder_name, bounce.folder_sets, project, idf, false);
}

// A track counts when a single name set holds all its words; words spread over two sets do not
// count. Two such tracks give 2 / 3, and three or more give 1.0, while args.count keeps the full
// number.
Signal tracks(const BounceFacts& bounce, const ProjectFacts& project) {
  std::uint32_t n = 0;
  for (const auto& track : project.track_names) {
    // A track without words has to be skipped, because all_of is true for an empty range.
    if (track.common || track.tokens.words.empty()) continue;
    const bool held = std::any_of(bounce.name_sets.begin(), bounce.name_sets.end(), [&](const names::NameTokens& set) {
      return !set.words.empty() && std::all_of(track.tokens.words.begin(), track.tokens.words.end(),
                                               [&](const std::string& w) {
                                                 return std::find(set.words.begin(), set.words.end(), w) !=
                                                        set.words.end();
                                               });
    });
    if (held) ++n;
  }
  Signal out{SignalKind::tracks, 0.0, {}};
  if (n == 0) return out;
  out.f = std::min(static_cast<double>(n) / 3.0, 1.0);
  out.args.count = n;
  return out;
}

Signal place(const index::PairFacts& pair) {
  using index::FilePlace;
  switch (pair.file_place) {
    case FilePlace::Inside:
      return place_signal(1.0, "inside");
    case FilePlace::Beside:
      return place_signal(0.3, "beside");
    case FilePlace::OtherProject:
      return {SignalKind::place, -1.0, {}};
    case FilePlace::ProjectSubfolder:
    case FilePlace::Elsewhere:
      break;
  }
  return {SignalKind::place, 0.0, {}};
}

std::vector<Signal> compute(const BounceFacts& bounce, const ProjectFacts& project, const index::PairFacts& pair,
                            bool live_closed, const names::Idf& idf) {
  std::vector<Signal> out;
  out.reserve(signal_kind_count);
  const std::int64_t t = bounce.at;

  if (pair.same_audio) out.push_back({SignalKind::identity, 1.0, {}});
  if (pair.open_in_log) out.push_back({SignalKind::log_open, 1.0, {}});
  if (pair.log_minutes && !pair.open_in_log)
    out.push_back(log_day(*pair.log_minutes));

  const auto& saves = project.save_moments.moments;
  if (!saves.empty()) {
    const Save s = nearest_save(saves, t);
    Signal near{SignalKind::save_near, 0.0, {}};
    if (s.distance <= window_seconds) {
      near.f = s.distance <= near_seconds ? 1.0 : s.distance <= soon_seconds ? 0.7 : 0.35;
      // Adding 30 rounds to the nearest minute: 89 seconds gives 1 and 90 gives 2.
      near.args.minutes = static_cast<std::int64_t>((s.distance + 30) / 60);
      near.args.before = s.moment < t;
    }
    // A session outranks a save in the 0.35 tier or none in the window, but not the 0.7 and 1.0
    // tiers. Just one of the two is sent, since they share a weight slot.
    if (near.f < 0.6 && in_session(saves, t))
      out.push_back({SignalKind::session, 0.6, {}});
    else
      push(out, std::move(near));
  }

  if (project.creation_date) {
    // Positive when the project was created after the bounce. At 25 hours c is 90000, which is
    // over a day but within a week, so f is 0.5. A project created before the bounce gives no
    // signal here.
    const std::int64_t c = sub(*project.creation_date, t);
    if (c >= 0 && c <= week_seconds) {
      const double f = c <= day_seconds ? 1.0 : 0.5;
      Signal soon{SignalKind::created_soon_after, f, {}};
      soon.args.hours = (c + 1'800) / 3'600;
      out.push_back(std::move(soon));
    } else if (c > week_seconds) {
      out.push_back({SignalKind::created_after, -1.0, {}});
    }
  }

  push(out, name(bounce, project, idf));
  push(out, folder_name(bounce, project, idf));
  push(out, tracks(bounce, project));
  push(out, place(pair));

  if (bounce.duration && project.length_seconds && *project.length_seconds > 0.0) {
    const double u = *bounce.duration;
    const double l = *project.length_seconds;
    const double e = std::abs(u - l);
    double f = 0.0;
    // The order of the tests matters. For a length of 400 seconds, a bounce of 435 is 35 off,
    // within the 10 percent of 40, and gets 0.4 although it is over 30 seconds longer. A much
    // shorter bounce stays at 0 and is dropped.
    if (e <= std::max(0.02 * l, 4.0)) f = 1.0;
    else if (e <= 0.1 * l) f = 0.4;
    else if (u > l + 30.0) f = -1.0;
    Signal s{SignalKind::duration, f, {}};
    if (f > 0.0) s.args.length_seconds = l;
    push(out, std::move(s));
  }

  if (bounce.duration && project.tempo && *project.tempo > 0.0 && !project.tempo_automated) {
    const double tempo = *project.tempo;
    const double beats = project.beats_per_bar && *project.beats_per_bar > 0.0 ? *project.beats_per_bar : 4.0;
    // For example, 64 seconds at 120 BPM are 128 beats, or 32 bars of four. An automated tempo is
    // ruled out above because one BPM value could not give the bar count.
    const double bars = *bounce.duration * tempo / 60.0 / beats;
    const double whole = std::round(bars);
    if (whole >= 4.0 && std::abs(bars - whole) <= 0.01) {
      constexpr double u32_max = std::numeric_limits<std::uint32_t>::max();
      Signal s{SignalKind::bars, 1.0, {}};
      // Clamped first, since converting a double too large for the target type is undefined
      // behaviour.
      s.args.count = static_cast<std::uint32_t>(std::min(whole, u32_max));
      s.args.bpm = tempo;
      out.push_back(std::move(s));
    }
  }

  // The first name set with a BPM decides. A token of 70 against a tempo of 140 is treated as half
  // time: f is 0, so it counts neither for nor against the pair.
  const auto with_bpm = std::find_if(bounce.name_sets.begin(), bounce.name_sets.end(),
                                     [](const names::NameTokens& set) { return set.bpm.has_value(); });
  if (with_bpm != bounce.name_sets.end() && project.tempo && *project.tempo > 0.0) {
    const double b = *with_bpm->bpm;
    const double tempo = *project.tempo;
    double f = -1.0;
    if (std::abs(b - tempo) <= 0.5) f = 1.0;
    else if (std::abs(2.0 * b - tempo) <= 1.0 || std::abs(b - 2.0 * tempo) <= 1.0) f = 0.0;
    Signal s{SignalKind::bpm_token, f, {}};
    if (f != 0.0) s.args.bpm = b;
    push(out, std::move(s));
  }

  if (pair.sample_use) out.push_back({SignalKind::used_as_sample, -1.0, {}});
  if (bounce.live_layout) out.push_back({SignalKind::live_layout, 1.0, {}});
  if (live_closed) out.push_back({SignalKind::live_closed, -1.0, {}});
  return out;
}

}  // namespace library::bounce_match::signals
