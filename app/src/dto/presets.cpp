/*
 * Converts ranked presets, plugins, tags and summaries from the library into transfer objects for
 * JSON, and turns a preset search request into a library query. Results flow outward through the
 * from functions. A request flows inward in three steps: read_arg checks the raw JSON against a
 * fixed record of fields, from_arg copies the checked fields into a PresetQueryDto, and to_query
 * checks the words in it and builds the library's query or an invalid-argument error. The only
 * shared state is the record reader, which is built once and then reused.
 */
#include "quorvelle_app_lib/dto/presets.hpp"

#include <fmt/format.h>

#include "common/json.hpp"
#include "common/text.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/query/lookups.hpp"
#include "library/rank/rank.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::dto {

QUORVELLE_JSON_TO(PresetTagDto, slug, label, tier)
QUORVELLE_JSON_TO(PresetTagsDto, tags, tags_from)
QUORVELLE_JSON_TO(RankedPresetDto, preset_id, identity, name, kind, device_class, plugin_key, plugin_label, vendor,
                  author, description, category, vendor_tags, source, place, file_path, resolved_path, preset_form,
                  exists_on_disk, file_state, file_found, file_candidates, name_source, confidence, project_count,
                  instance_count, edited_uses, edit_known_uses, score, last_used, starred, hidden, has_note, tags,
                  tags_from, library, multi_part, multi_name)
QUORVELLE_JSON_TO(LockedPluginDto, plugin_key, label, instances)
QUORVELLE_JSON_TO(RankedPresetsPageDto, rows, total, edited_defaults_hidden, locked)
QUORVELLE_JSON_TO(PresetPluginOptionDto, key, label, count, live)
QUORVELLE_JSON_TO(PresetTagCountDto, slug, label, count, vocabulary)
QUORVELLE_JSON_TO(PresetFilterOptionsDto, plugins, tags)
QUORVELLE_JSON_TO(PresetSummaryDto, presets, devices, on_this_mac, in_three_or_more, in_ten_or_more, user_library)
QUORVELLE_JSON_TO(RankedPluginDto, plugin_id, dev_identifier, name, vendor, version, format, is_native, is_instrument,
                  installed, project_count, instance_count, score, last_used, starred, hidden, has_note, note)
QUORVELLE_JSON_TO(RankedPluginsPageDto, rows, total)

PresetTagDto PresetTagDto::from(const library::preset_tags::ShownTag& t) {
  return {t.slug, t.label, std::string(library::preset_tags::tier_name(t.tier))};
}

// Takes the tags by const reference and copies them, so the caller's record stays intact. The
// order of the tags is kept.
PresetTagsDto PresetTagsDto::from(const library::preset_tags::PresetTags& t) {
  PresetTagsDto d;
  for (const auto& tag : t.tags) d.tags.push_back(PresetTagDto::from(tag));
  d.tags_from = t.tags_from;
  return d;
}

// Takes the record by value so its strings can be moved instead of copied. A caller that is done
// with its row should pass it with std::move to gain from this.
RankedPresetDto RankedPresetDto::from(library::rank::RankedPreset r) {
  RankedPresetDto d;
  d.preset_id = r.preset_id;
  d.identity = std::move(r.identity);
  d.name = std::move(r.name);
  d.kind = std::move(r.kind);
  d.device_class = std::move(r.device_class);
  d.plugin_key = std::move(r.plugin_key);
  d.plugin_label = std::move(r.plugin_label);
  d.vendor = std::move(r.vendor);
  d.author = std::move(r.author);
  d.description = std::move(r.description);
  d.category = std::move(r.category);
  d.vendor_tags = std::move(r.vendor_tags);
  d.source = std::move(r.source);
  d.place = std::move(r.place);
  d.file_path = std::move(r.file_path);
  d.resolved_path = std::move(r.resolved_path);
  d.preset_form = std::move(r.preset_form);
  d.exists_on_disk = r.exists_on_disk;
  d.file_state = std::move(r.file_state);
  d.file_found = std::move(r.file_found);
  d.file_candidates = r.file_candidates;
  d.name_source = std::move(r.name_source);
  d.confidence = r.confidence;
  d.project_count = r.project_count;
  // Some fields change name on the way out: use_count becomes instance_count, known_uses becomes
  // edit_known_uses, part becomes multi_part and multi becomes multi_name.
  d.instance_count = r.use_count;
  d.edited_uses = r.edited_uses;
  d.edit_known_uses = r.known_uses;
  d.score = r.score;
  d.last_used = r.last_used;
  d.starred = r.starred;
  d.hidden = r.hidden;
  d.has_note = r.has_note;
  // The tags go through PresetTagsDto so that their conversion lives in one place, and the two
  // resulting members are then flattened into this row.
  auto tags = PresetTagsDto::from(r.tags);
  d.tags = std::move(tags.tags);
  d.tags_from = std::move(tags.tags_from);
  d.library = std::move(r.library);
  d.multi_part = r.part;
  d.multi_name = std::move(r.multi);
  return d;
}

// The added prefix gives the key the form that to_query accepts as a plugin filter. A count keyed
// abc goes out as plugin:abc, which can be sent back unchanged as a filter.
LockedPluginDto LockedPluginDto::from(const library::query::LockedCount& c) {
  // The library keys a locked count by its family text.
  return {"plugin:" + c.plugin_key, c.label, c.instances};
}

PresetPluginOptionDto PresetPluginOptionDto::from(const library::rank::PresetPluginOption& o) {
  return {o.key, o.label, o.count, o.live};
}

PresetSummaryDto PresetSummaryDto::from(const library::query::PresetSummary& s) {
  return {s.presets, s.devices, s.on_this_mac, s.in_three_or_more, s.in_ten_or_more, s.user_library};
}

RankedPluginDto RankedPluginDto::from(library::rank::RankedPlugin r) {
  RankedPluginDto d;
  d.plugin_id = r.plugin_id;
  d.dev_identifier = std::move(r.dev_identifier);
  d.name = std::move(r.name);
  d.vendor = std::move(r.vendor);
  d.version = std::move(r.version);
  // The comparison must come before format is moved on the next line, since a moved-from string no
  // longer has a dependable value.
  d.is_native = r.format == "native";
  d.format = std::move(r.format);
  d.is_instrument = r.is_instrument;
  d.installed = r.installed;
  d.project_count = r.project_count;
  d.instance_count = r.instance_count;
  d.score = r.score;
  d.last_used = r.last_used;
  d.starred = r.starred;
  d.hidden = r.hidden;
  d.has_note = r.has_note;
  d.note = std::move(r.note);
  return d;
}

namespace {

// Describes the fields of a request. Rows marked true may come without a value, and from_arg reads
// them through optional_value. Rows marked false that carry a default are read as plain values, so
// a request that leaves out tags ends up with an empty list. The static is initialised on the
// first call, which C++ makes thread-safe, and later calls return the same reader.
const dispatch::DtoReader& query_reader() {
  using dispatch::ArgType;
  static const dispatch::DtoReader reader = dispatch::record({
      {"include_hidden", ArgType::boolean(), false, Json(false)},
      {"playlist_id", ArgType::integer(), true},
      {"text", ArgType::string(), true},
      {"plugin", ArgType::string(), true},
      {"tags", ArgType::array_of(ArgType::string()), false, Json::array()},
      {"tag_mode", ArgType::string(), true},
      {"file", ArgType::string(), true},
      {"show_edited_defaults", ArgType::boolean(), false, Json(false)},
      {"sort", ArgType::string(), true},
      {"dir", ArgType::string(), true},
  });
  return reader;
}

}  // namespace

std::expected<Json, std::string> PresetQueryDto::read_arg(const Json& value) { return query_reader()(value); }

// Expects the object that read_arg returned, not raw input. Fields are looked up by name with no
// presence test, and the plain get calls would throw on a value of another type. A field added
// here needs a row in query_reader as well.
PresetQueryDto PresetQueryDto::from_arg(const Json& v) {
  PresetQueryDto q;
  q.include_hidden = v["include_hidden"].get<bool>();
  q.playlist_id = dispatch::optional_value<std::int64_t>(v["playlist_id"]);
  q.text = dispatch::optional_value<std::string>(v["text"]);
  q.plugin = dispatch::optional_value<std::string>(v["plugin"]);
  q.tags = v["tags"].get<std::vector<std::string>>();
  q.tag_mode = dispatch::optional_value<std::string>(v["tag_mode"]);
  q.file = dispatch::optional_value<std::string>(v["file"]);
  q.show_edited_defaults = v["show_edited_defaults"].get<bool>();
  q.sort = dispatch::optional_value<std::string>(v["sort"]);
  q.dir = dispatch::optional_value<std::string>(v["dir"]);
  return q;
}

// Checks sort, file, tag mode and plugin in that order and returns at the first word it does not
// know, so a request with two bad words reports just the earlier one. The object itself is not
// changed, so it can be converted again.
std::expected<library::rank::PresetQuery, error::AppError> PresetQueryDto::to_query() const {
  using library::rank::FileFilter;
  library::rank::PresetQuery q;
  // With no sort given, the query keeps the sort it was constructed with. The file filter below
  // follows the same rule.
  if (sort) {
    const auto s = library::rank::preset_sort::parse(*sort);
    if (!s) return std::unexpected(AppError::invalid(fmt::format("unknown preset sort field {}", *sort)));
    q.sort = *s;
  }
  if (file) {
    if (*file == "any") q.file = FileFilter::any;
    else if (*file == "on_disk") q.file = FileFilter::on_disk;
    else if (*file == "missing") q.file = FileFilter::missing;
    else return std::unexpected(AppError::invalid(fmt::format("unknown file filter {}", *file)));
  }
  // Without a mode a preset needs only one of the tags.
  q.any_tag = true;
  // The word all is what turns any_tag off. The word any is accepted and leaves the default set
  // above, and other words are errors.
  if (tag_mode) {
    if (*tag_mode == "all") q.any_tag = false;
    else if (*tag_mode != "any") return std::unexpected(AppError::invalid(fmt::format("unknown tag mode {}", *tag_mode)));
  }
  // An empty plugin string counts as no filter. Otherwise the whole word live or one of the two
  // prefixes is needed, matched with case: live:abc and plugin:abc pass, while abc alone is an
  // error. What follows the prefix is not examined here.
  if (plugin && !plugin->empty()) {
    const bool ok = *plugin == "live" || plugin->starts_with("live:") || plugin->starts_with("plugin:");
    if (!ok) return std::unexpected(AppError::invalid(fmt::format("unknown plugin filter {}", *plugin)));
    q.plugin = plugin;
  }
  // Trimming is used only for the test. Text that trims to nothing sets no filter, but text with
  // content is passed on with its outer spaces still there.
  if (text && !common::text::trim_view(*text).empty()) q.text = text;
  q.playlist = playlist_id;
  q.tags = tags;
  q.include_hidden = include_hidden;
  q.show_edited_defaults = show_edited_defaults;
  // An empty optional compares unequal to the word, so a request without a direction sorts
  // descending. Only asc gives ascending order.
  q.descending = dir != "asc";
  return q;
}

}  // namespace quorvelle_app_lib::dto
