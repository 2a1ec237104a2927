#pragma once
// A stable insertion sort for short lists whose keys may not compare (NaN):
// an element moves ahead only past elements it is strictly before, so values
// that do not compare count as equal and keep their order. std::stable_sort
// needs a strict weak ordering, which NaN breaks.

#include <cstddef>
#include <span>
#include <utility>

namespace sample_analysis::detail {

template <class T, std::size_t Extent, class Before>
void stable_order(std::span<T, Extent> items, Before before) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
  }
}

}  // namespace sample_analysis::detail
