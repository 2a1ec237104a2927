// What the scan's upkeep relies on: the curation fingerprint and its hasher,
// and the re-offer of samples whose file could not be read.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <numeric>

#include "fixtures.hpp"
#include "library/analysis/analysis.hpp"
#include "library/query/meta.hpp"
#include "library/scan/tail_inputs.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::scalar;
namespace tail = library::tail_inputs;

std::uint64_t le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The round structure is checked against the reference SipHash-2-4; the
// fingerprint's 1-3 shares every line but the round counts. Input fed in
// pieces of any size must hash as one.
TEST(TailInputs, SipHashMatchesTheReferenceWhateverThePieces) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char key[16];
  std::iota(key, key + 16, 0);
  std::vector<std::uint8_t> msg(70);
  std::iota(msg.begin(), msg.end(), 0);
  for (std::size_t n = 0; n <= msg.size(); ++n) {
    unsigned char out[8];
    crypto_shorthash(out, msg.data(), n, key);
    tail::SipHasher24 whole(le64(key), le64(key + 8));
    whole.write({msg.data(), n});
    ASSERT_EQ(whole.finish(), le64(out)) << n;
    for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{9}}) {
      tail::SipHasher24 pieces(le64(key), le64(key + 8));
      tail::SipHasher13 a(0, 0), b(0, 0);
      for (std::size_t i = 0; i < n; i += cut) {
        const auto len = std::min(cut, n - i);
        pieces.write({msg.data() + i, len});
        a.write({msg.data() + i, len});
      }
      b.write({msg.data(), n});
      ASSERT_EQ(pieces.finish(), le64(out)) << n << "/" << cut;
      ASSERT_EQ(a.finish(), b.finish()) << n << "/" << cut;
    }
  }
  tail::SipHasher13 empty(0, 0);
  EXPECT_NE(empty.finish(), tail::SipHasher24(0, 0).finish());
}

// SipHash-1-3 against values computed outside this code (CPython's bytes
// hash with a zero key, PYTHONHASHSEED=0), whole and fed in pieces.
TEST(TailInputs, SipHash13MatchesOutsideValues) {
  std::vector<std::uint8_t> fifteen(15);
  std::iota(fifteen.begin(), fifteen.end(), 0);
  const std::vector<std::pair<std::vector<std::uint8_t>, std::uint64_t>> cases = {
      {{'a'}, 0x407448d2b89b1813ull},
      {fifteen, 0xf30eb725bb91c9eaull},
  };
  for (const auto& [bytes, want] : cases) {
    for (std::size_t cut : {bytes.size(), std::size_t{1}, std::size_t{4}, std::size_t{7}}) {
      tail::SipHasher13 h(0, 0);
      for (std::size_t i = 0; i < bytes.size(); i += cut) h.write({bytes.data() + i, std::min(cut, bytes.size() - i)});
      EXPECT_EQ(h.finish(), want) << bytes.size() << "/" << cut;
    }
  }
}

TEST(TailInputs, FingerprintFollowsEveryInput) {
  auto lib = std::move(*Library::in_memory());
  auto& db = lib.conn();
  db.exec(R"(
INSERT INTO samples(id, identity, file_name, resolved_path, duration_seconds, exists_on_disk) VALUES
  (1, 'a', 'a.wav', '/s/a.wav', 1.5, 1), (2, 'b', 'b.wav', NULL, NULL, 0);
INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) VALUES ('sample', 1, 1, 0), ('sample', 2, 1, 0);
INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status) VALUES (1, 3, 0, 0);
)");
  const auto base = tail::fingerprint(db, 20000).value();
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(tail::fingerprint(db, 20000).value(), base);
  EXPECT_NE(tail::fingerprint(db, 20001).value(), base);

  // Each change, applied on its own, moves the fingerprint; undoing it brings it back.
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"DELETE FROM user_marks WHERE entity_id = 2", "INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) VALUES ('sample', 2, 1, 0)"},
      {"INSERT INTO meta(key, value) VALUES ('curations_include_renders', 'off')", "DELETE FROM meta WHERE key = 'curations_include_renders'"},
      {"UPDATE samples SET exists_on_disk = 0 WHERE id = 1", "UPDATE samples SET exists_on_disk = 1 WHERE id = 1"},
      {"UPDATE sample_analysis SET features = 5", "UPDATE sample_analysis SET features = NULL"},
      {"UPDATE sample_analysis SET features = '5'", "UPDATE sample_analysis SET features = NULL"},
  };
  std::vector<std::string> seen{base};
  for (const auto& [apply, undo] : changes) {
    db.exec(apply);
    const auto changed = tail::fingerprint(db, 20000).value();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), changed), 0) << apply;
    seen.push_back(changed);
    db.exec(undo);
    EXPECT_EQ(tail::fingerprint(db, 20000).value(), base) << undo;
  }
  // Settings that are not its inputs leave it alone.
  db.exec("INSERT INTO meta(key, value) VALUES ('scan_jobs', '3')");
  EXPECT_EQ(tail::fingerprint(db, 20000).value(), base);
  EXPECT_GT(tail::today(), 20000);
}

// The use counts are grouped in C++ for speed; the result must be the bytes
// SQLite's own grouped statement gives, whatever the roles hold.
TEST(TailInputs, GroupedUseCountsMatchTheStatement) {
  auto lib = std::move(*Library::in_memory());
  auto& db = lib.conn();
  db.exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (1, '/p/1', 'One', 'ok', 0, 'e'), (2, '/p/2', 'Two', 'ok', 0, 'e'), (10, '/p/10', 'Ten', 'ok', 0, 'e');
INSERT INTO samples(id, identity, file_name, exists_on_disk) VALUES (1, 'a', 'a.wav', 1), (2, 'b', 'b.wav', 1), (12, 'c', 'c.wav', 1);
)");
  const auto same = [&](const char* what) {
    EXPECT_EQ(tail::detail::fingerprint_with(db, 20000, true).value(), tail::detail::fingerprint_with(db, 20000, false).value())
        << what;
  };
  same("no uses");
  // Ids that sort differently as text and as numbers, roles that differ in case, accents and length, repeats.
  db.exec(R"(
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES
  (12, 2, 'clip', 1, 'x'), (2, 10, 'clip', 1, 'x'), (2, 2, 'Clip', 1, 'x'), (2, 2, 'clip', 1, 'x'), (2, 2, 'clip', 1, 'x'),
  (1, 1, 'clipé', 1, 'x'), (1, 1, 'clip', 1, 'x'), (1, 1, '', 1, 'x'), (1, 1, 'simpler', 1, 'x'), (1, 10, 'clip', 1, 'x');
)");
  same("mixed uses");
  const auto fast = tail::fingerprint(db, 20000).value();
  // The value itself is fixed by its byte stream, however the stream is cut
  // into pieces on its way to the hasher.
  EXPECT_EQ(fast, "1613ba0873c464c5");
  db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (1, 1, X'636c6970', 1, 'x')");
  same("a role stored as bytes");
  EXPECT_NE(tail::fingerprint(db, 20000).value(), fast);
  // Sample ids far apart are grouped another way.
  db.exec(R"(
DELETE FROM sample_uses WHERE typeof(role) = 'blob';
INSERT INTO samples(id, identity, file_name, exists_on_disk) VALUES (9000000000, 'far', 'far.wav', 1);
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES
  (9000000000, 10, 'clip', 1, 'x'), (9000000000, 2, 'clip', 1, 'x'), (9000000000, 10, 'clip', 1, 'x');
)");
  same("sparse ids");
}

// Read in two steps, all but the Curations' items on another connection and
// the items' count here afterwards, the fingerprint is the one read here at
// the end: items added in between count, and the other connection may lack
// the grouping function or have it.
TEST(TailInputs, TwoStepsOnTwoConnectionsGiveTheFingerprintOfTheEnd) {
  testing_support::TempDir dir;
  const auto path = dir.path() / "library.db";
  auto lib = std::move(*Library::open(path));
  auto& db = lib.conn();
  db.exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p/1', 'One', 'ok', 0, 'e');
INSERT INTO samples(id, identity, file_name, exists_on_disk) VALUES (1, 'a', 'a.wav', 1), (2, 'b', 'b.wav', 1);
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES
  (1, 1, 'clip', 1, 'x'), (2, 1, 'clip', 1, 'x'), (2, 1, 'simpler', 1, 'x');
INSERT INTO playlists(id, kind, name, auto_key, created_at, updated_at) VALUES (7, 'sample', 'Most used', 'most_used', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES (7, 1, 'a', 'a.wav', 0, 0);
)");
  const auto before = tail::fingerprint(db, 20000).value();
  for (const bool grouped_here : {false, true}) {
    SQLite::Database other(path, SQLite::OPEN_READONLY);
    if (grouped_here) ASSERT_EQ(tail::detail::register_use_rows(other.getHandle()), SQLITE_OK);
    auto partial = tail::fingerprint_but_items(other, 20000);
    ASSERT_TRUE(partial) << partial.error().message();
    db.exec(std::string("INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) "
                        "VALUES (7, 2, 'b', 'b.wav', 1, 0)"));
    const auto end = tail::fingerprint(db, 20000).value();
    EXPECT_NE(end, before);
    EXPECT_EQ(tail::finish_with_items(db, std::move(*partial)).value(), end) << grouped_here;
    db.exec("DELETE FROM playlist_items WHERE entity_key = 'b'");
  }
  EXPECT_FALSE(tail::finish_with_items(db, tail::Partial{}));
}

TEST(AnalysisQueue, ReofferReadableTakesBackOnlyFilesThatReadNow) {
  testing_support::TempDir dir;
  auto lib = std::move(*Library::in_memory());
  auto& db = lib.conn();
  const auto readable = dir.write("ok.wav", "RIFF").string();
  const auto locked = dir.write("locked.wav", "RIFF").string();
  ::chmod(locked.c_str(), 0);
  const bool root = ::geteuid() == 0;  // root opens everything
  const auto folder = dir.mkdir("folder.wav").string();
  const auto gone = (dir / "gone.wav").string();
  EXPECT_EQ(library::analysis::reoffer_readable(db).value(), 0);
  SQLite::Statement add(db, "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, 'f', ?2, ?3)");
  SQLite::Statement row(db, "INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status) VALUES (?1, ?2, 0, ?3)");
  struct Case {
    std::string path;
    int exists, version, status;
    bool reoffered;
  };
  const std::vector<Case> cases = {
      {readable, 1, 3, 5, true}, {locked, 1, 3, 5, root}, {folder, 1, 3, 5, false}, {gone, 1, 3, 5, false},
      {readable + "?", 0, 3, 5, false}, {readable + "!", 1, 2, 5, false}, {readable + "#", 1, 3, 0, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    add.reset();
    add.bind(1, static_cast<int64_t>(i + 1));
    add.bind(2, c.path);
    add.bind(3, c.exists);
    add.exec();
    row.reset();
    row.bind(1, static_cast<int64_t>(i + 1));
    row.bind(2, c.version);
    row.bind(3, c.status);
    row.exec();
  }
  // The variants with a suffix name no file, but only their row state keeps them out.
  db.exec("UPDATE samples SET resolved_path = '" + readable + "' WHERE id >= 5");
  const auto n = library::analysis::reoffer_readable(db);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, root ? 2 : 1);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(scalar(db, "SELECT analysis_version = 0 FROM sample_analysis WHERE sample_id = " + std::to_string(i + 1)),
              cases[i].reoffered ? 1 : 0)
        << i;
  EXPECT_FALSE(library::analysis::reoffer_sample(db, 1).value());  // already re-offered
  db.exec("UPDATE sample_analysis SET analysis_version = 3 WHERE sample_id = 1");
  EXPECT_TRUE(library::analysis::reoffer_sample(db, 1).value());
  EXPECT_FALSE(library::analysis::reoffer_sample(db, 7).value());  // status 0
}

}  // namespace
