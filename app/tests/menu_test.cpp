/*
 * Checks the menu bar and the links configuration through plain return values, with no real
 * window. Help entries, the assembled bar and the renaming of menu ids are compared directly,
 * while a full build goes through a shell that records the bar it is handed. The links cases write
 * small TOML texts, parse them against fixed invite prefixes, and compare the start of each error.
 */
#include "quorvelle_app_lib/menu.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvelle_app_lib::menu;

const InvitePrefixes kPrefixes{"https://inv.example/", "https://chat.example.com/invite/"};

// All three keys are written even when empty, so a missing or unknown key needs a hand-written
// text. Nothing is escaped: a backslash in an argument reaches the TOML parser as an escape.
std::string toml(std::string_view support, std::string_view website = "", std::string_view discord = "") {
  return "[links]\nsupport = \"" + std::string(support) + "\"\nwebsite = \"" + std::string(website) +
         "\"\ndiscord_invite = \"" + std::string(discord) + "\"\n";
}

// Keeps a copy of the last bar set; an empty optional means that no bar was ever handed over.
struct RecordingShell : MenuShell {
  std::optional<MenuBar> bar;
  std::expected<void, std::string> set_menu_bar(const MenuBar& b) override {
    bar = b;
    return {};
  }
};

std::vector<std::string> ids(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<std::string> out;
  for (const auto& [id, title] : items) out.push_back(id);
  return out;
}

TEST(Menu, HelpItemsFollowTheLinks) {
  using V = std::vector<std::string>;
  // The first flag governs two entries, keyboard_shortcuts and open_website: four ids without it,
  // six with it.
  EXPECT_EQ(ids(help_items(false, true)), (V{"take_tour", "report_bug", "contact_support", "join_discord"}));
  EXPECT_EQ(ids(help_items(true, true)), (V{"take_tour", "keyboard_shortcuts", "report_bug", "contact_support",
                                            "join_discord", "open_website"}));
  const auto bar = menu_bar("Quorvelle", false, false);
  // The fixed indexes below are read only once the size is known, so a shorter bar fails here
  // instead of being read past its end.
  ASSERT_EQ(bar.size(), 6u);
  const auto& help = bar.back();
  EXPECT_EQ(help.role, Role::Help);
  ASSERT_EQ(help.items.size(), 4u);
  // The separator counts as an item, so report_bug stands at index 2 here but at index 1 in the
  // first list above.
  EXPECT_EQ(help.items[1].kind, Item::Kind::Separator);
  EXPECT_EQ(help.items[2].id, "report_bug");
  EXPECT_EQ(bar[4].role, Role::Window);
  EXPECT_EQ(bar[0].title, "Quorvelle");
  EXPECT_EQ(bar[3].items[4], Item::custom("toggle_sidebar", "Toggle Sidebar", "Alt+CmdOrCtrl+S"));
}

TEST(Menu, CompiledDefaultsGiveTheReducedHelpMenu) {
  RecordingShell shell;
  ASSERT_TRUE(build(shell, "Quorvelle"));
  ASSERT_TRUE(shell.bar);
  // A build sets no link by default: a configuration with none, not a broken one.
  ASSERT_TRUE(LinksConfig::committed().has_value()) << LinksConfig::committed().error();
  EXPECT_EQ(shell.bar->back().items.size(), 4u);
}

TEST(Menu, FindIsSentAsSearch) {
  // Only "find" changes its name; "search" maps to itself, so both reach the same event.
  EXPECT_EQ(event_id("find"), "search");
  EXPECT_EQ(event_id("search"), "search");
  EXPECT_EQ(event_id("view_plugins"), "view_plugins");
}

TEST(Links, Validation) {
  struct Case {
    std::string text;
    std::optional<std::string> error;  // start of the error, none when valid
  };
  const Case cases[] = {
      {toml("https://"), "links.toml: [links] support must be an https:// address \u2014 \"https://\""},
      {toml("https://x"), std::nullopt},
      {toml(""), std::nullopt},  // a build with no link at all
      {toml("", "https://a.com"), "links.toml: [links] support must be an https:// address"},
      {toml("mailto:a"), "links.toml: [links] support must be an https:// address"},
      {toml("mailto:a@b.c"), std::nullopt},
      {toml("https://x", "https://a b.c"), "links.toml: [links] website must be empty or an https:// address \u2014 \"https://a b.c\""},
      {toml("https://x", "http://a.com"), "links.toml: [links] website must be empty or"},
      {toml("https://x", "https://a.com"), std::nullopt},
      {toml("https://x", "", "https://inv.example/abc-D1"), std::nullopt},
      {toml("https://x", "", "https://chat.example.com/invite/q"), std::nullopt},
      {toml("https://x", "", "https://inv.example/a_b"),
       "links.toml: [links] discord_invite must be empty or a Discord invite (https://inv.example/\u2026 or "
       "https://chat.example.com/invite/\u2026) \u2014 \"https://inv.example/a_b\""},
      {toml("https://x", "", "https://inv.example/ab/"), "links.toml: [links] discord_invite"},
      {toml("https://x", "", "https://inv.example/"), "links.toml: [links] discord_invite"},
      {"[links]\nwebsite = \"\"\n", "links.toml: missing field `support`"},
      {"[links]\nsupport = \"https://x\"\nextra = \"\"\n", "links.toml: unknown field `extra`"},
      {"[links]\nsupport = 5\n", "links.toml: invalid type"},
      {"[links\n", "links.toml: "},
      {toml("https://x\\u0007"), "links.toml: [links] support must be an https:// address \u2014 \"https://x\\u{7}\""},
  };
  for (const auto& c : cases) {
    const auto r = LinksConfig::parse(c.text, kPrefixes);
    if (!c.error) {
      // The streamed error is evaluated only when the check fails, which is when the result holds
      // one.
      EXPECT_TRUE(r.has_value()) << c.text << " -> " << r.error();
    } else {
      // Must stop the test here: reading error() from a result that holds a value is undefined.
      ASSERT_FALSE(r.has_value()) << c.text;
      // Only the start is compared, so a case may leave out the quoted value or the parser's own
      // wording.
      EXPECT_TRUE(r.error().starts_with(*c.error)) << r.error();
    }
  }
}

}  // namespace
