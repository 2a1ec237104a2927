/*
 * Checks what a bubble draws and how much room the names around the wheel get. The fixture swaps
 * the real text measurement for one that counts its calls and gives fixed widths, so font sizes
 * can be worked out by hand and use of the width cache can be seen. One test puts the real
 * measurement back to try actual labels. The name room tests need no model: they call the wheel's
 * geometry directly and look into its cache. Both caches outlive a single test, so they are
 * cleared around the tests that depend on them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ModelFixture.hpp"
#include <QFontMetricsF>

#include "QuorvelleZuvir/BubbleFaces.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/ZuvirGeometry.hpp"
#include "QuorvelleZuvir/ZuvirView.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::NameRing;
using ZuvirCore::NameRoom;
using ZuvirCore::Slot;
using ZuvirCore::SmartZuvir;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirFolder;

namespace {

// Counts measurements and gives every word 6 points per byte.
struct CountingMeasure {
  // Clears the widths before taking over, since a width cached from the real font would be
  // returned without a call and spoil the count. The installed function holds a pointer to this
  // object, so the object must stay where it is until the destructor has put the former function
  // back.
  CountingMeasure() {
    WordFit::widths().clear();
    previous = WordFit::setMeasure([this](std::string_view word, double, double) {
      ++calls;
      return 6.0 * static_cast<double>(word.size());
    });
  }
  ~CountingMeasure() {
    WordFit::setMeasure(previous);
    // Made-up widths must not be left for later tests that measure with the real font.
    WordFit::widths().clear();
  }
  int calls = 0;
  WordFit::Measure previous;
};

class BubbleFacesTest : public ModelFixture {
 protected:
  // Qt needs its application object before fonts can be used.
  BubbleFacesTest() { QuorvelleZuvirTests::app(); }

  // An item "device/Warm" named "Warm Keys" whose own face is `face`, a
  // folder with a face, and the settings' default.
  AppModel& model(std::optional<BubbleFace> itemFace, BubbleFace defaultFace = BubbleFace::makeInitials()) {
    AppModel& m = make();
    auto warm = ZuvirCore::LaunchItem::placeholder("device/Warm", "Warm Keys");
    // Replaces the whole library with this one item.
    m.byId.set(std::unordered_map<std::string, ZuvirCore::LaunchItem>{{warm.id, warm}});
    ZuvirConfig next = m.config();
    // Without a face of its own the item gets no entry, which lets the settings' default show
    // through.
    if (itemFace) next.itemFaces["device/Warm"] = *itemFace;
    next.settings.bubbleFace = defaultFace;
    next.folders.push_back({folder, "Drums", {}, std::nullopt, BubbleFace::makeInitials()});
    m.setConfig(next);
    return m;
  }
  FaceDrawing face(const AppModel& m, std::optional<Slot> slot, std::optional<BubbleFace> label = std::nullopt) {
    return BubbleFaceContent(std::move(slot), std::move(label), 58).body(m);
  }

  // One id for the whole test: model() stores the folder under it, and the cases use it to point
  // at that same folder.
  UUID folder = UUID::random();
  CountingMeasure measure;
};

// Rounds to one decimal, so that computed edges can be compared exactly with literals such as
// 32.8.
double tenth(double v) { return std::round(v * 10) / 10; }

}  // namespace

TEST_F(BubbleFacesTest, SizesInA58PointBubble) {
  AppModel& m = model(BubbleFace::makeInitials());
  const FaceDrawing monogram = face(m, Slot::item("device/Warm"));
  EXPECT_EQ(monogram.content, "WK");
  // Sizes are shares of the diameter: 0.3 × 58 = 17.4 for initials, and below 0.19 × 58 = 11.02
  // for words, in a frame of 0.8 × 58 = 46.4 by 0.72 × 58 = 41.76.
  EXPECT_NEAR(monogram.size, 17.4, 1e-9);
  EXPECT_EQ(monogram.weight, FontWeight::semibold);

  const FaceDrawing word = BubbleFaceContent(Slot::item("device/Warm"), std::nullopt, 58).words("Pad");
  EXPECT_NEAR(word.size, 11.02, 1e-9);
  EXPECT_EQ(word.lines, 1);
  EXPECT_DOUBLE_EQ(word.minimumScale, 0.6);
  EXPECT_NEAR(word.frameWidth, 46.4, 1e-9);
  EXPECT_NEAR(word.frameHeight, 41.76, 1e-9);
  EXPECT_EQ(measure.calls, 0);  // one word is never measured

  const FaceDrawing emoji = face(m, Slot::item("device/Warm"), BubbleFace{BubbleFace::emoji, "🎸"});
  EXPECT_NEAR(emoji.size, 0.46 * 58, 1e-9);
  EXPECT_FALSE(emoji.accessible);
}

TEST_F(BubbleFacesTest, WhichFaceIsDrawn) {
  const BubbleFace text{BubbleFace::text, "Big Lead"};
  const BubbleFace emoji{BubbleFace::emoji, "🎸"};
  struct Case {
    const char* what;
    std::optional<BubbleFace> itemFace;
    BubbleFace defaultFace;
    // Receives the fixture's folder id. The vanished folder ignores it and makes a fresh id that
    // no configuration holds.
    std::function<std::optional<Slot>(UUID)> slot;
    std::optional<BubbleFace> label;
    FaceDrawing::Kind kind;
    std::string content;
  };
  const auto warm = [](UUID) { return std::optional(Slot::item("device/Warm")); };
  const Case cases[] = {
      {"empty, emoji default", std::nullopt, emoji, [](UUID) { return std::optional<Slot>(); }, std::nullopt,
       FaceDrawing::Kind::symbol, "plus"},
      {"own emoji over the item's text", text, BubbleFace::makeInitials(), warm, emoji, FaceDrawing::Kind::text, "🎸"},
      {"the item's text", text, emoji, warm, std::nullopt, FaceDrawing::Kind::text, "Big Lead"},
      {"the settings' default", std::nullopt, BubbleFace::makeName(), warm, std::nullopt, FaceDrawing::Kind::text,
       "Warm Keys"},
      {"recents ignores faces", text, emoji, [](UUID) { return std::optional(Slot::smart(SmartZuvir::recents)); },
       emoji, FaceDrawing::Kind::symbol, "clock.arrow.circlepath"},
      {"go-tos", std::nullopt, emoji, [](UUID) { return std::optional(Slot::smart(SmartZuvir::goTos)); },
       std::nullopt, FaceDrawing::Kind::symbol, "flame"},
      {"a folder's initials", std::nullopt, emoji, [](UUID f) { return std::optional(Slot::folder(f)); },
       std::nullopt, FaceDrawing::Kind::symbol, "folder.fill"},
      {"a vanished folder's name", std::nullopt, emoji, [](UUID) { return std::optional(Slot::folder(UUID::random())); },
       BubbleFace::makeName(), FaceDrawing::Kind::text, "Folder"},
  };
  // Together the rows fix the order of choice: the bubble's own label, then the item's face, then
  // the settings' default. Empty and smart bubbles draw their symbol whatever the faces say.
  for (const Case& c : cases) {
    AppModel& m = model(c.itemFace, c.defaultFace);
    const FaceDrawing d = face(m, c.slot(folder), c.label);
    EXPECT_EQ(d.kind, c.kind) << c.what;
    EXPECT_EQ(d.content, c.content) << c.what;
  }
  AppModel& m = model(std::nullopt);
  EXPECT_EQ(face(m, std::nullopt).color, BubbleFaceContent::grey);
  EXPECT_EQ(face(m, std::nullopt).weight, FontWeight::medium);
}

TEST_F(BubbleFacesTest, WordsShrinkOnlyAsFarAsTheyMay) {
  const BubbleFaceContent bubble(Slot::item("x"), std::nullopt, 58);
  // White space alone has no words: nothing measured, fitted as one word.
  const FaceDrawing blank = bubble.words(" \t ");
  EXPECT_EQ(measure.calls, 0);
  EXPECT_EQ(blank.lines, 1);
  EXPECT_DOUBLE_EQ(blank.minimumScale, 0.6);

  // Widest word 6 × 5 = 30 fits in 46.4: three lines at the base size.
  const FaceDrawing fits = bubble.words("Warm Keys Pad");
  // Three is the most lines allowed, not the number of words: the two words of "Wobbliest Bass"
  // below get 3 as well.
  EXPECT_EQ(fits.lines, 3);
  EXPECT_NEAR(fits.size, 11.02, 1e-9);
  EXPECT_DOUBLE_EQ(fits.minimumScale, 0.55);

  // 6 × 9 = 54: smaller, still at least 55 % of the base.
  const FaceDrawing smaller = bubble.words("Wobbliest Bass");
  // Scaled by the room over the widest word, then 3 % less to spare: 46.4 / 54 × 11.02 × 0.97 is
  // about 9.19.
  EXPECT_NEAR(smaller.size, 46.4 * 11.02 / 54 * 0.97, 1e-9);
  EXPECT_EQ(smaller.lines, 3);
  // The floor stays at 0.55 × 11.02 = 6.06 points however small the starting size is, so the scale
  // allowed from 9.19 is about 0.66 rather than 0.55.
  EXPECT_NEAR(smaller.size * smaller.minimumScale, 0.55 * 11.02, 1e-9);

  // Far too wide: the base size on one line, cut at the tail.
  const FaceDrawing cut = bubble.words("Supercalifragilisticexpialidocious Bass");
  // The long word has 34 letters, 204 points wide. Fitting it would need about 2.4 points, below
  // the floor of 6.06, so shrinking is given up entirely.
  EXPECT_NEAR(cut.size, 11.02, 1e-9);
  EXPECT_EQ(cut.lines, 1);
  EXPECT_DOUBLE_EQ(cut.minimumScale, 0.55);
}

TEST_F(BubbleFacesTest, SmartFillLabelsFitTheirBubbles) {
  // Measured with the real font, as drawn: every word fits the disc's frame
  // at the size the text may shrink to, so none is cut short.
  const auto counting = WordFit::setMeasure(measure.previous);
  // The key of a cached width does not tell which function measured it, so the cache is emptied at
  // each switch between the two.
  WordFit::widths().clear();
  const BubbleFaceContent bubble(Slot::item("x"), std::nullopt, 58);
  for (const char* label : {"Compressor", "Bus Compressor", "Transient Shaper", "Saturation", "Reverb"}) {
    const FaceDrawing drawn = bubble.words(label);
    QFont font = faceView(drawn)["font"].value<QFont>();
    // Takes the smallest size the text may shrink to. This relies on a font sized in points, as
    // pointSizeF gives -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * drawn.minimumScale);
    const QFontMetricsF metrics(font);
    // Words are checked one by one because a label may break between them; only a single word
    // wider than the frame would be cut.
    for (const auto& word : ZuvirCore::TextFit::words(label))
      EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(word)), drawn.frameWidth) << label << ": " << word;
  }
  // The counting function goes back in before the fixture is torn down, whose destructor then
  // restores the real one as usual.
  WordFit::setMeasure(counting);
  WordFit::widths().clear();
}

TEST_F(BubbleFacesTest, WidestWordsAreMeasuredOncePerTitle) {
  // The longest words have 4 letters, so 4 × 6 = 24. All three words are measured the first time,
  // and the repeat is answered from the cache.
  EXPECT_DOUBLE_EQ(WordFit::widestWord("Warm Keys Pad", 11, FontWeight::semibold), 24);
  EXPECT_EQ(measure.calls, 3);
  EXPECT_DOUBLE_EQ(WordFit::widestWord("Warm Keys Pad", 11, FontWeight::semibold), 24);
  EXPECT_EQ(measure.calls, 3);
  WordFit::widestWord("Warm Keys Pad", 11, FontWeight::medium);  // another weight is another key
  EXPECT_EQ(measure.calls, 6);
  EXPECT_DOUBLE_EQ(WordFit::widestWord("  ", 11, FontWeight::medium), 0);

  WordFit::widths().clear();
  // The cache takes 2001 titles without dropping one. The next new title finds it over its limit
  // and empties it before storing itself, so that title is the one left.
  for (int i = 0; i < 2001; ++i) WordFit::widestWord("t" + std::to_string(i), 10, 0);
  EXPECT_EQ(WordFit::widths().size(), 2001u);
  WordFit::widestWord("one more", 10, 0);
  EXPECT_EQ(WordFit::widths().size(), 1u);
  EXPECT_TRUE(WordFit::widths().contains({"one more", 10, 0}));
}

TEST(NameRooms, RoomsOnTheWheelsRings) {
  const auto rooms = [](int n, bool fullNames, NameRing::Slot each = {}) {
    return ZuvirView::nameRooms({std::vector<NameRing::Slot>(static_cast<std::size_t>(n), each), fullNames});
  };
  // With 6 or 8 bubbles the neighbours are far enough away that neither badges nor full names
  // narrow a room: all of them keep the full 86 points.
  for (const int n : {6, 8})
    for (const bool full : {false, true})
      for (const NameRing::Slot badges : {NameRing::Slot{}, NameRing::Slot{true, true, true}})
        for (const NameRoom& r : rooms(n, full, badges)) {
          EXPECT_NEAR(r.left, -43, 0.05);
          EXPECT_NEAR(r.right, 43, 0.05);
        }

  // Index i of 12 sits at (i) o'clock, 0 at 12.
  struct Expect {
    int oclock;
    double left, right;
    int lines;
  };
  const auto check = [](const std::vector<NameRoom>& got, std::initializer_list<Expect> expected, const char* what) {
    // Stops the lambda before it indexes a list that is too short.
    ASSERT_EQ(got.size(), 12u);
    for (const Expect& e : expected) {
      // The remainder turns 12 o'clock into index 0.
      const NameRoom& r = got[static_cast<std::size_t>(e.oclock % 12)];
      EXPECT_EQ(tenth(r.left), e.left) << what << " at " << e.oclock;
      EXPECT_EQ(tenth(r.right), e.right) << what << " at " << e.oclock;
      EXPECT_EQ(r.lines, e.lines) << what << " at " << e.oclock;
    }
  };
  // Rooms at 1 and 8 o'clock lose 10.2 points on the right, and those at 4 and 11 lose the same on
  // the left, as mirror images. At 12, 2 and 6 nothing is lost.
  check(rooms(12, false),
        {{1, -43, 32.8, 1}, {8, -43, 32.8, 1}, {4, -32.8, 43, 1}, {11, -32.8, 43, 1}, {12, -43, 43, 1},
         {2, -43, 43, 1}, {6, -43, 43, 1}},
        "plain");
  // A number key takes another 4.4 points from the narrowed side, 32.8 down to 28.4. The row below
  // has all three badges and ends at the same 28.4, so the other two cost nothing more there.
  check(rooms(12, false, {true, false, false}), {{1, -43, 28.4, 1}, {8, -43, 28.4, 1}}, "number keys");
  check(rooms(12, false, {true, true, true}), {{4, -28.4, 43, 1}, {11, -28.4, 43, 1}}, "all badges");
  check(rooms(12, true),
        {{2, -43, 43, 1}, {3, -43, 43, 1}, {9, -43, 43, 1}, {10, -43, 43, 1}, {1, -43, 30.6, 2},
         {8, -43, 30.6, 2}, {4, -30.6, 43, 2}, {11, -30.6, 43, 2}, {12, -43, 43, 2}, {6, -43, 43, 2}},
        "full names");
}

TEST(NameRooms, TheCacheKeepsAtMost65Keys) {
  auto& cache = ZuvirView::roomsCache();
  // Earlier tests may have filled the cache, and the counts below need it empty.
  cache.clear();
  const auto key = [](int i) {
    // Distinct badge layouts: the bits of i over 7 bubbles.
    std::vector<NameRing::Slot> slots;
    // Seven bits tell 0 to 127 apart, enough for the 66 keys used here.
    for (int b = 0; b < 7; ++b) slots.push_back({(i >> b & 1) != 0, false, false});
    return ZuvirView::RoomsKey{slots, false};
  };
  for (int i = 0; i < 65; ++i) ZuvirView::nameRooms(key(i));
  EXPECT_EQ(cache.size(), 65u);
  // Asked again: answered from the cache (a doctored entry shows it).
  cache[key(3)] = {NameRoom{-1, 1, 1}};
  EXPECT_EQ(ZuvirView::nameRooms(key(3)), (std::vector<NameRoom>{{-1, 1, 1}}));
  EXPECT_EQ(cache.size(), 65u);
  // The 66th distinct key empties it first.
  const auto rooms = ZuvirView::nameRooms(key(65));
  EXPECT_EQ(cache.size(), 1u);
  // Compared with the ring's own uncached answer, so the result stored after the emptying is known
  // to be right.
  EXPECT_EQ(rooms, ZuvirView::nameRing().nameRooms(key(65).slots, false));
  // The same badges with and without full names must be different keys, or one would be given the
  // other's rooms.
  EXPECT_NE(key(1), (ZuvirView::RoomsKey{key(1).slots, true}));
  cache.clear();
}

TEST(NameRooms, PillsStayInTheirRooms) {
  struct Case {
    double left, right, w;
    double centre, width;
  };
  const Case cases[] = {
      {-20, 43, 60, 10, 86},    // slides right to stay inside
      {-43, 43, 60, 0, 86},     // centred
      {-43, 20, 60, -10, 86},   // slides left
      {-20, 20, 60, -20 + 30, 60},  // wider than the room: on its left edge
      {-43, 43, 0, 0, 86},      // no pill
  };
  // First row: a centred pill of 60 would span -30 to 30 and pass the left edge at -20, so it
  // moves by 10 to span -20 to 40. The placed width is twice the longer side, 2 × 43 = 86, except
  // in the fourth row, where 2 × 20 = 40 is less than the pill and its own 60 is used.
  for (const Case& c : cases) {
    const NameRoomLayout layout{c.left, c.right};
    const auto placed = layout.place(c.w, 14);
    EXPECT_DOUBLE_EQ(placed.centre, c.centre) << c.left << "…" << c.right << " w " << c.w;
    EXPECT_DOUBLE_EQ(placed.width, c.width);
    EXPECT_DOUBLE_EQ(placed.height, 14);
  }
  // A room whose edges have crossed proposes 0 rather than a negative width of -10.
  EXPECT_DOUBLE_EQ((NameRoomLayout{5, -5}.proposedWidth()), 0);
}
