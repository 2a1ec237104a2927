// Playlist items: listing, adding, removing, keeping positions dense, and
// which playlists hold given entities.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "library/playlists/playlists.hpp"
#include "playlists/playlists_kinds.hpp"
#include "store/sql_util.hpp"

namespace library::playlists {
namespace {

// The order is part of the contract: parse turns an index into a CopyStatus value and word turns
// it back, so the enum and this list must change together. The words are also what the copy_status
// column stores, so altering one makes existing rows unreadable to parse.
constexpr std::array<std::string_view, 5> kCopyWords = {"pending", "copied", "missing_source", "failed", "orphaned"};

// Asks read_items for the whole playlist. bounded lowers it to 9223372036854775807, where a plain
// cast would give -1.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// SQLite reads a negative LIMIT as no limit but a negative OFFSET as none, so
// both are held within the signed range rather than wrapped into it.
int64_t bounded(std::uint64_t v) {
  return static_cast<int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

// One statement per kind, built once from the fixed kind table.
template <class Build>
const std::string& per_kind(PlaylistKind kind, Build build) {
  // The static belongs to one instantiation, and each lambda has its own type, so items_sql and
  // lookup_sql get separate arrays. Passing two builders of one type, such as plain function
  // pointers, would make both share the texts of whichever ran first.
  static const std::array<std::string, kinds::kTable.size()> texts = [&] {
    std::array<std::string, kinds::kTable.size()> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = build(kinds::kTable[i]);
    return out;
  }();
  // The kind's numeric value is the index, so the rows of kTable must stand in the order of
  // PlaylistKind.
  return texts[static_cast<std::size_t>(kind)];
}

// The LEFT JOIN keeps items whose entity is no longer in its table; for those e.id is null and
// in_library reads false. The join goes by key, not by entity id. Table and column names cannot be
// bound as parameters, so they are pasted in, and only from the fixed table.
const std::string& items_sql(PlaylistKind kind) {
  return per_kind(kind, [](const kinds::KindRow& k) {
    return fmt::format(
        "SELECT i.entity_id, i.entity_key, i.label, i.position, i.added_at, i.copy_path, i.copy_status, i.copy_size, "
        "i.copy_mtime, i.copy_error, e.id IS NOT NULL, {}, {}, i.pinned, i.origin FROM playlist_items i LEFT JOIN {} "
        "e ON e.{} = i.entity_key WHERE i.playlist_id = ?1 ORDER BY i.position LIMIT ?2 OFFSET ?3",
        k.source_path, k.source_exists, k.table, k.key);
  });
}

const std::string& lookup_sql(PlaylistKind kind) {
  return per_kind(kind, [](const kinds::KindRow& k) {
    return fmt::format("SELECT {}, {} FROM {} WHERE id = ?1", k.key, k.label, k.table);
  });
}

// The numbers are positions in the SELECT list of items_sql, 0 to 14, so a column added or moved
// there must be matched here.
PlaylistItem read_item(SQLite::Statement& s) {
  PlaylistItem item;
  item.entity_id = detail::col_i64(s.getColumn(0));
  item.entity_key = detail::col_text(s.getColumn(1));
  item.label = detail::col_text(s.getColumn(2));
  item.position = detail::col_i64(s.getColumn(3));
  item.added_at = detail::col_i64(s.getColumn(4));
  item.copy_path = detail::col_opt_text(s.getColumn(5));
  // A word that parse does not know gives an empty status, not an error.
  if (const auto word = detail::col_opt_text(s.getColumn(6))) item.copy_status = CopyStatus::parse(*word);
  item.copy_size = detail::col_opt_i64(s.getColumn(7));
  item.copy_mtime = detail::col_opt_i64(s.getColumn(8));
  item.copy_error = detail::col_opt_text(s.getColumn(9));
  item.in_library = detail::col_flag(s.getColumn(10));
  item.source_path = detail::col_opt_text(s.getColumn(11));
  item.source_exists = detail::col_flag(s.getColumn(12));
  item.pinned = detail::col_flag(s.getColumn(13));
  item.origin = detail::col_opt_text(s.getColumn(14));
  return item;
}

// Takes the playlist rather than an id because its kind selects the statement. Callers have
// therefore already established that it exists.
Result<std::vector<PlaylistItem>> read_items(Library& lib, const Playlist& playlist, std::uint64_t limit,
                                             std::uint64_t offset) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), items_sql(playlist.kind));
    s.bind(1, static_cast<int64_t>(playlist.id));
    s.bind(2, bounded(limit));
    s.bind(3, bounded(offset));
    std::vector<PlaylistItem> out;
    while (s.executeStep()) out.push_back(read_item(s));
    return out;
  });
}

}  // namespace

std::optional<CopyStatus> CopyStatus::parse(std::string_view word) {
  for (std::size_t i = 0; i < kCopyWords.size(); ++i)
    if (kCopyWords[i] == word) return CopyStatus(static_cast<Value>(i));
  return std::nullopt;
}

std::string_view CopyStatus::word() const { return kCopyWords[static_cast<std::size_t>(v_)]; }

Result<std::vector<PlaylistItem>> list_items(Library& lib, std::int64_t id, std::uint64_t limit,
                                             std::uint64_t offset) {
  const auto playlist = require_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  return read_items(lib, *playlist, limit, offset);
}

// All or nothing for database errors, but tolerant of single ids: one that is not in the kind's
// table is reported as unknown, and one whose key is already in the playlist counts as already
// present. An id given twice in one call is added once and counted as present the second time.
Result<AddReport> add_items(Library& lib, std::int64_t id, std::span<const std::int64_t> entity_ids) {
  const auto playlist = require_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  // Only sample items are ever copied, so only they start out waiting for it.
  const std::optional<std::string> status =
      playlist->kind == PlaylistKind::sample ? std::optional<std::string>(CopyStatus(CopyStatus::pending).word())
                                             : std::nullopt;
  const auto added_at = now();
  auto& conn = lib.conn();
  return detail::guarded([&]() -> Result<AddReport> {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);  // rolled back unless committed
    SQLite::Statement lookup(conn, lookup_sql(playlist->kind));
    // Each item goes one past the highest position at that moment, so the
    // items of one call follow each other in the order given.
    SQLite::Statement insert(
        conn,
        "INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at, copy_status) "
        "VALUES (?1, ?2, ?3, ?4, coalesce((SELECT max(position) FROM playlist_items WHERE playlist_id = ?1), -1) + 1, "
        "?5, ?6) ON CONFLICT(playlist_id, entity_key) DO NOTHING");
    AddReport report;
    for (const auto entity_id : entity_ids) {
      // A statement must be reset before it is bound again. It happens at the top of the loop
      // because the insert below still reads the key and label from the current lookup row.
      lookup.reset();
      lookup.bind(1, static_cast<int64_t>(entity_id));
      if (!lookup.executeStep()) {
        report.unknown.push_back(entity_id);
        continue;
      }
      // In a playlist holding positions 0 to 4 the new item gets 5. In an empty one max is null,
      // coalesce turns it into -1, and the item gets 0.
      insert.reset();
      insert.bind(1, static_cast<int64_t>(id));
      insert.bind(2, static_cast<int64_t>(entity_id));
      insert.bind(3, detail::col_text(lookup.getColumn(0)));
      insert.bind(4, detail::col_text(lookup.getColumn(1)));
      insert.bind(5, static_cast<int64_t>(added_at));
      detail::bind_opt(insert, 6, status);
      // exec returns the number of changed rows, which is 0 when the conflict clause skipped the
      // insert.
      if (insert.exec() > 0) ++report.added;
      else ++report.already_present;
    }
    // A call that adds nothing leaves the playlist untouched. A failure here returns before the
    // commit, so the inserts are rolled back as well.
    if (report.added > 0) {
      if (auto touched = touch(lib, id); !touched) return detail::fail(touched);
    }
    tx.commit();
    return report;
  });
}

// Returns the removed items as they were before removal, which is why they are read in full first.
// Their positions are the old ones.
Result<std::vector<PlaylistItem>> remove_items(Library& lib, std::int64_t id,
                                               std::span<const std::int64_t> entity_ids) {
  const auto playlist = require_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  auto items = read_items(lib, *playlist, kAll, 0);
  if (!items) return items;
  // Ids repeated in the request collapse here, and ids that match no item are ignored.
  const std::unordered_set<std::int64_t> wanted(entity_ids.begin(), entity_ids.end());
  std::erase_if(*items, [&](const PlaylistItem& item) { return !wanted.contains(item.entity_id); });
  // With nothing to remove, the empty list goes back without opening a transaction, renumbering or
  // touching the playlist.
  if (items->empty()) return items;

  auto& conn = lib.conn();
  return detail::guarded([&]() -> Result<std::vector<PlaylistItem>> {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);  // rolled back unless committed
    {
      // By key: the entity id is only where the item pointed at its last binding.
      SQLite::Statement del(conn, "DELETE FROM playlist_items WHERE playlist_id = ?1 AND entity_key = ?2");
      for (const auto& item : *items) {
        del.reset();
        del.bind(1, static_cast<int64_t>(id));
        del.bind(2, item.entity_key);
        del.exec();
      }
    }
    // Deleting position 1 from 0, 1, 2, 3 leaves 0, 2, 3, which becomes 0, 1, 2. It runs inside
    // the same transaction, so other connections do not see the gap.
    if (auto r = renumber(lib, id); !r) return detail::fail(r);
    if (auto r = touch(lib, id); !r) return detail::fail(r);
    tx.commit();
    return std::move(*items);
  });
}

// Opens no transaction of its own, so a caller that needs the updates to stand or fall together
// must hold one, as remove_items does. Items sharing a position are ordered by added_at.
Result<void> renumber(Library& lib, std::int64_t id) {
  auto& conn = lib.conn();
  return detail::guarded([&] {
    std::vector<std::string> keys;
    {
      // All keys are collected before the first update, because changing position while this query
      // is still walking in position order could disturb the walk.
      SQLite::Statement s(conn,
                          "SELECT entity_key FROM playlist_items WHERE playlist_id = ?1 ORDER BY position, added_at");
      s.bind(1, static_cast<int64_t>(id));
      while (s.executeStep()) keys.push_back(detail::col_text(s.getColumn(0)));
    }
    SQLite::Statement update(conn,
                             "UPDATE playlist_items SET position = ?3 WHERE playlist_id = ?1 AND entity_key = ?2");
    for (std::size_t position = 0; position < keys.size(); ++position) {
      update.reset();
      update.bind(1, static_cast<int64_t>(id));
      update.bind(2, keys[position]);
      update.bind(3, static_cast<int64_t>(position));
      update.exec();
    }
  });
}

// Maps each entity id to the playlists of the given kind that hold it. An id in none of them has
// no entry at all, so callers must not expect one per id.
Result<Membership> playlists_for(Library& lib, PlaylistKind kind, std::span<const std::int64_t> entity_ids) {
  if (entity_ids.empty()) return Membership{};
  // Each id goes into exactly one statement, so every entity's pairs come from
  // one name-ordered result and keep that order.
  std::vector<std::int64_t> ids(entity_ids.begin(), entity_ids.end());
  // unique drops only neighbouring duplicates, so the sort has to come first: 7, 3, 7 becomes 3,
  // 7, 7 and then 3, 7.
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  auto& conn = lib.conn();
  return detail::guarded([&] {
    // One bound parameter per id, and SQLite caps the parameters of one
    // statement (?1 is the kind), so a long list takes several statements.
    const auto cap = sqlite3_limit(conn.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // A cap of 999 leaves 998 ids per statement, so 2000 ids run as 998, 998 and 4. The floor of 1
    // keeps the loop moving forward.
    const auto per_statement = static_cast<std::size_t>(std::max(cap - 1, 1));
    Membership out;
    for (std::size_t first = 0; first < ids.size(); first += per_statement) {
      const auto count = std::min(per_statement, ids.size() - first);
      std::string sql =
          "SELECT i.entity_id, p.id, p.name FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id WHERE "
          "p.kind = ?1 AND i.entity_id IN (";
      // Numbering starts at ?2 because ?1 is taken; three ids give "?2, ?3, ?4". The binding loop
      // below uses the same n + 2.
      for (std::size_t n = 0; n < count; ++n) fmt::format_to(std::back_inserter(sql), "{}?{}", n ? ", " : "", n + 2);
      // The id settles the order of playlists whose names are equal apart from case.
      sql += ") ORDER BY p.name COLLATE NOCASE, p.id";
      SQLite::Statement s(conn, sql);
      s.bind(1, std::string(kind_word(kind)));
      for (std::size_t n = 0; n < count; ++n) s.bind(static_cast<int>(n + 2), static_cast<int64_t>(ids[first + n]));
      while (s.executeStep())
        out[detail::col_i64(s.getColumn(0))].emplace_back(detail::col_i64(s.getColumn(1)),
                                                          detail::col_text(s.getColumn(2)));
    }
    return out;
  });
}

}  // namespace library::playlists
