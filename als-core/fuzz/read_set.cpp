// Arbitrary bytes read as a Live Set: gzip input as it is, anything else
// compressed first so the fuzzer reaches the XML reader. Every read must end
// in a model or an error, without a sanitizer report.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "als_core/reader.hpp"

namespace {

std::string gzip(const std::uint8_t* data, std::size_t size) {
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(size)) + 64, '\0');
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

const std::filesystem::path& scratch() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("fuzz-read-set-" + std::to_string(::getpid()) + ".als");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool is_gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string bytes = is_gzip ? std::string(reinterpret_cast<const char*>(data), size) : gzip(data, size);
  if (FILE* f = std::fopen(scratch().c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const bool all = size > 0 && (data[size - 1] & 1) != 0;
  auto m = als_core::reader::parse_file(scratch(), als_core::reader::ParseOptions{all, all, true});
  if (!m) (void)m.error().message();
  return 0;
}
