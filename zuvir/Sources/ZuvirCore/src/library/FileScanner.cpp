#include "ZuvirCore/FileScanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "text/IdPath.hpp"
#include "runtime/Parallel.hpp"
#include "ZuvirPlatform/Dataless.hpp"
#include "ZuvirPlatform/FileOps.hpp"
#include "ZuvirPlatform/Packages.hpp"

namespace ZuvirCore {

namespace fs = std::filesystem;

namespace {

// Folders at this enumeration level (1 = directly in the root) or deeper are
// not entered; files there are still found.
constexpr int kDeepestEnteredLevel = 14;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The path with "." and ".." resolved and no trailing "/" (a lone "/" stays).
std::string standardized(const fs::path& path) {
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// The name without its last extension ("a.b.adv" → "a.b").
std::string stem(std::string_view name) {
  const auto ext = IdPath::extension(name);
  return std::string(ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1));
}

// The lower-case extension of a file name; ASCII ones (nearly all) are
// lowered into `buffer` without an allocation.
std::string_view lowerExtension(std::string_view name, std::string& buffer) {
  const std::string_view ext = IdPath::extension(name);
  if (ext.size() > 16 || std::any_of(ext.begin(), ext.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    buffer = IdPath::lower(ext);
    return buffer;
  }
  buffer.assign(ext);
  for (char& c : buffer)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return buffer;
}

// One folder's share of a walk: what every file in it has in common, the
// files it holds in the order the system lists them, and its subfolders,
// each with the number of files listed before it.
struct Folder {
  const FileScanner::Root* root;
  std::string path;              // with a trailing "/"
  std::string relative;          // below the root, "a/b/"; empty for the root
  std::string display;           // "a / b"
  std::optional<ItemRole> role;  // of the deepest role folder so far
  int depth = 0;                 // of the entries in it: 0 directly in the root
  std::vector<FileScanner::Found> files;
  // When the walk reads headers: one per file, in step with `files`.
  std::vector<std::optional<PresetFileReader::Stamp>> stamps;
  // The same keyed by id, for a walk whose stamps go straight into one map.
  PresetFileReader::Stamps keyed;
  std::vector<std::pair<std::size_t, std::unique_ptr<Folder>>> inner;
};

using Stamp = PresetFileReader::Stamp;

// The status and header stamp of a preset file just listed in the open
// folder `dir`. A file the listing calls regular that has no cached stamp is
// opened at once and its status taken from the open file: one look-up of
// its name instead of two, relative to the folder instead of through every
// folder above it. A cached file gets its status query first, so an
// unchanged one is not opened at all, and so does anything the listing does
// not call a regular file (links, unknown types), so no special file is
// ever opened. On this platform opening a file fetches nothing; a
// placeholder is turned away by its status before a byte is read.
std::optional<Stamp> readListed(int dir, const dirent& entry, std::string_view ext, const PresetFileReader::Stamps& cache,
                                FileScanner::Found& found) {
  auto& ops = ZuvirPlatform::FileOps::current();
  const auto at = cache.empty() ? cache.end() : cache.find(found.item.id);
  const Stamp* cached = at == cache.end() ? nullptr : &at->second;
  // Not blocking on a pipe, should one stand where the file was.
  constexpr int openFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  int file = -1;
  bool refused = false;
  struct stat st{};
  if (!cached && entry.d_type == DT_REG) {
    file = ops.openat(dir, entry.d_name, openFlags);
    refused = file < 0;
    if (file >= 0 && ops.fstat(file, &st) != 0) {
      ops.close(file);
      file = -1;
    }
  }
  if (file < 0 && ops.fstatat(dir, entry.d_name, &st, 0) != 0) return std::nullopt;
  const auto done = [&](std::optional<Stamp> stamp) {
    if (file >= 0) ops.close(file);
    return stamp;
  };
  if (!S_ISREG(st.st_mode)) return done(std::nullopt);
  found.item.size = static_cast<std::int64_t>(st.st_size);
  if (ZuvirPlatform::Dataless::isDataless(found.url, st)) return done(std::nullopt);
  const double mtime = PresetFileReader::timeOf(st);
  found.mtime = mtime;
  if (cached && cached->mtime == mtime && cached->size == st.st_size) return done(*cached);
  if (file < 0 && !refused) file = ops.openat(dir, entry.d_name, openFlags);
  if (file < 0) return std::nullopt;
  return done(Stamp{mtime, static_cast<std::int64_t>(st.st_size), PresetFileReader::header(file, st.st_size, ext)});
}

// Presets name their device or plug-in, racks their kind, in their first
// bytes; Max devices are not read.
bool hasHeader(ItemKind kind) { return kind == ItemKind::preset || kind == ItemKind::rack; }

// Lists one folder: its files become items, its subfolders are handed to
// `enter` to be listed in turn (by any thread). Names come from the listing
// and sizes from status queries relative to the open folder. With a cache,
// each preset's and rack's header stamp is read too, while the folder is open.
void list(Folder& folder, const PresetFileReader::Stamps* cache, const std::function<void(Folder&)>& enter) {
  const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;  // unreadable (or no longer a folder): passed over
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return;
  }
  const auto& kinds = FileScanner::kinds();
  const auto& skip = FileScanner::skipFolders();
  const auto& roles = FileScanner::roleFolders();
  auto& ops = ZuvirPlatform::FileOps::current();
  const FileScanner::Root& root = *folder.root;
  using Found = FileScanner::Found;
  std::string extBuffer;
  // A folder's files are gathered in the thread's own lists, which keep
  // their room from folder to folder, and moved into lists of the right
  // size once the folder is listed: growing a list per folder would copy it
  // and free the old room again and again.
  thread_local std::vector<Found> files;
  thread_local std::vector<std::optional<Stamp>> stamps;
  files.clear();
  stamps.clear();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;  // also "." and ".."

    // The listing's own file type where it gives one.
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      isFolder = ops.fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder) {
      // Packages look like one file to the user; their contents are theirs.
      if (ZuvirPlatform::Packages::isPackageName(name) || skip.contains(IdPath::lower(name)) ||
          folder.depth + 1 > kDeepestEnteredLevel)
        continue;
      auto inner = std::make_unique<Folder>();
      inner->root = folder.root;
      inner->path.append(folder.path).append(name).push_back('/');
      inner->relative.append(folder.relative).append(name).push_back('/');
      inner->display = folder.display;
      if (!inner->display.empty()) inner->display += " / ";
      inner->display += name;
      inner->role = folder.role;
      if (const auto role = roles.find(IdPath::lower(name)); role != roles.end()) inner->role = role->second;
      inner->depth = folder.depth + 1;
      Folder& entered = *inner;
      folder.inner.emplace_back(files.size(), std::move(inner));
      enter(entered);
      continue;
    }

    const auto kind = kinds.find(lowerExtension(name, extBuffer));
    if (kind == kinds.end()) continue;
    Found& found = files.emplace_back();
    LaunchItem& item = found.item;
    item.id.reserve(root.idPrefix.size() + 1 + folder.relative.size() + name.size());
    item.id.append(root.idPrefix).append("/").append(folder.relative).append(name);
    item.name = stem(name);
    item.kind = kind->second;
    item.source = root.source;
    item.folder = folder.display;
    item.role = folder.role;
    std::string url;
    url.reserve(folder.path.size() + name.size());
    url.append(folder.path).append(name);
    found.url = std::move(url);
    if (cache) {
      const bool read = hasHeader(item.kind);
      stamps.push_back(read ? readListed(fd, *entry, extBuffer, *cache, found) : std::nullopt);
      if (read) continue;
    }
    // One status query, relative to the open folder, gives the size and what
    // a cached header is checked against; links are followed as a reader would.
    struct stat st{};
    if (ops.fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
      item.size = static_cast<std::int64_t>(st.st_size);
      if (!ZuvirPlatform::Dataless::isDataless(found.url, st)) found.mtime = PresetFileReader::timeOf(st);
    }
  }
  ::closedir(listing);
  folder.files.reserve(files.size());
  std::move(files.begin(), files.end(), std::back_inserter(folder.files));
  files.clear();
  folder.stamps.reserve(stamps.size());
  std::move(stamps.begin(), stamps.end(), std::back_inserter(folder.stamps));
  stamps.clear();
}

// Fills a stamps map from the folders as the walk finishes them, so the
// map is ready about when the walk ends instead of being built after it.
// The thread that listed a folder puts its stamps into a small map of the
// folder's own, where the copies of the ids and the map's entries are made;
// moving those entries into the whole map allocates nothing (a merge). That
// is done by whichever listing thread finds the whole map free, for every
// folder waiting, so no thread waits for it and none is woken for it. Only
// for walks whose ids are all different: the map then holds the same
// whatever order the folders come in.
class StampCollector {
 public:
  explicit StampCollector(PresetFileReader::Stamps& into) : into_(into) {}
  StampCollector(const StampCollector&) = delete;
  StampCollector& operator=(const StampCollector&) = delete;

  // Called by the thread that listed the folder, once it is listed.
  void add(Folder& folder) {
    for (std::size_t i = 0; i < folder.stamps.size(); ++i)
      if (auto& stamp = folder.stamps[i])
        folder.keyed.emplace_hint(folder.keyed.end(), folder.files[i].item.id, std::move(*stamp));
    std::vector<std::optional<Stamp>>().swap(folder.stamps);
    {
      std::lock_guard lock(readyMutex_);
      ready_.push_back(&folder);
    }
    std::unique_lock merging(mapMutex_, std::try_to_lock);
    if (merging) mergeReady();
  }

  // Once the walk is over: every folder added is in the map.
  void finish() {
    std::lock_guard merging(mapMutex_);
    mergeReady();
  }

 private:
  // With the map's lock held.
  void mergeReady() {
    std::vector<Folder*> batch;
    for (;;) {
      {
        std::lock_guard lock(readyMutex_);
        if (ready_.empty()) return;
        batch.swap(ready_);
      }
      for (Folder* folder : batch) into_.merge(folder->keyed);
      batch.clear();
    }
  }

  PresetFileReader::Stamps& into_;
  std::mutex mapMutex_;    // held while merging into the map
  std::mutex readyMutex_;  // guards ready_
  std::vector<Folder*> ready_;
};

// A run of a folder's files that stand together in the walk's order, and
// where in the whole list they go.
struct Run {
  Folder* folder;
  std::size_t from, to;  // in the folder's files
  std::size_t at;        // in the whole list
};

// The runs of a folder and its subfolders, depth first: the folder's files
// with each subfolder's in its place. `next` is where the first one goes;
// every folder is added to `folders`.
void runs(Folder& folder, std::size_t& next, std::vector<Run>& out, std::vector<Folder*>& folders) {
  folders.push_back(&folder);
  std::size_t i = 0;
  for (auto inner = folder.inner.begin();; ++inner) {
    const std::size_t end = inner == folder.inner.end() ? folder.files.size() : inner->first;
    if (end > i) {
      out.push_back({&folder, i, end, next});
      next += end - i;
      i = end;
    }
    if (inner == folder.inner.end()) break;
    runs(*inner->second, next, out, folders);
  }
}

// Lists the folders on a few threads: a folder is listed by whichever
// thread is free, and each folder keeps its own results, so the outcome
// does not depend on which thread listed what. `listed`, when given, is
// called with each folder once it is listed (it is not written to again).
void listAll(std::vector<Folder*> start, const PresetFileReader::Stamps* cache,
             const std::function<void(Folder&)>& listed) {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Folder*> waiting(start.begin(), start.end());
  int busy = 0;
  const std::function<void(Folder&)> enter = [&](Folder& folder) {
    {
      std::lock_guard lock(mutex);
      waiting.push_back(&folder);
    }
    changed.notify_one();
  };
  const auto work = [&] {
    // Per thread: walking must never make the system fetch a cloud placeholder.
    const ZuvirPlatform::Dataless::NoDownloadGuard guard;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !waiting.empty() || busy == 0; });
      if (waiting.empty()) break;  // nothing left and nobody listing
      Folder* folder = waiting.front();
      waiting.pop_front();
      ++busy;
      lock.unlock();
      list(*folder, cache, enter);
      if (listed) listed(*folder);
      lock.lock();
      --busy;
      if (busy == 0 && waiting.empty()) changed.notify_all();
    }
  };
  // Each folder's files are opened and closed by the thread that lists it.
  const unsigned threads = Parallel::cores();
  Parallel::runOpeningFiles(threads, [&](std::size_t) { work(); }, threads);
}

}  // namespace

const std::map<std::string, ItemKind, std::less<>>& FileScanner::kinds() {
  static const std::map<std::string, ItemKind, std::less<>> table = {
      {"adg", ItemKind::rack},         {"adv", ItemKind::preset}, {"amxd", ItemKind::max},
      {"aupreset", ItemKind::preset},  {"vstpreset", ItemKind::preset},
      {"fxp", ItemKind::preset},       {"fxb", ItemKind::preset},
  };
  return table;
}

const std::set<std::string, std::less<>>& FileScanner::skipFolders() {
  static const std::set<std::string, std::less<>> table = {
      "samples", "clips",    "recorded",  "recordings",  "imported", "backup",     "grooves",
      "lessons", "templates", "ableton project info", "ableton folder info", "remote scripts",
      "sets",    "defaults", "audio files", "one shots", "loops",    "stems",      "midi files",
      "midi",    "samples & loops",
  };
  return table;
}

const std::map<std::string, ItemRole, std::less<>>& FileScanner::roleFolders() {
  static const std::map<std::string, ItemRole, std::less<>> table = {
      {"instruments", ItemRole::instrument},     {"instrument rack", ItemRole::instrument},
      {"drums", ItemRole::instrument},           {"drum rack", ItemRole::instrument},
      {"max instrument", ItemRole::instrument},  {"drum hits", ItemRole::instrument},
      {"audio effects", ItemRole::effect},       {"audio effect rack", ItemRole::effect},
      {"max audio effect", ItemRole::effect},    {"midi effects", ItemRole::midi},
      {"midi effect rack", ItemRole::midi},      {"max midi effect", ItemRole::midi},
  };
  return table;
}

const std::vector<std::string>& FileScanner::guardedFolders() {
  static const std::vector<std::string> table = {"Desktop", "Documents", "Downloads"};
  return table;
}

std::optional<ItemRole> FileScanner::role(const std::vector<std::string>& folders) {
  const auto& table = roleFolders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (const auto found = table.find(IdPath::lower(*it)); found != table.end()) return found->second;
  return std::nullopt;
}

std::vector<FileScanner::Root> FileScanner::roots(const LiveLibraryInfo& info, bool packs, bool places) {
  std::vector<Root> out;
  if (const auto library = info.userLibrary()) out.push_back({"user_library", *library, "User Library"});
  if (packs)
    for (const auto& pack : info.packs) out.push_back({"packs/" + pack.name, pack.path, "Packs"});
  if (places)
    for (const auto& place : info.places) out.push_back({"places/" + place.name, place.path, "Places"});
  return out;
}

FileScanner::Split FileScanner::splitRoots(const std::vector<Root>& roots, std::string_view home) {
  std::vector<std::string> guarded;
  for (const auto& name : guardedFolders()) guarded.push_back(standardized(fs::path(home) / name));
  Split out;
  for (const auto& root : roots) {
    const std::string path = standardized(root.url);
    bool slow = path == "/Volumes" || startsWith(path, "/Volumes/");
    for (const auto& g : guarded)
      slow = slow || path == g || startsWith(path, withSlash(g)) || startsWith(g, withSlash(path));
    (slow ? out.slow : out.open).push_back(root);
  }
  return out;
}

std::vector<LaunchItem> FileScanner::items(const std::vector<LaunchItem>& items, const std::vector<Root>& roots) {
  std::vector<std::string> prefixes;
  for (const auto& root : roots) prefixes.push_back(root.idPrefix + "/");
  std::vector<LaunchItem> out;
  for (const auto& item : items)
    for (const auto& prefix : prefixes)
      if (startsWith(item.id, prefix)) {
        out.push_back(item);
        break;
      }
  return out;
}

namespace {

// The walk behind scanFiles and scanWithHeaders: the found files and, with a
// cache, each one's stamp (none for files that are not read), or with
// `collected` set, the stamps put straight into the map the walk was given.
struct Walked {
  std::vector<FileScanner::Found> found;
  std::vector<std::optional<Stamp>> stamps;
  bool collected = false;
};

// With a cache and `into`, the stamps of a walk whose ids cannot repeat go
// into `into` while the walk runs.
Walked walk(const std::vector<FileScanner::Root>& roots, const PresetFileReader::Stamps* cache,
            PresetFileReader::Stamps* into = nullptr) {
  // Ids are the root's prefix and the path below it, so one root never
  // repeats an id; only roots whose prefixes meet can.
  bool overlap = false;
  for (std::size_t a = 0; a < roots.size() && !overlap; ++a)
    for (std::size_t b = a + 1; b < roots.size() && !overlap; ++b) {
      const std::string x = roots[a].idPrefix + "/", y = roots[b].idPrefix + "/";
      overlap = startsWith(x, y) || startsWith(y, x);
    }
  std::vector<std::unique_ptr<Folder>> tops;
  std::vector<Folder*> start;
  for (const auto& root : roots) {
    std::error_code ec;
    const fs::path base = fs::canonical(root.url, ec);
    if (ec) continue;
    auto top = std::make_unique<Folder>();
    top->root = &root;
    top->path = withSlash(base.string());
    start.push_back(top.get());
    tops.push_back(std::move(top));
  }
  Walked all;
  if (cache && into && !overlap) {
    StampCollector collector(*into);
    listAll(start, cache, [&collector](Folder& folder) { collector.add(folder); });
    collector.finish();
    all.collected = true;
  } else {
    listAll(start, cache, {});
  }

  // Every file's place is known from the folders' counts alone, so the
  // files are moved into the list on several threads.
  std::vector<Run> order;
  std::vector<Folder*> folders;
  std::size_t total = 0;
  for (const auto& top : tops) runs(*top, total, order, folders);
  const bool keepStamps = cache && !all.collected;
  all.found.resize(total);
  if (keepStamps) all.stamps.resize(total);
  Parallel::forRanges(order.size(), Parallel::threadsFor(total, 4096), [&](std::size_t from, std::size_t to) {
    for (std::size_t r = from; r < to; ++r) {
      const Run& run = order[r];
      std::move(run.folder->files.begin() + static_cast<std::ptrdiff_t>(run.from),
                run.folder->files.begin() + static_cast<std::ptrdiff_t>(run.to),
                all.found.begin() + static_cast<std::ptrdiff_t>(run.at));
      if (keepStamps)
        std::move(run.folder->stamps.begin() + static_cast<std::ptrdiff_t>(run.from),
                  run.folder->stamps.begin() + static_cast<std::ptrdiff_t>(run.to),
                  all.stamps.begin() + static_cast<std::ptrdiff_t>(run.at));
    }
  });
  // What the moves left behind is freed on several threads too.
  Parallel::forRanges(folders.size(), Parallel::threadsFor(total, 4096), [&](std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f) {
      std::vector<FileScanner::Found>().swap(folders[f]->files);
      std::vector<std::optional<Stamp>>().swap(folders[f]->stamps);
    }
  });
  if (!overlap) return all;
  // A file whose id was found already is left out.
  std::unordered_set<std::string_view> seen;
  std::vector<bool> keep(all.found.size());
  for (std::size_t i = 0; i < all.found.size(); ++i) keep[i] = seen.insert(all.found[i].item.id).second;
  Walked out;
  out.found.reserve(all.found.size());
  for (std::size_t i = 0; i < all.found.size(); ++i)
    if (keep[i]) {
      out.found.push_back(std::move(all.found[i]));
      if (cache) out.stamps.push_back(std::move(all.stamps[i]));
    }
  return out;
}

}  // namespace

std::vector<FileScanner::Found> FileScanner::scanFiles(const std::vector<Root>& roots) {
  return walk(roots, nullptr).found;
}

FileScanner::Scanned FileScanner::scanWithHeaders(const std::vector<Root>& roots, const PresetFileReader::Stamps& cache) {
  Scanned out;
  Walked walked = walk(roots, &cache, &out.stamps);
  out.found = std::move(walked.found);
  if (walked.collected) return out;
  for (std::size_t i = 0; i < out.found.size(); ++i)
    if (walked.stamps[i]) out.stamps.insert_or_assign(out.found[i].item.id, std::move(*walked.stamps[i]));
  return out;
}

std::vector<LaunchItem> FileScanner::scan(const std::vector<Root>& roots) {
  std::vector<LaunchItem> out;
  for (auto& found : scanFiles(roots)) out.push_back(std::move(found.item));
  return out;
}

PresetFileReader::Stamps FileScanner::readPresets(const std::vector<Found>& found, const PresetFileReader::Stamps& cache) {
  std::vector<const Found*> presets;
  for (const auto& f : found)
    if (hasHeader(f.item.kind)) presets.push_back(&f);
  std::vector<fs::path> paths;
  paths.reserve(presets.size());
  std::vector<PresetFileReader::FileRef> files;
  files.reserve(presets.size());
  for (const Found* f : presets) {
    std::optional<PresetFileReader::Known> known;
    if (f->mtime && f->item.size) known = PresetFileReader::Known{*f->mtime, *f->item.size};
    files.push_back({&f->item.id, &paths.emplace_back(f->url), true, known});
  }
  const ZuvirPlatform::Dataless::NoDownloadGuard guard;
  return PresetFileReader::readAll(files, cache);
}

std::optional<std::int64_t> FileScanner::fileSize(const std::string& path) {
  struct stat st{};
  if (ZuvirPlatform::FileOps::current().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace ZuvirCore
