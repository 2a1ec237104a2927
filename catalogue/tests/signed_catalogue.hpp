#pragma once
// Signed catalogues for the tests: two trusted test keys on a production
// endpoint, and manifests signed with a trusted comment of our choosing.

#include <string>

#include "catalogue/config.hpp"
#include "manifest_fixtures.hpp"
#include "testing/minisign_signer.hpp"

namespace testing_catalogue {

struct Keys {
  testing_support::MinisignSigner first{1};
  testing_support::MinisignSigner second{2};
  testing_support::MinisignSigner stranger{3};

  catalogue::config::Endpoint endpoint(bool staging = false) const {
    auto e = catalogue::config::Endpoint::make("https://catalogue.test/", "staging/", staging,
                                               {first.public_key_text(), second.public_key_text()});
    return std::move(e).value();
  }
};

inline std::string comment(std::uint64_t sequence, std::string_view channel = "production") {
  return "timestamp:1767225600 quorvelle-catalogue channel=" + std::string(channel) + " sequence=" + std::to_string(sequence) +
         " file:catalogue.json";
}

// The fixture manifest with this sequence, as the bytes a host would serve.
inline std::string manifest_text(std::uint64_t sequence) {
  auto m = testing_manifest::manifest();
  m["sequence"] = sequence;
  return m.dump();
}

}  // namespace testing_catalogue
