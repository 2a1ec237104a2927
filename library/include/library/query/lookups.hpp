#pragma once
// Small lookups behind the sample, plug-in and preset inspectors.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/store/library.hpp"
#include "library/query/projects.hpp"

namespace library::query {

struct SampleUseRow {
  std::int64_t project_id = 0;
  std::string project_name;
  std::optional<std::int64_t> track_idx;
  std::string role;
  std::optional<std::string> raw_path;
  bool exists_on_disk = false;
};

struct SamplePreviewRow {
  std::string file_name;
  std::optional<std::int64_t> size;
  std::optional<double> duration_seconds;
  std::optional<std::string> resolved_path;
};

// No sample with that id, a sample never found on disk, or its path.
struct NoSample {};
struct NoResolvedPath {};
using ResolvedPath = std::variant<NoSample, NoResolvedPath, std::string>;

struct PresetSummary {
  std::int64_t presets = 0;
  std::int64_t devices = 0;
  std::int64_t on_this_mac = 0;
  std::int64_t in_three_or_more = 0;
  std::int64_t in_ten_or_more = 0;
  std::int64_t user_library = 0;
  bool operator==(const PresetSummary&) const = default;
};

struct LockedCount {
  std::string plugin_key;
  std::string label;
  std::int64_t instances = 0;
  bool operator==(const LockedCount&) const = default;
};

inline constexpr std::uint64_t kMaxLookupRows = 1000;

// A project found by its root folder, and whether the user hid it.
struct ProjectAtRoot {
  std::int64_t id = 0;
  std::string name;
  bool hidden = false;
  bool operator==(const ProjectAtRoot&) const = default;
};

Result<std::vector<SampleUseRow>> uses_of_sample(Library& lib, std::int64_t sample_id, std::uint64_t limit);
Result<std::optional<SamplePreviewRow>> sample_preview_row(Library& lib, std::int64_t sample_id);
Result<ResolvedPath> sample_resolved_path(Library& lib, std::int64_t sample_id);
Result<std::vector<ProjectRow>> projects_for_plugin(Library& lib, std::int64_t plugin_id, std::uint64_t limit);
Result<std::vector<ProjectRow>> projects_for_preset(Library& lib, std::int64_t preset_id, std::uint64_t limit);
Result<std::optional<std::string>> plugin_vendor(Library& lib, std::int64_t plugin_id);
// The plug-in's developer identifier as stored; none without a row or an identifier.
Result<std::optional<std::string>> plugin_dev_identifier(Library& lib, std::int64_t plugin_id);
Result<PresetSummary> preset_summary(Library& lib);
Result<std::vector<LockedCount>> locked_plugin_instances(Library& lib);
Result<std::int64_t> plugin_preset_candidate_count(Library& lib);
// The project whose root folder is `root`, hidden or not; none when no project has it.
Result<std::optional<ProjectAtRoot>> project_at_root(Library& lib, std::string_view root);

}  // namespace library::query
