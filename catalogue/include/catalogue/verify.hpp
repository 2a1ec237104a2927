#pragma once
// Whether a catalogue may be used: its size, its signature by a trusted key,
// the signature's trusted comment (marker, channel, sequence), the schema,
// the reading of the manifest (items of kinds this build does not know are
// dropped), the agreement of the two sequences, and every manifest rule.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/config.hpp"
#include "catalogue/manifest/manifest.hpp"

namespace catalogue::verify {

inline constexpr std::size_t kMaxManifestBytes = 1048576;
inline constexpr std::size_t kMaxSignatureBytes = 4096;
inline constexpr std::string_view kMarker = "quorvelle-catalogue";

struct Rejected {
  enum class Kind {
    TooLarge,
    BadSignature,
    WrongKey,
    BadTrustedComment,
    WrongChannel,
    SequenceMismatch,
    UnknownSchema,
    Invalid,
    Rollback,
    SameSequence,
  };
  Kind kind = Kind::Invalid;
  std::uint64_t number = 0;  // UnknownSchema: the schema; Rollback: offered; SameSequence: the sequence
  std::uint64_t have = 0;    // Rollback
  std::string text;          // Invalid

  static Rejected of(Kind kind) { return Rejected{kind, 0, 0, {}}; }
  static Rejected unknown_schema(std::uint64_t schema) { return Rejected{Kind::UnknownSchema, schema, 0, {}}; }
  static Rejected invalid(std::string text) { return Rejected{Kind::Invalid, 0, 0, std::move(text)}; }
  static Rejected rollback(std::uint64_t offered, std::uint64_t have) { return Rejected{Kind::Rollback, offered, have, {}}; }
  static Rejected same_sequence(std::uint64_t sequence) { return Rejected{Kind::SameSequence, sequence, 0, {}}; }

  // What the user is shown.
  std::string message() const;
  // The variant and its values, for the log: "Rollback { offered: 6, have: 7 }".
  std::string debug() const;
  bool operator==(const Rejected&) const = default;
};

// The schema alone, read before the rest.
struct Peek {
  std::uint64_t schema = 0;
  bool operator==(const Peek&) const = default;
};

std::expected<manifest::Manifest, Rejected> verify(std::string_view manifest, std::string_view signature,
                                                   const config::Endpoint& endpoint);

// The manifest read on the value path after the items whose "kind" is a text
// naming no rack kind were dropped (and their ids from the banner block,
// which goes when it empties); none when that read fails too.
std::optional<manifest::Manifest> without_unknown_kinds(std::string_view manifest);

}  // namespace catalogue::verify

namespace catalogue::manifest::reading {
template <>
struct ShapeOf<verify::Peek> {
  static const Shape& get();
};
}  // namespace catalogue::manifest::reading
