// Reads arbitrary bytes as Live's Library.cfg, the way the wheel does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZuvirCore/LiveLibraryInfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto info = ZuvirCore::LiveLibraryInfo::parse(text);
  (void)info.userLibrary();
  (void)ZuvirCore::LiveLibraryInfo::tags("ProjectPath", text, 3);
  return 0;
}
