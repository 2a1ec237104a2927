// The walk of one project root. Folders are listed in one go and closed before
// their sub-folders are entered, so each thread walking holds at most one
// folder handle open however deep the tree is; the stack of pending entries
// lives on the heap.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "als_core/cloud.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "internal.hpp"
#include "platform/fs.hpp"

namespace als_core::project {
namespace fs = std::filesystem;

std::optional<std::string_view> last_component(const std::string& native) {
  const auto parts = common::paths::components(native);
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string> parent_text(const std::string& native) {
  const auto parts = common::paths::components(native);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  std::size_t end = static_cast<std::size_t>(parts.back().data() - native.data());
  // Trim the separators and "." components left between the parent and the last name.
  for (;;) {
    while (end > 1 && native[end - 1] == '/') --end;
    if (end >= 2 && native[end - 1] == '.' && native[end - 2] == '/') {
      --end;
      continue;
    }
    break;
  }
  return native.substr(0, end);
}

std::string order_key(const fs::path& path) {
  // No component holds a NUL byte, and NUL sorts before every other byte, so
  // byte order of the joined text is component order with shorter names first.
  std::string key;
  for (std::string_view c : common::paths::components(path.native())) {
    if (!key.empty()) key.push_back('\0');
    key.append(c);
  }
  return key;
}

SkipList::SkipList(const std::vector<fs::path>& paths) {
  keys_.reserve(paths.size());
  for (const auto& p : paths) keys_.push_back(order_key(p));
}

bool SkipList::contains(const fs::path& path) const {
  if (keys_.empty()) return false;
  const std::string key = order_key(path);
  for (const auto& k : keys_) {
    if (k == key) return true;
  }
  return false;
}

namespace {

WalkError io_error(const fs::path& path, const std::error_code& ec) {
  const bool posix = ec.category() == std::generic_category() || ec.category() == std::system_category();
  const bool denied = posix && (ec.value() == EACCES || ec.value() == EPERM);
  const std::string text = common::paths::to_text(path);
  return {text, "IO error for operation on " + text + ": " + ec.message(),
          denied ? ScanIssueKind::PermissionDenied : ScanIssueKind::Unreadable};
}

bool hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

struct Part;

struct Frame {
  fs::path dir;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::vector<platform::fs::DirEntry> entries;
  std::size_t next = 0;
  std::size_t end = 0;  // entries from here on were handed to other threads
  // The parts walking them, the last handed out first in walk order.
  std::vector<std::shared_ptr<Part>> rests;
};

Frame frame_of(fs::path dir, platform::fs::DirListing& listing) {
  Frame f{std::move(dir), listing.folder.dev, listing.folder.ino, std::move(listing.entries), 0, 0, {}};
  f.end = f.entries.size();
  return f;
}

// The same folder without its entries: where it lies, for the loop test.
Frame place_of(const Frame& f) { return Frame{f.dir, f.dev, f.ino, {}, 0, 0, {}}; }

// Lists `child`, a folder the walk enters below the folders of `stack`, and
// pushes it; a failed listing, or a folder that is one of its own ancestors,
// goes to the sink as an error. False when the sink ends the walk.
template <class Sink>
bool enter(std::vector<Frame>& stack, fs::path child, Sink& sink) {
  auto sub = platform::fs::list_dir(child, false);  // refuses a link swapped in meanwhile
  if (!sub) return sink.error(io_error(child, sub.error()));
  // Without following links a folder cannot normally contain its ancestor, but
  // mounts and some network file systems can; never walk in circles.
  const Frame* ancestor = nullptr;
  for (const Frame& f : stack) {
    if (f.dev == sub->folder.dev && f.ino == sub->folder.ino) ancestor = &f;
  }
  if (ancestor != nullptr) {
    const std::string text = common::paths::to_text(child);
    const WalkError loop{text,
                         "File system loop found: " + text + " points to an ancestor " +
                             common::paths::to_text(ancestor->dir),
                         ScanIssueKind::Other};
    return sink.error(loop);
  }
  stack.push_back(frame_of(std::move(child), *sub));
  return true;
}

// The walk below the folders of `stack`, depth first. The sink receives every
// entry and error (returning false ends the walk), may hand entries of the
// stack's folders to other threads before each folder is entered (share), and
// is told when a folder's own entries are done (left). False when the walk
// ended early.
template <class Sink>
bool walk_frames(std::vector<Frame>& stack, const SkipList& skip, Sink& sink) {
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.end) {
      sink.left(top);
      stack.pop_back();
      continue;
    }
    platform::fs::DirEntry& entry = top.entries[top.next++];
    if (hidden(entry.name)) continue;
    fs::path child = top.dir / entry.name;
    if (skip.contains(child)) continue;

    fs::file_type type = entry.type;
    if (type == fs::file_type::none) {  // the file system did not say: ask without following
      const auto m = platform::fs::lstat(child);
      if (!m) {
        if (!sink.error(io_error(child, m.error()))) return false;
        continue;
      }
      type = m->type;
    }
    if (!sink.entry(child, type)) return false;
    if (type != fs::file_type::directory) continue;
    sink.share(stack);
    if (!enter(stack, std::move(child), sink)) return false;
  }
  return true;
}

// The root's own steps; false when there is nothing below it to walk.
template <class Sink>
bool open_root(const fs::path& root, const SkipList& skip, Sink& sink, std::vector<Frame>& stack) {
  {
    const auto name = last_component(root.native());
    if (hidden(name ? *name : std::string_view(root.native()))) return false;
    if (skip.contains(root)) return false;
  }
  // A root that is a link to a folder is walked; nothing below it is followed.
  const auto meta = platform::fs::stat(root);
  if (!meta) {
    sink.error(io_error(root, meta.error()));
    return false;
  }
  if (!sink.entry(root, meta->type) || !meta->is_dir()) return false;
  auto listing = platform::fs::list_dir(root, true);
  if (!listing) {
    sink.error(io_error(root, listing.error()));
    return false;
  }
  stack.push_back(frame_of(root, *listing));
  return true;
}

// Hands the visitor everything as it comes.
struct Direct {
  WalkVisitor& visitor;
  bool entry(const fs::path& path, fs::file_type type) { return visitor.entry(path, type); }
  bool error(const WalkError& e) { return visitor.error(e); }
  void share(std::vector<Frame>&) {}
  void left(Frame&) {}
};

// What a part of a shared walk kept, in walk order: the entries wanted, the
// errors, and the parts after them that other threads walked.
struct Part {
  struct Item {
    fs::path path;
    fs::file_type type = fs::file_type::none;
    std::optional<WalkError> error;
    std::shared_ptr<Part> below;  // shared with the thread walking it
  };
  std::vector<Item> items;
  bool complete = false;  // walked to its end

  // Hands what was kept to the visitor; false where the walk ended early.
  bool replay(WalkVisitor& visitor) const {
    for (const auto& item : items) {
      if (item.below) {
        if (!item.below->replay(visitor)) return false;
      } else if (item.error) {
        if (!visitor.error(*item.error)) return false;
      } else if (!visitor.entry(item.path, item.type)) {
        return false;
      }
    }
    return complete;
  }
};

}  // namespace

void walk_root(const fs::path& root, const SkipList& skip, WalkVisitor& visitor) {
  Direct sink{visitor};
  std::vector<Frame> stack;
  if (open_root(root, skip, sink, stack)) walk_frames(stack, skip, sink);
}

// ---- the pool ----

struct WalkPool::State : std::enable_shared_from_this<WalkPool::State> {
  std::size_t max_helpers = 0;
  std::mutex mu;
  // Helpers, and the calling thread in drain(), wait here for work.
  std::condition_variable work;
  std::deque<std::function<void()>> queued;
  std::size_t idle = 0;  // threads waiting for work
  std::size_t outstanding = 0;  // handed out and not yet done
  std::exception_ptr failed;  // the first a piece of work threw
  bool stopping = false;
  std::vector<std::thread> helpers;
  // Threads free to take work at once, idle or yet to start: read without
  // the lock, so walks ask offer() only when it may succeed.
  std::atomic<std::size_t> free{0};

  // Lock held.
  void count_free() {
    const std::size_t can = idle + (max_helpers - helpers.size());
    free.store(can > queued.size() ? can - queued.size() : 0, std::memory_order_relaxed);
  }

  // Hands `job` to a thread that can start it at once; false when none can.
  bool offer(std::function<void()>& job) {
    const std::lock_guard lock(mu);
    if (idle <= queued.size()) {
      if (helpers.size() >= max_helpers) return false;
      try {
        helpers.emplace_back([self = shared_from_this()] { self->help(); });
      } catch (const std::system_error&) {
        max_helpers = helpers.size();
        count_free();
        return false;
      }
    }
    queued.push_back(std::move(job));
    ++outstanding;
    count_free();
    work.notify_one();
    return true;
  }

  // Lock held: runs the first queued job.
  void run_one(std::unique_lock<std::mutex>& lock) {
    auto job = std::move(queued.front());
    queued.pop_front();
    count_free();
    lock.unlock();
    std::exception_ptr thrown;
    try {
      job();
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    if (thrown && !failed) failed = std::move(thrown);
    if (--outstanding == 0) work.notify_all();
  }

  void help() {
    // What the discovery's threads look at may not be downloaded either.
    const cloud::NoDownloadGuard no_download;
    std::unique_lock lock(mu);
    for (;;) {
      if (queued.empty() && !stopping) {
        ++idle;
        count_free();
        work.wait(lock, [&] { return stopping || !queued.empty(); });
        --idle;
        count_free();
      }
      if (stopping) return;
      run_one(lock);
    }
  }

  // Until everything handed out is done, the calling thread running what is
  // queued; then throws what a job threw.
  void drain() {
    std::unique_lock lock(mu);
    for (;;) {
      if (!queued.empty()) {
        run_one(lock);
        continue;
      }
      if (outstanding == 0) break;
      ++idle;
      count_free();
      work.wait(lock, [&] { return outstanding == 0 || !queued.empty(); });
      --idle;
      count_free();
    }
    if (auto e = std::exchange(failed, nullptr)) std::rethrow_exception(e);
  }
};

WalkPool::WalkPool(std::size_t threads) : state_(std::make_shared<State>()) {
  state_->max_helpers = threads > 1 ? threads - 1 : 0;
  state_->count_free();
}

WalkPool::~WalkPool() {
  try {
    state_->drain();
  } catch (...) {
    // Only when the discovery is already leaving by an exception of its own.
  }
  {
    const std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->work.notify_all();
  // Each holds the state until it has seen the stop; none is waited for.
  for (auto& t : state_->helpers) t.detach();
}

std::size_t WalkPool::run_indexed(std::size_t n, const std::function<bool()>& stop,
                                  const std::function<void(std::size_t)>& work) {
  constexpr std::size_t kPerThread = 24;  // fewer items are done faster than threads start
  const std::size_t threads = std::min(state_->max_helpers + 1, n / kPerThread);
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      if (stop()) return i;
      work(i);
    }
    return n;
  }
  std::vector<char> done(n, 0);
  std::atomic<std::size_t> next{0};
  std::function<void()> run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      if (stop()) return;
      work(i);
      done[i] = 1;
    }
  };
  for (std::size_t t = 1; t < threads; ++t) {
    auto copy = run;
    if (!state_->offer(copy)) break;  // the threads that did start share the work with this one
  }
  try {
    run();
  } catch (...) {
    next = n;  // the others stop at their next item
    state_->drain();
    throw;
  }
  state_->drain();
  std::size_t prefix = 0;
  while (prefix < n && done[prefix]) ++prefix;
  return prefix;
}

namespace {

// One shared walk: what every part walking on the pool's threads refers to.
struct Shared {
  WalkPool::State& pool;
  const SkipList& skip;
  const std::function<bool(const fs::path&, fs::file_type)>& wanted;
  const std::function<bool()>& stop;
};

void walk_part(const Shared& shared, Part& part, std::vector<Frame> stack);

// Keeps what a part's thread yields, and hands entries to free threads.
struct Keep {
  const Shared& shared;
  Part& part;

  bool entry(const fs::path& path, fs::file_type type) {
    if (shared.stop()) return false;
    if (shared.wanted(path, type)) part.items.push_back({path, type, std::nullopt, nullptr});
    return true;
  }
  bool error(const WalkError& e) {
    if (shared.stop()) return false;
    part.items.push_back({{}, fs::file_type::none, e, nullptr});
    return true;
  }
  // With a thread free, the later half of the entries still ahead in the
  // outermost folder that has a folder among them (all of them when the
  // folders are in the earlier half) goes to it: the most work in one piece,
  // so that few pieces are handed out however wide the tree.
  void share(std::vector<Frame>& stack) {
    if (shared.pool.free.load(std::memory_order_relaxed) == 0) return;
    for (std::size_t depth = 0; depth < stack.size(); ++depth) {
      Frame& f = stack[depth];
      const auto folder_from = [&](std::size_t from) {
        for (std::size_t i = from; i < f.end; ++i)
          if (f.entries[i].type == fs::file_type::directory || f.entries[i].type == fs::file_type::none) return true;
        return false;
      };
      std::size_t from = f.next + (f.end - f.next) / 2;
      if (!folder_from(from)) from = f.next;  // the folders are all in the earlier half: all of it
      if (!folder_from(from)) continue;
      // The folders around it, for the loop test: their entries are this thread's.
      std::vector<Frame> above;
      above.reserve(depth + 1);
      for (std::size_t d = 0; d < depth; ++d) above.push_back(place_of(stack[d]));
      Frame rest = place_of(f);
      rest.entries.assign(f.entries.begin() + static_cast<std::ptrdiff_t>(from),
                          f.entries.begin() + static_cast<std::ptrdiff_t>(f.end));
      rest.end = rest.entries.size();
      above.push_back(std::move(rest));
      auto part = std::make_shared<Part>();
      std::function<void()> job = [&shared = shared, part, above = std::move(above)]() mutable {
        walk_part(shared, *part, std::move(above));
      };
      if (!shared.pool.offer(job)) return;  // no thread after all: the entries stay this thread's
      f.end = from;
      f.rests.push_back(std::move(part));
      return;
    }
  }
  void left(Frame& f) {
    for (auto it = f.rests.rbegin(); it != f.rests.rend(); ++it)
      part.items.push_back({{}, fs::file_type::none, std::nullopt, std::move(*it)});
  }
};

void walk_part(const Shared& shared, Part& part, std::vector<Frame> stack) {
  Keep keep{shared, part};
  part.complete = walk_frames(stack, shared.skip, keep);
}

}  // namespace

void walk_root(const fs::path& root, const SkipList& skip, WalkVisitor& visitor, WalkPool& pool,
               const std::function<bool(const fs::path&, fs::file_type)>& wanted,
               const std::function<bool()>& stop) {
  // The root's own steps are the visitor's at once, as in a walk on one thread.
  struct RootSink {
    WalkVisitor& visitor;
    const std::function<bool(const fs::path&, fs::file_type)>& wanted;
    bool entry(const fs::path& path, fs::file_type type) { return !wanted(path, type) || visitor.entry(path, type); }
    bool error(const WalkError& e) { return visitor.error(e); }
  } root_sink{visitor, wanted};
  std::vector<Frame> stack;
  if (!open_root(root, skip, root_sink, stack)) return;
  const Shared shared{*pool.state_, skip, wanted, stop};
  Part top;
  try {
    walk_part(shared, top, std::move(stack));
  } catch (...) {
    pool.state_->drain();
    throw;
  }
  pool.state_->drain();
  top.replay(visitor);
}

}  // namespace als_core::project
