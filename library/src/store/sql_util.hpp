#pragma once
// Small helpers that turn SQLiteCpp's exceptions into LibraryError values at
// the place they arise.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "library/store/error.hpp"
#include "library/store/sql_value.hpp"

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

// Binds a text that outlives the statement's run (a parsed model's, say)
// without SQLite copying it first: a scan's writer binds a few hundred
// thousand of them. Never a temporary, which the deleted overloads refuse.
inline void bind_kept(SQLite::Statement& s, int index, const std::string& v) { s.bindNoCopy(index, v); }
inline void bind_kept(SQLite::Statement& s, int index, const std::optional<std::string>& v) {
  if (v) s.bindNoCopy(index, *v);
  else s.bind(index);
}
void bind_kept(SQLite::Statement&, int, std::string&&) = delete;
void bind_kept(SQLite::Statement&, int, std::optional<std::string>&&) = delete;

// The text of an insert of up to `rows` rows at once: `head` (the insert up
// to and with its column list), then a select of the first of `rows` groups
// of `columns` parameters, numbered on from the row before (row r's column c
// is parameter r * columns + c + 1) and followed by `row_rest` (literal
// values of every row, or nothing), then `tail`. How many rows it takes is
// the last parameter, rows * columns + 1 (bind_rows_taken): rows beyond it
// are never read. Several rows in one statement pay the statement's own
// costs once: opening the table's and its indexes' cursors, and the
// full-text index's pending entries. The parameters are plain "?", which
// SQLite numbers in that very order: a numbered one is looked up among all
// named before it while the statement is prepared, which for hundreds of
// them costs more than running it.
inline std::string multi_row_insert(std::string_view head, std::size_t columns, std::size_t rows,
                                    std::string_view row_rest, std::string_view tail) {
  std::string out(head);
  out += "SELECT * FROM (VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    out += r ? ", (" : "(";
    for (std::size_t c = 1; c <= columns; ++c) {
      if (c > 1) out += ", ";
      out += '?';
    }
    out += row_rest;
    out += ')';
  }
  // "WHERE true" keeps an upsert in `tail` from reading as a join's ON.
  out += ") WHERE true LIMIT ?";
  out += tail;
  return out;
}

// The texts of multi_row_insert for up to 1, 2, 4, ... N rows (N a power of
// two). Preparing a statement costs by its parameters, and each text is
// prepared once per connection: a few texts that take any count of rows
// cost a scan's first projects far less than one text per count, and a
// small write still prepares a small statement.
template <std::size_t N>
  requires(std::has_single_bit(N))
using MultiRowTexts = std::array<std::string, std::bit_width(N)>;
template <std::size_t N>
MultiRowTexts<N> multi_row_inserts(std::string_view head, std::size_t columns, std::string_view row_rest,
                                   std::string_view tail) {
  MultiRowTexts<N> out;
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = multi_row_insert(head, columns, std::size_t{1} << k, row_rest, tail);
  return out;
}

// Which text of multi_row_inserts takes `rows` rows (1 to N): the smallest
// that holds them.
constexpr std::size_t rows_text(std::size_t rows) { return static_cast<std::size_t>(std::bit_width(rows - 1)); }

// Binds how many rows text `k` of multi_row_inserts takes this time.
inline void bind_rows_taken(SQLite::Statement& s, std::size_t k, std::size_t columns, std::size_t rows) {
  s.bind(static_cast<int>((std::size_t{1} << k) * columns + 1), static_cast<int64_t>(rows));
}

// Writes rows 0 to count - 1 in order, up to N to a statement from `texts`
// (multi_row_inserts<N>): `get` leases the statement for a text and
// `bind(statement, base, i)` binds row i's values after parameter `base`.
// The rows get the ids one statement per row would give them. Answers how
// many rows the statements changed.
template <std::size_t K, class Get, class Bind>
std::int64_t insert_rows(Get&& get, const std::array<std::string, K>& texts, std::size_t columns, std::size_t count,
                         Bind&& bind) {
  constexpr std::size_t N = std::size_t{1} << (K - 1);
  std::int64_t changed = 0;
  for (std::size_t start = 0; start < count; start += N) {
    const std::size_t n = std::min(N, count - start);
    const std::size_t k = rows_text(n);
    auto s = get(texts[k].c_str());
    for (std::size_t r = 0; r < n; ++r) bind(*s, static_cast<int>(r * columns), start + r);
    bind_rows_taken(*s, k, columns, n);
    changed += s->exec();
  }
  return changed;
}

// The library connection's own settings a read-only connection of the same
// file takes: temporary tables in memory, the file read through a mapping.
void reader_settings(SQLite::Database& conn);

// The connection's count of commits by other connections ("PRAGMA
// data_version"): unchanged means nobody else has written since.
inline std::int64_t data_version(SQLite::Database& conn) {
  SQLite::Statement s(conn, "PRAGMA data_version");
  s.executeStep();
  return s.getColumn(0).getInt64();
}

// Passes on the error of a failed step.
template <class T>
std::unexpected<LibraryError> fail(const std::expected<T, LibraryError>& r) {
  return std::unexpected(r.error());
}

// Strict column readers: a value of another storage class than the field's
// type is an error of the whole statement, never a silent conversion.
[[noreturn]] inline void wrong_type(const SQLite::Column& c, const char* wanted) {
  throw std::runtime_error(std::string("column ") + c.getName() + " is not " + wanted);
}
inline std::int64_t col_i64(const SQLite::Column& c) {
  if (!c.isInteger()) wrong_type(c, "an integer");
  return c.getInt64();
}
inline std::optional<std::int64_t> col_opt_i64(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return col_i64(c);
}
inline double col_f64(const SQLite::Column& c) {
  if (!c.isInteger() && !c.isFloat()) wrong_type(c, "a number");
  return c.getDouble();
}
inline std::optional<double> col_opt_f64(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return col_f64(c);
}
inline std::string col_text(const SQLite::Column& c) {
  if (!c.isText()) wrong_type(c, "text");
  return c.getString();
}
inline std::optional<std::string> col_opt_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return col_text(c);
}
// A stored integer flag: true when not 0.
inline bool col_flag(const SQLite::Column& c) { return col_i64(c) != 0; }
inline std::optional<bool> col_opt_flag(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return col_flag(c);
}

inline void bind_value(SQLite::Statement& s, int index, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) s.bind(index);
        else if constexpr (std::is_same_v<T, std::int64_t>) s.bind(index, static_cast<int64_t>(x));
        else s.bind(index, x);
      },
      v);
}
// Binds ?1, ?2, ... in order; a count that differs from the statement's
// parameters is an error before any row is read.
inline void bind_all(SQLite::Statement& s, std::span<const SqlValue> values) {
  if (static_cast<int>(values.size()) != s.getBindParameterCount())
    throw std::runtime_error("wrong number of parameters: the statement takes " +
                             std::to_string(s.getBindParameterCount()) + ", " + std::to_string(values.size()) +
                             " given");
  int i = 1;
  for (const auto& v : values) bind_value(s, i++, v);
}

// Rolls back when the connection is still inside a transaction; a failure of
// the rollback itself is ignored (the original error matters more).
void rollback_quietly(SQLite::Database& conn) noexcept;

// A statement and its parameters as one text: equal texts, equal answers
// (the key under which a list is kept).
std::string query_text(const std::string& sql, std::span<const SqlValue> params);

}  // namespace library::detail
