#include "library/installs/catalogue_installs.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/query/meta.hpp"
#include "store/sql_util.hpp"

namespace library::catalogue_installs {
namespace {

constexpr const char* kSelectAll =
    "SELECT id, item_id, version, sha256, path, destination, installed_at, updated_at FROM catalogue_installs "
    "ORDER BY COALESCE(updated_at, installed_at) DESC, id DESC";
constexpr const char* kSelectInstalled =
    "SELECT id, item_id, version, sha256, path, destination, installed_at, updated_at FROM catalogue_installs "
    "WHERE item_id = ?1 AND destination <> 'downloads'";

std::string text_of(const std::filesystem::path& p) { return common::paths::to_text(p); }

Result<void> write_switch(Library& lib, std::string_view key, bool on) {
  return query::set_meta(lib, key, on ? "on" : "off");
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool existing_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::string_view destination_word(Destination d) {
  switch (d) {
    case Destination::Collections: return "collections";
    case Destination::UserLibrary: return "user_library";
    case Destination::Folder: return "folder";
    case Destination::Downloads: return "downloads";
  }
  return "downloads";
}

Result<CatalogueInstall> from_row(SQLite::Statement& row) {
  return detail::guarded([&]() -> Result<CatalogueInstall> {
    CatalogueInstall out;
    const auto word = row.getColumn(5).getString();
    out.destination = word == "collections"    ? Destination::Collections
                      : word == "user_library" ? Destination::UserLibrary
                      : word == "folder"       ? Destination::Folder
                                               : Destination::Downloads;
    out.id = row.getColumn(0).getInt64();
    out.item_id = row.getColumn(1).getString();
    const auto& version = row.getColumn(2);
    const std::int64_t v = version.getInt64();
    if (version.getType() != SQLITE_INTEGER || v < 0 || v > 0xFFFFFFFFll) {
      return std::unexpected(LibraryError::db(fmt::format("column 2 of catalogue_installs holds {}, not a version number",
                                                          version.getString())));
    }
    out.version = static_cast<std::uint32_t>(v);
    out.sha256 = row.getColumn(3).getString();
    out.path = row.getColumn(4).getString();
    out.installed_at = row.getColumn(6).getInt64();
    out.updated_at = detail::opt_int(row.getColumn(7));
    return out;
  });
}

Result<std::int64_t> record(Library& lib, const NewInstall& install, std::int64_t installed_at) {
  auto& db = lib.conn();
  return detail::guarded([&]() -> std::int64_t {
    db.exec("BEGIN IMMEDIATE");
    try {
      if (install.destination != Destination::Downloads) {
        SQLite::Statement drop(db, "DELETE FROM catalogue_installs WHERE item_id = ?1 AND destination <> 'downloads'");
        drop.bind(1, std::string(install.item_id));
        drop.exec();
      }
      SQLite::Statement same_place(db, "DELETE FROM catalogue_installs WHERE path = ?1");
      same_place.bind(1, text_of(install.path));
      same_place.exec();
      SQLite::Statement insert(db,
                               "INSERT INTO catalogue_installs(item_id, version, sha256, path, destination, installed_at) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      insert.bind(1, std::string(install.item_id));
      insert.bind(2, static_cast<int64_t>(install.version));
      insert.bind(3, std::string(install.sha256));
      insert.bind(4, text_of(install.path));
      insert.bind(5, std::string(destination_word(install.destination)));
      insert.bind(6, static_cast<int64_t>(installed_at));
      insert.exec();
      const std::int64_t id = db.getLastInsertRowid();
      db.exec("COMMIT");
      return id;
    } catch (...) {
      detail::rollback_quietly(db);
      throw;
    }
  });
}

Result<void> record_update(Library& lib, std::int64_t id, std::uint32_t version, std::string_view sha256,
                           const std::filesystem::path& path, std::int64_t updated_at) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(),
                        "UPDATE catalogue_installs SET version = ?2, sha256 = ?3, path = ?4, updated_at = ?5 WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, static_cast<int64_t>(version));
    s.bind(3, std::string(sha256));
    s.bind(4, text_of(path));
    s.bind(5, static_cast<int64_t>(updated_at));
    s.exec();
  });
}

Result<std::vector<CatalogueInstall>> all(Library& lib) {
  return detail::guarded([&]() -> Result<std::vector<CatalogueInstall>> {
    SQLite::Statement s(lib.conn(), kSelectAll);
    std::vector<CatalogueInstall> out;
    while (s.executeStep()) {
      auto row = from_row(s);
      if (!row) return std::unexpected(row.error());
      out.push_back(std::move(*row));
    }
    return out;
  });
}

Result<std::optional<CatalogueInstall>> install_of(Library& lib, std::string_view item_id) {
  return detail::guarded([&]() -> Result<std::optional<CatalogueInstall>> {
    SQLite::Statement s(lib.conn(), kSelectInstalled);
    s.bind(1, std::string(item_id));
    if (!s.executeStep()) return std::optional<CatalogueInstall>{};
    auto row = from_row(s);
    if (!row) return std::unexpected(row.error());
    return std::optional<CatalogueInstall>{std::move(*row)};
  });
}

Result<void> forget(Library& lib, std::int64_t id) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "DELETE FROM catalogue_installs WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    s.exec();
  });
}

Result<std::optional<std::string>> stored(Library& lib, std::string_view key) {
  auto v = query::get_meta_conn(lib.conn(), key);
  if (!v) return v;
  if (*v && common::text::trim(**v).empty()) return std::optional<std::string>{};
  return v;
}

Result<InstallSettings> settings(Library& lib) {
  InstallSettings s;
  auto install_to = stored(lib, "collections_install_to");
  if (!install_to) return std::unexpected(install_to.error());
  if (*install_to == "user_library") {
    s.install_to.kind = InstallTo::Kind::UserLibrary;
  } else if (*install_to == "folder") {
    auto folder = stored(lib, "collections_install_folder");
    if (!folder) return std::unexpected(folder.error());
    if (*folder) s.install_to = InstallTo{InstallTo::Kind::Folder, std::filesystem::path(**folder)};
  }
  auto sort = stored(lib, "collections_sort_by_category");
  if (!sort) return std::unexpected(sort.error());
  s.sort_by_category = *sort != "off";
  auto downloads = stored(lib, "collections_downloads_folder");
  if (!downloads) return std::unexpected(downloads.error());
  s.downloads_folder = *downloads;
  auto connect = stored(lib, "collections_connect");
  if (!connect) return std::unexpected(connect.error());
  s.connect = *connect == "on";
  auto on_install = stored(lib, "collections_on_install");
  if (!on_install) return std::unexpected(on_install.error());
  s.on_install = *on_install == "download" ? OnInstall::Download : *on_install == "ask" ? OnInstall::Ask : OnInstall::Add;
  auto reveal = stored(lib, "collections_reveal_after_download");
  if (!reveal) return std::unexpected(reveal.error());
  s.reveal_after_download = *reveal != "off";
  auto update = stored(lib, "collections_auto_update");
  if (!update) return std::unexpected(update.error());
  s.auto_update = *update != "off";
  return s;
}

Result<void> set_install_to(Library& lib, const InstallTo& target) {
  auto current = settings(lib);
  if (!current) return std::unexpected(current.error());
  const auto& now = current->install_to;
  if (now.kind == target.kind &&
      (target.kind != InstallTo::Kind::Folder || common::paths::equal(now.folder, target.folder)))
    return {};
  switch (target.kind) {
    case InstallTo::Kind::Collections:
      if (auto r = query::set_meta(lib, "collections_install_to", "collections"); !r) return r;
      break;
    case InstallTo::Kind::UserLibrary:
      if (auto r = query::set_meta(lib, "collections_install_to", "user_library"); !r) return r;
      break;
    case InstallTo::Kind::Folder:
      if (!existing_folder(target.folder))
        return std::unexpected(LibraryError::message(fmt::format("{} is not a folder", text_of(target.folder))));
      if (auto r = query::set_meta(lib, "collections_install_folder", text_of(target.folder)); !r) return r;
      if (auto r = query::set_meta(lib, "collections_install_to", "folder"); !r) return r;
      break;
  }
  return query::set_meta(lib, "collections_guide", "");
}

Result<void> set_downloads_folder(Library& lib, const std::optional<std::filesystem::path>& folder) {
  auto current = settings(lib);
  if (!current) return std::unexpected(current.error());
  if (!folder) {
    if (!current->downloads_folder) return {};
    return query::set_meta(lib, "collections_downloads_folder", "");
  }
  if (current->downloads_folder && common::paths::equal(*current->downloads_folder, *folder)) return {};
  if (!existing_folder(*folder))
    return std::unexpected(LibraryError::message(fmt::format("{} is not a folder", text_of(*folder))));
  return query::set_meta(lib, "collections_downloads_folder", text_of(*folder));
}

Result<void> set_connect(Library& lib, bool on) { return write_switch(lib, "collections_connect", on); }
Result<void> set_auto_update(Library& lib, bool on) { return write_switch(lib, "collections_auto_update", on); }
Result<void> set_sort_by_category(Library& lib, bool on) {
  return write_switch(lib, "collections_sort_by_category", on);
}
Result<void> set_reveal_after_download(Library& lib, bool on) {
  return write_switch(lib, "collections_reveal_after_download", on);
}

Result<void> set_on_install(Library& lib, OnInstall choice) {
  const char* word = choice == OnInstall::Download ? "download" : choice == OnInstall::Ask ? "ask" : "add";
  return query::set_meta(lib, "collections_on_install", word);
}

Result<GuideState> guide(Library& lib) {
  auto v = stored(lib, "collections_guide");
  if (!v) return std::unexpected(v.error());
  if (*v == "later") return GuideState::Later;
  if (*v == "done") return GuideState::Done;
  return GuideState::NotSeen;
}

Result<void> set_guide(Library& lib, GuideState state) {
  const char* word = state == GuideState::Later ? "later" : state == GuideState::Done ? "done" : "";
  return query::set_meta(lib, "collections_guide", word);
}

Result<bool> folder_made(Library& lib) {
  auto v = stored(lib, "collections_folder_made");
  if (!v) return std::unexpected(v.error());
  if (*v == "1") return true;
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "SELECT COUNT(*) FROM catalogue_installs WHERE destination = 'collections'");
    s.executeStep();
    return s.getColumn(0).getInt64() > 0;
  });
}

Result<void> mark_folder_made(Library& lib) { return query::set_meta(lib, "collections_folder_made", "1"); }

std::filesystem::path collections_folder(const std::filesystem::path& beside) {
  const auto parent = beside.parent_path();
  if (parent.empty()) return "Quorvelle Collections";
  return parent / "Quorvelle Collections";
}

std::string high_water_key(bool staging) {
  return std::string(query::keys::catalogue_high_water_prefix) + (staging ? "staging" : "production");
}

std::optional<std::uint64_t> parse_high_water(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

Result<std::optional<std::uint64_t>> high_water(Library& lib, bool staging) {
  const auto stored = query::get_meta(lib, high_water_key(staging));
  if (!stored) return std::unexpected(stored.error());
  return *stored ? parse_high_water(**stored) : std::nullopt;
}

Result<void> raise_high_water(Library& lib, bool staging, std::uint64_t sequence) {
  auto& conn = lib.conn();
  const auto key = high_water_key(staging);
  if (auto begun = detail::guarded([&] { conn.exec("BEGIN IMMEDIATE"); }); !begun) return begun;
  const auto stored = query::get_meta_conn(conn, key);
  if (!stored) {
    detail::rollback_quietly(conn);
    return std::unexpected(stored.error());
  }
  const auto floor = *stored ? parse_high_water(**stored) : std::nullopt;
  if (floor && *floor >= sequence) {
    detail::rollback_quietly(conn);
    return {};
  }
  if (auto w = query::set_meta_conn(conn, key, std::to_string(sequence)); !w) {
    detail::rollback_quietly(conn);
    return w;
  }
  if (auto c = detail::guarded([&] { conn.exec("COMMIT"); }); !c) {
    detail::rollback_quietly(conn);
    return c;
  }
  return {};
}

}  // namespace library::catalogue_installs
