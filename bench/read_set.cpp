// Reads Live Sets the way the scanner does and prints one JSON object per
// set and line: what was read, and how fast next to a bare inflate of the
// same file (the read should cost at most twice the inflate).
//
//   read_set SET.als [SET.als ...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "als_core/container.hpp"
#include "als_core/devices.hpp"
#include "als_core/reader.hpp"
#include "common/paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

json number(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// Decompressed bytes and seconds of a bare inflate; none when the file cannot be inflated.
std::optional<std::pair<std::uint64_t, double>> bare_inflate(const std::filesystem::path& p) {
  const auto t0 = Clock::now();
  auto r = als_core::container::open_gzip(p);
  if (!r) return std::nullopt;
  std::vector<char> buf(als_core::container::GzipReader::kBuffer);
  std::uint64_t total = 0;
  for (;;) {
    auto n = r->read(buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    total += *n;
  }
  return std::pair{total, std::chrono::duration<double>(Clock::now() - t0).count()};
}

json describe(const std::filesystem::path& p) {
  json out = json::object();
  out["path"] = common::paths::to_text(p);
  const auto inflated = bare_inflate(p);
  const auto t0 = Clock::now();
  auto m = als_core::reader::parse_file(p, als_core::reader::ParseOptions::scanner());
  const double read_s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!m) {
    out["error"] = m.error().message();
    return out;
  }
  out["error"] = nullptr;
  out["tempo"] = number(m->set.tempo);
  out["time_signature"] = m->set.time_signature ? json(std::to_string(m->set.time_signature->numerator) + "/" +
                                                       std::to_string(m->set.time_signature->denominator))
                                                : json(nullptr);
  json tracks = json::array();
  for (const auto& t : m->tracks) {
    json devices = json::array();
    for (const auto& d : m->devices) {
      if (d.track_idx != t.idx) continue;
      json dev = json::object();
      dev["class"] = d.class_name;
      dev["kind"] = std::string(als_core::model::text(d.kind));
      std::optional<std::string> id = d.plugin ? d.plugin->dev_identifier : als_core::devices::native_identifier(d.class_name);
      dev["dev_identifier"] = id ? json(*id) : json(nullptr);
      dev["name"] = d.plugin ? json(d.plugin->name) : json(nullptr);
      if (d.plugin_preset && d.plugin_preset->name) dev["preset"] = *d.plugin_preset->name;
      devices.push_back(std::move(dev));
    }
    tracks.push_back({{"kind", std::string(als_core::model::text(t.kind))}, {"name", t.name}, {"devices", std::move(devices)}});
  }
  out["tracks"] = std::move(tracks);
  json uses = json::array();
  for (const auto& u : m->sample_uses) {
    const auto path = als_core::reader::fileref::pick_path(u.file);
    uses.push_back({{"path", path ? json(*path) : json(nullptr)}, {"role", u.role.text()}});
  }
  out["sample_uses"] = std::move(uses);
  out["locators"] = m->set.locators.size();
  out["key"] = m->midi.key ? json(m->midi.key->label) : json(nullptr);
  json issues = json::array();
  for (const auto& i : m->issues) issues.push_back(i.code);
  out["issues"] = std::move(issues);
  if (inflated && read_s > 0 && inflated->second > 0) {
    out["read_mb_s"] = inflated->first / 1e6 / read_s;
    out["inflate_mb_s"] = inflated->first / 1e6 / inflated->second;
  } else {
    out["read_mb_s"] = nullptr;
    out["inflate_mb_s"] = nullptr;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_set SET.als [SET.als ...]\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) std::printf("%s\n", describe(argv[i]).dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  return 0;
}
