// Playlist and sample-label transfer objects: their golden JSON, and a
// playlist's Curation fields from its key and stored rule.
#include <gtest/gtest.h>

#include "golden.hpp"
#include "quorvelle_app_lib/dto/playlists.hpp"

namespace {

using namespace quorvelle_app_lib::dto;
using golden::json_of;
namespace pl = library::playlists;

// Built by position, so the values follow the member order of PlaylistDto. The key, the limit and
// the window in days are empty, which makes this a playlist the user keeps by hand.
PlaylistDto sample_playlist() {
  return {12, PlaylistKindDto::Samples, "Dusty Loops", "/Users/ada/Music/Quorvelle/Playlists/Dusty Loops", 4, 2, 1, 1,
          1700000000, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};
}

TEST(PlaylistDtos, MatchTheirGoldenFiles) {
  // The automatic counterpart of sample_playlist: no folder path, but a key, a limit of 200 and a
  // window of 90 days, so the two forms are both held by a golden file.
  golden::expect_matches("PlaylistDto", json_of(PlaylistDto{3, PlaylistKindDto::Samples, "Recently used", std::nullopt, 40, 0,
                                                            40, 0, 1700000500, "recently_used", 200, 90, 1700000400, 2}));
  const PlaylistItemDto item{5,    "kick 01.wav", 0,    true,     "/Samples/kick 01.wav", true,
                             "kick 01.wav", pl::CopyStatus::copied, std::nullopt, false, std::nullopt};
  golden::expect_matches("PlaylistItemDto", json_of(item));
  // Takes the other side of most optional members: no path, a copy that failed and a message for
  // it. The dash in the message also pins how text outside ASCII is written.
  PlaylistItemDto failed{6, "snare.wav", 1, false, std::nullopt, false, std::nullopt, pl::CopyStatus::missing_source,
                         "Quorvelle has no path for this sound \u2014 rescan your sample folders.", true, "pinned"};
  // Nests the playlist and both items, so a change in how either one is written shows up here as
  // well.
  golden::expect_matches("PlaylistDetailDto", json_of(PlaylistDetailDto{sample_playlist(), {item, failed}, 4}));
  golden::expect_matches("PlaylistRefDto", json_of(PlaylistRefDto{12, "Dusty Loops"}));
  golden::expect_matches("MembershipDto", json_of(MembershipDto{5, {{12, "Dusty Loops"}, {3, "Recently used"}}}));
  golden::expect_matches("PlaylistsRootDto", json_of(PlaylistsRootDto{"/Users/ada/Music/Quorvelle/Playlists", false}));
  golden::expect_matches("PlaylistSyncSummaryDto", json_of(PlaylistSyncSummaryDto{
      3, 1, 1, 0, 5242880, false, {{"id_ed25519", "private_place"}, {"notes.wav", "not_audio"}}}));
  golden::expect_matches("AddReportDto", json_of(AddReportDto{2, 1, 1}));
  golden::expect_matches("RemoveReportDto", json_of(RemoveReportDto{2, 1, 0}));
  golden::expect_matches("AutoExclusionDto", json_of(AutoExclusionDto{"/Samples/808 long.wav", "808 long.wav"}));
  SampleLabelDto label{7,     "one_shot", 0.92,      "drums", "Drums", 0.88, "kick",  "Kick",  0.75, "dsp",
                       "filename", true,  "A minor", 0.6,     std::nullopt, std::nullopt, "chroma", std::nullopt,
                       {{"punchy", "character", 0.81, "spectral"}}, 4};
  golden::expect_matches("SampleLabelDto", json_of(label));
}

// The key supplies a default limit and window, and the stored JSON rule then replaces only the
// members it names.
TEST(PlaylistDtos, CurationFieldsFromKeyAndRule) {
  struct Case {
    const char* what;
    std::optional<std::string> key;
    std::optional<std::string> rule;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> days;
  };
  // With recently_used the defaults are 200 and 90; the rule {"limit":50} turns that into 50 and
  // 90, while {"days":30} gives 200 and 30. An unlisted key such as family:drums falls back to 500
  // with no window.
  const Case cases[] = {
      {"a user playlist", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"recently used, no stored rule", "recently_used", std::nullopt, 200, 90},
      {"most used, no stored rule", "most_used", std::nullopt, 100, std::nullopt},
      {"any other key", "family:drums", std::nullopt, 500, std::nullopt},
      {"a stored limit keeps the key's window", "recently_used", R"({"limit":50})", 50, 90},
      {"a stored window keeps the key's limit", "recently_used", R"({"days":30})", 200, 30},
  };
  for (const auto& c : cases) {
    pl::Playlist p;
    p.id = 1;
    p.kind = pl::PlaylistKind::sample;
    p.auto_key = c.key;
    p.auto_rule = c.rule;
    const auto d = PlaylistDto::from(p);
    EXPECT_EQ(d.auto_limit, c.limit) << c.what;
    EXPECT_EQ(d.auto_days, c.days) << c.what;
    EXPECT_EQ(d.auto_key, c.key) << c.what;
    EXPECT_EQ(d.kind, PlaylistKindDto::Samples);
  }
  pl::Playlist user;
  user.auto_rule = R"({"limit":50})";  // ignored without a key
  EXPECT_EQ(PlaylistDto::from(user).excluded_count, 0);
  // The rule would give 50, but without a key the limit has to stay empty.
  EXPECT_FALSE(PlaylistDto::from(user).auto_limit);

  pl::PlaylistItem odd;
  odd.copy_status = std::nullopt;  // a stored word outside the five
  // The conversion must accept an item without a status and pass the gap on as null.
  EXPECT_TRUE(json_of(PlaylistItemDto::from(odd))["copy_status"].is_null());
  // Writing and reading keep separate mappings in step: a word changed on one side alone breaks
  // the round trip.
  for (auto k : {PlaylistKindDto::Projects, PlaylistKindDto::Plugins, PlaylistKindDto::Samples, PlaylistKindDto::Presets})
    EXPECT_EQ(playlist_kind_of(word_of(k)), k);
  // The singular form is no kind word, so reading yields nothing instead of the nearest kind.
  EXPECT_FALSE(playlist_kind_of("project"));
}

}  // namespace
