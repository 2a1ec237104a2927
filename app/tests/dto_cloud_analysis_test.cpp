// Transfer objects of cloud files, downloads, fetches, previews, analysis, the
// sorter and the crate dig.

#include <gtest/gtest.h>

#include <limits>

#include "golden.hpp"
#include "quorvelle_app_lib/dto/analysis.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dto;
using common::json::Value;
using golden::json_of;

// Fills transfer objects with fixed values, or converts them from worker and library records, and
// hands their JSON to the golden check under the type's name. Beside these forms, tables of cases
// pin the helpers that work values out: whether a download fits, the time left, the provider's
// name and the waiting flag. Page arguments take two steps in a fixed order: read_arg checks the
// JSON and hands on a reduced value or a refusal, and from_arg builds the object from that value.
TEST(CloudDto, GoldenForms) {
  golden::expect_matches("CloudStatusDto", json_of(CloudStatusDto{7, "Night Drive", "/Users/ada/Library/CloudStorage/Dropbox/Night Drive Project",
                                                                  CloudStatusKindDto::Dataless, 3}));
  DownloadPlanDto plan;
  plan.projects = 3;
  plan.sets_files = 2;
  plan.sets_bytes = 5000000;
  plan.folders_files = 9;
  plan.folders_bytes = 90000000;
  plan.already_here = 1;
  plan.legacy = 1;
  plan.legacy_roots = {"/Users/ada/Dropbox/Old Project"};
  plan.free_bytes = 50000000000;
  // Both flags come from download_fits and not from literals, so the golden form follows the real
  // rule if the floor changes.
  plan.sets_fit = download_fits(plan.free_bytes, plan.sets_bytes);
  plan.folders_fit = download_fits(plan.free_bytes, plan.folders_bytes);
  plan.fetches = DownloadFetchesDto::Folders;
  plan.provider = "Google Drive";
  golden::expect_matches("DownloadPlanDto", json_of(plan));
  golden::expect_matches("DownloadStartDto", json_of(DownloadStartDto{4, false, {7, 9}, 1}));

  // The string beside an event is its expected type tag and also the end of its golden name, so
  // "queued" is compared as ProjectDownloadEvent.queued.
  const std::vector<std::pair<std::string, ProjectDownloadEvent>> events = {
      {"queued", {ProjectDownloadEvent::Queued{4, {7, 9}, DownloadFetchesDto::Sets}}},
      {"item", {ProjectDownloadEvent::Item{4, 7, DownloadItemStateDto::Downloading, std::nullopt, 0.25}}},
      {"progress", {ProjectDownloadEvent::Progress{4, 1, 2, 3, 5, 1000, 4000, "Night Drive.als", 3000}}},
      {"finished", {ProjectDownloadEvent::Finished{4, DownloadOutcomeDto::Stopped, DownloadReasonDto::NoSpace, 1, 0, 1,
                                                   {9, 12}}}},
  };
  for (const auto& [tag, e] : events) {
    const auto j = json_of(e);
    // The tag has to be the first key written, which needs a JSON object that keeps insertion
    // order: sorted by name, "fetches" or "fraction" would come before "type".
    EXPECT_EQ(j.begin().key(), "type");
    EXPECT_EQ(j["type"], tag);
    golden::expect_matches("ProjectDownloadEvent." + tag, j);
  }
  // Comparing the written text pins the key order as well as the values. It also shows that an
  // empty fraction stays in the object as null, and that the reason is written in snake case.
  EXPECT_EQ(common::json::write_lossy(json_of(ProjectDownloadEvent{
                ProjectDownloadEvent::Item{4, 7, DownloadItemStateDto::Failed, DownloadReasonDto::TimedOut, {}}})),
            R"({"type":"item","run":4,"id":7,"state":"failed","reason":"timed_out","fraction":null})");

  golden::expect_matches("FetchResultDto", json_of(FetchResultDto{FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudOnly,
                                                                  FetchReasonDto::NoSpace}));
  golden::expect_matches("FetchProgressDto", json_of(FetchProgressDto{1500, 3000000}));
  golden::expect_matches("PreviewEventDto", json_of(PreviewEventDto{3, "time", 1.25, 4.0, 0, 0.5, 0.25, 0.125}));
  golden::expect_matches("SamplePreviewDto", json_of(SamplePreviewDto{5, "kick 01.WAV", "wav", 52000, 0.75,
                                                                      SamplePreviewStatusDto::Ready}));
}

// A download fits when its bytes plus kDownloadFloorBytes do not exceed the free space.
TEST(CloudDto, DownloadSizesFitWithTheFloorKeptFree) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    // Empty means the free space is not known. The download is then taken to fit, even at the
    // largest size.
    std::optional<std::uint64_t> free;
    std::uint64_t bytes;
    bool fits;
  };
  // With floor + 10 bytes free, 10 bytes leave exactly the floor and fit, while 11 leave one too
  // few. In the saturating row a wrapped sum would be floor - 6, which would seem to fit. With
  // nothing free even an empty download is refused, as the floor itself is not there.
  const Case cases[] = {
      {std::nullopt, max, true},
      {kDownloadFloorBytes + 10, 10, true},
      {kDownloadFloorBytes + 10, 11, false},
      {max - 1, max - 5, false},  // the sum saturates instead of wrapping to a small number
      {max, max - kDownloadFloorBytes, true},
      {0, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(download_fits(c.free, c.bytes), c.fits) << c.bytes;
}

// The estimate is elapsed * (total - done) / done, which assumes the rest lands at the average
// speed so far.
TEST(CloudDto, EstimatedTimeLeft) {
  struct Case {
    std::uint64_t elapsed, done, total;
    std::optional<std::uint64_t> eta;
  };
  // 25 of 100 in 1000 ms leaves 75, so 1000 * 75 / 25 = 3000; 3 of 10 gives 7000 / 3 = 2333.
  // Without progress the division would be by zero, and once done reaches total nothing is left to
  // estimate, so both give no value. The last row would need twice the largest integer and stays
  // at the maximum.
  const Case cases[] = {
      {1000, 0, 100, std::nullopt},     // nothing landed yet
      {1000, 100, 100, std::nullopt},   // all landed
      {1000, 200, 100, std::nullopt},   // totals shrank below what landed
      {1000, 25, 100, 3000},
      {1000, 3, 10, 2333},              // truncated
      {std::numeric_limits<std::uint64_t>::max(), 1, 3, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(download_eta_ms(c.elapsed, c.done, c.total), c.eta) << c.done << "/" << c.total;
}

TEST(CloudDto, ProviderOfAProjectFolder) {
  struct Case {
    const char* root;
    CloudStatusKindDto kind;
    std::optional<std::string> provider;
  };
  // Box is recognised with or without a dash after its name. A path that ends at CloudStorage
  // names no provider folder and falls back to iCloud Drive. The last row repeats the Box path
  // with kind None: the kind decides first whether there is a provider at all.
  const Case cases[] = {
      {"/Users/a/Library/CloudStorage/GoogleDrive-a@b.c/My Drive/P", CloudStatusKindDto::Dataless, "Google Drive"},
      {"/Users/a/Library/CloudStorage/Box-Box/P", CloudStatusKindDto::Dataless, "Box"},
      {"/Users/a/Library/CloudStorage/BoxSync/P", CloudStatusKindDto::Dataless, "Box"},
      {"/Users/a/Library/CloudStorage/OneDrive-Personal/P", CloudStatusKindDto::Dataless, "OneDrive"},
      {"/Users/a/Library/CloudStorage", CloudStatusKindDto::Dataless, "iCloud Drive"},
      {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs/P", CloudStatusKindDto::Dataless, "iCloud Drive"},
      {"/Users/a/Dropbox/P", CloudStatusKindDto::DropboxLegacy, "Dropbox"},
      {"/Users/a/Library/CloudStorage/Box-Box/P", CloudStatusKindDto::None, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud_provider(c.root, c.kind), c.provider) << c.root;
}

TEST(CloudDto, DownloadScopeReading) {
  struct Case {
    const char* arg;
    const char* read;  // the value handed on, or the refusal's text
    bool ok;
  };
  // A kind's own fields are the ones checked and handed on. So "all" loses its id, "ids" ignores
  // an id of the wrong type, and "one" comes back with kind first whatever order was sent.
  const Case cases[] = {
      {R"({"kind":"all","id":3})", R"({"kind":"all"})", true},
      {R"({"id":3,"kind":"one"})", R"({"kind":"one","id":3})", true},
      {R"({"kind":"ids","ids":[1,2],"id":"x"})", R"({"kind":"ids","ids":[1,2]})", true},
      {R"({"kind":"some"})", "unknown variant `some`, expected one of `one`, `all`, `ids`", false},
      {R"({"id":3})", "missing field `kind`", false},
      {R"({"kind":"one"})", "missing field `id`", false},
      {R"({"kind":"ids","ids":[1,"2"]})", "invalid type: string \"2\", expected i64", false},
      {R"("all")", "invalid type: expected internally tagged enum DownloadScopeDto", false},
  };
  for (const auto& c : cases) {
    const auto r = DownloadScopeDto::read_arg(*common::json::read_strict(c.arg));
    // This has to stop the test on a mismatch, because the next line takes either the value or the
    // error, and taking the one that is not there is undefined or throws.
    ASSERT_EQ(r.has_value(), c.ok) << c.arg;
    EXPECT_EQ(c.ok ? common::json::write_lossy(*r) : r.error(), c.read) << c.arg;
  }
  const auto ids = DownloadScopeDto::from_arg(*DownloadScopeDto::read_arg(*common::json::read_strict(R"({"kind":"ids","ids":[4,5]})")));
  EXPECT_EQ(ids.kind, DownloadScopeDto::Kind::Ids);
  EXPECT_EQ(ids.ids, (std::vector<std::int64_t>{4, 5}));
  // Words are matched by exact case; an unknown one gives no value and no default.
  EXPECT_EQ(parse_download_fetches("folders"), DownloadFetchesDto::Folders);
  EXPECT_EQ(parse_download_fetches("Folders"), std::nullopt);
}

TEST(AnalysisDto, StatusFromTheWorkersRecord) {
  using clock = std::chrono::steady_clock;
  // One reading serves the whole test and is passed in, so the 20-second edge below is exact
  // however slowly the test runs.
  const auto now = clock::now();
  analysis_bg::AnalysisStatus::State idle;
  idle.phase = analysis_bg::Phase::Analysing;  // left over from the last cycle
  idle.done = 5;
  idle.total = 9;
  idle.last_run_at = 1700000000;
  // With no cycle running, the leftover phase and the 5 of 9 must not reach the page: the phase
  // goes back to Preparing and both counts to 0. The same two true flags are passed in the loop
  // below, where running turns scan_running off.
  auto d = AnalysisStatusDto::from(idle, std::nullopt, true, true, {}, now);
  EXPECT_FALSE(d.running);
  EXPECT_EQ(d.phase, AnalysisPhaseDto::Preparing);
  EXPECT_EQ(d.done, 0);
  EXPECT_EQ(d.total, 0);
  EXPECT_TRUE(d.scan_running);  // a job holds the slot while no cycle runs
  EXPECT_FALSE(d.waiting_for_macos);

  struct Case {
    std::chrono::milliseconds preparing_for;
    analysis_bg::Phase phase;
    bool waiting;
  };
  // Waiting needs both the Preparing phase and at least 20 seconds since it began: 19900 ms is too
  // early, 20000 ms is enough, and 60000 ms does not count once the phase is Analysing.
  const Case cases[] = {
      {std::chrono::milliseconds(19900), analysis_bg::Phase::Preparing, false},
      {std::chrono::milliseconds(20000), analysis_bg::Phase::Preparing, true},
      {std::chrono::milliseconds(60000), analysis_bg::Phase::Analysing, false},
  };
  for (const auto& c : cases) {
    analysis_bg::AnalysisStatus::State running;
    running.running = true;
    running.phase = c.phase;
    running.preparing_since = now - c.preparing_for;
    running.done = 3;
    running.total = 10;
    const auto r = AnalysisStatusDto::from(running, std::nullopt, true, true, {}, now);
    EXPECT_EQ(r.waiting_for_macos, c.waiting) << c.preparing_for.count();
    EXPECT_FALSE(r.scan_running);  // a running cycle is not waiting for a scan
    EXPECT_EQ(r.done, 3);
  }

  analysis_bg::AnalysisStatus::State running;
  running.running = true;
  running.phase = analysis_bg::Phase::Analysing;
  running.done = 120;
  running.total = 400;
  running.pending = true;
  running.last_run_at = 1700000000;
  golden::expect_matches("AnalysisStatusDto",
                         json_of(AnalysisStatusDto::from(running, "the model could not be loaded", false, true,
                                                         {SorterStateDto::Unavailable, "the model could not be loaded"}, now)));
  golden::expect_matches("SorterStatusDto", json_of(SorterStatusDto{SorterStateDto::NotThisMac,
                                                                    "the sound sorter doesn't run on this system"}));
}

TEST(AnalysisDto, GoldenForms) {
  golden::expect_matches("CoverageDto", json_of(CoverageDto{2000, 1500, 100, 1700, 40, 3, 12, 9, 4, 230, 18}));
  golden::expect_matches("UnanalysableListDto",
                         json_of(UnanalysableListDto{
                             2,
                             {UnanalysableSampleDto::from({41, "pad.aifc", "/Samples/pad.aifc", library::analysis::kStatusUndecodable}),
                              UnanalysableSampleDto::from({42, "gone.wav", std::nullopt, library::analysis::kStatusMissing})}}));
  golden::expect_matches("SorterSummaryDto",
                         json_of(SorterSummaryDto{1700, 1900, 24, 60, {"drums", "bass", "melodic", "vocal", "fx", "texture", "other"}}));
  golden::expect_matches("ReviewItemDto", json_of(ReviewItemDto{5, "kick 01.wav", "/Samples/kick 01.wav", 4, "drums",
                                                                "Drums", 7, true}));
  // A sample without a guess writes null for the family, its label and its votes together, so the
  // page can test any one of them.
  const auto no_guess = json_of(ReviewItemDto{5, "x.wav", std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, false});
  EXPECT_TRUE(no_guess["guess"].is_null() && no_guess["guess_label"].is_null() && no_guess["guess_votes"].is_null());
  golden::expect_matches("SampleTypeDto", json_of(SampleTypeDto{"kick", "Kick"}));
  golden::expect_matches("SampleFamilyDto", json_of(SampleFamilyDto{"drums", "Drums", {{"kick", "Kick"}, {"snare", "Snare"}}}));
  // Four fields are set and the rest keep their defaults, so a change to ProjectRowDto's fields or
  // defaults shows in the CrateDigDto form too.
  ProjectRowDto row;
  row.id = 7;
  row.name = "Night Drive";
  row.root_path = "/Users/ada/Music/Night Drive Project";
  row.status = "ok";
  golden::expect_matches("CrateDigDto", json_of(CrateDigDto{120, 37, {row}}));
  EXPECT_EQ(json_of(CrateDigStyleDto::Cinematic), "cinematic");
  // Both parsers return an optional: a known word gives its enum value, and an unknown one is
  // refused without falling back to a default.
  EXPECT_EQ(parse_crate_dig_quality("low"), CrateDigQualityDto::Low);
  EXPECT_EQ(parse_crate_dig_style("fancy"), std::nullopt);
}

}  // namespace
