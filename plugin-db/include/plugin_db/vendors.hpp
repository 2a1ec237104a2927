#pragma once
// Plug-in makers and their installer applications, and the rules that
// recognise a maker from free text such as a plug-in's vendor field.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plugin_db::vendors {

struct Vendor {
  std::string_view id;
  std::string_view name;
  std::span<const std::string_view> aliases;     // lower-case spellings, tried in order
  std::span<const std::string_view> installers;  // installer ids, by preference
  std::string_view download_page;                // empty where no address is known
};

struct Installer {
  std::string_view id;
  std::string_view name;
  std::span<const std::string_view> app_paths;  // relative to the applications folder
};

struct NormalizedForms {
  std::string lowered{};  // trimmed, ASCII letters lower-cased
  std::string spaced{};   // runs of ASCII letters and digits joined by one blank
  std::string compact{};  // ASCII letters and digits only

  static NormalizedForms of(std::string_view text);
};

// Whole-word containment of `alias` in `haystack`.
bool matches_alias(std::string_view haystack, std::string_view alias);
// The maker a free text names, or null.
const Vendor* match_vendor(std::string_view text);
// The installer with this exact id, or null.
const Installer* portal(std::string_view installer_id);

std::span<const Vendor> all_vendors();
std::span<const Installer> all_installers();

}  // namespace plugin_db::vendors
