/*
 * Finds the Serum 1 and Serum 2 preset folders, indexes the presets in them, and resolves a plugin
 * family and preset name to one file on disk. Control runs from locate to index, which has a
 * Builder walk each folder, and then to the lookups on SerumIndex. Presets read in place go to
 * files; cloud placeholders and presets behind links that leave the roots go to namesakes, which
 * can make a match ambiguous but don't supply its path. The lookup maps hold positions in those
 * two vectors, so reordering either after index returns would break them. Header reads pass
 * through a mutex-guarded cache that outlives a single build.
 */
#include "library/presets/serum_folder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "als_core/cloud.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/presets/presets.hpp"
#include "platform/fs.hpp"
#include "platform/regular_file.hpp"

namespace library::serum_folder {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPrefs = 1'048'576;
constexpr std::size_t kMaxKeptHeaders = 200'000;

// Only these two codes count as a refusal; another error, such as a missing path, is treated as
// plain absence.
bool refused(const std::error_code& e) {
  return e == std::errc::permission_denied || e == std::errc::operation_not_permitted;
}

// A link to a directory passes, and a failed stat counts as no directory.
bool is_dir_following(const fs::path& p) {
  const auto m = platform::fs::stat(p);
  return m && m->is_dir();
}

// index and file_at both build their map keys here; a key made another way could miss an entry for
// the same path.
std::string key_of(const fs::path& p) { return common::paths::normalize(p).native(); }

std::string stem_text(const fs::path& p) { return common::text::lossy_utf8(p.stem().native()); }

// The folder the preferences file names; none without a usable text. A
// problem with the file itself is a note.
std::optional<std::string> prefs_path(const fs::path& file, SerumVersion v, std::vector<LocateNote>& notes) {
  // A file that can't be stat'ed adds no note, so an absent preferences file leads quietly to the
  // default folder.
  const auto meta = platform::fs::stat(file);
  if (!meta) return std::nullopt;
  auto unreadable = [&]() -> std::optional<std::string> {
    notes.push_back({LocateNote::Kind::prefs_unreadable, v, std::nullopt});
    return std::nullopt;
  };
  // The read below gets the same limit again, because the file can grow between the two calls.
  if (!meta->is_file() || meta->size > kMaxPrefs) return unreadable();
  const auto text = platform::fs::read_regular_whole(file, kMaxPrefs);
  if (!text) return unreadable();
  // The false argument turns parse exceptions off, so broken JSON arrives as a discarded value and
  // is tested on the next line.
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return unreadable();
  const auto it = doc.find("Serum Presets Path");
  // A missing key or a blank text means no folder was named and adds no note; a value of another
  // type is reported as unreadable.
  if (it == doc.end()) return std::nullopt;
  if (!it->is_string()) return unreadable();
  auto trimmed = common::text::trim(it->get<std::string>());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Whether the system refused one of the lookups that would have accepted the folder.
bool folder_refused(const fs::path& p) {
  // locate_one turns a relative path down before any lookup, so a refusal can't be the reason it
  // failed.
  if (!p.is_absolute()) return false;
  for (const auto& dir : {p, p / "Presets"}) {
    const auto m = platform::fs::stat(dir);
    if (!m) {
      if (refused(m.error())) return true;
      continue;
    }
    if (m->is_dir()) {
      // A directory can answer stat and still refuse to be listed, so the listing is tried as
      // well.
      const auto l = platform::fs::list_dir(dir, true);
      if (!l && refused(l.error())) return true;
    }
  }
  return false;
}

// A folder named in the preferences wins over the default one. If it turns out unusable, a note is
// added and the default is still tried, so a caller can receive both a folder and a note for the
// same version.
std::optional<SerumFolder> locate_one(const fs::path& home, const fs::path& system_root, SerumVersion v,
                                      std::vector<LocateNote>& notes) {
  const bool two = v == SerumVersion::serum2;
  const fs::path prefs = home / "Library/Preferences" / (two ? "Serum2Prefs.json" : "SerumPrefs.json");
  if (auto named = prefs_path(prefs, v, notes)) {
    const fs::path p(*named);
    if (p.is_absolute() && is_dir_following(p / "Presets")) return SerumFolder{p, p / "Presets", v, FoundFrom::prefs};
    notes.push_back({folder_refused(p) ? LocateNote::Kind::folder_refused : LocateNote::Kind::prefs_point_nowhere, v,
                     *named});
  }
  const fs::path folder = system_root / (two ? "Serum 2 Presets" : "Serum Presets");
  if (is_dir_following(folder / "Presets")) return SerumFolder{folder, folder / "Presets", v, FoundFrom::default_};
  return std::nullopt;
}

// ---- the header cache shared by every index build of the process

struct KeptHeader {
  // Size and both parts of the modification time must match the file's current metadata before an
  // entry is reused.
  std::int64_t mtime_s = 0, mtime_ns = 0;
  std::uint64_t size = 0;
  // Empty when no header could be read. That outcome is kept too, so such a file isn't opened
  // again until its size or time changes.
  std::optional<als_core::plugin_preset::HeaderFields> fields;
};

// Must be held for every access to kept_headers.
std::mutex kept_mutex;
std::optional<std::unordered_map<std::string, KeptHeader>> kept_headers;

// The lock is dropped while the file is read, so one slow read doesn't hold up other builds; two
// threads may then read the same file, and the later one overwrites the entry. The stored stamp is
// the caller's, taken before the read, so a file modified in between mismatches at the next build
// and is read again.
std::optional<als_core::plugin_preset::HeaderFields> cached_header(const fs::path& path,
                                                                   const platform::fs::Metadata& meta) {
  const auto key = path.native();
  {
    std::lock_guard l(kept_mutex);
    if (kept_headers)
      if (const auto it = kept_headers->find(key); it != kept_headers->end() && it->second.size == meta.size &&
                                                   it->second.mtime_s == meta.mtime_s &&
                                                   it->second.mtime_ns == meta.mtime_ns)
        return it->second.fields;
  }
  auto fields = header_fields(path);
  std::lock_guard l(kept_mutex);
  if (!kept_headers) kept_headers.emplace();
  // A full cache is emptied whole instead of evicting single entries. The cost is only that
  // headers are read again.
  if (kept_headers->size() >= kMaxKeptHeaders) kept_headers->clear();
  (*kept_headers)[key] = KeptHeader{meta.mtime_s, meta.mtime_ns, meta.size, fields};
  return fields;
}

// The name is converted text for filtering and sorting; the path keeps the raw bytes needed to
// open the entry.
struct Entry {
  std::string name;
  fs::path path;
};

// The folder's entries sorted by name text, then path; none when it cannot be listed.
std::optional<std::vector<Entry>> sorted_entries(const fs::path& dir, bool follow) {
  const auto listed = platform::fs::list_dir(dir, follow);
  if (!listed) return std::nullopt;
  std::vector<Entry> out;
  for (const auto& e : listed->entries) out.push_back({common::text::lossy_utf8(e.name), dir / e.name});
  // Different raw names can convert to the same text, so the path breaks ties and keeps the order
  // repeatable.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return a.name != b.name ? a.name < b.name : a.path.native() < b.path.native();
  });
  return out;
}

// Fills the files, namesakes and placeholder count of an index it holds by reference, so that
// index must outlive it. One Builder serves all folders of a build: its two sets carry over, and a
// link target already met in the first folder isn't recorded again from the second.
class Builder {
 public:
  Builder(SerumIndex& index, std::vector<fs::path> roots) : ix_(index), roots_(std::move(roots)) {}

  // Goes depth first with an explicit stack, adding a directory's own files before those of its
  // subdirectories. A directory that can't be listed is passed over and the walk continues.
  void walk(const SerumFolder& folder) {
    std::vector<std::pair<fs::path, int>> stack{{folder.presets_dir, 0}};
    bool full = false;
    while (!stack.empty() && !full) {
      const auto [dir, depth] = stack.back();
      stack.pop_back();
      // Links are followed only for the presets directory itself, which locate_one accepts through
      // a link; deeper directories on the stack were seen as real ones by lstat.
      const auto entries = sorted_entries(dir, depth == 0);
      if (!entries) continue;
      std::vector<fs::path> subdirs;
      for (const auto& e : *entries) {
        if (e.name.starts_with('.')) continue;
        if (depth == 0 && e.name == "Quorvelle") continue;  // the managed copies live there
        // lstat reports a link as a link, which sends it to note_link instead of having its target
        // walked as part of this folder.
        const auto meta = platform::fs::lstat(e.path);
        if (!meta) continue;
        if (meta->is_dir()) {
          // The presets directory is depth 0, so directories down to depth kMaxDepth are walked
          // and deeper ones are left out.
          if (depth + 1 <= kMaxDepth) subdirs.push_back(e.path);
        } else if (meta->is_file()) {
          const auto format = format_of(e.path);
          if (!format) continue;
          // Tested before the header is read, so a placeholder's content isn't touched. It also
          // comes before the size check below, so placeholders don't use up kMaxFiles.
          if (als_core::cloud::is_cloud_placeholder(e.path, *meta)) {
            ++ix_.placeholders;
            note_namesake(e.path, folder.serum, *format, true);
            continue;
          }
          // The cap covers all folders together, since they share one index; reaching it ends this
          // walk, including subdirectories still waiting.
          if (ix_.files.size() >= kMaxFiles) {
            full = true;
            break;
          }
          // The file stem serves as the name unless a header supplies one; an fxp file keeps its
          // stem and has no author, tags or category here.
          IndexedFile f{e.path, stem_text(e.path), {}, std::nullopt, std::nullopt, folder.serum, *format};
          if (*format == Format::serum_preset)
            if (auto h = cached_header(e.path, *meta)) {
              if (h->name) f.name = *h->name;
              f.tags = h->tags;
              f.author = h->author;
              f.category = h->category;
            }
          ix_.files.push_back(std::move(f));
        } else if (meta->is_symlink()) {
          note_link(e.path, folder.serum);
        }
      }
      // Pushed in reverse so they pop in sorted order: with A and B, B goes on first and A is
      // walked first.
      for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
  }

 private:
  // Compares path prefixes, so callers must pass a canonical path to match the canonical roots.
  bool inside_a_root(const fs::path& p) const {
    return std::any_of(roots_.begin(), roots_.end(), [&](const fs::path& r) { return common::paths::starts_with(p, r); });
  }

  // Once kMaxNamesakes is reached, further ones are dropped. A placeholder keeps its stem as name
  // and has no author, because its header isn't opened.
  void note_namesake(const fs::path& path, SerumVersion serum, Format format, bool placeholder) {
    if (ix_.namesakes.size() >= kMaxNamesakes) return;
    Namesake n{path, stem_text(path), std::nullopt, serum, format, placeholder};
    if (format == Format::serum_preset && !placeholder)
      if (auto h = header_fields(path)) {
        if (h->name) n.name = *h->name;
        n.author = h->author;
      }
    ix_.namesakes.push_back(std::move(n));
  }

  // Records presets behind a link that leads outside every root. Real locations are tracked by
  // canonical path, so several links to one file yield one namesake and link cycles come to an
  // end.
  void note_link(const fs::path& link, SerumVersion serum) {
    std::error_code ec;
    const auto target = fs::canonical(link, ec);
    // A target inside a root is left to walk; recorded here as well, a preset would become its own
    // rival in pick.
    if (ec || inside_a_root(target)) return;
    const auto meta = platform::fs::stat(target);
    if (!meta) return;
    if (meta->is_file()) {
      // The link's own extension decides the format, while the target's path is used to spot
      // repeats: a link named a.fxp counts as fxp whatever its target is called.
      const auto format = format_of(link);
      if (!format || !recorded_.insert(target.native()).second) return;
      note_namesake(link, serum, *format, als_core::cloud::is_cloud_placeholder(target, *meta));
      return;
    }
    if (!meta->is_dir()) return;
    std::vector<std::pair<fs::path, int>> stack{{target, 0}};
    while (!stack.empty()) {
      const auto [dir, depth] = stack.back();
      stack.pop_back();
      // The limit counts linked directories over the whole build, not per link.
      if (taken_up_.size() >= kMaxLinkedDirs || !taken_up_.insert(dir.native()).second) continue;
      const auto entries = sorted_entries(dir, true);
      if (!entries) continue;
      std::vector<fs::path> subdirs;
      for (const auto& e : *entries) {
        if (e.name.starts_with('.')) continue;
        // A successful canonical call clears ec, so one failed entry doesn't affect the next.
        const auto canonical = fs::canonical(e.path, ec);
        if (ec || inside_a_root(canonical)) continue;
        const auto m = platform::fs::stat(canonical);
        if (!m) continue;
        if (m->is_file()) {
          const auto format = format_of(e.path);
          if (!format || !recorded_.insert(canonical.native()).second) continue;
          note_namesake(e.path, serum, *format, als_core::cloud::is_cloud_placeholder(canonical, *m));
        } else if (m->is_dir() && depth + 1 <= kMaxDepth) {
          subdirs.push_back(canonical);
        }
      }
      for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
  }

  SerumIndex& ix_;
  std::vector<fs::path> roots_;
  // Canonical paths of linked directories already taken up.
  std::unordered_set<std::string> taken_up_;
  // Canonical paths of files already met through links.
  std::unordered_set<std::string> recorded_;
};

std::optional<SerumVersion> version_of(std::string_view family) {
  if (family == "serum2") return SerumVersion::serum2;
  if (family == "serum1") return SerumVersion::serum1;
  return std::nullopt;
}

// Several candidates are one preset only when every copy is byte for byte the same.
SerumMatch pick(SerumVersion version, std::size_t total, std::vector<const IndexedFile*> files,
                const std::vector<const Namesake*>& namesakes) {
  const SerumMatch ambiguous{SerumMatch::Kind::ambiguous, {}, total};
  // Must come before the placeholder test: with only namesakes there is no path to offer, and the
  // answer is a default match, not an ambiguous one.
  if (files.empty()) return {};
  if (files.size() == 1 && namesakes.empty()) return {SerumMatch::Kind::found, files.front()->path, 0};
  // A placeholder's bytes can't be compared without its content, so equality with the other copies
  // can't be shown.
  if (std::any_of(namesakes.begin(), namesakes.end(), [](const Namesake* n) { return n->placeholder; })) return ambiguous;
  // Brings files from the requested version's folder to the front, since the path returned below
  // is the first file's; stable order keeps index order within each group.
  std::stable_partition(files.begin(), files.end(), [&](const IndexedFile* f) { return f->serum == version; });
  std::vector<fs::path> paths;
  for (const auto* f : files) paths.push_back(f->path);
  for (const auto* n : namesakes) paths.push_back(n->path);
  if (paths.size() > kMaxCompared) return ambiguous;
  std::optional<std::string> reference;
  for (const auto& p : paths) {
    const auto meta = platform::fs::stat(p);
    if (!meta || meta->size > kMaxComparedSize) return ambiguous;
    auto bytes = platform::fs::read_regular_whole(p, kMaxComparedSize);
    if (!bytes) return ambiguous;
    // The first copy becomes the reference for the rest, so at most two whole files are in memory
    // at once.
    if (!reference) reference = std::move(*bytes);
    else if (*bytes != *reference) return ambiguous;
  }
  return {SerumMatch::Kind::found, files.front()->path, 0};
}

}  // namespace

std::string_view text(SerumVersion v) { return v == SerumVersion::serum2 ? "serum2" : "serum1"; }

std::string_view text(FoundFrom f) {
  switch (f) {
    case FoundFrom::prefs: return "prefs";
    case FoundFrom::default_: return "default";
    case FoundFrom::s1_link: return "s1_link";
  }
  return "default";
}

// Joins version and kind, so serum2 with folder_refused gives "serum2_folder_refused".
std::string LocateNote::code() const {
  std::string_view k = "prefs_unreadable";
  if (kind == Kind::prefs_point_nowhere) k = "prefs_point_nowhere";
  if (kind == Kind::folder_refused) k = "folder_refused";
  return fmt::format("{}_{}", text(serum), k);
}

// Without HOME, a path meant not to exist stands in, so the per-user lookup finds nothing while
// the system folder is still tried.
SerumFolders SerumFolders::on_this_mac() {
  const char* home = std::getenv("HOME");
  return locate(home ? fs::path(home) : fs::path("/nonexistent-home"), "/Library/Audio/Presets/Xfer Records");
}

// Serum 2 comes first, and index depends on that order: when two folders overlap, the earlier one
// is walked and stamps its version on the files.
std::vector<SerumFolder> SerumFolders::folders() const {
  std::vector<SerumFolder> out;
  if (serum2) out.push_back(*serum2);
  if (serum1) out.push_back(*serum1);
  return out;
}

SerumFolders locate(const fs::path& home, const fs::path& system_root) {
  SerumFolders out;
  out.serum2 = locate_one(home, system_root, SerumVersion::serum2, out.notes);
  out.serum1 = locate_one(home, system_root, SerumVersion::serum1, out.notes);
  if (!out.serum1 && out.serum2) {
    // Serum 2 can link Serum 1's presets into its own folder.
    const auto link = out.serum2->presets_dir / "S1 Presets";
    const auto own = platform::fs::lstat(link);
    std::error_code ec;
    // Only a link is taken; a real directory of this name stays part of the Serum 2 folder.
    if (own && own->is_symlink()) {
      // The target becomes the presets directory and its parent the folder: /a/b gives folder /a.
      // As the target is then a root itself, note_link skips this same link during the walk.
      const auto target = fs::canonical(link, ec);
      if (!ec && is_dir_following(target))
        out.serum1 = SerumFolder{target.has_parent_path() && target.parent_path() != target ? target.parent_path() : target,
                                 target, SerumVersion::serum1, FoundFrom::s1_link};
    }
  }
  return out;
}

std::optional<Format> format_of(const fs::path& path) {
  const auto ext = path.extension().native();
  // substr(1) throws on an empty string, so this test has to come first.
  if (ext.empty() || !common::text::is_valid_utf8(ext)) return std::nullopt;
  std::string lower = ext.substr(1);
  // The unsigned char parameter matters, as tolower is undefined for negative char values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "serumpreset") return Format::serum_preset;
  if (lower == "fxp") return Format::fxp;
  return std::nullopt;
}

// Reads only the front of the file: 17 fixed bytes, then a JSON text whose length they give. A
// wrong marker, a short read or a parse failure gives none.
std::optional<als_core::plugin_preset::HeaderFields> header_fields(const fs::path& path) {
  auto file = platform::fs::RegularFile::open(path);
  if (!file) return std::nullopt;
  auto head = file->read_at(0, 17);
  if (!head || head->size() != 17 || head->compare(0, 8, "XferJson") != 0) return std::nullopt;
  std::uint64_t length = 0;
  // Bytes 9 to 16 hold the length with the lowest byte first, so the loop starts at the highest.
  // Bytes 2C 01 followed by six zeros give 0x012C, or 300, and the JSON then fills bytes 17 to
  // 316.
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>((*head)[9 + static_cast<std::size_t>(i)]);
  // Checked before the second read, so a huge length in a damaged file can't ask for a huge
  // buffer.
  if (length > als_core::plugin_preset::xfer_max_header) return std::nullopt;
  auto json = file->read_at(17, static_cast<std::size_t>(length));
  if (!json || json->size() != length) return std::nullopt;
  std::string bytes = std::move(*head) + *json;
  const auto header = als_core::plugin_preset::xfer_json(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!header) return std::nullopt;
  return als_core::plugin_preset::header_fields(header->header);
}

SerumIndex index(const SerumFolders& folders) {
  SerumIndex ix;
  const auto found = folders.folders();
  std::vector<fs::path> roots;
  for (const auto& f : found) {
    std::error_code ec;
    auto c = fs::canonical(f.presets_dir, ec);
    // roots stays parallel to found. All roots are gathered before the first walk, so a link from
    // one folder into the other is recognised as inside a root.
    roots.push_back(ec ? f.presets_dir : c);
  }
  Builder builder(ix, roots);
  std::vector<fs::path> walked;
  std::vector<std::string> path_keys;  // each file's walked path as a key, made once
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& root = roots[i];
    // Tested both ways, because either folder may contain the other; walking both would list the
    // shared files twice.
    const bool overlaps = std::any_of(walked.begin(), walked.end(), [&](const fs::path& w) {
      return common::paths::starts_with(root, w) || common::paths::starts_with(w, root);
    });
    if (overlaps) continue;
    walked.push_back(root);
    const std::size_t first = ix.files.size();
    builder.walk(found[i]);
    // Usually the presets directory is its own canonical form, and a file's
    // canonical key is its walked one.
    const bool canonical_already = key_of(root) == key_of(found[i].presets_dir);
    // Starts at first, so only files added by this walk are keyed against this root.
    for (std::size_t f = first; f < ix.files.size(); ++f) {
      path_keys.push_back(key_of(ix.files[f].path));
      // Swaps the walked root for the canonical one. If presets_dir /L/P resolves to /V/P, then
      // /L/P/Bass/a.fxp is keyed as /V/P/Bass/a.fxp. This works without resolving each file
      // because walk doesn't descend through links.
      ix.by_canonical_path_[canonical_already
                                ? path_keys.back()
                                : key_of(root / ix.files[f].path.lexically_relative(found[i].presets_dir))] = f;
    }
  }
  for (std::size_t i = 0; i < ix.files.size(); ++i) {
    // Files sharing a folded name collect under one key. Positions, unlike pointers, remain valid
    // when the index is copied.
    ix.by_name_[presets::fold_name(ix.files[i].name)].push_back(i);
    ix.by_path_[path_keys[i]] = i;
  }
  for (std::size_t i = 0; i < ix.namesakes.size(); ++i) ix.namesakes_by_name_[presets::fold_name(ix.namesakes[i].name)].push_back(i);
  return ix;
}

// The result points into files and namesakes, so it is usable only while the index lives
// unchanged. An unknown family and a name without candidates both give none.
std::optional<SerumIndex::Candidates> SerumIndex::candidates(std::string_view family, std::string_view name) const {
  const auto version = version_of(family);
  if (!version) return std::nullopt;
  const auto key = presets::fold_name(name);
  Candidates c;
  c.version = *version;
  // Serum 2 accepts both formats, Serum 1 only fxp. The folder isn't considered, so an fxp file in
  // the Serum 2 folder is a candidate for Serum 1 too.
  auto fits = [&](Format f) { return *version == SerumVersion::serum2 || f == Format::fxp; };
  if (const auto it = by_name_.find(key); it != by_name_.end())
    for (const auto i : it->second)
      if (fits(files[i].format)) c.files.push_back(&files[i]);
  if (const auto it = namesakes_by_name_.find(key); it != namesakes_by_name_.end())
    for (const auto i : it->second)
      if (fits(namesakes[i].format)) c.namesakes.push_back(&namesakes[i]);
  // Serum 1 keeps long names cut short in its state.
  if (c.files.empty() && c.namesakes.empty() && name.size() > 30 && *version == SerumVersion::serum1) {
    // Reached only when the exact lookup found nothing and the name is at least 31 bytes long. A
    // cut name can begin several presets; all of them are added and pick decides.
    for (const auto& f : files)
      if (f.format == Format::fxp && presets::fold_name(f.name).starts_with(key)) c.files.push_back(&f);
    for (const auto& n : namesakes)
      if (n.format == Format::fxp && presets::fold_name(n.name).starts_with(key)) c.namesakes.push_back(&n);
  }
  if (c.files.empty() && c.namesakes.empty()) return std::nullopt;
  return c;
}

SerumMatch SerumIndex::by_name(std::string_view family, std::string_view name) const {
  const auto c = candidates(family, name);
  if (!c) return {};
  return pick(c->version, c->files.size() + c->namesakes.size(), c->files, c->namesakes);
}

// Narrows the name's candidates by folded author, a missing author counting as an empty one. Serum
// 1 candidates are all fxp, so for that family the answer is ambiguous whenever one exists.
SerumMatch SerumIndex::by_name_and_author(std::string_view family, std::string_view name,
                                          const std::optional<std::string>& author) const {
  const auto c = candidates(family, name);
  if (!c) return {};
  const auto key = presets::fold_name(author.value_or(""));
  const std::size_t total = c->files.size() + c->namesakes.size();
  bool unsure = false;
  std::vector<const IndexedFile*> files;
  std::vector<const Namesake*> names;
  for (const auto* f : c->files) {
    // No author is indexed for fxp files, so they can be neither matched nor ruled out.
    if (f->format == Format::fxp) unsure = true;
    else if (presets::fold_name(f->author.value_or("")) == key) files.push_back(f);
  }
  for (const auto* n : c->namesakes) {
    if (n->placeholder || n->format == Format::fxp) unsure = true;
    else if (presets::fold_name(n->author.value_or("")) == key) names.push_back(n);
  }
  // An author match outweighs the unsure candidates: one matching serum_preset file beside an fxp
  // of the same name is found, although total is 2.
  if (!files.empty() || !names.empty()) return pick(c->version, total, files, names);
  if (unsure) return {SerumMatch::Kind::ambiguous, {}, total};
  return {};
}

// Tries the path as given, then its canonical form, so a file reached through another link is
// still recognised. A path that can't be resolved gives nullptr.
const IndexedFile* SerumIndex::file_at(const fs::path& path) const {
  if (const auto it = by_path_.find(key_of(path)); it != by_path_.end()) return &files[it->second];
  std::error_code ec;
  const auto c = fs::canonical(path, ec);
  if (ec) return nullptr;
  if (const auto it = by_canonical_path_.find(key_of(c)); it != by_canonical_path_.end()) return &files[it->second];
  return nullptr;
}

// Counts by the folder a file was found in, not by format: an fxp file in the Serum 2 folder
// counts for Serum 2.
std::size_t SerumIndex::count_in(SerumVersion v) const {
  return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [&](const IndexedFile& f) { return f.serum == v; }));
}

namespace detail {

std::size_t kept_header_count() {
  std::lock_guard l(kept_mutex);
  return kept_headers ? kept_headers->size() : 0;
}

// Runs until the cache holds n entries, counting those already there. A key that exists is left
// alone and only i moves on; a cache at or above n stays as it is.
void fill_kept_headers(std::size_t n) {
  std::lock_guard l(kept_mutex);
  if (!kept_headers) kept_headers.emplace();
  for (std::size_t i = 0; kept_headers->size() < n; ++i) kept_headers->try_emplace("/stand-in/" + std::to_string(i));
}

}  // namespace detail

}  // namespace library::serum_folder
