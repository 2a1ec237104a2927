#pragma once
// The tags Ableton Live keeps for files in its browser: keywords and colour
// labels, read from the tag files of the "Ableton Folder Info" folder beside
// the tagged files.

#include <optional>
#include <string>
#include <string_view>

namespace sample_analysis::livetags {

// One keyword as Live writes it: segments separated by "|" (Drums|Kick).
struct Keyword {
  std::string text;

  // The second segment (between the first "|" and the next one or the end);
  // none without a "|". Points into `text`.
  std::optional<std::string_view> tag() const;

  friend bool operator==(const Keyword&, const Keyword&) = default;
};

}  // namespace sample_analysis::livetags
