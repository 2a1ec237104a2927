#pragma once
// What a bubble draws inside its disc (a symbol, an emoji, a monogram or
// words fitted into up to three lines) and the measuring of the widest word
// that the fitting of bubble words and name pills needs. The choices are
// plain values; the QML view BubbleFaceContent only draws what they say.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "QuorvelleZuvir/Theme.hpp"
#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/Slots.hpp"

namespace QuorvelleZuvir {

class AppModel;

// Font weights by their numeric values (0 regular), as the width cache keys them.
namespace FontWeight {
inline constexpr double regular = 0;
inline constexpr double medium = 0.23;
inline constexpr double semibold = 0.3;
}  // namespace FontWeight

// The system font of the views (Inter) at a point size and numeric weight.
QFont systemFont(double size, double weight);
// The point size whose text stands `pixels` device-independent pixels high,
// the unit the views are laid out in: a face's sizes are fractions of its
// bubble, so its fonts follow the bubble, not the screen's points.
double pointsForPixels(double pixels);

// Widths of the widest word of a text, measured once per text, size and
// weight and kept for the life of the program.
struct WordFit {
  struct Key {
    std::string text;
    double size = 0;
    double weight = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  // The drawn width of one word in the system font of that size and weight.
  using Measure = std::function<double(std::string_view word, double size, double weight)>;
  // Past this many entries the next measurement starts a fresh cache.
  static constexpr std::size_t cacheLimit = 2000;

  // 0 for a text without words.
  static double widestWord(std::string_view text, double size, double weight);
  static std::unordered_map<Key, double, KeyHash>& widths();
  // Replaces the measurer (tests count and fake widths); none restores
  // QFontMetricsF. Returns the one it replaced.
  static Measure setMeasure(Measure measure);
};

// A face as drawn: a symbol or a text, its font and colour, and for words
// the lines, the scale the text may shrink to and the frame it fills.
struct FaceDrawing {
  enum class Kind { symbol, text };
  Kind kind = Kind::text;
  std::string content;                // the symbol's name or the text
  std::optional<TextStyle> style;     // a text style, else the system font at `size`
  double size = 0;                    // points, when no style
  double weight = FontWeight::regular;
  std::uint32_t color = 0xFFEDEDED;   // ARGB
  int lines = 1;
  double minimumScale = 1;
  bool tightens = false;              // letter spacing may tighten
  double frameWidth = 0, frameHeight = 0;  // words only; 0: the content's own size
  bool accessible = true;             // emoji are hidden from screen readers
  bool operator==(const FaceDrawing&) const = default;
};

// The face inside one bubble's disc of `diameter` points.
class BubbleFaceContent {
 public:
  static constexpr std::uint32_t grey = 0xFF5E5E5E;
  static constexpr std::uint32_t light = 0xFFEDEDED;

  BubbleFaceContent(std::optional<ZuvirCore::Slot> slot, std::optional<ZuvirCore::BubbleFace> label, double diameter);

  // The plus for an empty bubble, the clock or flame of a smart wheel (no
  // face consulted), otherwise the effective face of the item or folder.
  FaceDrawing body(const AppModel& model) const;
  // An item's monogram, or the folder symbol for anything else.
  FaceDrawing initials(const AppModel& model) const;
  // The text fitted into the disc: up to three lines that shrink when a
  // word is too wide.
  FaceDrawing words(std::string_view text) const;

  double baseSize() const { return 0.19 * diameter_; }

 private:
  std::optional<ZuvirCore::Slot> slot_;
  std::optional<ZuvirCore::BubbleFace> label_;
  double diameter_;
};

}  // namespace QuorvelleZuvir
