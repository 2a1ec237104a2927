/*
 * Checks how a maker's free-form name is reduced to comparable spellings, matched to a vendor by
 * whole words, and linked to the installer apps that vendor uses. Expected ids come from the
 * built-in tables, so editing those tables can require changes here.
 */
#include "plugin_db/vendors.hpp"

#include <gtest/gtest.h>

#include <set>

namespace plugin_db::vendors {
namespace {

TEST(Vendors, NormalizedForms) {
  const auto f = NormalizedForms::of("  Plugin-Alliance GmbH");
  EXPECT_EQ(f.lowered, "plugin-alliance gmbh");
  EXPECT_EQ(f.spaced, "plugin alliance gmbh");
  EXPECT_EQ(f.compact, "pluginalliancegmbh");
  // The two bytes of the accented letter and the blank after them collapse into one blank, or into
  // nothing in the compact form.
  const auto g = NormalizedForms::of("Caf\xC3\xA9 Sound");
  EXPECT_EQ(g.spaced, "caf sound");
  EXPECT_EQ(g.compact, "cafsound");
}

TEST(Vendors, WholeWordContainment) {
  // In "xwaves waves" the first hit follows a letter and fails, while the second starts a word and
  // passes. An empty alias matches nothing.
  EXPECT_TRUE(matches_alias("waves audio ltd", "waves"));
  EXPECT_FALSE(matches_alias("wavesfactory", "waves"));
  EXPECT_TRUE(matches_alias("xwaves waves", "waves"));  // a later occurrence is tried
  EXPECT_FALSE(matches_alias("anything", ""));
}

TEST(Vendors, Matching) {
  struct Case {
    const char* text;
    const char* id;  // null: no maker
  };
  // Spelling variants with a hyphen or a blank share one id, and Wavesfactory must not be taken
  // for a shorter name it contains.
  const Case cases[] = {
      {"   ", nullptr},
      {"UAD", "universal_audio"},
      {"Minimal Audio Ltd", "minimal_audio"},
      {"FabFilter Software Instruments", "fabfilter"},
      {"East-West", "eastwest"},
      {"Wavesfactory", "wavesfactory"},
      {"Eventide Spitfire", "spitfire_audio"},
      {"Native Instruments GmbH", "native_instruments"},
      {"image line", "image_line"},
      {"Image-Line Software", "image_line"},
      {"Brainworx", "plugin_alliance"},
      {"Nobody In Particular", nullptr},
  };
  for (const auto& c : cases) {
    const Vendor* v = match_vendor(c.text);
    if (!c.id) {
      EXPECT_EQ(v, nullptr) << c.text;
    } else {
      // Stops the test on null, because the next line dereferences the pointer.
      ASSERT_NE(v, nullptr) << c.text;
      EXPECT_EQ(v->id, c.id) << c.text;
    }
  }
  // The order of a vendor's installers matters: this one has to come first.
  EXPECT_EQ(match_vendor("Native Instruments GmbH")->installers.front(), "native_access");
}

TEST(Vendors, TablesAndPortals) {
  // Exact sizes, so adding or removing a table row means updating these numbers.
  EXPECT_EQ(all_vendors().size(), 97u);
  EXPECT_EQ(all_installers().size(), 19u);
  std::set<std::string_view> installer_ids;
  // Gathers the known ids first, so that an installer named by a vendor but absent from the table
  // is caught.
  for (const auto& i : all_installers()) installer_ids.insert(i.id);
  for (const auto& v : all_vendors())
    for (const auto id : v.installers) EXPECT_TRUE(installer_ids.contains(id)) << v.id << " names " << id;
  ASSERT_NE(portal("ua_connect"), nullptr);
  EXPECT_EQ(portal("ua_connect")->name, "UA Connect");
  // Lookup is case-sensitive.
  EXPECT_EQ(portal("UA_CONNECT"), nullptr);
  EXPECT_EQ(portal("korg_software_pass")->app_paths.front(), "KORG/KORG Software Pass.app");
}

}  // namespace
}  // namespace plugin_db::vendors
