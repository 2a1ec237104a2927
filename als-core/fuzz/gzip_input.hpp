#pragma once
// Live's documents reach their readers as gzip files: fuzz inputs that are
// gzip already are written as they are, anything else is compressed first so
// the fuzzer reaches the XML readers behind the container.

#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz_support {

inline std::string gzip(const std::uint8_t* data, std::size_t size) {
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

// Writes the input as a gzip file in the temporary folder, one per process
// and `stem`, and returns its path.
inline const std::filesystem::path& write_gzip_input(const std::uint8_t* data, std::size_t size, const char* stem) {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / (std::string(stem) + "-" + std::to_string(::getpid()));
  const bool is_gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string bytes = is_gzip ? std::string(reinterpret_cast<const char*>(data), size) : gzip(data, size);
  if (FILE* f = std::fopen(p.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return p;
}

}  // namespace fuzz_support
