#include "library/installs/chain_install.hpp"

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "als_core/cloud.hpp"
#include "als_core/live_library.hpp"
#include "als_core/pack.hpp"
#include "als_core/resolve/indexes.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/installs/chains.hpp"
#include "platform/fs.hpp"
#include "platform/fs_write.hpp"
#include "platform/regular_file.hpp"
#include "store/write_below.hpp"

namespace library::chain_install {
namespace {

namespace fs = std::filesystem;
using Kind = InstallError::Kind;

constexpr std::string_view kRackExtension = ".adg";
constexpr std::string_view kDefaultSubfolder = "Quorvelle";

std::string text_of(const fs::path& p) { return common::paths::to_text(p); }

std::unexpected<InstallError> failure(Kind kind, const fs::path& path = {}, std::error_code error = {}) {
  return std::unexpected(InstallError{kind, text_of(path), error});
}

// The rack kinds' folders below an install root, in the order of RackKind.
constexpr std::array<std::array<std::string_view, 3>, 4> kKindFolders = {{
    {"Presets", "Audio Effects", "Audio Effect Rack"},
    {"Presets", "Instruments", "Instrument Rack"},
    {"Presets", "Instruments", "Drum Rack"},
    {"Presets", "MIDI Effects", "MIDI Effect Rack"},
}};

// The named components of a path: "/a//b/" gives "/", "a", "b".
std::vector<fs::path> parts(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p)
    if (!c.empty()) out.push_back(c);
  return out;
}

// `destination` is `root` or lies below it by plain names only.
bool inside_root(const fs::path& destination, const fs::path& root) {
  const auto d = parts(destination);
  const auto r = parts(root);
  if (d.size() < r.size() || !std::equal(r.begin(), r.end(), d.begin())) return false;
  for (auto it = d.begin() + static_cast<std::ptrdiff_t>(r.size()); it != d.end(); ++it)
    if (*it == "." || *it == "..") return false;
  return true;
}

bool inside_an_app(const fs::path& destination) {
  for (const auto& c : parts(destination))
    if (text_of(c).ends_with(".app")) return true;
  return false;
}

// Whether the nearest existing folder of `destination` (itself or a parent)
// is Live's own content or an installed Pack.
bool inside_a_pack(fs::path destination) {
  while (!platform::fs::stat(destination) && destination.has_relative_path() &&
         destination.parent_path() != destination)
    destination = destination.parent_path();
  return !std::holds_alternative<als_core::pack::Other>(als_core::pack::origin_of(destination));
}

struct CopyFailure {
  bool reading = false;  // the source failed; otherwise writing the copy did
  std::error_code error;
};

// Copies the whole of `source` into `temp` and flushes it, a piece at a time,
// so a rack of any size never has to fit in memory at once.
std::expected<void, CopyFailure> copy_into(const platform::fs::RegularFile& source, platform::fs::TempFile& temp) {
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t offset = 0;;) {
    auto n = source.read_some_at(offset, buffer.data(), buffer.size());
    if (!n) return std::unexpected(CopyFailure{true, n.error()});
    if (*n == 0) break;
    if (auto w = temp.write(std::string_view(buffer.data(), *n)); !w) return std::unexpected(CopyFailure{false, w.error()});
    offset += *n;
  }
  if (auto f = temp.finish(); !f) return std::unexpected(CopyFailure{false, f.error()});
  return {};
}

// Opens `below` under `base`, making what is missing when `create`, never
// through a link below `base`.
// A folder that cannot be made is reported as `unwritable` (the base unless named).
InstallResult<platform::fs::FolderBelow> open_below(const fs::path& base, const fs::path& below, bool create,
                                                    const fs::path& unwritable = {}) {
  auto opened = platform::fs::FolderBelow::open(base, below, create);
  if (opened) return std::move(*opened);
  const auto& f = opened.error();
  if (f.is_link()) return failure(Kind::Link, f.at);
  if (f.error == std::errc::not_a_directory) return failure(Kind::NotAFolder, f.at);
  if (f.error == std::errc::no_such_file_or_directory && !create) return failure(Kind::Gone, f.at);
  return failure(Kind::NotWritable, unwritable.empty() ? base : unwritable);
}

// Opens the source, makes a temporary copy of it in `folder` and hands it back
// ready to be named: the shared steps of an install and a replacement.
InstallResult<platform::fs::TempFile> write_temporary_copy(const fs::path& source,
                                                           const platform::fs::FolderBelow& folder) {
  auto in = platform::fs::RegularFile::open(source);
  if (!in) return failure(Kind::Io, source, in.error());
  auto temp = platform::fs::TempFile::create_in(folder, kRackMode);
  if (!temp) return failure(Kind::NotWritable, folder.path());
  if (auto copied = copy_into(*in, *temp); !copied) {
    if (copied.error().reading) return failure(Kind::Io, source, copied.error().error);
    return failure(Kind::Io, folder.path(), copied.error().error);
  }
  return std::move(*temp);
}

}  // namespace

std::string InstallError::message() const {
  const std::string shown = "\u201c" + shown_name(fs::path(path)) + "\u201d";
  switch (kind) {
    case Kind::NoTarget: return "No install folder is set yet. Choose one first.";
    case Kind::NotAFolder: return shown + " isn't a folder.";
    case Kind::NotWritable: return "Quorvelle can't write to " + shown + ".";
    case Kind::InsideApp: return "That folder is inside a Live application. Quorvelle never writes there.";
    case Kind::InsidePack: return "That folder belongs to a Pack. Quorvelle only writes to your own library.";
    case Kind::NotARack: return shown + " isn't a readable .adg rack.";
    case Kind::NoFreeName: return "Quorvelle couldn't find an unused name for this rack. 99 files already use it.";
    case Kind::NeedsName: return "A rack needs a name.";
    case Kind::OutsideTarget: return "That folder isn't inside the folder installs go to.";
    case Kind::Changed: return shown + " has changed since Quorvelle wrote it, so Quorvelle leaves it alone.";
    case Kind::Gone: return shown + " isn't there anymore.";
    case Kind::Link: return detail::through_link_text(path) + ".";
    case Kind::Io: return "io error at " + path + ": " + error.message();
  }
  return {};
}

std::optional<InstallTarget> default_install_target() {
  const auto library = als_core::live_library::user_library();
  if (!library.exists) return std::nullopt;
  // Live's own answer may name the User Library through a link (one kept in
  // a synced folder, say): the folder it leads to is the one installs use.
  std::error_code ec;
  auto folder = fs::canonical(library.path, ec);
  return InstallTarget{ec ? library.path : std::move(folder), std::string(kDefaultSubfolder)};
}

fs::path install_destination(const InstallTarget& target, als_core::preset_file::RackKind kind) {
  fs::path out = target.root;
  for (const auto part : kKindFolders.at(static_cast<std::size_t>(kind))) out /= std::string(part);
  if (target.subfolder && !common::text::trim_view(*target.subfolder).empty()) out /= *target.subfolder;
  return out;
}

bool subfolder_stays_inside(std::string_view subfolder) {
  if (common::text::trim_view(subfolder).empty()) return true;
  if (subfolder.find('\0') != std::string_view::npos) return false;
  const fs::path p{std::string(subfolder)};
  if (p.has_root_path()) return false;
  for (const auto& c : p)
    if (c == "." || c == "..") return false;
  return true;
}

InstallResult<std::string> safe_stem(std::string_view rack_name) {
  // A file name cannot hold a NUL byte: the system would end the name there.
  std::string name;
  for (const char c : rack_name)
    if (c != '\0') name += c;
  std::string_view s(name);
  if (const auto cut = s.find_last_of("/\\"); cut != std::string_view::npos) s.remove_prefix(cut + 1);
  s = common::text::trim_view(s);
  if (s.ends_with(kRackExtension)) s.remove_suffix(kRackExtension.size());
  s = common::text::trim_view(s);
  while (s.starts_with('.')) s.remove_prefix(1);
  s = common::text::trim_view(s);
  if (s.empty()) return failure(Kind::NeedsName);
  return std::string(s);
}

bool source_is_a_rack(const fs::path& path) {
  if (als_core::resolve::ascii_lower(path.extension().native()) != kRackExtension) return false;
  auto meta = platform::fs::stat(path);
  if (!meta || !meta->is_file() || als_core::cloud::is_cloud_placeholder(path, *meta)) return false;
  auto file = platform::fs::RegularFile::open(path);
  if (!file) return false;
  auto head = file->read_at(0, 2);
  return head && *head == "\x1f\x8b";
}

InstallResult<InstalledChain> install_into_folder(const fs::path& source, const fs::path& root,
                                                  const fs::path& destination, std::string_view rack_name) {
  if (root.empty()) return failure(Kind::NoTarget);
  if (auto m = platform::fs::stat(root); !m || !m->is_dir()) return failure(Kind::NotAFolder, root);
  if (!inside_root(destination, root)) return failure(Kind::OutsideTarget);
  if (inside_an_app(destination)) return failure(Kind::InsideApp);
  if (inside_a_pack(destination)) return failure(Kind::InsidePack);
  if (!source_is_a_rack(source)) return failure(Kind::NotARack, source);
  auto stem = safe_stem(rack_name);
  if (!stem) return std::unexpected(stem.error());
  // Below the root every folder is opened without following links, so a
  // planted link (a category folder, say) cannot lead the rack elsewhere.
  // The chosen folder itself is held to the same rule: opened from its
  // parent, a link put in its place is refused too, not written through.
  const fs::path chosen = common::paths::normalize(root);
  const fs::path rest = common::paths::strip_prefix(destination, root).value_or(fs::path());
  auto folder = chosen.has_parent_path() && chosen.has_filename()
                    ? open_below(chosen.parent_path(), chosen.filename() / rest, true, chosen)
                    : open_below(chosen, rest, true);
  if (!folder) return std::unexpected(folder.error());

  auto temp = write_temporary_copy(source, *folder);
  if (!temp) return std::unexpected(temp.error());
  auto named = platform::fs::move_to_free_name(*temp, folder->path(), *stem, kRackExtension);
  if (!named) {
    if (named.error().error == std::errc::file_exists) return failure(Kind::NoFreeName);
    return failure(Kind::Io, named.error().target, named.error().error);
  }
  return InstalledChain{*named, common::paths::file_name_text(*named)};
}

InstallResult<void> replace_unchanged(const fs::path& source, const fs::path& installed,
                                      std::string_view expected_sha256) {
  auto meta = platform::fs::lstat(installed);
  if (!meta) {
    const auto e = meta.error();
    if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory)
      return failure(Kind::Gone, installed);
    return failure(Kind::Io, installed, e);
  }
  if (!meta->is_file()) return failure(Kind::Changed, installed);
  if (const auto digest = chains::sha256_of_file(installed); !digest || *digest != expected_sha256)
    return failure(Kind::Changed, installed);
  if (!source_is_a_rack(source)) return failure(Kind::NotARack, source);
  const fs::path parent = installed.parent_path();
  if (parent.empty()) return failure(Kind::NotAFolder, installed);
  // The copy is written beside the installed file and put in its place within
  // that one opened folder.
  auto folder = open_below(parent, {}, false);
  if (!folder) return std::unexpected(folder.error());
  auto temp = write_temporary_copy(source, *folder);
  if (!temp) return std::unexpected(temp.error());
  if (auto r = temp->replace(folder->path() / installed.filename()); !r) return failure(Kind::Io, installed, r.error());
  return {};
}

std::string shown_name(const fs::path& path) {
  // "/a/b/" has an empty file name; its last component is still "b".
  auto p = path;
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  const auto name = p.filename();
  if (name.empty() || name == "/" || name == "." || name == "..") return common::paths::to_text(path);
  return common::paths::to_text(name);
}

}  // namespace library::chain_install
