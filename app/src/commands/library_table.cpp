// The browse and search commands in the command table. Their quick work reads
// the arguments and copies the library path and the cached reader; the body
// reads through that reader on the blocking pool. The preset-tags write takes
// only the path and opens its own library.

#include <filesystem>
#include <memory>

#include "quorvelle_app_lib/commands/library.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands {
namespace {

using dispatch::ArgSpec;
using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::async;
namespace lc = commands::library;

// Hands `core` (Library& → Result<T>) to the pool, reading through the
// shared state's cached handle, or a fresh one when another read holds it.
template <class Core>
std::expected<Body, AppError> reading(Context& c, Core core) {
  // The reader and the path are copied out of the context now, because the body runs later and
  // must not hold on to the context reference.
  auto reader = c.state->reader;
  auto path = c.state->db_path;
  return Body([reader = std::move(reader), path = std::move(path), core = std::move(core)]() -> Reply {
    // Two kinds of failure meet here. The core's own error travels inside the Reply, while the
    // outer result fails when the reader could not run the call at all. The Reply return type is
    // spelled out because the lambda returns an error on one path and a Json on the other.
    auto r = reader->with(path, [&](::library::Library& lib) -> Reply {
      auto v = core(lib);
      if (!v) return std::unexpected(v.error());
      return Json(std::move(*v));
    });
    // Only the reader's failure is turned into an AppError here; the core's error is one already.
    if (!r) return std::unexpected(AppError(r.error()));
    // Hands over the inner Reply as it is, whether it holds a value or the core's error.
    return std::move(*r);
  });
}

// For arguments that may be left out. Each one read this way is marked with a third value of true
// in its entry's argument list, and the two must be changed together.
std::optional<std::int64_t> opt_i64(const Json& v) { return dispatch::optional_value<std::int64_t>(v); }
std::optional<std::string> opt_text(const Json& v) { return dispatch::optional_value<std::string>(v); }

// The library's figures.
void add_figure_commands(std::vector<dispatch::Command>& t) {
  // The pattern for the reads below: the outer function picks out the arguments, reading wraps a
  // call to the core, and the last list declares what the command accepts.
  t.push_back(async(
      "library_stats", "StatsDto",
      [](Context& c, const Args&) { return reading(c, [](::library::Library& lib) { return lc::stats_core(lib); }); }, {}));
}

// Projects and search.
void add_project_commands(std::vector<dispatch::Command>& t) {
  // The argument's check and its conversion come from the same record type: read_arg is given to
  // the table here, and from_arg is used when the command runs.
  const ArgType filter = ArgType::dto("ProjectFilterDto", dto::ProjectFilterDto::read_arg);
  t.push_back(async(
      "projects_page", "ProjectPageDto",
      [](Context& c, const Args& a) {
        // The captures are filled while the quick work runs, so the body owns its values and never
        // touches the arguments. Names and types here have to agree with the list below.
        return reading(c, [f = dto::ProjectFilterDto::from_arg(a.get("filter")), sort = a.get("sort").get<std::string>(),
                           dir = a.get("dir").get<std::string>(), limit = a.get("limit").get<std::uint64_t>(),
                           offset = a.get("offset").get<std::uint64_t>()](::library::Library& lib) {
          return lc::projects_page_core(lib, f, sort, dir, limit, offset);
        });
      },
      {{"filter", filter},
       {"sort", ArgType::string()},
       {"dir", ArgType::string()},
       {"limit", ArgType::unsigned_integer()},
       {"offset", ArgType::unsigned_integer()}}));
  // The result is declared as "or null" because the core can succeed with an empty answer when the
  // id is unknown.
  t.push_back(async(
      "project_detail_cmd", "ProjectDetailDto or null",
      [](Context& c, const Args& a) {
        return reading(c, [id = a.get("id").get<std::int64_t>()](::library::Library& lib) {
          return lc::project_detail_core(lib, id);
        });
      },
      {{"id", ArgType::integer()}}));
  t.push_back(async(
      "facets_cmd", "FacetsDto",
      [](Context& c, const Args& a) {
        return reading(c, [id = opt_i64(a.get("playlistId"))](::library::Library& lib) { return lc::facets_core(lib, id); });
      },
      {{"playlistId", ArgType::integer(), true}}));
  // The number for each group is passed on as sent; search_core applies the cap.
  t.push_back(async(
      "search_cmd", "SearchResultsDto",
      [](Context& c, const Args& a) {
        return reading(c, [text = a.get("text").get<std::string>(),
                           n = a.get("perGroup").get<std::uint64_t>()](::library::Library& lib) {
          return lc::search_core(lib, text, n);
        });
      },
      {{"text", ArgType::string()}, {"perGroup", ArgType::unsigned_integer()}}));
}

// Plug-ins.
void add_plugin_commands(std::vector<dispatch::Command>& t) {
  // The playlist may be left out, while the limit and the hidden switch must be sent.
  t.push_back(async(
      "plugins_ranked", "RankedPluginsPageDto",
      [](Context& c, const Args& a) {
        return reading(c, [limit = a.get("limit").get<std::uint64_t>(), hidden = a.get("includeHidden").get<bool>(),
                           id = opt_i64(a.get("playlistId"))](::library::Library& lib) {
          return lc::plugins_core(lib, limit, hidden, id);
        });
      },
      {{"limit", ArgType::unsigned_integer()},
       {"includeHidden", ArgType::boolean()},
       {"playlistId", ArgType::integer(), true}}));
  t.push_back(async(
      "plugin_row", "RankedPluginDto or null",
      [](Context& c, const Args& a) {
        return reading(c, [id = a.get("pluginId").get<std::int64_t>()](::library::Library& lib) {
          return lc::plugin_row_core(lib, id);
        });
      },
      {{"pluginId", ArgType::integer()}}));
  // Takes no limit or offset, since the core sets its own bound on the rows.
  t.push_back(async(
      "plugin_projects", "array of ProjectRowDto",
      [](Context& c, const Args& a) {
        return reading(c, [id = a.get("pluginId").get<std::int64_t>()](::library::Library& lib) {
          return lc::plugin_projects_core(lib, id);
        });
      },
      {{"pluginId", ArgType::integer()}}));
}

// Samples.
void add_sample_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async(
      "samples_page", "SamplePageDto",
      [](Context& c, const Args& a) {
        // Thirteen arguments are gathered into one record, so that the core takes a single value
        // and the body a single capture. A new argument needs a line here, an entry in the list
        // below and a use in samples_with.
        lc::SamplesArgs s;
        s.limit = a.get("limit").get<std::uint64_t>();
        s.offset = a.get("offset").get<std::uint64_t>();
        s.include_hidden = a.get("includeHidden").get<bool>();
        s.missing_only = a.get("missingOnly").get<bool>();
        s.min_projects = a.get("minProjects").get<std::int64_t>();
        s.playlist_id = opt_i64(a.get("playlistId"));
        // Text that is left out stays empty here. The core treats text of white space alone in the
        // same way.
        s.text = opt_text(a.get("text"));
        s.tags = a.get("tags").get<std::vector<std::string>>();
        // The tag mode, the sort and the scope are plain strings to the table. Their words are
        // checked in samples_with, so a wrong one is reported by the body and not by the quick
        // work.
        s.tag_mode = a.get("tagMode").get<std::string>();
        s.sort = a.get("sort").get<std::string>();
        s.dir = a.get("dir").get<std::string>();
        // Read as 32 bits, which is why its entry below uses unsigned32 and not the wider type of
        // the limit and the offset.
        s.shuffle_seed = dispatch::optional_value<std::uint32_t>(a.get("shuffleSeed"));
        s.scope = opt_text(a.get("scope"));
        return reading(c, [s = std::move(s)](::library::Library& lib) { return lc::samples_with(lib, s); });
      },
      {{"limit", ArgType::unsigned_integer()},
       {"offset", ArgType::unsigned_integer()},
       {"includeHidden", ArgType::boolean()},
       {"missingOnly", ArgType::boolean()},
       {"minProjects", ArgType::integer()},
       {"playlistId", ArgType::integer(), true},
       {"text", ArgType::string(), true},
       {"tags", ArgType::array_of(ArgType::string())},
       {"tagMode", ArgType::string()},
       {"sort", ArgType::string()},
       {"dir", ArgType::string()},
       {"shuffleSeed", ArgType::unsigned32(), true},
       {"scope", ArgType::string(), true}}));
  // Like plugin_projects, a lookup whose length is bounded by the core.
  t.push_back(async(
      "sample_uses", "array of SampleUseDto",
      [](Context& c, const Args& a) {
        return reading(c, [id = a.get("sampleId").get<std::int64_t>()](::library::Library& lib) {
          return lc::sample_uses_core(lib, id);
        });
      },
      {{"sampleId", ArgType::integer()}}));
}

// Presets.
void add_preset_commands(std::vector<dispatch::Command>& t) {
  // The quick work only reads this record. Turning it into a query can still fail, and that
  // happens inside presets_page_core on the pool.
  const ArgType query = ArgType::dto("PresetQueryDto", dto::PresetQueryDto::read_arg);
  t.push_back(async(
      "presets_page", "RankedPresetsPageDto",
      [](Context& c, const Args& a) {
        return reading(c, [q = dto::PresetQueryDto::from_arg(a.get("query")), limit = a.get("limit").get<std::uint64_t>(),
                           offset = a.get("offset").get<std::uint64_t>()](::library::Library& lib) {
          return lc::presets_page_core(lib, q, limit, offset);
        });
      },
      {{"query", query}, {"limit", ArgType::unsigned_integer()}, {"offset", ArgType::unsigned_integer()}}));
  // The core needs nothing but the library, so the function itself is passed without a lambda
  // around it, and the argument list is left out.
  t.push_back(async("preset_summary", "PresetSummaryDto",
                    [](Context& c, const Args&) { return reading(c, lc::preset_summary_core); }));
  t.push_back(async("preset_filter_options", "PresetFilterOptionsDto",
                    [](Context& c, const Args&) { return reading(c, lc::preset_filter_options_core); }));
  t.push_back(async(
      "preset_row", "RankedPresetDto or null",
      [](Context& c, const Args& a) {
        return reading(c, [id = a.get("presetId").get<std::int64_t>()](::library::Library& lib) {
          return lc::preset_row_core(lib, id);
        });
      },
      {{"presetId", ArgType::integer()}}));
  t.push_back(async(
      "preset_projects", "array of ProjectRowDto",
      [](Context& c, const Args& a) {
        return reading(c, [id = a.get("presetId").get<std::int64_t>()](::library::Library& lib) {
          return lc::preset_projects_core(lib, id);
        });
      },
      {{"presetId", ArgType::integer()}}));
  t.push_back(async("preset_locked_count", "integer",
                    [](Context& c, const Args&) { return reading(c, lc::preset_locked_count_core); }));
  // A write, so it does not go through the shared reader. The return type is spelled out because
  // the lambda returns a bare Body, where the reads return what reading gives them.
  t.push_back(async(
      "preset_tags_set", "PresetTagsDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, id = a.get("presetId").get<std::int64_t>(),
                     tags = a.get("tags").get<std::vector<std::string>>()]() -> Reply {
          auto r = lc::preset_tags_set_core(db, id, tags);
          if (!r) return std::unexpected(r.error());
          return Json(std::move(*r));
        });
      },
      {{"presetId", ArgType::integer()}, {"tags", ArgType::array_of(ArgType::string())}}));
}

// The user's marks: writes, so each body opens its own library.
void add_mark_commands(std::vector<dispatch::Command>& t) {
  // Turns a result without a value into a reply: the error when there is one, otherwise a JSON
  // null to match the declared "null". It captures nothing, and each command below keeps its own
  // copy.
  const auto null_or = [](lc::Result<void> r) -> Reply {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
  };
  using Mark = lc::Result<void> (*)(const std::filesystem::path&, const std::string&, std::int64_t, bool);
  // The star and the hidden mark differ only in name and setter, so one loop adds both. The
  // function pointer is copied into the outer lambda and again into the body, so each command
  // keeps its own setter after the loop has ended. Another mark joins by adding a pair, provided
  // its setter has the Mark signature.
  for (const auto& [name, set] : {std::pair<const char*, Mark>{"set_star", &lc::set_star_core},
                                  std::pair<const char*, Mark>{"set_hidden", &lc::set_hidden_core}})
    t.push_back(async(
        name, "null",
        [null_or, set](Context& c, const Args& a) -> std::expected<Body, AppError> {
          return Body([null_or, set, db = c.state->db_path, kind = a.get("kind").get<std::string>(),
                       id = a.get("id").get<std::int64_t>(), on = a.get("on").get<bool>()]() -> Reply {
            return null_or(set(db, kind, id, on));
          });
        },
        {{"kind", ArgType::string()}, {"id", ArgType::integer()}, {"on", ArgType::boolean()}}));
  // Stands outside the loop because its setter takes no kind, and its id is always that of a
  // project.
  t.push_back(async(
      "set_finished", "null",
      [null_or](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([null_or, db = c.state->db_path, id = a.get("projectId").get<std::int64_t>(),
                     on = a.get("on").get<bool>()]() -> Reply { return null_or(lc::set_finished_core(db, id, on)); });
      },
      {{"projectId", ArgType::integer()}, {"on", ArgType::boolean()}}));
}

}  // namespace

// The one entry point of these groups. It appends to the table and leaves the commands already in
// it alone, so it should run once for each table; a second call would add every command again.
void add_library_commands(std::vector<dispatch::Command>& t) {
  add_figure_commands(t);
  add_project_commands(t);
  add_plugin_commands(t);
  add_sample_commands(t);
  add_preset_commands(t);
  add_mark_commands(t);
}

}  // namespace quorvelle_app_lib::commands
