// The Serum copy commands: folder status, the copy plan with its count text,
// the copy itself, and how a copy's errors reach the interface.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>

#include "golden.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/commands/serum.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace sf = library::serum_folder;
namespace sc = library::serum_copy;
using namespace quorvelle_app_lib;
using commands::serum::folder_parts;
using testing_support::TempDir;

// Runs the status, plan and copy commands against a temporary library database and preset folders
// made for each test. The located folders are passed in as an argument, so results do not depend
// on what is installed on the machine. Helpers and commands each get the database by its path and
// share state through that file: a copy stores its options there, and a later plan asked without a
// count reads them back. The closing tests check path splitting and error conversion without a
// database.
sf::SerumFolder folder_of(const fs::path& presets_dir, sf::SerumVersion v) {
  return {presets_dir.parent_path(), presets_dir, v, sf::FoundFrom::default_};
}

// Members initialise in declaration order, and later ones use earlier ones: dir must come first,
// and s2 and s1 must come before both.
struct SerumCommands : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  fs::path s2 = dir.mkdir("Serum 2 Presets/Presets");
  fs::path s1 = dir.mkdir("Serum Presets/Presets");
  fs::path sources = dir.mkdir("sources");
  sf::SerumFolders both{{}, folder_of(s2, sf::SerumVersion::serum2), folder_of(s1, sf::SerumVersion::serum1)};
  // Runs on across calls to preset(), so project ids and root paths never repeat within a test.
  // Calls for 3, 2 and 1 projects take ids 1 to 3, 4 to 5, and 6.
  std::int64_t next_project = 1;

  // A fatal failure here keeps the test body from running against a database that could not be
  // opened.
  void SetUp() override { ASSERT_TRUE(library::Library::open(db)); }

  // A used Serum preset whose file exists, used by `projects` projects.
  void preset(std::int64_t id, const std::string& name, const std::string& family, int projects) {
    // Any family other than "serum2" is written as a Serum 1 preset with the .fxp extension.
    const auto ext = family == "serum2" ? ".SerumPreset" : ".fxp";
    const fs::path file = sources / (name + ext);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // row points at it. The name follows the format's leading bytes, which gives presets with
    // different names different contents: "Reese Bass" becomes "XferJsonReese Bass".
    std::ofstream(file, std::ios::binary) << (family == "serum2" ? "XferJson" : "CcnK") << name;
    auto lib = library::Library::open(db);
    auto& c = lib->conn();
    SQLite::Statement ins(c,
                          "INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, "
                          "plugin_family, resolved_path) VALUES (?1, ?2, ?3, 'plugin', 'unknown', 'state', 0.9, ?4, ?5)");
    ins.bind(1, static_cast<int64_t>(id));
    // The family is part of the identity, so the same name can exist once for each Serum version.
    ins.bind(2, "plugin:" + family + ":" + name);
    ins.bind(3, name);
    ins.bind(4, family);
    ins.bind(5, file.string());
    ins.exec();
    for (int i = 0; i < projects; ++i) {
      const auto pid = next_project++;
      SQLite::Statement p(c,
                          "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime) "
                          "VALUES (?1, ?2, 'p', 'ok', 0, '0.1.0', 0)");
      p.bind(1, static_cast<int64_t>(pid));
      p.bind(2, "/p/" + std::to_string(pid));
      p.exec();
      // Device index 0 can be used throughout because each use belongs to a project of its own.
      SQLite::Statement u(c, "INSERT INTO preset_uses(preset_id, project_id, device_idx, recorded_path) VALUES (?1, ?2, 0, ?3)");
      u.bind(1, static_cast<int64_t>(id));
      u.bind(2, static_cast<int64_t>(pid));
      u.bind(3, file.string());
      u.exec();
    }
  }
  // The assertion leaves only this helper, so the calling test goes on after a failure. The handle
  // closes on return, before the command under test opens the file.
  void set(std::string_view key, std::string_view value) {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(library::query::set_meta(*lib, key, value));
  }
};

TEST_F(SerumCommands, NoSerumOnThisMachine) {
  const sf::SerumFolders none;
  const auto status = commands::serum::serum_folders_status_core(db, none);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->folders.empty());
  EXPECT_EQ(status->copy_folder, std::nullopt);
  EXPECT_FALSE(status->copy_folder_exists);
  // The counts are unsigned and cannot cancel out, so one sum checks all three.
  EXPECT_EQ(status->copies + status->copies_changed + status->copies_gone, 0u);
  EXPECT_EQ(status->copy_refused, std::nullopt);
  EXPECT_FALSE(status->copied_ever);
  EXPECT_TRUE(status->keep_up_to_date);

  const auto plan = commands::serum::serum_copy_plan_core(db, none, std::nullopt);
  ASSERT_TRUE(plan);
  // A missing Serum is an ordinary answer for the plan, with found false and no refusal, while the
  // copy below fails with an error.
  EXPECT_FALSE(plan->found);
  EXPECT_EQ(plan->serum, std::nullopt);
  EXPECT_TRUE(plan->folder_parts.empty());
  EXPECT_FALSE(plan->by_tag_allowed);
  EXPECT_EQ(plan->refused, std::nullopt);
  // A fresh library's stored options.
  EXPECT_EQ(plan->options.count, 50u);
  EXPECT_TRUE(plan->options.by_tag);
  EXPECT_TRUE(plan->options.keep_up_to_date);

  const auto copy = commands::serum::serum_copy_core(db, none, {std::nullopt, true, true});
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind(), "invalid");
  EXPECT_EQ(copy.error().message(), "Serum's preset folder was not found on this computer");
}

TEST_F(SerumCommands, CountText) {
  struct Case {
    const char* text;
    bool taken;
    std::optional<std::uint32_t> count;
  };
  // Accepted text is lowercase "all" or a positive number with at most one plus sign, up to
  // 4294967295, the largest 32-bit value; one more is refused rather than wrapped. "0" is refused
  // here, although a copy request takes a count of 0 as all.
  const std::vector<Case> cases = {
      {"0", false, {}},   {"-1", false, {}},   {" 25", false, {}},  {"All", false, {}},
      {"", false, {}},    {"4294967296", false, {}}, {"25 ", false, {}}, {"++2", false, {}},
      {"+25", true, 25},  {"25", true, 25},    {"all", true, std::nullopt}, {"4294967295", true, 4294967295u},
  };
  for (const auto& c : cases) {
    const auto plan = commands::serum::serum_copy_plan_core(db, both, std::string(c.text));
    ASSERT_EQ(plan.has_value(), c.taken) << c.text;
    if (plan) {
      EXPECT_EQ(plan->count, c.count) << c.text;
    } else {
      EXPECT_EQ(plan.error().kind(), "invalid");
      // The message quotes the text untrimmed, so " 25" keeps its space.
      EXPECT_EQ(plan.error().message(), std::string("unknown count \"") + c.text + "\"");
    }
  }
}

TEST_F(SerumCommands, CopyStoresItsOptionsForTheNextPlan) {
  preset(1, "Reese Bass", "serum2", 3);
  preset(2, "Glass Pad", "serum2", 2);
  preset(3, "Old Pluck", "serum1", 1);

  // A count of 0 copies all, and the next plan made without a count is for all.
  const auto all = commands::serum::serum_copy_core(db, both, {0, false, true});
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->copied, 3u);
  // The Serum 1 preset goes here too: with both versions found, the copies share one folder under
  // Serum 2.
  EXPECT_EQ(all->folder, (s2 / "Quorvelle").string());
  // The parts start at Serum's own folder, leaving out the temporary directory above it.
  EXPECT_EQ(all->folder_parts, (std::vector<std::string>{"Serum 2 Presets", "Presets", "Quorvelle"}));
  const auto after_all = commands::serum::serum_copy_plan_core(db, both, std::nullopt);
  ASSERT_TRUE(after_all);
  EXPECT_EQ(after_all->count, std::nullopt);
  EXPECT_EQ(after_all->options.count, std::nullopt);
  EXPECT_FALSE(after_all->options.by_tag);
  EXPECT_EQ(after_all->already, 3u);

  // A limit of 2 must replace the stored "all", or the next plan would still have no count.
  ASSERT_TRUE(commands::serum::serum_copy_core(db, both, {2, true, true}));
  EXPECT_EQ(commands::serum::serum_copy_plan_core(db, both, std::nullopt)->count, 2u);

  const auto status = commands::serum::serum_folders_status_core(db, both);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->copied_ever);
  EXPECT_TRUE(status->copy_folder_exists);
  EXPECT_EQ(status->copy_folder, (s2 / "Quorvelle").string());
  ASSERT_EQ(status->folders.size(), 2u);
  EXPECT_EQ(status->folders[0].serum, "serum2");
  EXPECT_EQ(status->folders[1].serum, "serum1");
  EXPECT_EQ(status->folders[0].found_from, "default");
}

TEST_F(SerumCommands, StoredSwitchesReadOnOnlyWhenMissing) {
  set("serum_copy_by_tag", "");
  const auto plan = commands::serum::serum_copy_plan_core(db, both, std::nullopt);
  ASSERT_TRUE(plan);
  // This key now has a row, so its value decides and the default of on no longer applies.
  EXPECT_FALSE(plan->options.by_tag);
  EXPECT_TRUE(plan->options.keep_up_to_date);
}

TEST_F(SerumCommands, WhichSerumReceivesTheCopies) {
  // Only Serum 1: no tag folders, Serum 2 presets wait for Serum 2.
  preset(1, "Reese Bass", "serum2", 2);
  const sf::SerumFolders only1{{}, std::nullopt, folder_of(s1, sf::SerumVersion::serum1)};
  const auto plan = commands::serum::serum_copy_plan_core(db, only1, std::string("all"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->serum, "serum1");
  EXPECT_FALSE(plan->by_tag_allowed);
  // The Serum 2 preset is counted as waiting and does not make the plan fail.
  EXPECT_EQ(plan->needs_serum2, 1u);

  // A refused Serum 2 folder refuses the destination even with Serum 1 found.
  sf::SerumFolders refused = only1;
  refused.notes.push_back({sf::LocateNote::Kind::folder_refused, sf::SerumVersion::serum2, std::nullopt});
  const auto status = commands::serum::serum_folders_status_core(db, refused);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->notes, std::vector<std::string>{"serum2_folder_refused"});
  EXPECT_NE(status->copy_refused, std::nullopt);
  const auto copy = commands::serum::serum_copy_core(db, refused, {std::nullopt, false, false});
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind(), "invalid");
  // Status and copy must give the same reason, so what is shown beforehand matches the failure.
  EXPECT_EQ(copy.error().message(), *status->copy_refused);
}

TEST_F(SerumCommands, ALinkedCopyFolderDoesNotCountAsThere) {
  const auto elsewhere = dir.mkdir("elsewhere");
  // The link leads to a real directory, so a check that followed links would report the folder as
  // there.
  fs::create_directory_symlink(elsewhere, s2 / "Quorvelle");
  const auto status = commands::serum::serum_folders_status_core(db, both);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->copy_folder, (s2 / "Quorvelle").string());
  EXPECT_FALSE(status->copy_folder_exists);
}

TEST(SerumFolderParts, PlainNamesOnly) {
  EXPECT_EQ(folder_parts("/Volumes/Q"), (std::vector<std::string>{"Volumes", "Q"}));
  // Dot segments are dropped, not resolved: ".." does not remove "b", so the parts cannot be
  // joined back into the same path.
  EXPECT_EQ(folder_parts("/a/./b/../c/"), (std::vector<std::string>{"a", "b", "c"}));
  // A byte that is not valid UTF-8 becomes U+FFFD, written as EF BF BD.
  EXPECT_EQ(folder_parts(std::string("/x/\xff")), (std::vector<std::string>{"x", "\xEF\xBF\xBD"}));
}

TEST(SerumCopyErrors, ReachTheInterfaceAsTheirKinds) {
  const std::string full = "/Users/ada/Documents/Serum 2 Presets/Presets/Quorvelle/Reese Bass.SerumPreset";
  struct Case {
    sc::CopyError error;
    std::string kind;
    // Left empty where the expected text is the error's own to_string().
    std::string message;
  };
  const std::vector<Case> cases = {
      {sc::CopyError::Io{full, std::make_error_code(std::errc::permission_denied)}, "serum_io",
       "Quorvelle couldn't read or write “Reese Bass.SerumPreset”."},
      {library::LibraryError::message("database is locked"), "", ""},
      {sc::CopyError::NotFound{}, "invalid", "Serum's preset folder was not found on this computer"},
      {sc::CopyError::InsideApp{}, "invalid", ""},
  };
  for (const auto& c : cases) {
    const auto e = commands::serum::to_app_error(c.error);
    // Library errors must get the kind that AppError gives them when built directly, so this row's
    // empty kind and message are never compared.
    if (std::holds_alternative<library::LibraryError>(c.error.value())) {
      EXPECT_EQ(e.kind(), AppError(library::LibraryError::message("database is locked")).kind());
      continue;
    }
    EXPECT_EQ(e.kind(), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(e.message(), c.message);
    } else {
      EXPECT_EQ(e.message(), c.error.to_string());
    }
  }
  const auto io = commands::serum::to_app_error(
      sc::CopyError::Io{full, std::make_error_code(std::errc::permission_denied)});
  // The message names only the file; the full path is kept for the detail.
  EXPECT_EQ(io.message().find("/Users"), std::string::npos);
  EXPECT_NE(io.detail().find(full), std::string::npos);
  golden::expect_text("AppError.serum_io.txt", io.to_json_text());
}

}  // namespace
