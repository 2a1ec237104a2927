// Plug-in update pages, showing a plug-in's bundle, and the help links and
// documentation pages: what is opened, in which order sources are tried, and
// how a build without links refuses.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "golden.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/commands/plugins.hpp"
#include "quorvelle_app_lib/commands/shop.hpp"
#include "testing/fake_open.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::commands;
using testing_support::FakeOpen;
using testing_support::TempDir;

struct PluginPages : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  fs::path apps = dir.mkdir("Applications");

  // Opening creates the database, so the tables are there when plugin() inserts into them.
  void SetUp() override { ASSERT_TRUE(::library::Library::open(db)); }
  // Adds one row through its own library handle, closed again on return, and gives back the row id
  // that the commands take as plug-in id. Without a vendor the column is bound to NULL, which
  // differs from the blank text case.
  std::int64_t plugin(std::optional<std::string> vendor, std::optional<std::string> identifier = std::nullopt) {
    auto lib = ::library::Library::open(db);
    SQLite::Statement ins(lib->conn(),
                          "INSERT INTO plugins(dev_identifier, name, vendor, format) VALUES (?1, 'Synth', ?2, 'vst3')");
    // The counter moves on even when an identifier is given, since the argument of value_or is
    // evaluated either way. Rows without one get vst3:1, vst3:2 and so on, so they never share an
    // identifier.
    ins.bind(1, identifier.value_or("vst3:" + std::to_string(++made)));
    if (vendor) ins.bind(2, *vendor);
    else ins.bind(2);
    ins.exec();
    return lib->conn().getLastInsertRowid();
  }
  int made = 0;
};

TEST_F(PluginPages, UpdateSourcesInTheirOrder) {
  // iZotope's installers: Native Access first, then its own portal; Arturia's
  // one installer has two application paths.
  struct Case {
    const char* what;
    std::optional<std::string> vendor;
    std::vector<std::string> installed;
    std::string kind;
    std::string path;
  };
  // In the case where the first installer wins, the portal is created before Native Access, so the
  // result can't come from the order of creation.
  const std::vector<Case> cases = {
      {"no maker", std::nullopt, {}, "none", ""},
      {"blank maker", std::string("   "), {}, "none", ""},
      {"unknown maker", std::string("Nobody Audio"), {}, "none", ""},
      {"second installer present", std::string("iZotope, Inc."), {"iZotope Product Portal.app"}, "portal",
       "iZotope Product Portal.app"},
      {"first installer wins", std::string("iZotope"), {"iZotope Product Portal.app", "Native Access.app"}, "portal",
       "Native Access.app"},
      {"second path of one installer", std::string("Arturia"), {"Arturia Software Center.app"}, "portal",
       "Arturia Software Center.app"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that an installer left by an earlier case can't turn a later
    // one into a portal.
    TempDir place;
    for (const auto& a : c.installed) place.mkdir(a);
    const auto r = plugins::plugin_update_target_core(db, plugin(c.vendor), place.path());
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->kind, c.kind) << c.what;
    if (c.kind == "portal") {
      EXPECT_EQ(r->portal_app_path, (place / c.path).string()) << c.what;
      EXPECT_EQ(r->url, std::nullopt);
    } else {
      EXPECT_EQ(r->label, "No vendor page for this plugin") << c.what;
      EXPECT_EQ(r->portal_app_path, std::nullopt);
    }
  }
  // The loop has added six rows, so 999 matches none. An unknown id gives the "none" target here,
  // not an error.
  EXPECT_EQ(plugins::plugin_update_target_core(db, 999, apps)->kind, "none");

  // A maker with a downloads page and no installer on this machine.
  const std::array<std::string_view, 1> installers = {"arturia_software_center"};
  // Built by hand and passed straight in, so this part depends on neither a database row nor the
  // built-in list of makers.
  const plugin_db::vendors::Vendor maker{"m", "Maker Audio", {}, installers, "https://example.com/downloads"};
  const auto url = plugins::update_target_of(&maker, apps);
  EXPECT_EQ(url.kind, "url");
  EXPECT_EQ(url.label, "Maker Audio downloads");
  EXPECT_EQ(url.url, "https://example.com/downloads");
  // The same maker now gives a portal instead of its page: an installer that is present goes
  // before the downloads address. This one is found a folder deeper, under Arturia.
  dir.mkdir("Applications/Arturia/Arturia Software Center.app");
  const auto portal = plugins::update_target_of(&maker, apps);
  EXPECT_EQ(portal.label, "Open Arturia Software Center");
  EXPECT_EQ(portal.portal_app_path, (apps / "Arturia/Arturia Software Center.app").string());
}

TEST_F(PluginPages, OpeningTheSource) {
  FakeOpen open;
  // A maker's installer that is an application bundle cannot start here:
  // said plainly, and nothing is run for it.
  dir.mkdir("Applications/Native Access.app");
  const auto portal = plugins::open_update_target_core(db, plugin("Native Instruments"), apps);
  ASSERT_FALSE(portal);
  EXPECT_EQ(portal.error().kind(), "other");
  EXPECT_EQ(portal.error().message(), (apps / "Native Access.app").string() + " is not a program this computer can start");
  ASSERT_TRUE(plugins::open_url("https://example.com/downloads"));
  // The only recorded call is the address just opened. The refused bundle comes before it and
  // would have left an entry of its own had it been passed to the opener.
  EXPECT_EQ(open.calls(), "https://example.com/downloads\n---\n");

  const auto id = plugin("Nobody Audio");
  // What the lookup reports as a "none" target becomes an "invalid" error once the user asks to
  // open it.
  const auto none = plugins::open_update_target_core(db, id, apps);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), "invalid");
  EXPECT_EQ(none.error().message(), "no known update source for plugin " + std::to_string(id));

  // The command's own text with how the opener ended; its words go to the app log.
  struct Failure {
    int status;
    std::string words, message, logged;
  };
  // The user's message carries the exit status alone. The log gets the opener's words, or, when it
  // said nothing as in the second row, a line with the status in their place.
  const Failure failures[] = {
      {3, "xdg-open: no method available for opening mailto:help@example.com", "open exited with exit status: 3",
       "xdg-open: no method available for opening mailto:help@example.com"},
      {4, "", "open exited with exit status: 4", "xdg-open ended with exit status: 4"},
  };
  for (const auto& f : failures) {
    FakeOpen failing(f.status, f.words);
    ::testing::internal::CaptureStderr();
    const auto r = plugins::open_url("mailto:help@example.com");
    // Taken before the first ASSERT, which may leave the test: gtest allows one stderr capture at
    // a time, and an open one would break the next.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "other");
    EXPECT_EQ(r.error().message(), f.message);
    EXPECT_NE(logged.find(f.logged), std::string::npos) << logged;
    EXPECT_EQ(failing.calls(), "mailto:help@example.com\n---\n");
  }
}

TEST_F(PluginPages, BundleOfAPlugin) {
  plugin_db::catalog::PluginCatalog catalog;
  const auto bundle = dir.mkdir("Plug-Ins/VST3/Synth.vst3");
  catalog.push({.dev_identifier = "vst3:a", .name = "Synth", .location = bundle.string()});
  // A location of spaces only counts as no location, so this entry is refused in the loop below.
  catalog.push({.dev_identifier = "vst3:blank", .name = "Blank", .location = "  "});
  EXPECT_EQ(plugins::plugin_bundle_core(db, catalog, plugin("x", "vst3:a")), bundle.string());
  // Three ways to have no bundle, all with the same message: a blank location, an identifier the
  // catalogue lacks, and an id without a row.
  for (const auto id : {plugin("x", "vst3:blank"), plugin("x", "vst3:unknown"), std::int64_t{999}}) {
    const auto r = plugins::plugin_bundle_core(db, catalog, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Quorvelle doesn't know where this plugin is installed.");
  }
}

shop::Config links(const char* toml) { return menu::LinksConfig::parse(toml); }

TEST(HelpLinks, DocumentationPages) {
  const auto set = links("[links]\nsupport = \"mailto:help@example.com\"\nwebsite = \"https://example.com///\"\n"
                         "discord_invite = \"\"\n");
  ASSERT_TRUE(set) << set.error();
  // All three slashes at the end of the website are dropped before "/docs/" is added, so the
  // address has a single slash there.
  EXPECT_EQ(shop::docs_url(set, dto::DocsPageDto::KeyboardShortcuts), "https://example.com/docs/keyboard-shortcuts");
  EXPECT_EQ(shop::docs_url(set, dto::DocsPageDto::Collections), "https://example.com/docs/collections");

  // No website: refused without a log line. Unreadable: one log line per call.
  const auto none = links("[links]\nsupport = \"mailto:help@example.com\"\nwebsite = \"\"\ndiscord_invite = \"\"\n");
  ASSERT_TRUE(none) << none.error();
  ::testing::internal::CaptureStderr();
  const auto refused = shop::docs_url(none, dto::DocsPageDto::Collections);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), "invalid");
  // The refusal names a website only when the build has one to name.
  EXPECT_EQ(refused.error().message().find("Go to  "), std::string::npos);
  EXPECT_EQ(refused.error().message().find("Go to in"), std::string::npos);

  // A build that sets no link at all: nothing is broken and nothing is logged.
  const auto nothing = links("[links]\nsupport = \"\"\nwebsite = \"\"\ndiscord_invite = \"\"\n");
  ASSERT_TRUE(nothing) << nothing.error();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(shop::docs_url(nothing, dto::DocsPageDto::Collections).error().kind(), "invalid");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(shop::help_links(nothing).website);

  const shop::Config broken = std::unexpected(std::string("line 1: expected a table"));
  // Run twice to show that the log line comes with every call and not just the first; the count of
  // line breaks shows that it is one line each time.
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(shop::docs_url(broken, dto::DocsPageDto::Collections));
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("line 1: expected a table"), std::string::npos);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  }
}

TEST(HelpLinks, OpeningALink) {
  const auto set = links("[links]\nsupport = \"mailto:help@example.com\"\nwebsite = \"https://example.com/\"\n"
                         "discord_invite = \"\"\n");
  ASSERT_TRUE(set) << set.error();
  std::vector<std::string> opened;
  // Takes the place of the real opener and notes each address, so the test can tell a refusal from
  // an opening.
  const plugins::Opener record = [&](const std::string& a) -> std::expected<void, AppError> {
    opened.push_back(a);
    return {};
  };
  EXPECT_TRUE(shop::shop_open_core(set, dto::HelpLinkDto::Support, record));
  EXPECT_TRUE(shop::shop_open_core(set, dto::HelpLinkDto::Website, record));
  // Addresses are passed on as written: the website keeps its final slash here, unlike in
  // docs_url.
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:help@example.com", "https://example.com/"}));
  const auto discord = shop::shop_open_core(set, dto::HelpLinkDto::Discord, record);
  ASSERT_FALSE(discord);
  EXPECT_EQ(discord.error().kind(), "invalid");
  EXPECT_EQ(discord.error().message().find("Go to  "), std::string::npos);

  const shop::Config broken = std::unexpected(std::string("line 1: expected a table"));
  const auto other = shop::shop_open_core(broken, dto::HelpLinkDto::Support, record);
  ASSERT_FALSE(other);
  // An unreadable configuration is "other", while a link that is merely not set is "invalid".
  EXPECT_EQ(other.error().kind(), "other");
  // Still the two from before, so neither refusal reached the opener.
  EXPECT_EQ(opened.size(), 2u);
}

TEST(HelpLinks, WhichLinksTheBuildSets) {
  struct Case {
    shop::Config config;
    dto::HelpLinksDto expected;
  };
  const std::vector<Case> cases = {
      {links("[links]\nsupport = \"mailto:a@example.com\"\nwebsite = \"https://example.com\"\n"
             "discord_invite = \"\"\n"),
       {true, true, false}},
      {links("[links]\nsupport = \"mailto:a@example.com\"\nwebsite = \"\"\ndiscord_invite = \"\"\n"),
       {true, false, false}},
      {std::unexpected(std::string("unreadable")), {false, false, false}},
  };
  for (const auto& c : cases) {
    // Lets through only the error that was put in on purpose. A mistake in the TOML of the first
    // two cases stops the test here with its own message.
    ASSERT_TRUE(c.config || c.config.error() == "unreadable") << c.config.error();
    const auto got = shop::help_links(c.config);
    // Compared through their JSON forms, so the type needs no equality operator of its own.
    EXPECT_EQ(golden::json_of(got), golden::json_of(c.expected));
  }
  golden::expect_matches("HelpLinksDto", golden::json_of(dto::HelpLinksDto{true, true, false}));
}

}  // namespace
