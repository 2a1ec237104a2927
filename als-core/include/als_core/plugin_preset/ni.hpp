#pragma once
// Native Instruments saved states (the kontakt family): a tree of "hsin"
// items, each with a stack of nested frames and child items. Some frames carry
// record lists (program names, slot tables, the instrument files behind the
// programs), some carry whole subtrees, FastLZ-compressed or not, and one says
// that the instrument is locked.
//
// Everything is little-endian. Every count read from the data is bounded
// before use (children 64, frames 16, items 256, subtrees 4, programs 64,
// paths 4,096, path segments 256, UTF-16 units 512, files from the fallback
// scan 64), so a hostile state can neither loop nor allocate without bound.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "als_core/plugin_preset.hpp"

namespace als_core::plugin_preset::fastlz {

// FastLZ levels 1 and 2. Strict decoding must produce exactly `expected`
// bytes; lenient decoding stops at `expected` bytes or where the input ends
// and keeps what it has. None on any byte or distance out of bounds.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> input, bool lenient,
                                                std::size_t expected);

}  // namespace als_core::plugin_preset::fastlz

namespace als_core::plugin_preset::ni {

using Bytes = std::span<const std::uint8_t>;

// Why a step failed: a length field said more than the bytes present, or the
// data was wrong in any other way. Only the lenient reading of an oversized
// subtree tells them apart.
enum class Fail : std::uint8_t { truncated, failed };
template <typename T>
using Result = std::expected<T, Fail>;

struct Limits {
  // An oversized subtree is decoded only this far and read leniently.
  std::size_t partial = 1'048'576;
  // Subtrees that declare more than this are oversized.
  std::size_t subtree_threshold = 16'777'216;
};

// What a walk over one item tree gathers.
struct Walk {
  struct Block {
    Bytes data;
    bool cut = false;  // the block was shortened to the bytes present
  };
  struct Subtree {
    std::uint32_t length = 0;  // declared decompressed length
    Bytes compressed;
  };
  std::vector<Block> blocks;
  std::vector<Subtree> subtrees;  // at most 4
  std::optional<std::string> name;
  std::size_t items = 0;
  bool locked = false;
};

// One instrument file behind a program.
struct Nki {
  std::string name;
  std::optional<std::string> path;
  std::optional<std::string> library;

  bool operator==(const Nki&) const = default;
};

// One segment of a stored path.
struct Seg {
  enum class Kind : std::uint8_t { volume, folder, parent, file, none };
  Kind kind = Kind::none;
  std::string text;

  bool operator==(const Seg&) const = default;
};

// What the record lists give.
struct Found {
  std::vector<std::pair<std::uint16_t, std::string>> programs;  // slot, name; at most 64
  std::vector<Nki> files;

  // The programs as parts, each with the instrument file that belongs to it.
  std::vector<PresetPart> parts() const;
};

// The decoder of the kontakt routes.
Outcome read(Bytes state, const Limits& limits = {});

// Walks one item and its children into `walk`; the item's declared size.
Result<std::uint64_t> item(Bytes bytes, bool cut, unsigned depth, Walk& walk);

// One level of a frame stack: its own data, whether it was cut, its type.
struct Frame {
  Bytes data;
  bool cut = false;
  std::uint32_t type = 0;
};
struct Stack {
  std::vector<Frame> frames;  // innermost first
  std::uint64_t end = 0;      // from the item's offset 8
};
// The frame stack in the bytes from an item's offset 8.
Result<Stack> stack(Bytes bytes, bool cut);

// Reads one record list into `found`.
Result<void> chunks(Bytes list, bool cut, unsigned depth, Found& found);

// The program search in one slot record or container: a name, or none when
// the record names no program.
Result<std::optional<std::string>> first_program(Bytes record, bool cut, unsigned depth);

// A UTF-16 string (u32 count, then UTF-16LE units) and the offset after it.
Result<std::pair<std::string, std::size_t>> utf16_at(Bytes bytes, std::size_t offset);
// The same, trimmed; none when empty.
Result<std::pair<std::optional<std::string>, std::size_t>> utf16(Bytes bytes, std::size_t offset);
// A stored path and the offset after it.
Result<std::pair<std::vector<Seg>, std::size_t>> path_at(Bytes bytes, std::size_t offset);
// The instrument files of a file-list record (id 75).
std::vector<Nki> file_list(Bytes record);
// Ends in ".nki" (ASCII case ignored) and is longer than 4 bytes.
bool is_nki(std::string_view text);

}  // namespace als_core::plugin_preset::ni
