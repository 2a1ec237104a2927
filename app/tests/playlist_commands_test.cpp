// The playlist commands through the command table: argument refusals, the
// claims that keep copies and edits of one playlist apart, and what each
// command does to the library and the disk.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <latch>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "testing/fake_open.hpp"
#include "library/store/library.hpp"
#include "library/playlists/playlists.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/playlists.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/small_disk.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using dispatch::Answer;
using dispatch::Dispatcher;
using Value = common::json::Value;
namespace fs = std::filesystem;
namespace pl = library::playlists;
namespace pc = commands::playlists;

struct PlaylistCommands : ::testing::Test {
  testing_support::TempDir dir;
  testing_support::ScopedEnv home{"HOME", (dir / "home").string()};
  testing_support::FakeOpen open;
  std::shared_ptr<state::AppState> app = state::AppState::make({dir / "library.db", {}});
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(8, std::chrono::milliseconds(200));
  Dispatcher d{commands::table(), {app, nullptr}, pool};
  fs::path root = dir / "home/Music/Quorvelle/Playlists";
  std::int64_t samples = 0, projects = 0, plugins = 0, presets = 0;

  void SetUp() override {
    auto lib = library::Library::open(app->db_path);
    ASSERT_TRUE(lib) << lib.error().to_string();
    // Sounds by their header: a copy takes audio only.
    const std::string wave("RIFF\0\0\0\0WAVE", 12);
    const auto src = dir.write("src/kick.wav", wave + "kick");
    dir.write("src/snare.wav", wave + "snare");
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (5, 's5', "
                     "'kick.wav', '" + src.string() + "', 1), (9, 's9', 'snare.wav', '" +
                     (dir / "src/snare.wav").string() + "', 1), (7, 's7', 'hat.wav', NULL, 0);"
                     "INSERT INTO plugins(id, dev_identifier, name, format) VALUES (1, 'vst3:synth', 'Synth', 'vst3');"
                     "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES "
                     "(1, '/p/One', 'One', 'ok', 0, '0');");
    const auto make = [&](pl::PlaylistKind k, const char* name, std::vector<std::int64_t> ids) {
      const auto id = pl::create_playlist(*lib, k, name)->id;
      EXPECT_TRUE(pl::add_items(*lib, id, ids));
      return id;
    };
    samples = make(pl::PlaylistKind::sample, "Drums", {5, 9});
    projects = make(pl::PlaylistKind::project, "Sets", {1});
    plugins = make(pl::PlaylistKind::plugin, "Synths", {1});
    presets = make(pl::PlaylistKind::preset, "Keys", {});
  }

  std::future<Answer> start(std::string_view name, const std::string& args) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    EXPECT_TRUE(d.invoke(name, args, {}, [p](Answer a) { p->set_value(std::move(a)); })) << name;
    return f;
  }
  Value json(std::string_view name, const std::string& args, bool ok) {
    const auto a = start(name, args).get();
    EXPECT_EQ(a.ok, ok) << name << " " << args << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Value());
  }
  std::string refusal(std::string_view name, const std::string& args) {
    const auto v = json(name, args, false);
    return v.is_string() ? v.get<std::string>() : v.value("message", "");
  }
  std::string id_args(std::int64_t id, const std::string& more = "") {
    return "{\"id\":" + std::to_string(id) + more + "}";
  }
};

// Holds the first copy's read of kick.wav until released.
struct HeldCopy {
  std::latch entered{1};
  std::latch release{1};
  testing_support::FsHookScope scope{[this] {
    platform::fs::Hooks h;
    h.fail = [this](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
      if (op == platform::fs::Op::OpenRead && p.filename() == "kick.wav") {
        entered.count_down();
        release.wait();
      }
      return std::nullopt;
    };
    return h;
  }()};
};

TEST_F(PlaylistCommands, CopiesAndEditsOfOnePlaylistExcludeEachOther) {
  // B is a second sample playlist.
  const auto b = json("playlist_create", R"({"kind":"samples","name":"B"})", true)["id"].get<std::int64_t>();
  std::future<Answer> copying;
  {
    HeldCopy held;
    copying = start("playlist_sync", id_args(samples));
    held.entered.wait();
    EXPECT_EQ(refusal("playlist_sync", id_args(b)), "Quorvelle is already copying files for a playlist. It'll be a moment.");
    EXPECT_EQ(refusal("playlist_rename", id_args(samples, R"(,"name":"X")")), "Wait for this playlist's copy to finish.");
    EXPECT_EQ(json("playlist_rename", id_args(b, R"(,"name":"B2")"), true)["name"], "B2");
    EXPECT_EQ(json("playlist_add", id_args(samples, R"(,"entityIds":[7])"), true)["added"], 1);
    held.release.count_down();
    const auto done = copying.get();
    ASSERT_TRUE(done.ok) << done.json;
    EXPECT_EQ(common::json::read_strict(done.json)->at("copied"), 2);
    EXPECT_EQ(common::json::read_strict(done.json)->at("cancelled"), false);
  }

  // While A is renamed (held at the move of its folder), A is not copied.
  std::latch entered{1}, release{1};
  platform::fs::Hooks h;
  h.fail = [&](platform::fs::Op op, const fs::path&) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::Rename) {
      entered.count_down();
      release.wait();
    }
    return std::nullopt;
  };
  {
    const testing_support::FsHookScope scope(h);
    auto renaming = start("playlist_rename", id_args(samples, R"(,"name":"Drums 2")"));
    entered.wait();
    EXPECT_EQ(refusal("playlist_sync", id_args(samples)), "This playlist is being changed \u2014 try Copy again in a moment.");
    release.count_down();
    EXPECT_TRUE(renaming.get().ok);
  }
  EXPECT_TRUE(fs::is_directory(root / "Drums 2"));
  EXPECT_TRUE(app->playlist_slots->snapshot().edits.empty());
  EXPECT_FALSE(app->playlist_slots->snapshot().syncing);
}

TEST_F(PlaylistCommands, EditClaimsAreCountedAndAlwaysReleased) {
  auto slots = app->playlist_slots;
  // Two edits of one playlist at once: both admitted, and the copy waits for both.
  std::latch both{2}, release{1};
  const auto held_edit = [&] {
    return std::async(std::launch::async, [&] {
      return pc::while_editing(slots, 4, [&]() -> pc::Result<int> {
        both.count_down();
        release.wait();
        return 1;
      });
    });
  };
  auto first = held_edit();
  auto second = held_edit();
  both.wait();
  EXPECT_FALSE(slots->claim_sync(4));
  release.count_down();
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(second.get(), 1);
  EXPECT_TRUE(slots->claim_sync(4));

  // A value, an error and a throw all give the claim back.
  EXPECT_EQ(pc::while_editing(slots, 4, []() -> pc::Result<int> { return 2; }), 2);
  EXPECT_FALSE(pc::while_editing(slots, 4, []() -> pc::Result<int> { return std::unexpected(AppError::other("x")); }));
  EXPECT_THROW(pc::while_editing(slots, 4, []() -> pc::Result<int> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_TRUE(slots->snapshot().edits.empty());

  // A copy claimed and dropped unrun gives its claim back too.
  const auto table = commands::table();
  const auto sync = std::find_if(table.begin(), table.end(), [](const auto& c) { return c.name == "playlist_sync"; });
  dispatch::Context ctx{app, nullptr, pool};
  dispatch::Args args;
  args.put("id", samples);
  {
    auto body = sync->async(ctx, args);
    ASSERT_TRUE(body);
    EXPECT_EQ(slots->snapshot().syncing, samples);
  }
  EXPECT_FALSE(slots->snapshot().syncing);
}

TEST_F(PlaylistCommands, ArgumentsAreRefusedBeforeAnyWork) {
  EXPECT_EQ(refusal("playlists_list", R"({"kind":"project"})").find("invalid args `kind`"), 0u);
  EXPECT_EQ(refusal("playlist_items", id_args(samples, R"(,"limit":5,"offset":-1)")).find("invalid args `offset`"), 0u);
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(PlaylistCommands, Replies) {
  // Names: 120 two-byte letters fit, 121 do not.
  std::string name;
  for (int i = 0; i < 120; ++i) name += "\u00e9";
  EXPECT_EQ(json("playlist_create", R"({"kind":"samples","name":" )" + name + R"( "})", true)["name"], name);
  EXPECT_EQ(refusal("playlist_create", R"({"kind":"samples","name":")" + name + "\u00e9\"}"),
            "a playlist name can be at most 120 characters");
  // A name that would show a spoofed folder name: line breaks, NUL, a reversal.
  for (const char* spoof : {R"(Kicks\r\nLoops)", R"(Kicks\u0000.wav)", R"(song\u202Eavw.exe)"}) {
    EXPECT_EQ(refusal("playlist_rename", id_args(samples, std::string(R"(,"name":")") + spoof + "\"")),
              "a playlist name cannot hold line breaks, control characters or marks that reverse the text")
        << spoof;
    EXPECT_EQ(refusal("playlist_create", std::string(R"({"kind":"samples","name":")") + spoof + "\"}"),
              "a playlist name cannot hold line breaks, control characters or marks that reverse the text");
  }

  // Items: an unknown id is null and touches nothing; the largest limit pages from the offset.
  EXPECT_TRUE(json("playlist_items", R"({"id":999,"limit":10,"offset":0})", true).is_null());
  const auto page = json("playlist_items", id_args(samples, R"(,"limit":18446744073709551615,"offset":1)"), true);
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["entity_id"], 9);
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(page["playlist"]["pending"], 2);
  EXPECT_FALSE(fs::exists(root));

  // Membership answers every asked id in order, repeats included.
  const auto m = json("playlist_membership", R"({"kind":"samples","entityIds":[5,5,9,7]})", true);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], m[1]);
  EXPECT_EQ(m[0]["entity_id"], 5);
  EXPECT_EQ(m[2]["playlists"], Value::parse(R"([{"id":)" + std::to_string(samples) + R"(,"name":"Drums"}])"));
  EXPECT_EQ(m[3]["playlists"], Value::array());
  EXPECT_EQ(json("playlist_membership", R"({"kind":"samples","entityIds":[]})", true), Value::array());

  // Reveals: only sample playlists; the root is made with its parents.
  EXPECT_EQ(refusal("playlist_reveal", id_args(presets)), "only sample playlists have a folder to reveal");
  EXPECT_EQ(json("playlists_root", "{}", true), Value::parse(R"({"path":")" + root.string() + R"(","exists":false})"));
  EXPECT_FALSE(fs::exists(dir / "home/Music"));
  EXPECT_TRUE(json("playlists_root_reveal", "{}", true).is_null());
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(open.calls(), root.parent_path().string() + "\n---\n");
  EXPECT_EQ(json("playlists_root", "{}", true)["exists"], true);

  // Copy, then delete without the folder: the copies stay.
  EXPECT_EQ(json("playlist_sync", id_args(samples), true)["copied"], 2);
  const auto zeros = Value::parse(R"({"deleted":0,"left_alone":0,"not_found":0})");
  EXPECT_EQ(json("playlist_delete", id_args(samples, R"(,"deleteFolder":false)"), true), zeros);
  EXPECT_TRUE(fs::exists(root / "Drums/kick.wav"));
  EXPECT_TRUE(json("playlist_items", id_args(samples, R"(,"limit":1,"offset":0)"), true).is_null());
  EXPECT_EQ(refusal("playlist_delete", id_args(samples, R"(,"deleteFolder":true)")),
            "no playlist with id " + std::to_string(samples));

  // Other kinds: no folder is touched, removals answer zeros.
  EXPECT_EQ(json("playlist_delete", id_args(projects, R"(,"deleteFolder":true)"), true), zeros);
  EXPECT_EQ(json("playlist_remove", id_args(plugins, R"(,"entityIds":[1])"), true), zeros);
  EXPECT_EQ(json("playlists_list", R"({"kind":"plugins"})", true)[0]["item_count"], 0);
  EXPECT_EQ(refusal("playlist_sync", id_args(plugins)),
            "Only sample playlists copy files. Project and plugin playlists are lists only.");
  EXPECT_EQ(json("playlist_stats", id_args(plugins), true)["plugins"], 0);
}

TEST_F(PlaylistCommands, RemoveAndDeleteClearCopies) {
  EXPECT_EQ(json("playlist_sync", id_args(samples), true)["copied"], 2);
  EXPECT_EQ(json("playlist_remove", id_args(samples, R"(,"entityIds":[5])"), true),
            Value::parse(R"({"deleted":1,"left_alone":0,"not_found":0})"));
  EXPECT_FALSE(fs::exists(root / "Drums/kick.wav"));
  EXPECT_EQ(json("playlist_delete", id_args(samples, R"(,"deleteFolder":true)"), true)["deleted"], 1);
  EXPECT_FALSE(fs::exists(root / "Drums"));
  EXPECT_EQ(json("playlists_list", R"({"kind":"samples"})", true), Value::array());
}

// A sample playlist of rows no set uses, their files on a drive: the even
// rows' files are there, the odd rows' went after the library last looked,
// so every row reads as there.
struct UnusedRows {
  fs::path db, drive;
  std::int64_t playlist = 0;
  int rows = 6;

  UnusedRows(fs::path library, fs::path on) : db(std::move(library)), drive(std::move(on)) {
    auto lib = library::Library::open(db);
    EXPECT_TRUE(lib) << lib.error().to_string();
    std::vector<std::int64_t> ids;
    SQLite::Statement ins(lib->conn(),
                          "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, "
                          "?3, ?4, 1)");
    for (int n = 1; n <= rows; ++n) {
      const auto file = path(n);
      fs::create_directories(file.parent_path());
      if (n % 2 == 0) std::ofstream(file) << std::string("RIFF\0\0\0\0WAVE", 12) << n;
      ins.reset();
      ins.bind(1, n);
      ins.bind(2, "u" + std::to_string(n));
      ins.bind(3, file.filename().string());
      ins.bind(4, file.string());
      ins.exec();
      ids.push_back(n);
    }
    playlist = pl::create_playlist(*lib, pl::PlaylistKind::sample, "Found")->id;
    EXPECT_TRUE(pl::add_items(*lib, playlist, ids));
  }
  fs::path path(int n) const { return drive / ("Pack " + std::to_string(n % 3)) / ("hit " + std::to_string(n) + ".wav"); }
  std::string args(int offset) const {
    return "{\"id\":" + std::to_string(playlist) + ",\"limit\":2,\"offset\":" + std::to_string(offset) + "}";
  }
};

// One listing through the command table, waited for within a bound: a page
// that does not answer in it fails the test instead of hanging it.
struct Lister {
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(8, std::chrono::milliseconds(200));
  Dispatcher d{commands::table(), {app, nullptr}, pool};

  // Each row's presence as the pages show it, by id, and its copy's state
  // into `copies` when given; none when a page did not answer.
  std::optional<std::map<std::int64_t, bool>> pages(const UnusedRows& rows,
                                                    std::map<std::int64_t, std::string>* copies = nullptr) {
    std::map<std::int64_t, bool> shown;
    for (int offset = 0; offset < rows.rows; offset += 2) {
      auto p = std::make_shared<std::promise<Answer>>();
      auto f = p->get_future();
      EXPECT_TRUE(d.invoke("playlist_items", rows.args(offset), {}, [p](Answer a) { p->set_value(std::move(a)); }));
      if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the page at " << offset << " did not answer";
        return std::nullopt;
      }
      const auto a = f.get();
      EXPECT_TRUE(a.ok) << a.json;
      const auto v = common::json::read_strict(a.json).value_or(Value());
      if (!v.is_object() || !v.contains("items")) continue;
      for (const auto& item : v["items"]) {
        const auto id = item["entity_id"].get<std::int64_t>();
        shown[id] = item["source_exists"].get<bool>();
        if (copies) (*copies)[id] = item["copy_status"].is_string() ? item["copy_status"].get<std::string>() : "";
      }
    }
    return shown;
  }
  // Lists every page, then waits for the look at their files to end.
  std::optional<std::map<std::int64_t, bool>> pages_then_settle(const UnusedRows& rows) {
    auto shown = pages(rows);
    EXPECT_TRUE(app->presence_checks->wait_settled(std::chrono::seconds(60)));
    return shown;
  }
  bool call(std::string_view name, const std::string& args) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    EXPECT_TRUE(d.invoke(name, args, {}, [p](Answer a) { p->set_value(std::move(a)); }));
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return false;
    const auto a = f.get();
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return a.ok;
  }
  std::int64_t presences_changed() {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    EXPECT_TRUE(d.invoke("background_status", "{}", {}, [p](Answer a) { p->set_value(std::move(a)); }));
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return -1;
    return common::json::read_strict(f.get().json).value_or(Value())["presences_changed"].get<std::int64_t>();
  }
};

std::map<std::int64_t, bool> every_row(const UnusedRows& rows, bool there) {
  std::map<std::int64_t, bool> out;
  for (int n = 1; n <= rows.rows; ++n) out[n] = there;
  return out;
}
std::map<std::int64_t, bool> as_on_disk(const UnusedRows& rows) {
  std::map<std::int64_t, bool> out;
  for (int n = 1; n <= rows.rows; ++n) out[n] = fs::exists(rows.path(n));
  return out;
}

// Lookups under one folder wait until the gate opens (or a minute passes,
// so that no test hangs on it), as a drive that stopped answering does.
struct HungDrive {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int inside = 0;
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  testing_support::FsHookScope hooks;

  explicit HungDrive(const fs::path& drive) : hooks(hang_under(drive, gate)) {}
  ~HungDrive() { let_go(); }
  static platform::fs::Hooks hang_under(const fs::path& drive, std::shared_ptr<Gate> gate) {
    platform::fs::Hooks h;
    h.fail = [gate, prefix = drive.string() + "/"](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
      if (!p.native().starts_with(prefix)) return std::nullopt;
      std::unique_lock l(gate->m);
      ++gate->inside;
      gate->cv.notify_all();
      gate->cv.wait_for(l, std::chrono::minutes(1), [&] { return gate->open; });
      --gate->inside;
      gate->cv.notify_all();
      return std::nullopt;
    };
    return h;
  }
  // Waits until a lookup is held at the gate; answers whether one was.
  bool held() {
    std::unique_lock l(gate->m);
    return gate->cv.wait_for(l, std::chrono::seconds(30), [&] { return gate->inside > 0; });
  }
  void hang() {
    std::lock_guard l(gate->m);
    gate->open = false;
  }
  // Opens the gate and waits until every lookup held at it went on.
  void let_go() {
    std::unique_lock l(gate->m);
    gate->open = true;
    gate->cv.notify_all();
    gate->cv.wait_for(l, std::chrono::seconds(30), [&] { return gate->inside == 0; });
  }
};

// A drive that stops answering holds neither a page nor the quit, whether it
// holds the rows' files or the playlist's folder of copies: every page
// answers with the presences and copies last recorded, the look at the files
// gives up at its bound, and the next listing once the drive answers again
// makes every row read what its file and its copy are, the page told through
// the background status. A quit while a look waits on the hung drive cuts it
// short.
TEST(PlaylistListing, AHungDriveHoldsNeitherThePageNorTheQuit) {
  struct Case {
    const char* hangs;
    bool copies;  // the folder of copies hangs, the rows' files all there
  };
  for (const Case c : {Case{"the rows' drive", false}, Case{"the folder of copies", true}}) {
    SCOPED_TRACE(c.hangs);
    testing_support::TempDir dir;
    testing_support::ScopedEnv home{"HOME", (dir / "home").string()};
    const UnusedRows rows(dir / "library.db", dir / "Drive");
    Lister l{state::AppState::make({rows.db, {}})};
    const auto copies = dir / "home/Music/Quorvelle/Playlists/Found";
    const auto copy_of = [&](int n) { return copies / rows.path(n).filename(); };
    std::map<std::int64_t, std::string> before, after;
    if (c.copies) {
      for (int n = 1; n <= rows.rows; n += 2) std::ofstream(rows.path(n)) << "RIFF";
      ASSERT_TRUE(l.call("playlist_sync", "{\"id\":" + std::to_string(rows.playlist) + "}"));
      for (int n = 1; n <= rows.rows; ++n) before[n] = after[n] = "copied";
      // One copy went and one was changed since the copy run.
      ASSERT_TRUE(fs::remove(copy_of(2)));
      std::ofstream(copy_of(4), std::ios::app) << "edited";
      after[2] = "pending";
      after[4] = "orphaned";
    } else {
      for (int n = 1; n <= rows.rows; ++n) before[n] = after[n] = "pending";
    }
    HungDrive drive(c.copies ? copies : rows.drive);
    std::map<std::int64_t, std::string> shown_copies;

    EXPECT_EQ(l.pages(rows, &shown_copies), every_row(rows, true));
    EXPECT_EQ(shown_copies, before);
    EXPECT_TRUE(drive.held());
    EXPECT_TRUE(l.app->presence_checks->wait_settled(std::chrono::seconds(60)));
    EXPECT_EQ(l.pages(rows, &shown_copies), every_row(rows, true));
    EXPECT_EQ(shown_copies, before);
    EXPECT_EQ(l.presences_changed(), 0);

    drive.let_go();
    EXPECT_TRUE(l.app->presence_checks->wait_settled(std::chrono::seconds(60)));
    // The lookup the drive held may still be finishing on a busy machine (a
    // look waits for it within its own bound): a few listings at most.
    std::optional<std::map<std::int64_t, bool>> shown;
    for (int i = 0; i < 5 && (shown != as_on_disk(rows) || shown_copies != after); ++i) {
      l.pages_then_settle(rows);
      shown = l.pages(rows, &shown_copies);
    }
    EXPECT_EQ(shown, as_on_disk(rows));
    EXPECT_EQ(shown_copies, after);
    EXPECT_GE(l.presences_changed(), 1);

    // A file comes back (or a copy is changed) while the drive hangs again,
    // and the program quits.
    if (c.copies) std::ofstream(copy_of(6), std::ios::app) << "edited";
    else std::ofstream(rows.path(1)) << "RIFF";
    drive.hang();
    const auto last = l.pages(rows, &shown_copies);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->at(1), c.copies);
    EXPECT_EQ(shown_copies, after);
    EXPECT_TRUE(drive.held());
    EXPECT_TRUE(l.app->presence_checks->stop(std::chrono::seconds(30)));
    drive.let_go();
  }
}

// On a full disk every page still answers, with the presences last known,
// also when a copy in the playlist's folder went; once there is room the
// next listing records what the files are.
TEST(PlaylistListing, EveryPageAnswersOnAFullDisk) {
  testing_support::SmallDisk disk;
  QUORVELLE_NEED_SMALL_DISK(disk);
  testing_support::TempDir dir;
  testing_support::ScopedEnv home{"HOME", (dir / "home").string()};
  const UnusedRows rows(disk.root() / "library.db", dir / "Drive");
  Lister l{state::AppState::make({rows.db, {}})};
  // Open throughout, as the program's own reader is: the library's log stays.
  auto reader = library::Library::open(rows.db);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(l.call("playlist_sync", "{\"id\":" + std::to_string(rows.playlist) + "}"));
  const auto copies = dir / "home/Music/Quorvelle/Playlists/Found";
  ASSERT_TRUE(fs::remove(copies / rows.path(2).filename()));
  disk.start_filling();
  disk.wait_filled();

  EXPECT_EQ(l.pages_then_settle(rows), every_row(rows, true));
  EXPECT_EQ(l.pages(rows), every_row(rows, true));

  disk.make_room();
  l.pages_then_settle(rows);
  EXPECT_EQ(l.pages(rows), as_on_disk(rows));
}

}  // namespace
