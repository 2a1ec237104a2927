// Folder and file names that are not UTF-8 (Latin-1 bytes, as a zip made on
// Windows gives them): scanned, listed to the page lossily, and opened and
// revealed by their real bytes from what the page was shown; samples so
// named are found by their bytes and played, copied and analysed from them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <map>
#include <set>

#include "common/json.hpp"
#include "common/text.hpp"
#include "library/analysis/analysis.hpp"
#include "library/playlists/playlists.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/background/worker.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "serve_running.hpp"
#include "testing/audio.hpp"
#include "testing/fake_open.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using Json = common::json::Value;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace audio = testing_support::audio;

void write_set(const fs::path& file, const std::string& track) {
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  set.open_track("AudioTrack", 1, track).mixer(0.5).close();
  set.close();
  set.write(file);
}

// A scan's channel: what it was sent, and when it ended.
struct Recorder : dispatch::Channel {
  std::vector<Json> sent;
  std::promise<void> finished;
  void send(const Json& message) override {
    sent.push_back(message);
    const auto type = message["type"].get<std::string>();
    if (type == "done" || type == "cancelled" || type == "failed") finished.set_value();
  }
};

// Runs a command of the table and waits for its answer.
dispatch::Answer invoke(dispatch::Dispatcher& d, std::string_view name, const std::string& args,
                        const dispatch::ChannelResolver& channels = {}) {
  std::promise<dispatch::Answer> p;
  auto f = p.get_future();
  EXPECT_TRUE(d.invoke(name, args, channels, [&](dispatch::Answer a) { p.set_value(std::move(a)); }));
  return f.get();
}

// Scans the folder to its end; the last message the scan sent.
Json scan_folder(dispatch::Dispatcher& d, const fs::path& folder, bool force) {
  auto rec = std::make_shared<Recorder>();
  auto done = rec->finished.get_future();
  const dispatch::ChannelResolver channels = [&](const Json&) -> std::expected<dispatch::ChannelPtr, std::string> {
    return rec;
  };
  const auto started =
      invoke(d, "start_scan", Json{{"roots", {folder.string()}}, {"force", force}, {"onEvent", 1}}.dump(), channels);
  EXPECT_TRUE(started.ok) << started.json;
  if (!started.ok) return Json();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(rec->sent.back()["type"], "done") << rec->sent.back().dump();
  return rec->sent.back();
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

  ForeignNames() {
    write_set(latin1 / "Song.als", "Latin");
    write_set(nino, "Nino");
    write_set(acute / "Song.als", "Acute");
    write_set(grave / "Song.als", "Grave");
  }
  dispatch::Answer call(std::string_view name, const std::string& args) { return invoke(d, name, args); }
  Json ok(std::string_view name, const std::string& args) {
    const auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    EXPECT_TRUE(common::text::is_valid_utf8(a.json));
    return common::json::read_strict(a.json).value_or(Json());
  }
  void scan(bool force) {
    const auto last = scan_folder(d, music, force);
    EXPECT_EQ(last["summary"]["failed"], 0);
    EXPECT_EQ(last["summary"]["projects_seen"], 4);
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

// A set of one audio track whose clip names its sample by the path the
// producer's machine had (valid text, as a set always holds) and by its
// place in the project folder.
void write_sample_set(const fs::path& file, const std::string& relative) {
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  set.open_track("AudioTrack", 1, "Drums").mixer(0.8, 0.0);
  set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
  set.audio_clip(1, 0.0, 4.0, "Kick",
                 testing_support::FileRefSpec{}
                     .with_path("/Users/someone/Music/Caf\xc3\xa9 Project/" + relative)
                     .with_relative(relative));
  set.close().close().close().close().close().close();
  set.close();
  set.write(file);
}

// Samples in folders and files named so, played through the serve mode as
// a browser asks.
struct ForeignSamples : ::testing::Test {
  testing_support::serve::Running r;
  fs::path music = r.home.mkdir("Music");
  fs::path acute = music / "Caf\xe9 Project";
  fs::path grave = music / "Caf\xe8 Project";
  fs::path packs = r.home.mkdir("Sample Packs");
  fs::path nino = packs / "Caf\xe9 Pack" / "Ni\xf1o.wav";
  fs::path nino_o = packs / "Caf\xe9 Pack" / "Ni\xf3o.wav";
  std::map<fs::path, std::string> content;  // each file's own bytes, told apart by their tones

  ForeignSamples() {
    int tone = 200;
    for (const auto& file : {acute / "Samples/Kick.wav", grave / "Samples/Kick.wav", nino, nino_o}) {
      fs::create_directories(file.parent_path());
      content[file] = audio::wav16(audio::sine(tone += 110, 0.25, 8000), 8000, 1);
      audio::write_file(file, content[file]);
    }
    write_sample_set(acute / "Song.als", "Samples/Kick.wav");
    write_sample_set(grave / "Song.als", "Samples/Kick.wav");
  }
  void scan() {
    ASSERT_TRUE(invoke(r.dispatcher, "add_root_cmd", Json{{"path", packs.string()}, {"kind", "samples"}}.dump()).ok);
    scan_folder(r.dispatcher, music, false);
  }
  // Each stored sample's id by the real path it was found at.
  std::map<fs::path, std::int64_t> stored() {
    std::map<fs::path, std::int64_t> out;
    auto lib = library::Library::open(r.home / "library.db");
    EXPECT_TRUE(lib);
    SQLite::Statement s(lib->conn(), "SELECT id, resolved_path FROM samples WHERE exists_on_disk = 1");
    while (s.executeStep()) out[fs::path(s.getColumn(1).getString())] = s.getColumn(0).getInt64();
    return out;
  }
  // The audio address gives each sample its own file's bytes.
  void expect_served(const std::map<fs::path, std::int64_t>& ids, const std::map<fs::path, std::string>& files) {
    for (const auto& [file, bytes] : files) {
      SCOPED_TRACE(file);
      const auto res = play(ids.at(file));
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 206);
      EXPECT_EQ(res->body, bytes);
    }
  }
  // The audio address, asked as a browser's audio element asks it.
  httplib::Result play(std::int64_t id) {
    auto c = r.client();
    httplib::Request req;
    req.method = "GET";
    req.path = "/quorvelle-audio/" + std::to_string(id);
    const std::string own = "http://127.0.0.1:" + std::to_string(r.port);
    req.headers = {{"Cookie", "quorvelle_token_" + std::to_string(r.port) + "=" + r.token},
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
  auto c = r.client();
  const auto page = c.Post("/ipc/samples_page", r.auth(),
                           R"({"limit":50,"offset":0,"includeHidden":false,"missingOnly":false,"minProjects":0,)"
                           R"("playlistId":null,"text":null,"sort":"name","dir":"asc","shuffleSeed":null,"tags":[],)"
                           R"("tagMode":"all","scope":"all"})",
                           "application/json");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200) << page->body;
  ASSERT_TRUE(common::text::is_valid_utf8(page->body));
  const auto rows = common::json::read_strict(page->body).value()["rows"];
  std::multiset<std::string> shown;
  for (const auto& r : rows) shown.insert(r["resolved_path"].get<std::string>());
  EXPECT_EQ(shown.count((music / "Caf\uFFFD Project/Samples/Kick.wav").string()), 2u) << page->body;
  EXPECT_EQ(shown.count((packs / "Caf\uFFFD Pack/Ni\uFFFDo.wav").string()), 2u) << page->body;

  // The audio address serves each its own file.
  expect_served(ids, content);

  // A sample playlist copies each into its folder.
  auto lib = library::Library::open(r.home / "library.db");
  ASSERT_TRUE(lib);
  namespace pl = library::playlists;
  const auto playlist = pl::create_playlist(*lib, pl::PlaylistKind::sample, "Caf\xc3\xa9").value();
  std::vector<std::int64_t> all;
  for (const auto& [file, id] : ids) all.push_back(id);
  ASSERT_TRUE(pl::add_items(*lib, playlist.id, all));
  const std::atomic<bool> stop{false};
  const auto synced = pl::sync_playlist(*lib, playlist.id, r.home / "Playlists", stop);
  ASSERT_TRUE(synced) << synced.error().to_string();
  EXPECT_EQ(synced->copied, 4u);
  std::multiset<std::string> copied;
  std::map<std::string, std::string> copy_names;  // each copy's name bytes, and its bytes
  for (const auto& e : fs::recursive_directory_iterator(r.home / "Playlists"))
    if (e.is_regular_file() && e.path().extension() == ".wav") {
      std::ifstream in(e.path(), std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      copied.insert(bytes);
      copy_names[e.path().filename().native()] = std::move(bytes);
    }
  std::multiset<std::string> sources;
  for (const auto& [file, bytes] : content) sources.insert(bytes);
  EXPECT_EQ(copied, sources);
  // A copy keeps its source's name bytes: the two Niño files are copied as
  // themselves, not as one lossy name and its numbered twin.
  for (const auto& source : {nino, nino_o}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(copy_names.contains(source.filename().native()));
    EXPECT_EQ(copy_names.at(source.filename().native()), content.at(source));
  }

  // The analysis reads every one of them.
  library::analysis::AnalysisOptions options;
  options.jobs = 2;
  const auto analysed = library::analysis::analyse(r.home / "library.db", options, stop, {});
  ASSERT_TRUE(analysed) << analysed.error().to_string();
  EXPECT_EQ(analysed->ok, 4u);
  EXPECT_EQ(analysed->missing + analysed->undecodable, 0u);
}

// Two files whose names differ only in case, a kick and a snare of another
// size, in a sample folder and both named by a set: two samples, each played
// through the audio address, copied by a playlist and analysed as itself.
TEST_F(ForeignSamples, NamesThatDifferOnlyInCaseAreTwoSounds) {
  const fs::path kick = packs / "CaseTest" / "Kick.wav";
  const fs::path snare = packs / "CaseTest" / "kick.wav";
  std::map<fs::path, std::string> twins{{kick, audio::wav16(audio::sine(60, 0.4, 8000), 8000, 1)},
                                        {snare, audio::wav16(audio::sine(900, 0.6, 8000), 8000, 1)}};
  for (const auto& [file, bytes] : twins) {
    fs::create_directories(file.parent_path());
    audio::write_file(file, bytes);
  }
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  int id = 1;
  for (const auto& [file, bytes] : twins) {
    set.open_track("AudioTrack", id, "Drums " + std::to_string(id)).mixer(0.8, 0.0);
    set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
    set.audio_clip(id++, 0.0, 4.0, "Hit", testing_support::FileRefSpec::at(file.string()));
    set.close().close().close().close().close().close();
  }
  set.close();
  set.write(music / "Twins Project" / "Twins.als");
  scan();

  const auto ids = stored();
  for (const auto& [file, bytes] : twins) ASSERT_TRUE(ids.contains(file)) << file;
  ASSERT_NE(ids.at(kick), ids.at(snare));
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    for (const auto& [file, bytes] : twins) {
      SQLite::Statement s(lib->conn(),
                          "SELECT file_name, (SELECT group_concat(size) FROM sample_folder_files f WHERE f.sample_id = samples.id), "
                          "(SELECT count(*) FROM sample_uses u WHERE u.sample_id = samples.id "
                          "AND u.exists_on_disk = 1) FROM samples WHERE id = ?1");
      s.bind(1, static_cast<int64_t>(ids.at(file)));
      ASSERT_TRUE(s.executeStep());
      EXPECT_EQ(s.getColumn(0).getString(), file.filename().string());
      EXPECT_EQ(s.getColumn(1).getString(), std::to_string(bytes.size()));  // its own folder row alone
      EXPECT_EQ(s.getColumn(2).getInt64(), 1);
    }
  }
  expect_served(ids, twins);

  auto lib = library::Library::open(r.home / "library.db");
  ASSERT_TRUE(lib);
  namespace pl = library::playlists;
  const auto playlist = pl::create_playlist(*lib, pl::PlaylistKind::sample, "Twins").value();
  ASSERT_TRUE(pl::add_items(*lib, playlist.id, std::vector<std::int64_t>{ids.at(kick), ids.at(snare)}));
  const std::atomic<bool> stop{false};
  const auto synced = pl::sync_playlist(*lib, playlist.id, r.home / "Playlists", stop);
  ASSERT_TRUE(synced) << synced.error().to_string();
  EXPECT_EQ(synced->copied, 2u);
  std::map<std::string, std::string> copies;
  for (const auto& e : fs::recursive_directory_iterator(r.home / "Playlists"))
    if (e.is_regular_file() && e.path().extension() == ".wav") {
      std::ifstream in(e.path(), std::ios::binary);
      copies[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  EXPECT_EQ(copies, (std::map<std::string, std::string>{{"Kick.wav", twins.at(kick)}, {"kick.wav", twins.at(snare)}}));

  library::analysis::AnalysisOptions options;
  options.jobs = 2;
  const auto analysed = library::analysis::analyse(r.home / "library.db", options, stop, {});
  ASSERT_TRUE(analysed) << analysed.error().to_string();
  EXPECT_EQ(analysed->missing + analysed->undecodable, 0u);
  // Each analysed as itself: the longer snare is measured longer.
  SQLite::Statement s(lib->conn(), "SELECT duration_ms FROM sample_analysis WHERE sample_id = ?1");
  std::map<fs::path, double> durations;
  for (const auto& [file, bytes] : twins) {
    s.reset();
    s.bind(1, static_cast<int64_t>(ids.at(file)));
    ASSERT_TRUE(s.executeStep());
    durations[file] = s.getColumn(0).getDouble();
  }
  EXPECT_NEAR(durations.at(kick), 400, 50);
  EXPECT_NEAR(durations.at(snare), 600, 50);
}

// A Live 11 set made on a Mac names one recorded kick twice: a Simpler on
// track 1 spelt as the file is on disk, an audio clip on track 2 spelt in
// another case (as the Mac's disk, which ignores case, let it be saved). Both
// uses reach the one file, so the sample and each use the inspector lists are
// on disk, and the file plays from its own spelling.
TEST_F(ForeignSamples, AReferenceSpeltInAnotherCaseReachesItsFile) {
  const fs::path project = music / "Kick Project";
  const fs::path kick = project / "Samples/Recorded/Kick [2021-06-12 162636].aif";
  fs::create_directories(kick.parent_path());
  ASSERT_TRUE(audio::encode(kick, "aiff", "pcm_s16be", 8000, 1, audio::sine(60, 0.3, 8000)));
  const std::string mac = "/Users/someone/Music/Kick Project/";
  // Live records the file's size and checksum with each reference, so the two
  // uses are of one sample whatever their spelling.
  const auto size = static_cast<long long>(fs::file_size(kick));
  constexpr long long kCrc = 48213;
  testing_support::LiveSetBuilder set("11.0_433", "Ableton Live 11.3.13");
  set.open("Tracks");
  set.open_track("MidiTrack", 1, "Kick").open("DeviceChain").open("DeviceChain").open("Devices");
  set.open_device("OriginalSimpler", 1).open("Player").open("MultiSampleMap").open("SampleParts").open("MultiSamplePart");
  set.sample_ref(testing_support::FileRefSpec{}
                     .with_path(mac + "Samples/Recorded/Kick [2021-06-12 162636].aif")
                     .with_relative("Samples/Recorded/Kick [2021-06-12 162636].aif")
                     .with_size(size)
                     .with_crc(kCrc));
  set.close().close().close().close().close();
  set.close().close().close().close();
  set.open_track("AudioTrack", 2, "Kick Bus").mixer(0.8, 0.0);
  set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
  set.audio_clip(1, 0.0, 4.0, "Kick",
                 testing_support::FileRefSpec{}
                     .with_path(mac + "samples/recorded/kick [2021-06-12 162636].AIF")
                     .with_relative("samples/recorded/kick [2021-06-12 162636].AIF")
                     .with_size(size)
                     .with_crc(kCrc));
  set.close().close().close().close().close().close();
  set.close();
  set.write(project / "Kick.als");
  scan();

  const auto ids = stored();
  ASSERT_TRUE(ids.contains(kick));
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    SQLite::Statement s(lib->conn(), "SELECT count(*), min(resolved_path), min(exists_on_disk) FROM samples WHERE "
                                     "file_name LIKE 'kick [2021-06-12 162636].aif'");
    ASSERT_TRUE(s.executeStep());
    EXPECT_EQ(s.getColumn(0).getInt64(), 1);
    EXPECT_EQ(s.getColumn(1).getString(), kick.string());  // the disk's spelling
    EXPECT_EQ(s.getColumn(2).getInt64(), 1);
  }
  const auto uses = invoke(r.dispatcher, "sample_uses", Json{{"sampleId", ids.at(kick)}}.dump());
  ASSERT_TRUE(uses.ok) << uses.json;
  const auto listed = common::json::read_strict(uses.json).value_or(Json());
  ASSERT_EQ(listed.size(), 2u) << uses.json;
  std::set<std::int64_t> tracks;
  for (const auto& use : listed) {
    EXPECT_EQ(use["exists_on_disk"], true) << use.dump();
    tracks.insert(use["track_idx"].get<std::int64_t>());
  }
  EXPECT_EQ(tracks.size(), 2u);
  std::ifstream in(kick, std::ios::binary);
  expect_served(ids, {{kick, std::string(std::istreambuf_iterator<char>(in), {})}});
}

}  // namespace

namespace {

// Each project of the twin test: two files whose names differ only in case
// (a kick and a snare) and a plain hat, named by its set as this disk spells
// them; which of them leave the disk, which twin the set names first, and
// whether the set was saved on another machine (its paths are that
// machine's, and each file is found by its path relative to the project),
// or the files lie in the sample folder, where only those named in `back`
// come back.
struct TwinCase {
  std::string name;
  std::set<std::string> leaving;
  bool snare_first = false;
  bool elsewhere = false;
  std::optional<std::set<std::string>> in_packs_back = std::nullopt;
};

}  // namespace

// A file that leaves the disk, then a forced rescan, as the pages see it:
// its reference reads missing, its sample keeps the producer's star, note,
// tag and label and is listed as missing, and the twin that stays plays as
// itself, never in the place of the one that left; whichever twin leaves, or
// both, the same as the plain hat beside them; in a sample folder too. Put
// back, each file is found under its own sample and marks again, also a twin
// that comes back alone.
TEST_F(ForeignSamples, ACaseTwinThatLeavesReadsMissingWithItsMarks) {
  const std::set<std::string> lower{"kick.wav"}, upper{"Kick.wav"}, both{"kick.wav", "Kick.wav"};
  const std::vector<TwinCase> cases{{"Lower", lower},
                                    {"Upper", upper},
                                    {"Both", both},
                                    {"Lower Snare First", lower, true},
                                    {"Upper Snare First", upper, true},
                                    {"Both Snare First", both, true},
                                    {"Lower Elsewhere", lower, false, true},
                                    {"Upper Elsewhere", upper, true, true},
                                    {"Both Elsewhere", both, false, true},
                                    {"Both In Packs", both, false, false, both},
                                    {"Snare Back In Packs", both, false, false, lower},
                                    {"Kick Back In Packs", both, true, false, upper}};
  struct File {
    fs::path path;
    std::string bytes;
    bool leaves = false;
    std::string raw_path;  // as the set names it
    bool back = true;      // put back once it has left
  };
  std::vector<File> files;
  int tone = 60;
  for (const auto& c : cases) {
    const fs::path project = music / (c.name + " Project");
    std::vector<std::string> names{"Kick.wav", "kick.wav", "Hat.wav"};
    if (c.snare_first) std::swap(names[0], names[1]);
    testing_support::LiveSetBuilder set;
    set.open("Tracks");
    int id = 1;
    for (const auto& name : names) {
      const fs::path file = (c.in_packs_back ? packs / c.name : project / "Samples") / "T" / name;
      const double seconds = name == "Kick.wav" ? 0.3 : name == "kick.wav" ? 0.5 : 0.2;
      const std::string relative = "Samples/T/" + name;
      const std::string raw =
          c.elsewhere ? "/Users/someone/Music/" + c.name + " Project/" + relative : file.string();
      files.push_back({file, audio::wav16(audio::sine(tone += 90, seconds, 8000), 8000, 1),
                       name == "Hat.wav" || c.leaving.contains(name), raw,
                       !c.in_packs_back || name == "Hat.wav" || c.in_packs_back->contains(name)});
      fs::create_directories(file.parent_path());
      audio::write_file(file, files.back().bytes);
      set.open_track("AudioTrack", id, name).mixer(0.8, 0.0);
      set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
      set.audio_clip(id++, 0.0, 4.0, "Hit", testing_support::FileRefSpec::at(raw).with_relative(relative));
      set.close().close().close().close().close().close();
    }
    set.close();
    set.write(project / (c.name + ".als"));
  }
  scan();

  const auto ids = stored();
  const auto answer = [&](std::string_view name, const Json& args) {
    const auto a = invoke(r.dispatcher, name, args.dump());
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Json());
  };
  std::set<std::int64_t> distinct;
  for (const auto& f : files) {
    ASSERT_TRUE(ids.contains(f.path)) << f.path;
    distinct.insert(ids.at(f.path));
    const std::int64_t id = ids.at(f.path);
    answer("set_star", Json{{"kind", "sample"}, {"id", id}, {"on", true}});
    answer("sample_note_set", Json{{"sampleId", id}, {"body", "note of " + f.path.string()}});
    answer("sample_tag_add", Json{{"sampleId", id}, {"tag", "mine"}});
    answer("sample_label_set", Json{{"sampleId", id}, {"family", "drums"}, {"typeSlug", nullptr}});
  }
  ASSERT_EQ(distinct.size(), files.size());

  // Every sample as the samples page lists it, by id.
  const auto page = [&] {
    std::map<std::int64_t, Json> out;
    const auto rows = answer("samples_page", Json{{"limit", 500}, {"offset", 0}, {"includeHidden", false},
                                                  {"missingOnly", false}, {"minProjects", 0}, {"tags", Json::array()},
                                                  {"tagMode", "any"}, {"sort", "usage"}, {"dir", "desc"}});
    for (const auto& row : rows["rows"]) out[row["sample_id"].get<std::int64_t>()] = row;
    return out;
  };
  const auto expect_kept = [&](const File& f, bool on_disk) {
    SCOPED_TRACE(f.path.string() + (on_disk ? " on disk" : " gone"));
    const std::int64_t id = ids.at(f.path);
    const auto listed = page();
    ASSERT_TRUE(listed.contains(id));
    const Json& row = listed.at(id);
    EXPECT_EQ(row["exists_on_disk"], on_disk);
    EXPECT_EQ(row["starred"], true);
    EXPECT_EQ(row["has_note"], true);
    EXPECT_EQ(row["file_name"], f.path.filename().string());
    const auto uses = answer("sample_uses", Json{{"sampleId", id}});
    ASSERT_EQ(uses.size(), 1u) << uses.dump();
    EXPECT_EQ(uses[0]["exists_on_disk"], on_disk);
    EXPECT_EQ(uses[0]["raw_path"], f.raw_path);
    EXPECT_EQ(answer("sample_note_get", Json{{"sampleId", id}})["body"], "note of " + f.path.string());
    const auto tags = answer("sample_tag_remove", Json{{"sampleId", id}, {"tag", "none of these"}});
    ASSERT_EQ(tags.size(), 1u) << tags.dump();
    EXPECT_EQ(tags[0]["slug"], "mine");
    EXPECT_EQ(answer("sample_label", Json{{"sampleId", id}})["family"], "drums");
    const auto served = play(id);
    ASSERT_TRUE(served);
    if (on_disk) {
      EXPECT_EQ(served->status, 206);
      EXPECT_EQ(served->body, f.bytes);
    } else {
      EXPECT_NE(served->status, 206);
    }
  };

  for (const auto& f : files)
    if (f.leaves) fs::remove(f.path);
  scan_folder(r.dispatcher, music, true);
  for (const auto& f : files) expect_kept(f, !f.leaves);

  for (const auto& f : files)
    if (f.leaves && f.back) audio::write_file(f.path, f.bytes);
  scan_folder(r.dispatcher, music, true);
  for (const auto& f : files) expect_kept(f, !f.leaves || f.back);
}

namespace {

// Each project of the moved-file test: its set names Samples/Imported/<name>
// by this disk's path, or by another machine's (then the file is found by
// its path relative to the project).
struct MovedCase {
  std::string name;
  bool elsewhere = false;
};

}  // namespace

// A marked sample moved inside its project while the set still names its old
// place, then a forced rescan: the name search takes the use to a new row at
// the file's new place, and the old row keeps the producer's marks and reads
// missing, as its playlist shows it. Moved back, the use returns to the old
// row, and the row it leaves reads missing in turn. A sample the set stops
// naming while its file stays keeps reading on disk.
TEST_F(ForeignSamples, AMovedSampleLeavesNoRowOnDiskBehind) {
  const std::vector<MovedCase> cases{{"Moved"}, {"Moved Elsewhere", true}};
  struct File {
    fs::path from, to;
    std::string bytes, raw_path;
  };
  std::vector<File> files;
  int tone = 300;
  for (const auto& c : cases) {
    const fs::path project = music / (c.name + " Project");
    const std::string relative = "Samples/Imported/" + c.name + ".wav";
    File f{project / relative, project / "Samples/Elsewhere" / (c.name + ".wav"),
           audio::wav16(audio::sine(tone += 110, 0.3, 8000), 8000, 1),
           c.elsewhere ? "/Users/someone/Music/" + c.name + " Project/" + relative : (project / relative).string()};
    fs::create_directories(f.from.parent_path());
    fs::create_directories(f.to.parent_path());
    audio::write_file(f.from, f.bytes);
    testing_support::LiveSetBuilder set;
    set.open("Tracks");
    set.open_track("AudioTrack", 1, "Drums").mixer(0.8, 0.0);
    set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
    set.audio_clip(1, 0.0, 4.0, "Hit", testing_support::FileRefSpec::at(f.raw_path).with_relative(relative));
    set.close().close().close().close().close().close();
    set.close();
    set.write(project / (c.name + ".als"));
    files.push_back(std::move(f));
  }
  const fs::path kept_project = music / "Kept Project";
  const fs::path kept = kept_project / "Samples/Kept.wav", other = kept_project / "Samples/Other.wav";
  for (const auto& file : {kept, other}) {
    fs::create_directories(file.parent_path());
    audio::write_file(file, audio::wav16(audio::sine(tone += 110, 0.2, 8000), 8000, 1));
  }
  write_sample_set(kept_project / "Kept.als", "Samples/Kept.wav");
  scan();

  const auto answer = [&](std::string_view name, const Json& args) {
    const auto a = invoke(r.dispatcher, name, args.dump());
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Json());
  };
  auto ids = stored();
  std::vector<std::int64_t> marked;
  for (const auto& f : files) {
    ASSERT_TRUE(ids.contains(f.from)) << f.from;
    marked.push_back(ids.at(f.from));
  }
  ASSERT_TRUE(ids.contains(kept));
  marked.push_back(ids.at(kept));
  const auto playlist = answer("playlist_create", Json{{"kind", "samples"}, {"name", "Mine"}});
  const std::int64_t playlist_id = playlist["id"].get<std::int64_t>();
  for (const std::int64_t id : marked) {
    answer("set_star", Json{{"kind", "sample"}, {"id", id}, {"on", true}});
    answer("sample_note_set", Json{{"sampleId", id}, {"body", "my note"}});
    answer("sample_tag_add", Json{{"sampleId", id}, {"tag", "mine"}});
    answer("sample_label_set", Json{{"sampleId", id}, {"family", "drums"}, {"typeSlug", nullptr}});
  }
  answer("playlist_add", Json{{"id", playlist_id}, {"entityIds", marked}});

  // The samples as a page lists them, by id: the playlist's, or every used one.
  const auto page = [&](std::optional<std::int64_t> of_playlist) {
    Json args{{"limit", 500}, {"offset", 0}, {"includeHidden", false}, {"missingOnly", false}, {"minProjects", 0},
              {"tags", Json::array()}, {"tagMode", "any"}, {"sort", "usage"}, {"dir", "desc"}};
    if (of_playlist) args["playlistId"] = *of_playlist;
    std::map<std::int64_t, Json> out;
    const auto rows = answer("samples_page", args);
    for (const auto& row : rows["rows"]) out[row["sample_id"].get<std::int64_t>()] = row;
    return out;
  };
  const auto presence = [&](std::int64_t id) {
    auto lib = library::Library::open(r.home / "library.db");
    EXPECT_TRUE(lib);
    SQLite::Statement s(lib->conn(), "SELECT exists_on_disk FROM samples WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    EXPECT_TRUE(s.executeStep());
    return s.getColumn(0).getInt64();
  };
  // The marked row of a file, with its one use or none, as the pages see it.
  const auto expect_marked = [&](std::int64_t id, const File& f, bool used) {
    SCOPED_TRACE(f.from.string() + (used ? " used" : " left"));
    const auto listed = page(playlist_id);
    ASSERT_TRUE(listed.contains(id));
    const Json& row = listed.at(id);
    EXPECT_EQ(row["exists_on_disk"], used);
    EXPECT_EQ(row["starred"], true);
    EXPECT_EQ(row["has_note"], true);
    EXPECT_EQ(answer("sample_label", Json{{"sampleId", id}})["family"], "drums");
    const auto tags = answer("sample_tag_remove", Json{{"sampleId", id}, {"tag", "none of these"}});
    ASSERT_EQ(tags.size(), 1u) << tags.dump();
    EXPECT_EQ(tags[0]["slug"], "mine");
    const auto uses = answer("sample_uses", Json{{"sampleId", id}});
    ASSERT_EQ(uses.size(), used ? 1u : 0u) << uses.dump();
    if (used) {
      EXPECT_EQ(uses[0]["exists_on_disk"], true);
      EXPECT_EQ(uses[0]["raw_path"], f.raw_path);
    }
    const auto served = play(id);
    ASSERT_TRUE(served);
    if (used) EXPECT_EQ(served->body, f.bytes);
    else EXPECT_NE(served->status, 206);
  };

  for (const auto& f : files) fs::rename(f.from, f.to);
  write_sample_set(kept_project / "Kept.als", "Samples/Other.wav");
  scan_folder(r.dispatcher, music, true);
  ids = stored();
  std::vector<std::int64_t> moved;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const File& f = files[i];
    expect_marked(marked[i], f, false);
    EXPECT_EQ(presence(marked[i]), 0);
    // The use is on a row of its own at the new place, with no marks.
    ASSERT_TRUE(ids.contains(f.to)) << f.to;
    const std::int64_t now = ids.at(f.to);
    EXPECT_NE(now, marked[i]);
    moved.push_back(now);
    const auto used = page(std::nullopt);
    ASSERT_TRUE(used.contains(now));
    EXPECT_EQ(used.at(now)["exists_on_disk"], true);
    EXPECT_EQ(used.at(now)["starred"], false);
    EXPECT_EQ(used.at(now)["has_note"], false);
    const auto uses = answer("sample_uses", Json{{"sampleId", now}});
    ASSERT_EQ(uses.size(), 1u) << uses.dump();
    EXPECT_EQ(uses[0]["raw_path"], f.raw_path);
    EXPECT_EQ(play(now)->body, f.bytes);
  }
  // No longer named, but there: it still plays from its playlist.
  {
    const auto listed = page(playlist_id);
    ASSERT_TRUE(listed.contains(marked.back()));
    EXPECT_EQ(listed.at(marked.back())["exists_on_disk"], true);
    EXPECT_EQ(answer("sample_uses", Json{{"sampleId", marked.back()}}).size(), 0u);
    EXPECT_EQ(play(marked.back())->status, 206);
  }

  for (const auto& f : files) fs::rename(f.to, f.from);
  scan_folder(r.dispatcher, music, true);
  for (std::size_t i = 0; i < files.size(); ++i) {
    expect_marked(marked[i], files[i], true);
    SCOPED_TRACE(files[i].to);
    EXPECT_EQ(presence(moved[i]), 0);
    EXPECT_EQ(answer("sample_uses", Json{{"sampleId", moved[i]}}).size(), 0u);
    EXPECT_NE(play(moved[i])->status, 206);
  }
}

namespace {

// A set of one audio track per named sample, each clip naming its file by
// this disk's path and by its place in the project.
void write_samples_set(const fs::path& file, const std::vector<std::pair<fs::path, std::string>>& named) {
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  int id = 1;
  for (const auto& [path, relative] : named) {
    set.open_track("AudioTrack", id, path.stem().string()).mixer(0.8, 0.0);
    set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
    set.audio_clip(id++, 0.0, 4.0, "Hit", testing_support::FileRefSpec::at(path.string()).with_relative(relative));
    set.close().close().close().close().close().close();
  }
  set.close();
  set.write(file);
}

}  // namespace

// A set names three samples and one on a drive, each starred, noted,
// tagged, labelled and in a playlist; it is saved again naming none of them,
// the first's file already gone and the drive away. Then the second's file
// goes and the first's comes back: each pass after that, unforced, forced,
// and the first pass of the program started again on the library, gives
// each row what its file is, as the playlist's page shows it, and the one
// put back plays its own bytes. Once the drive is back, listing the playlist
// shows its sample there at once.
TEST_F(ForeignSamples, SamplesNoSetNamesReadTheirFilesAtEachPass) {
  const fs::path project = music / "Three Project";
  const fs::path drive = r.home / "Drive";
  struct File {
    fs::path path;
    std::string bytes;
  };
  std::vector<File> files;
  std::vector<std::pair<fs::path, std::string>> named;
  int tone = 500;
  for (const std::string name : {"First", "Second", "Third"}) {
    const std::string relative = "Samples/Imported/" + name + ".wav";
    files.push_back({project / relative, audio::wav16(audio::sine(tone += 110, 0.2, 8000), 8000, 1)});
    named.emplace_back(project / relative, relative);
  }
  files.push_back({drive / "Loops" / "Away.wav", audio::wav16(audio::sine(tone += 110, 0.2, 8000), 8000, 1)});
  named.emplace_back(files.back().path, "../../Drive/Loops/Away.wav");
  enum { first, second, third, away };
  for (const auto& f : files) {
    fs::create_directories(f.path.parent_path());
    audio::write_file(f.path, f.bytes);
  }
  write_samples_set(project / "Three.als", named);
  ASSERT_TRUE(invoke(r.dispatcher, "add_root_cmd", Json{{"path", music.string()}, {"kind", "projects"}}.dump()).ok);
  scan();

  const auto answer = [&](std::string_view name, const Json& args) {
    const auto a = invoke(r.dispatcher, name, args.dump());
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Json());
  };
  const auto ids_by_path = stored();
  std::vector<std::int64_t> ids;
  for (const auto& f : files) {
    ASSERT_TRUE(ids_by_path.contains(f.path)) << f.path;
    ids.push_back(ids_by_path.at(f.path));
  }
  const std::int64_t playlist_id = answer("playlist_create", Json{{"kind", "samples"}, {"name", "Mine"}})["id"].get<std::int64_t>();
  for (const std::int64_t id : ids) {
    answer("set_star", Json{{"kind", "sample"}, {"id", id}, {"on", true}});
    answer("sample_note_set", Json{{"sampleId", id}, {"body", "my note"}});
    answer("sample_tag_add", Json{{"sampleId", id}, {"tag", "mine"}});
    answer("sample_label_set", Json{{"sampleId", id}, {"family", "drums"}, {"typeSlug", nullptr}});
  }
  answer("playlist_add", Json{{"id", playlist_id}, {"entityIds", ids}});

  const auto presence = [&](std::int64_t id) {
    auto lib = library::Library::open(r.home / "library.db");
    EXPECT_TRUE(lib);
    SQLite::Statement s(lib->conn(), "SELECT exists_on_disk FROM samples WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    EXPECT_TRUE(s.executeStep());
    return s.getColumn(0).getInt64() == 1;
  };
  // The playlist's page of samples, by id; it reads the rows as they are.
  const auto page = [&] {
    std::map<std::int64_t, Json> out;
    const auto rows = answer("samples_page", Json{{"limit", 500}, {"offset", 0}, {"includeHidden", false},
                                                  {"missingOnly", false}, {"minProjects", 0}, {"tags", Json::array()},
                                                  {"tagMode", "any"}, {"sort", "usage"}, {"dir", "desc"},
                                                  {"playlistId", playlist_id}});
    for (const auto& row : rows["rows"]) out[row["sample_id"].get<std::int64_t>()] = row;
    return out;
  };
  const auto expect_rows = [&](const std::vector<bool>& there, const std::string& when) {
    const auto listed = page();
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].path.string() + ", " + when);
      EXPECT_EQ(presence(ids[i]), there[i]);
      ASSERT_TRUE(listed.contains(ids[i]));
      EXPECT_EQ(listed.at(ids[i])["exists_on_disk"], there[i]);
      EXPECT_EQ(listed.at(ids[i])["starred"], true);
      EXPECT_EQ(listed.at(ids[i])["has_note"], true);
      EXPECT_EQ(answer("sample_uses", Json{{"sampleId", ids[i]}}).size(), 0u);
      const auto served = play(ids[i]);
      ASSERT_TRUE(served);
      if (there[i]) EXPECT_EQ(served->body, files[i].bytes);
      else EXPECT_NE(served->status, 206);
    }
  };
  const auto expect_items = [&](const std::vector<bool>& there, const std::string& when) {
    const auto detail = answer("playlist_items", Json{{"id", playlist_id}, {"limit", 100}, {"offset", 0}});
    std::map<std::int64_t, bool> shown;
    for (const auto& item : detail["items"]) shown[item["entity_id"].get<std::int64_t>()] = item["source_exists"].get<bool>();
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].path.string() + ", " + when);
      ASSERT_TRUE(shown.contains(ids[i]));
      EXPECT_EQ(shown.at(ids[i]), there[i]);
    }
  };

  fs::remove(files[first].path);
  fs::rename(drive, r.home / "Drive Away");
  write_samples_set(project / "Three.als", {});
  scan_folder(r.dispatcher, music, true);
  expect_rows({false, true, true, false}, "saved without them");

  fs::remove(files[second].path);
  audio::write_file(files[first].path, files[first].bytes);
  const std::vector<bool> now{true, false, true, false};
  scan_folder(r.dispatcher, music, false);
  expect_rows(now, "an unforced scan");
  scan_folder(r.dispatcher, music, true);
  expect_rows(now, "a forced scan");
  {
    // Started again: a new program's first pass, on a connection of its own.
    const auto catalog = plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
    std::atomic<bool> cancel{false};
    const auto pass = background::run_pass_core_in(r.home / "library.db",
                                                   library::watch::DueWork{library::watch::DueWork::FullSweep{}}, {},
                                                   false, catalog, cancel, std::nullopt, std::nullopt, background::Env{});
    ASSERT_TRUE(pass) << pass.error().message();
    EXPECT_EQ(pass->projects_seen, 3u);
  }
  expect_rows(now, "the first pass after a restart");
  expect_items(now, "listed");
  const auto changes = [&] { return answer("background_status", Json::object())["presences_changed"]; };
  ASSERT_TRUE(r.state->presence_checks->wait_settled(std::chrono::seconds(60)));
  const auto changes_before = changes();

  // The listing answers with what the library knew and has the files looked
  // at after it: once that is done, the background status has moved and the
  // page, listed again, shows the sample there.
  fs::rename(r.home / "Drive Away", drive);
  expect_items(now, "the drive back, listed at once");
  ASSERT_TRUE(r.state->presence_checks->wait_settled(std::chrono::seconds(60)));
  EXPECT_NE(changes(), changes_before);
  expect_items({true, false, true, true}, "the drive back, listed");
  expect_rows({true, false, true, true}, "the drive back, listed");
}
