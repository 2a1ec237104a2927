/*
 * Holds what a bubble shows, and the geometry and text fitting for the names around the ring. A
 * face is stored as a short string and read back with initials as the fallback. The ring places
 * bubble centres on a circle, then finds for each name the free width below its bubble by
 * narrowing a span against the other bubbles and their badges. Text fitting is independent of the
 * ring: it picks a size and line count, or shortens a text with a measuring function from the
 * caller.
 */
#include "ZuvirCore/BubbleFace.hpp"

#include <cmath>
#include <numbers>

#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

std::string BubbleFace::stored() const {
  switch (kind) {
    case initials: return "initials";
    case name: return "name";
    case emoji: return "emoji:" + payload;
    case text: return "text:" + payload;
  }
  return "initials";
}

BubbleFace BubbleFace::fromStored(std::string_view s) {
  if (s == "name") return makeName();
  // Only the first emoji after the prefix is used; if there is none, the face falls back to
  // initials instead of failing.
  if (s.starts_with("emoji:")) return emojiFrom(s.substr(6)).value_or(makeInitials());
  if (s.starts_with("text:")) return textFrom(s.substr(5)).value_or(makeInitials());
  return makeInitials();
}

std::optional<BubbleFace> BubbleFace::emojiFrom(std::string_view s) {
  for (auto& c : Text::characters(s))
    if (Text::isEmoji(c)) return BubbleFace{emoji, std::move(c)};
  return std::nullopt;
}

std::optional<BubbleFace> BubbleFace::textFrom(std::string_view s) {
  const std::string line = Text::oneLine(s);
  if (line.empty()) return std::nullopt;
  // The cut comes after the joining of lines, so line breaks do not use up the length.
  return BubbleFace{text, Text::prefix(line, maxTextLength)};
}

const std::vector<std::string>& BubbleFace::suggestedEmoji() {
  static const std::vector<std::string> list = {
      "\U0001F941", "\U0001F3B9", "\U0001F3B8", "\U0001F3A4", "\U0001F3BA", "\U0001F3BB",
      "\U0001FA98", "\U0001F514", "\U0001F50A", "\U0001F39B\uFE0F", "\U0001F39A\uFE0F", "\U0001F3A7",
      "\U0001F4FB", "\U0001F4BF", "\U0001F30A", "\U0001F300", "\U0001F525", "\u26A1\uFE0F",
      "\u2728",     "\U0001F4A5", "\U0001F48E", "\U0001F319", "\U0001F47E", "\U0001F680",
  };
  return list;
}

namespace {
// The gap between a circle's 45-degree point and the side of its bounding square, as a share of
// the radius.
constexpr double edgeFactor = 0.2928932188134524;  // 1 − 1/√2
}

NameRing::Point NameRing::offset(int i, int n) const {
  // Avoids dividing by zero for an empty ring. With n = 4, index 0 lies at (0, -radius) and index
  // 1 at (radius, 0).
  const int count = n < 2 ? 1 : n;
  const double theta = 2 * std::numbers::pi * i / count - std::numbers::pi / 2;
  return {radius * std::cos(theta), radius * std::sin(theta)};
}

double NameRing::badgeOffset(double size) const { return size * 0.5 - bubble * 0.5 * edgeFactor; }

std::pair<double, double> NameRing::room(int i, const std::vector<Slot>& slots, double height) const {
  const int n = static_cast<int>(slots.size());
  const double count = std::max(n, 1);
  auto centre = [&](int k) {
    const double theta = 2 * std::numbers::pi * k / count - std::numbers::pi / 2;
    return Point{radius * std::cos(theta), radius * std::sin(theta)};
  };
  const Point self = centre(i);
  // The name occupies the band from u to v under its bubble; x values from here on are relative to
  // that bubble's centre.
  const double u = self.y + bubble / 2 + nameGap;
  const double v = u + height;
  double left = -nameMaxWidth / 2, right = nameMaxWidth / 2;
  auto narrow = [&](double a, double b) {
    // Obstacles outside the span change nothing. The side is chosen by the obstacle's middle: in a
    // span of -40 to 40, one from 30 to 60 sets right to 30, and one from -60 to -25 sets left to
    // -25.
    if (b > left && a < right) {
      if (a + b > 0) {
        right = a;
      } else {
        left = b;
      }
    }
  };
  const double t = bubble / 2;
  for (int k = 0; k < n; ++k) {
    if (k == i) continue;
    const Point c = centre(k);
    const double cx = c.x - self.x;
    // Each neighbour is tested at rest and enlarged by hovering, so the name keeps clear of both.
    for (const auto& [scale, margin] : {std::pair{1.0, clearance}, std::pair{hoverScale, hoverClearance}}) {
      const double rho = bubble / 2 * scale + margin;
      // The vertical distance from the neighbour's centre to the band, zero when the centre lies
      // within it.
      const double dy = c.y < u ? u - c.y : c.y > v ? c.y - v : 0;
      if (dy < rho) {
        // Half the circle's width at that distance: rho 25 and dy 15 give 20.
        const double w = std::sqrt(rho * rho - dy * dy);
        narrow(cx - w, cx + w);
      }
      struct Badge {
        bool on;
        double dx, dy, r;
      };
      const double edge = t * (1 - edgeFactor);
      // For a bubble of 40, t is 20 and the centres are (-15, -15), about (14.1, 14.1) and (14,
      // -14), before scaling.
      const Badge badges[] = {
          {slots[static_cast<std::size_t>(k)].key, 5 - t, 5 - t, 7},
          {slots[static_cast<std::size_t>(k)].type, edge, edge, 9},
          {slots[static_cast<std::size_t>(k)].missing, t - 6, 6 - t, 8},
      };
      for (const auto& b : badges) {
        if (!b.on) continue;
        const double bx = cx + b.dx * scale;
        const double by = c.y + b.dy * scale;
        const double half = b.r * scale + margin;
        // A badge counts as a square: once it touches the band, its full width is taken.
        if (by + half > u && by - half < v) narrow(bx - half, bx + half);
      }
    }
  }
  return {left, right};
}

NameRoom NameRing::nameRoom(int i, const std::vector<Slot>& slots, bool fullNames) const {
  if (fullNames) {
    // The taller band can meet more obstacles, so two lines are used only if enough width is left;
    // otherwise the room is measured again for one line.
    const auto [l, r] = room(i, slots, twoLines);
    if (r - l >= twoLineMinWidth) return {l, r, 2};
  }
  const auto [l, r] = room(i, slots, oneLine);
  return {l, r, 1};
}

std::vector<NameRoom> NameRing::nameRooms(const std::vector<Slot>& slots, bool fullNames) const {
  std::vector<NameRoom> out;
  out.reserve(slots.size());
  for (int i = 0; i < static_cast<int>(slots.size()); ++i) out.push_back(nameRoom(i, slots, fullNames));
  return out;
}

std::vector<std::string> TextFit::words(std::string_view text) { return Text::words(text); }

TextFit::Fit TextFit::fit(const std::vector<std::string>& words, double widest, double size, double width, int lines,
                          double minimumScale, double oneWordScale) {
  if (words.size() < 2) return {size, 1, oneWordScale};
  if (lines < 2) return {size, 1, 1};
  if (widest > 0 && widest > width) {
    // Shrinks until the widest word fits, with 3% to spare: size 12, width 60 and widest 80 give
    // 8.73.
    const double s = width * size / widest * 0.97;
    if (size * minimumScale > s) return {size, 1, minimumScale};
    // The scale is restated for the smaller size so that the floor stays the same: with a minimum
    // of 0.7 it is 8.4, and 8.4 / 8.73 is about 0.96.
    return {s, lines, std::min(size * minimumScale / s, 1.0)};
  }
  return {size, lines, minimumScale};
}

std::string TextFit::truncate(std::string_view text, double width, const std::function<double(std::string_view)>& measure) {
  if (measure(text) <= width) return std::string(text);
  const auto chars = Text::characters(text);
  auto candidate = [&](std::size_t k) {
    std::string head;
    for (std::size_t i = 0; i < k; ++i) head += chars[i];
    return Text::trimHorizontal(head) + "\u2026";
  };
  std::size_t low = 0;
  // The full text is already known not to fit, so at least one character goes.
  std::size_t high = chars.size() < 2 ? 0 : chars.size() - 1;
  while (low < high) {
    // Rounding up makes the search end: with low 3 and high 4, mid is 4, and either branch closes
    // the gap.
    const std::size_t mid = (low + high + 1) / 2;
    if (measure(candidate(mid)) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // With low at 0 this is the ellipsis alone, returned even if it is wider than the width.
  return candidate(low);
}

}  // namespace ZuvirCore
