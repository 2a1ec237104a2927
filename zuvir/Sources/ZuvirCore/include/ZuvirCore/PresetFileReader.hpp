#pragma once
// The header of each preset file with the file's time and size, so a rescan
// can reuse the header of a file that has not changed.

#include <cstdint>
#include <optional>

#include "ZuvirCore/PresetHeader.hpp"

namespace ZuvirCore {

struct PresetFileReader {
  struct Stamp {
    // Seconds since 1970: whole seconds plus nanoseconds / 1e9. Compared
    // exactly, so it must survive the file index bit for bit.
    double mtime = 0;
    std::int64_t size = 0;
    std::optional<PresetHeader> header;
    bool operator==(const Stamp&) const = default;
  };
};

}  // namespace ZuvirCore
