#pragma once
// The tags Ableton Live keeps for files in its browser: keywords and colour
// labels, read from the tag files (XMP) of the "Ableton Folder Info" folder
// beside the tagged files, and from the tag files of Live's User Library as an
// index by file name. Live's files are only read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/paths.hpp"

namespace sample_analysis::livetags {

// One keyword as Live writes it: segments separated by "|" (Drums|Kick).
struct Keyword {
  std::string text;

  // The second segment (between the first "|" and the next one or the end);
  // none without a "|". Points into `text`.
  std::optional<std::string_view> tag() const;

  friend bool operator==(const Keyword&, const Keyword&) = default;
};

// The tags of one file.
struct ItemTags {
  std::string file_path;  // the item's filePath text; empty when built from keywords
  std::vector<Keyword> keywords;
  std::vector<std::uint8_t> colors;  // Live colour indices
  std::optional<std::string> asset_id;
  std::optional<std::string> content_hash;

  static ItemTags from_keywords(std::vector<Keyword> keywords);

  friend bool operator==(const ItemTags&, const ItemTags&) = default;
};

// The items of one folder's tag files, by filePath text.
struct FolderTags {
  std::map<std::string, ItemTags> items;
};

// Why one tag file gave no tags.
class TagError {
 public:
  enum class Kind { cannot_open, malformed };

  static TagError cannot_open(std::filesystem::path path, std::error_code error);
  static TagError malformed(std::filesystem::path path, std::string detail);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  std::error_code error() const { return error_; }  // cannot_open only
  const std::string& detail() const { return detail_; }  // malformed only
  std::string message() const;

 private:
  Kind kind_ = Kind::cannot_open;
  std::filesystem::path path_;
  std::error_code error_;
  std::string detail_;
};

// The element context on the reader's stack.
enum class Ctx : std::uint8_t { items, item, keywords, colors };

// Which field of the current item the collected text goes to.
enum class Target : std::uint8_t { file_path, asset_id, content_hash, keyword, colour };

// Limits of one tag file: anything past them counts as malformed.
inline constexpr std::uint64_t kMaxTagFileBytes = 16u << 20;
inline constexpr std::size_t kMaxTextBytes = 64u << 10;
inline constexpr std::size_t kMaxDepth = 64;

// The folder's files whose extension is "xmp" in any ASCII case, sorted by
// file name in byte order; a missing or unreadable folder has none.
std::vector<std::filesystem::path> xmp_files_in(const std::filesystem::path& folder);

// Reads one tag file as a stream; the later of two items with the same filePath wins.
std::expected<FolderTags, TagError> read_folder_xmp(const std::filesystem::path& path);

// Stores one element's (trimmed) text into the current item; nothing without one.
void apply_target(Target target, std::string_view text, std::optional<ItemTags>& current);

// Answers the Live tags of sample files, reading each folder's tag files once.
// One reader serves one batch on one thread.
class LiveTagReader {
 public:
  // Decides whether a tag file may be read (for example: not a cloud
  // placeholder that reading would download).
  using FileGate = std::function<bool(const std::filesystem::path&)>;

  enum class Origin { folder, user_index };
  struct Found {
    const ItemTags* tags = nullptr;  // owned by the reader, valid while it lives
    Origin origin = Origin::folder;
  };

  explicit LiveTagReader(std::optional<std::filesystem::path> user_root = std::nullopt);
  LiveTagReader with_file_gate(FileGate gate) &&;

  std::optional<Found> tags_for(const std::filesystem::path& sample);
  // Builds the index of the User Library's tag files by file name; `tags_for`
  // calls it at most once, when a file's own folder has no entry for it.
  void build_user_index();

 private:
  struct PathLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
      return common::paths::compare(a, b) < 0;
    }
  };
  // Items of the tag files in `tag_folder`, the later file winning.
  FolderTags read_tag_folder(const std::filesystem::path& tag_folder) const;

  std::optional<std::filesystem::path> user_root_;
  // By file name; none marks a name seen for two different files.
  std::optional<std::map<std::string, std::optional<ItemTags>>> user_index_;
  std::map<std::filesystem::path, FolderTags, PathLess> folders_;
  FileGate gate_;
};

}  // namespace sample_analysis::livetags
