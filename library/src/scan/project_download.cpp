/*
 * Answers what a project download needs to know: which projects are only online, how large they
 * are, what kind of cloud placeholder stands in for them, and the user's download settings. The
 * project queries read the stored status and cloud_kind columns, while cloud_kind_on_disk looks at
 * the file itself. CloudKind's words are the form in which the kind is stored, so parse and word
 * must stay in step.
 */
#include "library/scan/project_download.hpp"

#include <SQLiteCpp/Statement.h>

#include "als_core/cloud.hpp"
#include "library/query/meta.hpp"
#include "platform/fs.hpp"
#include "store/sql_util.hpp"

namespace library::project_download {

std::optional<CloudKind> CloudKind::parse(std::string_view word) {
  if (word == "dataless") return CloudKind(Dataless);
  if (word == "dropbox_legacy") return CloudKind(DropboxLegacy);
  return std::nullopt;
}

std::string_view CloudKind::word() const { return v_ == Dataless ? "dataless" : "dropbox_legacy"; }

// A kind is given only for a project whose status is cloud_only and whose path can be read by
// stat. An ordinary file, found to be no placeholder, gives none.
std::optional<CloudKind> cloud_kind_on_disk(std::string_view status, const std::optional<std::filesystem::path>& path) {
  if (status != "cloud_only" || !path) return std::nullopt;
  const auto metadata = platform::fs::stat(*path);
  if (!metadata) return std::nullopt;
  switch (als_core::cloud::placeholder_kind(*path, *metadata)) {
    case als_core::cloud::PlaceholderKind::Dataless: return CloudKind(CloudKind::Dataless);
    case als_core::cloud::PlaceholderKind::DropboxLegacy: return CloudKind(CloudKind::DropboxLegacy);
    case als_core::cloud::PlaceholderKind::NotPlaceholder: return std::nullopt;
  }
  return std::nullopt;
}

Result<OnlineOnlySummary> online_only_summary(Library& lib) {
  // The listed condition is one of two fixed texts made by project_listed.
  auto listed = query::project_listed(lib, "p");
  if (!listed) return std::unexpected(listed.error());
  return detail::guarded([&] {
    // IS NOT counts a project without a stored kind among the others, where <> would drop it.
    // Sizes of dropbox_legacy projects are not summed: with dataless 100, no kind 50 and
    // dropbox_legacy 700, the row is 3, 1, 2, 150. The outer COALESCE is for an empty table, where
    // sum gives NULL.
    SQLite::Statement s(lib.conn(),
                        "SELECT count(*), COALESCE(sum(p.cloud_kind = 'dropbox_legacy'), 0), "
                        "COALESCE(sum(p.cloud_kind IS NOT 'dropbox_legacy'), 0), "
                        "COALESCE(sum(CASE WHEN p.cloud_kind IS NOT 'dropbox_legacy' THEN COALESCE(p.size, 0) END), 0) "
                        "FROM projects p WHERE p.status = 'cloud_only' AND " + *listed);
    s.executeStep();
    return OnlineOnlySummary{s.getColumn(0).getInt64(), s.getColumn(1).getInt64(), s.getColumn(2).getInt64(),
                             s.getColumn(3).getInt64()};
  });
}

Result<std::vector<OnlineOnlyProject>> online_only_projects(Library& lib, std::optional<std::int64_t> id) {
  auto listed = query::project_listed(lib, "p");
  if (!listed) return std::unexpected(listed.error());
  return detail::guarded([&] {
    // With an id, that one project is returned even if the listed condition would hide it, though
    // it must still be cloud_only. Without an id, parameter 1 is NULL and the listed condition
    // applies.
    SQLite::Statement s(lib.conn(),
                        "SELECT p.id, p.name, p.root_path, p.main_set_path, COALESCE(p.size, 0), p.cloud_kind, p.mtime "
                        "FROM projects p WHERE p.status = 'cloud_only' AND (?1 IS NULL OR p.id = ?1) AND (?1 IS NOT NULL OR " +
                            *listed + ") ORDER BY p.mtime DESC NULLS LAST, p.name COLLATE NOCASE, p.id");
    if (id) s.bind(1, static_cast<int64_t>(*id));
    else s.bind(1);
    std::vector<OnlineOnlyProject> out;
    while (s.executeStep()) {
      OnlineOnlyProject p;
      p.id = s.getColumn(0).getInt64();
      p.name = s.getColumn(1).getString();
      p.root_path = s.getColumn(2).getString();
      p.main_set_path = detail::opt_text(s.getColumn(3));
      const std::int64_t size = s.getColumn(4).getInt64();
      // A negative stored size would wrap to a huge number in the unsigned field, so it becomes 0.
      p.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
      // A word that parse does not know leaves the kind unset and keeps the project in the list.
      if (const auto word = detail::opt_text(s.getColumn(5))) p.cloud_kind = CloudKind::parse(*word);
      p.mtime = detail::opt_int(s.getColumn(6));
      out.push_back(std::move(p));
    }
    return out;
  });
}

// Pairs come back in the order of ids. An id without a project is left out, so the result can be
// shorter than the input and must be matched by id, not by position.
Result<std::vector<std::pair<std::int64_t, std::string>>> statuses(Library& lib, std::span<const std::int64_t> ids) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "SELECT status FROM projects WHERE id = ?1");
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto id : ids) {
      s.reset();
      s.bind(1, static_cast<int64_t>(id));
      if (s.executeStep()) out.emplace_back(id, s.getColumn(0).getString());
    }
    return out;
  });
}

Result<DownloadFetches> fetches(Library& lib) {
  auto v = query::get_meta(lib, "download_fetches");
  if (!v) return std::unexpected(v.error());
  // Any value other than "folders" means Sets, so that is also the default.
  return *v == "folders" ? DownloadFetches::Folders : DownloadFetches::Sets;
}

Result<bool> ask_before_big(Library& lib) {
  auto v = query::get_meta(lib, "download_ask_before_big");
  if (!v) return std::unexpected(v.error());
  // Asking is the default; only "off" stops it.
  return *v != "off";
}

}  // namespace library::project_download
