// What every catalogue command pays to use the kept copy: a generated, signed
// manifest of 2,000 items near 1 MiB, read on the direct path (no tree),
// next to a bare nlohmann parse of the same bytes; the signature check alone;
// and the whole load (read the file, verify, read and validate). One JSON line.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "catalogue/minisign.hpp"
#include "catalogue/store.hpp"
#include "catalogue/verify.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Each generated item carries this same digest, as the benchmark never opens the rack files the
// items list.
const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The number goes into the id, the title and the file name, so item(3) yields rack-3, Rack 3 and
// rack-3.adg, and no two items share an id.
Json item(int n) {
  const std::string id = "rack-" + std::to_string(n);
  // Json::array is spelled out because nlohmann turns a braced list of pairs that start with a
  // string into an object; one-element lists below need it for the same reason.
  Json devices = Json::array({{{"device", "live"}, {"class", "Eq8"}, {"name", "EQ Eight"}},
                              {{"device", "plugin"}, {"key", "vst2:1"}}});
  // Each item near 512 bytes, so 2,000 of them come close to the 1 MiB cap.
  return {
      {"id", id},
      {"version", 1},
      {"title", "Rack " + std::to_string(n)},
      {"category", "bass"},
      {"kind", "instrument-rack"},
      {"publishedAt", "2026-01-02"},
      {"updatedAt", "2026-01-02"},
      {"requires", {{"plugins", Json::array({{{"key", "vst2:1"}, {"name", "Synth"}}})}}},
      {"devices", {{"chains", 1}, {"count", 2}}},
      {"files", Json::array({{{"role", "rack"}, {"name", id + ".adg"}, {"sha256", kDigest}, {"size", 4096}}})},
      {"license", "standard"},
      {"chain", {{"chains", Json::array({{{"devices", devices}}})}}},
  };
}

// Returns the fastest round, since other load on the machine can only add time to a run. With zero
// rounds it returns the 1e300 it starts from.
template <class F>
double best_ms(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  Json m = {{"schema", 1}, {"sequence", 7}, {"generatedAt", "2026-01-02T03:04:05Z"},
            {"categories", Json::array({{{"id", "bass"}, {"title", "Bass"}, {"order", 0}}})},
            {"items", Json::array()}, {"licenses", {{"standard", "Use it in your music."}}}};
  for (int n = 0; n < 2000; ++n) m["items"].push_back(item(n));
  // Dumped once and kept: the signature covers these exact bytes, and each timing below works on
  // them.
  const std::string bytes = m.dump();
  // Only the first signer signs; the endpoint lists both public keys, the signer's own at index 0.
  const testing_support::MinisignSigner first(1), second(2);
  // The sequence in this comment repeats the manifest's own field, so change the two together.
  const std::string signature = first.sign(bytes, "quorvelle-catalogue channel=production sequence=7");
  const auto endpoint = catalogue::config::Endpoint::make("https://catalogue.test/", "staging/", false,
                                                          {first.public_key_text(), second.public_key_text()})
                            .value();
  testing_support::TempDir tmp;
  const catalogue::store::Store store(tmp.path());
  const auto verified = catalogue::verify::verify(bytes, signature, endpoint);
  if (!verified) {
    std::fprintf(stderr, "the generated catalogue of %zu bytes does not verify: %s\n", bytes.size(),
                 verified.error().message().c_str());
    return 1;
  }
  // The load timing reads this saved copy back, so the save has to come first.
  if (!store.save(endpoint, catalogue::store::Cached{*verified, bytes, signature, std::nullopt, 0})) return 1;

  constexpr int kRounds = 15;
  // A failed read aborts, so an early error return cannot pass for a fast round.
  const double read = best_ms(kRounds, [&] {
    auto r = catalogue::manifest::read_document<catalogue::manifest::Manifest>(bytes);
    if (!r) std::abort();
  });
  // The volatile size keeps the parse result in use.
  const double dom = best_ms(kRounds, [&] {
    volatile auto size = Json::parse(bytes).size();
    (void)size;
  });
  // Times parsing the signature text as well as checking it, against keys[0], the key that signed.
  const double check = best_ms(kRounds, [&] {
    const auto f = catalogue::minisign::parse(signature);
    if (!f || catalogue::minisign::check(*f, bytes, endpoint.keys[0]) != catalogue::minisign::Check::verified) std::abort();
  });
  const double load = best_ms(kRounds, [&] {
    if (!store.load(endpoint)) std::abort();
  });
  // A ratio below 1 means the direct read beat the bare parse: 3 ms against 4 ms prints 0.75.
  std::printf("{\"manifest_bytes\":%zu,\"read_ms\":%.2f,\"dom_ms\":%.2f,\"ratio\":%.2f,\"verify_ms\":%.2f,\"load_ms\":%.2f}\n",
              bytes.size(), read, dom, read / dom, check, load);
  return 0;
}
