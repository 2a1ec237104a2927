#pragma once
// Replaces the stored catalogue when the endpoint offers a newer valid one:
// a conditional fetch with the stored entity tag, the signature, the
// verification, the rollback checks against the caller's floor and the stored
// copy, and the save. It never fails as a whole: every failure is an outcome,
// and the stored copy stays in use.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "catalogue/config.hpp"
#include "catalogue/http.hpp"
#include "catalogue/store.hpp"
#include "catalogue/verify.hpp"

namespace catalogue::refresh {

inline constexpr std::uint64_t kManifestCap = 1048576;
inline constexpr std::uint64_t kSignatureCap = 4096;

// Why no new catalogue was taken.
struct Kept {
  enum class Kind { Fetch, Rejected, Disk };
  Kind kind = Kind::Fetch;
  http::FetchError fetch;        // Fetch
  verify::Rejected rejected;     // Rejected
  std::string disk;              // Disk: the system's description

  std::string message() const;
  // Variant names and values for the log: "Fetch(Status(404))".
  std::string debug() const;
  bool operator==(const Kept&) const = default;
};

struct Outcome {
  struct Updated {
    std::optional<std::uint64_t> from;
    std::uint64_t to = 0;
    bool operator==(const Updated&) const = default;
  };
  struct Unchanged {
    bool operator==(const Unchanged&) const = default;
  };
  std::variant<Updated, Unchanged, Kept> value;
  bool operator==(const Outcome&) const = default;
};

struct Refreshed {
  std::optional<store::Cached> cached;  // the catalogue in use now
  Outcome outcome;
};

Refreshed refresh_above(http::Http& http, const config::Endpoint& endpoint, const store::Store& store, std::int64_t now,
                        std::optional<std::uint64_t> floor);

// The fetch error's debug form: "Offline(\"...\")", "Status(404)", "TooLarge(4096)".
std::string debug(const http::FetchError& error);

}  // namespace catalogue::refresh
