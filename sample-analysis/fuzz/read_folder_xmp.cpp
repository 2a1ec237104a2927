// Feeds arbitrary documents to the reader of Live's tag files: nothing may
// crash, and every item read back is keyed by its own non-empty file path,
// with texts that are valid UTF-8 and within the text limit (an invalid byte
// becomes a three-byte replacement character).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "sample_analysis/livetags.hpp"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("quorvelle-fuzz-xmp-" + std::to_string(::getpid()) + ".xmp");
  return p;
}

void check_text(std::string_view text) {
  if (!common::text::is_valid_utf8(text) || text.size() > 3 * sample_analysis::livetags::kMaxTextBytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto tags = sample_analysis::livetags::read_folder_xmp(scratch());
  if (!tags) {
    if (tags.error().message().empty()) __builtin_trap();
    return 0;
  }
  for (const auto& [key, item] : tags->items) {
    if (key.empty() || key != item.file_path) __builtin_trap();
    check_text(item.file_path);
    for (const auto& k : item.keywords) check_text(k.text);
    if (item.asset_id) check_text(*item.asset_id);
    if (item.content_hash) check_text(*item.content_hash);
  }
  return 0;
}
