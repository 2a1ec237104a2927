// Reads arbitrary bytes as the preset files whose headers the wheel reads:
// the first byte picks the format (VST 2, VST 3, Audio Unit, Live device),
// the rest is the file. Every read must stay within its bound and no
// inflated text may pass its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ZuvirCore/PresetParser.hpp"

using ZuvirCore::PresetParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      (void)PresetParser::fxp(file.substr(0, PresetParser::fxpInput));
      break;
    case 1: {
      const PresetParser::ReadFunction read = [&](std::int64_t offset, std::int64_t count) -> std::string {
        // 48 header bytes, 8 list bytes, 32 entries of 20 bytes, 64 KiB of Info.
        if (count < 0 || count > 65536) std::abort();
        const auto total = static_cast<std::int64_t>(file.size());
        if (offset < 0 || offset >= total || count == 0) return {};
        return std::string(file.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
      };
      (void)PresetParser::vstpreset(read);
      break;
    }
    case 2:
      (void)PresetParser::aupreset(file.substr(0, PresetParser::maxAupresetInput));
      break;
    default: {
      const auto input = file.substr(0, PresetParser::maxAdvInput);
      if (const auto xml = PresetParser::inflateGzipPrefix(input, PresetParser::maxAdvOutput);
          xml && xml->size() > PresetParser::maxAdvOutput)
        std::abort();
      (void)PresetParser::adv(input, PresetParser::maxAdvOutput);
      break;
    }
  }
  return 0;
}
