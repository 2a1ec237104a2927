// Reads Live Sets the way the scanner does and prints one JSON object per
// set and line: what was read, and how fast next to a bare inflate of the
// same file (the read should cost at most twice the inflate), both timed in
// the thread's CPU time. Each device
// carries its index and its parent rack's (`parent`, null at the top of a
// track), so a rack's contents can be told from the track's own chain.
//
//   read_set [--generated] [--mb N] [--keep DIR] [--case NAME] [SET.als ...]
//
// --keep DIR keeps the generated sets there and reuses them when present;
// --case NAME measures only that generated case.
//
// Without a set, or with --generated, it also writes and reads two generated
// sets of about N MB decompressed each (default 120): "devices" (built-in
// devices, plug-ins with large states, short clips) and "midi" (dense MIDI
// arrangement clips and long automation envelopes, the shape of large
// finished sets), and three shaped like the large sets producers keep, in
// Live 10's layout: "notes" (recorded MIDI with off-grid notes), "sampler"
// (racks of drum racks of Simplers with full sample references) and "audio"
// (warped audio clips and long runs of empty session slots), and "finished"
// in Live 11's layout (long clip lists of notes with every per-note field,
// long automation envelopes, VST3 states, frozen tracks' slots). Their
// lines carry `case` and are brief: the figures only.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "als_core/container.hpp"
#include "als_core/devices.hpp"
#include "als_core/reader.hpp"
#include "common/paths.hpp"
#include "gzip_timing.hpp"
#include "testing/generated_large_sets.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json = nlohmann::ordered_json;

json number(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

void add_rates(json& out, std::optional<std::pair<std::uint64_t, double>> inflated, double read_s) {
  if (inflated && read_s > 0 && inflated->second > 0) {
    const double read = inflated->first / 1e6 / read_s, inflate = inflated->first / 1e6 / inflated->second;
    out["read_mb_s"] = read;
    out["inflate_mb_s"] = inflate;
    out["read_vs_inflate"] = read / inflate;
  } else {
    out["read_mb_s"] = nullptr;
    out["inflate_mb_s"] = nullptr;
    out["read_vs_inflate"] = nullptr;
  }
}

json describe(const std::filesystem::path& p) {
  json out = json::object();
  out["path"] = common::paths::to_text(p);
  const auto inflated = bench::bare_inflate(p);
  const double t0 = bench::thread_seconds();
  auto m = als_core::reader::parse_file(p, als_core::reader::ParseOptions::scanner());
  const double read_s = bench::thread_seconds() - t0;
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
      dev["idx"] = d.idx;
      dev["parent"] = d.parent_idx ? json(*d.parent_idx) : json(nullptr);
      dev["class"] = d.class_name;
      dev["kind"] = std::string(als_core::model::text(d.kind));
      std::optional<std::string> id = d.plugin ? d.plugin->dev_identifier : als_core::devices::native_identifier(d.class_name);
      dev["dev_identifier"] = id ? json(*id) : json(nullptr);
      dev["name"] = d.plugin ? json(d.plugin->name) : json(nullptr);
      if (d.plugin_preset) {
        // Every decoded state shows how it was read, so a locked or unreadable one is seen too.
        dev["route"] = std::string(d.plugin_preset->route.key());
        dev["init"] = d.plugin_preset->init;
        if (d.plugin_preset->name) dev["preset"] = *d.plugin_preset->name;
      }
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
  add_rates(out, inflated, read_s);
  return out;
}

// A generated set: the best of five interleaved rounds of inflate and read.
json measure_case(const char* name, const std::filesystem::path& p) {
  json out = json::object();
  out["case"] = name;
  out["path"] = common::paths::to_text(p);
  std::optional<als_core::error::AlsError> failed;
  std::size_t notes = 0, devices = 0;
  const auto best = bench::best_of(p, 5, [&] {
    auto m = als_core::reader::parse_file(p, als_core::reader::ParseOptions::scanner());
    if (!m) {
      failed = m.error();
      return false;
    }
    notes = static_cast<std::size_t>(m->midi.note_count);
    devices = m->devices.size();
    return true;
  });
  out["error"] = failed ? json(failed->message()) : json(nullptr);
  out["decompressed_mb"] = best ? json(best->first / 1e6) : json(nullptr);
  out["compressed_mb"] = std::filesystem::file_size(p) / 1e6;
  out["midi_notes"] = notes;
  out["devices"] = devices;
  add_rates(out, best ? std::optional(std::pair{best->first, best->second.first}) : std::nullopt, best ? best->second.second : 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> sets;
  bool generated = false;
  std::uint64_t mb = 120;
  std::filesystem::path keep;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--generated") generated = true;
    else if (a == "--mb" && i + 1 < argc) mb = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--case" && i + 1 < argc) only = argv[++i];
    else sets.emplace_back(a);
  }
  const auto print = [](const json& j) { std::printf("%s\n", j.dump(-1, ' ', false, json::error_handler_t::replace).c_str()); };
  for (const auto& s : sets) print(describe(s));
  if (!sets.empty() && !generated) return 0;
  std::optional<testing_support::TempDir> tmp;
  if (keep.empty()) tmp.emplace();
  const std::filesystem::path dir = keep.empty() ? tmp->path() : keep;
  std::filesystem::create_directories(dir);
  namespace gen = testing_support::generated;
  const struct {
    const char* name;
    void (*write)(const std::filesystem::path&, std::uint64_t);
  } shapes[] = {{"devices", [](const std::filesystem::path& p, std::uint64_t n) { gen::write_device_set(p, n); }},
                {"midi", [](const std::filesystem::path& p, std::uint64_t n) { gen::write_midi_set(p, n); }},
                {"notes", gen::write_notes_set},
                {"sampler", gen::write_sampler_set},
                {"audio", gen::write_audio_set},
                {"finished", [](const std::filesystem::path& p, std::uint64_t n) { gen::write_finished_set(p, n); }}};
  for (const auto& shape : shapes) {
    if (!only.empty() && only != shape.name) continue;
    const auto set = dir / (std::string("Generated ") + shape.name + ".als");
    if (!std::filesystem::exists(set)) shape.write(set, mb * 1000 * 1000);
    print(measure_case(shape.name, set));
  }
  return 0;
}
