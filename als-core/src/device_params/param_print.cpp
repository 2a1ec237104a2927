#include "als_core/device_params/param_print.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "als_core/reader/helpers.hpp"
#include "common/text.hpp"

namespace als_core::device_params {

namespace {

// View and bookkeeping elements: they change with how the device was looked
// at or wired, not with how it sounds.
constexpr std::array<std::string_view, 26> kIgnoredElements = {
    "IsExpanded",
    "IsFolded",
    "ViewData",
    "SelectedBand",
    "SelectedPage",
    "SelectedDevice",
    "BreakoutIsExpanded",
    "LomId",
    "Pointee",
    "LomIdView",
    "ShouldShowPresetName",
    "LastPresetRef",
    "ViewStateSessionTrackWidth",
    "OverwriteProtectionNumber",
    "MidiControllerRange",
    "AutomationTarget",
    "ModulationTarget",
    "MidiCCOnOffThresholds",
    "LastSelectedTimeableIndex",
    "LastSelectedClipEnvelopeIndex",
    "MacroDisplayNames",
    "MacroAnnotations",
    "UserName",
    "Annotation",
    "Color",
    "MacroColor",
};

constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;


}  // namespace

bool is_comparable_parameter(std::string_view path) {
  constexpr std::string_view kManual = "Manual";
  if (path != kManual && !(path.size() > kManual.size() && path.ends_with("/Manual"))) return false;
  // The lengths the ignored names have: most pieces ("Param12", "Manual")
  // have none of them and need no compare.
  static constexpr std::uint64_t kLengths = [] {
    std::uint64_t bits = 0;
    for (const std::string_view name : kIgnoredElements) bits |= std::uint64_t{1} << name.size();
    return bits;
  }();
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = path.find('/', from);
    const std::string_view piece = path.substr(from, slash == std::string_view::npos ? path.npos : slash - from);
    if (piece.size() < 64 && (kLengths >> piece.size() & 1) != 0 &&
        std::find(kIgnoredElements.begin(), kIgnoredElements.end(), piece) != kIgnoredElements.end())
      return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

namespace {

// A plain decimal ("-" or nothing, up to six integer digits without a leading
// zero, a fraction or none) rounded to six decimals from its text. The double
// it reads as lies within 1e-10 of it, so the text gives what printing that
// double gives, except where the digits after the sixth decimal begin with 4
// or 5 and that double may lie on either side of the half: none there, nor
// for any other form. Most parameter values are written this way.
std::optional<std::string> rounded_plain_decimal(std::string_view t) {
  const auto digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  const bool negative = !t.empty() && t[0] == '-';
  std::size_t i = negative ? 1 : 0;
  const std::size_t whole = i;
  while (digit(i)) ++i;
  if (i == whole || i - whole > 6 || (i - whole > 1 && t[whole] == '0')) return std::nullopt;
  std::uint64_t millionths = 0;
  for (std::size_t k = whole; k < i; ++k) millionths = millionths * 10 + static_cast<std::uint64_t>(t[k] - '0');
  std::size_t fraction = i;
  if (i < t.size()) {
    if (t[i] != '.') return std::nullopt;
    fraction = ++i;
    while (digit(i)) ++i;
    if (i == fraction || i != t.size()) return std::nullopt;
  }
  for (std::size_t k = 0; k < 6; ++k)
    millionths = millionths * 10 + (fraction + k < i ? static_cast<std::uint64_t>(t[fraction + k] - '0') : 0);
  if (fraction + 6 < i) {
    const char next = t[fraction + 6];
    if (next == '4' || next == '5') return std::nullopt;
    if (next > '5') ++millionths;
  }
  // As below, a value that rounds to zero loses its sign.
  char out[24];
  char* o = out;
  if (negative && millionths != 0) *o++ = '-';
  o = std::to_chars(o, out + sizeof out, millionths / 1000000).ptr;
  *o++ = '.';
  std::uint64_t part = millionths % 1000000;
  for (int k = 5; k >= 0; --k) {
    o[k] = static_cast<char>('0' + part % 10);
    part /= 10;
  }
  return std::string(out, o + 6);
}

}  // namespace

std::string normalized_value(std::string_view value) {
  const std::string_view text = common::text::trim_view(value);
  if (auto rounded = rounded_plain_decimal(text)) return std::move(*rounded);
  if (const auto number = reader::helpers::parse_f64(text)) {
    const double v = *number;
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Six decimals, correctly rounded; the widest (about 1.8e308) takes 317 characters.
    char digits[330];
    const auto written = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 6);
    std::string text(digits, written.ptr);
    // A value that rounds to zero is zero whatever its sign, so a parameter
    // at its default never reads as edited.
    if (text == "-0.000000") text.erase(0, 1);
    return text;
  }
  if (text == "true" || text == "True" || text == "TRUE") return "true";
  if (text == "false" || text == "False" || text == "FALSE") return "false";
  return std::string(text);
}

void ParamPrint::observe(std::string_view path, std::string_view value) {
  if (is_comparable_parameter(path)) observe_comparable(path, value);
}

void ParamPrint::observe_comparable(std::string_view path, std::string_view value) {
  if (pairs.size() >= kMaxPairs) return;
  pairs.emplace_back(fnv1a64(path), fnv1a64(normalized_value(value)));
}

void ParamPrint::finish() {
  if (finished) return;
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(pairs.begin(), pairs.end(), by_key);
  // The k-th occurrence of a key is compared with the k-th occurrence in the
  // other print, so each gets a key of its own.
  for (std::size_t run = 0; run < pairs.size();) {
    std::size_t end = run + 1;
    while (end < pairs.size() && pairs[end].first == pairs[run].first) ++end;
    for (std::size_t k = 1; k < end - run; ++k) pairs[run + k].first ^= static_cast<std::uint64_t>(k) * kGoldenRatio;
    run = end;
  }
  std::stable_sort(pairs.begin(), pairs.end(), by_key);
  finished = true;
}

}  // namespace als_core::device_params
