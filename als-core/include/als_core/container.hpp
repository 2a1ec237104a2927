#pragma once
// The container of a Live document: a gzip file. The check tells a readable
// gzip file from an empty one, a cloud placeholder, something else and an
// unreadable file without decompressing anything; opening gives a streaming
// decoder over the file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "als_core/error.hpp"
#include "platform/fs.hpp"

namespace als_core::container {

// The outcome of the container check. The order is the order of the values
// project discovery stores.
struct ContainerStatus {
  enum class Outcome : std::uint8_t { Gzip, Empty, CloudPlaceholder, NotGzip, Unreadable };

  Outcome outcome = Outcome::Unreadable;
  // Only for Unreadable: the failure's display text and its kind.
  std::string message;
  error::IoErrorKind kind = error::IoErrorKind::Other;

  static ContainerStatus of(Outcome o) { return ContainerStatus{o, {}, error::IoErrorKind::Other}; }
  static ContainerStatus unreadable(const error::IoError& e) { return ContainerStatus{Outcome::Unreadable, e.text, e.kind}; }
  bool operator==(const ContainerStatus&) const = default;
};

// Answers whether the file (with its metadata, links followed) is a cloud
// placeholder that is not downloaded.
using PlaceholderTest = std::function<bool(const std::filesystem::path&, const platform::fs::Metadata&)>;

// Never fails: every failure of the lookup, the opening or the two-byte read
// becomes Unreadable.
ContainerStatus file_status_with(const std::filesystem::path& path, const PlaceholderTest& is_placeholder);
// The same check for a file whose metadata (links followed) the caller has
// just read: discovery describes every set with that metadata already.
ContainerStatus file_status_of(const std::filesystem::path& path, const platform::fs::Metadata& meta,
                               const PlaceholderTest& is_placeholder);

// A streaming gzip decoder over an open file. It reads the file in
// 32,768-byte pieces and inflates straight into the caller's buffer, so the
// only decompressed buffer is the consumer's own (256 KiB for the XML reader).
// Only the first gzip member is read; its checksum is verified at its end.
class GzipReader {
 public:
  static constexpr std::size_t kFileBuffer = 32768;
  static constexpr std::size_t kBuffer = 262144;

  GzipReader(GzipReader&&) noexcept;
  GzipReader& operator=(GzipReader&&) noexcept;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;
  ~GzipReader();

  // Reads up to out.size() decompressed bytes; 0 only at the end of the
  // compressed stream. A corrupt or truncated stream, a bad header and a
  // failing file read are errors.
  std::expected<std::size_t, error::IoError> read(std::span<char> out);

  // Compressed bytes read from the file so far.
  std::uint64_t compressed_read() const;

 private:
  struct State;
  explicit GzipReader(std::unique_ptr<State> state);
  friend std::expected<GzipReader, error::AlsError> open_gzip(const std::filesystem::path& path);
  std::unique_ptr<State> state_;
};

// Runs the container check (with the standard placeholder test) and opens the
// file for decompression. Errors inside the compressed stream surface later,
// from GzipReader::read.
std::expected<GzipReader, error::AlsError> open_gzip(const std::filesystem::path& path);

}  // namespace als_core::container
