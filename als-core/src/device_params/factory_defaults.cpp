#include "als_core/device_params/factory_defaults.hpp"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <vector>

#include "als_core/container.hpp"
#include "als_core/xml.hpp"

namespace als_core::device_params {

namespace fs = std::filesystem;

namespace {

// Counts the inflated bytes the tokenizer takes into events and stops it past
// the cap, so a crafted file cannot make one event grow without bound.
class CappedGzip : public xml::Source {
 public:
  explicit CappedGzip(container::GzipReader& inner) : inner_(inner) {}
  std::expected<std::size_t, error::IoError> read(std::span<char> out) override { return inner_.read(out); }
  std::expected<void, error::IoError> consume(std::size_t n) override {
    taken_ += n;
    if (taken_ > kDefaultByteCap) return std::unexpected(error::IoError{error::IoErrorKind::InvalidData, "too large"});
    return {};
  }

 private:
  container::GzipReader& inner_;
  std::uint64_t taken_ = 0;
};

bool has_adv_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name that only starts with a dot has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "adv"[i]) return false;
  }
  return true;
}

// The names of a folder's entries (one level) that end in ".adv", in byte
// order so the same files win on every scan.
std::vector<std::string> adv_names(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (has_adv_extension(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<std::pair<std::string, ParamPrint>> read_default_adv(const fs::path& path) {
  auto gz = container::open_gzip(path);
  if (!gz) return std::nullopt;
  CappedGzip source(*gz);
  xml::Reader reader(source);

  // Open element names below the root; [0] is the root's child (the class
  // element, or a later sibling of it).
  std::string key;                  // names below the root's child, "/"-joined
  std::vector<std::size_t> starts;  // where each open element's name begins in `key`
  std::size_t depth = 0;            // open elements, the root included
  bool root_seen = false;
  std::optional<std::string> device_class;
  ParamPrint print;

  for (std::size_t events = 0;; ++events) {
    if (events >= kDefaultEventLimit) return std::nullopt;
    auto event = reader.next();
    if (!event) return std::nullopt;
    const xml::EventKind kind = event->kind;
    if (kind == xml::EventKind::Eof) break;

    if (kind == xml::EventKind::Start || kind == xml::EventKind::Empty) {
      const std::string_view name = event->name;
      if (!root_seen) {
        if (name != "Ableton") return std::nullopt;
        root_seen = true;
      } else if (depth == 0) {
        // Anything after the root element closed is not part of the document.
        return std::nullopt;
      } else if (depth == 1) {
        if (!device_class) device_class = std::string(name);
      } else {
        starts.push_back(key.size());
        if (!key.empty()) key += '/';
        key.append(name);
        const xml::Element element = event->element();
        if (const auto raw = element.raw_attr("Value")) {
          const auto value = xml::normalize_attr(*raw);
          print.observe(key, value ? std::string_view(*value) : *raw);
        }
      }
      if (kind == xml::EventKind::Start) {
        ++depth;
      } else if (depth >= 2) {
        key.resize(starts.back());
        starts.pop_back();
      }
    } else if (kind == xml::EventKind::End) {
      if (depth >= 3) {
        key.resize(starts.back());
        starts.pop_back();
      }
      if (depth > 0) --depth;
    }
  }

  print.finish();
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
      out.by_class.try_emplace(std::move(read->first), std::move(read->second));
    }
  }
  return out;
}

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
  if (!shared) return kVerdictUnknown;
  return differs ? kVerdictDiffer : kVerdictEqual;
}

}  // namespace als_core::device_params
