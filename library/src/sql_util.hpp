#pragma once
// Small helpers that turn SQLiteCpp's exceptions into LibraryError values at
// the place they arise.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include "library/error.hpp"

namespace library::detail {

// Runs f, returning its value (or its own expected) and turning any SQLite
// exception into LibraryError::Db.
template <class F>
auto guarded(F&& f) {
  using R = std::invoke_result_t<F>;
  if constexpr (requires { typename R::error_type; }) {
    try {
      return f();
    } catch (const SQLite::Exception& e) {
      return R(std::unexpected(LibraryError::from_sqlite(e)));
    } catch (const std::exception& e) {
      return R(std::unexpected(LibraryError::db(e.what())));
    }
  } else if constexpr (std::is_void_v<R>) {
    using Out = std::expected<void, LibraryError>;
    try {
      f();
      return Out{};
    } catch (const SQLite::Exception& e) {
      return Out(std::unexpected(LibraryError::from_sqlite(e)));
    } catch (const std::exception& e) {
      return Out(std::unexpected(LibraryError::db(e.what())));
    }
  } else {
    using Out = std::expected<R, LibraryError>;
    try {
      return Out(f());
    } catch (const SQLite::Exception& e) {
      return Out(std::unexpected(LibraryError::from_sqlite(e)));
    } catch (const std::exception& e) {
      return Out(std::unexpected(LibraryError::db(e.what())));
    }
  }
}

// Nullable column readers.
inline std::optional<std::string> opt_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}
inline std::optional<std::int64_t> opt_int(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getInt64();
}
inline void bind_opt(SQLite::Statement& s, int index, const std::optional<std::string>& v) {
  if (v) s.bind(index, *v);
  else s.bind(index);
}
inline void bind_opt(SQLite::Statement& s, int index, const std::optional<std::int64_t>& v) {
  if (v) s.bind(index, static_cast<int64_t>(*v));
  else s.bind(index);
}

// Rolls back when the connection is still inside a transaction; a failure of
// the rollback itself is ignored (the original error matters more).
void rollback_quietly(SQLite::Database& conn) noexcept;

}  // namespace library::detail
