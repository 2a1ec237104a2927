// Transfer objects of projects, samples, presets, plug-ins and search: their
// conversions from the library's rows, their golden JSON, and the two argument
// records the page sends.

#include <gtest/gtest.h>

#include "golden.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/query/filter.hpp"
#include "library/query/lookups.hpp"
#include "library/query/projects.hpp"
#include "library/query/stats.hpp"
#include "library/rank/rank.hpp"
#include "library/search/search.hpp"
#include "quorvelle_app_lib/dto/presets.hpp"
#include "quorvelle_app_lib/dto/projects.hpp"
#include "quorvelle_app_lib/dto/samples.hpp"
#include "quorvelle_app_lib/dto/search.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/live_apps.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dto;
using common::json::Value;
using golden::json_of;

// Converts hand-filled library rows into transfer objects, compares their JSON with golden forms,
// and reads the page's filter and query arguments back into library types. Two fixtures supply the
// full project and preset rows that several tests share, so changing a value there changes more
// than one golden form. Arguments go through read_arg for their JSON shape, from_arg for the
// object, then to_filter or to_query for the library's own type. Bad words in a preset query are
// refused in that last step, with an error of its own.
library::query::ProjectRow fixture_project() {
  library::query::ProjectRow r;
  r.id = 7;
  r.name = "Night Drive";
  r.root_path = "/Users/ada/Music/Night Drive Project";
  r.main_set_path = "/Users/ada/Music/Night Drive Project/Night Drive.als";
  r.status = "ok";
  r.tempo = 124.5;
  r.time_signature = "4/4";
  r.typed_key = "A Minor";
  r.midi_key = "C Major";
  r.midi_key_conf = 0.82;
  r.midi_key_agreement = 9;
  r.live_version = "12.1.5";
  r.track_count = 14;
  r.device_count = 40;
  r.plugin_count = 6;
  r.sample_count = 23;
  r.missing_count = 2;
  r.backups = 3;
  r.mtime = 1700000000;
  r.finished_hint = true;
  r.tempo_automated = true;
  r.tempo_events = {{0, 124.5}, {32, 128}};
  // The counts are set by hand to agree with the list above: two events, and one change, from
  // 124.5 to 128. Change the three together.
  r.tempo_events_total = 2;
  r.tempo_changes = 1;
  r.has_note = true;
  r.read_before = true;
  r.bounce_count = 2;
  r.newest_bounce_id = 31;
  return r;
}

TEST(LibraryDto, ProjectRowMovesEveryField) {
  const auto d = ProjectRowDto::from(fixture_project());
  // Comparing the whole list checks the order of the events as well as both numbers in each.
  EXPECT_EQ(d.tempo_events, (std::vector<TempoEventDto>{{0, 124.5}, {32, 128}}));
  golden::expect_matches("ProjectRowDto", json_of(d));
  golden::expect_matches("TempoEventDto", json_of(d.tempo_events[1]));
  golden::expect_matches("ProjectPageDto", json_of(ProjectPageDto{{d}, 120}));

  // Absent values are written null, never left out; a non-finite tempo is null too.
  library::query::ProjectRow bare;
  bare.name = "x";
  // JSON has no form for infinity, so this is the value that has to turn into null on the way out.
  bare.tempo = std::numeric_limits<double>::infinity();
  const auto j = json_of(ProjectRowDto::from(bare));
  // The row writes every key even when nearly nothing is set, so a field added to ProjectRowDto
  // means raising this count.
  EXPECT_EQ(j.size(), 34u);
  // Looks for the key in the written text with and without null after it; the same position means
  // the value is null. The quote and colon after tempo keep tempo_events from matching.
  EXPECT_EQ(common::json::write_lossy(j).find("\"tempo\":null,"), common::json::write_lossy(j).find("\"tempo\":"));
  EXPECT_TRUE(j["newest_bounce_id"].is_null());
  // An empty list is written as [] and not as null, unlike a single absent value.
  EXPECT_EQ(j["tempo_events"], Value::array());
}

TEST(LibraryDto, ProjectDetailKeepsItsListsInOrder) {
  library::query::ProjectDetail detail;
  detail.project = fixture_project();
  // These rows are filled by position, and the two flags are neighbours of the same type: false,
  // true for the main set and true, false for the backup. Swapping them in the row type would
  // still compile, and the is_main check below would catch it.
  detail.set_files = {{"/p/Night Drive.als", "Night Drive.als", false, true, 123456, 1700000000, "ok", std::nullopt},
                      {"/p/Backup/Night Drive [2024-01-02 101010].als", "Night Drive [2024-01-02 101010].als", true,
                       false, 120000, 1690000000, "ok", "2024-01-02 101010"}};
  detail.tracks = {{0, "audio", "Drums", 3, 12}, {1, "midi", "Bass", 2, 4}};
  detail.plugins = {{"Serum", "vst3", 3}, {"Room Verb", "au", 1}};
  detail.missing_samples = {"", "/Samples/kick.wav"};
  const auto d = ProjectDetailDto::from(detail);
  // Stops the test if a file was lost, since the lines below index both entries and reading past
  // the end is undefined.
  ASSERT_EQ(d.set_files.size(), 2u);
  EXPECT_TRUE(d.set_files[0].is_main);
  EXPECT_EQ(d.plugins[0].name, "Serum");
  golden::expect_matches("ProjectDetailDto", json_of(d));
  golden::expect_matches("SetFileDto", json_of(d.set_files[1]));
  golden::expect_matches("TrackDto", json_of(d.tracks[0]));
  golden::expect_matches("PluginCountDto", json_of(d.plugins[0]));
  golden::expect_matches("KeyCountDto", json_of(KeyCountDto{"A Minor", 12}));
}

TEST(LibraryDto, ProjectFilterReading) {
  struct Case {
    const char* arg;
    std::optional<std::string> refusal;  // a part of the reader's reason
  };
  // Null stands for "not set" in text, finished, bpm_min and playlist_id, but is refused for
  // missing_only and keys, which have to be left out instead. Unknown keys are skipped whatever
  // they hold. An array is read by position: it may stop early, but with eleven fields the twelfth
  // entry is refused.
  const std::vector<Case> cases = {
      {R"({})", std::nullopt},
      {R"({"text":null,"finished":null,"bpm_min":null,"playlist_id":null})", std::nullopt},
      {R"({"bpm_min":90,"bpm_max":120.5,"unknown":{"x":1}})", std::nullopt},
      {R"(["50%", ["A Minor"]])", std::nullopt},
      {R"({"missing_only":null})", "invalid type: null"},
      {R"({"keys":null})", "invalid type: null"},
      {R"({"bpm_min":"90"})", "expected f64"},
      {R"({"bounces":"many"})", "unknown variant `many`"},
      {R"({"keys":["A", 3]})", "invalid type: integer `3`"},
      {R"({"finished":"yes"})", "expected a boolean"},
      {R"("text")", "expected a map"},
      {R"([null,[],[],[],[],null,null,null,false,null,"any","surplus"])", "invalid length 12"},
  };
  for (const auto& c : cases) {
    const auto v = common::json::read_strict(c.arg);
    ASSERT_TRUE(v) << c.arg;
    const auto r = ProjectFilterDto::read_arg(*v);
    // Accepted rows end here, because error() may be asked for only when the reading failed.
    if (!c.refusal) {
      ASSERT_TRUE(r) << c.arg << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.arg;
    // Looks for a part of the reason, so a row pins the words that matter and not the whole
    // message.
    EXPECT_NE(r.error().find(*c.refusal), std::string::npos) << c.arg << ": " << r.error();
  }

  const auto defaults = ProjectFilterDto::from_arg(*ProjectFilterDto::read_arg(Value::object()));
  EXPECT_FALSE(defaults.text);
  EXPECT_TRUE(defaults.keys.empty());
  EXPECT_FALSE(defaults.missing_only);
  EXPECT_EQ(defaults.bounces, BounceFilterDto::Any);

  const auto full = ProjectFilterDto::from_arg(*ProjectFilterDto::read_arg(*common::json::read_strict(
      R"({"text":"50%","keys":["A Minor"],"live_versions":["12.1"],"statuses":["ok"],"roots":["/r"],"bpm_min":90,)"
      R"("bpm_max":120.5,"finished":false,"missing_only":true,"playlist_id":3,"bounces":"stale"})")));
  // to_filter turns the page's object into the library's filter. Most values pass through as they
  // are, while the bounces word, already an enum here, becomes the library's own BounceCondition.
  const auto f = full.to_filter();
  EXPECT_EQ(f.text, "50%");
  EXPECT_EQ(f.keys, std::vector<std::string>{"A Minor"});
  EXPECT_EQ(f.roots, std::vector<std::string>{"/r"});
  EXPECT_EQ(f.bpm_min, 90.0);
  EXPECT_EQ(f.bpm_max, 120.5);
  // The argument may be null, true or false, so a false that was sent has to arrive as a choice
  // and not be taken for no choice.
  EXPECT_EQ(f.finished, false);
  EXPECT_TRUE(f.missing_only);
  EXPECT_EQ(f.playlist_id, 3);
  EXPECT_EQ(f.bounces, library::bounces::BounceCondition::stale);

  // The array form: missing trailing values take their defaults.
  const auto arr = ProjectFilterDto::from_arg(*ProjectFilterDto::read_arg(*common::json::read_strict(R"(["x"])")));
  EXPECT_EQ(arr.text, "x");
  EXPECT_EQ(arr.bounces, BounceFilterDto::Any);
}

TEST(LibraryDto, RankedSampleLabelsOnlyTheSortersFamily) {
  library::rank::RankedSample s;
  s.sample_id = 5;
  s.identity = "sha:0011";
  s.file_name = "kick 01.wav";
  s.resolved_path = "/Samples/kick 01.wav";
  s.exists_on_disk = true;
  s.duration_seconds = 0.75;
  s.project_count = 4;
  s.use_count = 9;
  s.score = 4.9;
  s.last_used = 1700000000;
  s.starred = true;
  s.key_label = "C# Minor";
  s.bpm = 128;
  s.sorter_family = "fx";
  s.sorter_neighbours = 6;
  const auto d = RankedSampleDto::from(s);
  // The label is looked up and not made by raising the first letter, which would give "Fx".
  EXPECT_EQ(d.sorter_family_label, "FX");
  golden::expect_matches("RankedSampleDto", json_of(d));
  golden::expect_matches("SamplePageDto", json_of(SamplePageDto{{d}, 1}));

  // Without a family there is nothing to look up, so the label becomes null along with the two
  // values cleared here. The golden forms above use d, which was made before this.
  s.sorter_family.reset();
  s.sorter_neighbours.reset();
  const auto j = json_of(RankedSampleDto::from(s));
  EXPECT_TRUE(j["sorter_family"].is_null() && j["sorter_family_label"].is_null() && j["sorter_neighbours"].is_null());
  // An unknown family is no error: the row still converts, just without a label.
  s.sorter_family = "keys";  // a family the labels do not know
  EXPECT_FALSE(RankedSampleDto::from(s).sorter_family_label);

  golden::expect_matches(
      "SampleUseDto", json_of(SampleUseDto::from({7, "Night Drive", 2, "simpler", "/Samples/kick 01.wav", true})));
  golden::expect_matches("SampleTagDto", json_of(SampleTagDto{"punchy", "character", 0.81, "spectral"}));
  golden::expect_matches("TagVocabEntryDto", json_of(TagVocabEntryDto{"punchy", "character", false, 12, 1, 2, 11}));
  golden::expect_matches("NoteDto", json_of(NoteDto{"sample", "sha:0011", "Use for the intro", 1700000100}));
}

library::rank::RankedPreset fixture_preset() {
  library::rank::RankedPreset p;
  p.preset_id = 11;
  p.identity = "preset:serum2:Bass/Reese.SerumPreset";
  p.name = "Reese";
  p.kind = "plugin";
  p.plugin_key = "plugin:serum2";
  p.plugin_label = "Serum 2";
  p.vendor = "Xfer Records";
  p.author = "Ada";
  p.category = "Bass";
  p.vendor_tags = {"Dark", "Wide"};
  p.source = "user";
  p.place = "user";
  p.file_path = "/Users/ada/Documents/Xfer/Serum Presets/Presets/User/Reese.SerumPreset";
  p.resolved_path = p.file_path;
  p.preset_form = "plugin";
  p.exists_on_disk = true;
  // The state of the file is filled to agree with itself: found by name, with one candidate, and
  // so present on disk at the resolved path.
  p.file_state = "by_name";
  p.file_found = "name";
  p.file_candidates = 1;
  p.name_source = "state";
  p.confidence = 0.9;
  p.project_count = 3;
  p.use_count = 5;
  // Of 5 uses, 4 are known to be edited or not, and 1 of those was edited. The three numbers
  // differ, so a mix-up between them shows in the result.
  p.edited_uses = 1;
  p.known_uses = 4;
  p.score = 3.4;
  p.last_used = 1700000000;
  p.tags = {{{"bass", "Bass", library::preset_tags::TagTier::serum}}, "serum"};
  p.part = 2;
  p.multi = "Layered Reese";
  return p;
}

// Some fields change their name on the way: use_count becomes instance_count, known_uses becomes
// edit_known_uses, and part becomes multi_part. These are checked by value, and the golden forms
// cover the rest.
TEST(LibraryDto, PresetsAndPluginsCarryTheirRows) {
  const auto d = RankedPresetDto::from(fixture_preset());
  EXPECT_EQ(d.instance_count, 5);
  EXPECT_EQ(d.edit_known_uses, 4);
  // The tier is an enum in the library and a plain word in the transfer object.
  EXPECT_EQ(d.tags, (std::vector<PresetTagDto>{{"bass", "Bass", "serum"}}));
  EXPECT_EQ(d.tags_from, "serum");
  EXPECT_EQ(d.multi_part, 2);
  golden::expect_matches("RankedPresetDto", json_of(d));
  golden::expect_matches("PresetTagDto", json_of(d.tags[0]));
  golden::expect_matches("PresetTagsDto", json_of(PresetTagsDto::from(fixture_preset().tags)));

  const auto locked = LockedPluginDto::from({"serum2", "Serum 2", 4});
  // The locked row carries the bare "serum2" and the conversion puts "plugin:" before it. The
  // option row below is given a key that has the prefix already.
  EXPECT_EQ(locked.plugin_key, "plugin:serum2");
  golden::expect_matches("LockedPluginDto", json_of(locked));
  golden::expect_matches("RankedPresetsPageDto", json_of(RankedPresetsPageDto{{d}, 1, 2, {locked}}));
  const auto option = PresetPluginOptionDto::from({"plugin:serum2", "Serum 2", 14, false});
  golden::expect_matches("PresetPluginOptionDto", json_of(option));
  golden::expect_matches("PresetTagCountDto", json_of(PresetTagCountDto{"bass", "Bass", 9, true}));
  golden::expect_matches("PresetFilterOptionsDto",
                         json_of(PresetFilterOptionsDto{{option}, {PresetTagCountDto{"pad", "Pad", 3, true}}}));
  golden::expect_matches("PresetSummaryDto", json_of(PresetSummaryDto::from({120, 14, 100, 30, 4, 22})));

  library::rank::RankedPlugin plugin;
  plugin.plugin_id = 3;
  plugin.dev_identifier = "device:vst3:audiofx:56535458";
  plugin.name = "Room Verb";
  plugin.vendor = "Northwind Audio";
  plugin.version = "2.0.1";
  plugin.is_instrument = false;
  plugin.installed = true;
  plugin.project_count = 8;
  plugin.instance_count = 12;
  plugin.score = 7.2;
  plugin.last_used = 1700000000;
  plugin.has_note = true;
  plugin.note = "Long tails";
  // Only the exact lower-case word counts as native. The loop writes into the shared row and
  // leaves "vst3" as its format, which the two golden forms after it then use, so the order of
  // these pairs matters.
  for (auto [format, native] : {std::pair{"native", true}, {"Native", false}, {"vst3", false}}) {
    plugin.format = format;
    EXPECT_EQ(RankedPluginDto::from(plugin).is_native, native) << format;
  }
  golden::expect_matches("RankedPluginDto", json_of(RankedPluginDto::from(plugin)));
  golden::expect_matches("RankedPluginsPageDto", json_of(RankedPluginsPageDto{{RankedPluginDto::from(plugin)}, 40}));
}

TEST(LibraryDto, PresetQueryChecksItsWordsInOrder) {
  struct Case {
    const char* arg;
    std::optional<std::string> refusal;
  };
  // The words are checked in the order sort, file, tag_mode, plugin, so the first row reports the
  // sort although four words are bad. Matching is exact in case and in length: "Name",
  // "Plugin:serum2" and "liveish" are all refused. Null leaves a word at its default.
  const std::vector<Case> cases = {
      // Several bad words: only the first in check order is reported.
      {R"({"sort":"size","file":"x","tag_mode":"x","plugin":"x"})", "unknown preset sort field size"},
      {R"({"sort":"Name","file":"x"})", "unknown preset sort field Name"},
      {R"({"file":"on disk","tag_mode":"x"})", "unknown file filter on disk"},
      {R"({"tag_mode":"some","plugin":"x"})", "unknown tag mode some"},
      {R"({"plugin":"liveish"})", "unknown plugin filter liveish"},
      {R"({"plugin":"Plugin:serum2"})", "unknown plugin filter Plugin:serum2"},
      {R"({"sort":"preset","file":"missing","tag_mode":"all","plugin":"live"})", std::nullopt},
      {R"({"plugin":"","tag_mode":null,"file":null,"sort":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = PresetQueryDto::read_arg(*common::json::read_strict(c.arg));
    // Even a row with a bad word must pass here: read_arg looks at the JSON types, and the words
    // themselves are judged later, by to_query.
    ASSERT_TRUE(read) << c.arg << ": " << read.error();
    const auto q = PresetQueryDto::from_arg(*read).to_query();
    if (!c.refusal) {
      EXPECT_TRUE(q) << c.arg << ": " << q.error().message();
      continue;
    }
    ASSERT_FALSE(q) << c.arg;
    // The kind sets a refused word apart from other failures, and the message repeats the word as
    // it was sent.
    EXPECT_EQ(q.error().kind(), "invalid");
    EXPECT_EQ(q.error().message(), *c.refusal);
  }

  // Defaults: projects order, descending, any tag, any file, nothing hidden.
  const auto q = *PresetQueryDto::from_arg(*PresetQueryDto::read_arg(Value::object())).to_query();
  EXPECT_EQ(q.sort, library::rank::PresetSort::projects);
  EXPECT_TRUE(q.descending);
  EXPECT_TRUE(q.any_tag);
  EXPECT_EQ(q.file, library::rank::FileFilter::any);
  EXPECT_FALSE(q.include_hidden || q.show_edited_defaults);
  EXPECT_FALSE(q.text || q.plugin || q.playlist);

  // Unlike the other words, the direction is never refused in these cases: exactly "asc" sorts
  // ascending, and "ASC" or "ascending" quietly gives the default, descending.
  const auto dir_of = [](const char* arg) {
    return PresetQueryDto::from_arg(*PresetQueryDto::read_arg(*common::json::read_strict(arg))).to_query()->descending;
  };
  EXPECT_FALSE(dir_of(R"({"dir":"asc"})"));
  EXPECT_TRUE(dir_of(R"({"dir":"ASC"})"));
  EXPECT_TRUE(dir_of(R"({"dir":"ascending"})"));

  // Text goes on as sent unless it is blank.
  const auto text_of = [](const char* arg) {
    return PresetQueryDto::from_arg(*PresetQueryDto::read_arg(*common::json::read_strict(arg))).to_query()->text;
  };
  // Blankness is tested without trimming what is kept, so the spaces around "pad" reach the
  // search.
  EXPECT_EQ(text_of(R"({"text":" pad "})"), " pad ");
  // In the raw string the \t is still two characters; the JSON reader makes it a tab, so the text
  // is white space throughout and counts as no text.
  EXPECT_EQ(text_of(R"({"text":" \t "})"), std::nullopt);

  // These fail a step earlier than bad words, in read_arg, because the type is wrong. Null is
  // refused for include_hidden and tags, though it was accepted for sort and file above.
  for (const char* bad : {R"({"include_hidden":null})", R"({"tags":null})", R"({"tags":"bass"})", R"({"sort":1})"})
    EXPECT_FALSE(PresetQueryDto::read_arg(*common::json::read_strict(bad))) << bad;
}

TEST(LibraryDto, SearchFacetsStatsAndLiveApps) {
  library::search::SearchGroup g;
  g.kind = library::search::SearchKind::sample;
  // The total counts the matches and not the hits listed, so 31 stands beside a list of one.
  g.total = 31;
  library::search::SearchHit h;
  h.kind = library::search::SearchKind::sample;
  h.id = 5;
  h.title = "Kick 01";
  h.subtitle = "Drums";
  h.detail = "4 projects";
  h.reveal_path = "/Samples/kick 01.wav";
  h.score = 900;
  g.hits = {h};
  const auto group = SearchGroupDto::from(g);
  // The kind is an enum in both the group and the hit, and is turned into the same word in each.
  EXPECT_EQ(group.kind, "sample");
  EXPECT_EQ(group.hits[0].kind, "sample");
  golden::expect_matches("SearchHitDto", json_of(group.hits[0]));
  golden::expect_matches("SearchGroupDto", json_of(group));
  golden::expect_matches("SearchResultsDto", json_of(SearchResultsDto{{group}}));

  library::query::Facets f;
  f.keys = {{"A Minor", 3}, {"C Major", 1}};
  f.live_versions = {{"12.1.5", 4}};
  f.statuses = {{"ok", 4}};
  f.roots = {{"/Users/ada/Music", 4}};
  golden::expect_matches("FacetsDto", json_of(FacetsDto::from(f)));

  // A library without a scan has no times, counts or average to show. These must be null, as a 0
  // would read as a real result.
  library::query::LibraryStats never_scanned;
  const auto empty = json_of(StatsDto::from(never_scanned));
  for (const char* k : {"last_scan_started_at", "last_scan_finished_at", "last_scan_parsed",
                        "last_scan_skipped_unchanged", "avg_tempo"})
    EXPECT_TRUE(empty[k].is_null()) << k;
  EXPECT_EQ(empty["key_distribution"], Value::array());

  // The numbers agree with each other: 36 read and 4 online-only projects make 40, those 4 are 3
  // downloadable and 1 legacy, and the last scan parsed 12 and skipped 28, again 40.
  library::query::LibraryStats s;
  s.projects = 40;
  s.projects_hidden = 2;
  s.projects_ok = 36;
  s.projects_online_only = 4;
  s.online_only_downloadable = 3;
  s.online_only_legacy = 1;
  s.online_only_set_bytes = 9000000;
  s.avg_tempo = 122.25;
  s.key_distribution = {{"A Minor", 9}};
  s.live_versions = {{"12.1.5", 30}, {"11.3.13", 10}};
  s.plugins = 80;
  s.presets = 300;
  s.samples = 2000;
  s.sample_folder_only = 500;
  s.sample_uses = 5000;
  s.missing_sample_uses = 20;
  s.stale_projects = 1;
  s.samples_analysed = 1800;
  s.samples_not_sure = 60;
  // The finish time is left unset, so this form also shows a scan that has started but has no end
  // recorded.
  s.last_scan_started_at = 1700000000;
  s.last_scan_parsed = 12;
  s.last_scan_skipped_unchanged = 28;
  const auto stats = StatsDto::from(s);
  EXPECT_EQ(stats.live_versions[1], (KeyCountDto{"11.3.13", 10}));
  golden::expect_matches("StatsDto", json_of(stats));

  const auto live = LiveAppDto::from(live_apps::LiveApp{"Ableton Live 12 Suite", "/Applications/Ableton Live 12 Suite.app",
                                                         std::nullopt, false});
  // An app whose version could not be told is still listed, with null in its place.
  EXPECT_TRUE(json_of(live)["version"].is_null());
  golden::expect_matches("LiveAppDto", json_of(live));
  golden::expect_matches("OpenResultDto", json_of(OpenResultDto{"/Applications/Ableton Live 12 Suite.app"}));
  // A default result keeps its key and writes null, so the page can read launched_with without
  // first checking that it is there.
  EXPECT_EQ(common::json::write_lossy(json_of(OpenResultDto{})), R"({"launched_with":null})");
}

}  // namespace
