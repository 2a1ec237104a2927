// Transfer objects of settings, the health check, updates, the wheel link, the
// rack catalogue, rack installs, Serum copies and plug-in update pages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "golden.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/catalogue.hpp"
#include "quorvelle_app_lib/dto/chains.hpp"
#include "quorvelle_app_lib/dto/settings.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dto;
using common::json::Value;
using golden::json_of;

// Unwraps the result unchecked, so the text must be JSON that the strict reader accepts. Input
// that is meant to fail at that stage has to call read_strict directly.
Value parse(const char* text) { return *common::json::read_strict(text); }

// The running total of suggestions (5) and the figure for the last run (4) differ on purpose of
// the check: mixing up the two members would change the golden text.
BounceDiagnosticsDto bounce_counters() {
  BounceDiagnosticsDto b;
  b.on = true;
  b.live_log = LiveLogStateDto::Drifting;
  b.live_folder = "/Users/ada/Music/Live Recordings";
  b.bounces = 41;
  b.unlinked = 6;
  b.missing = 2;
  b.pending = 1;
  b.folders = 2;
  b.last_caught_at = 1765900000;
  b.match_last_run_at = 1765903600;
  b.match_linked = 12;
  b.match_suggested_last_run = 4;
  b.match_no_match = 3;
  b.match_online_only = 1;
  b.suggested = 5;
  b.rejected = 2;
  b.learned_from = 9;
  b.model_version = 3;
  return b;
}

// Sets members by name and nests the bounce counters, so the health check's golden file covers
// both objects at once.
DoctorDto doctor() {
  DoctorDto d;
  d.db_path = "/Users/ada/Library/Application Support/Quorvelle/library.db";
  d.db_exists = true;
  d.db_size_bytes = 48234496;
  d.live_resources_dir = "/Applications/Ableton Live 12 Suite.app/Contents/App-Resources";
  d.live_apps = {LiveAppDto{"Ableton Live 12 Suite", "/Applications/Ableton Live 12 Suite.app", "12.1.5"}};
  d.plugin_scan_db = "/Users/ada/Library/Application Support/Ableton/Live Database/Live-plugins-1.db";
  d.catalog_entries = 214;
  d.catalog_notes = {"2 plug-in bundles without a version"};
  d.candidate_roots = {"/Applications", "/Users/ada/Applications"};
  d.user_library = "/Users/ada/Music/Ableton/User Library";
  d.user_library_source = "Library.cfg (Live 12.1.5)";
  d.user_library_exists = true;
  d.bounce_watch = bounce_counters();
  return d;
}

// A golden file is named after its type; where a type has several forms, a dot and the form's tag
// follow. Many objects here are built by position, so inserting or moving a member in a header
// means revisiting these initialisers as well as the golden files.
TEST(SettingsDto, GoldenForms) {
  SettingsDto s;
  s.ableton_app = "/Applications/Ableton Live 12 Suite.app";
  s.scan_jobs = 4;
  s.scan_intensity = ScanIntensityDto::Low;
  s.download_fetches = DownloadFetchesDto::Folders;
  s.bounce_watch = true;
  s.crate_dig_sounds = true;
  s.crate_dig_style = CrateDigStyleDto::Cinematic;
  golden::expect_matches("SettingsDto", json_of(s));
  golden::expect_matches("DoctorDto", json_of(doctor()));
  // The two notices carry different data: a move has a folder and a time, opening in place has
  // only a folder. Each needs its own golden file.
  golden::expect_matches("AdoptionNoticeDto.moved",
                         json_of(AdoptionNoticeDto{AdoptionNoticeDto::Moved{"/Users/ada/Music/OldLibrary", 1765000000}}));
  golden::expect_matches("AdoptionNoticeDto.opened_in_place",
                         json_of(AdoptionNoticeDto{AdoptionNoticeDto::OpenedInPlace{"/Volumes/Studio/Library"}}));
  golden::expect_matches("UpdateCheckDto", json_of(UpdateCheckDto{UpdateStateDto::Available, "1.4.0", "1.5.0",
                                                                  "Faster scans.", std::nullopt, 1765900000,
                                                                  std::nullopt}));
  golden::expect_matches("UpdateStatusDto", json_of(UpdateStatusDto{"1.4.0", true, std::nullopt, "14.0"}));
  golden::expect_matches("UpdateInstallDto", json_of(UpdateInstallDto{UpdateFailureDto::Signature}));
  // One entry for each form listed. The tag only selects the golden file; the form itself comes
  // from the struct placed in the event.
  const std::vector<std::pair<std::string, UpdateEventDto>> updates = {
      {"started", {UpdateEventDto::Started{"1.5.0"}}},
      {"downloading", {UpdateEventDto::Downloading{1048576, 52428800}}},
      {"installing", {UpdateEventDto::Installing{}}},
      {"relaunching", {UpdateEventDto::Relaunching{}}},
  };
  for (const auto& [tag, e] : updates) golden::expect_matches("UpdateEventDto." + tag, json_of(e));

  // Reused in the status event below, so the same values are checked both alone and nested in an
  // event.
  const ZuvirStatusDto status{ZuvirAvailabilityDto::Available, true, "1.2.0", true, false, std::nullopt};
  golden::expect_matches("ZuvirStatusDto", json_of(status));
  // Every kind receives the same path, so the golden files record what each kind does with it and
  // differ for no other reason.
  for (const auto& [tag, kind] : std::vector<std::pair<std::string, ZuvirOpenDto::Kind>>{
           {"docking", ZuvirOpenDto::Kind::Docking},
           {"needs_macos14", ZuvirOpenDto::Kind::NeedsMacos14},
           {"move_first", ZuvirOpenDto::Kind::MoveFirst},
           {"missing", ZuvirOpenDto::Kind::Missing},
           {"not_mac", ZuvirOpenDto::Kind::NotMac},
           {"no_answer", ZuvirOpenDto::Kind::NoAnswer},
           {"stood_down", ZuvirOpenDto::Kind::StoodDown}})
    golden::expect_matches("ZuvirOpenDto." + tag, json_of(ZuvirOpenDto{kind, "/Applications/Other Copy.app"}));
  const std::vector<std::pair<std::string, ZuvirEventDto>> events = {
      {"docked", {ZuvirEventDto::Docked{ZuvirWindowDto::Library}}},
      {"undocked", {ZuvirEventDto::Undocked{"window closed"}}},
      {"status", {ZuvirEventDto::Status{status}}},
      {"lost", {ZuvirEventDto::Lost{}}},
  };
  for (const auto& [tag, e] : events) golden::expect_matches("ZuvirEventDto." + tag, json_of(e));
  // Mixes whole numbers with 16.5 because the members are floating point; a change to integers
  // would lose the half.
  golden::expect_matches("ZuvirDockDto", json_of(ZuvirDockDto{16, 16.5, 16, 54}));
}

TEST(SettingsDto, WritingEdgeForms) {
  // A server that gives no length, a bare-string reply, and a number that is
  // not finite.
  EXPECT_EQ(common::json::write_lossy(json_of(UpdateEventDto{UpdateEventDto::Downloading{10, std::nullopt}})),
            R"({"type":"downloading","done":10,"total":null})");
  EXPECT_EQ(common::json::write_lossy(json_of(FolderAccessDto::Off)), R"("off")");
  // The three ordinary numbers show that whole values keep a .0, and that one value that cannot be
  // written leaves its neighbours untouched.
  EXPECT_EQ(common::json::write_lossy(json_of(ZuvirDockDto{std::nan(""), 1, 2, 3})),
            R"({"left":null,"right":1.0,"bottom":2.0,"top_offset":3.0})");
  // Unless the wheel program is available, only the availability is told.
  ZuvirStatusDto absent;
  // Only the availability is set. Running stays a plain false, while the version and the three
  // members after it become null, so a reader can tell unknown from no.
  absent.availability = ZuvirAvailabilityDto::NeedsMacos14;
  EXPECT_EQ(common::json::write_lossy(json_of(absent)),
            R"({"availability":"needs_macos14","running":false,"version":null,"accessibility":null,)"
            R"("setup_done":null,"stand_down":null})");
}

TEST(SettingsDto, DoctorIndentedInsideTheReport) {
  DoctorDto d;
  d.db_path = "/tmp/library.db";
  d.user_library_source = "default location";
  d.catalog_notes = {"one"};
  // Unlike write_lossy, this writer returns a result that can be empty, which is why it is
  // asserted before being unwrapped.
  const auto text = common::json::write(json_of(d), common::json::Layout::Indented);
  ASSERT_TRUE(text);
  // Compares the raw text, so indentation and line breaks count here. The parsed comparison after
  // it ignores layout and looks at the content alone.
  golden::expect_text("DoctorDto.indented.txt", *text);
  // The same members in the same order as the compact reply.
  EXPECT_EQ(*common::json::read_strict(*text), json_of(d));
}

TEST(SettingsDto, ArgumentReading) {
  using dispatch::ArgType;
  // Each row pairs a reader with a JSON argument and says whether the reader should accept it. The
  // text is valid JSON in every row, so a refusal comes from the reader and not from parsing.
  struct Case {
    const char* what;
    dispatch::DtoReader reader;
    const char* arg;
    bool taken;
  };
  // An enumeration reader is made from a word list, which lets these types share one reading rule
  // instead of each having a reader of its own.
  const auto ask = dispatch::enumeration(update_ask_words());
  const auto docs = dispatch::enumeration(docs_page_words());
  const auto help = dispatch::enumeration(help_link_words());
  // A record may arrive as an object, where unknown keys are ignored, or as an array in member
  // order. A missing member is refused in both forms, and the text "16" does not pass for a
  // number. A word may arrive bare or as the single key of an object whose value is null, and its
  // case must match.
  const std::vector<Case> cases = {
      {"dock with an extra key", ZuvirDockDto::read_arg,
       R"({"left":16,"right":16.5,"bottom":16,"top_offset":54,"extra":true})", true},
      {"dock as four numbers", ZuvirDockDto::read_arg, "[16,16.5,16,54]", true},
      {"dock without top_offset", ZuvirDockDto::read_arg, R"({"left":16,"right":16.5,"bottom":16})", false},
      {"dock as three numbers", ZuvirDockDto::read_arg, "[16,16.5,16]", false},
      {"dock with a text", ZuvirDockDto::read_arg, R"({"left":"16","right":1,"bottom":1,"top_offset":1})", false},
      {"ask", ask, R"("manual")", true},
      {"ask as a one-key object", ask, R"({"launch":null})", true},
      {"ask in capitals", ask, R"("Manual")", false},
      {"docs page", docs, R"("keyboard_shortcuts")", true},
      {"help link", help, R"("discord")", true},
      {"unknown help link", help, R"("shop")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reader(parse(c.arg)).has_value(), c.taken) << c.what;

  // Reading takes two steps: read_arg checks the JSON and returns an accepted value, then from_arg
  // builds the object from it. Pass from_arg only what read_arg has returned, since the checks
  // happen in the first step.
  const auto read = ZuvirDockDto::read_arg(parse(R"({"left":16,"right":16.5,"bottom":16,"top_offset":54})"));
  const auto dock = ZuvirDockDto::from_arg(*read);
  EXPECT_EQ(dock.right, 16.5);
  EXPECT_EQ(dock.top_offset, 54);
  // The error text is part of what is checked: it quotes the value received and names the expected
  // type, so renaming the type alters the message.
  EXPECT_EQ(ZuvirDockDto::read_arg(parse(R"("top")")).error(),
            R"(invalid type: string "top", expected struct ZuvirDockDto)");
  EXPECT_EQ(parse_zuvir_window("library"), ZuvirWindowDto::Library);
  // The word docked is an event tag, not a window, so it must not be read as one.
  EXPECT_EQ(parse_zuvir_window("docked"), std::nullopt);
}

// Records version 2, while item() offers version 3, so the pair describes an installed rack older
// than the listed one. It is also used on its own for a rack that is no longer listed.
CatalogueInstallStateDto install_state() {
  return {"warm-tape-bus", 2, "/Users/ada/Music/Quorvelle/Collections/Mixing/Warm Tape Bus.adg", "collections",
          false, false, true, std::vector<std::string>{"Quorvelle Collections", "Mixing"}, false};
}

// Fills nearly every member, nested lists included, so that the items golden file shows the full
// shape. Counts such as devices and chains are set by hand and are not worked out from the
// diagram.
CatalogueItemDto item() {
  CatalogueItemDto i;
  i.id = "warm-tape-bus";
  i.version = 3;
  i.title = "Warm Tape Bus";
  i.description = "Glue and saturation for drum buses.";
  i.category = "mixing";
  i.category_title = "Mixing";
  i.tags = {"drums", "saturation"};
  i.kind = "audio-effect-rack";
  i.changelog = "Softer knee on the compressor.";
  i.published_at = "2026-12-10T09:00:00Z";
  i.updated_at = "2026-12-12T09:00:00Z";
  i.is_new = true;
  // The rack names a VST3 plug-in, but the formats found are AU and VST2, hence OtherFormat. The
  // counter on the following line is 1 to agree with this single entry.
  i.plugins = {CataloguePluginDto{"VST3:5653544644626468", "Decapitator", "Soundtoys", "VST3",
                                  CatalogueHaveDto::OtherFormat, {"AU", "VST2"}, true}};
  i.plugins_other_format = 1;
  i.live = {"12.1", "12.1.5", CatalogueLiveFitDto::Fits};
  i.has_cover = true;
  i.previews = {{"Dry and wet", 24}};
  i.size = 18432;
  i.devices = 4;
  i.chains = 2;
  // One device type serves every kind, and each kind fills only its own members: a Live device has
  // a class and a name, a plug-in here has just its key.
  CatalogueDeviceDto reverb;
  reverb.device = CatalogueDeviceDto::Kind::Live;
  reverb.device_class = "Reverb";
  reverb.name = "Reverb";
  CatalogueDeviceDto plugin;
  plugin.device = CatalogueDeviceDto::Kind::Plugin;
  plugin.key = "VST3:5653544644626468";
  CatalogueDeviceDto inner;
  inner.device = CatalogueDeviceDto::Kind::Rack;
  inner.kind = "audio-effect-rack";
  // A rack holds lanes, and lanes hold devices again, so the type is recursive. This inner lane
  // takes a copy of the reverb.
  inner.chains = {CatalogueLaneDto{"Parallel", {reverb}}};
  // The outer lane has no name and lists all four kinds; the last device is left at its defaults
  // and counts as unknown. The inner rack must be complete before this line, because it is copied
  // into the lane.
  i.diagram = CatalogueDiagramDto{{CatalogueLaneDto{std::nullopt, {reverb, plugin, inner, CatalogueDeviceDto{}}}}};
  i.license = "standard";
  i.license_text = "Use in your own music.";
  i.installed = install_state();
  return i;
}

// Shared by the status and the refresh golden files, so a change to these values affects both.
CatalogueStatusDto ready_status() {
  return {CatalogueStateDto::Ready, "production", false, 42, "2026-12-15T08:00:00Z", 1765900000, 18, 3, 1};
}

TEST(CatalogueDto, GoldenForms) {
  CatalogueItemsDto items;
  // The category's count of 1 matches the one item added below; it is given here, not counted.
  items.categories = {{"mixing", "Mixing", 1, "Buses and masters.", true}};
  items.items = {item()};
  items.featured = CatalogueFeaturedDto{"This week", "Fresh racks", {"warm-tape-bus"}};
  items.has_banner = true;
  items.no_longer_listed = {install_state()};
  golden::expect_matches("CatalogueItemsDto", json_of(items));
  golden::expect_matches("CatalogueCoverDto", json_of(CatalogueCoverDto{"warm-tape-bus", "cover-3f2a.jpg"}));
  golden::expect_matches("CatalogueMediaDto", json_of(CatalogueMediaDto{"preview-9c1e.m4a"}));
  golden::expect_matches("CatalogueStatusDto", json_of(ready_status()));
  // Has both a message and a detail. The form without a detail is checked in the next test,
  // because that member is then left out altogether.
  golden::expect_matches("CatalogueRefreshDto",
                         json_of(CatalogueRefreshDto{CatalogueOutcomeDto::Kept, "The catalogue could not be reached.",
                                                     "connection refused", true, ready_status()}));
  golden::expect_matches("CatalogueSettingsDto",
                         json_of(CatalogueSettingsDto{CatalogueInstallToDto::Folder, "/Users/ada/Racks", true,
                                                      std::nullopt, true, "/Users/ada/Music/Quorvelle/Collections",
                                                      CatalogueOnInstallDto::Ask, true, false}));
  golden::expect_matches("CatalogueTargetDto",
                         json_of(CatalogueTargetDto{CatalogueInstallToDto::Collections,
                                                    "/Users/ada/Music/Quorvelle/Collections", true, false, 3, 2,
                                                    CatalogueInLiveDto{CatalogueInLiveStateDto::Listed, "12.1.5",
                                                                       {"Quorvelle Collections"}},
                                                    CatalogueGuideDto::Confirmed}));
  golden::expect_matches("CatalogueInstalledDto",
                         json_of(CatalogueInstalledDto{"warm-tape-bus", "/Users/ada/Racks/Warm Tape Bus 2.adg",
                                                       "Warm Tape Bus 2.adg", true, "folder", std::nullopt, true}));
  golden::expect_matches("CatalogueUpdatedDto",
                         json_of(CatalogueUpdatedDto{CatalogueUpdateKindDto::BesideYours, "/Users/ada/Racks/Warm Tape Bus 2.adg",
                                                     "/Users/ada/Racks/Warm Tape Bus.adg"}));
  golden::expect_matches("CatalogueRemovedDto", json_of(CatalogueRemovedDto{}));
  // The two lists hold different ids, so exchanging them would change the golden text.
  golden::expect_matches("CatalogueAutoUpdatedDto", json_of(CatalogueAutoUpdatedDto{{"warm-tape-bus"}, {"sub-drive"}}));
  golden::expect_matches("CatalogueInstalledChainDto",
                         json_of(CatalogueInstalledChainDto{"warm-tape-bus", "Warm Tape Bus",
                                                            "/Users/ada/Racks/Warm Tape Bus.adg", "changed"}));
  // The order of members written here is also the order in which the array form of this type is
  // read, so moving a member changes what callers may send.
  golden::expect_matches("CatalogueSettingsInputDto",
                         json_of(CatalogueSettingsInputDto{CatalogueInstallToDto::UserLibrary, std::nullopt, true,
                                                           std::nullopt, true, CatalogueOnInstallDto::Add, false, true}));
}

TEST(CatalogueDto, RefreshLeavesOutOnlyAMissingDetail) {
  // The message and the detail are both missing, but they are written differently: the message
  // stays as null, while the detail's key disappears. Code that reads the reply has to cope with
  // both.
  const auto ok = json_of(CatalogueRefreshDto{CatalogueOutcomeDto::Updated, std::nullopt, std::nullopt, false, {}});
  EXPECT_FALSE(ok.contains("detail"));
  EXPECT_TRUE(ok["message"].is_null());
  golden::expect_matches("CatalogueRefreshDto.no_detail", ok);
  // Everything else is written even when empty.
  const auto empty = json_of(CatalogueItemsDto{});
  // Empty lists stay as [] and a missing feature is null, so a reader can rely on all five keys
  // being there.
  EXPECT_EQ(common::json::write_lossy(empty),
            R"({"categories":[],"items":[],"featured":null,"has_banner":false,"no_longer_listed":[]})");
  // A default device writes nothing but its kind; the members that belong to other kinds are
  // dropped, not set to null.
  EXPECT_EQ(common::json::write_lossy(json_of(CatalogueDeviceDto{})), R"({"device":"unknown"})");
}

TEST(CatalogueDto, ArgumentReading) {
  const auto answer = dispatch::enumeration(catalogue_guide_answer_words());
  const auto reason = dispatch::enumeration(catalogue_refresh_reason_words());
  // As in the settings test, but a row may also fail before its reader is called, when the text
  // itself is refused.
  struct Case {
    const char* what;
    dispatch::DtoReader reader;
    const char* arg;
    bool taken;
  };
  // Left without its closing brace so that two arguments can be made from it: one closed as it
  // stands, one with an extra theme key added first.
  const char* settings =
      R"({"install_to":"user_library","sort_by_category":true,"connect":true,"on_install":"ask",)"
      R"("reveal_after_download":false,"auto_update":false)";
  // The rows keep bare pointers into this string and the next, so both must outlive the loop and
  // stay unchanged after c_str() is taken.
  const std::string full = std::string(settings) + "}";
  const std::string themed = std::string(settings) + R"(,"theme":"dark"})";
  // The two folder members may be left out, but auto_update may not. The word confirmed is refused
  // as an answer although the catalogue's guide state has a value of that name: answers have a
  // word list of their own.
  const std::vector<Case> cases = {
      {"settings, folders left out", CatalogueSettingsInputDto::read_arg, full.c_str(), true},
      {"settings with an unknown key", CatalogueSettingsInputDto::read_arg, themed.c_str(), true},
      {"settings without auto_update", CatalogueSettingsInputDto::read_arg,
       R"({"install_to":"user_library","sort_by_category":true,"connect":true,"on_install":"ask","reveal_after_download":false})",
       false},
      {"settings with a word in capitals", CatalogueSettingsInputDto::read_arg,
       R"({"install_to":"User_library","sort_by_category":true,"connect":true,"on_install":"ask","reveal_after_download":false,"auto_update":false})",
       false},
      {"settings with a repeated key", CatalogueSettingsInputDto::read_arg,
       R"({"install_to":"folder","install_to":"folder","sort_by_category":true,"connect":true,"on_install":"ask","reveal_after_download":false,"auto_update":false})",
       false},
      {"settings as eight values", CatalogueSettingsInputDto::read_arg,
       R"(["folder","/Users/ada/Racks",false,null,true,{"download":null},true,false])", true},
      {"answer", answer, R"("done")", true},
      {"answer as a one-key object", answer, R"({"done":null})", true},
      {"answer confirmed", answer, R"("confirmed")", false},
      {"refresh reason", reason, R"("page")", true},
      {"refresh reason unknown", reason, R"("timer")", false},
  };
  for (const auto& c : cases) {
    // A repeated key is refused by the strict reader before any record sees it.
    const auto v = common::json::read_strict(c.arg);
    // The order of the two conditions matters: the reader runs only if parsing gave a value, so
    // the row with the repeated key never unwraps an empty result.
    EXPECT_EQ(v.has_value() && c.reader(*v).has_value(), c.taken) << c.what;
  }
  // Eight values in member order, one of them the object form of a word, {"download":null}. This
  // shows that the one-key form also works inside a record, and that the null in fourth place
  // becomes an empty downloads folder.
  const auto s = CatalogueSettingsInputDto::from_arg(
      *CatalogueSettingsInputDto::read_arg(parse(R"(["folder","/Users/ada/Racks",false,null,true,{"download":null},true,false])")));
  EXPECT_EQ(s.install_to, CatalogueInstallToDto::Folder);
  EXPECT_EQ(s.folder, "/Users/ada/Racks");
  EXPECT_EQ(s.downloads_folder, std::nullopt);
  EXPECT_EQ(s.on_install, CatalogueOnInstallDto::Download);
  EXPECT_TRUE(s.reveal_after_download);
}

// The objects build on each other: the plan takes its folder from the Serum folders and its
// options from the copy options, and the report takes its folder from the plan. Keep the
// statements in this order.
TEST(ChainsDto, GoldenForms) {
  golden::expect_matches("ChainInstallTargetDto",
                         json_of(ChainInstallTargetDto{std::nullopt, "Racks", "/Users/ada/Music/Ableton/User Library"}));
  SerumFoldersDto folders;
  folders.folders = {{"serum2", "/Users/ada/Documents/Serum 2 Presets", "prefs", 812},
                     {"serum1", "/Users/ada/Documents/Xfer/Serum Presets", "s1_link", 1290}};
  folders.notes = {"serum1_prefs_unreadable"};
  folders.cloud_only = 4;
  folders.copy_folder = "/Users/ada/Documents/Serum 2 Presets/Quorvelle";
  folders.copy_folder_exists = true;
  folders.copies = 40;
  folders.copies_changed = 1;
  folders.copied_ever = true;
  folders.keep_up_to_date = true;
  golden::expect_matches("SerumFoldersDto", json_of(folders));
  // Writes one entry of the list by itself, so the shape of an entry is pinned apart from the
  // object around it.
  golden::expect_matches("SerumFolderDto", json_of(folders.folders[0]));
  const SerumCopyOptionsDto options{50, true, true};
  golden::expect_matches("SerumCopyOptionsDto", json_of(options));
  SerumCopyPlanDto plan;
  plan.found = true;
  plan.serum = "serum2";
  // Must be set before the report below, which unwraps this optional without a check.
  plan.folder = folders.copy_folder;
  plan.folder_parts = {"Documents", "Serum 2 Presets", "Quorvelle"};
  plan.by_tag_allowed = true;
  plan.serum2 = 31;
  plan.serum1 = 12;
  plan.missing = 2;
  plan.already = 7;
  // In this fixture 31, 12 and 7 add up to the 50 given here, with the 2 missing ones outside the
  // sum. Nothing calculates it, so change these numbers together.
  plan.count = 50;
  plan.options = options;
  golden::expect_matches("SerumCopyPlanDto", json_of(plan));
  // The reason contains curly quotes, so the golden file also fixes how text outside ASCII is
  // written.
  golden::expect_matches("SerumCopyReportDto",
                         json_of(SerumCopyReportDto{*plan.folder, plan.folder_parts, 36, 7, 2, 0, 1, 1,
                                                    {{"Reese Bass", "Quorvelle couldn't read or write “Reese Bass.fxp”."}}}));
  golden::expect_matches("SerumCopyFailureDto", json_of(SerumCopyFailureDto{"Reese Bass", "The file is locked."}));
  golden::expect_matches("PluginUpdateTargetDto",
                         json_of(PluginUpdateTargetDto{"url", "Soundtoys downloads", "https://example.com/downloads",
                                                       std::nullopt}));
}

// The count is an optional 32-bit unsigned number, so both its limits and the difference between
// no count and a count of 0 have to survive reading.
TEST(ChainsDto, CopyOptionsReading) {
  struct Case {
    const char* arg;
    bool taken;
    std::optional<std::uint32_t> count;
  };
  // A missing count and a null one both mean no count, while 0 is kept as 0. The largest value,
  // 4294967295, is taken; one more is refused instead of wrapping round to 0, and -1 is refused
  // too. The text "10" is not converted, and leaving out keep_up_to_date fails because only the
  // count is optional.
  const std::vector<Case> cases = {
      {R"({"by_tag":true,"keep_up_to_date":true})", true, std::nullopt},
      {R"({"count":null,"by_tag":true,"keep_up_to_date":true})", true, std::nullopt},
      {R"({"count":0,"by_tag":false,"keep_up_to_date":false})", true, 0},
      {R"({"count":4294967295,"by_tag":false,"keep_up_to_date":false})", true, 4294967295u},
      {"[10,false,true]", true, 10},
      {R"({"count":10,"by_tag":false})", false, {}},
      {R"({"count":-1,"by_tag":false,"keep_up_to_date":false})", false, {}},
      {R"({"count":4294967296,"by_tag":false,"keep_up_to_date":false})", false, {}},
      {R"({"count":"10","by_tag":false,"keep_up_to_date":false})", false, {}},
  };
  for (const auto& c : cases) {
    const auto r = SerumCopyOptionsDto::read_arg(parse(c.arg));
    // Asserted, not just expected: if the outcome is wrong, the test ends at this row and names
    // its argument.
    ASSERT_EQ(r.has_value(), c.taken) << c.arg;
    // A refused row has no value to unwrap, so its count in the table is only a filler and is not
    // compared.
    if (r) {
      EXPECT_EQ(SerumCopyOptionsDto::from_arg(*r).count, c.count) << c.arg;
    }
  }
}

}  // namespace
