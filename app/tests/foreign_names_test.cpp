// Folder and file names that are not UTF-8 (Latin-1 bytes, as a zip made on
// Windows gives them): scanned, listed to the page lossily, and opened and
// revealed by their real bytes from what the page was shown.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "common/json.hpp"
#include "common/text.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "testing/fake_open.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using Json = common::json::Value;
using testing_support::TempDir;
namespace fs = std::filesystem;

void write_set(const fs::path& file, const std::string& track) {
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  set.open_track("AudioTrack", 1, track).mixer(0.5).close();
  set.close();
  set.write(file);
}

struct ForeignNames : ::testing::Test {
  TempDir dir;
  testing_support::ScopedEnv home{"HOME", (dir / "home").string()};
  fs::path music = dir.mkdir("Music");
  fs::path latin1 = music / "Caf\xe9 Latin1 Project";
  fs::path nino = music / "Plain Project" / "Ni\xf1o.als";
  fs::path acute = music / "Caf\xe9 Project";
  fs::path grave = music / "Caf\xe8 Project";
  std::shared_ptr<state::AppState> app = state::AppState::make({dir / "library.db", {}});
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(16, std::chrono::milliseconds(200));
  dispatch::Dispatcher d{commands::table(), dispatch::Context{app, nullptr}, pool};

  struct Recorder : dispatch::Channel {
    std::vector<Json> sent;
    std::promise<void> finished;
    void send(const Json& message) override {
      sent.push_back(message);
      const auto type = message["type"].get<std::string>();
      if (type == "done" || type == "cancelled" || type == "failed") finished.set_value();
    }
  };

  ForeignNames() {
    write_set(latin1 / "Song.als", "Latin");
    write_set(nino, "Nino");
    write_set(acute / "Song.als", "Acute");
    write_set(grave / "Song.als", "Grave");
  }
  dispatch::Answer call(std::string_view name, const std::string& args, const dispatch::ChannelResolver& channels = {}) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invoke(name, args, channels, [&](dispatch::Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  }
  Json ok(std::string_view name, const std::string& args) {
    const auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    EXPECT_TRUE(common::text::is_valid_utf8(a.json));
    return common::json::read_strict(a.json).value_or(Json());
  }
  void scan(bool force) {
    auto rec = std::make_shared<Recorder>();
    auto done = rec->finished.get_future();
    const dispatch::ChannelResolver channels = [&](const Json&) -> std::expected<dispatch::ChannelPtr, std::string> {
      return rec;
    };
    const auto started = call("start_scan", Json{{"roots", {music.string()}}, {"force", force}, {"onEvent", 1}}.dump(),
                              channels);
    ASSERT_TRUE(started.ok) << started.json;
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(rec->sent.back()["type"], "done") << rec->sent.back().dump();
    EXPECT_EQ(rec->sent.back()["summary"]["failed"], 0);
    EXPECT_EQ(rec->sent.back()["summary"]["projects_seen"], 4);
  }
  // The rows as the page gets them, by the lossy name of their folder.
  std::map<std::string, Json> rows() {
    std::map<std::string, Json> out;
    const auto page = ok("projects_page", R"({"filter":{},"sort":"name","dir":"asc","limit":100,"offset":0})");
    for (const auto& r : page["rows"]) out[fs::path(r["root_path"].get<std::string>()).filename().string()] = r;
    return out;
  }
};

TEST_F(ForeignNames, SetsAreReadAndTwoFoldersStayTwoProjects) {
  scan(false);
  auto listed = rows();
  ASSERT_EQ(listed.size(), 3u);  // the two Café folders read alike
  const auto page = ok("projects_page", R"({"filter":{},"sort":"name","dir":"asc","limit":100,"offset":0})");
  EXPECT_EQ(page["total"], 4);
  for (const auto& r : page["rows"]) EXPECT_EQ(r["status"], "ok") << r.dump();
  const auto& latin = listed.at("Caf\uFFFD Latin1 Project");
  EXPECT_EQ(latin["name"], "Caf\uFFFD Latin1");
  EXPECT_EQ(latin["main_set_path"], (music / "Caf\uFFFD Latin1 Project/Song.als").string());
  const auto detail = ok("project_detail_cmd", fmt::format(R"({{"id":{}}})", latin["id"].get<std::int64_t>()));
  ASSERT_EQ(detail["tracks"].size(), 1u);
  EXPECT_EQ(detail["tracks"][0]["name"], "Latin");
  EXPECT_EQ(listed.at("Plain Project")["main_set_path"], (music / "Plain Project/Ni\uFFFDo.als").string());

  // An unchanged rescan recognises every one of them.
  scan(false);
  EXPECT_EQ(ok("projects_page", R"({"filter":{},"sort":"name","dir":"asc","limit":100,"offset":0})")["total"], 4);
}

TEST_F(ForeignNames, OpenAndRevealFindTheRealFileFromWhatThePageShows) {
  scan(false);
  auto listed = rows();
  testing_support::FakeOpen open;
  const auto opened = call("open_in_live", Json{{"setPath", listed.at("Caf\uFFFD Latin1 Project")["main_set_path"]},
                                                {"appPath", nullptr}}.dump());
  ASSERT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(open.calls(), (latin1 / "Song.als").string() + "\n---\n");

  // The two Café sets read alike: which one is meant cannot be told.
  const auto same = call("open_in_live", Json{{"setPath", (music / "Caf\uFFFD Project/Song.als").string()}}.dump());
  ASSERT_FALSE(same.ok);
  EXPECT_NE(same.json.find("cannot tell which to open"), std::string::npos) << same.json;

  testing_support::FakeOpen reveal;
  const auto revealed = call("reveal_path", Json{{"path", listed.at("Caf\uFFFD Latin1 Project")["root_path"]}}.dump());
  ASSERT_TRUE(revealed.ok) << revealed.json;
  // Without a file manager on the bus, its folder is opened.
  EXPECT_EQ(reveal.calls(), music.string() + "\n---\n");
  const auto set = call("reveal_path", Json{{"path", listed.at("Plain Project")["main_set_path"]}}.dump());
  ASSERT_TRUE(set.ok) << set.json;
}

}  // namespace
