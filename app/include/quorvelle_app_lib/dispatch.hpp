#pragma once
// The command table and its routing: every named command with its arguments
// in read order, reply and mode; the strict reading of arguments; and the one
// shape in which asynchronous commands run their body on the blocking pool and
// answer exactly once.
//
// Include only in .cpp files (it pulls in the JSON library).

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::state {
class AppState;
}
namespace quorvelle_app_lib::commands::wheel {
class ZuvirSession;
}
namespace quorvelle_app_lib::shell {
class Shell;
}

namespace quorvelle_app_lib::dispatch {

using Json = common::json::Value;

// A progress channel made by the page; the core sends it JSON messages in order.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const Json& message) = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;
// Turns a channel argument's value into a channel, or says why it cannot.
using ChannelResolver = std::function<std::expected<ChannelPtr, std::string>(const Json& value)>;

// One answer: a reply (JSON text) or a rejection (JSON text: an AppError
// object or a string).
struct Answer {
  bool ok = false;
  std::string json;
};
using Respond = std::function<void(Answer)>;

// Reads one value of a transfer-object argument; answers the value to hand on
// or the reason it was refused.
using DtoReader = std::function<std::expected<Json, std::string>(const Json&)>;

struct ArgType {
  enum class Kind { String, Integer, Unsigned, Unsigned32, Boolean, Array, Dto, Channel };
  Kind kind = Kind::String;
  std::shared_ptr<const ArgType> element;  // Array
  std::string name;                        // Dto and Channel: the transfer object's name
  DtoReader reader;                        // Dto

  static ArgType string() { return {Kind::String, nullptr, {}, {}}; }
  static ArgType integer() { return {Kind::Integer, nullptr, {}, {}}; }
  static ArgType unsigned_integer() { return {Kind::Unsigned, nullptr, {}, {}}; }
  static ArgType unsigned32() { return {Kind::Unsigned32, nullptr, {}, {}}; }
  static ArgType boolean() { return {Kind::Boolean, nullptr, {}, {}}; }
  static ArgType array_of(ArgType e) { return {Kind::Array, std::make_shared<const ArgType>(std::move(e)), {}, {}}; }
  static ArgType dto(std::string name, DtoReader r) { return {Kind::Dto, nullptr, std::move(name), std::move(r)}; }
  static ArgType channel_of(std::string message) { return {Kind::Channel, nullptr, std::move(message), {}}; }
  // "string", "unsigned 32-bit integer", "array of integer", "ProjectFilterDto", "channel of ScanEvent".
  std::string describe() const;
};

struct ArgSpec {
  std::string key;
  ArgType type;
  bool optional = false;
  // Inside a record: the value a left-out key takes. A null given for it is
  // still refused unless the member is optional.
  std::optional<Json> when_missing = std::nullopt;
};

// Checks one value against a type; answers the value to hand on or the reader's reason.
std::expected<Json, std::string> read_value(const ArgType& type, const Json& value);

// An enumeration transfer object: a JSON string out of `words` (or the
// one-member object {"word": null}); answers the word.
DtoReader enumeration(std::vector<std::string> words);

// A JSON number, integer or fraction, handed on as a double.
DtoReader float64();

// A record transfer object: an object with these snake_case members (unknown
// ones skipped, a repeated one refused by the reader) or an array of its
// values in member order; answers the object with every member present. With
// a `name`, a value of the wrong shape is refused as "expected struct NAME".
DtoReader record(std::vector<ArgSpec> fields, std::string name = {});

// An optional value as read: none for null, else the value.
template <class T>
std::optional<T> optional_value(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<T>();
}

// The arguments of one call after reading, by key.
class Args {
 public:
  const Json& get(std::string_view key) const;  // null when not given
  bool given(std::string_view key) const { return !get(key).is_null(); }
  ChannelPtr channel(std::string_view key) const;
  void put(std::string key, Json value) { values_.emplace_back(std::move(key), std::move(value)); }
  void put_channel(std::string key, ChannelPtr c) { channels_.emplace_back(std::move(key), std::move(c)); }

 private:
  std::vector<std::pair<std::string, Json>> values_;
  std::vector<std::pair<std::string, ChannelPtr>> channels_;
};

struct Context {
  std::shared_ptr<state::AppState> state;
  shell::Shell* shell = nullptr;
  // The pool the bodies run on, for a body that leaves work running after it
  // has answered (a user scan). The dispatcher fills it in.
  std::shared_ptr<BlockingPool> pool = nullptr;
  // The link to the wheel program; none where a dispatcher has no wheel.
  commands::wheel::ZuvirSession* wheel = nullptr;
};

using Reply = std::expected<Json, AppError>;
using Body = std::function<Reply()>;
using SyncHandler = std::function<Reply(Context&, const Args&)>;
// The quick work of an asynchronous command: claims and copies on the calling
// thread; answers the body for the pool, or the claim's refusal.
using AsyncHandler = std::function<std::expected<Body, AppError>(Context&, const Args&)>;

enum class Mode { Sync, Async };

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  std::string reply;  // the reply's type, as documentation and for the table check
  Mode mode = Mode::Async;
  SyncHandler sync;
  AsyncHandler async;
  // When set, a body that fails to run answers this reply instead of rejecting.
  std::optional<Json> reply_when_body_fails;
};

// The largest arguments a call may carry, in bytes of JSON. No command needs
// nearly so much (a selection of every sample of a large library is well under
// a megabyte); the transports refuse a larger call before reading it whole.
inline constexpr std::size_t kMaxArgsBytes = 8 * 1024 * 1024;
std::string too_large_text();

// The rejection texts of the shell's own two forms.
std::string not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

class Dispatcher {
 public:
  Dispatcher(std::vector<Command> table, Context context, std::shared_ptr<BlockingPool> pool);

  // Routes one call. False when the name is unknown; the caller then rejects
  // it with not_found_text(). Every known call is answered exactly once,
  // synchronously for sync commands and bad arguments, from the pool otherwise.
  // `caller_gone`, when given, is set by the transport once the caller has
  // gone: the long reads of the call's body (a search) then stop.
  bool invoke(std::string_view name, std::string_view args_json, const ChannelResolver& channels, Respond respond,
              std::shared_ptr<const std::atomic<bool>> caller_gone = nullptr);

  const std::vector<Command>& table() const { return table_; }
  Context& context() { return context_; }

 private:
  std::vector<Command> table_;
  Context context_;
  std::shared_ptr<BlockingPool> pool_;
};

// Writes a reply value as the compact JSON of the program.
Answer reply_answer(const Json& value);
Answer reject_answer(const AppError& e);
Answer reject_string(std::string_view text);

}  // namespace quorvelle_app_lib::dispatch
