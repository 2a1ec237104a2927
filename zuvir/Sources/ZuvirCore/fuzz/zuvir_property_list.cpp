// Reads arbitrary bytes as a plug-in bundle's Info.plist, asking what the
// bundle scan asks: the identifier and every Audio Unit component's name and
// type, walking any nesting it finds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZuvirCore/PropertyList.hpp"

namespace {

void walk(const ZuvirCore::PropertyList& value, int depth) {
  if (depth > 8) return;
  (void)value.text();
  (void)value.integer();
  (void)value.real();
  for (const char* key : {"name", "type", "CFBundleIdentifier", "AudioComponents"})
    if (const auto member = value.member(key)) walk(*member, depth + 1);
  for (const auto& item : value.items()) walk(item, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto plist = ZuvirCore::PropertyList::parse(bytes)) walk(*plist, 0);
  return 0;
}
