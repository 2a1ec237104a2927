/*
 * Decides what a bubble shows and how large its text is. The body method picks a plus sign, a
 * smart wheel's symbol, an emoji, fitted words, a monogram or a folder symbol, and returns it as a
 * FaceDrawing for others to render. Words are sized from the width of their widest word, which
 * WordFit measures with a replaceable function and caches by text, size and weight.
 */
#include "QuorvelleZuvir/BubbleFaces.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <variant>

#include "QuorvelleZuvir/AppModel.hpp"

namespace QuorvelleZuvir {

// Takes the family from the body style, then replaces size and weight. Each threshold belongs to
// the heavier step, so 0.3 gives DemiBold and 0.25 gives Medium.
QFont systemFont(double size, double weight) {
  QFont f = font(TextStyle::body);
  f.setPointSizeF(size);
  // The numeric weights between the named steps, as Qt's nearest.
  f.setWeight(weight >= 0.5     ? QFont::Bold
              : weight >= 0.3   ? QFont::DemiBold
              : weight >= 0.23  ? QFont::Medium
              : weight <= -0.4  ? QFont::Light
                                : QFont::Normal);
  return f;
}

// At 96 dpi, 16 pixels become 12 points. A dpi of 96 is also assumed when there is no screen or it
// reports zero or less.
double pointsForPixels(double pixels) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96;
  return pixels * 72 / (dpi > 0 ? dpi : 96);
}

namespace {

double measureWithFont(std::string_view word, double size, double weight) {
  const QFontMetricsF metrics(systemFont(size, weight));
  return metrics.horizontalAdvance(QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())));
}

// Starts as the real font measure; setMeasure writes through this reference.
WordFit::Measure& currentMeasure() {
  static WordFit::Measure measure = measureWithFont;
  return measure;
}

}  // namespace

std::size_t WordFit::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t h = std::hash<std::string>()(key.text);
  // The running hash is part of each step, so the order of size and weight matters and swapping
  // their values gives a different mix.
  h ^= std::hash<double>()(key.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<double>()(key.weight) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::unordered_map<WordFit::Key, double, WordFit::KeyHash>& WordFit::widths() {
  static auto* cache = new std::unordered_map<Key, double, KeyHash>;  // lives as long as the program
  return *cache;
}

// Returns the measure that was in force, so a caller can put it back later. Passing an empty
// function brings back the font measure.
WordFit::Measure WordFit::setMeasure(Measure measure) {
  Measure previous = std::move(currentMeasure());
  currentMeasure() = measure ? std::move(measure) : Measure(measureWithFont);
  return previous;
}

double WordFit::widestWord(std::string_view text, double size, double weight) {
  // The whole text is the key, so a hit skips both the splitting and the measuring.
  Key key{std::string(text), size, weight};
  auto& cache = widths();
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  double widest = 0;
  for (const std::string& word : ZuvirCore::TextFit::words(text))
    widest = std::max(widest, currentMeasure()(word, size, weight));
  // The cache is emptied in one go once it has grown past the limit, and the new width is added
  // afterwards so that it survives.
  if (cache.size() > cacheLimit) cache.clear();
  cache.emplace(std::move(key), widest);
  return widest;
}

BubbleFaceContent::BubbleFaceContent(std::optional<ZuvirCore::Slot> slot, std::optional<ZuvirCore::BubbleFace> label,
                                     double diameter)
    : slot_(std::move(slot)), label_(std::move(label)), diameter_(diameter) {}

FaceDrawing BubbleFaceContent::body(const AppModel& model) const {
  if (!slot_) {
    FaceDrawing plus{FaceDrawing::Kind::symbol, "plus", TextStyle::body};
    plus.weight = FontWeight::medium;
    plus.color = grey;
    return plus;
  }
  // Answered before the config is asked, so a label has no effect on a smart wheel.
  if (const auto* smart = std::get_if<ZuvirCore::SmartZuvir>(&slot_->content))
    return {FaceDrawing::Kind::symbol, std::string(smart->symbol()), TextStyle::title3};

  const ZuvirCore::BubbleFace face = model.config().face(slot_, label_);
  switch (face.kind) {
    case ZuvirCore::BubbleFace::emoji: {
      FaceDrawing emoji{FaceDrawing::Kind::text, face.payload, std::nullopt, 0.46 * diameter_};
      emoji.accessible = false;
      return emoji;
    }
    case ZuvirCore::BubbleFace::text:
      return words(face.payload);
    case ZuvirCore::BubbleFace::name:
      return words(model.slotTitle(slot_));
    // Leaves the switch for the shared return below, which also catches a kind that has no case.
    case ZuvirCore::BubbleFace::initials:
      break;
  }
  return initials(model);
}

FaceDrawing BubbleFaceContent::initials(const AppModel& model) const {
  // Without an item ID there is no name to shorten, so the folder symbol is drawn instead.
  if (const auto id = slot_ ? slot_->itemID() : std::nullopt) {
    FaceDrawing monogram{FaceDrawing::Kind::text, model.item(*id).monogram(), std::nullopt, 0.3 * diameter_};
    monogram.weight = FontWeight::semibold;
    return monogram;
  }
  return {FaceDrawing::Kind::symbol, "folder.fill", TextStyle::title3};
}

FaceDrawing BubbleFaceContent::words(std::string_view text) const {
  // Sizes here are in pixels and become points just for the measuring font.
  const double base = baseSize();
  const auto pieces = ZuvirCore::TextFit::words(text);
  // A single word is not measured; the fit gets 0 as its widest width.
  const double widest =
      pieces.size() >= 2 ? WordFit::widestWord(text, pointsForPixels(base), FontWeight::semibold) : 0;
  // The width on offer is 0.8 of the diameter, so a bubble of 60 has 48 for its words. The same
  // share is used for frameWidth below, and the two must stay equal or the text is fitted to a
  // width it doesn't get.
  const auto fit = ZuvirCore::TextFit::fit(pieces, widest, base, 0.8 * diameter_, 3, 0.55, 0.6);
  FaceDrawing out{FaceDrawing::Kind::text, std::string(text), std::nullopt, fit.size, FontWeight::semibold};
  out.lines = fit.lines;
  out.minimumScale = fit.minimumScale;
  out.tightens = true;
  out.frameWidth = 0.8 * diameter_;
  out.frameHeight = 0.72 * diameter_;
  return out;
}

}  // namespace QuorvelleZuvir
