// The walk of one project root. Folders are listed in one go and closed before
// their sub-folders are entered, so the walk holds at most one folder handle
// open however deep the tree is; the stack of pending entries lives on the heap.

#include <cerrno>
#include <cstdint>
#include <utility>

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

struct Frame {
  fs::path dir;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::vector<platform::fs::DirEntry> entries;
  std::size_t next = 0;
};

}  // namespace

void walk_root(const fs::path& root, const SkipList& skip, WalkVisitor& visitor) {
  {
    const auto name = last_component(root.native());
    if (hidden(name ? *name : std::string_view(root.native()))) return;
    if (skip.contains(root)) return;
  }
  // A root that is a link to a folder is walked; nothing below it is followed.
  const auto meta = platform::fs::stat(root);
  if (!meta) {
    visitor.error(io_error(root, meta.error()));
    return;
  }
  if (!visitor.entry(root, meta->type) || !meta->is_dir()) return;
  auto listing = platform::fs::list_dir(root, true);
  if (!listing) {
    visitor.error(io_error(root, listing.error()));
    return;
  }

  std::vector<Frame> stack;
  stack.push_back({root, listing->folder.dev, listing->folder.ino, std::move(listing->entries), 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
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
        if (!visitor.error(io_error(child, m.error()))) return;
        continue;
      }
      type = m->type;
    }
    if (!visitor.entry(child, type)) return;
    if (type != fs::file_type::directory) continue;

    auto sub = platform::fs::list_dir(child, false);  // refuses a link swapped in meanwhile
    if (!sub) {
      if (!visitor.error(io_error(child, sub.error()))) return;
      continue;
    }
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
      if (!visitor.error(loop)) return;
      continue;
    }
    stack.push_back({std::move(child), sub->folder.dev, sub->folder.ino, std::move(sub->entries), 0});
  }
}

}  // namespace als_core::project
