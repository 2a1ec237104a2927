/*
 * Works out what a catalogue item needs from the user's machine and how far that machine meets it.
 * needs() asks have() about each listed plug-in, counts the gaps, then sets the Live version the
 * item calls for against the newest of the version texts passed in. Plug-in matching tries the
 * exact key first and falls back to comparing normalized names and makers across the other
 * formats. A separate recursive function counts the devices in a diagram's chains. No state is
 * kept between calls.
 */
#include "catalogue/needs.hpp"

#include <algorithm>
#include <charconv>

#include "als_core/version.hpp"
#include "common/text.hpp"
#include "library/installs/chains.hpp"

namespace catalogue::needs {

namespace {

namespace pc = plugin_db::catalog;

// CLAP has no PluginFormat counterpart, so it maps to nothing and have() skips such entries.
std::optional<PluginFormat> format_of(pc::CatalogFormat f) {
  switch (f) {
    case pc::CatalogFormat::Vst2: return PluginFormat::vst2;
    case pc::CatalogFormat::Vst3: return PluginFormat::vst3;
    case pc::CatalogFormat::Au: return PluginFormat::audio_unit;
    case pc::CatalogFormat::Clap: return std::nullopt;
  }
  return std::nullopt;
}

// Audio Units first, then VST3, then VST2.
int rank(PluginFormat f) {
  switch (f.value) {
    case PluginFormat::audio_unit: return 0;
    case PluginFormat::vst3: return 1;
    case PluginFormat::vst2: return 2;
  }
  return 3;
}

// Counts characters rather than bytes, so the minimum length in makers_agree() treats an accented
// letter as one. The loop ends because next_code_point moves pos forward.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    common::text::next_code_point(s, pos);
    ++n;
  }
  return n;
}

// A maker that is absent or normalizes to nothing agrees with any other, leaving the name to
// decide. Otherwise the two must be equal, or the shorter must begin the longer and have at least
// three characters: "Orrin" agrees with "Orrin Labs", but "AB" does not agree with "ABC Audio".
bool makers_agree(const std::optional<std::string>& wanted, const std::optional<std::string>& maker) {
  if (!wanted || !maker) return true;
  const auto a = normalized(*wanted);
  const auto b = normalized(*maker);
  if (a.empty() || b.empty() || a == b) return true;
  const auto& shorter = code_points(a) <= code_points(b) ? a : b;
  // The address test tells which string was picked above; it works because shorter is a reference
  // to a or b, not a copy.
  const auto& longer = &shorter == &a ? b : a;
  return code_points(shorter) >= 3 && longer.starts_with(shorter);
}

// The whole text must be digits and fit 16 bits: "65535" is read, while "65536", "12a" and an
// empty text give nothing.
std::optional<std::uint16_t> read_u16(std::string_view s) {
  std::uint16_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Drops everything but letters and digits before lower-casing, so "De-Res" and "de res" both
// become "deres". Text made only of punctuation becomes empty, which callers must handle.
std::string normalized(std::string_view text) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = common::text::next_code_point(text, pos);
    if (common::text::is_alphanumeric(c)) common::text::append_utf8(kept, c);
  }
  return common::text::to_lower(kept);
}

Have have(const manifest::PluginNeed& need, const pc::PluginCatalog& catalog) {
  if (const auto required = library::chains::required_plugin_from_key(need.key)) {
    const pc::CatalogEntry* e = catalog.lookup(library::chains::plugin_info_for(*required));
    // An entry that is switched off does not count as installed; the search by name below still
    // runs.
    if (e && e->switched_on) return Have{Have::Installed{}};
  }
  const auto key_format = PluginFormat::of_key(need.key);
  const auto name = normalized(need.name);
  // Without this, a nameless need would match any entry whose name also normalizes to nothing.
  if (name.empty()) return Have{Have::Missing{}};
  std::vector<PluginFormat> found;
  for (const auto& e : catalog.entries()) {
    const auto f = format_of(e.format);
    if (!f || f == key_format || !e.switched_on) continue;
    // Each format is reported once, and this cheap test spares normalizing further names for a
    // format already found.
    if (std::find(found.begin(), found.end(), *f) != found.end()) continue;
    if (normalized(e.name) != name || !makers_agree(need.vendor, e.vendor)) continue;
    found.push_back(*f);
  }
  if (found.empty()) return Have{Have::Missing{}};
  std::stable_sort(found.begin(), found.end(), [](PluginFormat a, PluginFormat b) { return rank(a) < rank(b); });
  return Have{Have::OtherFormats{std::move(found)}};
}

// Reads the leading run of digits and dots, so "12.3.1 beta" gives 12 and 3, and "12" gives 12 and
// 0. Empty pieces are dropped: ".12..3" also gives 12 and 3. A major that overflows 16 bits fails
// the whole read, but such a minor becomes 0.
std::optional<std::pair<std::uint16_t, std::uint16_t>> major_minor(std::string_view text) {
  text = common::text::trim_view(text);
  std::size_t run = 0;
  while (run < text.size() && ((text[run] >= '0' && text[run] <= '9') || text[run] == '.')) ++run;
  text = text.substr(0, run);
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const auto dot = text.find('.');
    const auto piece = text.substr(0, dot);
    if (!piece.empty()) pieces.push_back(piece);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (pieces.empty()) return std::nullopt;
  const auto major = read_u16(pieces[0]);
  if (!major) return std::nullopt;
  const auto minor = pieces.size() > 1 ? read_u16(pieces[1]) : std::nullopt;
  return std::pair{*major, minor.value_or(0)};
}

Needs needs(const manifest::Item& item, const pc::PluginCatalog& catalog, const std::vector<std::string>& live_versions) {
  Needs out;
  for (const auto& need : item.requires_.plugins) {
    PluginState st{need, have(need, catalog), PluginFormat::of_key(need.key)};
    if (std::holds_alternative<Have::Missing>(st.have.value)) ++out.missing;
    if (std::holds_alternative<Have::OtherFormats>(st.have.value)) ++out.other_formats;
    out.plugins.push_back(std::move(st));
  }
  const auto& req = item.requires_;
  // The detailed version text wins; the bare major is used, with minor 0, when that text is absent
  // or cannot be parsed.
  const auto schema = req.live_minor_version ? als_core::version::Translator::parse(*req.live_minor_version) : std::nullopt;
  if (schema) {
    out.live_needed = std::pair{schema->major, schema->minor};
  } else if (req.live_major) {
    out.live_needed = std::pair{*req.live_major, std::uint16_t{0}};
  }
  std::optional<std::pair<std::uint16_t, std::uint16_t>> newest;
  for (const auto& text : live_versions) {
    const auto v = major_minor(text);
    if (!v) continue;
    // On a tie the later text wins: "12.3.1" followed by "12.3.5" reports "12.3.5".
    if (!newest || *v >= *newest) {
      newest = v;
      out.newest_live = text;
    }
  }
  // Pairs compare major first, then minor, so 11.3 is too old for 12.0. If either side is unknown,
  // live_fit keeps its initial value.
  if (out.live_needed && newest) out.live_fit = *newest < *out.live_needed ? LiveFit::TooOld : LiveFit::Fits;
  out.max_for_live = req.max_for_live;
  return out;
}

}  // namespace catalogue::needs

namespace catalogue::diagram {

// A rack adds what its chains hold and nothing for itself, so one device beside a rack of two
// single-device chains counts as 3, and an empty rack as 0.
std::uint64_t device_count(const std::vector<manifest::DiagramChain>& chains) {
  std::uint64_t n = 0;
  for (const auto& chain : chains)
    for (const auto& d : chain.devices) {
      if (const auto* rack = std::get_if<manifest::DiagramDevice::Rack>(&d.value)) {
        n += device_count(rack->chains);
      } else {
        ++n;
      }
    }
  return n;
}

}  // namespace catalogue::diagram
