#pragma once
// The read-only catalogue of ready-made wheel pages: each catalogue wheel is
// an ordered list of jobs (one bubble each), each job lists the products
// that can do it, best first. Smart Fill picks from it what the user owns,
// and the library index takes roles from it for plug-ins nothing else
// describes.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

struct SmartCandidate {
  std::string name;  // as the library lists it; never blank
  std::string vendor;
  std::vector<std::string> aliases;
  bool stock = false;  // one of Live's own devices, matched by exact name
  std::vector<std::string> liveEditions;
  bool approximate = false;
  bool vendorMatch = false;  // only plug-ins whose maker is the vendor
  bool unverified = false;
  bool operator==(const SmartCandidate&) const = default;
};

struct SmartCategory {
  std::string key;
  std::string title;  // the filled bubble's text face
  std::optional<ItemRole> role;
  std::vector<SmartCandidate> candidates;  // best first
  bool operator==(const SmartCategory&) const = default;
};

struct SmartZuvirSpec {
  std::string key;    // stored as the smart key of a page filled from it
  std::string title;  // the name of such a page
  std::vector<SmartCategory> categories;  // category i fills bubble i
  bool operator==(const SmartZuvirSpec&) const = default;
};

struct SmartCatalog {
  std::vector<SmartZuvirSpec> wheels;  // file order, keys unique
  std::map<std::string, std::vector<std::string>> makerAliases;

  // Reads "smart-catalog.json" leniently: what cannot be read is left out,
  // and a document that is not a JSON object is the empty catalogue.
  static SmartCatalog decode(std::string_view bytes);
  // The catalogue among the program's resources; empty when there is none
  // or it cannot be read.
  static SmartCatalog loadBundled();
  static std::optional<std::filesystem::path> bundledURL();

  // The first wheel with exactly this key.
  std::optional<SmartZuvirSpec> zuvir(std::string_view key) const;

  bool operator==(const SmartCatalog&) const = default;
};

// Which roles the catalogue gives plug-ins, by plug-in name key.
struct CatalogRoleIndex {
  struct Entry {
    ItemRole role;
    // Normalised maker names the plug-in's maker must match; none when the
    // candidate takes any maker.
    std::optional<std::vector<std::string>> makers;
    bool operator==(const Entry&) const = default;
  };
  std::map<std::string, std::vector<Entry>> entries;

  explicit CatalogRoleIndex(const SmartCatalog& catalog);
};

}  // namespace ZuvirCore
