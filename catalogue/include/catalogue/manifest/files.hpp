#pragma once
// The manifest's names for content-addressed files: an item's downloadable
// files, pictures and audio previews. The manifest never carries bytes; each
// record names its file by the SHA-256 digest of the bytes and their exact
// length, and a fetched copy is taken only when both match.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/manifest/reading.hpp"

namespace catalogue::manifest {

// What an item's file is for. Written "rack", or {"rack": null}; any other
// word fails the read of the whole manifest.
enum class FileRole { rack };

struct FileEntry {
  FileRole role = FileRole::rack;
  std::string name;
  std::string sha256;
  std::uint64_t size = 0;

  bool operator==(const FileEntry&) const = default;
};

struct Image {
  std::string sha256;
  std::uint64_t size = 0;
  std::string type;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Image&) const = default;
};

struct Preview {
  std::string label;
  std::string sha256;
  std::uint64_t size = 0;
  std::string type;
  std::uint32_t seconds = 0;

  bool operator==(const Preview&) const = default;
};

// True when `bytes` are the blob a record names: exactly `size` bytes whose
// SHA-256, in lower-case hexadecimal, is `sha256` byte for byte (a digest in
// capitals never matches).
bool blob_accepted(std::string_view sha256, std::uint64_t size, std::span<const std::uint8_t> bytes);

template <class Blob>
bool blob_accepted(const Blob& record, std::span<const std::uint8_t> bytes) {
  return blob_accepted(record.sha256, record.size, bytes);
}

namespace reading {
template <>
struct ShapeOf<FileRole> {
  static const Shape& get();
};
template <>
struct ShapeOf<FileEntry> {
  static const Shape& get();
};
template <>
struct ShapeOf<Image> {
  static const Shape& get();
};
template <>
struct ShapeOf<Preview> {
  static const Shape& get();
};
}  // namespace reading

}  // namespace catalogue::manifest
