// The manifest of a playlist folder: which files in it the program wrote,
// with the size and second they had, so it never deletes anything else.
#include <unistd.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <memory>

#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/playlists/playlists.hpp"
#include "platform/host.hpp"
#include "platform/fs_write.hpp"
#include "platform/regular_file.hpp"

namespace library::playlists {
namespace {

namespace fs = std::filesystem;
using Json = common::json::Value;

// Mutexes of the folders whose manifests this process has touched, by path
// text. Never freed: one per playlist folder is little.
std::recursive_mutex& folder_mutex(const fs::path& folder) {
  // The guard covers finding or creating the entry only. The returned mutex is locked after the
  // guard is released, so waiting for one folder does not hold up callers working on another.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> mutexes;
  // Paths that normalize to the same text share one mutex. Two spellings with different text would
  // get two mutexes and not exclude each other.
  const std::string key = common::paths::to_text(common::paths::normalize(folder));
  std::lock_guard lock(guard);
  auto& m = mutexes[key];
  if (!m) m = std::make_unique<std::recursive_mutex>();
  return *m;
}

// The field names must match those parse_manifest and item_of read, because both refuse a manifest
// that lacks a required one. Times that are not known are written as null, which optional_i64
// reads back as absent.
Json to_json(const Manifest& m) {
  Json items = Json::array();
  for (const auto& i : m.items) {
    Json item = Json::object();
    item["entity_key"] = i.entity_key;
    item["file"] = i.file;
    item["source"] = i.source;
    item["size"] = i.size;
    item["source_mtime"] = i.source_mtime ? Json(*i.source_mtime) : Json(nullptr);
    item["copy_mtime"] = i.copy_mtime ? Json(*i.copy_mtime) : Json(nullptr);
    item["copied_at"] = i.copied_at;
    items.push_back(std::move(item));
  }
  Json out = Json::object();
  out["manifest_version"] = m.manifest_version;
  out["playlist_id"] = m.playlist_id;
  out["playlist_name"] = m.playlist_name;
  out["written_by"] = m.written_by;
  out["updated_at"] = m.updated_at;
  out["items"] = std::move(items);
  return out;
}

// Strict readers: the value must be there, of exactly this type and range.
std::optional<std::int64_t> as_i64(const Json& v) {
  // The unsigned case comes first so that its upper bound is checked before the cast.
  // 9223372036854775808, one more than a signed 64-bit number holds, is refused instead of turning
  // negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // Negative whole numbers arrive here. A number written with a fraction, such as 5.0, passes
  // neither test and is refused.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

const Json* member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::optional<std::int64_t> required_i64(const Json& o, const char* key) {
  const Json* v = member(o, key);
  return v ? as_i64(*v) : std::nullopt;
}

std::optional<std::string> required_text(const Json& o, const char* key) {
  const Json* v = member(o, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Missing and null both read as absent; anything else must be an integer.
bool optional_i64(const Json& o, const char* key, std::optional<std::int64_t>& out) {
  const Json* v = member(o, key);
  if (!v || v->is_null()) return true;
  // A present value of the wrong type gives false, while an absent one gives true and leaves out
  // as it was. The caller can so tell a damaged field from an unknown time.
  out = as_i64(*v);
  return out.has_value();
}

// Gives an item only when the five required fields are present and well typed and the two optional
// times are not malformed. There are no defaults for a damaged entry.
std::optional<ManifestItem> item_of(const Json& o) {
  if (!o.is_object()) return std::nullopt;
  ManifestItem item;
  auto key = required_text(o, "entity_key");
  auto file = required_text(o, "file");
  auto source = required_text(o, "source");
  auto size = required_i64(o, "size");
  auto copied_at = required_i64(o, "copied_at");
  if (!key || !file || !source || !size || !copied_at) return std::nullopt;
  if (!optional_i64(o, "source_mtime", item.source_mtime) || !optional_i64(o, "copy_mtime", item.copy_mtime))
    return std::nullopt;
  item.entity_key = std::move(*key);
  item.file = std::move(*file);
  item.source = std::move(*source);
  item.size = *size;
  item.copied_at = *copied_at;
  return item;
}

}  // namespace

// The mutex is recursive because locks nest on one thread: delete_folder holds one while
// remove_copies takes it, and write_manifest takes it once more. It works between threads of this
// process, not between processes.
ManifestLock::ManifestLock(const fs::path& folder) : mutex_(&folder_mutex(folder)) { mutex_->lock(); }
ManifestLock::~ManifestLock() { mutex_->unlock(); }

std::expected<std::string, std::string> encode_manifest(const Manifest& manifest) {
  try {
    // The strict handler throws on text that is not UTF-8, and the catch below turns that into an
    // error value. Names that may hold other bytes must therefore be made lossy before they enter
    // a manifest, as manifest_key and entry_of do.
    return to_json(manifest).dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// All or nothing: a wrong type, a missing field or one bad entry makes the whole manifest
// unreadable.
std::optional<Manifest> parse_manifest(std::string_view text) {
  if (!common::text::is_valid_utf8(text)) return std::nullopt;
  auto doc = common::json::read_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json& o = *doc;
  Manifest m;
  auto version = required_i64(o, "manifest_version");
  auto id = required_i64(o, "playlist_id");
  auto name = required_text(o, "playlist_name");
  auto written_by = required_text(o, "written_by");
  auto updated_at = required_i64(o, "updated_at");
  const Json* items = member(o, "items");
  // The version is range-checked before it is narrowed to 32 bits, as 4294967296 would otherwise
  // become 0. Any version number within the range is accepted.
  if (!version || *version < 0 || *version > std::numeric_limits<std::uint32_t>::max() || !id || !name ||
      !written_by || !updated_at || !items || !items->is_array())
    return std::nullopt;
  m.manifest_version = static_cast<std::uint32_t>(*version);
  m.playlist_id = *id;
  m.playlist_name = std::move(*name);
  m.written_by = std::move(*written_by);
  m.updated_at = *updated_at;
  for (const auto& entry : *items) {
    auto item = item_of(entry);
    // Skipping only the bad entry would give a list that looks complete, and the next write would
    // then lose that entry for good.
    if (!item) return std::nullopt;
    m.items.push_back(std::move(*item));
  }
  return m;
}

std::optional<Manifest> read_manifest(const fs::path& folder) {
  fs::path file = folder / std::string(kManifestName);
  // The older name is tried only when the current file is certainly missing. On any other error
  // the current name stays, so that an outdated manifest is not taken for the valid one.
  if (auto m = platform::fs::stat(file); !m && m.error() == std::errc::no_such_file_or_directory)
    file = folder / std::string(kLegacyManifestName);
  auto text = platform::fs::read_regular_whole(file, kManifestCap);
  // Missing, unreadable and damaged all come back as none. The callers differ: sync_playlist
  // starts an empty manifest, while remove_copies leaves the files alone.
  if (!text) return std::nullopt;
  return parse_manifest(*text);
}

namespace {

// The number of the process a temporary name of ours carries: after the
// prefix, "manifest-" for a manifest, the number, then the rest of the name
// in letters, digits and dashes. None for any other name.
std::optional<std::uint64_t> temporary_owner(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  if (name.starts_with("manifest-")) name.remove_prefix(9);
  std::uint64_t pid = 0;
  std::size_t digits = 0;
  // After the prefix, "manifest-4321-a7" gives 4321, and "4321-" gives none because nothing
  // follows the dash. Ten digits fit easily in 64 bits; an eleventh fails the dash test below.
  while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
    pid = pid * 10 + static_cast<std::uint64_t>(name[digits++] - '0');
  if (digits == 0 || digits >= name.size() || name[digits] != '-' || digits + 1 == name.size()) return std::nullopt;
  for (const char c : name.substr(digits + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return std::nullopt;
  return pid;
}

}  // namespace

std::size_t remove_stale_temporaries(const platform::fs::FolderBelow& folder) {
  auto listing = platform::fs::list_dir(folder.path(), false);
  if (!listing) return 0;
  // Files under our own number are kept, since another thread may be in the middle of writing one.
  const auto self = static_cast<std::uint64_t>(::getpid());
  std::size_t removed = 0;
  for (const auto& e : listing->entries) {
    if (e.type != fs::file_type::regular) continue;
    const auto owner = temporary_owner(e.name);
    // A process that still runs may still be writing it.
    if (!owner || *owner == self || platform::host::process_state(*owner) != platform::host::ProcessState::Gone)
      continue;
    if (folder.remove_file(e.name)) ++removed;
  }
  return removed;
}

Result<void> write_manifest(const fs::path& folder, const Manifest& manifest) {
  // The folder itself is the base: it must not be a link either.
  auto opened = open_folder({}, folder, false);
  if (!opened) return std::unexpected(opened.error());
  (void)remove_stale_temporaries(*opened);
  return write_manifest(*opened, manifest);
}

Result<void> write_manifest(const platform::fs::FolderBelow& opened, const Manifest& manifest) {
  const fs::path& folder = opened.path();
  // Encoding comes first, so a manifest that cannot be written as text fails before a temporary
  // file is made or the old manifest is touched.
  auto text = encode_manifest(manifest);
  if (!text)
    return std::unexpected(LibraryError::io(common::paths::to_text(folder), std::make_error_code(std::errc::illegal_byte_sequence)));
  const ManifestLock lock(folder);
  // Every write has a name of its own, so two writes never share a file.
  const std::string prefix = fmt::format("{}manifest-{}-", kTempPrefix, ::getpid());
  auto temp = platform::fs::TempFile::create_in(opened, 0666, prefix);
  if (!temp) return std::unexpected(LibraryError::io(common::paths::to_text(folder / prefix), temp.error()));
  if (auto w = temp->write(*text); !w) return std::unexpected(LibraryError::io(common::paths::to_text(temp->path()), w.error()));
  const fs::path target = folder / std::string(kManifestName);
  // The complete text is in the temporary file before it takes the manifest's name, so a failed
  // write leaves the earlier manifest in place. The older-named file goes only after this has
  // succeeded, so one manifest remains at each step.
  if (auto r = temp->replace(target); !r) return std::unexpected(LibraryError::io(common::paths::to_text(target), r.error()));
  (void)platform::fs::remove_file(folder / std::string(kLegacyManifestName));
  return {};
}

}  // namespace library::playlists
