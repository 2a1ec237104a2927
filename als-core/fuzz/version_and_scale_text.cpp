// Feeds arbitrary attribute texts to the parsers of version and scale values,
// which read them straight from sets: nothing may overflow or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "als_core/keydetect.hpp"
#include "als_core/scale.hpp"
#include "als_core/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto t = als_core::version::Translator::parse(text)) {
    // The printed form reads back to the same translator.
    if (als_core::version::Translator::parse(t->to_string()) != t) __builtin_trap();
  }
  const auto v = als_core::version::LiveVersion::from_attrs(
      {{"MinorVersion", std::string(text)}, {"MajorVersion", std::string(text)}, {"SchemaChangeCount", std::string(text)}});
  (void)v;

  std::int64_t root = 0;
  if (size >= sizeof root) std::memcpy(&root, data, sizeof root);
  const als_core::scale::ScaleAcc acc{root, size % 2 ? std::optional<std::int64_t>(root) : std::nullopt, std::string(text)};
  if (const auto info = acc.finish()) {
    if (info->root > 11) __builtin_trap();
  }

  // Twelve-value vectors from the bytes, including non-finite values.
  if (size >= 3 * 12 * sizeof(double)) {
    als_core::model::KeyInput input;
    std::memcpy(input.all.data(), data, sizeof input.all);
    std::memcpy(input.tonal.data(), data + sizeof input.all, sizeof input.tonal);
    std::memcpy(input.tonal_shares.data(), data + 2 * sizeof input.all, sizeof input.tonal_shares);
    if (const auto key = als_core::keydetect::detect_ensemble(input)) {
      if (key->tonic > 11 || key->agreement > 9) __builtin_trap();
    }
  }
  return 0;
}
