#pragma once
// The byte source under the XML reader of a set read. It bounds what one
// element or text may cost and what the whole decompressed document may
// cost, so a damaged or hostile file cannot take unbounded time or memory.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>

#include "als_core/container.hpp"
#include "als_core/error.hpp"
#include "als_core/xml.hpp"

namespace als_core::reader {

// The text of the I/O error a breached cap gives the XML reader.
inline constexpr const char* kCapBreachText = "the set is larger than any set Live writes";

struct Breach {
  const char* what;
  std::uint64_t limit;
  // For a breach of the inflate ratio: the ratio, and the compressed bytes
  // read when it was found; 0 otherwise.
  std::uint32_t ratio = 0;
  std::uint64_t compressed = 0;
};

// Every byte the XML reader takes is added to both counts (saturating). A
// count above its cap records the breach, kept for the rest of the read,
// and from then on every request for bytes fails. Equal to a cap is allowed.
// The reader adds to the counts itself, so an event costs no call here.
template <typename Inner>
class CappedSource : public xml::Source {
 public:
  explicit CappedSource(Inner& inner, std::uint64_t element_limit = error::kElementCap,
                        std::uint64_t total_limit = error::kTotalCap)
      : inner_(inner) {
    counts.element_cap = element_limit;
    counts.total_cap = total_limit;
  }

  std::expected<std::size_t, error::IoError> read(std::span<char> out) override {
    if (counts.exceeded || counts.element_count > counts.element_cap || counts.total_count > counts.total_cap)
      return std::unexpected(over_cap());
    // Asked once per refill of the reader's buffer, so the check costs nothing per event.
    if (max_ratio_ && counts.total_count > ratio_from_ && !breach) {
      const std::uint64_t compressed = inner_.compressed_read();
      // More than `ratio` times, to the byte; a product past 64 bits is no breach.
      const bool fits = compressed <= std::numeric_limits<std::uint64_t>::max() / max_ratio_;
      if (fits && counts.total_count > compressed * max_ratio_) {
        breach = Breach{error::kSetWhat, counts.total_count, max_ratio_, compressed};
        counts.exceeded = true;
        return std::unexpected(over_cap());
      }
    }
    return inner_.read(out);
  }

  // From `from` decompressed bytes on, refuses a stream that has inflated
  // to more than `ratio` times the compressed bytes read; 0 switches it off.
  void limit_ratio(std::uint32_t ratio, std::uint64_t from) {
    max_ratio_ = ratio;
    ratio_from_ = from;
  }
  std::expected<void, error::IoError> consume(std::size_t n) override {
    if (counts.take(n)) [[likely]] return {};
    return std::unexpected(over_cap());
  }
  xml::ByteTally* tally() override { return &counts; }
  error::IoError over_cap() override {
    if (!breach) {
      if (counts.element_count > counts.element_cap) breach = Breach{error::kElementWhat, counts.element_cap};
      else breach = Breach{error::kSetWhat, counts.total_cap};
      counts.exceeded = true;
    }
    return error::IoError{error::IoErrorKind::Other, kCapBreachText};
  }

  // Starts the count of one element, text or skipped event afresh.
  void reset_element() { counts.element_count = 0; }

  // A skip passes over a whole subtree without holding it: while `skipping`
  // is set the element cap bounds each stretch the reader holds at once.
  xml::ByteTally counts;
  std::optional<Breach> breach;

 private:
  Inner& inner_;
  std::uint32_t max_ratio_ = 0;
  std::uint64_t ratio_from_ = 0;
};

// The capped source of a set read, over the gzip decoder.
using Capped = CappedSource<container::GzipReader>;

}  // namespace als_core::reader
