#pragma once
// The one refusal of every writer into the producer's folders (playlist
// copies, rack installs, Serum copies) when a folder below the one the
// producer chose is a link: such a link may lead anywhere, so nothing is
// written through it. The writers reach their folders with
// platform::fs::FolderBelow, which never follows a link below its base.

#include <string>
#include <string_view>

namespace library::detail {

inline std::string through_link_text(std::string_view path) {
  return std::string(path) + " is a link \u2014 Quorvelle does not write through it";
}

}  // namespace library::detail
