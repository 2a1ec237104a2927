#include <gtest/gtest.h>

#include <thread>

#include "ZuvirCore/PathMatcher.hpp"
#include "ZuvirCore/PresetTargets.hpp"
#include "ZuvirCore/Text.hpp"

using namespace ZuvirCore;

namespace {

LaunchItem preset(std::string id, std::optional<std::string> target = std::nullopt) {
  LaunchItem i = LaunchItem::placeholder(std::move(id));
  i.kind = ItemKind::preset;
  i.target = std::move(target);
  return i;
}

// Pins the collation locale for one test.
struct PinnedLocale {
  explicit PinnedLocale(const char* id) { Text::setCollationLocale(id); }
  ~PinnedLocale() { Text::setCollationLocale(""); }
};

}  // namespace

TEST(Text, CompareLocalized) {
  PinnedLocale pinned("en_US");
  struct Case {
    const char* a;
    const char* b;
    std::weak_ordering want;
  };
  const Case cases[] = {
      {"alpha 2", "Alpha 10", std::weak_ordering::less},
      {"Track 9", "track 10", std::weak_ordering::less},
      {"ALPHA", "alpha", std::weak_ordering::equivalent},
      {"Beta", "alpha", std::weak_ordering::greater},
      {"resume", "résumé", std::weak_ordering::less},  // accents count
      {"", "a", std::weak_ordering::less},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::compareLocalized(c.a, c.b), c.want) << c.a << " / " << c.b;

  // Another thread picks up the pinned locale and the same rules.
  std::weak_ordering onOther = std::weak_ordering::equivalent;
  std::thread([&] { onOther = Text::compareLocalized("x 2", "X 10"); }).join();
  EXPECT_EQ(onOther, std::weak_ordering::less);

  // Swedish sorts "ö" after "z"; English does not.
  EXPECT_EQ(Text::compareLocalized("öl", "zebra"), std::weak_ordering::less);
  Text::setCollationLocale("sv_SE");
  EXPECT_EQ(Text::compareLocalized("öl", "zebra"), std::weak_ordering::greater);
}

TEST(PresetTargets, CountsInBrowserOrder) {
  PinnedLocale pinned("en_US");
  LaunchItem plugin = LaunchItem::placeholder("plugins/VST3/Beta");
  plugin.target = "Zed";
  const std::vector<LaunchItem> items{preset("a.fxp", "Alpha 10"), preset("b.fxp", "Beta"),  preset("c.fxp", "alpha 2"),
                                      preset("d.fxp", "Alpha 10"), preset("e.fxp"),          plugin};
  EXPECT_EQ(PresetTargets::counts(items),
            (std::vector<PresetTargetCount>{{"alpha 2", 1}, {"Alpha 10", 2}, {"Beta", 1}}));
  EXPECT_TRUE(PresetTargets::counts({}).empty());
}

TEST(PresetTargets, Majority) {
  using Votes = std::map<std::string, std::int64_t>;
  struct Case {
    Votes votes;
    std::int64_t minVotes;
    double share;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{}, 1, 0.5, std::nullopt},
      {{{"a", 1}}, 1, 0.5, "a"},
      {{{"a", 2}, {"b", 1}}, 1, 0.5, "a"},
      {{{"a", 1}, {"b", 1}}, 1, 0.5, std::nullopt},  // 1 of 2 is no majority
      {{{"a", 3}}, 3, 0.75, "a"},
      {{{"a", 4}, {"b", 1}}, 3, 0.75, "a"},
      {{{"a", 3}, {"b", 1}}, 3, 0.75, std::nullopt},  // exactly three quarters
      {{{"a", 2}}, 3, 0.75, std::nullopt},
      // Equal counts: the smaller text is the candidate.
      {{{"instrument", 1}, {"effect", 1}}, 1, 0.4, "effect"},
      {{{"midi", 1}, {"instrument", 1}}, 1, 0.4, "instrument"},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetTargets::majority(c.votes, c.minVotes, c.share), c.want);
}

TEST(PresetTargets, LiveLayoutDevice) {
  struct Case {
    const char* id;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"audio_effects/Glow/Warm.adv", "Glow"},
      {"instruments/Max Instrument/x.adg", "Max Instrument"},  // no folder test in this form
      {"user_library/Presets/Audio Effects/Glow/Warm.adv", "Glow"},
      {"user_library/Presets/Audio Effects/Audio Effect Rack/Warm.adv", std::nullopt},
      {"user_library/Presets/Audio Effects/Max Audio Effect/Warm.adv", std::nullopt},
      {"user_library/Presets/Audio Effects/Glow/Warm.adg", std::nullopt},
      {"packs/P/MIDI Effects/Arp/Deep/Up.ADV", "Arp"},
      {"user_library/Instruments/Instruments/Keys/a.adv", "Instruments"},  // the first category folder decides
      {"user_library/Presets/Audio Effects/Warm.adv", std::nullopt},      // no folder between
      {"audio_effects/Glow", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetTargets::liveLayoutDevice(preset(c.id)), c.want) << c.id;
}

namespace {

using Names = std::map<std::string, std::set<std::string>>;

std::optional<std::string> matchIn(PathMatcher& m, const std::string& id) { return m.match(preset(id)); }

}  // namespace

TEST(PathMatcher, Candidates) {
  const auto c = PathMatcher::candidates({"EQ", "B-3", "1-2-3", "Zeta", "Zeta 2", "Über Bass", "ABC", "Abd"});
  std::vector<std::string> names;
  for (const auto& k : c) names.push_back(k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Über Bass", "Zeta 2", "Zeta", "ABC", "Abd"}));
  EXPECT_EQ(c.front().folded, "uber bass");
}

TEST(PathMatcher, WholeWordsDeepestFirst) {
  PathMatcher m(Names{{"vst2", {"Zeta", "Zeta 2", "Omega"}}});
  struct Case {
    const char* id;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"user_library/Zeta Presets/a.fxp", "Zeta"},
      {"user_library/My-Zeta/a.fxp", "Zeta"},
      {"user_library/ZÉTA/a.fxp", "Zeta"},
      {"user_library/Zetas/a.fxp", std::nullopt},
      {"user_library/Omegazeta/a.fxp", std::nullopt},
      {"user_library/Zetazeta2zeta/a.fxp", std::nullopt},
      {"user_library/Zetazeta_zeta/a.fxp", "Zeta"},  // punctuation separates words
      {"user_library/Zetazeta zeta!/a.fxp", "Zeta"},  // a later occurrence stands alone
      {"user_library/Zeta 2 Bank/a.fxp", "Zeta 2"},
      {"user_library/Zeta Two/a.fxp", "Zeta"},
      {"root/Presets/Zeta/Omega/file.fxp", "Omega"},
      {"root/Presets/Zeta/Other/file.fxp", "Zeta"},
      {"packs/Zeta Pack/file.fxp", "Zeta"},  // the pack's name is the outermost folder
      {"Zeta/file.fxp", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(matchIn(m, c.id), c.want) << c.id;
}

TEST(PathMatcher, FormatsByExtensionAndMemo) {
  PathMatcher m(Names{{"au", {"Alpine"}}, {"vst3", {"Birch"}}});
  EXPECT_EQ(m.all().size(), 2u);
  struct Case {
    const char* id;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"u/Alpine/x.fxp", std::nullopt},  // an Audio Unit name never for a VST file
      {"u/Birch/x.fxp", "Birch"},        // VST2 first, then VST3
      {"u/Birch/x.aupreset", std::nullopt},
      {"u/Alpine/x.aupreset", "Alpine"},
      {"u/Alpine/x.adv", "Alpine"},
      {"u/Birch/x.VSTPRESET", "Birch"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchIn(m, c.id), c.want) << c.id;

  PathMatcher fresh(Names{{"vst2", {"Zeta"}}});
  EXPECT_EQ(matchIn(fresh, "a/b.fxp"), std::nullopt);
  EXPECT_TRUE(fresh.memo().empty());
  EXPECT_EQ(matchIn(fresh, "u/Plain/Deep/x.fxp"), std::nullopt);
  // The vst2 list searched both folders; the vst3 list is empty and skipped.
  const std::map<std::string, std::optional<std::string>> want{{"vst2|Deep", std::nullopt},
                                                               {"vst2|Plain", std::nullopt}};
  EXPECT_EQ(fresh.memo(), want);
  EXPECT_EQ(matchIn(fresh, "u/Plain/Zeta/y.fxp"), "Zeta");
  EXPECT_EQ(fresh.memo().size(), 3u);
  EXPECT_EQ(matchIn(fresh, "u/Zeta/Plain/z.fxp"), "Zeta");  // "Plain" from the memo, "Zeta" too
  EXPECT_EQ(fresh.memo().size(), 3u);
}
