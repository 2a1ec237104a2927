/*
 * Checks how catalogue candidates find items in the user's library, how a plan spreads those
 * matches over a wheel, and how catalogue roles reach items that have none. Items are first
 * grouped into products, and the library is built from the items, those groups and the user's
 * preferred picks. Planning then asks that library for each category, while role resolution
 * combines the groups, the catalogue and the user's hints.
 */
#include <gtest/gtest.h>

#include "ZuvirCore/SmartFill.hpp"

using namespace ZuvirCore;
using Ids = std::vector<std::string>;

namespace {

LaunchItem plug(std::string id, std::string name, std::string format, std::string maker,
                std::optional<ItemRole> role = std::nullopt) {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = ItemKind::plugin;
  // The folder is built before the format is moved into the item, as it still reads that string. A
  // maker gives "VST3 / Acme"; an empty one leaves just "VST3".
  i.folder = maker.empty() ? format : format + " / " + maker;
  i.format = std::move(format);
  i.role = role;
  return i;
}

LaunchItem device(std::string id, std::string name, ItemKind kind = ItemKind::device) {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  return i;
}

SmartCandidate candidate(std::string name, std::string vendor = "", std::vector<std::string> aliases = {},
                         bool stock = false, bool vendorMatch = false) {
  // The braces fill the fields by position. Several neighbouring fields are bools, so reordering
  // them would still compile and silently set the wrong flag.
  return SmartCandidate{std::move(name), std::move(vendor), std::move(aliases), stock, {}, false, vendorMatch, false};
}

// Order is kept, so comparing the result checks the ranking as well as which items matched.
Ids ids(const std::vector<LaunchItem>& items) {
  Ids out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

const PluginBundles noBundles;

}  // namespace

TEST(SmartLibrary, Matches) {
  const std::vector<LaunchItem> items{
      plug("plugins/VST3/Acme/Zeta", "Zeta", "VST3", "Acme"),
      plug("plugins/VST3/Other/Zeta", "Zeta", "VST3", "Other"),
      plug("plugins/VST3/Acme/Zed", "Zed", "VST3", "Acme"),
      plug("plugins/AU/Acme/Keys", "Keys", "AU", "Acme", ItemRole::instrument),
      plug("plugins/AU/Acme/Verb", "Verb", "AU", "Acme", ItemRole::effect),
      device("max_for_live/LFO", "LFO", ItemKind::max),
      device("user_library/Max/LFO.amxd", "LFO", ItemKind::max),
      device("audio_effects/Reverb", "Reverb"),
  };
  const SmartLibrary library(items, LibraryGroups::empty(), {}, noBundles);
  const std::map<std::string, std::vector<std::string>> aliases{{"Acme", {"Acme Audio"}}};
  // Makers are stored under the item's ID in normalised form, here lower case, which lets
  // differently written vendor names meet.
  EXPECT_EQ(library.makers.at("plugins/VST3/Acme/Zeta"), std::set<std::string>{"acme"});

  struct Case {
    const char* what;
    SmartCandidate c;
    std::optional<ItemRole> role;
    Ids want;
  };
  // "Acme Audio" reaches Acme through the alias table and only ranks its Zeta first; with
  // vendorMatch set, the other maker's Zeta is removed. In the Zed case the alias "ZED" repeats
  // the candidate's own name and adds no second entry. Roles filter as well: an instrument serves
  // a midi category but not an effect one, and the effect Verb is refused for an instrument.
  // Reverb has no role and is still accepted for an effect category.
  const Case cases[] = {
      {"the vendor's own first", candidate("Zeta", "Acme Audio"), std::nullopt,
       {"plugins/VST3/Acme/Zeta", "plugins/VST3/Other/Zeta"}},
      {"vendor match drops the others", candidate("Zeta", "Acme", {}, false, true), std::nullopt,
       {"plugins/VST3/Acme/Zeta"}},
      {"own name before an alias", candidate("Zed", "Acme", {"Zeta", "ZED"}), std::nullopt,
       {"plugins/VST3/Acme/Zed", "plugins/VST3/Acme/Zeta", "plugins/VST3/Other/Zeta"}},
      {"midi takes an instrument", candidate("Keys"), ItemRole::midi, {"plugins/AU/Acme/Keys"}},
      {"effect refuses an instrument", candidate("Keys"), ItemRole::effect, {}},
      {"no role fits anything", candidate("Verb"), ItemRole::instrument, {}},
      {"a Max device Live lists, not the user's file", candidate("LFO", "", {}, true), std::nullopt,
       {"max_for_live/LFO"}},
      {"stock by exact name", candidate("reverb", "", {"Reverb"}, true), ItemRole::effect, {"audio_effects/Reverb"}},
  };
  for (const auto& k : cases) EXPECT_EQ(ids(library.matches(k.c, k.role, aliases)), k.want) << k.what;
}

TEST(SmartFill, PlanUsesEachProductOnce) {
  std::vector<LaunchItem> items{plug("plugins/VST3/Acme/Zeta", "Zeta", "VST3", "Acme", ItemRole::instrument),
                                plug("plugins/AU/Acme/Zeta", "Zeta", "AU", "Acme", ItemRole::instrument),
                                plug("plugins/VST3/Acme/Omega", "Omega", "VST3", "Acme")};
  LibraryGroups groups(items, PluginFormat::VST3, noBundles);
  // The two Zeta formats form one group. Omega has a single format and gets none, yet it can still
  // be picked.
  ASSERT_EQ(groups.groups.size(), 1u);
  const SmartLibrary library(items, groups, {"plugins/AU/Acme/Zeta"}, noBundles);

  SmartZuvirSpec wheel{"k", "Synths", {}};
  // All 15 categories offer the same two products, and the plan stops at 12 picks. c0 takes Zeta,
  // c1 finds Zeta used and takes Omega, and c2 onwards stay empty but keep their category, so
  // positions on the wheel do not shift.
  for (int i = 0; i < 15; ++i)
    wheel.categories.push_back(SmartCategory{"c" + std::to_string(i), "Cat " + std::to_string(i), std::nullopt,
                                             {candidate("Zeta"), candidate("Omega")}});
  const auto plan = SmartFill::plan(wheel, library, {}, {});
  ASSERT_EQ(plan.picks.size(), 12u);
  EXPECT_EQ(plan.picks[0].itemID, "plugins/AU/Acme/Zeta");  // the user's pick stands for the group
  EXPECT_EQ(plan.picks[0].itemRole, ItemRole::instrument);
  EXPECT_EQ(plan.picks[1].itemID, "plugins/VST3/Acme/Omega");
  EXPECT_EQ(plan.picks[1].itemName, "Omega");
  EXPECT_EQ(plan.picks[2].itemID, std::nullopt);
  EXPECT_EQ(plan.picks[2].category.key, "c2");
  EXPECT_EQ(plan.filled(), 2);

  // Avoided products are never picked.
  const auto avoiding = SmartFill::plan(wheel, library, {}, {"plugins/VST3/Acme/Zeta"});
  EXPECT_EQ(avoiding.picks[0].itemID, "plugins/VST3/Acme/Omega");
  EXPECT_EQ(avoiding.filled(), 1);
}

TEST(SmartCatalog, AppliesRoles) {
  SmartCatalog catalog;
  catalog.makerAliases = {{"Acme", {"Acme Audio"}}};
  // Zeta counts only for its maker, reached here through the alias. Twin is listed as both
  // instrument and effect, which cancels out, while Echo is listed twice as effect, which agrees.
  catalog.wheels = {SmartZuvirSpec{
      "w", "W",
      {SmartCategory{"a", "A", ItemRole::instrument, {candidate("Zeta", "Acme Audio", {}, false, true), candidate("Twin")}},
       SmartCategory{"b", "B", ItemRole::effect, {candidate("Twin"), candidate("Echo")}},
       SmartCategory{"c", "C", ItemRole::effect, {candidate("Echo")}}}}};
  std::vector<LaunchItem> items{
      plug("plugins/VST3/Acme/Zeta", "Zeta", "VST3", "Acme"),    // maker matches: instrument
      plug("plugins/AU/Acme/Zeta", "Zeta", "AU", "Acme"),
      plug("plugins/VST3/Other/Zeta", "Zeta", "VST3", "Other"),  // another maker: nothing
      plug("plugins/VST3/X/Twin", "Twin", "VST3", "X"),          // two roles: nothing
      plug("plugins/VST3/X/Echo", "Echo", "VST3", "X"),          // one role twice
      plug("plugins/VST3/X/Kept", "Echo", "VST3", "X", ItemRole::midi),
      device("audio_effects/Echo", "Echo"),
  };
  const LibraryGroups groups(items, PluginFormat::VST3, noBundles);
  const auto out = catalog.applyingRoles(items, groups, noBundles);
  // The roles follow the order of the items. Kept holds its midi role although the catalogue calls
  // Echo an effect, and the device named Echo receives no role.
  const std::vector<std::optional<ItemRole>> want{ItemRole::instrument, ItemRole::instrument, std::nullopt, std::nullopt,
                                                  ItemRole::effect,     ItemRole::midi,       std::nullopt};
  ASSERT_EQ(out.size(), want.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].role, want[i]) << out[i].id;
  EXPECT_EQ(SmartCatalog{}.applyingRoles(items, groups, noBundles), items);

  // Every source in order: the user's hint only where nothing else spoke.
  const auto resolved = groups.resolvingRoles(items, catalog, noBundles,
                                              {{"plugins/VST3/X/Twin", ItemRole::midi}, {"plugins/VST3/X/Echo", ItemRole::midi}});
  EXPECT_EQ(resolved[3].role, ItemRole::midi);
  EXPECT_EQ(resolved[4].role, ItemRole::midi);  // its copy's role comes first
  EXPECT_EQ(resolved[0].role, ItemRole::instrument);
}
