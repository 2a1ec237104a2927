/*
 * Points playlist items at the current rows of their projects, plugins, samples or presets by
 * looking up each item's stored natural key. An item whose key has no row gets the negative of its
 * own rowid, which differs from item to item.
 */
#include <SQLiteCpp/Statement.h>

#include "library/playlists/playlists.hpp"
#include "store/sql_util.hpp"

namespace library::playlists {

// Item rowid 17 whose sample is gone gets entity_id -17. Once the sample's identity is back in the
// table, the next run gives the item that row's id.
Result<std::int64_t> rebind_after_scan(Library& lib) {
  // Kind, entity table and key column, in this order; the texts are fixed.
  static const char* const kRebind[] = {
      "UPDATE playlist_items SET entity_id = COALESCE((SELECT e.id FROM projects e WHERE e.root_path = "
      "playlist_items.entity_key), -playlist_items.rowid) WHERE playlist_id IN (SELECT id FROM playlists WHERE kind = "
      "'project') AND entity_id IS NOT COALESCE((SELECT e.id FROM projects e WHERE e.root_path = "
      "playlist_items.entity_key), -playlist_items.rowid)",
      "UPDATE playlist_items SET entity_id = COALESCE((SELECT e.id FROM plugins e WHERE e.dev_identifier = "
      "playlist_items.entity_key), -playlist_items.rowid) WHERE playlist_id IN (SELECT id FROM playlists WHERE kind = "
      "'plugin') AND entity_id IS NOT COALESCE((SELECT e.id FROM plugins e WHERE e.dev_identifier = "
      "playlist_items.entity_key), -playlist_items.rowid)",
      "UPDATE playlist_items SET entity_id = COALESCE((SELECT e.id FROM samples e WHERE e.identity = "
      "playlist_items.entity_key), -playlist_items.rowid) WHERE playlist_id IN (SELECT id FROM playlists WHERE kind = "
      "'sample') AND entity_id IS NOT COALESCE((SELECT e.id FROM samples e WHERE e.identity = "
      "playlist_items.entity_key), -playlist_items.rowid)",
      "UPDATE playlist_items SET entity_id = COALESCE((SELECT e.id FROM presets e WHERE e.identity = "
      "playlist_items.entity_key), -playlist_items.rowid) WHERE playlist_id IN (SELECT id FROM playlists WHERE kind = "
      "'preset') AND entity_id IS NOT COALESCE((SELECT e.id FROM presets e WHERE e.identity = "
      "playlist_items.entity_key), -playlist_items.rowid)"};
  return detail::guarded([&] {
    std::int64_t changed = 0;
    // Each statement skips items that already hold the right id, so the sum counts real changes
    // and a second run in a row adds 0.
    for (const char* sql : kRebind) changed += lib.conn().exec(sql);
    return changed;
  });
}

}  // namespace library::playlists
