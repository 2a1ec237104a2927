/*
 * Builds JSON manifests for tests in code: manifest() wraps one item() in a complete document, and
 * image() gives a picture record to add where a test needs one. The parts refer to each other and
 * have to change together: the item's category and license must match the entries they name in the
 * manifest. Each call returns a fresh value, so a test may edit its own freely.
 */
#pragma once
// Manifests made for the tests: a small valid document as a JSON value that a
// test changes in one place before reading or checking it.

#include <nlohmann/json.hpp>

#include <string>

namespace testing_manifest {

using Json = nlohmann::json;

inline const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

inline Json image(std::uint64_t size = 1000, std::uint32_t width = 1200, std::uint32_t height = 600) {
  return {{"sha256", kDigest}, {"size", size}, {"type", "image/png"}, {"width", width}, {"height", height}};
}

inline Json item(const std::string& id) {
  // The device counts agree with the chain below, one chain with two devices, and the plugin key
  // appears in both places. Json::array keeps a list of one object a list, since plain braces can
  // be read another way.
  return {
      {"id", id},
      {"version", 1},
      {"title", "Warm Bass"},
      {"description", "A rack.\nTwo lines."},
      {"category", "bass"},
      {"tags", {"warm", "sub"}},
      {"kind", "instrument-rack"},
      {"publishedAt", "2026-01-02T03:04:05Z"},
      {"updatedAt", "2026-01-02T03:04:05Z"},
      {"changelog", "First."},
      {"requires", {{"liveMajor", 12}, {"plugins", Json::array({{{"key", "vst2:1"}, {"name", "Synth"}}})}}},
      {"devices", {{"chains", 1}, {"count", 2}}},
      {"files", Json::array({{{"role", "rack"}, {"name", "Warm Bass.adg"}, {"sha256", kDigest}, {"size", 100}}})},
      {"previews", Json::array()},
      {"license", "standard"},
      {"chain",
       {{"chains", Json::array({{{"name", "Main"},
                                 {"devices", Json::array({{{"device", "live"}, {"class", "Eq8"}, {"name", "EQ Eight"}},
                                                          {{"device", "plugin"}, {"key", "vst2:1"}}})}}})}}},
  };
}

inline Json manifest() {
  return {
      {"schema", 1},
      {"sequence", 7},
      {"generatedAt", "2026-01-02T03:04:05Z"},
      {"categories", Json::array({{{"id", "bass"}, {"title", "Bass"}, {"order", 0}}})},
      {"items", Json::array({item("warm-bass")})},
      {"licenses", {{"standard", "Use it in your music."}}},
  };
}

}  // namespace testing_manifest
