/*
 * Checks a downloaded blob against its listed size and digest, and describes the types behind
 * file, image and preview entries so that the readers can fill them. The two halves share no
 * state. Each shape ties JSON keys to members, and the key order counts, because a record may also
 * be given as an array of values in that order.
 */
#include "catalogue/manifest/files.hpp"

#include <sodium.h>

namespace catalogue::manifest {

bool blob_accepted(std::string_view sha256, std::uint64_t size, std::span<const std::uint8_t> bytes) {
  // The cheap length test comes first, so bytes of the wrong length are never hashed.
  if (bytes.size() != size) return false;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  // The hex buffer has room for a closing NUL, which the comparison leaves out. sodium_bin2hex
  // writes lower case, so a listed digest in upper case does not match.
  return sha256 == std::string_view(hex, crypto_hash_sha256_BYTES * 2);
}

namespace reading {

const Shape& ShapeOf<FileRole>::get() {
  // The index of the matched word is ignored because there is only one. A second word would need
  // the setter to choose by index. The static keeps the shape from being allocated again on each
  // call.
  static const Shape& shape = make_enum_shape({"rack"}, [](void* out, std::size_t) { *static_cast<FileRole*>(out) = FileRole::rack; });
  return shape;
}

const Shape& ShapeOf<FileEntry>::get() {
  return record<FileEntry>("FileEntry", {
                                                                 required<&FileEntry::role>("role"),
                                                                 required<&FileEntry::name>("name"),
                                                                 required<&FileEntry::sha256>("sha256"),
                                                                 required<&FileEntry::size>("size"),
                                                             });
}

const Shape& ShapeOf<Image>::get() {
  return record<Image>("Image", {
                                                             required<&Image::sha256>("sha256"),
                                                             required<&Image::size>("size"),
                                                             required<&Image::type>("type"),
                                                             required<&Image::width>("width"),
                                                             required<&Image::height>("height"),
                                                         });
}

const Shape& ShapeOf<Preview>::get() {
  return record<Preview>("Preview", {
                                                               required<&Preview::label>("label"),
                                                               required<&Preview::sha256>("sha256"),
                                                               required<&Preview::size>("size"),
                                                               required<&Preview::type>("type"),
                                                               required<&Preview::seconds>("seconds"),
                                                           });
}

}  // namespace reading
}  // namespace catalogue::manifest
