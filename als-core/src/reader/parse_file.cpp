/*
 * Streams a gzip file through a size-capped reader and the XML reader into a ParseState, then
 * returns the finished model with its source details, or the error that stopped opening or
 * reading.
 */
#include "als_core/container.hpp"
#include "als_core/reader.hpp"
#include "als_core/reader/capped.hpp"
#include "als_core/reader/loop.hpp"
#include "common/paths.hpp"
#include "platform/fs.hpp"

namespace als_core::reader {

std::expected<model::ProjectModel, error::AlsError> parse_file(const std::filesystem::path& path, ParseOptions options) {
  // Declared outside the block so the model outlives the readers, which are built on one another
  // and on the open file.
  std::optional<model::ProjectModel> result;
  {
    auto gz = container::open_gzip(path);
    if (!gz) return std::unexpected(gz.error());
    Capped capped(*gz, error::kElementCap, options.total_cap);
    capped.limit_ratio(options.max_ratio, options.ratio_from);
    xml::Reader reader(capped);
    ParseState state(options);
    auto read = read_events(reader, capped, state);
    if (!read) return std::unexpected(read.error());
    result = std::move(state).finish();
  }  // the file is closed here
  auto& src = result->source;
  // A failed stat is no error: size and time just stay unset. A negative time is left out because
  // mtime is unsigned.
  if (const auto meta = platform::fs::stat(path)) {
    src.size = meta->size;
    if (meta->mtime_s >= 0) src.mtime = static_cast<std::uint64_t>(meta->mtime_s);
  }
  src.path = path.native();
  src.file_name = common::paths::file_name_text(path);
  return std::move(*result);
}

}  // namespace als_core::reader
