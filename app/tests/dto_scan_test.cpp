/*
 * Turns hand-filled scan reports, events, root folders, default folders and background snapshots
 * into transfer objects and checks the JSON they produce. Library structs go through a from
 * function, then json_of, and end either in a golden file or in a comparison with exact text where
 * number format, member order or empty forms matter. One report and one skipped root are shared:
 * the report becomes the summary, while the skipped root is added to that summary and also travels
 * inside a failure event. Words for kinds and intensities are checked by reading them back. The
 * header under test is included first, so it has to compile without help from the others.
 */
#include "quorvelle_app_lib/dto/scan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "golden.hpp"
#include "library/scan/default_folders.hpp"
#include "library/query/roots.hpp"
#include "library/scan/scan.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dto;
using golden::json_of;

// The counts are consistent with each other: 9 parsed, 2 unchanged and 1 failed make the 12
// projects seen.
library::scan::ScanReport fixture_report() {
  library::scan::ScanReport r;
  r.scan_id = 42;
  r.projects_seen = 12;
  r.parsed = 9;
  r.skipped_unchanged = 2;
  r.failed = 1;
  r.issues = 3;
  r.wall_ms = 1500;
  r.missing = 1;
  r.left_out = {"~/Library", "~/Music/Quorvelle"};
  r.sample_folder_files = 77;
  // Fields the summary does not carry.
  r.plugins_changed = 5;
  r.chain_errors = {"x"};
  return r;
}

SkippedRootDto fixture_skipped() { return {"/Volumes/Drive/Projects", SkippedRootReasonDto::NotConnected, "Drive"}; }

TEST(ScanDto, SummaryCopiesTheReportAndWritesWholeMillisecondsWithAFraction) {
  auto s = ScanSummaryDto::from(fixture_report());
  EXPECT_TRUE(s.skipped_roots.empty());
  // The conversion leaves this list empty, so whoever builds a summary has to add the skipped
  // roots afterwards.
  s.skipped_roots.push_back(fixture_skipped());
  golden::expect_matches("ScanSummaryDto", json_of(s));
  const auto text = common::json::write_lossy(json_of(s));
  // The duration is a double, so 1500 must come out as 1500.0; the comma in the search text pins
  // the end of the number.
  EXPECT_NE(text.find("\"wall_ms\":1500.0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"missing\":1,\"skipped_roots\":[{"), std::string::npos) << text;

  // JSON has no form for NaN, so the lossy writer puts null in its place and still returns a
  // readable document.
  s.wall_ms = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(common::json::write_lossy(json_of(s)).find("\"wall_ms\":null"), std::string::npos);
}

// Comparing the whole text fixes the member order too, and shows that empty lists are written as
// [] and not as null.
TEST(ScanDto, GivenUpSummaryIsCancelledWithNothingCounted) {
  EXPECT_EQ(common::json::write_lossy(json_of(ScanSummaryDto::given_up())),
            R"({"scan_id":0,"projects_seen":0,"parsed":0,"skipped_unchanged":0,"failed":0,"cancelled":true,)"
            R"("issues":0,"wall_ms":0.0,"missing":0,"skipped_roots":[],"left_out":[],"sample_folder_files":0})");
}

TEST(ScanDto, EveryEventFormTagsFirst) {
  auto summary = ScanSummaryDto::from(fixture_report());
  // The first part of each pair is both the expected type word and the end of the golden file's
  // name, as in ScanEvent.queued.
  const std::vector<std::pair<std::string, ScanEvent>> cases = {
      {"queued", ScanEvent{ScanEvent::Queued{}}},
      {"progress", ScanEvent{ScanEvent::Progress{"parse", 3, 9, "Night Drive Project", 1}}},
      {"done", ScanEvent{ScanEvent::Done{summary}}},
      {"cancelled", ScanEvent{ScanEvent::Cancelled{ScanSummaryDto::given_up()}}},
      {"failed", ScanEvent::failed(AppError::roots_unreachable({fixture_skipped()}))},
  };
  for (const auto& [tag, event] : cases) {
    const auto j = json_of(event);
    // Looks at the first member in written order, so a type placed after the payload fails here
    // even though a lookup by name would still find it.
    EXPECT_EQ(j.begin().key(), "type");
    EXPECT_EQ(j["type"], tag);
    golden::expect_matches("ScanEvent." + tag, j);
  }
}

TEST(ScanDto, FailedCarriesSkippedRootsOnlyForUnreachableRoots) {
  const auto unreachable = ScanEvent::failed(AppError::roots_unreachable({fixture_skipped()}));
  const auto& f = std::get<ScanEvent::Failed>(unreachable.value);
  EXPECT_EQ(f.kind, "roots_unreachable");
  ASSERT_EQ(f.skipped_roots.size(), 1u);

  // An error of another kind still writes skipped_roots, as an empty list, so the failed form has
  // the same members either way.
  const auto other = ScanEvent::failed(AppError::invalid("no roots to scan"));
  EXPECT_EQ(common::json::write_lossy(json_of(other)),
            R"({"type":"failed","kind":"invalid","message":"no roots to scan","skipped_roots":[]})");
}

// The temporary folder plays the part of the place where drives are mounted. Only Here/Projects is
// created, so a root under Gone counts as being on a drive that is not connected, and the drive's
// name is the first folder below the mount place.
TEST(ScanDto, RootShowsDisconnectedDrivesAndRefusedReading) {
  testing_support::TempDir volumes;
  volumes.mkdir("Here/Projects");
  const std::vector<std::string> refused = {(volumes / "Gone/Music").string(), "/srv/presets", "/srv/samples"};
  using library::query::RootKind;
  struct Case {
    library::query::RootRow row;
    std::optional<std::string> drive;
    bool refused;
  };
  // All but the Here root are in the refused list, yet the presets row expects false, so the
  // answer depends on the root's kind as well as on the list.
  const std::vector<Case> cases = {
      {{(volumes / "Gone/Music").string(), RootKind::projects, true, 1700000000}, "Gone", true},
      {{(volumes / "Here/Projects").string(), RootKind::samples, false, std::nullopt}, std::nullopt, false},
      {{"/srv/presets", RootKind::presets, true, std::nullopt}, std::nullopt, false},  // presets are never refused
      {{"/srv/samples", RootKind::samples, true, std::nullopt}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto d = RootDto::from(c.row, refused, volumes.path());
    EXPECT_EQ(d.path, c.row.path);
    EXPECT_EQ(d.drive_not_connected, c.drive) << c.row.path;
    EXPECT_EQ(d.read_refused, c.refused) << c.row.path;
    EXPECT_EQ(d.last_scan_at, c.row.last_scan_at);
  }
  auto fixture = RootDto::from(cases[0].row, refused, volumes.path());
  // The temporary path differs from run to run, so a fixed one replaces it before the golden
  // comparison.
  fixture.path = "/Volumes/Gone/Music";
  golden::expect_matches("RootDto", json_of(fixture));
}

// Checks two round trips for each kind, through its word and through the library's own enum, so
// neither mapping can change on one side only.
TEST(ScanDto, RootKindWordsReadBackExactly) {
  for (auto k : {RootKindDto::Projects, RootKindDto::Samples, RootKindDto::Presets, RootKindDto::Plugins}) {
    EXPECT_EQ(parse_root_kind(to_string(k)), k);
    EXPECT_EQ(root_kind_dto(to_library(k)), k);
  }
  // Words are matched with their case, and neither a capital nor an empty text falls back to a
  // default kind.
  EXPECT_EQ(parse_root_kind("Projects"), std::nullopt);
  EXPECT_EQ(parse_root_kind(""), std::nullopt);
}

TEST(ScanDto, DefaultFolderIsEnabledUnlessSwitchedOff) {
  library::default_folders::DefaultFolder f;
  f.id = "plugins.vst3.user";
  f.path = "/home/u/.vst3";
  f.place = "~/.vst3";
  f.scope = library::default_folders::Scope::User;
  f.exists = true;
  f.kind = library::default_folders::Kind::Plugins;
  f.role = library::default_folders::Role::Vst3;
  // The list holds ids of folders switched off. An id belonging to another folder leaves this one
  // enabled; its own id, further down, disables it.
  const std::vector<std::string> off = {"racks.user-library"};
  const auto on = DefaultFolderDto::from(f, off);
  EXPECT_TRUE(on.enabled);
  golden::expect_matches("DefaultFolderDto", json_of(on));
  const std::vector<std::string> off2 = {"plugins.vst3.user"};
  EXPECT_FALSE(DefaultFolderDto::from(f, off2).enabled);

  // Changes role, kind and scope together to reach words the golden file above does not use,
  // including one of two parts, user_library.
  f.role = library::default_folders::Role::UserLibrary;
  f.kind = library::default_folders::Kind::Presets;
  f.scope = library::default_folders::Scope::System;
  const auto j = json_of(DefaultFolderDto::from(f, off));
  EXPECT_EQ(j["role"], "user_library");
  EXPECT_EQ(j["kind"], "presets");
  EXPECT_EQ(j["scope"], "system");
}

TEST(ScanDto, FolderPreviewAndBackgroundStatus) {
  golden::expect_matches("FolderPreviewDto",
                         json_of(FolderPreviewDto{"/Volumes/Drive/Music/Projects", "Projects", "Drive ▸ Music ▸ Projects",
                                                  true, 14}));
  background::BackgroundStatus::Snapshot s;
  // A snapshot nobody has touched reads as idle, and a pass that never ran is null, not time 0.
  EXPECT_EQ(common::json::write_lossy(json_of(BackgroundStatusDto::from(s))),
            R"({"watching":false,"state":"idle","pending":0,"last_pass_at":null,"presences_changed":0})");
  s.watching = true;
  s.state = background::State::Settling;
  s.pending = 3;
  s.last_pass_at = 1700000000;
  s.presences_changed = 2;
  golden::expect_matches("BackgroundStatusDto", json_of(BackgroundStatusDto::from(s)));
  EXPECT_EQ(json_of(ScanIntensityDto::Low), "low");
  EXPECT_EQ(parse_scan_intensity("normal"), ScanIntensityDto::Normal);
  EXPECT_EQ(parse_scan_intensity("high"), std::nullopt);
}

}  // namespace
