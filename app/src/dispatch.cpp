/*
 * Turns a command name and a JSON text of arguments into a call and its answer. Dispatcher::invoke
 * finds the command in its table, and the arguments are read against the command's specs, with
 * read_value going down through arrays and the readers built by enumeration, float64 and record.
 * The command runs only once all its arguments have passed. A sync command runs and answers on the
 * calling thread; an async one prepares a body there, which the pool runs and answers for later.
 * Failures on the way become rejection answers, except an unknown name, which is left to the
 * caller.
 */
#include "quorvelle_app_lib/dispatch.hpp"

#include <fmt/format.h>

#include <limits>

#include "library/store/interrupt.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "common/text.hpp"

namespace quorvelle_app_lib::dispatch {
namespace {

// One lasting null, so that Args::get can return a reference even for a key it does not hold.
const Json& null_json() {
  static const Json n;
  return n;
}

using common::json::found;

// The wording for type errors, kept apart from ArgType::describe: an Integer is "i64" here and
// "integer" there.
std::string expected_text(const ArgType& t) {
  switch (t.kind) {
    case ArgType::Kind::String: return "a string";
    case ArgType::Kind::Integer: return "i64";
    case ArgType::Kind::Unsigned: return "u64";
    case ArgType::Kind::Unsigned32: return "u32";
    case ArgType::Kind::Boolean: return "a boolean";
    case ArgType::Kind::Array: return "a sequence";
    case ArgType::Kind::Dto: return t.name;
    case ArgType::Kind::Channel: return "a channel";
  }
  return "a value";
}

std::unexpected<std::string> wrong_type(const ArgType& t, const Json& v) {
  return std::unexpected(common::json::invalid_type(found(v), expected_text(t)));
}
// For a number of the right kind that does not fit, such as -1 for an unsigned argument;
// wrong_type is for a value of another kind.
std::unexpected<std::string> out_of_range(const ArgType& t, const Json& v) {
  return std::unexpected(common::json::invalid_value(found(v), expected_text(t)));
}

}  // namespace

// Arrays describe their element in turn, so a nested one reads "array of array of string". An
// Array type must therefore have its element set.
std::string ArgType::describe() const {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Integer: return "integer";
    case Kind::Unsigned: return "unsigned integer";
    case Kind::Unsigned32: return "unsigned 32-bit integer";
    case Kind::Boolean: return "boolean";
    case Kind::Array: return "array of " + element->describe();
    case Kind::Dto: return name;
    case Kind::Channel: return "channel of " + name;
  }
  return "";
}

// Checks a value against its type and returns the form the command will see. Null gets no special
// treatment here: callers settle optional and missing values first. In an array the first bad
// element ends the reading, and its error becomes the error of the whole array.
std::expected<Json, std::string> read_value(const ArgType& t, const Json& v) {
  switch (t.kind) {
    case ArgType::Kind::String:
      if (!v.is_string()) return wrong_type(t, v);
      return v;
    case ArgType::Kind::Boolean:
      if (!v.is_boolean()) return wrong_type(t, v);
      return v;
    case ArgType::Kind::Integer:
      // The JSON library counts unsigned numbers as integers too, so this test must come before
      // the general one. Otherwise 9223372036854775808, one past the largest signed value, would
      // pass unchecked.
      if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return out_of_range(t, v);
        return Json(static_cast<std::int64_t>(v.get<std::uint64_t>()));
      }
      if (v.is_number_integer()) return v;
      return wrong_type(t, v);
    case ArgType::Kind::Unsigned:
    case ArgType::Kind::Unsigned32: {
      // A number stored as a float is refused even when it is whole, so 3.0 does not pass for 3.
      if (!v.is_number_integer() || v.is_number_float()) return wrong_type(t, v);
      // A number can be stored as signed without being negative; only those below zero are turned
      // down.
      if (!v.is_number_unsigned()) {
        if (v.get<std::int64_t>() < 0) return out_of_range(t, v);
      }
      const auto u = v.get<std::uint64_t>();
      // 4294967295 is the largest value taken for Unsigned32; 4294967296 is out of range.
      if (t.kind == ArgType::Kind::Unsigned32 && u > std::numeric_limits<std::uint32_t>::max()) return out_of_range(t, v);
      return Json(u);
    }
    case ArgType::Kind::Array: {
      if (!v.is_array()) return wrong_type(t, v);
      Json out = Json::array();
      for (const auto& e : v) {
        auto r = read_value(*t.element, e);
        if (!r) return r;
        out.push_back(std::move(*r));
      }
      return out;
    }
    case ArgType::Kind::Dto: return t.reader(v);
    // Passed through as it came: read_args turns a top-level channel into a ChannelPtr through the
    // resolver and does not come here for it.
    case ArgType::Kind::Channel: return v;
  }
  return wrong_type(t, v);
}

// Builds a reader for a fixed set of words, matched exactly, case included. It takes both "word"
// and {"word": null} and returns the bare string for either, so commands need to handle one form
// only.
DtoReader enumeration(std::vector<std::string> words) {
  return [words = std::move(words)](const Json& v) -> std::expected<Json, std::string> {
    const Json* word = &v;
    // Declared outside the branch because word may point to it until the end of the call.
    Json key;
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
      key = v.begin().key();
      word = &key;
    }
    if (!word->is_string()) return std::unexpected(common::json::invalid_type(found(v), "a variant name"));
    const auto& w = word->get_ref<const std::string&>();
    for (const auto& ok : words)
      if (ok == w) return Json(w);
    const std::vector<std::string_view> expected(words.begin(), words.end());
    return std::unexpected(common::json::unknown_variant(w, expected));
  };
}

// Whole numbers are taken as well and become doubles, so 3 is read as 3.0.
DtoReader float64() {
  return [](const Json& v) -> std::expected<Json, std::string> {
    if (!v.is_number()) return std::unexpected(common::json::invalid_type(found(v), "f64"));
    return Json(v.get<double>());
  };
}

// Builds a reader for a group of fields, given as an object by key or as an array by position. The
// result is an object with every field in it either way: with a required a and an optional b, both
// [1] and {"a": 1} give {"a": 1, "b": null}.
DtoReader record(std::vector<ArgSpec> fields, std::string name) {
  std::string shape = name.empty() ? std::string("a map") : "struct " + name;
  return [fields = std::move(fields), shape = std::move(shape)](const Json& v) -> std::expected<Json, std::string> {
    Json out = Json::object();
    if (v.is_array()) {
      // Only a longer array is refused outright. A shorter one goes on, since the fields it leaves
      // out may be optional or have a default.
      if (v.size() > fields.size())
        return std::unexpected(common::json::invalid_length(v.size(), fields.size()));
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        // The default stands in for an absent value only. An explicit null goes on to the next
        // test, where it is kept for an optional field and refused for a required one.
        if (i >= v.size() && f.when_missing) {
          out[f.key] = *f.when_missing;
          continue;
        }
        if (i >= v.size() || v[i].is_null()) {
          if (!f.optional) {
            if (i >= v.size())
              return std::unexpected(common::json::invalid_length(v.size(), fields.size()));
            return std::unexpected(fmt::format("field `{}`: {}", f.key, common::json::invalid_type("null", expected_text(f.type))));
          }
          out[f.key] = nullptr;
          continue;
        }
        auto r = read_value(f.type, v[i]);
        if (!r) return std::unexpected(r.error());
        out[f.key] = std::move(*r);
      }
      return out;
    }
    if (!v.is_object()) return std::unexpected(common::json::invalid_type(found(v), shape));
    // Goes by the specs and not by the object's members, so unknown keys are neither refused nor
    // copied.
    for (const auto& f : fields) {
      const auto it = v.find(f.key);
      if (it == v.end() && f.when_missing) {
        out[f.key] = *f.when_missing;
        continue;
      }
      if (it == v.end() || it->is_null()) {
        if (!f.optional) {
          if (it == v.end()) return std::unexpected(common::json::missing_field(f.key));
          return std::unexpected(common::json::invalid_type("null", expected_text(f.type)));
        }
        out[f.key] = nullptr;
        continue;
      }
      auto r = read_value(f.type, *it);
      if (!r) return std::unexpected(r.error());
      out[f.key] = std::move(*r);
    }
    return out;
  };
}

// An unknown key gives null, the same as an optional argument that was left out. The reference may
// point into this Args and must not outlive it.
const Json& Args::get(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  return null_json();
}

ChannelPtr Args::channel(std::string_view key) const {
  for (const auto& [k, c] : channels_)
    if (k == key) return c;
  return nullptr;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// A stored path keeps the bytes of a name that is not UTF-8; the page gets
// the name lossily, as it shows it.
Answer reply_answer(const Json& value) { return {true, common::json::write_lossy(value)}; }

Answer reject_answer(const AppError& e) { return {false, e.to_json_text()}; }

std::string too_large_text() {
  return fmt::format("The call's arguments are larger than Quorvelle takes ({} bytes at most).", kMaxArgsBytes);
}

// Rejects with a bare JSON string, as for arguments that cannot be read; reject_answer sends the
// JSON of an AppError instead.
Answer reject_string(std::string_view text) { return {false, common::json::write_lossy(Json(std::string(text)))}; }

namespace {

// Reads a call's arguments against its command's specs; the error is the
// rejection text.
std::expected<Args, std::string> read_args(const Command& cmd, std::string_view name, std::string_view args_json,
                                           const ChannelResolver& channels) {
  // Names the argument to blame when an error belongs to no particular one: the first in the
  // specs, or "args" for a command that has none.
  const auto first_key = [&]() -> std::string { return cmd.args.empty() ? "args" : cmd.args.front().key; };
  Args args;
  // A command without arguments still reads its body: one that is not a JSON
  // object (garbage, duplicate keys, trailing bytes, nesting past the
  // reader's depth) is refused as it is for every other command.
  auto parsed = common::json::read_strict_detailed(args_json.empty() ? std::string_view("{}") : args_json);
  if (!parsed)
    return std::unexpected(invalid_args_text(parsed.error().top_member.value_or(first_key()), name, parsed.error().message));
  if (!parsed->is_object())
    return std::unexpected(invalid_args_text(first_key(), name, common::json::invalid_type(found(*parsed), "a map")));
  for (const auto& spec : cmd.args) {
    const auto it = parsed->find(spec.key);
    const bool absent = it == parsed->end();
    // Channels are settled before the null and optional rules: the key must be present whatever
    // spec.optional says, and even a null goes to the resolver.
    if (spec.type.kind == ArgType::Kind::Channel) {
      if (absent)
        return std::unexpected(invalid_args_text(spec.key, name, fmt::format("command {} missing required key {}", name, spec.key)));
      auto ch = channels ? channels(*it) : std::expected<ChannelPtr, std::string>(std::unexpected("no channels here"));
      if (!ch) return std::unexpected(invalid_args_text(spec.key, name, ch.error()));
      args.put_channel(spec.key, *ch);
      continue;
    }
    // Absent and null count the same for an optional argument; for a required one they differ only
    // in the reason given.
    if (absent || it->is_null()) {
      if (spec.optional) {
        args.put(spec.key, nullptr);
        continue;
      }
      const std::string reason = absent ? fmt::format("command {} missing required key {}", name, spec.key)
                                        : common::json::invalid_type("null", expected_text(spec.type));
      return std::unexpected(invalid_args_text(spec.key, name, reason));
    }
    auto v = read_value(spec.type, *it);
    if (!v) return std::unexpected(invalid_args_text(spec.key, name, v.error()));
    args.put(spec.key, std::move(*v));
  }
  return args;
}

void run_sync(const Command& cmd, Context& context, std::string_view name, const Args& args, const Respond& respond) {
  try {
    auto r = cmd.sync(context, args);
    respond(r ? reply_answer(*r) : reject_answer(r.error()));
  } catch (const std::exception& e) {
    crash_log::report_panic(e.what());
    respond(reject_answer(AppError::other(fmt::format("command {} panicked with message {}", name, common::text::quoted(e.what())))));
  }
}

// Runs the command's quick part here and hands its body to the pool.
void run_async(const Command& cmd, Context& context, BlockingPool& pool, std::string_view name, const Args& args,
               Respond respond, std::shared_ptr<const std::atomic<bool>> caller_gone) {
  std::expected<Body, AppError> body = std::unexpected(AppError::other("no body"));
  try {
    // Runs on the calling thread while args still exists. The body it returns runs after invoke
    // may have returned, so it must own what it needs and not refer to args.
    body = cmd.async(context, args);
  } catch (const std::exception& e) {
    crash_log::report_panic(e.what());
    body = std::unexpected(AppError::other(fmt::format("command {} panicked with message {}", name, common::text::quoted(e.what()))));
  }
  // A failure in the quick part is rejected at once; the fallback reply does not apply to it.
  if (!body) {
    respond(reject_answer(body.error()));
    return;
  }
  // Stands in for the answer when the body throws or the task is cancelled. An error the body
  // returns in the normal way is still sent as a rejection.
  const std::optional<Json> fallback = cmd.reply_when_body_fails;
  // The run and the cancel callback both need the one Respond, so they share it.
  auto shared_respond = std::make_shared<Respond>(std::move(respond));
  pool.submit(BlockingPool::Task{
      [b = std::move(*body), shared_respond, fallback, gone = std::move(caller_gone)](std::uint64_t id) {
        Answer a;
        try {
          // Lasts while the body runs and its answer is made; it has ended before a catch block is
          // entered or the answer is sent.
          const ::library::interrupt::CallerScope caller(gone);
          auto r = b();
          a = r ? reply_answer(*r) : reject_answer(r.error());
        } catch (const std::exception& e) {
          crash_log::report_panic(e.what());
          a = fallback ? reply_answer(*fallback)
                       : reject_answer(AppError::other(fmt::format("task {} panicked with message {}", id, common::text::quoted(e.what()))));
        } catch (...) {
          crash_log::report_panic("");
          a = fallback ? reply_answer(*fallback) : reject_answer(AppError::other(fmt::format("task {} panicked", id)));
        }
        (*shared_respond)(std::move(a));
      },
      [shared_respond, fallback](std::uint64_t id) {
        (*shared_respond)(fallback ? reply_answer(*fallback)
                                   : reject_answer(AppError::other(fmt::format("task {} was cancelled", id))));
      }});
}

}  // namespace

Dispatcher::Dispatcher(std::vector<Command> table, Context context, std::shared_ptr<BlockingPool> pool)
    : table_(std::move(table)), context_(std::move(context)), pool_(std::move(pool)) {
  // Reads the member and not the parameter, which has been moved from by now. A pool already set
  // in the context is kept.
  if (!context_.pool) context_.pool = pool_;
}

// False means that no command has this name and that respond was not called. True means that the
// call was taken on, and for an async command the answer may come after the return.
bool Dispatcher::invoke(std::string_view name, std::string_view args_json, const ChannelResolver& channels, Respond respond,
                        std::shared_ptr<const std::atomic<bool>> caller_gone) {
  const Command* cmd = nullptr;
  // The loop does not stop at a match, so of two entries with the same name the later one wins.
  for (const auto& c : table_)
    if (c.name == name) cmd = &c;
  if (!cmd) return false;

  // Checked before parsing, so an oversized text costs no reading. Exactly kMaxArgsBytes still
  // passes.
  if (args_json.size() > kMaxArgsBytes) {
    respond(reject_string(too_large_text()));
    return true;
  }
  auto args = read_args(*cmd, name, args_json, channels);
  if (!args) {
    respond(reject_string(args.error()));
    return true;
  }
  if (cmd->mode == Mode::Sync) run_sync(*cmd, context_, name, *args, respond);
  else run_async(*cmd, context_, *pool_, name, *args, std::move(respond), std::move(caller_gone));
  return true;
}

}  // namespace quorvelle_app_lib::dispatch
