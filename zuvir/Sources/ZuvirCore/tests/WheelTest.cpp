/*
 * Checks the core's value types from the outside: text goes in through the Codecs or a
 * fromRaw/fromStored call, and the decoded value, its defaults and its written form are compared
 * with literals. Most tests are tables run through one loop, with the input streamed into the
 * failure message so that a failing row can be told apart. Expected numbers for the ring and the
 * text fitting are worked out by hand from the constructor or call arguments. One test differs in
 * kind: it walks the source tree on disk and scans string literals, so it depends on the build
 * passing in the source root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "config/Codecs.hpp"
#include "text/Json.hpp"
#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/KeyNames.hpp"
#include "ZuvirCore/PlatformWords.hpp"
#include "ZuvirCore/Slots.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

using namespace ZuvirCore;

namespace {

// The parse result is dereferenced unchecked, so these helpers need well-formed JSON; only the
// shape inside it may be wrong. The optional they return is the decoder's own verdict.
std::optional<ZuvirSlot> bubble(const char* json) { return Codecs::decodeZuvirSlot(*Json::parse(json)); }
std::optional<ZuvirFolder> folder(const char* json) { return Codecs::decodeZuvirFolder(*Json::parse(json)); }

// This is also the stable id for the seed "page-0/0", which the StableIds test relies on. Digits
// are upper case because that is how ids are written out.
const char* kId = "C9B96381-AFD5-526B-B1F8-BA286943B45F";

}  // namespace

TEST(ZuvirSlot, ReadingCases) {
  // A bubble without id gets a fresh one each time it is read.
  const auto a = bubble(R"({"content":{"item":"x"}})");
  const auto b = bubble(R"({"content":{"item":"x"}})");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->content, Slot::item("x"));

  // An empty content or face here means the bubble was still read but that part was not usable. A
  // bad part never makes the whole bubble unreadable in these cases.
  struct Case {
    const char* json;
    std::optional<Slot> content;
    std::optional<BubbleFace> face;
  };
  // Where several contents are given, item wins over folder, and a null item lets smart be used. A
  // face of the wrong type (7) becomes initials, while a null face stays absent. A face on a smart
  // bubble, or on one whose content could not be read, is dropped.
  const Case cases[] = {
      {R"({"content":{"smart":"goTos"},"face":"name"})", Slot::smart(SmartZuvir::goTos), std::nullopt},
      {R"({"content":{"item":"x"},"face":7})", Slot::item("x"), BubbleFace::makeInitials()},
      {R"({"content":{"item":"x","folder":"C9B96381-AFD5-526B-B1F8-BA286943B45F"}})", Slot::item("x"), std::nullopt},
      {R"({"content":{"smart":"favourites"},"face":"name"})", std::nullopt, std::nullopt},
      {R"({"content":{"folder":"c9b96381-afd5-526b-b1f8-ba286943b45f"},"face":"emoji:\ud83d\udd25"})",
       Slot::folder(*UUID::parse(kId)), BubbleFace{BubbleFace::emoji, "\U0001F525"}},
      {R"({"content":{"item":null,"smart":"recents"}})", Slot::smart(SmartZuvir::recents), std::nullopt},
      {R"({"content":{"item":5}})", std::nullopt, std::nullopt},
      {R"({"content":{"folder":"not a uuid"}})", std::nullopt, std::nullopt},
      {R"({"content":{},"face":"name"})", std::nullopt, std::nullopt},
      {R"({"content":{"item":"x"},"face":null})", Slot::item("x"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = bubble(c.json);
    // Stops the test before the dereferences below, which would be undefined on an empty optional.
    ASSERT_TRUE(s) << c.json;
    EXPECT_EQ(s->content, c.content) << c.json;
    EXPECT_EQ(s->face, c.face) << c.json;
  }
  // A lower-case id is accepted but written in upper case. The expected text also pins the sorted
  // keys, the lack of spaces and the unescaped "/".
  const auto kept = bubble(R"({"id":"c9b96381-afd5-526b-b1f8-ba286943b45f","content":{"item":"a/b"},"face":"text:Hi"})");
  EXPECT_EQ(Json::write(Codecs::encode(*kept), Json::Style::compactSortedPlain),
            R"({"content":{"item":"a/b"},"face":"text:Hi","id":"C9B96381-AFD5-526B-B1F8-BA286943B45F"})");
  // Only a JSON object can be a bubble; an array gives no value at all instead of an empty bubble.
  EXPECT_FALSE(bubble("[]"));
}

TEST(ZuvirFolder, ReadingAndCleaning) {
  // Reading is lenient entry by entry: the number 3 is skipped, the five-digit colour gives none,
  // and the missing name becomes "Folder". Duplicates are still there at this stage, because
  // removing them is left to cleaned().
  const auto f = folder(R"({"items":["a","a","b",3],"color":"#12345","face":"name"})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "Folder");
  EXPECT_EQ(f->items, (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_EQ(f->color, std::nullopt);
  EXPECT_EQ(f->face, BubbleFace::makeName());
  // A string where the list belongs gives an empty list, not a list of one.
  const auto again = folder(R"({"items":"a"})");
  EXPECT_NE(f->id, again->id);
  EXPECT_TRUE(again->items.empty());

  // The copy keeps the id of the first folder, so cleaned() has a clash to settle. The earlier
  // folder keeps its id and the later one gets a new id, which means references to the shared id
  // go on meaning the first.
  ZuvirFolder second = *f;
  second.name = "Second";
  const auto clean = cleaned({*f, second, *again});
  EXPECT_EQ(clean[0].items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(clean[0].id, f->id);
  EXPECT_NE(clean[1].id, f->id);
  EXPECT_EQ(clean[1].name, "Second");
  EXPECT_EQ(clean[2].id, again->id);
}

TEST(ZuvirSlot, StableIdsAreTheSameEverywhere) {
  // Computed independently: SHA-256 of the seed, first 16 bytes, version 5.
  EXPECT_EQ(ZuvirSlot::stableID("page-0/0").text(), kId);
  EXPECT_EQ(ZuvirSlot::stableID("Quorvelle").text(), "51051586-8CC4-51A7-A2B5-C2305AB635FD");
  EXPECT_EQ(ZuvirSlot::stableID("").text(), "E3B0C442-98FC-5C14-9AFB-F4C8996FB924");
  // The seed is hashed as its UTF-8 bytes, here the two bytes of "é" followed by "/3".
  EXPECT_EQ(ZuvirSlot::stableID("\xC3\xA9/3").text(), "0E104C98-16CD-59F2-BC7B-55379275ADEF");

  const auto one = ZuvirSlot::placeholders(12, "page-0");
  EXPECT_EQ(one, ZuvirSlot::placeholders(12, "page-0"));
  // Ties the two functions together: placeholder number n of "page-0" has the stable id of the
  // seed "page-0/n". Changing how the seed is joined would change the ids of existing layouts.
  EXPECT_EQ(one[0].id.text(), kId);
  std::set<UUID> ids;
  for (const auto& s : one) {
    ids.insert(s.id);
    // Index 14 is the version digit: eight digits, a dash, four digits and a dash take up indexes
    // 0 to 13.
    EXPECT_EQ(s.id.text()[14], '5');
    // The top two bits of byte 8 must be 10, the standard UUID variant, whatever the hash put
    // there.
    EXPECT_EQ(s.id.bytes[8] & 0xC0, 0x80);
    EXPECT_FALSE(s.content);
  }
  EXPECT_EQ(ids.size(), 12u);
  // A count of zero or below gives an empty list, so callers need no check of their own.
  EXPECT_TRUE(ZuvirSlot::placeholders(0, "x").empty());
  EXPECT_TRUE(ZuvirSlot::empty(-1).empty());
  const auto random = UUID::random();
  EXPECT_EQ(random.text()[14], '4');
  EXPECT_EQ(UUID::parse(random.text()), random);
  // The text has the right length of 36, but one dash is missing and a digit was added at the end.
  // Length alone is therefore not enough; the dashes must be in their places.
  EXPECT_FALSE(UUID::parse("C9B96381AFD5-526B-B1F8-BA286943B45F0"));
}

TEST(ZuvirConfig, NormalizedMakesOneWheel) {
  // Three slots too many: the first twelve stay in order and the rest are cut. An empty list is
  // filled up to twelve in the same way.
  auto fifteen = ZuvirSlot::placeholders(15, "s");
  const auto twelve = ZuvirConfig::normalized(fifteen);
  ASSERT_EQ(twelve.size(), 12u);
  EXPECT_EQ(twelve[11], fifteen[11]);
  EXPECT_EQ(ZuvirConfig::normalized({}).size(), 12u);

  auto twins = ZuvirSlot::placeholders(2, "t");
  // Two slots with one id. The first keeps it and the second gets a new one without losing its
  // content, and only then does the length have to come out at twelve.
  twins[1].id = twins[0].id;
  twins[1].content = Slot::item("b");
  const auto fixed = ZuvirConfig::normalized(twins);
  EXPECT_EQ(fixed[0].id, twins[0].id);
  EXPECT_NE(fixed[1].id, twins[0].id);
  EXPECT_EQ(fixed[1].content, Slot::item("b"));
  EXPECT_EQ(fixed.size(), 12u);
}

// The texts the program can show: every string in its sources (the Qt
// side, its QML, the core and the platform layer), outside comments and
// outside what only a Mac build compiles. None names a Mac's machine or
// its places; those words come from PlatformWords.
TEST(PlatformWords, NoTextNamesAMacOnLinux) {
  namespace fs = std::filesystem;
  EXPECT_EQ(ZuvirCore::PlatformWords::thisMachine(), "this computer");
  EXPECT_EQ(ZuvirCore::PlatformWords::anotherMachine(), "another computer");
  EXPECT_EQ(ZuvirCore::PlatformWords::systemSettings(), "your desktop's settings");

  // The word boundaries and the exact letter case keep words such as "Macro" or "machine" from
  // matching.
  const std::regex macWords(R"(\b(Mac|Macs|macOS|Finder)\b)");
  const fs::path root = QUORVELLE_ZUVIR_SOURCES;
  std::vector<std::string> found;
  int files = 0;
  for (const char* top : {"Sources", "platform"})
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string path = entry.path().string();
      const std::string ext = entry.path().extension().string();
      // This very file holds the forbidden words, so test folders are left out. The check looks at
      // the full path, so a root that itself lies below a "tests" folder would skip everything and
      // fail the file count at the end.
      if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos ||
          path.find("/scene/") != std::string::npos || (ext != ".cpp" && ext != ".hpp" && ext != ".qml" && ext != ".js"))
        continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      // Both counters start again for each file, so an Apple block cannot carry over into the next
      // one.
      int number = 0, appleOnly = 0;
      while (std::getline(in, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t");
        // A blank line becomes an empty view, because substr with npos would throw. Leading blanks
        // are cut so that indented directives are seen too.
        const std::string_view text = first == std::string::npos ? std::string_view() : std::string_view(line).substr(first);
        // Counts how deep the line is inside Apple-only code. "#ifdef __APPLE__" raises it to 1
        // and "#else" brings it back to 0, so the other branch is scanned; the closing "#endif"
        // then finds 0 and changes nothing.
        if (text.starts_with("#ifdef __APPLE__") || (appleOnly > 0 && text.starts_with("#if"))) ++appleOnly;
        else if (appleOnly > 0 && (text.starts_with("#else") || text.starts_with("#endif"))) --appleOnly;
        // An include path is quoted like a string but is not text the program shows.
        if (appleOnly > 0 || text.starts_with("#include")) continue;
        // The literals on the line, up to a comment.
        for (std::size_t at = 0; at < line.size(); ++at) {
          const char c = line[at];
          // Only reached outside a literal, because a literal is skipped as a whole below. The
          // "//" inside a quoted address therefore does not end the scan.
          if (c == '/' && at + 1 < line.size() && line[at + 1] == '/') break;
          if (c != '"' && !(c == '\'' && ext == ".qml")) continue;
          std::string literal;
          std::size_t end = at + 1;
          for (; end < line.size() && line[end] != c; ++end) {
            // Steps over the escaped character too, so that \" does not end the literal. Neither
            // the backslash nor that character gets into the collected text.
            if (line[end] == '\\') ++end;
            else literal.push_back(line[end]);
          }
          if (std::regex_search(literal, macWords))
            found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": " + literal);
          // Leaves the index on the closing quote, and the loop's own step moves past it. Without
          // this the closing quote would open a new literal.
          at = end;
        }
      }
    }
  // An empty result only means something if files were really scanned; a wrong root would
  // otherwise pass unnoticed.
  EXPECT_GT(files, 100) << "the sources were not found under " << root;
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const auto& f : found) all += f + "\n";
    return all;
  }();
}

// Linux keyboards name their modifiers in words; no text shows a Mac's symbols.
TEST(KeyNames, LinuxKeysInWords) {
  using ZuvirCore::KeyNames::Key;
  namespace KeyNames = ZuvirCore::KeyNames;
  // Control and shortcut share the name "Ctrl", so a name cannot be turned back into one key.
  const std::pair<Key, const char*> named[] = {{Key::shift, "Shift"}, {Key::control, "Ctrl"}, {Key::option, "Alt"},
                                               {Key::command, "Super"}, {Key::shortcut, "Ctrl"}};
  for (const auto& [key, name] : named) EXPECT_EQ(KeyNames::name(key), name);
  EXPECT_EQ(KeyNames::chord(Key::option, "Space"), "Alt+Space");
  EXPECT_EQ(KeyNames::chord(Key::shortcut, "S"), "Ctrl+S");
  // Commas separate all but the last name, which follows "or"; two names get no comma and one name
  // stands alone.
  EXPECT_EQ(KeyNames::either({Key::shift, Key::option, Key::command}), "Shift, Alt or Super");
  EXPECT_EQ(KeyNames::either({Key::shift, Key::option}), "Shift or Alt");
  EXPECT_EQ(KeyNames::either({Key::command}), "Super");
  std::vector<std::string> titles;
  for (const auto choice : HotkeyChoice::allCases) titles.emplace_back(HotkeyChoice(choice).title());
  // The comparison covers the order of allCases as well as the wording, so reordering the choices
  // fails here.
  EXPECT_EQ(titles, (std::vector<std::string>{"Alt+Space", "Ctrl+Space", "Alt+`", "F13", "Off"}));
}

TEST(Enumerations, RawValuesAndFlags) {
  // The stored word is all lower case and is matched exactly, so the spelling of the enumerator is
  // not accepted.
  EXPECT_EQ(Placement::fromRaw("newtrack"), Placement::newTrack);
  EXPECT_EQ(Placement::fromRaw("newTrack"), std::nullopt);
  EXPECT_TRUE(Placement(Placement::before).fallsBackToEnd());
  EXPECT_FALSE(Placement(Placement::replace).fallsBackToEnd());
  EXPECT_TRUE(Placement(Placement::replace).needsDeviceToSwap());
  // The stored word "return" is a C++ keyword, so the enumerator has to be called something else.
  EXPECT_EQ(TrackType(TrackType::returnTrack).rawValue(), "return");
  EXPECT_EQ(TrackType(TrackType::master).title(), "Main Track");
  EXPECT_EQ(HotkeyChoice(HotkeyChoice::optionBacktick).title(), "Alt+`");
  EXPECT_EQ(HotkeyChoice::fromRaw("controlSpace"), HotkeyChoice::controlSpace);
  // A title is for display only and does not read back as a raw value.
  EXPECT_EQ(HotkeyChoice::fromRaw("Ctrl+Space"), std::nullopt);
  EXPECT_EQ(SmartZuvir(SmartZuvir::goTos).title(), "Go-Tos");
  EXPECT_TRUE(Slot::item("x").takesFace());
  EXPECT_FALSE(Slot::smart(SmartZuvir::recents).takesFace());
  EXPECT_EQ(Slot::item("x").itemID(), "x");
  EXPECT_EQ(Slot::smart(SmartZuvir::recents).itemID(), std::nullopt);
}

TEST(Enumerations, PlacementWarnings) {
  const std::string_view atEnd = "No device is selected, so it goes at the end of the chain.";
  const std::string_view swap = "Select a device in Live to swap it.";
  // Each placement with its warning when no device is selected. With a device selected the loop
  // below expects none for any of them.
  const std::vector<std::pair<Placement::Value, std::optional<std::string_view>>> withoutDevice{
      {Placement::end, std::nullopt},
      {Placement::before, atEnd},
      {Placement::after, atEnd},
      {Placement::replace, swap},
      {Placement::newTrack, std::nullopt}};
  for (const auto& [placement, warning] : withoutDevice) {
    EXPECT_EQ(Placement(placement).warning(false), warning) << Placement(placement).rawValue();
    EXPECT_EQ(Placement(placement).warning(true), std::nullopt) << Placement(placement).rawValue();
  }
}

TEST(BubbleFace, StoredForms) {
  const std::string fifty(50, 'w');
  struct Case {
    std::string stored;
    std::string readsAs;
  };
  // Pairs a stored text with the form it is written back in. Anything unknown or unusable ends as
  // initials, and the keywords are case-sensitive. An emoji is picked out of surrounding letters.
  // In a text, a run of white space of any kind becomes one space and the ends are trimmed, and
  // then at most 40 characters stay.
  const Case cases[] = {
      {"initials", "initials"},
      {"name", "name"},
      {"Name", "initials"},
      {"emoji:abc", "initials"},
      {"emoji:a\U0001F525b", "emoji:\U0001F525"},
      {"emoji:1\uFE0F\u20E3", "emoji:1\uFE0F\u20E3"},  // the keycap 1
      {"emoji:1", "initials"},
      {"emoji:\u00A9", "initials"},  // © draws as text
      {"emoji:\U0001F39B\uFE0F", "emoji:\U0001F39B\uFE0F"},
      {"text:   ", "initials"},
      {"text: Hi\nthere\r\n\u2028x\t", "text:Hi there x"},
      {"text:" + fifty, "text:" + std::string(40, 'w')},
      {"emoji:", "initials"},
  };
  for (const auto& c : cases) EXPECT_EQ(BubbleFace::fromStored(c.stored).stored(), c.readsAs) << c.stored;
  EXPECT_EQ(Codecs::decodeBubbleFace(Json::Value(3)), BubbleFace::makeInitials());

  // A text whose 40th character is an emoji of several scalars keeps it whole.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const auto face = BubbleFace::textFrom(std::string(39, 'a') + family + "tail");
  ASSERT_TRUE(face);
  EXPECT_EQ(face->payload, std::string(39, 'a') + family);

  ASSERT_EQ(BubbleFace::suggestedEmoji().size(), 24u);
  // Each suggestion must be a single character and must come through emojiFrom unchanged;
  // otherwise choosing it would store something other than what was shown.
  for (const auto& e : BubbleFace::suggestedEmoji()) {
    EXPECT_EQ(Text::characters(e).size(), 1u) << e;
    EXPECT_EQ(BubbleFace::emojiFrom(e)->payload, e);
  }
  EXPECT_TRUE(BubbleFace::makeName().showsWords());
  EXPECT_FALSE(BubbleFace::makeInitials().showsWords());
}

TEST(NameRing, RoomsAroundTheRing) {
  // The first number is the ring's radius, as the offsets below show. Half of the second, 29,
  // enters the badge offset.
  const NameRing ring(172, 58);
  const std::vector<NameRing::Slot> plain(12);
  const auto rooms = ring.nameRooms(plain, false);
  ASSERT_EQ(rooms.size(), 12u);
  // Neighbours stand 30 degrees apart, so slot 1 lies 172 * sin 30° = 86 to the right of the top
  // slot. Each name gets half of that, 43.
  EXPECT_DOUBLE_EQ(rooms[0].left, -43);
  EXPECT_DOUBLE_EQ(rooms[0].right, 43);
  EXPECT_DOUBLE_EQ(rooms[1].left, -43);
  EXPECT_NEAR(rooms[1].right, 32.84, 0.01);
  EXPECT_EQ(rooms[1].lines, 1);

  // With all three flags set, the room of slot 1 shrinks on the right from 32.84 to 28.36, while
  // its left side stays at 43.
  const std::vector<NameRing::Slot> badges(12, NameRing::Slot{true, true, true});
  EXPECT_NEAR(ring.nameRoom(1, badges, false).right, 28.36, 0.01);
  EXPECT_DOUBLE_EQ(ring.nameRoom(1, badges, false).left, -43);
  EXPECT_TRUE(ring.nameRooms({}, true).empty());

  const auto top = ring.offset(0, 12);
  EXPECT_NEAR(top.x, 0, 1e-9);
  // The first slot is at the top, and y grows downwards, so up is negative.
  EXPECT_NEAR(top.y, -172, 1e-9);
  EXPECT_NEAR(ring.offset(3, 12).x, 172, 1e-9);  // clockwise: a quarter on is to the right
  // Half the badge is 9, half of 58 is 29, and the factor is 1 - √½. The result is about 0.51.
  EXPECT_NEAR(ring.badgeOffset(18), 9 - 29 * 0.2928932188134524, 1e-12);
}

TEST(TextFit, FitAndTruncate) {
  EXPECT_EQ(TextFit::words("  Grand \n Piano\tX "), (std::vector<std::string>{"Grand", "Piano", "X"}));
  const std::vector<std::string> three{"a", "b", "c"};
  // A fit holds the size, the lines and the smallest scale. At width 120 the shrinking formula
  // used below would give about 6.3, under half of 13, and the expected result stays on one line
  // at full size.
  EXPECT_EQ(TextFit::fit(three, 120, 13, 60, 2, 0.5, 0.7), (TextFit::Fit{13, 1, 0.5}));
  EXPECT_EQ(TextFit::fit({"one"}, 120, 13, 60, 2, 0.5, 0.7), (TextFit::Fit{13, 1, 0.7}));
  EXPECT_EQ(TextFit::fit(three, 120, 13, 60, 1, 0.5, 0.7), (TextFit::Fit{13, 1, 1}));
  // A width of 50 is within the room of 60, so two lines work without a smaller size.
  EXPECT_EQ(TextFit::fit(three, 50, 13, 60, 2, 0.5, 0.7), (TextFit::Fit{13, 2, 0.5}));
  const auto shrunk = TextFit::fit(three, 70, 13, 60, 2, 0.5, 0.7);
  // 70 does not fit into 60, so the size drops to 60 * 13 / 70 * 0.97, about 10.8. The smallest
  // scale is then taken against that new size, so the floor stays at 6.5 points, half of 13.
  EXPECT_NEAR(shrunk.size, 60 * 13 / 70.0 * 0.97, 1e-12);
  EXPECT_EQ(shrunk.lines, 2);
  EXPECT_NEAR(shrunk.minimumScale, 6.5 / shrunk.size, 1e-12);

  // Ten points a character; "…" counts as one.
  const auto measure = [](std::string_view s) { return 10.0 * Text::characters(s).size(); };
  // Exactly as wide as the room still counts as fitting, so no "…" is added.
  EXPECT_EQ(TextFit::truncate("Short", 50, measure), "Short");
  EXPECT_EQ(TextFit::truncate("Grand Piano", 70, measure), "Grand\u2026");  // "Grand " trimmed
  // Even when the "…" itself is too wide it is returned, never an empty text.
  EXPECT_EQ(TextFit::truncate("Grand Piano", 5, measure), "\u2026");
  // Room for two characters: one emoji and the "…". The cut falls between characters, not inside
  // the four bytes of an emoji.
  EXPECT_EQ(TextFit::truncate("\U0001F525\U0001F525\U0001F525", 20, measure), "\U0001F525\u2026");
}
