#pragma once
// The two shapes of a command table entry, shared by the files that fill the table.

#include <expected>
#include <filesystem>
#include <functional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::entry {

inline dispatch::Command sync(std::string name, std::string reply,
                              std::function<dispatch::Reply(dispatch::Context&, const dispatch::Args&)> f,
                              std::vector<dispatch::ArgSpec> args = {}) {
  dispatch::Command c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.reply = std::move(reply);
  c.mode = dispatch::Mode::Sync;
  c.sync = std::move(f);
  return c;
}

inline dispatch::Command async(std::string name, std::string reply, dispatch::AsyncHandler f,
                               std::vector<dispatch::ArgSpec> args = {}) {
  dispatch::Command c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.reply = std::move(reply);
  c.mode = dispatch::Mode::Async;
  c.async = std::move(f);
  return c;
}

// A body's result as the command's reply: the transfer object, or the refusal.
template <class T>
dispatch::Reply to_reply(std::expected<T, AppError> r) {
  if (!r) return std::unexpected(r.error());
  return dispatch::Json(std::move(*r));
}

// A body's outcome with nothing to answer: null, or the refusal.
inline dispatch::Reply done(const std::expected<void, AppError>& r) {
  if (!r) return std::unexpected(r.error());
  return dispatch::Json(nullptr);
}

// A library handle of the body's own on `db`, its failure as the refusal.
inline std::expected<::library::Library, AppError> open_library(const std::filesystem::path& db) {
  auto lib = ::library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  return std::move(*lib);
}

// A library operation's result with its error as the command's refusal.
template <class T>
std::expected<T, AppError> lifted(std::expected<T, ::library::LibraryError> r) {
  if (!r) return std::unexpected(AppError(r.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

}  // namespace quorvelle_app_lib::commands::entry
