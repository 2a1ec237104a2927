/*
 * Builds the menu bar as plain data, hands it to a shell, and reads the links that decide which
 * Help items appear. `build` takes the committed links, parsed once per process, reduces them to
 * two flags and passes these to `menu_bar`, which gets its Help entries from `help_items`. Parsing
 * checks the document's structure first and the link values after, and stops at the first problem
 * with a message. Links that fail to parse only leave their Help items out; the menu is still
 * built.
 */
#include "quorvelle_app_lib/menu.hpp"

#include <toml++/toml.h>

#include <fmt/format.h>

#include <mutex>

#include "common/text.hpp"
#include "links_toml.hpp"

namespace quorvelle_app_lib::menu {

Item Item::custom(std::string id, std::string title, std::optional<std::string> accel) {
  Item i;
  i.kind = Kind::Custom;
  i.id = std::move(id);
  i.title = std::move(title);
  i.accelerator = std::move(accel);
  return i;
}
Item Item::native(SystemItem s) {
  Item i;
  i.kind = Kind::System;
  i.system = s;
  return i;
}
// Relies on a default-constructed `Item` being a separator, so the default kind must stay that.
Item Item::separator() { return Item{}; }

// Returns id and title pairs in display order. With both flags off three entries remain: the tour,
// the bug report and support.
std::vector<std::pair<std::string, std::string>> help_items(bool website, bool discord) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("take_tour", "Take the Tour");
  if (website) out.emplace_back("keyboard_shortcuts", "Keyboard Shortcuts");
  out.emplace_back("report_bug", "Report a Bug\u2026");
  out.emplace_back("contact_support", "Contact Support\u2026");
  if (discord) out.emplace_back("join_discord", "Join the Discord");
  if (website) out.emplace_back("open_website", "Quorvelle Website");
  return out;
}

MenuBar menu_bar(std::string_view product_name, bool website, bool discord) {
  using S = SystemItem;
  MenuBar bar;
  bar.push_back({std::string(product_name), Role::None,
                 {Item::native(S::About), Item::separator(), Item::custom("settings", "Settings\u2026", "CmdOrCtrl+,"),
                  Item::separator(), Item::native(S::Hide), Item::native(S::HideOthers), Item::native(S::ShowAll),
                  Item::separator(), Item::native(S::Quit)}});
  bar.push_back({"File", Role::None,
                 {Item::custom("add_folder", "Add Folder\u2026", "CmdOrCtrl+O"),
                  Item::custom("open_selected", "Open in Live", "CmdOrCtrl+Down"), Item::separator(),
                  Item::native(S::CloseWindow)}});
  bar.push_back({"Edit", Role::None,
                 {Item::native(S::Undo), Item::native(S::Redo), Item::separator(), Item::native(S::Cut),
                  Item::native(S::Copy), Item::native(S::Paste), Item::native(S::SelectAll), Item::separator(),
                  Item::custom("find", "Find\u2026", "CmdOrCtrl+F")}});
  bar.push_back({"View", Role::None,
                 {Item::custom("view_projects", "Projects", "CmdOrCtrl+1"),
                  Item::custom("view_plugins", "Plugins", "CmdOrCtrl+2"),
                  Item::custom("view_samples", "Samples", "CmdOrCtrl+3"), Item::separator(),
                  Item::custom("toggle_sidebar", "Toggle Sidebar", "Alt+CmdOrCtrl+S"),
                  Item::custom("toggle_inspector", "Toggle Inspector", "CmdOrCtrl+I"), Item::separator(),
                  Item::custom("search", "Search\u2026", "CmdOrCtrl+K")}});
  bar.push_back({"Window", Role::Window,
                 {Item::native(S::Minimize), Item::native(S::Maximize), Item::separator(),
                  Item::native(S::CloseWindow)}});
  Submenu help{"Help", Role::Help, {}};
  for (auto& [id, title] : help_items(website, discord)) {
    // The line between the guides and the contact entries hangs on this id; renaming it in
    // `help_items` alone would lose the separator. Without a website the tour stands alone above
    // it.
    if (id == "report_bug") help.items.push_back(Item::separator());
    help.items.push_back(Item::custom(id, title));
  }
  bar.push_back(std::move(help));
  return bar;
}

std::expected<void, std::string> build(MenuShell& shell, std::string_view product_name) {
  // Holds either the links or a parse error. An error turns both flags off and is not passed on;
  // the error `build` can return comes from the shell.
  const auto& config = LinksConfig::committed();
  const bool website = config && !config->links.website.empty();
  const bool discord = config && !config->links.discord_invite.empty();
  return shell.set_menu_bar(menu_bar(product_name, website, discord));
}

// Find and Search are two menu items with their own shortcuts, but both are reported as "search".
// Other ids pass through unchanged.
std::string event_id(std::string_view id) { return id == "find" ? std::string("search") : std::string(id); }

InvitePrefixes compiled_invite_prefixes() {
  return {std::string(generated::kDiscordShortPrefix), std::string(generated::kDiscordMainPrefix)};
}

std::string_view compiled_links_toml() { return generated::kLinksToml; }

namespace {

// Refuses control characters (up to U+001F, and U+007F to U+009F) and white space, judged by code
// point rather than byte. `next_code_point` moves `pos` on, which ends the loop. Empty text
// passes, so callers check the length themselves.
bool clean_text(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = common::text::next_code_point(s, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || common::text::is_white_space(c)) return false;
  }
  return true;
}

std::string label(std::string_view key) { return fmt::format("[links] {}", key); }

// Accepts a prefix followed by a code of at least one ASCII letter, digit or hyphen. With a prefix
// "p/", "p/ab-1" passes, while "p/" and "p/ab/1" do not. A failed code only moves on to the other
// prefix, as one may be the beginning of the other.
bool invite_ok(std::string_view v, const InvitePrefixes& p) {
  for (const std::string& prefix : {p.short_form, p.main_form}) {
    // Every string starts with an empty prefix, so without this skip an unset one would let any
    // bare word through as an invite.
    if (prefix.empty() || !v.starts_with(prefix)) continue;
    const std::string_view code = v.substr(prefix.size());
    if (code.empty()) continue;
    bool ok = true;
    for (const char c : code) {
      const auto u = static_cast<unsigned char>(c);
      // The bound keeps out bytes of 0x80 and above, which `isalnum` could accept in some locales;
      // the unsigned value matters because a negative `char` is undefined there.
      if (!(u < 0x80 && (std::isalnum(u) || c == '-'))) ok = false;
    }
    if (ok) return true;
  }
  return false;
}

}  // namespace

std::expected<LinksConfig, std::string> LinksConfig::parse(std::string_view text) {
  return parse(text, compiled_invite_prefixes());
}

std::expected<LinksConfig, std::string> LinksConfig::parse(std::string_view text, const InvitePrefixes& prefixes) {
  LinksConfig out;
  try {
    const toml::table doc = toml::parse(text);
    const toml::table* links = doc["links"].as_table();
    if (!links) {
      // `as_table` gives null both for a missing key and for one of another type; this tells the
      // two apart for the message.
      if (doc.contains("links")) return std::unexpected("links.toml: invalid type for `links`, expected a table");
      return std::unexpected("links.toml: missing field `links`");
    }
    bool have_support = false;
    for (const auto& [key, node] : *links) {
      const std::string_view k = key.str();
      std::string* slot = k == "support" ? &out.links.support
                          : k == "website" ? &out.links.website
                          : k == "discord_invite" ? &out.links.discord_invite
                                                  : nullptr;
      // An unknown key is an error, so a misspelt link is reported rather than silently dropped.
      // Only keys inside `links` are checked this way.
      if (!slot)
        return std::unexpected(fmt::format(
            "links.toml: unknown field `{}`, expected one of `support`, `website`, `discord_invite`", k));
      const auto* s = node.as_string();
      if (!s) return std::unexpected(fmt::format("links.toml: invalid type for `{}`, expected a string", k));
      *slot = s->get();
      // Notes that the key is present, whatever its value: `support` may be empty but not left
      // out, while the other two may be missing and then stay empty.
      if (k == "support") have_support = true;
    }
    if (!have_support) return std::unexpected("links.toml: missing field `support`");
  } catch (const toml::parse_error& e) {
    return std::unexpected(fmt::format("links.toml: {}", e.description()));
  }

  const auto& l = out.links;
  // A build that sets no link at all has none to offer; that is not broken.
  if (l.support.empty() && l.website.empty() && l.discord_invite.empty()) return out;
  if (!(l.support.size() >= 9 && (l.support.starts_with("https://") || l.support.starts_with("mailto:")) &&
        clean_text(l.support)))
    return std::unexpected(
        fmt::format("links.toml: {} must be an https:// address \u2014 {}", label("support"), common::text::quoted(l.support)));
  // The same bound as for support, written as more than 8: the bare scheme is refused.
  if (!(l.website.empty() || (l.website.size() > 8 && l.website.starts_with("https://") && clean_text(l.website))))
    return std::unexpected(fmt::format("links.toml: {} must be empty or {} \u2014 {}", label("website"),
                                       "an https:// address", common::text::quoted(l.website)));
  if (!(l.discord_invite.empty() || invite_ok(l.discord_invite, prefixes))) {
    const std::string form = fmt::format("a Discord invite ({}\u2026 or {}\u2026)", prefixes.short_form,
                                         prefixes.main_form);
    return std::unexpected(fmt::format("links.toml: {} must be empty or {} \u2014 {}", label("discord_invite"), form,
                                       common::text::quoted(l.discord_invite)));
  }
  return out;
}

const std::expected<LinksConfig, std::string>& LinksConfig::committed() {
  // Initialised on the first call, which C++ makes safe across threads. A failure is kept like a
  // success and not tried again, and the reference stays valid until the program's statics are
  // destroyed.
  static const std::expected<LinksConfig, std::string> config = parse(compiled_links_toml());
  return config;
}

}  // namespace quorvelle_app_lib::menu
