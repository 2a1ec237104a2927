// Passing over an element's children must leave what skipping each child on
// its own leaves: the same further events, the same errors and the same
// bytes charged, wherever the buffer cuts the document.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "als_core/xml.hpp"
#include "pieces.hpp"

namespace {

using fuzz_support::Pieces;

constexpr std::array<std::string_view, 2> kKeep{"Keep", "SampleRef"};

// The events read, children of elements at depth 2 outside kKeep left out
// (with `empty_only`, only the empty ones), and the bytes charged.
std::string read(std::string_view doc, std::size_t piece, bool pass, bool empty_only) {
  using als_core::xml::EventKind;
  Pieces src(doc, piece);
  als_core::xml::Reader r(src, 64);
  std::string out;
  for (int i = 0; i < 100000; ++i) {
    if (pass && r.depth() == 2 && !r.pass_over_children(kKeep, empty_only)) return out + "!" + std::to_string(src.charged);
    auto e = r.next();
    if (!e) return out + "!" + std::to_string(src.charged);
    if (e->kind == EventKind::Eof) break;
    const bool opened = e->kind == EventKind::Start;
    const bool child = (e->kind == EventKind::Empty && r.depth() == 2) || (opened && r.depth() == 3);
    if (child && !(opened && empty_only) && std::find(kKeep.begin(), kKeep.end(), e->name) == kKeep.end()) {
      if (opened && !r.skip_to_end()) return out + "!" + std::to_string(src.charged);
      continue;
    }
    out += static_cast<char>('A' + static_cast<int>(e->kind));
    out.append(e->name);
    out += '|';
    out.append(e->body);
  }
  return out + "." + std::to_string(src.charged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  const std::size_t piece = 1 + size % 7;
  const bool empty_only = size % 2 != 0;
  if (read(doc, piece, true, empty_only) != read(doc, piece, false, empty_only)) __builtin_trap();
  return 0;
}
