// Arbitrary bytes through the tokenizer, both from memory and streamed in
// small pieces, with raw captures and attribute walks on the way. Both
// readings must agree event for event.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "als_core/reader/helpers.hpp"
#include "als_core/xml.hpp"
#include "pieces.hpp"

namespace {

using fuzz_support::Pieces;

// One step: the event's rendering, or "!" for an error, or "." at the end.
std::string step(als_core::xml::Reader& r) {
  auto e = r.next();
  if (!e) return "!";
  std::string out(1, static_cast<char>('A' + static_cast<int>(e->kind)));
  out.append(e->name);
  out += '|';
  out.append(e->body);
  if (e->kind == als_core::xml::EventKind::Eof) return out + ".";
  if (e->kind == als_core::xml::EventKind::Start || e->kind == als_core::xml::EventKind::Empty) {
    const auto el = e->element();
    auto it = el.attributes();
    for (int i = 0; i < 64; ++i) {
      auto a = it.next();
      if (!a || !*a) break;
      (void)als_core::xml::normalize_attr((*a)->raw_value);
    }
    (void)als_core::reader::helpers::attr_f64(el, "Value");
    if (e->kind == als_core::xml::EventKind::Start && e->name.size() % 3 == 0) {
      auto raw = r.read_raw_to_end();
      if (!raw) return out + "!";
      out += "#";
      out.append(*raw);
      (void)als_core::reader::helpers::hex_to_bytes(*raw);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  als_core::xml::Reader mem(doc);
  Pieces pieces(doc, 1 + size % 7);
  als_core::xml::Reader streamed(pieces, 64);
  for (int i = 0; i < 100000; ++i) {
    const std::string a = step(mem);
    const std::string b = step(streamed);
    if (a != b) __builtin_trap();
    if (a.ends_with(".") || a.ends_with("!")) break;
  }
  return 0;
}
