// Any bytes, read as a Zuvir Set file or as the payload of a container: no
// crash, no unbounded memory, and a set that reads is within the limits and
// stays the same when cut again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZuvirCore/ZuvirSet.hpp"

namespace {

void check(const ZuvirCore::ZuvirSet::Result& result) {
  if (!result) return;
  const auto& set = *result;
  if (set.pages.size() != 3) __builtin_trap();
  for (const auto& page : set.pages)
    if (page.slots.size() != 12) __builtin_trap();
  if (set.folders.size() > ZuvirCore::ZuvirSet::maxFolders) __builtin_trap();
  for (const auto& folder : set.folders)
    if (folder.items.size() > ZuvirCore::ZuvirSet::maxFolderItems || folder.name.empty()) __builtin_trap();
  if (set.bounded() != set) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(ZuvirCore::ZuvirSet::decode(bytes, "1.0.0"));
  // The same bytes as a container's raw DEFLATE payload.
  if (!bytes.empty()) check(ZuvirCore::ZuvirSet::decode(ZuvirCore::ZuvirFile::seal(bytes, 1), "1.0.0"));
  return 0;
}
