// Reading one playlist back with its counts.
#include <gtest/gtest.h>

#include "library/store/library.hpp"
#include "library/playlists/playlists.hpp"

namespace {

namespace pl = library::playlists;

TEST(Playlists, GetPlaylistReadsTheRowWithItsCounts) {
  auto lib = library::Library::in_memory().value();
  // The rows are written by SQL so that each copy state can be set directly. The first playlist
  // has one item per state listed here and one with none.
  lib.conn().exec(R"(
INSERT INTO playlists(id, kind, name, folder_path, created_at, updated_at, auto_key) VALUES
  (1, 'sample', 'Kicks', '/m/Kicks', 10, 20, NULL), (2, 'preset', 'Empty', NULL, 1, 1, 'not_sure');
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at, copy_status) VALUES
  (1, 1, 's1', 'a', 0, 0, 'copied'), (1, 2, 's2', 'b', 1, 0, 'pending'), (1, 3, 's3', 'c', 2, 0, 'failed'),
  (1, 4, 's4', 'd', 3, 0, 'orphaned'), (1, 5, 's5', 'e', 4, 0, NULL);
INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (2, 'x', 0);
)");
  const auto kicks = pl::get_playlist(lib, 1).value();
  ASSERT_TRUE(kicks);
  EXPECT_EQ(kicks->kind, pl::PlaylistKind::sample);
  EXPECT_EQ(kicks->name, "Kicks");
  EXPECT_EQ(kicks->folder_path, "/m/Kicks");
  EXPECT_EQ(kicks->item_count, 5);
  EXPECT_EQ(kicks->copied, 1);
  EXPECT_EQ(kicks->pending, 1);
  // The failed and the orphaned item count together. The item without a state is in item_count
  // alone: 1 copied, 1 pending, 2 needing attention and 1 without state make 5.
  EXPECT_EQ(kicks->needs_attention, 2);
  EXPECT_EQ(kicks->excluded_count, 0);

  const auto empty = pl::get_playlist(lib, 2).value();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind, pl::PlaylistKind::preset);
  EXPECT_EQ(empty->item_count, 0);
  EXPECT_EQ(empty->auto_key, "not_sure");
  EXPECT_EQ(empty->excluded_count, 1);

  // An unknown id is not an error here: the call succeeds and holds no playlist.
  EXPECT_FALSE(pl::get_playlist(lib, 3).value());
  for (auto k : {pl::PlaylistKind::project, pl::PlaylistKind::plugin, pl::PlaylistKind::sample, pl::PlaylistKind::preset})
    EXPECT_EQ(pl::kind_of_word(pl::kind_word(k)), k);
  // Only the exact word is read, so the plural is refused.
  EXPECT_FALSE(pl::kind_of_word("samples"));
}

}  // namespace
