#include <gtest/gtest.h>

#include <thread>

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
