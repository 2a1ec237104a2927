// The media cache over a fake fetch interface in a temporary folder.
#include "catalogue/media.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_http.hpp"
#include "test_files.hpp"
#include "library/installs/chains.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace catalogue::media {
namespace {

namespace fs = std::filesystem;
using testing_catalogue::digest_of;
using testing_catalogue::names_in;
using http::FetchError;
using testing_catalogue::FakeHttp;




// Every test builds a picture or preview record, calls one of the cache functions and then checks
// up to three things: the returned path or error, the requests that went out, and what is left in
// the media folder. A new Fixture starts with an empty folder, no answers and no requests. The
// digest is computed from the bytes member, so bytes has to stay declared before it.
struct Fixture {
  testing_support::TempDir tmp;
  FakeHttp http;
  config::Endpoint endpoint{"https://catalogue.test/", "", {}, false};
  std::string bytes = "picture bytes";
  std::string digest = digest_of(bytes);

  manifest::Item item_with_cover(std::string type = "image/png") {
    manifest::Item item;
    item.cover = manifest::Image{digest, bytes.size(), std::move(type), 10, 10};
    return item;
  }
  // The answer sits under the URL of the listed digest even when the body hashes to something
  // else, which is how a test serves wrong bytes.
  void serve(std::string body) { http.answers[endpoint.blob_url(digest)] = {std::move(body), {}, {}}; }
};

TEST(MediaCache, FetchesOnceAndRepairsADamagedCopy) {
  Fixture f;
  f.serve(f.bytes);
  const auto item = f.item_with_cover();
  const auto first = cover(f.http, f.endpoint, f.tmp.path(), item);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // The outer level tells success from failure, the inner one whether there is a picture at all,
  // hence the double dereference below.
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(**first, f.tmp.path() / "media" / (f.digest + ".png"));
  EXPECT_EQ(testing_support::read_file(**first), f.bytes);
  EXPECT_EQ(f.http.requests, std::vector<std::string>{"https://catalogue.test/v1/blobs/sha256/" + f.digest});

  // Served from the cache without a request; a damaged copy is fetched anew.
  EXPECT_TRUE(cover(f.http, f.endpoint, f.tmp.path(), item).has_value());
  EXPECT_EQ(f.http.requests.size(), 1u);
  // The changed text is 13 bytes long like the original, so the size alone cannot reveal the
  // damage; only the digest can. The unnamed stream closes at the end of the statement, before
  // cover reads the file.
  std::ofstream(**first, std::ios::binary) << "picture bytez";
  EXPECT_EQ(cover(f.http, f.endpoint, f.tmp.path(), item).value(), *first);
  EXPECT_EQ(f.http.requests.size(), 2u);
  EXPECT_EQ(testing_support::read_file(**first), f.bytes);
  // The count stays at 2, so the repaired bytes were written back to the folder and not just
  // returned.
  EXPECT_EQ(cover(f.http, f.endpoint, f.tmp.path(), item).value(), *first);
  EXPECT_EQ(f.http.requests.size(), 2u);
  EXPECT_EQ(names_in(f.tmp / "media"), std::vector<std::string>{f.digest + ".png"});
}

TEST(MediaCache, NamesByType) {
  // Types are matched exactly: upper-case IMAGE/PNG gets .bin, as the unlisted image/gif does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"image/png", ".png"}, {"image/jpeg", ".jpg"}, {"audio/mp4", ".m4a"},
      {"audio/wav", ".wav"}, {"image/gif", ".bin"},  {"IMAGE/PNG", ".bin"},
  };
  for (const auto& [type, ext] : cases) EXPECT_EQ(media_path("/c", "ab", type), fs::path("/c/media/ab" + ext)) << type;
  Fixture f;
  f.serve(f.bytes);
  const auto gif = cover(f.http, f.endpoint, f.tmp.path(), f.item_with_cover("image/gif"));
  ASSERT_TRUE(gif.has_value());
  EXPECT_EQ((*gif)->filename(), f.digest + ".bin");
}

TEST(MediaCache, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    // Without a value nothing is served, and the fetch ends as status 404.
    std::optional<std::string> served;
    std::uint64_t listed;
    MediaError error;
  };
  const std::string bytes = "picture bytes";
  // The listed size is 13 bytes. A body of 14 stops at the size limit, while the altered body of
  // 13 passes it and fails on its digest.
  const std::vector<Case> cases = {
      {"one byte too many", bytes + "!", bytes.size(), {MediaError::Kind::Fetch, FetchError::too_large(bytes.size()), {}}},
      {"other bytes", "picture bytez", bytes.size(), {MediaError::Kind::Mismatch, {}, {}}},
      {"not there", std::nullopt, bytes.size(), {MediaError::Kind::Fetch, FetchError::status_code(404), {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.served) f.serve(*c.served);
    auto item = f.item_with_cover();
    item.cover->size = c.listed;
    const auto r = cover(f.http, f.endpoint, f.tmp.path(), item);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(names_in(f.tmp / "media").empty());
  }

  // A banner listed above its cap fails before any request.
  Fixture f;
  manifest::Manifest m;
  // The limit is 2 * 1024 * 1024 = 2097152 bytes, and the listed 3000000 alone decides. Nothing is
  // served here, so a request would have ended in a 404 error instead.
  m.banner = manifest::Image{f.digest, 3000000, "image/png", 20, 10};
  const auto big = banner(f.http, f.endpoint, f.tmp.path(), m);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), "more than 2097152 bytes");
  EXPECT_TRUE(f.http.requests.empty());
}

TEST(MediaCache, AbsentAndUnlistedTouchNothing) {
  Fixture f;
  // A picture that is not listed counts as success with an empty value, unlike the unknown preview
  // label below, which is an error.
  EXPECT_EQ(cover(f.http, f.endpoint, f.tmp.path(), manifest::Item{}).value(), std::nullopt);
  EXPECT_EQ(category_cover(f.http, f.endpoint, f.tmp.path(), manifest::Category{}).value(), std::nullopt);
  EXPECT_EQ(banner(f.http, f.endpoint, f.tmp.path(), manifest::Manifest{}).value(), std::nullopt);
  manifest::Item item;
  item.previews = {manifest::Preview{"Dry", f.digest, f.bytes.size(), "audio/mp4", 5}};
  // Labels are compared with case, so "dry" does not find "Dry".
  const auto other_case = preview(f.http, f.endpoint, f.tmp.path(), item, "dry");
  ASSERT_FALSE(other_case.has_value());
  EXPECT_EQ(other_case.error().message(), "the catalogue lists no such picture or preview");
  EXPECT_TRUE(f.http.requests.empty());
  EXPECT_FALSE(fs::exists(f.tmp / "media"));

  // Two previews of one label: the first.
  item.previews.push_back(manifest::Preview{"Dry", digest_of("other"), 5, "audio/mp4", 5});
  f.serve(f.bytes);
  EXPECT_EQ(preview(f.http, f.endpoint, f.tmp.path(), item, "Dry"), f.tmp.path() / "media" / (f.digest + ".m4a"));
}

TEST(MediaCache, FileSystemFailuresAreIoAndLeaveNoTemporary) {
  for (const auto op : {platform::fs::Op::MakeDir, platform::fs::Op::Write, platform::fs::Op::Rename}) {
    Fixture f;
    f.serve(f.bytes);
    // The folder is made before the hook is installed, so the Write and Rename rounds get as far
    // as the step meant to fail. The MakeDir round leaves it missing, so that cover has to create
    // it.
    if (op != platform::fs::Op::MakeDir) fs::create_directories(f.tmp / "media");
    testing_support::FsHookScope hooks(testing_support::fail_where(op, EACCES, [](const fs::path&) { return true; }));
    const auto r = cover(f.http, f.endpoint, f.tmp.path(), f.item_with_cover());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, MediaError::Kind::Io);
    EXPECT_NE(r.error().text.find("Permission denied"), std::string::npos) << r.error().text;
    // In the Rename round the bytes have already been written under a temporary name, so an empty
    // folder shows that the failure path removes it.
    EXPECT_TRUE(names_in(f.tmp / "media").empty());
  }
}

}  // namespace
}  // namespace catalogue::media
