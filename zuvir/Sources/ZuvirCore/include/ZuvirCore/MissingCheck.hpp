#pragma once
// Items placed on the wheel whose ids the library no longer knows. An id is
// missing only when the library is complete enough to judge, holds no item
// with that id, and the part of the library the id comes from is scanned
// under the current settings.

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "ZuvirCore/SearchIndex.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace ZuvirCore {

struct MissingCheck {
  // The first components that library ids begin with.
  static const std::set<std::string, std::less<>>& knownRoots();
  // Whether the text before the first "/" (the whole id without one) is a
  // known root.
  static bool isUnderKnownRoot(std::string_view id);
  // Live connected and done scanning with its index loaded and complete,
  // and our file scan finished.
  static bool isReady(bool connected, bool liveScanning, bool liveIndexLoaded, bool liveIndexComplete,
                      bool fileScanFinished);
  // Whether the settings scan the part of the library the id comes from.
  static bool isCovered(std::string_view id, const ZuvirSettings& settings);
  // The placed ids the library lacks (`isKnown` false) from scanned parts;
  // none at all while the library is not ready.
  static std::set<std::string> missing(const ZuvirConfig& config, bool ready,
                                       const std::function<bool(const std::string&)>& isKnown);
  // A replacement from the library for a missing id: the best of five
  // search results for its kept name (or, without one, the name made from
  // the id) among items of the kind the id suggests, never the id itself.
  static std::optional<LaunchItem> suggestion(std::string_view id, const std::optional<std::string>& name,
                                              const SearchIndex& index);
  // A readable name from an id alone: its last piece, without the extension
  // when that is one of the scan's file types.
  static std::string fallbackName(std::string_view id);
};

}  // namespace ZuvirCore
