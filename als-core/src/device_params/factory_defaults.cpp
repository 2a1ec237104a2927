/*
 * Reads the default presets under a core library into one parameter print per device class, then
 * judges whether a device's own print matches the default for its class. build lists each group
 * folder and passes the files to read_default_adv, which streams the XML under byte and event
 * limits. A file that cannot be read is skipped, and the first print for a class wins. verdict
 * depends on both prints having been finished, since it merges them by ascending key.
 */
#include "als_core/device_params/factory_defaults.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "als_core/container.hpp"
#include "als_core/path.hpp"
#include "als_core/reader/capped.hpp"
#include "als_core/reader/helpers.hpp"
#include "als_core/xml.hpp"
#include "platform/fs.hpp"

namespace als_core::device_params {

namespace fs = std::filesystem;

namespace {

bool has_adv_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name that only starts with a dot has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  // Only the text after the last dot counts: "Amp.ADV" matches, "Amp.adv.bak" does not.
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ext[i];
    // Lowers ASCII letters by hand, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "adv"[i]) return false;
  }
  return true;
}

// The names of a folder's entries (one level) that end in ".adv", in byte
// order so the same files win on every scan.
std::vector<std::string> adv_names(const fs::path& folder) {
  std::vector<std::string> names;
  auto listing = platform::fs::list_dir(folder, true);
  // A folder that cannot be listed counts as having no presets.
  if (!listing) return names;
  for (auto& entry : listing->entries)
    if (has_adv_extension(entry.name)) names.push_back(std::move(entry.name));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Returns the device class with its finished print, or nothing if opening, reading or parsing
// fails at any point, even after values were collected.
std::optional<std::pair<std::string, ParamPrint>> read_default_adv(const fs::path& path) {
  auto gz = container::open_gzip(path);
  if (!gz) return std::nullopt;
  // A crafted file cannot make one event, or the document, grow without bound.
  reader::CappedSource<container::GzipReader> source(*gz, kDefaultByteCap, kDefaultByteCap);
  xml::Reader xml_reader(source);

  path::PathStack open;  // [0] the root, [1] the class element or a later sibling of it
  bool root_seen = false;
  std::optional<std::string> device_class;
  ParamPrint print;

  for (std::size_t events = 0;; ++events) {
    if (events >= kDefaultEventLimit) return std::nullopt;
    // Done before each event so that the element cap applies to a single event, not to the sum of
    // those before it.
    source.reset_element();
    auto event = xml_reader.next();
    if (!event) return std::nullopt;
    const xml::EventKind kind = event->kind;
    if (kind == xml::EventKind::Eof) break;

    if (kind == xml::EventKind::Start || kind == xml::EventKind::Empty) {
      if (open.empty()) {
        // A second top-level element is not part of the document.
        if (root_seen || event->name != "Ableton") return std::nullopt;
        root_seen = true;
      }
      // Pushed before the value is read, so the observed path includes the element itself.
      open.push(event->name);
      // A Value attribute on the class element itself is not observed; parameters start at depth
      // three.
      if (open.depth() == 2 && !device_class) {
        device_class = std::string(event->name);
      } else if (open.depth() >= 3) {
        const xml::Element element = event->element();
        if (const auto value = reader::helpers::attr_str(element, "Value")) print.observe(open.rel(1), *value);
      }
      // Empty elements bring no End event, so the stack must be rebalanced here.
      if (kind == xml::EventKind::Empty) open.pop();
    } else if (kind == xml::EventKind::End) {
      open.pop();
    }
  }

  print.finish();
  // No test of root_seen is needed, since a class can only be found beneath an accepted root.
  if (!device_class || print.pairs.empty()) return std::nullopt;
  return std::pair{std::move(*device_class), std::move(print)};
}

FactoryDefaults FactoryDefaults::build(const std::optional<fs::path>& core_library) {
  FactoryDefaults out;
  if (!core_library) return out;
  for (const char* group : {"Audio Effects", "Instruments", "MIDI Effects"}) {
    const fs::path folder = *core_library / "Defaults" / group;
    for (const auto& name : adv_names(folder)) {
      auto read = read_default_adv(folder / name);
      if (!read) continue;
      // try_emplace leaves an existing entry alone, so the earlier group wins, and within a group
      // the name that sorts first.
      out.by_class.try_emplace(std::move(read->first), std::move(read->second));
    }
  }
  return out;
}

// Compares only keys present in both prints. With keys {1, 3} against {1, 2}, key 1 alone decides:
// equal value hashes give kVerdictEqual, otherwise kVerdictDiffer. A missing or empty print, or a
// class with no default, gives kVerdictUnknown.
std::uint8_t FactoryDefaults::verdict(std::string_view device_class, const ParamPrint* print) const {
  if (print == nullptr || by_class.empty() || print->pairs.empty()) return kVerdictUnknown;
  const auto found = by_class.find(device_class);
  if (found == by_class.end()) return kVerdictUnknown;
  const auto& mine = print->pairs;
  const auto& theirs = found->second.pairs;
  bool shared = false, differs = false;
  std::size_t i = 0, j = 0;
  while (i < mine.size() && j < theirs.size()) {
    if (mine[i].first == theirs[j].first) {
      shared = true;
      differs |= mine[i].second != theirs[j].second;
      ++i, ++j;
    } else if (mine[i].first < theirs[j].first) {
      ++i;
    } else {
      ++j;
    }
  }
  // Two prints with no key in common say nothing about each other, so this must not fall through
  // to equal.
  if (!shared) return kVerdictUnknown;
  return differs ? kVerdictDiffer : kVerdictEqual;
}

}  // namespace als_core::device_params
