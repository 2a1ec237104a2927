// Skipping an element must end where reading its events to its end tag ends,
// with the same bytes charged, wherever the buffer cuts the document: for
// every element whose content reads without error and holds no markup that
// a skip does not interpret (a '<' inside an attribute value, a document
// type declaration).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "als_core/xml.hpp"
#include "pieces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using als_core::xml::EventKind;
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  // By events: the first element opened below the root, read to its end tag.
  als_core::xml::Reader events(doc);
  std::size_t starts = 0, depth = 0;
  for (;;) {
    auto e = events.next();
    if (!e || e->kind == EventKind::Eof) return 0;
    if (e->kind == EventKind::Start && ++starts >= 2 && events.depth() >= 2) {
      depth = events.depth();
      break;
    }
  }
  for (;;) {
    auto e = events.next();
    if (!e || e->kind == EventKind::Eof || e->kind == EventKind::DocType) return 0;
    if ((e->kind == EventKind::Start || e->kind == EventKind::Empty) && e->body.find('<') != std::string_view::npos) return 0;
    if (e->kind == EventKind::End && events.depth() < depth) break;
  }
  const std::uint64_t end = events.offset();
  // By a skip, from the same start tag, with the document in small pieces.
  fuzz_support::Pieces src(doc, 1 + size % 7);
  als_core::xml::Reader skipping(src, 64);
  for (std::size_t seen = 0; seen < starts;) {
    auto e = skipping.next();
    if (!e) __builtin_trap();
    seen += e->kind == EventKind::Start;
  }
  if (!skipping.skip_to_end() || skipping.offset() != end || src.charged != end || skipping.depth() != depth - 1) __builtin_trap();
  return 0;
}
