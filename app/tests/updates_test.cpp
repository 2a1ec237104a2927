// Application updates: version precedence, the manifest check through a fake
// transport, the signed package (downloaded from a loopback server), the
// classification of failures, the check's plan and bookkeeping, and the
// install's order of messages through a fake installer.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "common/json.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/commands/updates.hpp"
#include "quorvelle_app_lib/update_bounds.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/peak_memory.hpp"
#include "update_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::commands;
using app_context::SemVer;
using testing_support::MinisignSigner;
using testing_support::TempDir;
using update_fixtures::b64;
using update_fixtures::Keys;
using update_fixtures::LocalServer;
using updater::UpdateError;
using Kind = UpdateError::Kind;

// Covers reading and ordering as two separate matters: parse and read turn text into a version and
// text gives it back unchanged, while precedence compares two versions already read.
TEST(SemVer, ReadsPreReleaseAndBuildAndOrdersByPrecedence) {
  EXPECT_EQ(SemVer::parse("1.0.1").text(), "1.0.1");
  // Each text breaks one rule: no patch number, an empty pre-release, an empty build, a leading
  // zero in a main number, a leading zero in a numeric pre-release part, an empty part between
  // dots, a leading "v", a character outside letters, digits and hyphen. The manifest test below
  // does take "v1.2.0", so the "v" is dealt with on that path and not by SemVer::read.
  for (const auto* bad : {"1.0", "1.0.1-", "1.0.1+", "01.0.1", "1.0.1-01", "1.0.1-a..b", "v1.0.1", "1.0.1-a_b"})
    EXPECT_FALSE(SemVer::read(bad)) << bad;
  EXPECT_EQ(SemVer::read("1.2.3-rc.1+build.5")->text(), "1.2.3-rc.1+build.5");
  // Neighbours are compared in pairs, so the list must stay in ascending order. The pairs to
  // watch: a number sorts before a word (alpha.1 before alpha.beta), numbers compare by value
  // (beta.2 before beta.11, 1.0.1 before 1.10.0), and a pre-release sorts before its release.
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.10.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_TRUE(app_context::precedence(*SemVer::read(ascending[i]), *SemVer::read(ascending[i + 1])) < 0) << ascending[i];
  // Build metadata is kept by text() but has no part in precedence, so versions that differ in it
  // alone rank equal and neither would be an update of the other.
  EXPECT_TRUE(app_context::precedence(*SemVer::read("1.0.0+a"), *SemVer::read("1.0.0+b")) == 0);
}

// Answers from a table of addresses; records what was asked.
struct FakeTransport : updater::Transport {
  // Status and body by address. An address missing here and from `made` answers 404.
  std::map<std::string, std::pair<long, std::string>> answers;
  // A length to announce in place of the body's own; none, as a chunked
  // answer announces none.
  std::map<std::string, std::optional<std::uint64_t>> announced;
  // Bodies of this many 'p' bytes, made in 16 KiB pieces (a network read's
  // size) as they are sent, so the test itself holds none of them.
  std::map<std::string, std::uint64_t> made;
  // While set, each request fails with this error whatever the tables hold. The address is still
  // recorded in `asked` first.
  std::optional<UpdateError> error;
  std::vector<std::string> asked;
  // Looks in a fixed order: the error, then `made`, then `answers`. The pieces go to on_piece
  // together with the announced length, and a false from on_piece ends the sending, as a client
  // dropping the transfer would.
  std::expected<long, UpdateError> get(const std::string& url, const updater::ClientOptions&,
                                       const updater::PieceFn& on_piece) override {
    asked.push_back(url);
    if (error) return std::unexpected(*error);
    if (const auto m = made.find(url); m != made.end()) {
      const std::string piece(16'384, 'p');
      // Three cases: no entry in `announced` gives the true size, an entry holding nullopt gives
      // no length, and an entry with a number gives that number, true or not.
      const auto length = announced.contains(url) ? announced[url] : std::optional<std::uint64_t>(m->second);
      // The last piece is cut to what remains. For 41,943,041 bytes that is 2,560 whole pieces and
      // then one of a single byte, which is how a body just past a bound gets its last byte
      // refused.
      for (std::uint64_t sent = 0; sent < m->second; sent += piece.size())
        if (!on_piece(std::string_view(piece).substr(0, std::min<std::uint64_t>(piece.size(), m->second - sent)), length))
          break;
      // The status is 200 even when on_piece stopped the transfer, so the downloader has to
      // remember its own refusal and cannot learn it from this return value.
      return 200;
    }
    const auto it = answers.find(url);
    if (it == answers.end()) return 404;
    const auto length = announced.contains(url) ? announced[url] : std::optional<std::uint64_t>(it->second.second.size());
    // Pieces of 1000 bytes make the number of callbacks predictable: 5000 bytes give 5 and 3000
    // give 3, counts that tests below rely on. An empty body gives no callback at all.
    for (std::size_t i = 0; i < it->second.second.size(); i += 1000)
      if (!on_piece(std::string_view(it->second.second).substr(i, 1000), length)) break;
    return it->second.first;
  }
};

constexpr const char* kManifestUrl = "https://updates.example/latest.json";

// Wires the real check and download code to the fake transport. A test sets the answers with
// serve, runs check, and goes on with the Update it gets. Install below builds on the same
// fixture.
struct Check : ::testing::Test {
  Keys keys;
  // Shared with the updaters built from env, so a test can change answers or set an error between
  // calls and the next request sees it.
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  // The packages that reached the fake installer, in order. A refused package must leave this as
  // it was.
  std::vector<std::string> installed;

  // The callbacks hold `this`, so an env and whatever is built from it must not outlive the
  // fixture.
  updates::UpdaterEnv env(const std::string& current = "1.0.1") {
    updates::UpdaterEnv e;
    // Differs from the address e.endpoint returns, and the transport has no answer for it, so a
    // flow that asked this one would meet a 404.
    e.settings.endpoints = {"https://configured.example/latest.json"};
    e.settings.pubkey = keys.pubkey;
    e.current = *SemVer::read(current);
    e.customise = [this](updater::Builder& b) {
      b.transport(transport).installer([this](std::string_view p) -> std::expected<void, UpdateError> {
        installed.emplace_back(p);
        return {};
      });
    };
    e.endpoint = [] { return std::expected<std::string, updates::Failure>(kManifestUrl); };
    return e;
  }
  // Replaces the manifest for the checks that follow; an Update already returned keeps what it was
  // made from.
  void serve(const std::string& manifest, long status = 200) { transport->answers[kManifestUrl] = {status, manifest}; }
  void package(const std::string& url, const std::string& bytes, const std::string& version) {
    transport->answers[url] = {200, bytes};
    (void)version;
  }
  // Has three outcomes: a Failure, an empty optional when nothing newer is offered, or the Update.
  // Tests that need the last call value() twice, which throws and so fails the test for either of
  // the others.
  std::expected<std::optional<updater::Update>, updates::Failure> check(const std::string& current = "1.0.1") {
    return updates::check_with(env(current), kManifestUrl);
  }
};

TEST_F(Check, ManifestFormsAndRefusals) {
  // No package is downloaded in this test, and a check does not verify signatures, which is why
  // the placeholder "s" passes in other rows.
  const std::string sig = keys.sign("pkg", "1.2.0");
  struct Case {
    std::string what;
    std::string manifest;
    std::string result;  // "none", "url:<package>" or "fail:<kind>"
  };
  // Unreadable manifests, and ones without an entry for this system, count as a server failure,
  // while a version that is not newer is a plain "none". So 1.0.1-rc.1 gives "none" against a
  // running 1.0.1, because a pre-release ranks below its release. The platform rows expect the
  // test to run on x86-64 Linux.
  const std::vector<Case> cases = {
      {"single package", R"({"version":"1.2.0","notes":" New ","url":"https://d.example/one","signature":")" + sig + R"("})",
       "url:https://d.example/one"},
      {"platforms, second key", R"({"version":"v1.2.0","platforms":{"darwin-x86_64":{"url":"https://d.example/mac","signature":"s"},)"
                                R"("linux-x86_64":{"url":"https://d.example/linux","signature":")" + sig + R"("}}})",
       "url:https://d.example/linux"},
      {"name for version", R"({"name":"1.2.0","platforms":{"linux":{"url":"https://d.example/bare","signature":"s"}}})",
       "url:https://d.example/bare"},
      {"no entry for this system", R"({"version":"1.2.0","platforms":{"darwin":{"url":"u","signature":"s"}}})", "fail:server"},
      {"not JSON", "<html>", "fail:server"},
      {"no version", R"({"url":"u","signature":"s"})", "fail:server"},
      {"bad version", R"({"version":"1.2","url":"u","signature":"s"})", "fail:server"},
      {"same version", R"({"version":"1.0.1","url":"u","signature":"s"})", "none"},
      {"older version", R"({"version":"1.0.0","url":"u","signature":"s"})", "none"},
      {"pre-release of the running one", R"({"version":"1.0.1-rc.1","url":"u","signature":"s"})", "none"},
  };
  for (const auto& c : cases) {
    serve(c.manifest);
    const auto r = check();
    std::string got;
    // Goes through the JSON form of the kind, so the expected strings also pin the names the
    // failures are sent under.
    if (!r) got = "fail:" + std::string(dto::Json(r.error().kind).get<std::string>());
    else if (!*r) got = "none";
    else got = "url:" + (*r)->url;
    EXPECT_EQ(got, c.result) << c.what;
  }
  // The loop left its last manifest in place, so the first one is served again. Notes come back
  // untrimmed at this stage; blank ones are dropped later, when the outcome is recorded.
  serve(cases[0].manifest);
  const auto up = check().value().value();
  EXPECT_EQ(up.version, "1.2.0");
  EXPECT_EQ(up.notes, " New ");
  EXPECT_EQ(up.target, "linux");
  // The manifest travels with the update because the minimum system version is looked up in it
  // afterwards, by needs_newer_macos.
  EXPECT_EQ((*up.manifest)["version"], "1.2.0");

  // A non-https address is refused before anything is asked.
  transport->asked.clear();
  const auto plain = updates::check_with(env(), "http://updates.example/latest.json");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, dto::UpdateFailureDto::Server);
  EXPECT_TRUE(transport->asked.empty());
  // A manifest answering 404 and a connection that cannot be opened.
  serve("", 404);
  EXPECT_EQ(check().error().kind, dto::UpdateFailureDto::Download);
  // The error comes before the tables in the fake, so the 404 stored just above no longer matters:
  // the same check now reads as offline and not as a failed download.
  transport->error = UpdateError{Kind::Connect, "refused", false};
  EXPECT_EQ(check().error().kind, dto::UpdateFailureDto::Offline);
}

// Verification has two halves, and both must hold: the signature must fit the bytes under the
// configured key, and the version named inside it must be the one the manifest offers. The second
// half stops an old, properly signed package from being offered under a newer number.
TEST_F(Check, APackageIsHandedOnOnlyWithAGoodSignatureForItsVersion) {
  const std::string bytes(5000, 'p');
  MinisignSigner stranger(2);
  struct Case {
    std::string what;
    std::string signature;
    std::string result;
  };
  // Each row spoils one thing and keeps the rest good, so each sentence can be traced to its own
  // test. The "signed for another version" row has a signature that fits the bytes; it is refused
  // only because it names 1.1.9 while the manifest says 1.2.0.
  const std::vector<Case> cases = {
      {"good", keys.sign(bytes, "1.2.0"), "ok"},
      {"signed for another version", keys.sign(bytes, "1.1.9"), "the package was signed for version 1.1.9, not 1.2.0"},
      {"no version named", b64(keys.signer.sign(bytes, "timestamp:1")), "the package signature names no version"},
      {"another key", b64(stranger.sign(bytes, "version:1.2.0")), "the package was signed with another key"},
      {"other bytes", keys.sign(bytes + "x", "1.2.0"), "the package signature does not verify"},
      {"not base64", "%%%", "the package signature is not valid base64"},
  };
  transport->answers["https://d.example/p"] = {200, bytes};
  for (const auto& c : cases) {
    serve(R"({"version":"1.2.0","url":"https://d.example/p","signature":")" + c.signature + R"("})");
    // The check succeeds for every row, even with "%%%" as the signature: signatures are judged in
    // download.
    const auto up = check().value().value();
    std::size_t pieces = 0;
    const auto got = up.download([&](std::size_t, std::optional<std::uint64_t>) { ++pieces; }, [] {});
    EXPECT_EQ(got ? "ok" : got.error().message(), c.result) << c.what;
    if (!got) {
      // Each of these refusals must reach the user as a signature failure, although it arises in
      // the download stage, where many other errors become Download.
      EXPECT_EQ(updates::classify(updates::Stage::Download, got.error()), dto::UpdateFailureDto::Signature);
    }
    // All 5000 bytes arrive in 5 pieces even for a refused package, since the signature can be
    // judged only over the whole body. Progress reaching the end therefore does not mean the
    // package was accepted.
    EXPECT_EQ(pieces, 5u) << c.what;
  }
  // A key that is not a minisign key cannot even build an updater.
  auto e = env();
  e.settings.pubkey = "bm90IGEga2V5";
  EXPECT_EQ(updates::check_with(e, kManifestUrl).error().kind, dto::UpdateFailureDto::Signature);
}

// The same download through the real HTTP client, where the sizes of the pieces are the client's
// choice. The test adds up the bytes and does not count callbacks.
TEST(Download, LengthPiecesAndStatusOverTheNetwork) {
  Keys keys;
  LocalServer local;
  const std::string bytes(300'000, 'q');
  local.server.Get("/pkg", [&](const httplib::Request&, httplib::Response& r) { r.set_content(bytes, "application/octet-stream"); });
  local.server.Get("/gone", [](const httplib::Request&, httplib::Response& r) { r.status = 410; });
  local.server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    // Both entries fit this system. The more specific "linux-x86_64-app" must win over "linux",
    // whose address answers 410, so a wrong choice would fail the download below.
    r.set_content(R"({"version":"2.0.0","platforms":{"linux-x86_64-app":{"url":")" + local.url("/pkg") +
                      R"(","signature":")" + keys.sign(bytes, "2.0.0") + R"("},"linux":{"url":")" + local.url("/gone") +
                      R"(","signature":"x"}}})",
                  "application/json");
  });
  app_context::UpdaterSettings settings{{local.url("/latest.json")}, keys.pubkey};
  // Without the test switch a plain-http endpoint is refused.
  EXPECT_EQ(updater::Builder(settings, *SemVer::read("1.0.1")).build()->check().error().kind, Kind::Manifest);

  // The switch admits plain http for the loopback server; the line above shows the same settings
  // refused without it.
  auto up = updater::Builder(settings, *SemVer::read("1.0.1")).admit_loopback_http().build()->check().value().value();
  std::uint64_t got = 0;
  std::optional<std::uint64_t> length;
  bool finished = false;
  // The first callback gets the size of each piece, not a running total, along with the announced
  // length. The second is called when the download finishes.
  const auto r = up.download(
      [&](std::size_t n, std::optional<std::uint64_t> l) {
        got += n;
        length = l;
      },
      [&] { finished = true; });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, bytes);
  EXPECT_EQ(got, bytes.size());
  EXPECT_EQ(length, bytes.size());
  EXPECT_TRUE(finished);
  // No installer was given to this builder, so the built-in one runs and refuses to install from a
  // test program.
  EXPECT_EQ(up.install(*r).error().kind, Kind::Install);

  // The address is a plain field, so the same update can be aimed elsewhere while keeping its
  // version and signature. The result is the status error and not a signature error, and both
  // callbacks may be null.
  up.url = local.url("/gone");
  const auto gone = up.download(nullptr, nullptr);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Download request failed with status: 410");
  EXPECT_EQ(updates::classify(updates::Stage::Download, gone.error()), dto::UpdateFailureDto::Download);
}

TEST_F(Check, APackageLargerThanAnUpdateMayBeIsNotHeld) {
  // A server announcing more than the bound: refused before a byte is kept,
  // and the transfer stopped there.
  const std::string bytes(5000, 'p');
  transport->answers["https://d.example/p"] = {200, bytes};
  // The true body is 5000 bytes, far under the bound, so the refusal can come from the announced
  // length alone.
  transport->announced["https://d.example/p"] = update_bounds::kBounds.package_bytes + 1;
  serve(R"({"version":"1.2.0","url":"https://d.example/p","signature":")" + keys.sign(bytes, "1.2.0") + R"("})");
  std::size_t pieces = 0;
  const auto got = check().value().value().download([&](std::size_t, std::optional<std::uint64_t>) { ++pieces; }, [] {});
  ASSERT_FALSE(got);
  // The number is written out, so a change to kBounds.package_bytes must be made in this sentence
  // too.
  EXPECT_EQ(got.error().message(),
            "the update package is larger than 536870912 bytes, the most an update may be, so it was not downloaded");
  EXPECT_EQ(updates::classify(updates::Stage::Download, got.error()), dto::UpdateFailureDto::Download);
  // The length is judged before progress is reported for the first piece, so the user never sees a
  // refused download start moving.
  EXPECT_EQ(pieces, 0u);
}

TEST(Download, APackageIsStoppedOnceItCrossesTheBound) {
  Keys keys;
  constexpr std::size_t kCap = 100'000;
  // Declared before the server, so they outlive a reply still being sent
  // when the server stops at the end of the test.
  const std::string exact(kCap, 'q');
  // Seven writes of this size make 114,688 bytes, enough to cross the bound of 100,000.
  const std::string piece(16'384, 'q');
  LocalServer local;
  local.server.Get("/exact", [&](const httplib::Request&, httplib::Response& r) { r.set_content(exact, "application/gzip"); });
  local.server.Get("/over", [&](const httplib::Request&, httplib::Response& r) { r.set_content(exact + "q", "application/gzip"); });
  // No length announced, and no end: only the bound ends it.
  local.server.Get("/endless", [&](const httplib::Request&, httplib::Response& r) {
    // The provider never says it is done. It ends when the client drops the connection and write
    // returns false.
    r.set_chunked_content_provider("application/gzip",
                                   [&](std::size_t, httplib::DataSink& sink) { return sink.write(piece.data(), piece.size()); });
  });
  local.server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    // Signed for the exact body only. The longer replies must be stopped by the bound before any
    // signature is looked at, which the expected sentences show.
    r.set_content(R"({"version":"2.0.0","url":")" + local.url("/exact") + R"(","signature":")" + keys.sign(exact, "2.0.0") + R"("})",
                  "application/json");
  });
  const app_context::UpdaterSettings settings{{local.url("/latest.json")}, keys.pubkey};
  // Starts from a copy of the real bounds and lowers one, so the other limits stay as they are in
  // use.
  auto bounds = update_bounds::kBounds;
  bounds.package_bytes = kCap;
  auto up = updater::Builder(settings, *SemVer::read("1.0.1")).admit_loopback_http().bounds(bounds).build()->check().value().value();
  struct Case {
    std::string route;
    std::string result;
  };
  // The bound itself is allowed: 100,000 bytes pass and 100,001 do not. The same sentence is
  // expected whether the excess is a single byte with a known length or a stream without one.
  for (const auto& c : std::vector<Case>{
           {"/exact", "ok"},
           {"/over", "the update package is larger than 100000 bytes, the most an update may be, so it was not downloaded"},
           {"/endless", "the update package is larger than 100000 bytes, the most an update may be, so it was not downloaded"}}) {
    up.url = local.url(c.route);
    std::uint64_t reported = 0;
    const auto got = up.download([&](std::size_t n, std::optional<std::uint64_t>) { reported += n; }, nullptr);
    EXPECT_EQ(got ? "ok" : got.error().message(), c.result) << c.route;
    // The piece that would cross the bound is not reported, so progress cannot show more than the
    // bound even for the endless reply.
    EXPECT_LE(reported, kCap) << c.route;
  }
}

// However the package comes, its length announced or not (a chunked
// answer), it is held in no more room than the bound: room grown by doubling
// would take up to twice the bound before the bound refused a byte.
TEST(Download, APackageIsHeldInNoMoreRoomThanTheBound) {
  Keys keys;
  auto transport = std::make_shared<FakeTransport>();
  constexpr std::size_t kCap = 100'000;
  auto bounds = update_bounds::kBounds;
  bounds.package_bytes = kCap;
  const app_context::UpdaterSettings settings{{kManifestUrl}, keys.pubkey};
  struct Case {
    const char* what;
    std::size_t size;
    std::optional<std::uint64_t> announced;
  };
  // The size of 70,000 is chosen to catch doubling below the bound: room doubled from a power of
  // two would go from 65,536 to 131,072, past 100,000, though the bytes themselves fit.
  for (const auto& c : {Case{"at the bound, its length announced", kCap, kCap},
                        Case{"at the bound, no length", kCap, std::nullopt},
                        Case{"below the bound, no length", 70'000, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    const std::string bytes(c.size, 'p');
    transport->answers[kManifestUrl] = {
        200, R"({"version":"1.2.0","url":"https://d.example/p","signature":")" + keys.sign(bytes, "1.2.0") + R"("})"};
    transport->answers["https://d.example/p"] = {200, bytes};
    // Storing nullopt matters: without an entry the fake would announce the body's own size, and
    // the cases without a length would not be tested.
    transport->announced["https://d.example/p"] = c.announced;
    // A new check for each case, because the signature in the manifest is made for that case's
    // bytes.
    const auto up =
        updater::Builder(settings, *SemVer::read("1.0.1")).transport(transport).bounds(bounds).build()->check().value().value();
    const auto got = up.download(nullptr, nullptr);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, bytes);
    EXPECT_LE(got->capacity(), kCap);
  }
}

// Memory, not room: the resident memory a download takes at its peak, its
// length announced or not (a chunked answer), at the bound and one byte past
// it. Room grown by doubling holds the bytes so far and their copy in a larger
// room at once, near twice the bound; the bytes alone are the floor.
TEST(Download, APackageAtTheBoundTakesNoMoreMemoryThanItsBytes) {
  Keys keys;
  auto transport = std::make_shared<FakeTransport>();
  constexpr std::size_t kCap = 40 << 20;
  auto bounds = update_bounds::kBounds;
  bounds.package_bytes = kCap;
  // The 40 MiB string needed for signing is a temporary, gone before anything is measured. One
  // signature serves the four cases, since they change the address and not the update.
  transport->answers[kManifestUrl] = {
      200, R"({"version":"1.2.0","url":"https://d.example/p","signature":")" + keys.sign(std::string(kCap, 'p'), "1.2.0") + R"("})"};
  const app_context::UpdaterSettings settings{{kManifestUrl}, keys.pubkey};
  auto up = updater::Builder(settings, *SemVer::read("1.0.1")).transport(transport).bounds(bounds).build()->check().value().value();
  const std::string too_large = "the update package is larger than 41943040 bytes, the most an update may be, so it was not downloaded";
  struct Case {
    const char* what;
    std::uint64_t size;
    std::optional<std::uint64_t> announced;
  };
  for (const auto& c : {Case{"at the bound, no length", kCap, std::nullopt}, Case{"at the bound, its length announced", kCap, kCap},
                        Case{"past the bound, no length", kCap + 1, std::nullopt},
                        Case{"past the bound, its length announced", kCap + 1, kCap + 1}}) {
    SCOPED_TRACE(c.what);
    // Gives each case its own address, such as one ending in "41943041-announced", so entries left
    // in the tables by earlier cases cannot answer for it.
    up.url = "https://d.example/" + std::to_string(c.size) + (c.announced ? "-announced" : "");
    transport->made[up.url] = c.size;
    transport->announced[up.url] = c.announced;
    // Declared outside the measured call so the package outlives it and can be checked afterwards.
    std::expected<std::string, UpdateError> got;
    // Growth must stay under 60 MiB, one and a half times the 40 MiB bound. Doubling would hold
    // the old and the new room together and come near 80 MiB, so the limit tells the two apart.
    const auto growth = testing_support::peak_growth([&] { got = up.download(nullptr, nullptr); });
    // Leaves the whole test and not just this case: without a reset, the figure would include
    // memory used before the download.
    if (!growth) GTEST_SKIP() << "this kernel does not let the peak of resident memory be reset";
    if (c.size == kCap) {
      ASSERT_TRUE(got) << got.error().message();
      // A scan for a foreign byte needs no second 40 MiB string to compare with, and a failure
      // does not print the package.
      EXPECT_TRUE(got->size() == kCap && got->find_first_not_of('p') == std::string::npos);
    } else {
      EXPECT_EQ(got ? "ok" : got.error().message(), too_large);
    }
    // The bytes, and half as much again for the sanitizers' own books (an
    // eighth of all memory freed, in their shadow).
    EXPECT_LT(*growth, kCap + kCap / 2) << *growth / (1 << 20) << " MiB";
  }
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro, while Clang answers through __has_feature. The second test is nested
// because a compiler without __has_feature could not parse its use in the same condition.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space this process maps now, in bytes.
std::optional<std::uint64_t> mapped_now() {
  // Reads the calling process's own entry, so in a forked child it gives the child's figure. On a
  // system without this file the loop finds nothing and the result is empty.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return std::nullopt;
}

// What `body` answers in a child process whose address space may grow by at
// most `more` bytes past what it maps at the fork, or how the child ended
// when it did not answer.
std::string in_child(std::optional<std::uint64_t> more, const std::function<std::string()>& body) {
  // The answer comes back through a pipe because the child has its own copy of memory: a variable
  // set there, or a failed assertion, would be lost to the parent.
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  // Only the calling thread is carried into the child. The loopback server goes on running in the
  // parent and answers the child's requests from there.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    const auto mapped = mapped_now();
    // Without the figure no limit can be worked out. Running the body unlimited would let a
    // limited case pass for the wrong reason, so the child answers with this text instead.
    if (more && !mapped) {
      out = "no address space figure";
    } else {
      if (more) {
        // The limit is what is mapped plus what may be added, so it does not depend on how large
        // the test program already is. It binds the child alone; the parent and the later cases
        // keep their full room.
        const rlimit limit{*mapped + *more, *mapped + *more};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) out = "no limit";
      }
      // Nothing may leave the child but its answer: an exception would go
      // on to run the rest of the tests in it.
      try {
        if (out.empty()) out = body();
      } catch (const std::exception& e) {
        out = std::string("threw: ") + e.what();
      } catch (...) {
        out = "threw";
      }
    }
    // A write may take only part of the text, so it is repeated from where it stopped. After that
    // the child leaves through _exit, which runs no exit handlers and no destructors, so the
    // copied server object and test state are not torn down a second time.
    for (std::size_t at = 0; at < out.size();) {
      const auto n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return "no child";
  }
  std::string out;
  char buf[4096];
  // Reads to the end of the pipe before waiting for the child, so a long answer cannot fill the
  // pipe and leave both sides waiting. The end is seen only because the parent closed its own
  // writing end above.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // What was received is kept and the way the child ended is added, as in "[ended by signal 6]"
  // for an abort. A crash thus shows up as a differing answer in the parent and does not stop the
  // remaining tests.
  if (WIFSIGNALED(status)) return out + "[ended by signal " + std::to_string(WTERMSIG(status)) + "]";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return out + "[exited " + std::to_string(WEXITSTATUS(status)) + "]";
  return out;
}

}  // namespace

// A package without a length starts in small room, so a small one downloads
// where the system would not give the whole bound at once; room the system
// refuses ends the download with its sentence, never the program, through
// the real HTTP client. Each download runs in a child process whose address
// space may grow by 256 MiB, half the bound. Under the address sanitizer a
// large allocation it cannot map ends the process before any exception, so
// there only room past what any string can hold stands for the refusal.
TEST(Download, RoomTheSystemRefusesEndsTheDownloadNotTheProgram) {
  Keys keys;
  const std::string bytes(306, 'u');
  const std::string no_room = "there was not enough memory for the update package, so it was not downloaded";
  LocalServer local;
  local.server.Get("/sized", [&](const httplib::Request&, httplib::Response& r) { r.set_content(bytes, "application/gzip"); });
  local.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("application/gzip", [&](std::size_t, httplib::DataSink& sink) {
      sink.write(bytes.data(), bytes.size());
      sink.done();
      return true;
    });
  });
  // A length announced, then the first bytes, then the connection closes.
  const auto announcing = [&](std::uint64_t length) {
    // The length is copied because this handler outlives the call to `announcing`; the package
    // bytes are taken by reference and stay alive in the test.
    return [&, length](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(static_cast<std::size_t>(length), "application/gzip",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The second call comes with offset 306, and returning false there
                               // closes the connection far short of the announced length. A client
                               // that reserves room on the announcement has to fail before that
                               // matters.
                               if (offset > 0) return false;
                               return sink.write(bytes.data(), bytes.size());
                             });
    };
  };
  // 400 MiB lies between the two limits: under the 512 MiB bound, so the bound does not refuse it,
  // but over the 256 MiB the child may add.
  local.server.Get("/announced-400mib", announcing(400ull << 20));
  local.server.Get("/announced-vast", announcing(std::numeric_limits<std::int64_t>::max()));
  local.server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"version":"2.0.0","url":")" + local.url("/sized") + R"(","signature":")" + keys.sign(bytes, "2.0.0") + R"("})",
                  "application/json");
  });
  const app_context::UpdaterSettings settings{{local.url("/latest.json")}, keys.pubkey};
  struct Case {
    const char* what;
    std::string route;
    std::uint64_t bound;
    bool limited;
    std::string result;
  };
  const std::uint64_t bound = update_bounds::kBounds.package_bytes;
  // With the real bound the vast length would be refused as too large. Lifting the bound lets the
  // request for room happen, so the failure of memory itself is tested.
  const std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
  std::vector<Case> cases{
      {"a small package with its length, limited", "/sized", bound, true, "ok"},
      {"a small chunked package, limited", "/chunked", bound, true, "ok"},
      {"a small chunked package", "/chunked", bound, false, "ok"},
      {"a length past any room, limited", "/announced-vast", unbounded, true, no_room},
      {"a length past any room", "/announced-vast", unbounded, false, no_room},
  };
  if (!kAddressSanitizer) cases.push_back({"a length the limit refuses", "/announced-400mib", bound, true, no_room});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bounds = update_bounds::kBounds;
    bounds.package_bytes = c.bound;
    // The check runs in the parent with no limit, so the child's limit bears on the download
    // alone.
    auto up = updater::Builder(settings, *SemVer::read("1.0.1")).admit_loopback_http().bounds(bounds).build()->check().value().value();
    up.url = local.url(c.route);
    const std::string got = in_child(c.limited ? std::optional<std::uint64_t>(256ull << 20) : std::nullopt, [&] {
      const auto downloaded = up.download(nullptr, nullptr);
      if (!downloaded) return downloaded.error().message();
      // The body answers in text for the parent to compare; a wrong package gives its size and not
      // its content.
      return *downloaded == bytes ? std::string("ok") : "other bytes: " + std::to_string(downloaded->size());
    });
    EXPECT_EQ(got, c.result);
  }
}

TEST(Classify, EveryErrorAtEveryStage) {
  using F = dto::UpdateFailureDto;
  struct Row {
    UpdateError error;
    F check, download, install;
  };
  // Connect, Signature and Manifest errors mean the same at each stage, while Install and Other
  // take the meaning of the stage they occur in. A Status error is a failed download even during
  // the check. The last field of the error counts for Client at the check stage: true gives
  // Offline, false gives Server.
  const std::vector<Row> rows = {
      {{Kind::Connect, "", false}, F::Offline, F::Offline, F::Offline},
      {{Kind::Client, "", true}, F::Offline, F::Download, F::Install},
      {{Kind::Client, "", false}, F::Server, F::Download, F::Install},
      {{Kind::Status, "", false}, F::Download, F::Download, F::Install},
      {{Kind::Signature, "", false}, F::Signature, F::Signature, F::Signature},
      {{Kind::Manifest, "", false}, F::Server, F::Server, F::Server},
      {{Kind::Install, "", false}, F::Server, F::Download, F::Install},
      {{Kind::Other, "", false}, F::Server, F::Download, F::Install},
  };
  // Each row goes through all three stages, and the row number is printed, since the rows have no
  // names.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(updates::classify(updates::Stage::Check, rows[i].error), rows[i].check) << i;
    EXPECT_EQ(updates::classify(updates::Stage::Download, rows[i].error), rows[i].download) << i;
    EXPECT_EQ(updates::classify(updates::Stage::Install, rows[i].error), rows[i].install) << i;
  }
}

TEST(Endpoint, TheOverrideCountsOnlyOnTheTestChannel) {
  // With false the override is passed over and not refused: the error is about the built-in
  // address, which is absent here. With true the override is used, but it must still be a
  // well-formed address, as the last line shows.
  EXPECT_EQ(updates::endpoint_for(false, std::string("https://elsewhere.example/latest.json")).error(),
            "crates/catalogue/endpoint has no updates address");
  EXPECT_EQ(updates::endpoint_for(true, std::string("https://elsewhere.example/latest.json")).value(),
            "https://elsewhere.example/latest.json");
  EXPECT_FALSE(updates::endpoint_for(true, std::string("ht tp://bad")));
}

// The functions under test take a path and open the library themselves, so the fixture holds no
// open library. store and stored open one for the length of a single call and see what was really
// written.
struct Plan : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  void SetUp() override { ASSERT_TRUE(::library::Library::open(db)); }
  void store(std::string_view key, std::string_view value) {
    auto lib = ::library::Library::open(db);
    ASSERT_TRUE(::library::query::set_meta(*lib, key, value));
  }
  // Tells a key never written (nullopt) from one cleared to an empty text, a difference the tests
  // below check.
  std::optional<std::string> stored(std::string_view key) {
    auto lib = ::library::Library::open(db);
    return ::library::query::get_meta(*lib, key).value();
  }
  // Fixes the settings as configured and the running version as 1.0.1, so a case varies only what
  // is stored, who asks and the time.
  updates::Decision decide(dto::UpdateAskDto ask, std::uint64_t now) {
    return updates::update_plan_core(db, ask, true, "1.0.1", now).value().decision;
  }
};

TEST_F(Plan, WhenAChecksGoesAhead) {
  using D = updates::Decision;
  using A = dto::UpdateAskDto;
  // The directory does not exist, so this passes only if the missing configuration is answered
  // before the library is opened.
  EXPECT_EQ(updates::update_plan_core(dir / "none" / "x.db", A::Manual, false, "1.0.1", 5)->decision, D::NotConfigured);
  EXPECT_EQ(decide(A::Timer, 100), D::CheckNow);  // nothing recorded
  struct Case {
    std::string off, last, found;
    A ask;
    std::uint64_t now;
    D decision;
  };
  // A manual check ignores both the switch and the waiting time. Only the exact text "off"
  // switches checks off; "Off" and " off" leave them on. A check is due after 86,400 seconds, so
  // 86,399 is too soon. Blanks and a plus sign around the last time are accepted, while "abc" and
  // "-5" count as nothing recorded. At launch, a found version newer than the running one brings a
  // check early; the timer does not do this.
  const std::vector<Case> cases = {
      {"off", "1000", "", A::Manual, 1001, D::CheckNow},
      {"off", "1000", "", A::Timer, 999'999, D::SwitchedOff},
      {"off", "1000", "", A::Launch, 999'999, D::SwitchedOff},
      {"Off", "1000", "", A::Timer, 1001, D::NotDue},
      {" off", "1000", "", A::Timer, 200'000, D::CheckNow},
      {"on", "1000", "", A::Timer, 1000 + 86'399, D::NotDue},
      {"on", "1000", "", A::Timer, 1000 + 86'400, D::CheckNow},
      {"on", "1000", "", A::Timer, 999, D::CheckNow},  // the clock went back
      {"on", " +1000 ", "", A::Timer, 1001, D::NotDue},
      {"on", "abc", "", A::Timer, 1001, D::CheckNow},
      {"on", "-5", "", A::Timer, 1001, D::CheckNow},
      {"on", "1000", "1.2.0", A::Launch, 1001, D::CheckNow},
      {"on", "1000", "1.2.0", A::Timer, 1001, D::NotDue},
      {"on", "1000", "1.0.1", A::Launch, 1001, D::NotDue},
  };
  // All three keys are written for each case, so nothing stored by an earlier one carries over.
  for (const auto& c : cases) {
    store("app_updates", c.off);
    store("app_updates_last_check", c.last);
    store("app_updates_found", c.found);
    EXPECT_EQ(decide(c.ask, c.now), c.decision) << c.off << "|" << c.last << "|" << c.found << "|" << c.now;
  }
}

TEST(MinimumMacos, OnlyMajorAndMinorCount) {
  // The arguments are raw JSON, so a version needs its own quotation marks, and an empty argument
  // leaves the key out altogether. The closing braces end the second entry, the platforms and the
  // manifest.
  const auto manifest = [](std::string top, std::string first, std::string second) {
    std::string m = R"({"version":"2.0.0")";
    if (!top.empty()) m += R"(,"minimum_system_version":)" + top;
    m += R"(,"platforms":{"linux-x86_64-app":{"url":"u")";
    if (!first.empty()) m += R"(,"minimum_system_version":)" + first;
    m += R"(},"linux-x86_64":{"url":"u")";
    if (!second.empty()) m += R"(,"minimum_system_version":)" + second;
    return *common::json::read_strict(m + "}}}");
  };
  struct Case {
    dto::Json manifest;
    updates::MacVersion running;
    std::optional<std::string> needs;
  };
  // The result is the minimum that is not met, trimmed, or nullopt when nothing stands in the way.
  // 13.3.1 on a running 13.3 passes because the third number is dropped. A minimum that cannot be
  // read, such as "14." or "13.x", holds nothing back, and neither does an unknown running
  // version.
  const std::vector<Case> cases = {
      {manifest("", R"("14")", ""), std::pair{13u, 6u}, "14"},
      {manifest("", R"(" 14.1 ")", ""), std::pair{14u, 0u}, "14.1"},
      {manifest("", R"("13.3.1")", ""), std::pair{13u, 3u}, std::nullopt},
      {manifest("", R"("14.")", ""), std::pair{13u, 0u}, std::nullopt},
      {manifest("", R"("")", ""), std::pair{13u, 0u}, std::nullopt},
      {manifest("", R"("13.x")", ""), std::pair{12u, 0u}, std::nullopt},
      {manifest("", R"("99")", ""), std::nullopt, std::nullopt},
      // The first entry without its own minimum takes the top-level one, never the second entry's.
      {manifest("", "", R"("15")"), std::pair{13u, 0u}, std::nullopt},
      {manifest(R"("14")", "", R"("15")"), std::pair{13u, 0u}, "14"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(updates::needs_newer_macos(cases[i].manifest, "linux", cases[i].running), cases[i].needs) << i;
}

TEST_F(Plan, EachOutcomeIsRecordedInItsOrder) {
  using S = dto::UpdateStateDto;
  // Notes of nothing but white space are turned into none, so the user is not shown an empty box
  // of notes.
  auto r = updates::update_record_core(db, "1.0.1", 500, updates::Found{"1.2.0", std::string(" \n ")});
  EXPECT_EQ(r->state, S::Available);
  EXPECT_EQ(r->notes, std::nullopt);
  EXPECT_EQ(stored("app_updates_found"), "1.2.0");
  // A release this system is too old for is reported as up to date, with the version it needs
  // beside it.
  r = updates::update_record_held_core(db, "1.0.1", 600, "14.1");
  EXPECT_EQ(dto::Json(*r).dump(),
            R"({"state":"up_to_date","current":"1.0.1","version":null,"notes":null,"failure":null,"last_checked_at":600,"needs_macos":"14.1"})");
  // The found version has to be cleared here: left at 1.2.0, it would make each launch check again
  // for an update this system cannot take.
  EXPECT_EQ(stored("app_updates_found"), "");
  // A failure changes nothing stored: the last check stays at 600 and not 700, so the next timed
  // check is not put off. The reply leaves needs_macos null, but the stored 14.1 is still there,
  // as the status shows.
  r = updates::update_record_core(db, "1.0.1", 700, updates::Failure{dto::UpdateFailureDto::Offline, "x"});
  EXPECT_EQ(dto::Json(*r).dump(),
            R"({"state":"failed","current":"1.0.1","version":null,"notes":null,"failure":"offline","last_checked_at":600,"needs_macos":null})");
  EXPECT_EQ(stored("app_updates_last_check"), "600");
  EXPECT_EQ(updates::update_status_core(db, "1.0.1", false)->needs_macos, "14.1");
  // A check that finds nothing also ends the waiting for a newer system. The key is cleared to an
  // empty text, which the status then gives as null.
  r = updates::update_record_core(db, "1.0.1", 800, updates::NoUpdate{});
  EXPECT_EQ(r->state, S::UpToDate);
  EXPECT_EQ(stored("app_updates_needs_macos"), "");
  const auto status = updates::update_status_core(db, "1.0.1", false).value();
  EXPECT_EQ(dto::Json(status).dump(), R"({"current":"1.0.1","configured":false,"last_checked_at":800,"needs_macos":null})");
}

// Adds the install flow to the check fixture. Messages to the window and steps taken on the helper
// go into separate lists, each compared in its own order.
struct Install : Check {
  TempDir dir;
  fs::path db = dir / "library.db";
  std::vector<std::string> events;
  std::vector<std::string> steps;

  updates::InstallEnv install_env(updates::MacVersion macos = std::nullopt) {
    updates::InstallEnv e;
    e.updater = env();
    e.macos = macos;
    // Keeps just the type of each message, enough to check the order; the numbers inside are
    // covered by the Progress test.
    e.send = [this](const dto::UpdateEventDto& ev) { events.push_back(dto::Json(ev)["type"].get<std::string>()); };
    e.quit_helper = [this] { steps.push_back("quit"); };
    e.retire_helper = [this] { steps.push_back("retire"); };
    e.restart = [this] { steps.push_back("restart"); };
    return e;
  }
  // The extra text is raw JSON placed after the version, so it must begin with a comma. The body
  // is always 3000 'p' bytes, which is what a good signature has to be made for.
  void offer(const std::string& signature, const std::string& extra = "") {
    transport->answers["https://d.example/p"] = {200, std::string(3000, 'p')};
    serve(R"({"version":"1.2.0")" + extra + R"(,"url":"https://d.example/p","signature":")" + signature + R"("})");
  }
};

TEST_F(Install, TheStepsInOrderAndWhereEachFailureStops) {
  const std::string good = keys.sign(std::string(3000, 'p'), "1.2.0");
  offer(good);
  EXPECT_EQ(updates::install_with(install_env()), std::nullopt);
  // Three pieces of 1000 out of 3000 bytes reach 33, 66 and 100 percent, each a new percentage,
  // hence three "downloading" messages.
  EXPECT_EQ(events, (std::vector<std::string>{"started", "downloading", "downloading", "downloading", "installing", "relaunching"}));
  EXPECT_EQ(steps, (std::vector<std::string>{"quit", "retire", "restart"}));
  EXPECT_EQ(installed.size(), 1u);

  // A withdrawn offer and a too-new system send nothing.
  events.clear(), steps.clear();
  // Offers the running version, as if the release had been taken back between the user seeing it
  // and pressing the button. The install makes its own check, so it notices this and does not
  // download.
  serve(R"({"version":"1.0.1","url":"u","signature":"s"})");
  ::testing::internal::CaptureStderr();
  auto r = updates::install_with(install_env());
  EXPECT_EQ(dto::Json(*r).dump(), R"({"failure":"server"})");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "update install failed (Server): the release was no longer offered by the time of Update now"),
            std::string::npos);
  offer(good, R"(,"minimum_system_version":"14")");
  // The install also looks at the minimum system again: 14 against a running 13.6 stops it before
  // "started" is sent.
  r = updates::install_with(install_env(std::pair{13u, 6u}));
  EXPECT_EQ(r->failure, dto::UpdateFailureDto::Server);
  EXPECT_TRUE(events.empty());

  // A bad signature: no "installing", the wheel program left alone.
  offer(keys.sign("other", "1.2.0"));
  r = updates::install_with(install_env());
  EXPECT_EQ(r->failure, dto::UpdateFailureDto::Signature);
  // The pieces were all reported before the signature was judged, so "downloading" is the last
  // message. The helper is asked to quit only after the package has been accepted.
  EXPECT_EQ(events.back(), "downloading");
  EXPECT_TRUE(steps.empty());
  // Still the one package from the first install.
  EXPECT_EQ(installed.size(), 1u);

  // The install failing after the wheel program quit leaves it quit.
  events.clear();
  offer(good);
  auto e = install_env();
  // Replaces the whole callback, so the transport must be given again; leaving the installer out
  // brings in the built-in one, which refuses here.
  e.updater.customise = [this](updater::Builder& b) { b.transport(transport); };  // the real installer
  ::testing::internal::CaptureStderr();
  r = updates::install_with(e);
  EXPECT_EQ(r->failure, dto::UpdateFailureDto::Install);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("update install failed (Install): This copy of Quorvelle is not"),
            std::string::npos);
  EXPECT_EQ(events.back(), "installing");
  // The steps were empty before this run, so the quit belongs to it. Retiring the helper and
  // restarting come only after an install that succeeded.
  EXPECT_EQ(steps, std::vector<std::string>{"quit"});
}

TEST_F(Install, ACheckThatFailsIsLoggedAndRecordsNothing) {
  ASSERT_TRUE(::library::Library::open(db));
  transport->error = UpdateError{Kind::Connect, "no route", false};
  ::testing::internal::CaptureStderr();
  auto r = updates::update_check_core(env(), db, dto::UpdateAskDto::Manual, 1000, std::nullopt);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("update check failed (Offline): no route"), std::string::npos);
  // A failed check is an ordinary result with the state Failed, not an error of the call itself.
  EXPECT_EQ(r->state, dto::UpdateStateDto::Failed);
  auto lib = ::library::Library::open(db);
  // The key was never written, so it is nullopt and not an empty text. The next timed check is
  // therefore due at once.
  EXPECT_EQ(::library::query::get_meta(*lib, "app_updates_last_check").value(), std::nullopt);

  transport->error.reset();
  // The signature "s" is enough, since the check does not verify it.
  offer("s", R"(,"notes":"Fixes")");
  r = updates::update_check_core(env(), db, dto::UpdateAskDto::Manual, 1000, std::nullopt);
  EXPECT_EQ(r->state, dto::UpdateStateDto::Available);
  EXPECT_EQ(r->notes, "Fixes");
  // Without configured settings nothing is opened.
  auto unset = env();
  // Empty settings mean not configured. The path lies in a directory that does not exist, so
  // opening the library would have failed.
  unset.settings = {};
  EXPECT_EQ(updates::update_check_core(unset, dir / "no" / "x.db", dto::UpdateAskDto::Manual, 1, std::nullopt)->state,
            dto::UpdateStateDto::NotConfigured);
}

TEST(Progress, MessagesPerPercentOrPer256KiB) {
  // Holds the bytes so far and what the last message covered, so it has to be reset between
  // downloads, as the assignments of {} below do.
  updates::Progress p;
  std::vector<dto::UpdateEventDto::Downloading> sent;
  // Keeps the messages and drops the silent steps. std::get throws if progress_step ever returns
  // another type of message.
  const auto feed = [&](std::size_t n, std::optional<std::uint64_t> total) {
    if (auto e = updates::progress_step(p, n, total)) sent.push_back(std::get<dto::UpdateEventDto::Downloading>(e->event));
  };
  for (int i = 0; i < 1000; ++i) feed(1000, 1'000'000);
  // The first piece sends a message at 1000 bytes, still at 0 percent. After that there is one for
  // each percent from 1 to 100, the first at 10,000 bytes, which makes 101 from 1000 pieces.
  ASSERT_EQ(sent.size(), 101u);
  EXPECT_EQ(sent.front().done, 1000u);
  EXPECT_EQ(sent.back().done, 1'000'000u);
  EXPECT_EQ(sent.back().total, 1'000'000u);
  // 1,005,000 of 1,000,000 bytes is no new whole percent after 100, so nothing more is sent.
  feed(5000, 1'000'000);  // more than announced
  EXPECT_EQ(sent.size(), 101u);

  // An announced length of 0 is treated as no length, which also avoids dividing by it, and is
  // passed on as nullopt.
  for (const std::optional<std::uint64_t> total : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    p = {};
    sent.clear();
    for (int i = 0; i < 100; ++i) feed(10'000, total);
    // The next message is due 262,144 bytes after the last one: 10,000 + 262,144 = 272,144, first
    // reached at 280,000. The fifth would be due at 1,082,144, past the 1,000,000 bytes fed here.
    ASSERT_EQ(sent.size(), 4u);  // 10,000, then at 280,000, 550,000 and 820,000
    EXPECT_EQ(sent[0].done, 10'000u);
    EXPECT_EQ(sent[1].done, 280'000u);
    EXPECT_EQ(sent[0].total, std::nullopt);
  }
  p = {};
  // One below the highest value, so adding 10 would wrap round to 8. The count stops at the
  // highest value, and the bytes done never appear to go back.
  p.done = UINT64_MAX - 1;
  feed(10, std::nullopt);
  EXPECT_EQ(p.done, UINT64_MAX);
}

}  // namespace
