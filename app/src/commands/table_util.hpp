#pragma once
// The two shapes of a command table entry, shared by the files that fill the table.

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace quorvelle_app_lib::commands::entry
