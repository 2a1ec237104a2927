// Feeds arbitrary documents to the reader of Live's factory default presets
// (gzip-compressed here, so the XML is what gets explored) and arbitrary
// parameter texts to the fingerprint: nothing may crash, and a print read
// back is always finished and within its pair limit.

#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "als_core/device_params.hpp"

namespace {

std::string gzip(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) __builtin_trap();
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) __builtin_trap();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

const std::filesystem::path& scratch() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("quorvelle-fuzz-default-" + std::to_string(::getpid()) + ".adv");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    const std::string z = gzip(text);
    out.write(z.data(), static_cast<std::streamsize>(z.size()));
  }
  if (const auto read = als_core::device_params::read_default_adv(scratch())) {
    if (!read->second.finished || read->second.pairs.empty() ||
        read->second.pairs.size() > als_core::device_params::ParamPrint::kMaxPairs)
      __builtin_trap();
  }

  // The first line is a parameter path, the rest its value.
  const std::size_t nl = text.find('\n');
  const std::string_view key = text.substr(0, nl);
  const std::string_view value = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  const std::string normal = als_core::device_params::normalized_value(value);
  // Normalising is idempotent: the stored form hashes like what it came from.
  if (als_core::device_params::normalized_value(normal) != normal) __builtin_trap();
  als_core::device_params::ParamPrint print;
  print.observe(key, value);
  print.observe(key, value);
  print.finish();
  if (!als_core::device_params::is_comparable_parameter(key) ? !print.pairs.empty() : print.pairs.size() != 2) __builtin_trap();
  return 0;
}
