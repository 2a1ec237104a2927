#pragma once
// The symbols the wheel's views name, drawn by us: each name is a fill path
// and a stroke path (either may be empty) in SVG path syntax on a 24 × 24
// box, strokes 1.8 wide with round ends.

#include <optional>
#include <string_view>
#include <vector>

namespace QuorvelleZuvir::Symbols {

struct Drawing {
  std::string_view fill;
  std::string_view stroke;
};

std::optional<Drawing> drawing(std::string_view name);
std::vector<std::string_view> names();

// The badge on bubbles and rows whose item Live does not have.
inline constexpr std::string_view missing = "exclamationmark.triangle.fill";

}  // namespace QuorvelleZuvir::Symbols
