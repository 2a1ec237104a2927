// Where playlist folders live and the names of folders and files in them.
#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/meta.hpp"

namespace library::playlists {
namespace {

bool is_dropped(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U':': case U';': case U'*': case U'?': case U'"': case U'<':
    case U'>': case U'|': case U'[': case U']': case U',': case U'=': case U'+':
      return true;
    default:
      return false;
  }
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = pos;
    common::text::next_code_point(text, next);
    if (next > limit) break;
    end = pos = next;
  }
  return text.substr(0, end);
}

std::string trim_end(std::string_view text) {
  const auto trimmed = common::text::trim_view(text);
  // trim_view trims both ends; keep the start as it was.
  const std::size_t start = static_cast<std::size_t>(trimmed.data() - text.data());
  return std::string(text.substr(0, trimmed.empty() ? 0 : start + trimmed.size()));
}

struct Split {
  std::string_view stem;
  std::optional<std::string_view> extension;  // the bytes after the separating full stop
};

// A name splits at its last full stop when that is not its first character
// and 1 to 16 bytes follow it.
Split split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  const std::size_t after = name.size() - dot - 1;
  if (after < 1 || after > 16) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::filesystem::path playlists_root_under(const std::filesystem::path& folder) {
  return folder / "Music" / "Quorvelle" / "Playlists";
}

std::filesystem::path legacy_playlists_root_under(const std::filesystem::path& folder) {
  return folder / "Music" / "Pellowyn" / "Playlists";
}

std::filesystem::path default_playlists_root() {
  const char* home = std::getenv("HOME");
  return playlists_root_under(home ? std::filesystem::path(home) : std::filesystem::path("."));
}

Result<std::filesystem::path> playlists_root(Library& lib) {
  auto stored = query::get_meta(lib, query::keys::playlists_root);
  if (!stored) return std::unexpected(stored.error());
  if (*stored && !common::text::trim_view(**stored).empty()) return std::filesystem::path(**stored);
  return default_playlists_root();
}

std::string clean_component(std::string_view text) {
  std::string out;
  bool blank_due = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t from = pos;
    const char32_t c = common::text::next_code_point(text, pos);
    // Bytes that are not UTF-8 (a name from a Latin-1 zip) are kept as they
    // are: the name is the file's, not a text to mend.
    if (c == U'\uFFFD' && text.substr(from, pos - from) != "\xEF\xBF\xBD") {
      if (blank_due && !out.empty()) out += ' ';
      blank_due = false;
      out.append(text, from, pos - from);
      continue;
    }
    // A dropped character leaves a due blank due.
    if (common::text::is_control(c) || is_dropped(c) || common::text::is_bidi_control(c)) continue;
    if (common::text::is_white_space(c)) {
      blank_due = true;
      continue;
    }
    if (blank_due && !out.empty()) out += ' ';
    blank_due = false;
    common::text::append_utf8(out, c);
  }
  std::string_view rest = common::text::trim_view(out);
  while (rest.starts_with('.')) rest.remove_prefix(1);
  return std::string(common::text::trim_view(rest));
}

std::string slugify(std::string_view name) {
  const std::string cleaned = clean_component(name);
  std::string slug = trim_end(cut_at(cleaned, 64));
  if (slug.empty()) return "Playlist";
  return slug;
}

std::string sanitize_file_name(std::string_view name, std::size_t limit) {
  const Split split = split_name(name);
  std::string extension = split.extension ? clean_component(*split.extension) : std::string();
  std::size_t budget = limit;
  if (!extension.empty()) budget = limit > extension.size() + 1 ? limit - extension.size() - 1 : 0;
  budget = std::max<std::size_t>(budget, 1);
  std::string stem = trim_end(cut_at(clean_component(split.stem), budget));
  if (stem.empty()) stem = "file";
  if (extension.empty()) return stem;
  return fmt::format("{}.{}", stem, extension);
}

std::filesystem::path collision_free(const std::filesystem::path& folder, std::string_view name) {
  const auto free = [&](const std::filesystem::path& p) { return !platform::fs::lstat(p).has_value(); };
  std::filesystem::path first = folder / std::string(name);
  if (free(first)) return first;
  const Split split = split_name(name);
  for (int n = 2; n <= 9999; ++n) {
    std::filesystem::path candidate =
        folder / (split.extension ? fmt::format("{} ({}).{}", split.stem, n, *split.extension)
                                  : fmt::format("{} ({})", name, n));
    if (free(candidate)) return candidate;
  }
  // Not looked up: the move into place refuses it when it is taken.
  const std::int64_t secs = now();
  return folder / (split.extension ? fmt::format("{}-{}.{}", split.stem, secs, *split.extension)
                                   : fmt::format("{}-{}", name, secs));
}

std::optional<std::int64_t> mtime_secs(const platform::fs::Metadata& metadata) {
  if (metadata.mtime_s < 0) return std::nullopt;
  return metadata.mtime_s;
}

bool still_ours(const platform::fs::Metadata& m, std::int64_t size, std::int64_t secs) {
  if (size < 0 || m.size != static_cast<std::uint64_t>(size)) return false;
  const auto t = mtime_secs(m);
  return t && *t == secs;
}

bool still_ours(const std::filesystem::path& path, std::int64_t size, std::int64_t secs) {
  const auto m = platform::fs::stat(path);
  return m && still_ours(*m, size, secs);
}

}  // namespace library::playlists
