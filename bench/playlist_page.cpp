// A page of a sample playlist as the interface asks for it ("playlist_items"
// through the command table, 50 rows), when the playlist's 300 rows are
// samples no set uses any more and their files lie on a drive whose every
// lookup takes 0, 2, 10 or 50 ms (injected into the file layer), against the
// bare read of the same page (`list_items`) on the same library in the same
// run. Half the files are there and half are gone; those there were copied
// into the playlist's folder, which lies on a slow drive of its own in the
// second round.
//
//   playlist_page [pages]
//
// One JSON line per slow drive (`slow`: the rows' files or the folder of
// copies) and lookup time: the median page (`page_ms`), the bare read's
// median (`bare_ms`) and their ratio; the goal is that a slow drive does not
// slow the page at all (the ratio near that of 0 ms).
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "library/playlists/playlists.hpp"
#include "library/store/library.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace pl = library::playlists;

constexpr int kRows = 300;
constexpr int kPage = 50;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every lookup under `drive` waits `delay` first, as a slow drive answers.
void slow_drive(const fs::path& drive, std::chrono::milliseconds delay) {
  if (delay.count() == 0) {
    platform::fs::set_hooks_for_tests({});
    return;
  }
  platform::fs::Hooks h;
  const std::string prefix = drive.string() + "/";
  h.fail = [prefix, delay](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
    if (p.native().starts_with(prefix)) std::this_thread::sleep_for(delay);
    return std::nullopt;
  };
  platform::fs::set_hooks_for_tests(std::move(h));
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  testing_support::TempDir dir;
  const fs::path drive = dir / "Drive";
  std::int64_t playlist_id = 0;
  {
    auto lib = library::Library::open(dir / "library.db");
    if (!lib) {
      std::fprintf(stderr, "open failed: %s\n", lib.error().to_string().c_str());
      return 1;
    }
    const auto playlist = pl::create_playlist(*lib, pl::PlaylistKind::sample, "Bench");
    if (!playlist) return 1;
    playlist_id = playlist->id;
    std::vector<std::int64_t> ids;
    {
      SQLite::Transaction tx(lib->conn());
      SQLite::Statement ins(lib->conn(),
                            "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, "
                            "?2, ?3, ?4, 1)");
      for (int n = 1; n <= kRows; ++n) {
        const std::string name = "hit " + std::to_string(n) + ".wav";
        const fs::path path = drive / ("Pack " + std::to_string(n % 12)) / name;
        if (n % 2 == 0)
          dir.write(path.lexically_relative(dir.path()).string(), std::string("RIFF\0\0\0\0WAVE", 12) + name);
        ins.bind(1, n);
        ins.bind(2, "s" + std::to_string(n));
        ins.bind(3, name);
        ins.bind(4, path.string());
        ins.exec();
        ins.reset();
        ids.push_back(n);
      }
      tx.commit();
    }
    if (!pl::add_items(*lib, playlist_id, ids)) return 1;
    const std::atomic<bool> never{false};
    const auto copied = pl::sync_playlist(*lib, playlist_id, dir / "Playlists", never);
    if (!copied || copied->copied != kRows / 2) {
      std::fprintf(stderr, "the copy run did not copy every file there\n");
      return 1;
    }
  }
  const fs::path copies = dir / "Playlists/Bench";

  auto app = state::AppState::make({dir / "library.db", {}});
  auto pool = std::make_shared<BlockingPool>(8, std::chrono::milliseconds(200));
  dispatch::Dispatcher dispatcher{commands::table(), {app, nullptr}, pool};
  const auto page = [&](int offset) {
    std::promise<dispatch::Answer> answered;
    auto f = answered.get_future();
    const std::string args = "{\"id\":" + std::to_string(playlist_id) + ",\"limit\":" + std::to_string(kPage) +
                             ",\"offset\":" + std::to_string(offset) + "}";
    dispatcher.invoke("playlist_items", args, {}, [&](dispatch::Answer a) { answered.set_value(std::move(a)); });
    const auto a = f.get();
    if (!a.ok) std::fprintf(stderr, "playlist_items refused: %s\n", a.json.c_str());
    return a.ok;
  };
  auto bare_lib = library::Library::open(dir / "library.db");
  if (!bare_lib) return 1;

  for (const bool slow_copies : {false, true}) {
    for (const int delay_ms : {0, 2, 10, 50}) {
      slow_drive(slow_copies ? copies : drive, std::chrono::milliseconds(delay_ms));
      std::vector<double> page_ms, bare_ms;
      for (int i = 0; i < pages; ++i) {
        const int offset = (i % (kRows / kPage)) * kPage;
        auto start = Clock::now();
        if (!page(offset)) return 1;
        page_ms.push_back(ms_since(start));
        start = Clock::now();
        if (!pl::list_items(*bare_lib, playlist_id, kPage, static_cast<std::uint64_t>(offset))) return 1;
        bare_ms.push_back(ms_since(start));
      }
      const double p = median(page_ms), b = median(bare_ms);
      std::printf("{\"case\":\"playlist_page\",\"slow\":\"%s\",\"rows\":%d,\"copies\":%d,\"page_rows\":%d,"
                  "\"lookup_ms\":%d,\"pages\":%d,\"page_ms\":%.3f,\"slowest_page_ms\":%.3f,\"bare_ms\":%.3f,"
                  "\"ratio\":%.2f}\n",
                  slow_copies ? "copies" : "rows", kRows, kRows / 2, kPage, delay_ms, pages, p,
                  *std::max_element(page_ms.begin(), page_ms.end()), b, p / b);
      std::fflush(stdout);
    }
  }
  // Checks a slow drive still holds may outlive the run: end without the
  // destructors of static objects they could still be using.
  std::error_code ec;
  fs::remove_all(dir.path(), ec);
  std::fflush(nullptr);
  ::_exit(0);
}
