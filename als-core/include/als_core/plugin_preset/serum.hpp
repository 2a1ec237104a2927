#pragma once
// Serum 2 and Serum 1 saved states.
//
// Serum 2 keeps the container of its preset files: "XferJson", a JSON header
// (name, author, description, category, tags) and a zstd-compressed CBOR body
// (file path, edited flag). Serum 1 keeps a zlib block of fixed layout with
// Latin-1 fields at fixed offsets. The header functions are also used to read
// Serum 2 preset files on disk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "als_core/plugin_preset.hpp"

namespace als_core::plugin_preset {

// Limits of the Serum 2 container.
inline constexpr std::uint64_t xfer_max_header = 1'048'576;
inline constexpr std::uint32_t xfer_max_body = 4'194'304;
inline constexpr std::uint64_t zstd_max_window = 8'388'608;
inline constexpr std::uint64_t cbor_max_length = 4'194'304;
inline constexpr unsigned cbor_max_depth = 64;
inline constexpr std::size_t header_max_tags = 32;

// The header object and the bytes after it (the body with its two size fields).
struct XferJson {
  nlohmann::json header;
  std::span<const std::uint8_t> rest;
};

// The header members we read.
struct HeaderFields {
  std::vector<std::string> tags;  // at most 32, distinct, none empty
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> category;  // "presetCategory", else "category"
  bool has_name = false;                // "presetName" is a string, even an empty one

  bool operator==(const HeaderFields&) const = default;
};

// What the CBOR body says: the selected preset's path and the edited flag.
struct BodyFields {
  std::optional<std::string> path;
  std::optional<bool> edited;

  bool operator==(const BodyFields&) const = default;
};

// One walk over a CBOR body (RFC 8949) looking for "selectedPresetPath" and
// "presetHasBeenEdited" at any depth; the first occurrence of each wins.
// Strings and containers are skipped by position; only the path is copied.
class Walker {
 public:
  explicit Walker(std::span<const std::uint8_t> body) : body_(body) {}

  // The initial byte of an item and its argument.
  struct Head {
    std::uint8_t major = 0;
    std::uint8_t info = 0;
    std::uint64_t argument = 0;
    bool indefinite = false;
  };
  // What an item turned out to be, as far as a map pair cares.
  struct Item {
    enum class Kind : std::uint8_t { other, text, boolean };
    Kind kind = Kind::other;
    std::string_view text;  // Kind::text: a view into the body
    bool flag = false;      // Kind::boolean
  };

  std::optional<Head> head();
  // Reads one item at `depth` (the top item is at 0); none on malformed input.
  std::optional<Item> item(unsigned depth);
  // Reads one key and its value at `depth`; false on malformed input.
  bool pair(unsigned depth);

  // Both wanted values are known; the walk stops here.
  bool complete() const { return found_.path.has_value() && found_.edited.has_value(); }
  const BodyFields& found() const { return found_; }

 private:
  std::optional<std::uint8_t> byte();
  bool skip(std::uint64_t n);
  std::optional<Item> string(const Head& h);

  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
  BodyFields found_;
};

// Decoder of the routes serum2.vst3.controller and serum2.au.plist.
Outcome serum2_controller(std::span<const std::uint8_t> state);

// The JSON header of a Serum 2 container; none when the magic, the declared
// length (at most 1 MiB) or the JSON object is wrong.
std::optional<XferJson> xfer_json(std::span<const std::uint8_t> bytes);
HeaderFields header_fields(const nlohmann::json& object);
// The decompressed CBOR body from the bytes after the header; none unless the
// version is 2 and the frame gives exactly the declared size (at most 4 MiB).
std::optional<std::vector<std::uint8_t>> xfer_body(std::span<const std::uint8_t> rest);
// One zstd frame (window at most 8 MiB, no dictionary), at most `limit` bytes
// of output; none on a decoding error or longer output.
std::optional<std::vector<std::uint8_t>> zstd_bounded(std::span<const std::uint8_t> compressed,
                                                      std::size_t limit);
// Walks a CBOR body; none when it is malformed before both values are found.
std::optional<BodyFields> cbor_find(std::span<const std::uint8_t> body);

// The three text fields of a Serum 1 block.
struct Serum1Fields {
  std::string name;  // may be empty
  std::optional<std::string> author;
  std::optional<std::string> description;

  bool operator==(const Serum1Fields&) const = default;
};

// Decoder of the routes serum1.vst2.chunk, serum1.vst3.chunk and, per
// candidate value, serum1.au.plist.
std::optional<Serum1Fields> serum1_chunk(std::span<const std::uint8_t> state);
// The same from `head`, the first bytes of a longer state, when they decide
// it: the outer none means the rest of the state is needed.
std::optional<std::optional<Serum1Fields>> serum1_chunk_head(std::span<const std::uint8_t> head);
// The kept identity of a Serum 1 state.
Kept kept_from(const Serum1Fields& fields);

}  // namespace als_core::plugin_preset
