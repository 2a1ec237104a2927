#pragma once
// Projects kept online only (cloud placeholders), as the library knows them,
// and the two settings of project downloads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/store/library.hpp"

namespace library::project_download {

class CloudKind {
 public:
  enum Value { Dataless, DropboxLegacy };
  constexpr CloudKind(Value v) : v_(v) {}  // NOLINT: implicit, like an enum
  constexpr operator Value() const { return v_; }
  static std::optional<CloudKind> parse(std::string_view word);
  std::string_view word() const;

 private:
  Value v_;
};

struct OnlineOnlyProject {
  std::int64_t id = 0;
  std::string name;
  std::string root_path;
  std::optional<std::string> main_set_path;
  std::uint64_t size = 0;
  std::optional<CloudKind> cloud_kind;
  std::optional<std::int64_t> mtime;
};

struct OnlineOnlySummary {
  std::int64_t total = 0;
  std::int64_t legacy = 0;
  std::int64_t downloadable = 0;
  std::int64_t set_bytes = 0;
  bool operator==(const OnlineOnlySummary&) const = default;
};

enum class DownloadFetches { Sets, Folders };

// The placeholder kind of a file whose project is "cloud_only"; reads the disk,
// never downloads.
std::optional<CloudKind> cloud_kind_on_disk(std::string_view status, const std::optional<std::filesystem::path>& path);
Result<OnlineOnlySummary> online_only_summary(Library& lib);
// With an id: that project when it is online only (hidden or not). Without:
// every listed online-only project, newest first.
Result<std::vector<OnlineOnlyProject>> online_only_projects(Library& lib, std::optional<std::int64_t> id);
// (id, status) for each id that names a project, in the order given.
Result<std::vector<std::pair<std::int64_t, std::string>>> statuses(Library& lib, std::span<const std::int64_t> ids);
Result<DownloadFetches> fetches(Library& lib);
Result<bool> ask_before_big(Library& lib);

}  // namespace library::project_download
