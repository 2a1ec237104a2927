#pragma once
// The byte source under the XML reader of a set read. It bounds what one
// element or text may cost and what the whole decompressed document may
// cost, so a damaged or hostile file cannot take unbounded time or memory.

#include <cstdint>
#include <expected>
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
};

// Every byte the XML reader takes is added to both counters (saturating).
// A counter above its cap records the breach, kept for the rest of the read,
// and from then on every request for bytes fails. Equal to a cap is allowed.
template <typename Inner>
class CappedSource : public xml::Source {
 public:
  explicit CappedSource(Inner& inner, std::uint64_t element_limit = error::kElementCap,
                        std::uint64_t total_limit = error::kTotalCap)
      : element_cap(element_limit), total_cap(total_limit), inner_(inner) {}

  std::expected<std::size_t, error::IoError> read(std::span<char> out) override {
    if (auto ok = check(); !ok) return std::unexpected(ok.error());
    return inner_.read(out);
  }
  std::expected<void, error::IoError> consume(std::size_t n) override {
    // A skip passes over a whole subtree without holding it: the element cap
    // then bounds each stretch the reader holds at once.
    element_count = skipping ? n : saturating_add(element_count, n);
    total_count = saturating_add(total_count, n);
    if (element_count <= element_cap && total_count <= total_cap && !breach) [[likely]] return {};
    return check();
  }

  // Starts the count of one element, text or skipped event afresh.
  void reset_element() { element_count = 0; }

  std::uint64_t element_cap;
  std::uint64_t total_cap;
  std::uint64_t element_count = 0;
  std::uint64_t total_count = 0;
  bool skipping = false;
  std::optional<Breach> breach;

 private:
  static std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t s = a + b;
    return s < a ? ~std::uint64_t{0} : s;
  }
  std::expected<void, error::IoError> check() {
    if (!breach) {
      if (element_count > element_cap) breach = Breach{error::kElementWhat, element_cap};
      else if (total_count > total_cap) breach = Breach{error::kSetWhat, total_cap};
    }
    if (breach) return std::unexpected(error::IoError{error::IoErrorKind::Other, kCapBreachText});
    return {};
  }
  Inner& inner_;
};

// The capped source of a set read, over the gzip decoder.
using Capped = CappedSource<container::GzipReader>;

}  // namespace als_core::reader
