// Samples whose folder or file names are not UTF-8 (Latin-1 bytes, as a zip
// made on Windows gives them): the scan finds them by their bytes, the page
// gets their names lossily, and the audio address, a playlist copy and the
// analysis open the real files.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "common/json.hpp"
#include "common/text.hpp"
#include "library/analysis/analysis.hpp"
#include "library/playlists/playlists.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/serve.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/audio.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using Json = common::json::Value;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace audio = testing_support::audio;

// A set of one audio track whose clip names its sample by the path the
// producer's machine had (valid text, as a set always holds) and by its
// place in the project folder.
void write_set(const fs::path& file, const std::string& relative) {
  // Both sets get the same absolute path, spelled with the two-byte UTF-8 é, while the folders on
  // disk hold the single byte e9 or e8. Only the relative place, read from each set's own folder,
  // can tell the two Kick.wav files apart.
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  set.open_track("AudioTrack", 1, "Drums").mixer(0.8, 0.0);
  set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
  set.audio_clip(1, 0.0, 4.0, "Kick",
                 testing_support::FileRefSpec{}
                     .with_path("/Users/someone/Music/Caf\xc3\xa9 Project/" + relative)
                     .with_relative(relative));
  // Six closes match the five nested opens and the track; the close after them ends Tracks.
  set.close().close().close().close().close().close();
  set.close();
  set.write(file);
}

// Members are initialised in this order, and later ones use earlier ones: HOME points into the
// temporary folder before the context is built, and the shell is given the server, the dispatcher
// the shell.
struct ForeignSamples : ::testing::Test {
  TempDir home;
  testing_support::ScopedEnv env{"HOME", home.path().string()};
  fs::path music = home.mkdir("Music");
  // A hex escape runs on for as long as hex digits follow; the space here, and the "o" in the Niño
  // names, end it after one byte. e9 before a space is an unfinished UTF-8 sequence, so the name
  // is not valid text.
  fs::path acute = music / "Caf\xe9 Project";
  fs::path grave = music / "Caf\xe8 Project";
  fs::path packs = home.mkdir("Sample Packs");
  fs::path nino = packs / "Caf\xe9 Pack" / "Ni\xf1o.wav";
  fs::path nino_o = packs / "Caf\xe9 Pack" / "Ni\xf3o.wav";
  std::map<fs::path, std::string> content;  // each file's own bytes, told apart by their tones

  app_context::AppContext context = app_context::build();
  std::shared_ptr<state::AppState> state = state::AppState::make({home / "library.db", {}});
  std::string token = serve::random_token();
  serve::Server server{context, state, token};
  serve::HeadlessShell shell{{"Quorvelle", "1.0.1", context.identity.identifier, "test", std::nullopt}, server};
  dispatch::Dispatcher dispatcher{commands::table(), {state, &shell}, std::make_shared<BlockingPool>(16)};
  int port = 0;
  // Started as the constructor's last step and joined in the destructor body, so the members it
  // uses outlive it.
  std::thread loop;

  struct Recorder : dispatch::Channel {
    std::vector<Json> sent;
    std::promise<void> finished;
    void send(const Json& message) override {
      // Stored before the promise is fulfilled, so a test woken by the future can read `sent`
      // without a lock and finds the ending message at the back.
      sent.push_back(message);
      const auto type = message["type"].get<std::string>();
      // A promise takes one value only, so a run may send just one of these three ending messages;
      // a second would throw.
      if (type == "done" || type == "cancelled" || type == "failed") finished.set_value();
    }
  };

  ForeignSamples() {
    int tone = 200;
    for (const auto& file : {acute / "Samples/Kick.wav", grave / "Samples/Kick.wav", nino, nino_o}) {
      fs::create_directories(file.parent_path());
      // The tones are 310, 420, 530 and 640 Hz at equal length and rate, so a file served or
      // copied in place of another shows up as different bytes.
      content[file] = audio::wav16(audio::sine(tone += 110, 0.25, 8000), 8000, 1);
      audio::write_file(file, content[file]);
    }
    // Only the two Kick.wav files are named by a set; the pack files can be found only through the
    // samples root that scan() adds.
    write_set(acute / "Song.als", "Samples/Kick.wav");
    write_set(grave / "Song.als", "Samples/Kick.wav");
    server.attach(&dispatcher, &shell);
    // Port 0 lets the system pick a free port. The real number is needed by play(), for the
    // address and the cookie name, and binding comes before the thread starts to serve.
    port = server.bind(0).value();
    loop = std::thread([this] { server.run(); });
  }
  ~ForeignSamples() override {
    // The exit has to make run() return, or the join would wait for ever; a thread left unjoined
    // would end the whole process when destroyed.
    shell.exit(0);
    loop.join();
  }

  // Turns the callback answer into a blocking call. The callback holds the promise by reference,
  // which works because this function waits for the answer before it returns.
  dispatch::Answer call(std::string_view name, const std::string& args, const dispatch::ChannelResolver& channels = {}) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(dispatcher.invoke(name, args, channels, [&](dispatch::Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  }
  void scan() {
    ASSERT_TRUE(call("add_root_cmd", Json{{"path", packs.string()}, {"kind", "samples"}}.dump()).ok);
    auto rec = std::make_shared<Recorder>();
    // The future is taken before the scan starts, so an ending that comes early is not missed.
    auto done = rec->finished.get_future();
    const dispatch::ChannelResolver channels = [&](const Json&) -> std::expected<dispatch::ChannelPtr, std::string> {
      return rec;
    };
    // The answer only says that the scan has started; its end comes through the channel. The
    // resolver gives the recorder whatever it is asked for, so the 1 in onEvent is not looked at
    // here.
    const auto started =
        call("start_scan", Json{{"roots", {music.string()}}, {"force", false}, {"onEvent", 1}}.dump(), channels);
    ASSERT_TRUE(started.ok) << started.json;
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A cancelled or failed scan also fulfils the promise, so the type has to be checked too.
    ASSERT_EQ(rec->sent.back()["type"], "done") << rec->sent.back().dump();
  }
  // Each stored sample's id by the real path it was found at.
  std::map<fs::path, std::int64_t> stored() {
    // Keyed by the path's bytes as stored: had the names been made lossy on the way in, each pair
    // would fall together and two entries would remain instead of four.
    std::map<fs::path, std::int64_t> out;
    auto lib = library::Library::open(home / "library.db");
    EXPECT_TRUE(lib);
    SQLite::Statement s(lib->conn(), "SELECT id, resolved_path FROM samples WHERE exists_on_disk = 1");
    while (s.executeStep()) out[fs::path(s.getColumn(1).getString())] = s.getColumn(0).getInt64();
    return out;
  }
  // The audio address, asked as a browser's audio element asks it.
  httplib::Result play(std::int64_t id) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    httplib::Request req;
    req.method = "GET";
    // The address carries only the id, so the foreign name never has to be written into a URL.
    req.path = "/quorvelle-audio/" + std::to_string(id);
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    req.headers = {{"Cookie", "quorvelle_token_" + std::to_string(port) + "=" + token},
                   {"Accept", "*/*"},
                   {"Accept-Encoding", "identity;q=1, *;q=0"},
                   {"Range", "bytes=0-"},
                   {"Referer", own + "/"},
                   {"Sec-Fetch-Site", "same-origin"},
                   {"Sec-Fetch-Mode", "no-cors"},
                   {"Sec-Fetch-Dest", "audio"}};
    return c.send(req);
  }
};

TEST_F(ForeignSamples, FoundByTheirBytesServedCopiedAndAnalysed) {
  scan();
  // Two Café folders and two Niño files read alike, and stay four samples,
  // each stored at its real path.
  const auto ids = stored();
  ASSERT_EQ(ids.size(), 4u);
  for (const auto& [file, bytes] : content) ASSERT_TRUE(ids.contains(file)) << file;

  // The page gets them lossily, as valid text.
  httplib::Client c("127.0.0.1", port);
  const auto page = c.Post("/ipc/samples_page", {{"Authorization", "Bearer " + token}},
                           R"({"limit":50,"offset":0,"includeHidden":false,"missingOnly":false,"minProjects":0,)"
                           R"("playlistId":null,"text":null,"sort":"name","dir":"asc","shuffleSeed":null,"tags":[],)"
                           R"("tagMode":"all","scope":"all"})",
                           "application/json");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200) << page->body;
  ASSERT_TRUE(common::text::is_valid_utf8(page->body));
  const auto rows = common::json::read_strict(page->body).value()["rows"];
  // A multiset, because two real paths become the same shown text and a set would hide one of
  // them.
  std::multiset<std::string> shown;
  for (const auto& r : rows) shown.insert(r["resolved_path"].get<std::string>());
  EXPECT_EQ(shown.count((music / "Caf\uFFFD Project/Samples/Kick.wav").string()), 2u) << page->body;
  EXPECT_EQ(shown.count((packs / "Caf\uFFFD Pack/Ni\uFFFDo.wav").string()), 2u) << page->body;

  // The audio address serves each its own file.
  for (const auto& [file, bytes] : content) {
    SCOPED_TRACE(file);
    const auto res = play(ids.at(file));
    ASSERT_TRUE(res);
    // The open range "bytes=0-" is answered as partial content, yet covers the whole file, so the
    // body must equal all its bytes.
    EXPECT_EQ(res->status, 206);
    EXPECT_EQ(res->body, bytes);
  }

  // A sample playlist copies each into its folder.
  auto lib = library::Library::open(home / "library.db");
  ASSERT_TRUE(lib);
  namespace pl = library::playlists;
  const auto playlist = pl::create_playlist(*lib, pl::PlaylistKind::sample, "Caf\xc3\xa9").value();
  std::vector<std::int64_t> all;
  for (const auto& [file, id] : ids) all.push_back(id);
  ASSERT_TRUE(pl::add_items(*lib, playlist.id, all));
  const std::atomic<bool> stop{false};
  const auto synced = pl::sync_playlist(*lib, playlist.id, home / "Playlists", stop);
  ASSERT_TRUE(synced) << synced.error().to_string();
  EXPECT_EQ(synced->copied, 4u);
  // Copies are compared by content, not by name: two sources are both called Kick.wav, and one
  // overwriting the other would leave three contents instead of four.
  std::multiset<std::string> copied;
  for (const auto& e : fs::recursive_directory_iterator(home / "Playlists"))
    if (e.is_regular_file() && e.path().extension() == ".wav") {
      std::ifstream in(e.path(), std::ios::binary);
      copied.insert(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  std::multiset<std::string> sources;
  for (const auto& [file, bytes] : content) sources.insert(bytes);
  EXPECT_EQ(copied, sources);

  // The analysis reads every one of them.
  library::analysis::AnalysisOptions options;
  options.jobs = 2;
  const auto analysed = library::analysis::analyse(home / "library.db", options, stop, {});
  ASSERT_TRUE(analysed) << analysed.error().to_string();
  EXPECT_EQ(analysed->ok, 4u);
  // A path that had lost its bytes would name no file on disk, so a nonzero count here would point
  // to the name handling.
  EXPECT_EQ(analysed->missing + analysed->undecodable, 0u);
}

}  // namespace
