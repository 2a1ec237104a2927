#pragma once
// The wheel's own catalogue of the installed plug-ins: their roles, their
// bundles, the display name of each plug-in, and lookups from the codes and
// class ids that preset files carry to the plug-in they belong to. A plain
// value: whoever holds a copy owns it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/PluginRoleTable.hpp"
#include "ZuvirCore/PresetHeader.hpp"

namespace ZuvirCore {

class PluginCatalog {
 public:
  // The formats the catalogue tells apart (its own, not a library item's).
  struct Format {
    enum Value : std::uint8_t { au, vst2, vst3 };
    static constexpr std::array<Value, 3> allCases{au, vst2, vst3};
    constexpr Format(Value v = au) : value(v) {}
    constexpr operator Value() const { return value; }
    std::string_view rawValue() const;
    static std::optional<Format> fromRaw(std::string_view raw);
    Value value;
  };

  struct Named {
    std::string name;  // display name
    std::optional<ItemRole> role;
    bool operator==(const Named&) const = default;
    auto operator<=>(const Named& other) const {
      if (const auto c = name <=> other.name; c != 0) return c;
      return role.transform([](ItemRole r) { return static_cast<int>(r.value); }) <=>
             other.role.transform([](ItemRole r) { return static_cast<int>(r.value); });
    }
  };

  PluginRoleTable roles;
  PluginBundles bundles;

  // Name key → the display name the catalogue knows the plug-in by (the
  // first cleaned name remembered for that key).
  const std::map<std::string, std::string, std::less<>>& display() const { return display_; }
  // The display names remembered per format.
  const std::map<Format::Value, std::set<std::string, std::less<>>>& names() const { return names_; }
  bool isEmpty() const { return display_.empty(); }

  void addAU(std::string_view name, std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer,
             std::optional<ItemRole> role);
  void addVST3(std::string_view name, std::string_view classID, std::optional<ItemRole> role);
  void addPlugin(std::string_view name, Format format, std::optional<ItemRole> role);
  // Takes the Audio Unit roles the bundle scan collected, where the role
  // table knows nothing of the name yet.
  void addBundleRoles();

  // The display name known for a name, else the name cleaned.
  std::string canonical(std::string_view name) const;
  // The plug-in a preset header names: by class id, exact Audio Unit codes,
  // maker and code, then the code alone when it names one plug-in.
  std::optional<Named> plugin(const PresetHeader& header) const;

  // Cut to 256 scalars, trimmed, one of "_x64", " x64", " (x64)", "-x64" removed.
  static std::string clean(std::string_view name);
  // Records the name for the format; its display name, or empty when the
  // name has no letters or numbers (nothing is stored then).
  std::string remember(std::string_view name, Format format);

  bool operator==(const PluginCatalog&) const = default;

 private:
  std::map<std::string, std::string, std::less<>> display_;
  std::map<Format::Value, std::set<std::string, std::less<>>> names_;
  std::map<std::string, Named, std::less<>> auExact_;
  std::map<std::string, Named, std::less<>> byMakerCode_;
  std::map<std::string, std::set<Named>, std::less<>> byCode_;
  std::map<std::string, Named, std::less<>> byClassID_;
};

}  // namespace ZuvirCore
