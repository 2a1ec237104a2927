#include "library/store/error.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

namespace library {

LibraryError LibraryError::from_sqlite(const SQLite::Exception& e) {
  return Db{e.getErrorCode(), e.getExtendedErrorCode(), e.what()};
}

bool LibraryError::is_busy() const {
  const auto* db = std::get_if<Db>(&v_);
  return db && db->code >= 0 && (db->code & 0xff) == SQLITE_BUSY;
}

bool LibraryError::is_disk_full() const {
  const auto* db = std::get_if<Db>(&v_);
  return db && db->code >= 0 && (db->code & 0xff) == SQLITE_FULL;
}

LibraryError LibraryError::about_file(std::string file) && {
  if (auto* db = std::get_if<Db>(&v_); db && db->file.empty()) db->file = std::move(file);
  return std::move(*this);
}

namespace {

// The sentences a producer can act on, for the failures SQLite words for
// its own readers ("attempt to write a readonly database", "database or
// disk is full").
std::string db_text(const LibraryError::Db& e) {
  if (e.plain) return e.text;
  const int primary = e.code >= 0 ? e.code & 0xff : -1;
  if (primary == SQLITE_READONLY)
    return e.file.empty() ? "Quorvelle can't save to its library: the library file can't be written. Make it and its "
                            "folder writable for your account, then try again."
                          : fmt::format("Quorvelle can't save to its library: {} can't be written. Make it and its "
                                        "folder writable for your account, then try again.",
                                        e.file);
  if (primary == SQLITE_FULL)
    return e.file.empty() ? "The disk that holds the library is full. Make room on it, then try again."
                          : fmt::format("The disk that holds the library ({}) is full. Make room on it, then try again.",
                                        e.file);
  return fmt::format("database error: {}", e.text);
}

}  // namespace

std::string LibraryError::to_string() const {
  struct Visitor {
    std::string operator()(const Db& e) const { return db_text(e); }
    std::string operator()(const Io& e) const { return fmt::format("io error at {}: {}", e.path, e.error.message()); }
    std::string operator()(const Parse& e) const { return fmt::format("parse error: {}", e.error.message()); }
    std::string operator()(const TooNew& e) const {
      return fmt::format("library was written by a newer Quorvelle (schema {}, this build supports {})", e.found,
                         e.supported);
    }
    std::string operator()(const Message& e) const { return e.text; }
    std::string operator()(const PlaylistExists& e) const {
      return fmt::format("a playlist called \"{}\" already exists", e.name);
    }
  };
  return std::visit(Visitor{}, v_);
}

}  // namespace library
