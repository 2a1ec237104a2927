// The kept copy of a channel and its refresh, over a fake fetch interface in
// a temporary catalogue folder.
#include "catalogue/refresh.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/store.hpp"
#include "fake_http.hpp"
#include "test_files.hpp"
#include "signed_catalogue.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace catalogue {
namespace {

namespace fs = std::filesystem;
using testing_catalogue::digest_of;
using testing_catalogue::names_in;
using refresh::Kept;
using refresh::Outcome;
using testing_catalogue::comment;
using testing_catalogue::manifest_text;
using verify::Rejected;

// The store keeps a manifest's exact text with its signature, and loading verifies that pair
// again. A refresh fetches the manifest and, unless it is unchanged, its signature, then checks
// the sequence against the kept copy and the floor before saving. A refused or failed refresh
// leaves the kept copy in place. All tests share this one key set, built on first use, so
// signatures and endpoints agree on the trusted keys.
const testing_catalogue::Keys& keys() {
  static const testing_catalogue::Keys k;
  return k;
}



TEST(CatalogueStore, StoredBytesArePinned) {
  // The comparison is byte for byte: fields in a fixed order, no spaces, UTF-8 text left
  // unescaped, a missing tag written as null and a negative time kept.
  EXPECT_EQ(store::write(store::OnDisk{"{\"a\":\"\xC3\xA9\"}", "sig\n", std::nullopt, -5}),
            "{\"manifest\":\"{\\\"a\\\":\\\"\xC3\xA9\\\"}\",\"signature\":\"sig\\n\",\"etag\":null,\"checkedAt\":-5}");
  EXPECT_EQ(store::write(store::OnDisk{"m", "s", "\"v1\"", 1767225600}),
            R"({"manifest":"m","signature":"s","etag":"\"v1\"","checkedAt":1767225600})");
}

TEST(CatalogueStore, LoadsOnlyWhatVerifies) {
  testing_support::TempDir tmp;
  const auto endpoint = keys().endpoint();
  const store::Store st(tmp.path());
  const std::string m = manifest_text(7);
  const std::string sig = keys().first.sign(m, comment(7));
  // Dumping these as JSON strings adds the quotes and escapes, so the handmade records below can
  // embed them directly.
  const nlohmann::json m_json = m;
  const nlohmann::json sig_json = sig;
  const std::string full = store::write(store::OnDisk{m, sig, "\"v1\"", 1767225600});
  std::string at_limit = full;
  // JSON allows spaces after the value, so the padding changes only the size. The full record has
  // to be shorter than the limit, or resize would cut it.
  at_limit.resize(store::kMaxStoredBytes, ' ');

  struct Case {
    const char* what;
    std::string file;
    // An empty outer optional means that nothing loads; an empty inner one means a copy that loads
    // without a tag.
    std::optional<std::pair<std::optional<std::string>, std::int64_t>> loads;  // etag, checkedAt
  };
  // A record may lack its tag and time, which then read as none and 0, but not its signature. The
  // array form goes by position, manifest before signature. A repeated key refuses the record even
  // though its last value is valid.
  const std::vector<Case> cases = {
      {"whole record", full, std::pair{std::optional<std::string>("\"v1\""), 1767225600}},
      {"at the size limit", at_limit, std::pair{std::optional<std::string>("\"v1\""), 1767225600}},
      {"one byte over", at_limit + " ", {}},
      {"without signature", R"({"manifest":)" + m_json.dump() + "}", {}},
      {"without checkedAt", R"({"manifest":)" + m_json.dump() + R"(,"signature":)" + sig_json.dump() + "}",
       std::pair{std::optional<std::string>(), 0}},
      {"array form", "[" + m_json.dump() + "," + sig_json.dump() + "]", std::pair{std::optional<std::string>(), 0}},
      {"signed by a stranger", store::write(store::OnDisk{m, keys().stranger.sign(m, comment(7)), {}, 0}), {}},
      {"repeated key", R"({"manifest":"x","manifest":)" + m_json.dump() + R"(,"signature":)" + sig_json.dump() + "}", {}},
  };
  // No file has been written yet, and that gives an empty result.
  EXPECT_EQ(st.load(endpoint), std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Truncating matters because a short record follows the padded ones, and a leftover tail would
    // spoil it.
    std::ofstream(st.file(endpoint), std::ios::binary | std::ios::trunc) << c.file;
    const auto loaded = st.load(endpoint);
    ASSERT_EQ(loaded.has_value(), c.loads.has_value());
    if (!loaded) continue;
    EXPECT_EQ(loaded->raw, m);
    EXPECT_EQ(loaded->manifest.sequence, 7u);
    EXPECT_EQ(loaded->etag, c.loads->first);
    EXPECT_EQ(loaded->checked_at, c.loads->second);
  }
  EXPECT_EQ(st.file(endpoint), tmp.path() / "production.json");
  // Each channel has its own file in the same folder, so saving one does not overwrite the other.
  EXPECT_EQ(st.file(keys().endpoint(true)), tmp.path() / "staging.json");
}

TEST(CatalogueStore, FailedSaveLeavesNoTemporary) {
  testing_support::TempDir tmp;
  const auto endpoint = keys().endpoint();
  const store::Store st(tmp.path());
  const std::string m = manifest_text(7);
  // The parsed manifest is left empty, since saving works from the raw text and the signature.
  const store::Cached cached{{}, m, keys().first.sign(m, comment(7)), std::nullopt, 5};
  for (const auto op : {platform::fs::Op::OpenWrite, platform::fs::Op::Write, platform::fs::Op::Rename}) {
    // The hook ends with each round, so the saves after the loop reach the real file system.
    testing_support::FsHookScope hooks(testing_support::fail_where(op, EACCES, [](const fs::path&) { return true; }));
    EXPECT_EQ(st.save(endpoint, cached), std::unexpected(platform::fs::errno_code(EACCES)));
    EXPECT_TRUE(names_in(tmp.path()).empty());
  }
  // The byte 0xFF is not valid UTF-8 and cannot go into a JSON string, so save has to return an
  // error without leaving a file.
  const store::Cached not_text{{}, "\xFF", "s", std::nullopt, 5};
  EXPECT_FALSE(st.save(endpoint, not_text).has_value());
  EXPECT_TRUE(names_in(tmp.path()).empty());
  ASSERT_TRUE(st.save(endpoint, cached).has_value());
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"production.json"});
}

// One refresh after another on one store, each with what the host serves.
TEST(CatalogueRefresh, OutcomesInTurn) {
  testing_support::TempDir tmp;
  const auto endpoint = keys().endpoint();
  // The test never creates this subfolder, so the first successful refresh depends on it being
  // made along the way.
  const store::Store st(tmp.path() / "catalogue");
  testing_catalogue::FakeHttp http;
  // The signature covers the exact manifest bytes, so each manifest is signed anew. Its comment
  // carries signed_sequence separately from the number inside the manifest. Clearing the log makes
  // later request checks count from here.
  const auto serve = [&](const std::string& manifest, std::uint64_t signed_sequence, std::optional<std::string> etag) {
    http.answers[endpoint.manifest_url()] = {manifest, std::move(etag), {}};
    http.answers[endpoint.signature_url()] = {keys().first.sign(manifest, comment(signed_sequence)), {}, {}};
    http.requests.clear();
  };
  std::string five = manifest_text(5);
  auto five_other_json = nlohmann::json::parse(five);
  // Same sequence 5 but different bytes, and validly signed when served, so only the comparison
  // with the kept copy can refuse it.
  five_other_json["generatedAt"] = "later";
  const std::string five_other = five_other_json.dump();

  serve(five, 5, "\"a\"");
  auto r = refresh::refresh_above(http, endpoint, st, 100, std::nullopt);
  // The first value is the sequence held before, empty on a first download, and the second is the
  // new one.
  EXPECT_EQ(r.outcome, (Outcome{Outcome::Updated{std::nullopt, 5}}));
  ASSERT_TRUE(r.cached.has_value());
  EXPECT_EQ(testing_support::read_file(st.file(endpoint)),
            store::write(store::OnDisk{five, http.answers[endpoint.signature_url()].body, "\"a\"", 100}));

  http.requests.clear();
  r = refresh::refresh_above(http, endpoint, st, 200, std::nullopt);  // answered 304 to the stored tag
  EXPECT_EQ(r.outcome, Outcome{Outcome::Unchanged{}});
  // The signature is not requested after a 304; the stored one still belongs to the unchanged
  // bytes.
  EXPECT_EQ(http.requests, std::vector<std::string>{endpoint.manifest_url()});
  EXPECT_EQ(st.load(endpoint)->checked_at, 200);

  const std::string first_signature = st.load(endpoint)->signature;
  serve(five, 5, "\"b\"");
  http.answers[endpoint.manifest_url()].etag = "\"b\"";
  // A host that ignores the tag and answers 200 with the same bytes.
  st.save(endpoint, [&] { auto c = *st.load(endpoint); c.etag = "\"stale\""; return c; }()).value();
  // The stored tag "stale" differs from the served "b", so the full body comes back. Equal bytes
  // still count as unchanged, but the new tag and time are saved, which lets the next refresh ask
  // with the current tag.
  r = refresh::refresh_above(http, endpoint, st, 300, std::nullopt);
  EXPECT_EQ(r.outcome, Outcome{Outcome::Unchanged{}});
  EXPECT_EQ(st.load(endpoint)->etag, "\"b\"");
  EXPECT_EQ(st.load(endpoint)->signature, first_signature);
  EXPECT_EQ(st.load(endpoint)->checked_at, 300);

  serve(five_other, 5, std::nullopt);
  r = refresh::refresh_above(http, endpoint, st, 400, std::nullopt);
  const Kept same{Kept::Kind::Rejected, {}, Rejected::same_sequence(5), {}};
  EXPECT_EQ(r.outcome, Outcome{same});
  EXPECT_EQ(same.message(), "the catalogue reuses sequence 5 for different contents");
  EXPECT_EQ(r.cached->raw, five);

  // A valid signature is not enough: 4 is lower than the kept 5, so the offer is refused as a
  // rollback.
  serve(manifest_text(4), 4, std::nullopt);
  r = refresh::refresh_above(http, endpoint, st, 500, std::nullopt);
  EXPECT_EQ(r.outcome, (Outcome{Kept{Kept::Kind::Rejected, {}, Rejected::rollback(4, 5), {}}}));
  EXPECT_EQ(r.cached->manifest.sequence, 5u);

  http.offline = http::FetchError::offline("Could not resolve host");
  // The fetch error is reported in the outcome while the copy with sequence 5 is still handed
  // back.
  r = refresh::refresh_above(http, endpoint, st, 600, std::nullopt);
  EXPECT_EQ(r.outcome, (Outcome{Kept{Kept::Kind::Fetch, http::FetchError::offline("Could not resolve host"), {}, {}}}));
  EXPECT_EQ(r.cached->manifest.sequence, 5u);
  http.offline.reset();

  serve(manifest_text(6), 6, std::nullopt);
  {
    // The inner block removes the hook before the next refresh, which has to be able to write
    // again.
    testing_support::FsHookScope hooks(
        testing_support::fail_where(platform::fs::Op::OpenWrite, EACCES, [](const fs::path&) { return true; }));
    r = refresh::refresh_above(http, endpoint, st, 700, std::nullopt);
  }
  ASSERT_TRUE(std::holds_alternative<Kept>(r.outcome.value));
  EXPECT_EQ(std::get<Kept>(r.outcome.value).kind, Kept::Kind::Disk);
  // Sequence 6 was downloaded and verified but could not be saved, so the caller still gets 5, in
  // step with the file.
  EXPECT_EQ(r.cached->manifest.sequence, 5u);
  EXPECT_EQ(st.load(endpoint)->manifest.sequence, 5u);

  r = refresh::refresh_above(http, endpoint, st, 800, std::nullopt);
  // The step goes from 5 to 6, which shows that the failed save had not moved the kept sequence.
  EXPECT_EQ(r.outcome, (Outcome{Outcome::Updated{5, 6}}));
  EXPECT_EQ(st.load(endpoint)->manifest.sequence, 6u);
}

TEST(CatalogueRefresh, FloorAndRefusals) {
  const auto endpoint = keys().endpoint();
  struct Case {
    const char* what;
    // offered is the number inside the manifest, signed_sequence the one in the signature's
    // comment, and floor the lowest number accepted.
    std::uint64_t offered;
    std::uint64_t signed_sequence;
    std::optional<std::uint64_t> floor;
    Outcome outcome;
  };
  // No copy is stored, so the floor takes the place of the held sequence: 8 against 9 is a
  // rollback, while 9 against 9 passes. In the last case the signature fits the bytes, but its
  // comment says 10 and the manifest 9.
  const std::vector<Case> cases = {
      {"below the floor", 8, 8, 9, Outcome{Kept{Kept::Kind::Rejected, {}, Rejected::rollback(8, 9), {}}}},
      {"at the floor", 9, 9, 9, Outcome{Outcome::Updated{std::nullopt, 9}}},
      {"signed for another sequence", 9, 10, {}, Outcome{Kept{Kept::Kind::Rejected, {}, Rejected::of(Rejected::Kind::SequenceMismatch), {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir tmp;
    const store::Store st(tmp.path());
    testing_catalogue::FakeHttp http;
    const std::string m = manifest_text(c.offered);
    http.answers[endpoint.manifest_url()] = {m, {}, {}};
    http.answers[endpoint.signature_url()] = {keys().first.sign(m, comment(c.signed_sequence)), {}, {}};
    const auto r = refresh::refresh_above(http, endpoint, st, 1, c.floor);
    EXPECT_EQ(r.outcome, c.outcome);
    // Each case starts with an empty store, so a refusal has no earlier copy to hand back.
    EXPECT_EQ(r.cached.has_value(), std::holds_alternative<Outcome::Updated>(c.outcome.value));
  }

  // A missing signature keeps, with the fetch error in the log's form.
  testing_support::TempDir tmp;
  testing_catalogue::FakeHttp http;
  // Only the manifest has an answer, so the request for the signature ends in status 404.
  http.answers[endpoint.manifest_url()] = {manifest_text(3), {}, {}};
  const auto r = refresh::refresh_above(http, endpoint, store::Store(tmp.path()), 1, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<Kept>(r.outcome.value));
  EXPECT_EQ(std::get<Kept>(r.outcome.value).debug(), "Fetch(Status(404))");
  EXPECT_EQ((Kept{Kept::Kind::Rejected, {}, Rejected::rollback(6, 7), {}}.debug()), "Rejected(Rollback { offered: 6, have: 7 })");
  EXPECT_EQ((Kept{Kept::Kind::Disk, {}, {}, "Permission denied"}.debug()), "Disk(\"Permission denied\")");
}

}  // namespace
}  // namespace catalogue
