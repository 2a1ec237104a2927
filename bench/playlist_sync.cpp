// What copying a sample playlist into its folder costs next to a bare `cp`
// of the same files: 2,000 sounds of mixed one-shot and loop sizes, about
// 500 MB, each copied into an empty folder on one file system. The copy pays
// for a flush per file, which `cp` skips. Prints one JSON line.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "library/playlists/playlists.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace pl = library::playlists;

constexpr int kFiles = 2000;

// Every third sound is a loop of about 600 KB; the rest are one-shots of about 100 KB.
std::size_t size_of(int n) { return n % 3 == 0 ? 600'000 + (n % 7) * 4096 : 100'000 + (n % 11) * 1024; }

}  // namespace

int main() {
  testing_support::TempDir dir;
  auto lib = library::Library::open(dir / "library.db");
  if (!lib) {
    std::fprintf(stderr, "open failed: %s\n", lib.error().to_string().c_str());
    return 1;
  }
  std::string content(700'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::uint64_t bytes = 0;
  const auto playlist = pl::create_playlist(*lib, pl::PlaylistKind::sample, "Bench");
  if (!playlist) return 1;
  {
    SQLite::Transaction tx(lib->conn());
    SQLite::Statement ins(lib->conn(),
                          "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, "
                          "?3, ?4, 1)");
    std::vector<std::int64_t> ids;
    for (int n = 1; n <= kFiles; ++n) {
      const std::string name = (n % 3 == 0 ? "loop " : "hit ") + std::to_string(n) + ".wav";
      // Only audio is copied: each file is a WAV of 16-bit stereo frames.
      const auto path =
          dir.write("src/" + name, testing_support::audio::wav_file(1, 16, 44100, 2, content.substr(0, size_of(n) - 44)));
      bytes += size_of(n);
      ins.bind(1, n);
      ins.bind(2, "s" + std::to_string(n));
      ins.bind(3, name);
      ins.bind(4, path.string());
      ins.exec();
      ins.reset();
      ids.push_back(n);
    }
    tx.commit();
    if (!pl::add_items(*lib, playlist->id, ids)) return 1;
  }

  const std::atomic<bool> stop{false};
  auto start = Clock::now();
  const auto summary = pl::sync_playlist(*lib, playlist->id, dir / "root", stop);
  const double sync_s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!summary || summary->copied != static_cast<std::uint64_t>(kFiles)) {
    std::fprintf(stderr, "sync failed\n");
    return 1;
  }

  dir.mkdir("plain");
  const std::string cp = "cp -p -- '" + (dir / "src").string() + "'/* '" + (dir / "plain").string() + "'/";
  start = Clock::now();
  if (std::system(cp.c_str()) != 0) return 1;
  const double copy_s = std::chrono::duration<double>(Clock::now() - start).count();

  std::printf("{\"case\":\"playlist_sync\",\"files\":%d,\"bytes\":%llu,\"sync_s\":%.3f,\"copy_s\":%.3f,\"ratio\":%.2f}\n",
              kFiles, static_cast<unsigned long long>(bytes), sync_s, copy_s, sync_s / copy_s);
  return 0;
}
