#pragma once
// The menu bar as data, the custom items of the Help menu, and the help links
// compiled into the program. The window shell turns the table into real menus;
// choosing a custom item emits its id to the interface.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvelle_app_lib::menu {

// Items the system or the window shell carries out by itself.
enum class SystemItem {
  About, Hide, HideOthers, ShowAll, Quit, CloseWindow,
  Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize,
};

struct Item {
  enum class Kind { Custom, System, Separator };
  Kind kind = Kind::Separator;
  std::string id;  // Custom only
  std::string title;  // Custom only
  std::optional<std::string> accelerator;  // shell syntax: "CmdOrCtrl+O", "Alt+CmdOrCtrl+S"
  SystemItem system = SystemItem::About;  // System only

  static Item custom(std::string id, std::string title, std::optional<std::string> accel = std::nullopt);
  static Item native(SystemItem s);
  static Item separator();
  bool operator==(const Item&) const = default;
};

// The shell's reserved submenu roles, so the system fills them in.
enum class Role { None, Window, Help };

struct Submenu {
  std::string title;
  Role role = Role::None;
  std::vector<Item> items;
  bool operator==(const Submenu&) const = default;
};

using MenuBar = std::vector<Submenu>;

// The custom Help items in order: (id, title).
std::vector<std::pair<std::string, std::string>> help_items(bool website, bool discord);

MenuBar menu_bar(std::string_view product_name, bool website, bool discord);

// What the window shell offers for installing the menu bar; a fake records it in tests.
class MenuShell {
 public:
  virtual ~MenuShell() = default;
  virtual std::expected<void, std::string> set_menu_bar(const MenuBar& bar) = 0;
};

// Builds the menu bar from the committed help links and hands it to the shell.
std::expected<void, std::string> build(MenuShell& shell, std::string_view product_name);

// The id the interface receives for a chosen item: "find" arrives as "search".
std::string event_id(std::string_view id);

struct Links {
  std::string support;
  std::string website;
  std::string discord_invite;
};

// The two accepted invite address prefixes (the short invite host's, and the
// main site's "/invite/" path). Empty prefixes accept no invite.
struct InvitePrefixes {
  std::string short_form;
  std::string main_form;
};
InvitePrefixes compiled_invite_prefixes();

class LinksConfig {
 public:
  Links links;

  static std::expected<LinksConfig, std::string> parse(std::string_view text);
  static std::expected<LinksConfig, std::string> parse(std::string_view text, const InvitePrefixes& prefixes);
  // The compiled links.toml, parsed once per process; the outcome is kept.
  static const std::expected<LinksConfig, std::string>& committed();
};

// The links.toml text compiled into this build.
std::string_view compiled_links_toml();

}  // namespace quorvelle_app_lib::menu
