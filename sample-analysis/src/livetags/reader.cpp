/*
 * Finds the Live tags for a sample, first in the tag folder beside it and then in an index of the
 * User Library keyed by file name. Both sources are read from XMP files on first need and kept in
 * the reader, so later lookups do not touch the disk for them again. Files the gate rejects or
 * that fail to parse are skipped without an error.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "sample_analysis/livetags.hpp"

namespace sample_analysis::livetags {
namespace {

constexpr std::string_view kTagFolder = "Ableton Folder Info";
// Inside the User Library's tag folder: the files that index items by name.
constexpr std::string_view kUserIndexFolder = "12";

bool has_xmp_extension(const std::string& name) {
  const auto ext = std::filesystem::path(name).extension().native();  // ".xmp" or empty
  // The length check must come first, since the characters are indexed directly below.
  if (ext.size() != 4) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[1]) == 'x' && lower(ext[2]) == 'm' && lower(ext[3]) == 'p';
}

// The file-name part of a filePath text; none for a text that ends in ".."
// or names only a root.
std::optional<std::string> file_name_part(const std::string& file_path) {
  std::string_view s = file_path;
  // Peels trailing slashes and "/." until a real name is left: "a/b/./" becomes "a/b/.", then
  // "a/b", and yields "b".
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    const auto slash = s.rfind('/');
    const auto last = slash == std::string_view::npos ? s : s.substr(slash + 1);
    if (last == "." && slash != std::string_view::npos) {
      s = s.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return common::text::lossy_utf8(last);
  }
}

}  // namespace

// Each factory fills only the fields that message() reads for its kind: an error code here, a
// detail text for malformed files.
TagError TagError::cannot_open(std::filesystem::path path, std::error_code error) {
  TagError e;
  e.kind_ = Kind::cannot_open;
  e.path_ = std::move(path);
  e.error_ = error;
  return e;
}

TagError TagError::malformed(std::filesystem::path path, std::string detail) {
  TagError e;
  e.kind_ = Kind::malformed;
  e.path_ = std::move(path);
  e.detail_ = std::move(detail);
  return e;
}

std::string TagError::message() const {
  const std::string where = common::paths::to_text(path_);
  if (kind_ == Kind::cannot_open) return "cannot read the tag file " + where + ": " + error_.message();
  return "the tag file " + where + " is not well-formed XML: " + detail_;
}

ItemTags ItemTags::from_keywords(std::vector<Keyword> keywords) {
  ItemTags tags;
  tags.keywords = std::move(keywords);
  return tags;
}

std::vector<std::filesystem::path> xmp_files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  auto listing = platform::fs::list_dir(folder, true);
  // A folder that cannot be listed looks the same as one without tag files.
  if (!listing) return files;
  std::vector<std::string> names;
  for (auto& entry : listing->entries)
    if (has_xmp_extension(entry.name)) names.push_back(std::move(entry.name));
  std::sort(names.begin(), names.end());  // byte order
  files.reserve(names.size());
  for (const auto& name : names) files.push_back(folder / name);
  return files;
}

LiveTagReader::LiveTagReader(std::optional<std::filesystem::path> user_root)
    : user_root_(std::move(user_root)), gate_([](const std::filesystem::path&) { return true; }) {}

// Set the gate before the first lookup: folders already read stay cached and are not filtered
// again.
LiveTagReader LiveTagReader::with_file_gate(FileGate gate) && {
  gate_ = std::move(gate);
  return std::move(*this);
}

FolderTags LiveTagReader::read_tag_folder(const std::filesystem::path& tag_folder) const {
  FolderTags merged;
  for (const auto& file : xmp_files_in(tag_folder)) {
    if (!gate_(file)) continue;
    auto tags = read_folder_xmp(file);
    if (!tags) continue;  // this file's tags are absent; the others still count
    // Files arrive in byte order of their names, so for a path tagged twice the later file wins.
    for (auto& [path, item] : tags->items) merged.items.insert_or_assign(path, std::move(item));
  }
  return merged;
}

void LiveTagReader::build_user_index() {
  // Created before the root is checked, so that a reader without a User Library counts as indexed
  // and does not come back here on every lookup.
  user_index_.emplace();
  if (!user_root_) return;
  const auto folder = *user_root_ / kTagFolder / kUserIndexFolder;
  for (const auto& file : xmp_files_in(folder)) {
    if (!gate_(file)) continue;
    auto tags = read_folder_xmp(file);
    if (!tags) continue;
    for (auto& [path, item] : tags->items) {
      std::string key = file_name_part(item.file_path).value_or(item.file_path);
      // When the key exists, try_emplace leaves the item unmoved, which the comparison below
      // relies on.
      auto [slot, inserted] = user_index_->try_emplace(std::move(key), std::move(item));
      if (inserted || !slot->second) continue;
      // The same name for another file, or for the same file with other
      // content, cannot be told apart by name: answer none for it.
      const ItemTags& held = *slot->second;
      const bool same = held.file_path == item.file_path && held.content_hash == item.content_hash;
      // The emptied slot keeps its key, so a third file of that name cannot fill it again.
      if (!same) slot->second.reset();
    }
  }
}

// The pointers returned lead into the reader's caches and must not outlive it.
std::optional<LiveTagReader::Found> LiveTagReader::tags_for(const std::filesystem::path& sample) {
  const std::string raw_name = sample.filename().native();
  if (raw_name.empty() || raw_name == "." || raw_name == "..") return std::nullopt;
  const std::string name = common::text::lossy_utf8(raw_name);

  const auto parent = sample.parent_path();
  if (!parent.empty()) {
    auto it = folders_.find(parent);
    // An empty result is cached too, so a folder without tags is listed only once.
    if (it == folders_.end()) it = folders_.emplace(parent, read_tag_folder(parent / kTagFolder)).first;
    if (auto item = it->second.items.find(name); item != it->second.items.end())
      return Found{&item->second, Origin::folder};
  }

  if (!user_index_) build_user_index();
  // A name whose slot was emptied as ambiguous is present here but gives no tags.
  if (auto entry = user_index_->find(name); entry != user_index_->end() && entry->second)
    return Found{&*entry->second, Origin::user_index};
  return std::nullopt;
}

}  // namespace sample_analysis::livetags
