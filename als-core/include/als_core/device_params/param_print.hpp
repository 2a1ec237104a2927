#pragma once
// The parameter fingerprint of one device: hashed (path, value) pairs that
// let a device be compared with its factory default without keeping texts.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace als_core::device_params {

struct ParamPrint {
  // (path hash, value hash), at most 4,096; sorted by path hash once finished.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  bool finished = false;

  static constexpr std::size_t kMaxPairs = 4096;

  // Adds one parameter (key: the element path below the device, value: its
  // text); nothing once 4,096 pairs are held or when the key is not comparable.
  void observe(std::string_view key, std::string_view value);
  // Sorts by key hash and makes repeated keys distinct; once only.
  void finish();

  bool operator==(const ParamPrint&) const = default;
};

}  // namespace als_core::device_params
