#pragma once
// The error of every library operation. Each variant's message() is the whole
// sentence shown to the user.

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "als_core/error.hpp"

namespace SQLite {
class Exception;
}

namespace library {

class LibraryError {
 public:
  // An SQLite failure (result code, extended code, SQLite's message) or a
  // failure of the binding itself (codes -1), told as "database error: "
  // and SQLite's words. `plain` says that `text` is a whole sentence of our
  // own already (the scan's free-room reserve), told as it is.
  struct Db {
    int code = -1;
    int extended_code = -1;
    std::string text;
    bool plain = false;
  };
  // A file operation failed on `path`.
  struct Io {
    std::string path;
    std::error_code error;
  };
  // A Live Set could not be read.
  struct Parse {
    als_core::error::AlsError error;
  };
  // The file was written by a newer build.
  struct TooNew {
    std::int64_t found = 0;
    std::int64_t supported = 0;
  };
  struct Message {
    std::string text;
  };
  struct PlaylistExists {
    std::string name;
  };
  using Variant = std::variant<Db, Io, Parse, TooNew, Message, PlaylistExists>;

  LibraryError(Db v) : v_(std::move(v)) {}
  LibraryError(Io v) : v_(std::move(v)) {}
  LibraryError(Parse v) : v_(std::move(v)) {}
  LibraryError(TooNew v) : v_(v) {}
  LibraryError(Message v) : v_(std::move(v)) {}
  LibraryError(PlaylistExists v) : v_(std::move(v)) {}

  static LibraryError from_sqlite(const SQLite::Exception& e);
  static LibraryError db(std::string text) { return Db{-1, -1, std::move(text)}; }
  static LibraryError message(std::string text) { return Message{std::move(text)}; }
  static LibraryError io(std::string path, std::error_code error) { return Io{std::move(path), error}; }
  // Every Live Set reader error converts into Parse.
  LibraryError(als_core::error::AlsError e) : v_(Parse{std::move(e)}) {}

  // The display text.
  std::string to_string() const;
  std::string message() const { return to_string(); }

  template <class T>
  bool is() const { return std::holds_alternative<T>(v_); }
  template <class T>
  const T& as() const { return std::get<T>(v_); }
  const Variant& variant() const { return v_; }

  // True for a database error whose primary result code is SQLITE_BUSY.
  bool is_busy() const;
  // The disk (or the file's size limit) is full: nothing more can be
  // written until the producer makes room.
  bool is_disk_full() const;

 private:
  Variant v_;
};

}  // namespace library
