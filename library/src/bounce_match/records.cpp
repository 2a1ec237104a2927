/*
 * Converts match reasons, features and run summaries to JSON text and back, and holds the
 * orderings and session grouping that matching relies on. A signal is stored under its entry in
 * kind_names, and parse_kind leads from that name back to the same enumerator. The readers work
 * all or nothing: one bad element empties or fails the whole result instead of leaving a partial
 * one. For grouping, files are first put in probe_before order, which session_ranges then cuts
 * into sessions.
 */
#include "library/bounce_match/records.hpp"

#include <bit>
#include <compare>
#include <limits>

#include "common/json.hpp"
#include "common/paths.hpp"
#include "library/query/meta.hpp"
#include "json_values.hpp"

namespace library::bounce_match {
namespace {

using common::json::Value;
using namespace json_values;

// Indexed by the numeric value of SignalKind, so the order has to follow the enum: "bars" at index
// 12 is written for value 12 and parsed back to it. Renaming an entry makes text stored under the
// old name unreadable.
constexpr std::array<std::string_view, signal_kind_count> kind_names = {
    "identity", "log_open", "log_day",   "save_near", "session",        "created_soon_after",
    "created_after", "name", "folder_name", "tracks", "place",          "duration",
    "bars",     "bpm_token", "used_as_sample", "live_layout", "live_closed",
};

// Non-finite values go out as null: the writer does that for floats.
Value number(double v) { return Value(v); }

Value args_value(const ReasonArgs& a) {
  Value out = Value::object();
  if (a.minutes) out["minutes"] = *a.minutes;
  if (a.before) out["before"] = *a.before;
  if (a.hours) out["hours"] = *a.hours;
  if (a.words) {
    Value words = Value::array();
    for (const auto& w : *a.words) words.push_back(w);
    out["words"] = std::move(words);
  }
  if (a.count) out["count"] = *a.count;
  if (a.bpm) out["bpm"] = number(*a.bpm);
  if (a.length_seconds) out["length_seconds"] = number(*a.length_seconds);
  if (a.place) out["place"] = *a.place;
  if (a.same) out["same"] = *a.same;
  return out;
}

Value reason_value(const Reason& r) {
  Value out = Value::object();
  out["signal"] = std::string(kind_name(r.signal));
  out["f"] = number(r.f);
  out["points"] = number(r.points);
  out["args"] = args_value(r.args);
  return out;
}

// An empty array gives an engaged, empty vector, distinct from a missing list. One element that is
// not a string rejects the whole list.
std::optional<std::vector<std::string>> as_words(const Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& w : v) {
    if (!w.is_string()) return std::nullopt;
    out.push_back(w.get<std::string>());
  }
  return out;
}

// One argument: missing or null is absent; a value of the wrong type fails
// the whole read.
template <class T, class Read>
bool read_arg(const Value& obj, const char* key, std::optional<T>& field, Read read) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  auto v = read(*it);
  if (!v) return false;
  field = std::move(*v);
  return true;
}

// Null means no arguments, which the four-element array form of a reason needs because it cannot
// leave its last place out.
std::optional<ReasonArgs> args_from(const Value& v) {
  ReasonArgs a;
  if (v.is_null()) return a;
  if (!v.is_object()) return std::nullopt;
  const bool ok = read_arg(v, "minutes", a.minutes, as_i64) && read_arg(v, "before", a.before, as_bool) &&
                  read_arg(v, "hours", a.hours, as_i64) && read_arg(v, "words", a.words, as_words) &&
                  read_arg(v, "count", a.count, as_u32) && read_arg(v, "bpm", a.bpm, as_number) &&
                  read_arg(v, "length_seconds", a.length_seconds, as_number) &&
                  read_arg(v, "place", a.place, as_string) && read_arg(v, "same", a.same, as_bool);
  if (!ok) return std::nullopt;
  return a;
}

std::optional<SignalKind> kind_from(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  return parse_kind(v.get_ref<const std::string&>());
}

// A reason as an object with "signal", "f", "points" and an optional "args",
// or as an array of those four values in that order.
std::optional<Reason> reason_from(const Value& v) {
  // These point into v, so the checks below serve both layouts. Of the four, args alone may stay
  // null.
  const Value* signal = nullptr;
  const Value* f = nullptr;
  const Value* points = nullptr;
  const Value* args = nullptr;
  if (v.is_object()) {
    const auto find = [&](const char* key) -> const Value* {
      const auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    };
    signal = find("signal");
    f = find("f");
    points = find("points");
    args = find("args");
  } else if (v.is_array() && v.size() == 4) {
    signal = &v[0];
    f = &v[1];
    points = &v[2];
    args = &v[3];
  } else {
    return std::nullopt;
  }
  if (!signal || !f || !points) return std::nullopt;
  Reason r;
  const auto kind = kind_from(*signal);
  const auto fv = as_number(*f);
  const auto pv = as_number(*points);
  if (!kind || !fv || !pv) return std::nullopt;
  r.signal = *kind;
  r.f = *fv;
  r.points = *pv;
  if (args) {
    auto a = args_from(*args);
    if (!a) return std::nullopt;
    r.args = std::move(*a);
  }
  return r;
}

}  // namespace

// Relies on the enumerators running from 0 to signal_kind_count - 1 without gaps, since each index
// is cast straight to a kind.
const std::array<SignalKind, signal_kind_count>& all_kinds() {
  static const auto kinds = [] {
    std::array<SignalKind, signal_kind_count> out{};
    for (std::size_t i = 0; i < signal_kind_count; ++i) out[i] = static_cast<SignalKind>(i);
    return out;
  }();
  return kinds;
}

std::string_view kind_name(SignalKind kind) { return kind_names.at(static_cast<std::size_t>(kind)); }

std::optional<SignalKind> parse_kind(std::string_view name) {
  for (std::size_t i = 0; i < signal_kind_count; ++i)
    if (kind_names[i] == name) return static_cast<SignalKind>(i);
  return std::nullopt;
}

std::string write_args(const ReasonArgs& args) { return common::json::write_lossy(args_value(args)); }

std::string write_reasons(std::span<const Reason> reasons) {
  Value out = Value::array();
  for (const auto& r : reasons) out.push_back(reason_value(r));
  return common::json::write_lossy(out);
}

std::string write_features(const Features& features) {
  Value out = Value::object();
  for (const auto& [kind, value] : features) out[std::string(kind_name(kind))] = number(value);
  return common::json::write_lossy(out);
}

// The largest effect comes first whichever way it points: -2.0 sorts ahead of 1.5. Equal
// magnitudes such as -1.0 and 1.0 fall back to enum order. Comparing bits keeps the ordering
// strict even with a NaN, as std::stable_sort requires.
bool reason_before(const Reason& a, const Reason& b) {
  // Clearing the sign bit gives the magnitude's bit pattern, whose integer
  // order is the total order of magnitudes with every NaN above infinity.
  constexpr std::uint64_t magnitude_bits = ~(std::uint64_t{1} << 63);
  const auto ma = std::bit_cast<std::uint64_t>(a.points) & magnitude_bits;
  const auto mb = std::bit_cast<std::uint64_t>(b.points) & magnitude_bits;
  if (ma != mb) return ma > mb;
  return a.signal < b.signal;
}

void sort_reasons(std::vector<Reason>& reasons) {
  std::stable_sort(reasons.begin(), reasons.end(), reason_before);
}

// Higher confidence first, then the root. strong_order also gives a NaN a fixed place, where a
// plain < would leave it unordered and break the sort.
bool candidate_before(double confidence_a, std::string_view root_a, double confidence_b,
                      std::string_view root_b) {
  const auto by_confidence = std::strong_order(confidence_a, confidence_b);
  if (by_confidence != 0) return by_confidence > 0;
  // string_view compares bytes as unsigned char, and a prefix first.
  return root_a < root_b;
}

bool path_before(const std::filesystem::path& a, const std::filesystem::path& b) {
  return common::paths::compare(a, b) < 0;
}

namespace store {

// Unreadable text gives the same empty list as a stored empty array. A suggestion row with damaged
// reasons therefore differs from a candidate that has some, and write_suggestions replaces it.
std::vector<Reason> reasons_of(std::string_view text) {
  const auto parsed = common::json::read_strict(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<Reason> out;
  out.reserve(parsed->size());
  for (const auto& v : *parsed) {
    auto r = reason_from(v);
    if (!r) return {};
    out.push_back(std::move(*r));
  }
  return out;
}

// An unknown signal name or a value that is not a number empties the whole map, without an error.
Features features_of(std::string_view text) {
  const auto parsed = common::json::read_strict(text);
  if (!parsed || !parsed->is_object()) return {};
  Features out;
  for (const auto& [key, value] : parsed->items()) {
    const auto kind = parse_kind(key);
    const auto v = as_number(value);
    if (!kind || !v) return {};
    out[*kind] = *v;
  }
  return out;
}

}  // namespace store

namespace pass {

std::string write_last_run(const LastRun& run) {
  Value out = Value::object();
  out["at"] = run.at;
  out["linked"] = run.linked;
  out["suggested"] = run.suggested;
  out["no_match"] = run.no_match;
  out["online_only"] = run.online_only;
  out["skipped_folders"] = run.skipped_folders;
  out["stopped"] = run.stopped;
  return common::json::write_lossy(out);
}

std::optional<LastRun> read_last_run(std::string_view text) {
  const auto parsed = common::json::read_strict(text);
  if (!parsed) return std::nullopt;
  static constexpr std::array<const char*, 7> keys = {"at",          "linked",          "suggested", "no_match",
                                                      "online_only", "skipped_folders", "stopped"};
  std::array<const Value*, 7> values{};
  if (parsed->is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto it = parsed->find(keys[i]);
      if (it == parsed->end()) return std::nullopt;
      values[i] = &*it;
    }
  } else if (parsed->is_array() && parsed->size() == keys.size()) {
    for (std::size_t i = 0; i < keys.size(); ++i) values[i] = &(*parsed)[i];
  } else {
    return std::nullopt;
  }
  // Index 0 is the time, 1 to 5 are the counts and 6 is the flag. The order in keys also has to
  // match the fields of LastRun, which is filled by position.
  const auto at = as_i64(*values[0]);
  std::array<std::optional<std::uint32_t>, 5> counts;
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = as_u32(*values[i + 1]);
  const auto stopped = as_bool(*values[6]);
  if (!at || !stopped) return std::nullopt;
  for (const auto& c : counts)
    if (!c) return std::nullopt;
  return LastRun{*at, *counts[0], *counts[1], *counts[2], *counts[3], *counts[4], *stopped};
}

// A failed lookup is an error, but a missing value and one that cannot be parsed both come back as
// an empty optional.
std::expected<std::optional<LastRun>, LibraryError> last_run(Library& lib) {
  auto text = query::get_meta(lib, query::keys::bounce_match_last_run);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<LastRun>{};
  return read_last_run(**text);
}

// Puts files of one folder side by side in time order, because session_ranges compares each file
// with its direct predecessor. The path settles equal times, which keeps the order repeatable.
bool probe_before(const std::filesystem::path& path_a, std::int64_t time_a, const std::filesystem::path& path_b,
                  std::int64_t time_b) {
  const auto by_parent = common::paths::compare(path_a.parent_path(), path_b.parent_path());
  if (by_parent != 0) return by_parent < 0;
  if (time_a != time_b) return time_a < time_b;
  return path_before(path_a, path_b);
}

// Picks the deepest root holding the file; at equal depth the later one wins through >=. Without
// such a root the answer is the folder two levels up, so /a/b/c.wav gives /a. A file with no
// parent, or directly in the file system root, gives an empty path.
std::filesystem::path walk_root_of(const std::filesystem::path& file, std::span<const std::filesystem::path> roots) {
  const std::filesystem::path* best = nullptr;
  std::size_t best_depth = 0;
  for (const auto& root : roots) {
    if (!common::paths::starts_with(file, root)) continue;
    const std::size_t depth = common::paths::components(root.native()).size();
    if (!best || depth >= best_depth) {
      best = &root;
      best_depth = depth;
    }
  }
  if (best) return *best;
  const auto parent = file.parent_path();
  if (parent.empty() || parent == parent.parent_path()) return {};
  return parent.parent_path();
}

// Returns half-open index ranges that together cover the list in order. Gaps are measured between
// neighbours, so a whole session may last longer than session_gap_seconds. A time that runs
// backwards starts a new range.
std::vector<std::pair<std::size_t, std::size_t>> session_ranges(std::span<const SessionKey> sorted) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t begin = 0;
  const auto close = [&](std::size_t end) {
    // A run over the limit becomes single files, not smaller sessions; Group::from_members refuses
    // more than session_max members too.
    if (end - begin > session_max) {
      for (std::size_t i = begin; i < end; ++i) out.emplace_back(i, i + 1);
    } else {
      out.emplace_back(begin, end);
    }
    begin = end;
  };
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const auto& last = sorted[i - 1];
    // The >= test below guards the unsigned subtraction: a step from the largest time to the
    // smallest would wrap to a difference of 1 and join.
    const auto& next = sorted[i];
    // Compared as a difference so that times near the ends of the range cannot overflow.
    const bool joins = common::paths::equal(next.path.parent_path(), last.path.parent_path()) && next.export_time >= last.export_time &&
                       static_cast<std::uint64_t>(next.export_time) - static_cast<std::uint64_t>(last.export_time) <=
                           static_cast<std::uint64_t>(session_gap_seconds);
    if (!joins) close(i);
  }
  // The loop closes a range when the next file does not join, so the last range is closed here.
  if (!sorted.empty()) close(sorted.size());
  return out;
}

}  // namespace pass
}  // namespace library::bounce_match
