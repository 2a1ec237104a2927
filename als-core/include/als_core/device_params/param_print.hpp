#pragma once
// The parameter fingerprint of one device: hashed (path, value) pairs that
// let a device be compared with its factory default without keeping texts.

#include <cstdint>
#include <utility>
#include <vector>

namespace als_core::device_params {

struct ParamPrint {
  // (path hash, value hash), at most 4,096; sorted by path hash once finished.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  bool finished = false;

  bool operator==(const ParamPrint&) const = default;
};

}  // namespace als_core::device_params
