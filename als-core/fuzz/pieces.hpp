#pragma once
// A tokenizer source over a document in memory that hands it out in pieces
// of a fixed size, so events and scans meet the buffer's end anywhere, and
// counts the bytes the tokenizer charges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "als_core/xml.hpp"

namespace fuzz_support {

class Pieces : public als_core::xml::Source {
 public:
  Pieces(std::string_view doc, std::size_t piece) : doc_(doc), piece_(piece) {}
  std::expected<std::size_t, als_core::error::IoError> read(std::span<char> out) override {
    const std::size_t n = std::min({piece_, out.size(), doc_.size() - pos_});
    std::memcpy(out.data(), doc_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::expected<void, als_core::error::IoError> consume(std::size_t n) override {
    charged += n;
    return {};
  }
  std::uint64_t charged = 0;

 private:
  std::string_view doc_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

}  // namespace fuzz_support
