/*
 * Files samples into families by letting their most similar example sounds vote, and keeps the
 * example set those votes draw on. A sort reads examples, unfiled samples, refusals and allowed
 * families from the database, votes in parallel on the in-memory copies, replaces sorter_fills in
 * one transaction, refreshes labels if a fill changed, and last records a hash of its inputs. That
 * hash lets a later call skip the work when the inputs are unchanged. Stored fills are then laid
 * over family verdicts, giving way to stronger sources. The review queue runs the same neighbour
 * search but only suggests a family, and what the user confirms or refuses lands in
 * sorter_examples, which the next sort reads.
 */
#include "library/analysis/sorter.hpp"

#include "library/playlists/auto_playlists.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <sodium.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>
#include <cmath>
#include <map>

#include "common/text.hpp"
#include "common/time.hpp"
#include "library/query/meta.hpp"
#include "library/marks/sample_labels.hpp"
#include "sample_analysis/baseline.hpp"
#include "store/sql_util.hpp"

namespace library::sorter {

namespace taxonomy = sample_analysis::taxonomy;

// Maps sample id to its stored fill. A row with a wrong column type, a family name this build does
// not know, or a count outside 0 to 255 is skipped rather than failing the read, so the sort sees
// such a sample as having no fill.
Result<std::unordered_map<std::int64_t, Fill>> stored_fills(SQLite::Database& conn) {
  return detail::guarded([&]() {
    std::unordered_map<std::int64_t, Fill> fills;
    SQLite::Statement s(conn, "SELECT sample_id, family, neighbours FROM sorter_fills");
    while (s.executeStep()) {
      const auto family_col = s.getColumn(1);
      const auto neighbours_col = s.getColumn(2);
      if (!family_col.isText() || !neighbours_col.isInteger()) continue;
      const auto family = sample_analysis::baseline::family_from_str(family_col.getString());
      const auto neighbours = neighbours_col.getInt64();
      // The range check must come before the cast below: a stored 263 would otherwise wrap to 7 in
      // the eight-bit count.
      if (!family || neighbours < 0 || neighbours > 255) continue;
      fills[s.getColumn(0).getInt64()] = Fill{*family, static_cast<std::uint8_t>(neighbours)};
    }
    return fills;
  });
}

// Decides whether a fill replaces the family verdict a sample already has. Only an absent verdict,
// or one from the dsp or sorter source, can be replaced.
std::optional<FamilyVerdict> lay_over(std::optional<FamilyVerdict> current, const std::optional<TypeVerdict>& type,
                                      const std::optional<Fill>& fill) {
  if (!fill) return current;
  if (current && current->source != taxonomy::LabelSource::dsp && current->source != taxonomy::LabelSource::sorter)
    return current;
  // A type belongs to one family, so a fill that contradicts the known type is dropped. A type
  // slug missing from the taxonomy blocks nothing.
  if (type)
    if (const auto def = taxonomy::type_by_slug(type->value); def && def->family != fill->family) return current;
  // The neighbour count over ten becomes the verdict's float: 7 agreeing neighbours give 0.7.
  return FamilyVerdict{fill->family, static_cast<float>(fill->neighbours / 10.0), {std::string(kLaidOverReason)},
                       taxonomy::LabelSource::sorter};
}

}  // namespace library::sorter

// ---- Filing samples by their nearest example sounds ----

namespace library::sorter {

namespace {

namespace taxonomy = sample_analysis::taxonomy;

constexpr std::string_view kInputsKey = query::keys::sorter_inputs;

// SQL condition spliced into larger queries, which must therefore name the samples table s. IS
// NOT, unlike <>, also accepts a use whose role is NULL.
constexpr const char* kInUse =
    "(EXISTS (SELECT 1 FROM sample_uses u WHERE u.sample_id = s.id AND u.role IS NOT 'freeze') OR EXISTS (SELECT 1 "
    "FROM sample_folder_files ff WHERE ff.sample_id = s.id))";

// Anything but a blob, NULL included, gives no embedding, and callers skip the row or treat the
// sample as unheard.
std::optional<Embedding> embedding_of(const SQLite::Column& c) {
  if (!c.isBlob()) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(c.getBlob());
  // The span points into memory owned by the statement, which is only valid until its next step,
  // so the bytes have to be read here and not kept.
  return Embedding::from_bytes(std::span<const std::uint8_t>(data, static_cast<std::size_t>(c.getBytes())));
}

std::optional<Family> family_of(const SQLite::Column& c) {
  if (!c.isText()) return std::nullopt;
  return sample_analysis::baseline::family_from_str(c.getString());
}

// The first neighbour ranks before the second: more similar, or as similar
// with the smaller key.
bool beats(float similarity, const std::string& key, const Neighbour& other) {
  // Exact float comparison is enough because nearest drops non-finite similarities before asking.
  // The key tie-break makes the ranking independent of the order in which examples arrive.
  if (similarity != other.first) return similarity > other.first;
  return key < other.second->entity_key;
}

// Runs `f(i)` for every index on the process's work-stealing pool; each index
// is written by one task only, so results land in input order.
template <class F>
void for_each_index(std::size_t n, F&& f) {
  // The call blocks until every index is done, so callers can capture locals by reference and read
  // the results straight after. The function runs on several threads at once: it may read shared
  // data but should write only to its own slot.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) f(i);
  });
}

// Returns a view into the map, which must stay alive and unmodified while the span is used. An
// identity without refusals gets an empty span.
std::span<const Family> refused_for(const std::unordered_map<std::string, std::vector<Family>>& refusals,
                                    const std::string& identity) {
  if (const auto it = refusals.find(identity); it != refusals.end()) return it->second;
  return {};
}

}  // namespace

// Keeps a running best list of kNeighbours entries, closest first, by inserting each example at
// its rank. The result holds pointers into the examples span, so that storage must outlive it.
// With fewer than kNeighbours usable examples there is no answer at all, since a vote among too
// few would mean little.
std::optional<std::vector<Neighbour>> nearest(const Embedding& query, std::string_view identity,
                                              std::span<const Example> examples) {
  std::vector<Neighbour> kept;
  // One spare place, because a newcomer is inserted before the weakest entry is popped.
  kept.reserve(kNeighbours + 1);
  std::size_t counted = 0;
  for (const auto& e : examples) {
    // A sample that is itself an example would be its own closest neighbour and vote for the
    // family it already has.
    if (e.entity_key == identity) continue;
    const float s = query.cosine(e.embedding);
    // A NaN similarity compares false with everything and would break the ordering; it does not
    // count towards the minimum either.
    if (!std::isfinite(s)) continue;
    ++counted;
    auto at = std::find_if(kept.begin(), kept.end(), [&](const Neighbour& n) { return beats(s, e.entity_key, n); });
    // The list is full and the newcomer beats nobody. While the list is still short, the same end
    // position means append.
    if (kept.size() == kNeighbours && at == kept.end()) continue;
    kept.insert(at, Neighbour{s, &e});
    if (kept.size() > kNeighbours) kept.pop_back();
  }
  if (counted < kNeighbours) return std::nullopt;
  return kept;
}

// Tallies families in the order they are first met. As the neighbours come closest first, the
// first entry is the family of the closest voter, which guess relies on for ties.
std::vector<std::pair<Family, std::size_t>> family_votes(std::span<const Neighbour> neighbours) {
  std::vector<std::pair<Family, std::size_t>> out;
  for (const auto& [similarity, example] : neighbours) {
    // A neighbour with no family still took one of the kNeighbours places but casts no vote, and
    // neither does one whose similarity is zero or negative. So the counts may add up to less than
    // kNeighbours.
    if (!example->family || !(similarity > 0.0f)) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == *example->family; });
    if (it == out.end()) out.emplace_back(*example->family, 1);
    else ++it->second;
  }
  return out;
}

// The strict form used for filing. The first family to reach kFillVotes settles the matter: if it
// is not allowed, or the user refused it for this sample, the sample stays unfiled and no
// runner-up is tried.
std::optional<std::pair<Family, std::uint8_t>> vote(const Embedding& query, std::string_view identity,
                                                    std::span<const Example> examples,
                                                    std::span<const Family> allowed, std::span<const Family> refused) {
  const auto near = nearest(query, identity, examples);
  if (!near) return std::nullopt;
  for (const auto& [family, count] : family_votes(*near)) {
    if (count < kFillVotes) continue;
    if (std::find(allowed.begin(), allowed.end(), family) == allowed.end()) return std::nullopt;
    if (std::find(refused.begin(), refused.end(), family) != refused.end()) return std::nullopt;
    return std::pair{family, static_cast<std::uint8_t>(count)};
  }
  return std::nullopt;
}

// The lenient form used for review. Excluded families are passed over instead of ending the
// search, so a runner-up can win: with votes A 4, B 3 and A excluded, B is suggested provided
// kGuessVotes is at most 3. The allowed families play no part here.
std::optional<std::pair<Family, std::uint8_t>> guess(const Embedding& query, std::string_view identity,
                                                     std::span<const Example> examples,
                                                     std::span<const Family> excluded) {
  const auto near = nearest(query, identity, examples);
  if (!near) return std::nullopt;
  std::optional<std::pair<Family, std::size_t>> best;
  for (const auto& [family, count] : family_votes(*near)) {
    if (std::find(excluded.begin(), excluded.end(), family) != excluded.end()) continue;
    // Strictly more: on a tie the family met first, whose voter is closest, stays.
    if (!best || count > best->second) best = std::pair{family, count};
  }
  if (!best || best->second < kGuessVotes) return std::nullopt;
  return std::pair{best->first, static_cast<std::uint8_t>(best->second)};
}

// Builds the voters in two passes over one map keyed by identity: labels from the live_ckey and
// filename sources first, then the user's own examples, which override them. The map also leaves
// the result sorted by key.
Result<std::vector<Example>> examples(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::map<std::string, std::pair<std::optional<Family>, Embedding>> by_key;
    SQLite::Statement trusted(
        conn, fmt::format("SELECT s.identity, l.family, a.embedding FROM samples s JOIN sample_labels l ON l.sample_id = "
                          "s.id JOIN sample_analysis a ON a.sample_id = s.id WHERE a.embedding IS NOT NULL AND "
                          "a.embedding_version = {} AND l.family IS NOT NULL AND l.family <> 'other' AND "
                          "l.family_source IN ('live_ckey', 'filename') AND {}",
                          kSorterEmbeddingVersion, kInUse));
    while (trusted.executeStep()) {
      const auto family = family_of(trusted.getColumn(1));
      auto embedding = embedding_of(trusted.getColumn(2));
      if (!family || !embedding) continue;
      // Labelled samples count only while in use; the user's examples below carry no such
      // condition.
      by_key.insert_or_assign(trusted.getColumn(0).getString(), std::pair{family, std::move(*embedding)});
    }
    // The first sort term is 0 for 'is' and 1 for the rest, so confirmations are applied before
    // refusals. In the other order a confirmation would overwrite a refusal that had already
    // cleared the family.
    SQLite::Statement user(
        conn, fmt::format("SELECT e.entity_key, e.family, e.verdict, a.embedding FROM sorter_examples e JOIN samples s ON "
                          "s.identity = e.entity_key JOIN sample_analysis a ON a.sample_id = s.id WHERE a.embedding IS "
                          "NOT NULL AND a.embedding_version = {} ORDER BY (e.verdict <> 'is'), e.entity_key, e.family",
                          kSorterEmbeddingVersion));
    while (user.executeStep()) {
      const auto family = family_of(user.getColumn(1));
      auto embedding = embedding_of(user.getColumn(3));
      if (!family || !embedding) continue;
      auto key = user.getColumn(0).getString();
      if (user.getColumn(2).getString() == "is") {
        by_key.insert_or_assign(std::move(key), std::pair{family, std::move(*embedding)});
        continue;
      }
      // A refusal: the sample stays a neighbour but no longer votes for that family.
      if (auto it = by_key.find(key); it != by_key.end()) {
        // Only a refusal of the very family held here clears it; refusing A leaves a sample known
        // as B voting for B.
        if (it->second.first == family) it->second.first.reset();
      } else {
        // A refused sample with no known family joins without a vote. It can still crowd out
        // weaker neighbours, which makes a fill near it harder to reach.
        by_key.emplace(std::move(key), std::pair{std::optional<Family>{}, std::move(*embedding)});
      }
    }
    std::vector<Example> out;
    out.reserve(by_key.size());
    for (auto& [key, value] : by_key) out.push_back(Example{key, std::move(value.second), value.first});
    return out;
  });
}

// Collects, per identity, the families whose automatic playlist the user removed the sample from.
Result<std::unordered_map<std::string, std::vector<Family>>> refused(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::unordered_map<std::string, std::vector<Family>> out;
    // SQLite's substr counts from 1 and the prefix 'family:' has 7 characters, so position 8 is
    // where the family name begins.
    SQLite::Statement s(conn,
                        "SELECT e.entity_key, substr(p.auto_key, 8) FROM auto_playlist_exclusions e JOIN playlists p ON "
                        "p.id = e.playlist_id WHERE p.auto_key LIKE 'family:%'");
    while (s.executeStep())
      if (const auto family = family_of(s.getColumn(1))) out[s.getColumn(0).getString()].push_back(*family);
    return out;
  });
}

// The families a fill may use. Names that no longer parse are dropped, and an empty table means
// that vote files nothing.
Result<std::vector<Family>> allowed_families(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::vector<Family> out;
    SQLite::Statement s(conn, "SELECT family FROM sorter_families ORDER BY family");
    while (s.executeStep())
      if (const auto family = family_of(s.getColumn(0))) out.push_back(*family);
    return out;
  });
}

// The samples to be filed: in use, on disk, with a known duration and a current embedding, and
// without a family from a stronger source, a generated kind or a user override. Fills made by the
// sorter itself do not exclude a sample, so each sort judges it afresh.
Result<std::vector<Query>> queries(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::vector<Query> out;
    SQLite::Statement s(
        conn, fmt::format("SELECT s.id, s.identity, a.embedding FROM samples s JOIN sample_labels l ON l.sample_id = s.id "
                          "JOIN sample_analysis a ON a.sample_id = s.id WHERE a.embedding IS NOT NULL AND "
                          "a.embedding_version = {} AND coalesce(s.exists_on_disk, 0) = 1 AND s.duration_seconds IS NOT "
                          "NULL AND l.generated_kind IS NULL AND (l.family_source IS NULL OR l.family_source NOT IN "
                          "('live_ckey', 'filename', 'user')) AND NOT EXISTS (SELECT 1 FROM sample_label_overrides o "
                          "WHERE o.entity_key = s.identity AND o.axis = 'family') AND {} ORDER BY s.id",
                          kSorterEmbeddingVersion, kInUse));
    while (s.executeStep())
      if (auto embedding = embedding_of(s.getColumn(2)))
        out.push_back(Query{s.getColumn(0).getInt64(), s.getColumn(1).getString(), std::move(*embedding)});
    return out;
  });
}

// Hashes what the sort depends on into one hex string. A table or column that starts to influence
// the result has to be added to this list, or sort_if_inputs_changed will not notice its changes.
// Each query is ordered because the hash depends on row order.
Result<std::string> inputs_stamp(SQLite::Database& conn) {
  static constexpr std::array<const char*, 9> kInputs = {
      "SELECT sample_id, family, family_source, coalesce(generated_kind, '') FROM sample_labels WHERE family_source IN "
      "('live_ckey', 'filename', 'user') OR generated_kind IS NOT NULL ORDER BY sample_id",
      "SELECT sample_id, analysed_at, embedding_version FROM sample_analysis WHERE embedding IS NOT NULL ORDER BY "
      "sample_id",
      "SELECT sample_id, count(*) FROM sample_uses WHERE role IS NOT 'freeze' GROUP BY sample_id ORDER BY sample_id",
      "SELECT DISTINCT sample_id FROM sample_folder_files ORDER BY sample_id",
      "SELECT id, identity, coalesce(exists_on_disk, 0), duration_seconds IS NOT NULL FROM samples ORDER BY id",
      "SELECT entity_key, family, verdict FROM sorter_examples ORDER BY entity_key, family",
      "SELECT entity_key FROM sample_label_overrides WHERE axis = 'family' ORDER BY entity_key",
      "SELECT family FROM sorter_families ORDER BY family",
      "SELECT e.entity_key, p.auto_key FROM auto_playlist_exclusions e JOIN playlists p ON p.id = e.playlist_id WHERE "
      "p.auto_key LIKE 'family:%' ORDER BY e.entity_key, p.auto_key",
  };
  return detail::guarded([&]() -> Result<std::string> {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    auto feed = [&](std::string_view bytes) {
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    for (const char* sql : kInputs) {
      SQLite::Statement s(conn, sql);
      while (s.executeStep()) {
        for (int i = 0; i < s.getColumnCount(); ++i) {
          const auto c = s.getColumn(i);
          // Each value's type goes in with it, so NULL, 1, 1.0, '1' and x'31' all differ.
          if (c.isNull()) {
            feed("n");
          } else if (c.isInteger()) {
            feed(fmt::format("i{}", c.getInt64()));
          } else if (c.isFloat()) {
            // Hexadecimal notation writes the double exactly, so two different values cannot round
            // to the same text.
            feed(fmt::format("r{:a}", c.getDouble()));
          } else if (c.isText()) {
            const std::string text = c.getString();
            if (!common::text::is_valid_utf8(text))
              return std::unexpected(LibraryError::db(fmt::format("invalid UTF-8 text in column {} of {}", i, sql)));
            // The length goes first so that a separator byte inside the text cannot pass for the
            // end of the value: "ab" is fed as t2:ab.
            feed(fmt::format("t{}:", text.size()));
            feed(text);
          } else {
            feed(fmt::format("b{}:", c.getBytes()));
            feed(std::string_view(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes())));
          }
          feed("\x1f");
        }
        feed("\n");
      }
      // Ends each query's block, even an empty one, so the same rows under a different query give
      // a different hash.
      feed("\x1e");
    }
    // Changing one of these constants also makes a new sort due. kGuessVotes is left out because
    // guesses are worked out on demand and never stored by the sort.
    feed(fmt::format("k{} a{} v{}", kNeighbours, kFillVotes, kSorterEmbeddingVersion));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    std::string hex;
    // Two digits per byte, so the 32-byte digest becomes 64 characters.
    for (const auto b : digest) hex += fmt::format("{:02x}", b);
    return hex;
  });
}

// All database reads happen before the parallel part, and all writes after it on the calling
// thread; the tasks in between only touch memory.
Result<SortReport> sort(Library& lib) {
  auto& conn = lib.conn();
  auto ex = examples(conn);
  if (!ex) return std::unexpected(ex.error());
  auto todo = queries(conn);
  if (!todo) return std::unexpected(todo.error());
  auto refusals = refused(conn);
  if (!refusals) return std::unexpected(refusals.error());
  auto allowed = allowed_families(conn);
  if (!allowed) return std::unexpected(allowed.error());

  // One slot per query, sized up front: each task assigns its own element and the vector never
  // reallocates under them.
  std::vector<std::optional<Fill>> votes(todo->size());
  for_each_index(todo->size(), [&](std::size_t i) {
    const auto& q = (*todo)[i];
    if (const auto won = vote(q.embedding, q.identity, *ex, *allowed, refused_for(*refusals, q.identity)))
      votes[i] = Fill{won->first, won->second};
  });
  std::vector<std::pair<std::int64_t, Fill>> fresh;
  for (std::size_t i = 0; i < votes.size(); ++i)
    if (votes[i]) fresh.emplace_back((*todo)[i].sample_id, *votes[i]);

  // Must be read before the table is emptied below, or every fill would look new.
  auto old = stored_fills(conn);
  if (!old) return std::unexpected(old.error());
  std::unordered_map<std::int64_t, Fill> by_id(fresh.begin(), fresh.end());
  std::uint64_t changed = 0;
  // Counts added and altered fills here and vanished ones in the next loop. With old fills for
  // samples 1 and 2, and new ones for 1 (the same) and 3, the total is 2.
  for (const auto& [id, fill] : by_id)
    if (const auto it = old->find(id); it == old->end() || !(it->second == fill)) ++changed;
  for (const auto& [id, fill] : *old)
    if (!by_id.contains(id)) ++changed;

  const std::int64_t now = std::max<std::int64_t>(0, common::time::now_unix_seconds());
  auto stored = detail::guarded([&] {
    // Deleting and refilling share a transaction, so readers never see the table half filled, and
    // an exception before the commit restores the old rows.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    conn.exec("DELETE FROM sorter_fills");
    SQLite::Statement insert(conn,
                             "INSERT INTO sorter_fills(sample_id, family, neighbours, computed_at) VALUES (?1, ?2, ?3, ?4)");
    for (const auto& [id, fill] : fresh) {
      insert.reset();
      insert.bind(1, static_cast<int64_t>(id));
      insert.bind(2, std::string(taxonomy::slug(fill.family)));
      insert.bind(3, static_cast<int>(fill.neighbours));
      insert.bind(4, static_cast<int64_t>(now));
      insert.exec();
    }
    tx.commit();
  });
  if (!stored) return std::unexpected(stored.error());
  if (changed > 0)
    if (auto r = sample_labels::refresh_in_chunks(lib); !r) return std::unexpected(r.error());
  // The stamp is written last. If an earlier step fails the old one stays, and a sort that was due
  // remains due.
  auto stamp = inputs_stamp(conn);
  if (!stamp) return std::unexpected(stamp.error());
  if (auto r = query::set_meta(lib, kInputsKey, *stamp); !r) return std::unexpected(r.error());
  return SortReport{ex->size(), todo->size(), fresh.size(), changed, false};
}

Result<SortReport> sort_if_inputs_changed(Library& lib) {
  auto stamp = inputs_stamp(lib.conn());
  if (!stamp) return std::unexpected(stamp.error());
  auto stored = query::get_meta(lib, kInputsKey);
  if (!stored) return std::unexpected(stored.error());
  if (*stored != *stamp) return sort(lib);
  return SortReport{.skipped = true};
}

// ---- What the user taught, and the sorter page ----

Result<void> learn_filing(SQLite::Database& conn, std::string_view entity_key, const std::optional<std::string>& family,
                          std::int64_t at) {
  return detail::guarded([&] {
    // Clearing earlier confirmations first keeps at most one 'is' family per sample. Refusals
    // stay, and without a family this removal is the whole job.
    SQLite::Statement del(conn, "DELETE FROM sorter_examples WHERE entity_key = ?1 AND verdict = 'is'");
    del.bind(1, std::string(entity_key));
    del.exec();
    if (!family) return;
    // A refusal of the same family is turned into a confirmation instead of colliding on the key.
    SQLite::Statement ins(conn,
                          "INSERT INTO sorter_examples(entity_key, family, verdict, created_at) VALUES (?1, ?2, 'is', "
                          "?3) ON CONFLICT(entity_key, family) DO UPDATE SET verdict = 'is', created_at = "
                          "excluded.created_at");
    ins.bind(1, std::string(entity_key));
    ins.bind(2, *family);
    ins.bind(3, static_cast<int64_t>(at));
    ins.exec();
  });
}

// Copies one sample's playlist exclusions into the examples as refusals and returns how many were
// added. Existing rows win, so a confirmation of the same family is kept. Only exclusions later
// than the last reset count: after a reset at 1000, one made at 1000 stays forgotten and one at
// 1001 is learned.
Result<std::uint64_t> relearn_refusals(SQLite::Database& conn, std::string_view entity_key) {
  return detail::guarded([&] {
    SQLite::Statement s(
        conn,
        "INSERT OR IGNORE INTO sorter_examples(entity_key, family, verdict, created_at) SELECT e.entity_key, "
        "substr(p.auto_key, 8), 'not', e.created_at FROM auto_playlist_exclusions e JOIN playlists p ON p.id = "
        "e.playlist_id WHERE e.entity_key = ?1 AND p.auto_key LIKE 'family:%' AND e.created_at > coalesce((SELECT "
        "CAST(value AS INTEGER) FROM meta WHERE key = ?2), 0)");
    s.bind(1, std::string(entity_key));
    s.bind(2, std::string(query::keys::sorter_reset_at));
    return static_cast<std::uint64_t>(s.exec());
  });
}

Result<std::uint64_t> reset_examples(Library& lib) {
  auto& conn = lib.conn();
  return detail::guarded([&]() -> Result<std::uint64_t> {
    // The deletion and the reset time belong together: without the time, relearn_refusals could
    // bring old refusals back. Returning early on a failed meta write skips the commit and so
    // undoes the deletion.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    const auto deleted = static_cast<std::uint64_t>(conn.exec("DELETE FROM sorter_examples"));
    const std::int64_t now = std::max<std::int64_t>(0, common::time::now_unix_seconds());
    if (auto r = query::set_meta_conn(conn, query::keys::sorter_reset_at, std::to_string(now)); !r)
      return std::unexpected(r.error());
    tx.commit();
    return deleted;
  });
}

// Reviewing is listening: a sound whose file the library cannot find (no
// resolved path, or gone from disk) cannot be heard, so it is not offered.
using auto_playlists::kCanBeHeard;

Result<SorterSummary> summary(SQLite::Database& conn) {
  auto families = allowed_families(conn);
  if (!families) return std::unexpected(families.error());
  auto to_review = auto_playlists::not_sure_count(conn);
  if (!to_review) return std::unexpected(to_review.error());
  return detail::guarded([&] {
    SorterSummary out;
    out.families = std::move(*families);
    // Samples never analysed, or analysed with status 0, count as hearable; other statuses drop
    // out. Of 10 findable samples with 2 unanalysed, 1 at another status and 7 done, heard is 7
    // and can_hear is 9. The coalesce covers an empty library, where sum gives NULL.
    SQLite::Statement hear(conn,
                           "SELECT coalesce(sum(a.status = 0 AND a.embedding_version = 1), 0), count(*) FROM samples s "
                           "LEFT JOIN sample_analysis a ON a.sample_id = s.id WHERE s.exists_on_disk = 1 AND "
                           "s.resolved_path IS NOT NULL AND (a.sample_id IS NULL OR a.status = 0)");
    if (hear.executeStep()) {
      out.heard = hear.getColumn(0).getInt64();
      out.can_hear = hear.getColumn(1).getInt64();
    }
    out.taught = conn.execAndGet("SELECT count(*) FROM sorter_examples").getInt64();
    out.to_review = *to_review;
    return out;
  });
}

Result<std::vector<ReviewItem>> review_queue(Library& lib) {
  auto& conn = lib.conn();
  std::vector<ReviewItem> items;
  // Runs parallel to items: entry i is the embedding of item i, so both must be pushed together.
  std::vector<std::optional<Embedding>> heard;
  auto read = detail::guarded([&] {
    // The version test sits in the join condition, not in WHERE, so samples without a current
    // embedding stay in the queue and merely get no guess.
    SQLite::Statement s(
        conn, fmt::format("SELECT s.id, s.identity, s.file_name, s.resolved_path, (SELECT count(DISTINCT u.project_id) "
                          "FROM sample_uses u WHERE u.sample_id = s.id AND u.role IS NOT 'freeze'), a.embedding FROM "
                          "playlist_items i JOIN playlists p ON p.id = i.playlist_id JOIN samples s ON s.id = "
                          "i.entity_id LEFT JOIN sample_analysis a ON a.sample_id = s.id AND a.embedding_version = {} "
                          "WHERE p.auto_key = 'not_sure' AND {} ORDER BY i.position, i.added_at",
                          kSorterEmbeddingVersion, kCanBeHeard));
    while (s.executeStep()) {
      ReviewItem item;
      item.sample_id = s.getColumn(0).getInt64();
      item.identity = s.getColumn(1).getString();
      item.file_name = s.getColumn(2).getString();
      item.resolved_path = detail::opt_text(s.getColumn(3));
      item.project_count = s.getColumn(4).getInt64();
      heard.push_back(embedding_of(s.getColumn(5)));
      items.push_back(std::move(item));
    }
  });
  if (!read) return std::unexpected(read.error());
  auto ex = examples(conn);
  if (!ex) return std::unexpected(ex.error());
  auto refusals = refused(conn);
  if (!refusals) return std::unexpected(refusals.error());

  for_each_index(items.size(), [&](std::size_t i) {
    auto& item = items[i];
    if (!heard[i]) return;
    item.heard = true;
    if (const auto g = guess(*heard[i], item.identity, *ex, refused_for(*refusals, item.identity))) {
      item.guess = g->first;
      item.guess_votes = g->second;
    }
  });
  auto votes = [](const ReviewItem& item) { return item.guess ? item.guess_votes : 0; };
  // Most agreed guesses come first and items without a guess last. The sort is stable, so equal
  // counts keep their playlist order.
  std::stable_sort(items.begin(), items.end(),
                   [&](const ReviewItem& a, const ReviewItem& b) { return votes(a) > votes(b); });
  return items;
}

}  // namespace library::sorter
