/*
 * Keeps one signed manifest per endpoint channel as a JSON file and reads it back. save() writes
 * the raw manifest text, its signature, the tag and the check time to a temporary file, then puts
 * that in place of the old one. load() reads under a size limit and verifies the signature again
 * before it returns a copy. It answers any failure with nothing, so callers see only that no
 * usable copy exists, whereas save() passes the error code on.
 */
#include "catalogue/store.hpp"

#include <fstream>

#include "catalogue/verify.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/fs_write.hpp"

namespace catalogue::store {

namespace fs = std::filesystem;

std::string write(const OnDisk& record) {
  common::json::Value v = common::json::Value::object();
  // The manifest goes in as one string, not as nested JSON, so the exact bytes the signature
  // covers can be recovered.
  v["manifest"] = record.manifest;
  v["signature"] = record.signature;
  v["etag"] = record.etag ? common::json::Value(*record.etag) : common::json::Value(nullptr);
  v["checkedAt"] = record.checked_at;
  return common::json::write_lossy(v);
}

// Only the channel names the file, so endpoints with the same channel share one record in a
// folder.
fs::path Store::file(const config::Endpoint& endpoint) const { return folder_ / (endpoint.channel() + ".json"); }

std::optional<Cached> Store::load(const config::Endpoint& endpoint) const {
  const fs::path path = file(endpoint);
  const auto meta = platform::fs::stat(path);
  if (!meta || !meta->is_file() || meta->size > kMaxStoredBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // Room for one byte more than the limit: if that byte is filled, the file is too large. A
  // shorter file ends the read early, and gcount() then gives its true length.
  bytes.resize(kMaxStoredBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxStoredBytes) return std::nullopt;  // grew since it was looked at

  auto record = manifest::read_document<OnDisk>(bytes);
  if (!record) return std::nullopt;
  // Only the manifest and signature are verified; the tag and check time are taken as the file
  // gives them.
  auto verified = verify::verify(record->manifest, record->signature, endpoint);
  if (!verified) return std::nullopt;
  return Cached{std::move(*verified), std::move(record->manifest), std::move(record->signature), std::move(record->etag),
                record->checked_at};
}

std::expected<void, std::error_code> Store::save(const config::Endpoint& endpoint, const Cached& cached) const {
  // A JSON string cannot carry invalid UTF-8 unchanged, and a single altered byte would make the
  // signature fail on the next load.
  if (!common::text::is_valid_utf8(cached.raw) || !common::text::is_valid_utf8(cached.signature))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (auto made = platform::fs::make_dirs(folder_, 0777); !made) return std::unexpected(made.error());
  // Made in the destination folder, so the replacement need not cross file systems. The old record
  // stays in place until the new one is fully written.
  auto tmp = platform::fs::TempFile::create(folder_, 0666);
  if (!tmp) return std::unexpected(tmp.error());
  if (auto w = tmp->write(write(OnDisk{cached.raw, cached.signature, cached.etag, cached.checked_at})); !w)
    return std::unexpected(w.error());
  if (auto r = tmp->replace(file(endpoint)); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace catalogue::store

namespace catalogue::manifest::reading {
// A record without a manifest or signature is refused, while one without a tag or check time can
// still be read.
const Shape& ShapeOf<store::OnDisk>::get() {
  return record<store::OnDisk>("OnDisk", {
                                             required<&store::OnDisk::manifest>("manifest"),
                                             required<&store::OnDisk::signature>("signature"),
                                             optional<&store::OnDisk::etag>("etag"),
                                             empty_when_missing<&store::OnDisk::checked_at>("checkedAt"),
                                         });
}
}  // namespace catalogue::manifest::reading
