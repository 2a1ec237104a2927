/*
 * Checks how placed items that Live no longer has are found and what is offered instead. An id is
 * judged by its first piece, its depth and the settings; an item is reported as missing only if
 * the index should have covered it. The configuration supplies the ids, a callback tells which are
 * known, and a search index supplies the suggestion. The hint that tells which type of new track
 * an item needs is tested here as well.
 */
#include <gtest/gtest.h>

#include "ZuvirCore/MissingCheck.hpp"

using namespace ZuvirCore;

TEST(MissingCheck, RootsAndReadiness) {
  EXPECT_EQ(MissingCheck::knownRoots().size(), 13u);
  for (const auto* id : {"plugins", "plugins/AU/x", "current_project/a.adg", "samples/kick.wav"})
    EXPECT_TRUE(MissingCheck::isUnderKnownRoot(id)) << id;
  // The first piece must match a root whole and in the same case, and a leading slash makes that
  // piece empty.
  for (const auto* id : {"", "/plugins/x", "Plugins/x", "plugin/x", "favourites/x"})
    EXPECT_FALSE(MissingCheck::isUnderKnownRoot(id)) << id;

  EXPECT_TRUE(MissingCheck::isReady(true, false, true, true, true));
  // Starts from the one ready combination and flips a single flag per round, so each of the five
  // conditions is shown to be needed. The second is the one that has to be false.
  for (int off = 0; off < 5; ++off) {
    bool f[5] = {true, false, true, true, true};
    f[off] = !f[off];
    EXPECT_FALSE(MissingCheck::isReady(f[0], f[1], f[2], f[3], f[4])) << off;
  }
}

TEST(MissingCheck, CoveredBySettings) {
  struct Case {
    const char* id;
    bool plain, corePresetsOff, packsOff, placesOff;  // default settings, then one switch off
  };
  // "instruments/Operator" has two pieces and is the device itself, so it stays covered with core
  // presets off. A third piece makes it a preset, which that switch governs; "audio_effects/Glue/"
  // has an empty third one. Samples and the current project are known roots, yet they are never
  // covered, so their absence from the index proves nothing.
  const Case cases[] = {
      {"instruments/Operator", true, true, true, true},
      {"instruments/Operator/Pads/Warm.adv", true, false, true, true},
      {"audio_effects/Glue/", true, false, true, true},  // an empty piece still counts
      {"packs/Some Pack/Drums/Kit.adg", true, true, false, true},
      {"places/Desk/Bass.adv", true, true, true, false},
      {"plugins", true, true, true, true},
      {"max_for_live/Tools/LFO.amxd", true, true, true, true},
      {"user_library/Presets/x.adv", true, true, true, true},
      {"samples/kick.wav", false, false, false, false},
      {"current_project/x.adg", false, false, false, false},
      {"", false, false, false, false},
  };
  ZuvirSettings plain, noCore, noPacks, noPlaces;
  noCore.includeCorePresets = false;
  noPacks.includePacks = false;
  noPlaces.includePlaces = false;
  for (const auto& c : cases) {
    EXPECT_EQ(MissingCheck::isCovered(c.id, plain), c.plain) << c.id;
    EXPECT_EQ(MissingCheck::isCovered(c.id, noCore), c.corePresetsOff) << c.id;
    EXPECT_EQ(MissingCheck::isCovered(c.id, noPacks), c.packsOff) << c.id;
    EXPECT_EQ(MissingCheck::isCovered(c.id, noPlaces), c.placesOff) << c.id;
  }
}

TEST(MissingCheck, MissingPlacedItems) {
  ZuvirConfig c;
  const auto page = ZuvirRef::page(0);
  c.assign(Slot::item("instruments/Operator"), 0, page);
  c.assign(Slot::item("instruments/Operator/Pads/Warm.adv"), 1, page);
  c.assign(Slot::item("plugins/VST3/Known"), 2, page);
  c.assign(Slot::item("samples/kick.wav"), 3, page);
  // Items inside folders are checked like those placed directly on a page.
  c.folders = {ZuvirFolder{UUID::random(), "F", {"packs/P/Drums/Kit.adg"}, std::nullopt, std::nullopt}};
  const auto known = [](const std::string& id) { return id == "plugins/VST3/Known"; };

  // With the second argument false nothing is reported, although the callback knows none of the
  // ids.
  EXPECT_TRUE(MissingCheck::missing(c, false, [](const std::string&) { return false; }).empty());
  // The plug-in is left out because it is known, and the sample because it isn't covered.
  EXPECT_EQ(MissingCheck::missing(c, true, known),
            (std::set<std::string>{"instruments/Operator", "instruments/Operator/Pads/Warm.adv", "packs/P/Drums/Kit.adg"}));
  c.settings.includeCorePresets = false;
  c.settings.includePacks = false;
  // The preset and the pack item are no longer covered, so they drop out of the result. The device
  // itself is still expected and remains missing.
  EXPECT_EQ(MissingCheck::missing(c, true, known), (std::set<std::string>{"instruments/Operator"}));
}

TEST(LaunchItem, NewTrackHint) {
  // A placeholder made from a bare id yields no hint until its role is set.
  LaunchItem item = LaunchItem::placeholder("plugins/AU/x");
  EXPECT_EQ(item.newTrackHint(), std::nullopt);
  // Effects for MIDI need a MIDI track just as instruments do; audio effects go on an audio track.
  const std::pair<ItemRole::Value, TrackType::Value> table[] = {
      {ItemRole::instrument, TrackType::midi}, {ItemRole::effect, TrackType::audio}, {ItemRole::midi, TrackType::midi}};
  for (const auto& [role, track] : table) {
    item.role = role;
    EXPECT_EQ(item.newTrackHint(), track);
  }
}

TEST(MissingCheck, Suggestions) {
  const auto make = [](std::string id, std::string name, ItemKind kind) {
    LaunchItem i = LaunchItem::placeholder(std::move(id), std::move(name));
    i.kind = kind;
    return i;
  };
  // "Glue" exists as preset, plug-in and other, so a wrong kind filter would show up as a wrong
  // id. The only rack has another name.
  const SearchIndex index(
      {make("user_library/Presets/Glue.adv", "Glue", ItemKind::preset),
       make("user_library/Presets/Glue Two.adv", "Glue Two", ItemKind::preset),
       make("clips/Glue", "Glue", ItemKind::other), make("plugins/VST3/Glue", "Glue", ItemKind::plugin),
       make("user_library/Racks/Warm Keys.adg", "Warm Keys", ItemKind::rack)},
      {});
  struct Case {
    const char* id;
    std::optional<std::string> name;
    std::optional<std::string> want;
  };
  // Without a kept name the id's last piece is searched, less its extension:
  // "user_library/Racks/Glue.adg" looks for a rack called Glue. The one rack is "Warm Keys", so
  // nothing is proposed rather than an item of another kind.
  const Case cases[] = {
      // The missing id itself is never proposed: the next result is.
      {"user_library/Presets/Glue.adv", std::nullopt, "user_library/Presets/Glue Two.adv"},
      // The kept name is searched; blanks count as no name.
      {"user_library/Presets/Old.adv", std::string(" Glue\n"), "user_library/Presets/Glue.adv"},
      {"user_library/Presets/Glue.adv", std::string(" \t "), "user_library/Presets/Glue Two.adv"},
      // Only items of the kind the id suggests; a kind of other searches all.
      {"plugins/AU/Glue", std::nullopt, "plugins/VST3/Glue"},
      {"user_library/Racks/Glue.adg", std::nullopt, std::nullopt},
      {"sounds/Keys", std::string("warm keys"), "user_library/Racks/Warm Keys.adg"},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = MissingCheck::suggestion(c.id, c.name, index);
    EXPECT_EQ(got ? std::optional(got->id) : std::nullopt, c.want) << c.id;
  }
}
