#pragma once
// Roles of plug-ins by name. Live's browser and our file index often know a
// plug-in only by its name, so the catalogue records each plug-in's role
// under a normalised form of its name, and of its name without a version,
// and the library fills in the roles it lacks from here.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

struct PluginRoleTable {
  // One audio class a VST3 bundle declares in its moduleinfo.json.
  struct VST3Class {
    std::string name;
    std::string classID;  // as written in the file; empty when absent
    ItemRole role;
    bool operator==(const VST3Class&) const = default;
  };

  // The longest name, in Unicode scalars, that `capped` lets through.
  static constexpr std::size_t maxNameLength = 256;

  // Role key → role. A key that holds `instrument` keeps it; any other role
  // is replaced by the one added last.
  std::map<std::string, ItemRole, std::less<>> byName;

  // Records the role under the name's role key and its family's (the name
  // without its version). A name without letters or numbers records nothing.
  void add(std::string_view name, ItemRole role);
  // The role recorded for the name, else for its family.
  std::optional<ItemRole> role(std::string_view name) const;
  // A library item's role: its own when it is not a plug-in; else the one
  // recorded for its name, or for its name without a role suffix such as
  // " (Stereo)" or " FX" (the latter two always give `effect`).
  std::optional<ItemRole> role(const LaunchItem& item) const;
  // The list with the absent roles of plug-in items filled in where the
  // table knows them; nothing else changes.
  std::vector<LaunchItem> applying(const std::vector<LaunchItem>& items) const;
  bool isEmpty() const { return byName.empty(); }

  // Case and diacritics folded (widths kept), then only letters and numbers:
  // "Bass-Line 2" and "bassline2" share the key "bassline2".
  static std::string roleKey(std::string_view name);

  // The first maxNameLength scalars of a UTF-8 text (a character of several
  // scalars may be split), or the text unchanged when it is not longer.
  static std::string capped(std::string_view text);
  // The text without a trailing version number ("Bassline_V1.0" →
  // "Bassline"); a trailing line break stays.
  static std::string withoutVersion(std::string_view text);

  // The audio classes a moduleinfo.json declares, in file order. The file
  // may hold whole-line comments and trailing commas; anything unreadable
  // gives no classes.
  static std::vector<VST3Class> vst3Classes(std::string_view moduleInfo);
  static std::vector<std::pair<std::string, ItemRole>> vst3Roles(std::string_view moduleInfo);

  bool operator==(const PluginRoleTable&) const = default;

 private:
  static std::u32string stripVersion(std::u32string_view body);
  static bool isLineBreak(char32_t scalar);

  std::map<std::string, ItemRole, std::less<>> byFamily;
};

}  // namespace ZuvirCore
