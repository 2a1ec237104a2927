/*
 * Reduces a device's parameters to a sorted list of key and value hashes, and compares such lists
 * with those of the factory default presets. Observed values are filtered, normalised and hashed
 * into a ParamPrint; finish then makes its keys distinct and sorts them, which verdict relies on.
 * FactoryDefaults::build makes one print per device class from the preset files under the core
 * library, and verdict looks a class up there.
 */
#include "als_core/device_params.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "als_core/container.hpp"
#include "als_core/path.hpp"
#include "als_core/reader/helpers.hpp"
#include "als_core/xml.hpp"
#include "common/text.hpp"

namespace als_core::device_params {

namespace {

constexpr std::array<std::string_view, 26> kExcluded{
    "IsExpanded",        "IsFolded",       "ViewData",           "SelectedBand",
    "SelectedPage",      "SelectedDevice", "BreakoutIsExpanded", "LomId",
    "Pointee",           "LomIdView",      "ShouldShowPresetName", "LastPresetRef",
    "ViewStateSessionTrackWidth", "OverwriteProtectionNumber", "MidiControllerRange", "AutomationTarget",
    "ModulationTarget",  "MidiCCOnOffThresholds", "LastSelectedTimeableIndex", "LastSelectedClipEnvelopeIndex",
    "MacroDisplayNames", "MacroAnnotations", "UserName",          "Annotation",
    "Color",             "MacroColor",
};

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
// Reaching this many XML events abandons the file; a partial print is not returned.
constexpr std::size_t kMaxEvents = 200000;

}  // namespace

// Accepts "Manual" itself or a path ending in "/Manual", provided no piece of it is an excluded
// name. Pieces are compared whole: "Filter/Manual" passes, "ViewData/Manual" does not, and
// "ViewData2/Manual" passes.
bool is_comparable_parameter(std::string_view key) {
  if (key != "Manual" && !key.ends_with("/Manual")) return false;
  std::size_t pos = 0;
  for (;;) {
    const auto slash = key.find('/', pos);
    const std::string_view piece = key.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    for (auto ex : kExcluded)
      if (piece == ex) return false;
    if (slash == std::string_view::npos) return true;
    pos = slash + 1;
  }
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned type matters: a signed char above 0x7F would sign-extend and flip the upper bits
  // of the hash.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Brings different spellings of one value to the same text before hashing, so numbers that agree
// after rounding to six decimals, such as 0.5 and 0.50000001, both give "0.500000".
std::string normalise_value(std::string_view value) {
  const std::string_view t = common::text::trim_view(value);
  if (const auto num = reader::helpers::parse_f64(t)) {
    const double v = *num;
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // The longest result is 317 characters: a sign, 309 integer digits, the point and six
    // decimals.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v, std::chars_format::fixed, 6);
    std::string s(buf, res.ptr);
    // The test before printing only catches an exact negative zero; a value such as -0.0000001
    // gets its sign through rounding and loses it here.
    if (s == "-0.000000") s = "0.000000";
    return s;
  }
  if (t == "true" || t == "True" || t == "TRUE") return "true";
  if (t == "false" || t == "False" || t == "FALSE") return "false";
  return std::string(t);
}

// Once kMaxPairs is reached, further parameters are dropped silently. Call this before finish,
// which sorts only once.
void ParamPrint::observe(std::string_view key, std::string_view value) {
  if (pairs.size() >= kMaxPairs || !is_comparable_parameter(key)) return;
  pairs.emplace_back(fnv1a(key), fnv1a(normalise_value(value)));
}

void ParamPrint::finish() {
  if (finished) return;
  finished = true;
  if (pairs.empty()) return;
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The sort must be stable: repeated keys have to stay in document order, because their position
  // in the run decides their new key.
  std::stable_sort(pairs.begin(), pairs.end(), by_key);
  std::size_t run_start = 0;
  // Runs one step past the last pair so that the final run is closed too.
  for (std::size_t i = 1; i <= pairs.size(); ++i) {
    if (i == pairs.size() || pairs[i].first != pairs[run_start].first) {
      const std::uint64_t base = pairs[run_start].first;
      // The first occurrence keeps its key K, the second gets K ^ kGolden and the third K ^ (2 *
      // kGolden), so the n-th occurrence in one print meets the n-th in another.
      for (std::size_t k = 1; k < i - run_start; ++k) pairs[run_start + k].first = base ^ (static_cast<std::uint64_t>(k) * kGolden);
      run_start = i;
    }
  }
  // The rewritten keys are out of order again, and verdict walks both lists by ascending key.
  std::stable_sort(pairs.begin(), pairs.end(), by_key);
}

std::optional<std::pair<std::string, ParamPrint>> read_default_adv(const std::filesystem::path& path) {
  auto gz = container::open_gzip(path);
  if (!gz) return std::nullopt;
  xml::ReaderSource<container::GzipReader> source(*gz);
  xml::Reader reader(source);
  path::PathStack stack;
  std::optional<std::string> cls;
  ParamPrint print;
  bool root_seen = false;
  for (std::size_t events = 0;; ++events) {
    if (events >= kMaxEvents) return std::nullopt;
    auto ev = reader.next();
    if (!ev) return std::nullopt;
    using K = xml::EventKind;
    if (ev->kind == K::Eof) break;
    if (ev->kind == K::Start || ev->kind == K::Empty) {
      stack.push(ev->name);
      const std::size_t depth = stack.depth();
      if (depth == 1) {
        if (ev->name != "Ableton") return std::nullopt;
        root_seen = true;
      } else if (depth == 2) {
        // The first element below the root names the class. Later siblings do not change it,
        // though values nested in them still enter the same print.
        if (!cls) cls = std::string(ev->name);
      } else if (auto v = reader::helpers::attr_str(ev->element(), "Value")) {
        print.observe(stack.rel(1), *v);
      }
      // An empty element has no End event of its own, so it is popped at once.
      if (ev->kind == K::Empty) stack.pop();
    } else if (ev->kind == K::End) {
      stack.pop();
    }
  }
  if (!root_seen || !cls) return std::nullopt;
  print.finish();
  if (print.pairs.empty()) return std::nullopt;
  return std::pair{std::move(*cls), std::move(print)};
}

FactoryDefaults FactoryDefaults::build(const std::optional<std::filesystem::path>& core_library) {
  FactoryDefaults out;
  if (!core_library) return out;
  for (const char* folder : {"Audio Effects", "Instruments", "MIDI Effects"}) {
    const auto dir = *core_library / "Defaults" / folder;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A missing or unreadable folder sets ec and ends the loop, leaving the other folders to be
    // read.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      // Setting bit 0x20 folds ASCII case, so ".ADV" and ".adv" both match.
      if (ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'a' && (ext[2] | 0x20) == 'd' && (ext[3] | 0x20) == 'v')
        files.push_back(it->path());
    }
    // A fixed order, so the same folder always gives the same winner.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      auto read = read_default_adv(f);
      if (read && !out.by_class.contains(read->first)) out.by_class.emplace(std::move(read->first), std::move(read->second));
    }
  }
  return out;
}

// Walks both sorted lists in step, advancing the side with the smaller key. Keys found on one side
// only are skipped, so they never count as a difference.
std::uint8_t FactoryDefaults::verdict(std::string_view class_name, const ParamPrint* print) const {
  if (!print || by_class.empty() || print->pairs.empty()) return kUnknown;
  const auto it = by_class.find(class_name);
  if (it == by_class.end()) return kUnknown;
  const auto& a = print->pairs;
  const auto& b = it->second.pairs;
  std::size_t i = 0, j = 0;
  bool shared = false, differ = false;
  while (i < a.size() && j < b.size()) {
    if (a[i].first == b[j].first) {
      shared = true;
      differ |= a[i].second != b[j].second;
      ++i;
      ++j;
    } else if (a[i].first < b[j].first) {
      ++i;
    } else {
      ++j;
    }
  }
  // Without a common key nothing was compared, so the answer is unknown rather than equal.
  if (!shared) return kUnknown;
  return differ ? kDiffer : kEqual;
}

}  // namespace als_core::device_params
