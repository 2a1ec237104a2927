/*
 * Follows a smart fill from catalogue text to a filled page. It covers decoding, loading from the
 * resources folder, normalising maker names, indexing roles, wording the result, and applying or
 * clearing a page. Decoding drops bad entries and does not fail, so the cases compare what
 * survives. Applying refuses without touching the configuration, and clearing depends on the key
 * and title that applying left on the page.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ZuvirCore/SmartFill.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
using Names = std::vector<std::string>;

TEST(SmartCatalog, ReadingCases) {
  // Of the six wheel entries two survive, "beats" and "pads". Inside "beats", the categories
  // without a key or title go, and so do the candidates whose name is blank or absent. A wrong
  // type costs only its own field: "candidates": "none" gives an empty list, and the role "Effect"
  // gives no role because of its capital.
  const auto catalog = SmartCatalog::decode(R"({
    "wheels": [
      {"key": "beats", "title": "Beats", "categories": [
        {"key": "kick", "title": "Kick", "role": "instrument", "candidates": [
          {"name": " Kick Pro ", "vendor": "Acme", "aliases": ["KP", 7], "stock": "true", "vendor_match": true,
           "live_editions": ["Suite", null], "approximate": true, "unverified": 1, "extra": {}},
          {"name": " \t "},
          {"vendor": "nameless"},
          {"name": "Drum Rack", "stock": true}
        ]},
        {"key": "fx", "title": "FX", "role": "Effect", "candidates": "none"},
        {"key": "", "title": "No key"},
        {"key": "x", "title": ""}
      ]},
      {"key": "beats", "title": "Second beats"},
      {"key": "Beats2", "title": "", "categories": []},
      {"key": "pads", "title": "Pads", "categories": "many"},
      "not a wheel",
      {"title": "No key"}
    ],
    "maker_aliases": {"Acme": ["Acme Audio", 3, "ACME GmbH"]}
  })");
  ASSERT_EQ(catalog.wheels.size(), 2u);
  const auto& beats = catalog.wheels[0];
  EXPECT_EQ(beats.title, "Beats");
  EXPECT_TRUE(catalog.wheels[1].categories.empty());
  ASSERT_EQ(beats.categories.size(), 2u);
  const auto& kick = beats.categories[0];
  EXPECT_EQ(kick.role, ItemRole::instrument);
  ASSERT_EQ(kick.candidates.size(), 2u);
  // The surviving name keeps its outer blanks, so trimming is left to later matching. Flags must
  // be real booleans: "true" as a string and 1 as a number both read as false. The 7 among the
  // aliases and the null among the editions are skipped without losing their lists.
  const SmartCandidate want{" Kick Pro ", "Acme", {"KP"}, false, {"Suite"}, true, true, false};
  EXPECT_EQ(kick.candidates[0], want);
  EXPECT_TRUE(kick.candidates[1].stock);
  EXPECT_EQ(beats.categories[1].role, std::nullopt);
  EXPECT_TRUE(beats.categories[1].candidates.empty());
  EXPECT_EQ(catalog.makerAliases.at("Acme"), (Names{"Acme Audio", "ACME GmbH"}));

  EXPECT_EQ(catalog.zuvir("beats")->title, "Beats");
  // Wheel keys are matched with their exact case, so "Beats" finds nothing.
  EXPECT_EQ(catalog.zuvir("Beats"), std::nullopt);
  EXPECT_EQ(catalog.zuvir("pads")->key, "pads");

  // One alias value that is not a list spoils them all; a bad document is empty.
  EXPECT_TRUE(SmartCatalog::decode(R"({"maker_aliases": {"A": ["a"], "B": "b"}})").makerAliases.empty());
  // A broken document compares equal to an empty catalogue, so callers cannot tell the two apart
  // from the result.
  for (const char* bad : {"[]", "nonsense", "", R"({"wheels": {}})"})
    EXPECT_EQ(SmartCatalog::decode(bad), SmartCatalog{}) << bad;
}

TEST(SmartCatalog, LoadsFromTheResources) {
  testing_support::TempDir tmp;
  {
    ZuvirPlatform::Folders::ScopedFolders folders(tmp / "home", tmp / "res");
    // The resources folder does not exist yet. The file's absence shows as no path, and loading
    // then yields an empty catalogue and no error.
    EXPECT_EQ(SmartCatalog::bundledURL(), std::nullopt);
    EXPECT_EQ(SmartCatalog::loadBundled(), SmartCatalog{});
    std::filesystem::create_directories(tmp / "res");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back below.
    std::ofstream(tmp / "res/smart-catalog.json") << R"({"wheels":[{"key":"k","title":"T"}]})";
    EXPECT_EQ(SmartCatalog::bundledURL(), tmp / "res/smart-catalog.json");
    EXPECT_EQ(SmartCatalog::loadBundled().wheels.size(), 1u);
  }
}

// The result starts with the normalised maker itself, followed by its normalised aliases without
// blanks. "ACME Äudio" sorts before "acme audio" because capitals come first in byte order, so
// "second" is not used. An unknown maker yields just its own name, and an empty one yields an
// empty list.
TEST(SmartFill, MakerNames) {
  const std::map<std::string, Names> aliases{
      {"ACME Äudio", {" Acme Inc ", "", "acme"}}, {"acme audio", {"second"}}, {"Other", {"x"}}};
  // Case, accents, width and blanks aside, both keys fit: the first in key order wins.
  EXPECT_EQ(SmartFill::makerNames("  ａｃｍｅ AUDIO\n", aliases), (Names{"acme audio", "acme inc", "acme"}));
  EXPECT_EQ(SmartFill::makerNames("Nobody", aliases), (Names{"nobody"}));
  EXPECT_EQ(SmartFill::makerNames("", aliases), Names{});
}

TEST(SmartCatalog, RoleIndex) {
  SmartCatalog catalog;
  catalog.makerAliases = {{"Acme", {"Acme Audio"}}};
  const SmartCandidate plain{"Zeta Synth", "Acme", {"Zeta (x64)"}, false, {}, false, false, false};
  // The copies keep plain's vendor and change only what their case needs. The aliases are cleared
  // for Omega so that it is indexed under one name.
  SmartCandidate matched = plain;
  matched.name = "Omega";
  matched.aliases = {};
  matched.vendorMatch = true;
  SmartCandidate stock = plain;
  stock.name = "Operator";
  stock.stock = true;
  catalog.wheels = {SmartZuvirSpec{"w", "W",
                                   {SmartCategory{"a", "A", ItemRole::instrument, {plain, matched, stock}},
                                    SmartCategory{"b", "B", std::nullopt, {plain}},
                                    SmartCategory{"c", "C", ItemRole::effect, {plain}}}}};
  const CatalogRoleIndex index(catalog);
  using E = CatalogRoleIndex::Entry;
  // Keys lose case, blanks and a bracketed suffix: "Zeta Synth" becomes "zetasynth" and "Zeta
  // (x64)" becomes "zeta". An entry without makers accepts any maker; vendorMatch stores the
  // accepted names. Category b has no role and adds nothing, the stock Operator is left out, and
  // conflicting roles are both kept in catalogue order.
  const std::map<std::string, std::vector<E>> want{
      {"zetasynth", {E{ItemRole::instrument, std::nullopt}, E{ItemRole::effect, std::nullopt}}},
      {"zeta", {E{ItemRole::instrument, std::nullopt}, E{ItemRole::effect, std::nullopt}}},
      {"omega", {E{ItemRole::instrument, Names{"acme", "acme audio"}}}},
  };
  EXPECT_EQ(index.entries, want);
}

namespace {

SmartPick pick(const char* title, std::optional<std::string> id, bool stock = false,
               std::optional<ItemRole> categoryRole = std::nullopt, std::optional<ItemRole> itemRole = std::nullopt) {
  SmartCandidate c{"C", "", {}, stock, {}, false, false, false};
  SmartPick p{SmartCategory{title, title, categoryRole, {c}}, id, std::nullopt, std::nullopt, itemRole};
  // Without an ID the name and candidate stay unset, so the stock argument has no effect on an
  // empty pick.
  if (id) {
    p.itemName = "Name of " + *id;
    p.candidate = c;
  }
  return p;
}

}  // namespace

TEST(SmartFill, Summaries) {
  SmartPlan plan{SmartZuvirSpec{"k", "Beats", {}}, {}};
  // Picks 0 to 4 are filled, the first two of them with stock devices, and picks 5 to 7 are empty.
  for (int i = 0; i < 8; ++i) plan.picks.push_back(pick("c", i < 5 ? std::optional("i" + std::to_string(i)) : std::nullopt, i < 2));
  EXPECT_EQ(plan.filled(), 5);
  EXPECT_EQ(plan.stockCount(), 2);
  EXPECT_EQ(plan.summary(12), "Beats filled 5 of 8 bubbles. 2 are Live's own devices.");
  // Replacing pick 1 leaves one stock device, which switches the sentence to the singular. Filling
  // pick 7 makes six filled bubbles, and six slots would hold that many, yet the hint appears
  // because index 7 lies past them.
  plan.picks[1] = pick("c", "i1");
  plan.picks[7] = pick("c", "i7");
  EXPECT_EQ(plan.summary(6),
            "Beats filled 6 of 8 bubbles. 1 is Live's own device. Your wheel shows 6 slots. Settings ▸ Zuvir ▸ Slots "
            "shows more.");
  // The comparison is by position, not by count: the last filled index is 7, so eight slots are
  // enough.
  EXPECT_FALSE(plan.filledBeyond(8));
  EXPECT_TRUE(plan.filledBeyond(-3));
  EXPECT_FALSE(plan.picks[5].isStock());
  EXPECT_FALSE(pick("c", std::nullopt, true).isStock());
}

TEST(SmartFill, ApplyAndClear) {
  SmartPlan plan{SmartZuvirSpec{"beats", "  \t ", {}},
                 {pick("Kick", "kick"), pick("", std::nullopt), pick(" ", "snare", false, ItemRole::instrument),
                  pick("Hat", "hat", false, ItemRole::midi, ItemRole::instrument)}};
  const ZuvirRef second = ZuvirRef::page(1);
  ZuvirConfig c;
  // Assigning to the last slot of the second page gives that page existing content, which the
  // refusals and the overwrite below rely on.
  c.assign(Slot::item("old"), 11, second);
  const ZuvirConfig before = c;
  // Three refusals: the page holds a bubble and the flag is false, there is no page at index 3,
  // and the plan has no filled pick. The comparison afterwards proves that none of them left a
  // partial change.
  EXPECT_FALSE(c.applySmartFill(plan, 1, false));
  EXPECT_FALSE(c.applySmartFill(plan, 3, true));
  EXPECT_FALSE(c.applySmartFill(SmartPlan{plan.zuvir, {pick("x", std::nullopt)}}, 0, true));
  EXPECT_EQ(c, before);

  ASSERT_TRUE(c.applySmartFill(plan, 1, true));
  const auto& page = c.pages[1];
  // The wheel's title is only blanks, so the page falls back to its number, index 1 plus one.
  EXPECT_EQ(page.name, "Page 2");
  EXPECT_EQ(page.smartKey, "beats");
  const auto slots = c.slots(second);
  ASSERT_EQ(slots.size(), 12u);
  EXPECT_EQ(slots[0].content, Slot::item("kick"));
  EXPECT_EQ(slots[0].face, BubbleFace::textFrom("Kick"));
  // An empty pick leaves a gap and does not pull the next one forward, so snare stays in slot 2.
  // Slot 11 loses its old item although the plan has just four picks.
  EXPECT_EQ(slots[1].content, std::nullopt);
  EXPECT_EQ(slots[2].content, Slot::item("snare"));
  EXPECT_EQ(slots[2].face, std::nullopt);  // a blank title gives no face
  EXPECT_EQ(slots[11].content, std::nullopt);
  EXPECT_EQ(c.names.at("snare"), "Name of snare");
  // A hint is stored only if the category has a role and the item has none. The hat fails the
  // second condition and the kick the first.
  EXPECT_EQ(c.itemRoleHints.at("snare"), ItemRole::instrument);
  EXPECT_FALSE(c.itemRoleHints.contains("hat"));  // the item has its own role
  EXPECT_FALSE(c.itemRoleHints.contains("kick"));

  // Clearing: a name the user changed stays; the catalogue title goes.
  SmartZuvirSpec spec{"beats", " Beats ", {}};
  plan.zuvir = spec;
  ASSERT_TRUE(c.applySmartFill(plan, 0, true));
  EXPECT_EQ(c.pages[0].name, "Beats");
  // The page name equals the trimmed catalogue title, so it counts as untouched and returns to the
  // default. Without the spec's title there would be nothing to compare it with.
  c.clearSmartPage(0, &spec);
  EXPECT_EQ(c.pages[0].name, "Page 1");
  EXPECT_FALSE(c.pages[0].hasBubbles());
  EXPECT_EQ(c.pages[0].smartKey, std::nullopt);

  ASSERT_TRUE(c.applySmartFill(plan, 0, true));
  c.renamePage(0, "Mine");
  c.clearSmartPage(0, &spec);
  EXPECT_EQ(c.pages[0].name, "Mine");
  // There is no page at index 5, and the call has to return quietly.
  c.clearSmartPage(5, &spec);
}
