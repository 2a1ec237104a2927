#pragma once
// How big an update may be, in one place: the package as it downloads, and
// what it unpacks to. A real install folder is a few hundred files a few
// levels deep and well under a hundred megabytes, so each bound leaves room
// for years of growth while a hostile package is stopped long before it can
// fill the memory or the disk. Each is checked as the bytes stream, the moment
// it is crossed.

#include <cstddef>
#include <cstdint>

namespace quorvelle_app_lib::update_bounds {

struct Bounds {
  // The package's bytes, held in memory until its signature is checked.
  std::uint64_t package_bytes;
  // The bytes of all its files together, as they are once unpacked.
  std::uint64_t unpacked_bytes;
  // Its entries: files, folders and links.
  std::uint64_t entries;
  // How many names deep an entry's path may go ("a/b/c" is three).
  std::size_t depth;
};

inline constexpr Bounds kBounds{
    .package_bytes = std::uint64_t{512} << 20,
    .unpacked_bytes = std::uint64_t{1} << 30,
    .entries = 100'000,
    .depth = 64,
};

}  // namespace quorvelle_app_lib::update_bounds
