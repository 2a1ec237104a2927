#pragma once
// The ranked browse pages: samples, presets and plug-ins ordered by how much
// the producer's projects use them. A project counts when its status is "ok"
// or "cloud_only"; it weighs 1.0 when modified within 365 days, 0.7 within
// 1,095 days, else 0.4, times 1.5 when finished (or hinted finished).

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/store/library.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/store/sql_value.hpp"

namespace library::rank {

// ------------------------------------------------------------------ samples

enum class SampleSort { usage, name, key, bpm, length, projects, uses, last_used, shuffle };
namespace sample_sort {
std::optional<SampleSort> parse(std::string_view word);
}
enum class SampleScope { projects, all };
namespace sample_scope {
std::optional<SampleScope> parse(std::string_view word);
}

struct RankedSample {
  std::int64_t sample_id = 0;
  std::string identity;
  std::string file_name;
  std::optional<std::string> resolved_path;
  bool exists_on_disk = false;
  std::optional<double> duration_seconds;
  std::int64_t project_count = 0;
  std::int64_t use_count = 0;
  double score = 0;
  std::optional<std::int64_t> last_used;
  bool starred = false;
  bool hidden = false;
  bool has_note = false;
  std::optional<std::string> key_label;
  std::optional<double> bpm;
  std::optional<std::string> sorter_family;
  std::optional<std::int64_t> sorter_neighbours;
};

struct SamplesPage {
  std::vector<RankedSample> rows;
  std::int64_t total = 0;
};

// The statements of one call: the cut finds where the page lies and counts
// the listed samples (rank/cut.hpp); the page orders the samples it names and
// reads the page (parameters: their ids as JSON, limit, offset among them).
struct SamplesPageSql {
  std::string cut;
  std::vector<SqlValue> cut_params;
  std::string page;
};

inline constexpr std::uint64_t kMaxSamplePage = 500;

// What the samples page lists and in which order.
struct SampleQuery {
  bool scope_all = false;     // every sample, not only those the projects use
  bool include_hidden = false;
  bool missing_only = false;  // only samples not on disk
  std::int64_t min_projects = 0;
  std::optional<std::int64_t> playlist;
  std::optional<std::string> text;
  std::vector<std::string> tags;
  bool any_tag = false;  // any of the tags, not all of them
  SampleSort sort = SampleSort::usage;
  bool descending = true;
  std::optional<std::uint32_t> shuffle_seed;
};

Result<SamplesPage> rank_samples_page_in(Library& lib, const SampleQuery& query, std::uint64_t limit,
                                         std::uint64_t offset);

std::optional<std::string> key_label(std::optional<std::int64_t> root, const std::optional<std::string>& mode);

// "%{}%" around the text with backslash, "%" and "_" escaped by a backslash
// (LIKE ... ESCAPE '\').
std::string like_contains(std::string_view text);

// ------------------------------------------------------------------ presets

enum class PresetSort { usage, name, plugin, projects, uses, last_used, file, author, where };
namespace preset_sort {
std::optional<PresetSort> parse(std::string_view word);
}
enum class FileFilter { any, on_disk, missing };

struct PresetQuery {
  std::optional<std::int64_t> playlist;
  std::vector<std::string> tags;
  std::optional<std::string> text;
  std::optional<std::string> plugin;
  bool include_hidden = false;
  bool any_tag = false;
  bool show_edited_defaults = false;
  bool descending = true;
  FileFilter file = FileFilter::any;
  PresetSort sort = PresetSort::projects;
};

struct RankedPreset {
  std::int64_t preset_id = 0;
  std::string identity;
  std::string name;
  std::string kind;
  std::optional<std::string> device_class;
  std::optional<std::string> vendor;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::vector<std::string> vendor_tags;
  std::string source;
  std::optional<std::string> file_path;
  std::optional<std::string> resolved_path;
  std::string preset_form;
  std::optional<bool> exists_on_disk;
  std::string name_source;
  double confidence = 0;
  std::string plugin_key;
  std::string plugin_label;
  std::string place;
  std::string file_state;
  std::int64_t project_count = 0;
  std::int64_t use_count = 0;
  std::int64_t edited_uses = 0;
  std::int64_t known_uses = 0;
  double score = 0;
  std::optional<std::int64_t> last_used;
  bool starred = false;
  bool hidden = false;
  bool has_note = false;
  preset_tags::PresetTags tags;
  std::optional<std::string> file_found;
  std::optional<std::int64_t> file_candidates;
  std::optional<std::string> library;
  std::optional<std::int64_t> part;
  std::optional<std::string> multi;
};

struct PresetsPage {
  std::vector<RankedPreset> rows;
  std::int64_t total = 0;
  std::int64_t hidden_defaults = 0;  // matching "default"-form presets the page leaves out
};

struct PresetPluginOption {
  std::string key;
  std::string label;
  std::int64_t count = 0;
  bool live = false;
  bool operator==(const PresetPluginOption&) const = default;
};

struct PresetsPageSql {
  // Finds where the page lies and counts the listed presets; when
  // "default"-form presets are hidden, it also counts the ones the filter
  // would list (rank/cut.hpp).
  std::string cut;
  // Orders the presets the cut names and reads the page; its parameters are
  // `params`, then those presets' ids as JSON, limit and offset among them.
  std::string page;
  std::vector<SqlValue> params;
  bool counts_hidden = false;
};

// The statements read the usage figures of the call: a caller that runs the
// expressions of presets_scored_cte itself holds a rank::UsageScope.
Result<PresetsPage> presets_page(Library& lib, const PresetQuery& query, std::uint64_t limit, std::uint64_t offset);
Result<PresetsPage> run_presets_page(Library& lib, const PresetQuery& query, std::optional<std::int64_t> preset_id,
                                     std::uint64_t limit, std::uint64_t offset);
Result<std::optional<RankedPreset>> ranked_preset(Library& lib, std::int64_t preset_id);
Result<std::vector<PresetPluginOption>> preset_plugins(Library& lib);
// The name of a preset's plug-in family or Live device (alias "x"), built once.
const std::string& plugin_label_sql();
// The usage expressions: the call's usage figures (rank/usage.hpp) as
// "ranked", and the marks of presets as "marks".
std::string preset_ranking_cte(std::optional<std::int64_t> preset_id);
// All expressions of the page; appends the parameters from ?2 on to `params`
// (?1, which no expression reads any more, must already be there). Fails with the tag check's refusal.
Result<std::string> presets_scored_cte(const PresetQuery& query, std::optional<std::int64_t> preset_id,
                                       bool keep_defaults, std::vector<SqlValue>& params);
Result<RankedPreset> preset_from_row(SQLite::Statement& s);

// ------------------------------------------------------------------ plug-ins

struct RankedPlugin {
  std::int64_t plugin_id = 0;
  std::string dev_identifier;
  std::string name;
  std::optional<std::string> vendor;
  std::optional<std::string> version;
  std::string format;
  std::optional<bool> is_instrument;
  std::optional<bool> installed;
  std::int64_t project_count = 0;
  std::int64_t instance_count = 0;
  double score = 0;
  std::optional<std::int64_t> last_used;
  bool starred = false;
  bool hidden = false;
  bool has_note = false;
  std::optional<std::string> note;
};

struct PluginsPage {
  std::vector<RankedPlugin> rows;
  std::int64_t total = 0;
};

// Which device rows count: all plug-ins, the plug-ins of one playlist, or one plug-in.
struct PluginSelection {
  enum class Kind { all, playlist, plugin } kind = Kind::all;
  std::int64_t id = 0;
};

// One plug-in's usage. Projects are kept ordered by id, so the score is summed
// in the same order on every run and equal inputs give bit-equal scores.
struct Acc {
  struct Project {
    double weight = 0;
    std::optional<std::int64_t> mtime;
  };
  std::map<std::int64_t, Project> projects;
  std::int64_t instances = 0;
};
using AccMap = std::unordered_map<std::int64_t, Acc>;

struct Marks {
  bool starred = false;
  bool hidden = false;
};

Result<PluginsPage> rank_plugins_page(Library& lib, std::uint64_t limit, bool include_hidden,
                                      std::optional<std::int64_t> playlist);
Result<std::optional<RankedPlugin>> ranked_plugin(Library& lib, std::int64_t plugin_id);
Result<std::vector<RankedPlugin>> ranked_plugins(Library& lib, bool include_hidden, PluginSelection selection);
// Records one device row: a project counts once, with the weight of its first row.
void accumulate(AccMap& accs, std::int64_t plugin_id, std::int64_t project_id, std::optional<std::int64_t> mtime,
                bool finished, std::int64_t now);
Result<std::unordered_map<std::int64_t, Marks>> load_marks(Library& lib, std::string_view entity_type);
// The usage weight of one project.
double project_weight(std::optional<std::int64_t> mtime, bool finished, std::int64_t now);
// The first second after `now` and before `until` at which the weight of a
// project modified at `mtime` changes, else `until`: figures weighed at `now`
// hold unchanged until then.
std::int64_t weight_change_after(std::optional<std::int64_t> mtime, std::int64_t now, std::int64_t until);

// ------------------------------------------------------------------ shared

// Whole seconds since the Unix epoch, 0 before it.
std::int64_t now_seconds();

}  // namespace library::rank
