/*
 * Converts SQLite exceptions into the variant held by LibraryError, whose stored result code the
 * busy and disk-full checks test and whose active alternative decides the wording of the message.
 */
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
  // The low byte is the primary code, so extended forms match too: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xff is 5, SQLITE_BUSY. Negative codes are ruled out first, as their low byte could
  // match by chance.
  return db && db->code >= 0 && (db->code & 0xff) == SQLITE_BUSY;
}

bool LibraryError::is_disk_full() const {
  const auto* db = std::get_if<Db>(&v_);
  // Only the Db alternative counts; an Io error gives false whatever its code.
  return db && db->code >= 0 && (db->code & 0xff) == SQLITE_FULL;
}

namespace {

std::string db_text(const LibraryError::Db& e) {
  // Plain text goes out as it stands, without the prefix.
  if (e.plain) return e.text;
  return fmt::format("database error: {}", e.text);
}

}  // namespace

std::string LibraryError::to_string() const {
  // std::visit must be able to call this for each alternative of v_, so a new one needs its
  // overload here.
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
