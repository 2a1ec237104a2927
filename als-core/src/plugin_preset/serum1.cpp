// Serum 1 states: a zlib block of fixed layout somewhere near the start of the
// state, with Latin-1 text fields at fixed offsets.

#include <zlib.h>

#include <climits>

#include "als_core/plugin_preset/serum.hpp"

namespace als_core::plugin_preset {

namespace {

constexpr std::size_t last_start = 78;       // offsets 0 to 78 are tried
constexpr std::size_t max_block = 19'168;    // never inflate more than this
constexpr std::size_t name_at = 18'802;
constexpr std::size_t author_at = 18'848;
constexpr std::size_t description_at = 18'896;
constexpr std::size_t name_width = 32;
constexpr std::size_t author_width = 32;
constexpr std::size_t description_width = 128;

bool zlib_header_at(std::span<const std::uint8_t> state, std::size_t i) {
  const std::uint8_t cmf = state[i];
  const std::uint8_t flg = state[i + 1];
  return cmf == 0x78 && (flg & 0x20) == 0 && ((static_cast<unsigned>(cmf) << 8) | flg) % 31 == 0;
}

// Inflates the stream starting at `input`, keeping at most max_block bytes.
// Returns the output and whether the stream broke off with an error;
// `starved` tells whether it stopped only because `input` ran out.
std::vector<std::uint8_t> inflate_block(std::span<const std::uint8_t> input, bool& broke, bool& starved) {
  std::vector<std::uint8_t> out(max_block);
  z_stream zs{};
  broke = true;
  starved = false;
  if (inflateInit(&zs) != Z_OK) return {};
  zs.next_in = const_cast<Bytef*>(input.data());
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int ret = Z_OK;
  while (ret == Z_OK && zs.avail_out > 0) {
    const uInt before_in = zs.avail_in;
    const uInt before_out = zs.avail_out;
    ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_OK && zs.avail_in == before_in && zs.avail_out == before_out) ret = Z_BUF_ERROR;
  }
  // A full buffer is the most we read, not an error.
  broke = !(ret == Z_STREAM_END || zs.avail_out == 0);
  starved = broke && zs.avail_in == 0 && (ret == Z_OK || ret == Z_BUF_ERROR);
  out.resize(out.size() - zs.avail_out);
  inflateEnd(&zs);
  return out;
}

std::optional<std::string> nonempty_field(const std::vector<std::uint8_t>& block, std::size_t at,
                                          std::size_t width) {
  if (block.size() < at + width) return std::nullopt;
  auto text = latin1_field(std::span(block).subspan(at, width));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

namespace {

// Decodes `state`. When it is only the first part of a longer state (`whole`
// false), gives up and sets `starved` as soon as a block runs out of input:
// the rest of the state could change the outcome.
std::optional<Serum1Fields> scan(std::span<const std::uint8_t> state, bool whole, bool& starved) {
  starved = false;
  std::optional<std::vector<std::uint8_t>> block;
  for (std::size_t i = 0; i <= last_start && i + 1 < state.size(); ++i) {
    if (!zlib_header_at(state, i)) continue;
    bool broke = false;
    bool short_input = false;
    std::vector<std::uint8_t> out = inflate_block(state.subspan(i), broke, short_input);
    if (short_input && !whole) {
      starved = true;
      return std::nullopt;
    }
    if (broke && out.size() <= name_at) continue;
    block = std::move(out);
    break;
  }
  if (!block) return std::nullopt;

  if (block->size() < name_at + name_width) return std::nullopt;
  auto name = latin1_field(std::span(*block).subspan(name_at, name_width));
  if (!name) return std::nullopt;

  Serum1Fields fields;
  fields.name = std::move(*name);
  fields.author = nonempty_field(*block, author_at, author_width);
  fields.description = nonempty_field(*block, description_at, description_width);
  return fields;
}

}  // namespace

std::optional<Serum1Fields> serum1_chunk(std::span<const std::uint8_t> state) {
  bool starved = false;
  return scan(state, true, starved);
}

std::optional<std::optional<Serum1Fields>> serum1_chunk_head(std::span<const std::uint8_t> head) {
  // The header search looks at the first last_start + 2 bytes only.
  if (head.size() < last_start + 2) return std::nullopt;
  bool starved = false;
  auto fields = scan(head, false, starved);
  if (starved) return std::nullopt;
  return fields;
}

Kept kept_from(const Serum1Fields& fields) {
  Kept kept;
  if (!fields.name.empty()) kept.name = fields.name;
  kept.author = fields.author;
  kept.description = fields.description;
  return kept;
}

}  // namespace als_core::plugin_preset
