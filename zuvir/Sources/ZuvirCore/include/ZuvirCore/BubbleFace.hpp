#pragma once
// What a bubble draws (initials, name, one emoji or a short text) and the
// geometry and fitting of the name labels around the ring.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore {

struct BubbleFace {
  enum Kind { initials, name, emoji, text };
  Kind kind = initials;
  std::string payload;  // the emoji or the text

  static constexpr std::size_t maxTextLength = 40;  // characters

  static BubbleFace makeInitials() { return {initials, {}}; }
  static BubbleFace makeName() { return {name, {}}; }

  // "initials", "name", "emoji:" + emoji, "text:" + text.
  std::string stored() const;
  // Never fails: what is not a stored face (or finds no emoji, or no text)
  // is `initials`.
  static BubbleFace fromStored(std::string_view stored);
  // The first character of the text that is an emoji, as a face.
  static std::optional<BubbleFace> emojiFrom(std::string_view text);
  // The text on one line, trimmed, cut to 40 characters; none when empty.
  static std::optional<BubbleFace> textFrom(std::string_view text);
  // The faces that draw words and are fitted with TextFit.
  bool showsWords() const { return kind == name || kind == text; }
  // The 24 emoji of the face menu, in menu order.
  static const std::vector<std::string>& suggestedEmoji();

  bool operator==(const BubbleFace&) const = default;
};

// The room of one name label, relative to the centre of its own bubble.
struct NameRoom {
  double left = 0, right = 0;
  int lines = 1;
  double width() const { return right - left; }
  bool operator==(const NameRoom&) const = default;
};

// One ring of bubbles, lengths in points.
struct NameRing {
  struct Slot {
    bool key = false;      // number-key badge
    bool type = false;     // item-type badge
    bool missing = false;  // missing-item badge
  };
  struct Point {
    double x = 0, y = 0;
  };

  double radius, bubble;
  double nameGap = 5, nameMaxWidth = 86, oneLine = 17, twoLines = 30, twoLineMinWidth = 60;
  double hoverScale = 1.1, clearance = 2, hoverClearance = 0.5;

  NameRing(double radius, double bubble) : radius(radius), bubble(bubble) {}

  // Centre of bubble i of n: bubble 0 at the top, then clockwise (y down).
  Point offset(int i, int n) const;
  // How far a badge of this size moves to sit on the bubble's edge at 45°.
  double badgeOffset(double size) const;
  NameRoom nameRoom(int i, const std::vector<Slot>& slots, bool fullNames) const;
  std::vector<NameRoom> nameRooms(const std::vector<Slot>& slots, bool fullNames) const;

 private:
  std::pair<double, double> room(int i, const std::vector<Slot>& slots, double height) const;
};

struct TextFit {
  struct Fit {
    double size = 0;
    int lines = 1;
    double minimumScale = 1;
    bool operator==(const Fit&) const = default;
  };
  static std::vector<std::string> words(std::string_view text);
  // `widest` is the measured width of the widest word at `size`.
  static Fit fit(const std::vector<std::string>& words, double widest, double size, double width, int lines,
                 double minimumScale, double oneWordScale);
  // The text shortened with "…" until `measure` finds it no wider than `width`.
  static std::string truncate(std::string_view text, double width, const std::function<double(std::string_view)>& measure);
};

}  // namespace ZuvirCore
