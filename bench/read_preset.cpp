// Reads device and rack presets the way the chain index does and prints one
// JSON object per file and line: what was read, and how fast next to a bare
// inflate of the same file (the read should cost at most twice the inflate).
// Both rates are the file's decompressed size over the thread's CPU time taken.
//
//   read_preset [--keep DIR] [PRESET.adg|PRESET.adv ...]
//
// Without a file it writes and reads three generated presets (kept in DIR
// with --keep): a drum rack of
// 128 pads with nested effect racks, an instrument rack whose chains hold
// plug-ins with large saved states, and a single-device preset.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "als_core/container.hpp"
#include "als_core/preset_file.hpp"
#include "common/paths.hpp"
#include "gzip_timing.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json = nlohmann::ordered_json;
namespace pf = als_core::preset_file;

// Recognised devices in the chains, nested racks and their contents included.
std::uint64_t count_devices(const std::vector<pf::PresetChain>& chains) {
  std::uint64_t n = 0;
  for (const auto& c : chains)
    for (const auto& d : c.devices) {
      ++n;
      if (const auto* rack = std::get_if<pf::PresetDevice::Rack>(&d.value)) n += count_devices(rack->chains);
    }
  return n;
}

json describe(const std::filesystem::path& p) {
  json out = json::object();
  out["path"] = common::paths::to_text(p);
  // The best of seven interleaved rounds: presets are small and one run is noisy.
  std::optional<std::expected<pf::PresetFile, pf::PresetError>> last;
  const auto best = bench::best_of(p, 7, [&] {
    last = pf::read(p);
    return true;
  });
  auto& r = *last;
  out["error"] = r ? json(nullptr) : json(r.error().message());
  if (r) {
    if (const auto* rack = std::get_if<pf::PresetKind::Rack>(&r->kind.value)) {
      out["kind"] = "rack";
      out["rack_kind"] = std::string(pf::text(rack->kind));
      out["devices"] = count_devices(r->chains);
    } else {
      out["kind"] = "device";
      out["rack_kind"] = nullptr;
      out["devices"] = 1;
    }
    // A preset records its plug-ins by identity only: the key is their name here.
    json plugins = json::array();
    for (const auto& rp : r->required_plugins) plugins.push_back(rp.key());
    out["required_plugins"] = std::move(plugins);
  } else {
    out["kind"] = nullptr;
    out["rack_kind"] = nullptr;
    out["devices"] = nullptr;
    out["required_plugins"] = nullptr;
  }
  if (best && best->second.first > 0 && best->second.second > 0) {
    out["read_mb_s"] = best->first / 1e6 / best->second.second;
    out["inflate_mb_s"] = best->first / 1e6 / best->second.first;
  } else {
    out["read_mb_s"] = nullptr;
    out["inflate_mb_s"] = nullptr;
  }
  return out;
}

// A plug-in state of `bytes` bytes that compresses about as well as real ones.
std::string state(std::size_t bytes, unsigned seed) {
  std::string s(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>((i % 64 < 40) ? 0 : (i * 2654435761u + seed) >> 13);
  return s;
}

std::vector<std::filesystem::path> generate(const std::filesystem::path& dir) {
  using testing_support::fourcc_value;
  using testing_support::PresetBuilder;
  std::vector<std::filesystem::path> out;
  {
    PresetBuilder b;
    b.open_rack("DrumGroupDevice", "Kit");
    for (int pad = 0; pad < 128; ++pad) {
      b.open_chain("Pad " + std::to_string(pad), "DrumBranchPreset");
      b.native("OriginalSimpler", 400);
      b.open_rack("AudioEffectGroupDevice", "FX").open_chain("Wet").native("Reverb", 60).native("Eq8", 120);
      b.vst3({1450726192, 1316183128, 1298298688, pad % 4}, 2).close().close();
      b.close();
    }
    out.push_back(b.write(dir / "Drum Kit.adg"));
  }
  {
    PresetBuilder b;
    b.open_rack("InstrumentGroupDevice", "Layers");
    for (int chain = 0; chain < 16; ++chain) {
      b.open_chain("Layer " + std::to_string(chain), "InstrumentBranchPreset");
      if (chain % 2 == 0) b.vst2(1483109208 + chain);
      else b.au(fourcc_value("aumu"), 1000 + chain, fourcc_value("Acme"));
      auto& w = b.xml();
      w.open("VstPreset", {{"Id", "99"}}).value("UniqueId", 42LL);
      w.raw(std::string(w.depth(), '\t') + "<Buffer>" + testing_support::hex_lines(state(400000, static_cast<unsigned>(chain))) +
            std::string(w.depth(), '\t') + "</Buffer>\n");
      w.close();
      b.native("Compressor2", 80).native("Utility", 20);
      b.close();
    }
    out.push_back(b.write(dir / "Layers.adg"));
  }
  {
    PresetBuilder b;
    auto& w = b.xml();
    w.open("Reverb", {{"Id", "0"}});
    for (int i = 0; i < 20000; ++i) w.manual("Param" + std::to_string(i), 0.25);
    w.close();
    out.push_back(b.write(dir / "Hall.adv"));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path keep;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--keep" && i + 1 < argc) keep = argv[++i];
    else files.emplace_back(argv[i]);
  }
  std::optional<testing_support::TempDir> dir;
  if (files.empty()) {
    if (keep.empty()) dir.emplace();
    const std::filesystem::path where = keep.empty() ? dir->path() : keep;
    std::filesystem::create_directories(where);
    files = generate(where);
  }
  for (const auto& f : files) std::printf("%s\n", describe(f).dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  return 0;
}
