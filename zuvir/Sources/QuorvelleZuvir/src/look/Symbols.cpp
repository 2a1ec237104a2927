#include "QuorvelleZuvir/Symbols.hpp"

namespace QuorvelleZuvir::Symbols {

namespace {

struct Row {
  std::string_view name;
  Drawing drawing;
};

// Strokes have round ends half a stroke long, which gaps must outgrow.
// Circles as two half arcs: "M cx-r cy a r r 0 1 0 2r 0 a r r 0 1 0 -2r 0".
constexpr Row rows[] = {
    {"square.stack.3d.up", {"", "M12 3L21 7.5L12 12L3 7.5Z M3 12L12 16.5L21 12 M3 16.5L12 21L21 16.5"}},
    {"slider.horizontal.3",
     {"M5.5 6a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0Z M13.5 12a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0Z "
      "M7.5 18a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0Z",
      "M3 6H21 M3 12H21 M3 18H21"}},
    {"cube", {"", "M12 2.5L20.5 7V17L12 21.5L3.5 17V7Z M3.5 7L12 11.5L20.5 7 M12 11.5V21.5"}},
    {"circle.dashed",
     {"",
      "M20.34 13.66A8.5 8.5 0 0 1 19.07 16.72M16.72 19.07A8.5 8.5 0 0 1 13.66 20.34M10.34 20.34A8.5 8.5 0 0"
      " 1 7.28 19.07M4.93 16.72A8.5 8.5 0 0 1 3.66 13.66M3.66 10.34A8.5 8.5 0 0 1 4.93 7.28M7.28 4.93A8.5 8"
      ".5 0 0 1 10.34 3.66M13.66 3.66A8.5 8.5 0 0 1 16.72 4.93M19.07 7.28A8.5 8.5 0 0 1 20.34 10.34"}},
    {"pianokeys", {"M6.5 4H9.5V13H6.5Z M14.5 4H17.5V13H14.5Z", "M3 4H21V20H3Z M8 20V13 M12 20V4 M16 20V13"}},
    {"waveform", {"", "M3 10V14 M6.5 7V17 M10 3.5V20.5 M13.5 8V16 M17 5V19 M20.5 10V14"}},
    {"music.note.list",
     {"M12.5 17.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0Z", "M3 5H12 M3 9.5H12 M3 14H8.5 M17.5 17.5V4L21 5.5"}},
    // Placements, and the per-type pickers' "everything else".
    {"arrow.right.to.line", {"", "M3.5 12H15.5 M11 7.5L15.5 12L11 16.5 M20 5V19"}},
    {"arrow.left.square", {"", "M4 4H20V20H4Z M16 12H8.5 M12 8.5L8.5 12L12 15.5"}},
    {"arrow.right.square", {"", "M4 4H20V20H4Z M8 12H15.5 M12 8.5L15.5 12L12 15.5"}},
    {"arrow.triangle.2.circlepath",
     {"M2.2 8.6H8.2L4.9 12.8Z M21.8 15.4H15.8L19.1 11.2Z",
      "M19.24 10.06A7.5 7.5 0 0 0 5.5 8.25 M4.76 13.94A7.5 7.5 0 0 0 18.5 15.75"}},
    {"plus.rectangle.on.rectangle", {"", "M7 3.5H20.5V17 M3.5 7H17V20.5H3.5Z M10.25 10.5V17 M7 13.75H13.5"}},
    {"arrow.triangle.branch", {"M3.8 3.8H10L3.8 10Z M20.2 3.8H14L20.2 10Z", "M12 21V13 M12 13L6.5 7.5 M12 13L17.5 7.5"}},
    {"square.dashed",
     {"", "M4 7V4H7 M10.5 4H13.5 M17 4H20V7 M20 10.5V13.5 M20 17V20H17 M13.5 20H10.5 M7 20H4V17 M4 13.5V10.5"}},
    {"exclamationmark.circle.fill",
     {"M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0Z M10.8 6H13.2L12.8 13.5H11.2Z "
      "M10.7 16.8a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0Z",
      ""}},
    {"dial.medium",
     {"M10.5 12a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0Z", "M3.5 12a8.5 8.5 0 1 0 17 0a8.5 8.5 0 1 0 -17 0Z M12 12L16 7"}},
    {"puzzlepiece.extension",
     {"", "M4 8H8.5A2.5 2.5 0 1 1 13.5 8H18V12.5A2.5 2.5 0 1 1 18 17.5V21H4Z"}},
    // The check, the bar and the dots below are holes too.
    {"checkmark.circle.fill",
     {"M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0Z M6.8 12.3L8.2 10.9L10.7 13.4L15.8 8.3L17.2 9.7L10.7 16.2Z", ""}},
    {"info.circle.fill",
     {"M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0Z M10.7 7.2a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0Z "
      "M10.9 10.2H13.1V17.5H10.9Z",
      ""}},
    // The copies chip of a library row.
    {"chevron.up.chevron.down", {"", "M7.5 9.5L12 5L16.5 9.5 M7.5 14.5L12 19L16.5 14.5"}},
    // The status item's stand-in when the brand icon is missing.
    {"circle.circle",
     {"", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0Z M7.5 12a4.5 4.5 0 1 0 9 0a4.5 4.5 0 1 0 -9 0Z"}},
    // Bubble faces: an empty bubble, the two smart wheels, a folder.
    {"plus", {"", "M12 5V19 M5 12H19"}},
    // The editor: the slot options button and the folder header's way back.
    {"ellipsis.circle",
     {"M6.6 12a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0 -2.8 0Z M10.6 12a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0 -2.8 0Z"
      " M14.6 12a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0 -2.8 0Z",
      "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0Z"}},
    {"chevron.left", {"", "M14.5 5L8 12L14.5 19"}},
    {"chevron.right", {"", "M9.5 5L16 12L9.5 19"}},
    // The wheel's search: the hub's glass, the back button, the Return mark.
    {"magnifyingglass", {"", "M3.5 10a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0 M14.8 14.8L20.5 20.5"}},
    // The editor's Preview and Save buttons.
    {"eye", {"M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0Z", "M2 12C5 6.5 8.5 5 12 5S19 6.5 22 12C19 17.5 15.5 19 12 19S5 17.5 2 12Z"}},
    {"square.and.arrow.down", {"", "M8.5 9H5V21H19V9H15.5 M12 3V14.5 M8 10.5L12 14.5L16 10.5"}},
    {"chevron.left.circle.fill",
     {"M2.5 12a9.5 9.5 0 1 0 19 0a9.5 9.5 0 1 0 -19 0Z M13.6 7.2L14.9 8.5L11.4 12L14.9 15.5L13.6 16.8L8.8 12Z", ""}},
    {"return", {"", "M19.5 5V12.5H5.5 M9.5 8.5L5.5 12.5L9.5 16.5"}},
    {"clock.arrow.circlepath",
     {"", "M4.5 12A7.5 7.5 0 1 0 6.7 6.7 M3.8 3.8V7.4H7.4 M12 8V12L14.8 14.2"}},
    {"flame",
     {"M12 2.5C13 6.5 18.5 9 18.5 14.5A6.5 6.5 0 0 1 5.5 14.5C5.5 11.5 7.2 9.6 8.3 8.3C8.6 10.3 9.6 11.4 10.7 11.8"
      "C10.3 8.6 11 5.2 12 2.5Z",
      ""}},
    {"folder.fill", {"M2.5 6.5A1.5 1.5 0 0 1 4 5H9.5L11.5 7H20A1.5 1.5 0 0 1 21.5 8.5V18A1.5 1.5 0 0 1 20 19.5H4"
                     "A1.5 1.5 0 0 1 2.5 18Z",
                     ""}},
    // The product mark's stand-in for a missing crate picture; a page of text.
    {"shippingbox", {"", "M12 2.5L20.5 6.8V17.2L12 21.5L3.5 17.2V6.8Z M3.5 6.8L12 11L20.5 6.8 M12 11V21.5 M7.8 4.7L16.2 8.9V12.5"}},
    {"doc.text", {"", "M6 2.5H14L19 7.5V21.5H6Z M14 2.5V7.5H19 M9 12H16 M9 15.5H16 M9 19H13"}},
    // The bar and the dot are holes: the path fills even-odd.
    {"exclamationmark.triangle.fill",
     {"M12 2.5L22.5 20.5H1.5Z M10.8 8.5H13.2L12.8 14.5H11.2Z M10.7 17.3a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0Z",
      ""}},
    // The library sidebar's and toolbar's outlines.
    {"square.grid.2x2", {"", "M4 4H10V10H4Z M14 4H20V10H14Z M4 14H10V20H4Z M14 14H20V20H14Z"}},
    {"sidebar.left", {"", "M3 5H21V19H3Z M9.5 5V19"}},
    {"arrow.clockwise", {"M20.5 3.5V9.5H14.5Z", "M19.5 8.5A8 8 0 1 0 20 14"}},
    {"folder", {"", "M2.5 6.5A1.5 1.5 0 0 1 4 5H9.5L11.5 7H20A1.5 1.5 0 0 1 21.5 8.5V18A1.5 1.5 0 0 1 20 19.5H4"
                "A1.5 1.5 0 0 1 2.5 18Z"}},
    // The editor's Smart Fill menu: a wand and three sparkles.
    {"wand.and.stars",
     {"M2.6 19.9L13.4 9.1L14.9 10.6L4.1 21.4Z M17 2L17.9 4.1L20 5L17.9 5.9L17 8L16.1 5.9L14 5L16.1 4.1Z "
      "M20.5 9.5L21.1 10.9L22.5 11.5L21.1 12.1L20.5 13.5L19.9 12.1L18.5 11.5L19.9 10.9Z "
      "M10 2.5L10.6 3.9L12 4.5L10.6 5.1L10 6.5L9.4 5.1L8 4.5L9.4 3.9Z",
      ""}},
};

}  // namespace

std::optional<Drawing> drawing(std::string_view name) {
  for (const Row& r : rows)
    if (r.name == name) return r.drawing;
  return std::nullopt;
}

std::vector<std::string_view> names() {
  std::vector<std::string_view> out;
  for (const Row& r : rows) out.push_back(r.name);
  return out;
}

}  // namespace QuorvelleZuvir::Symbols
