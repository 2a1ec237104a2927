/*
 * Turns typed messages into single lines of JSON text and parses such lines back into typed
 * messages. Encoding is one visit over the message variant. Decoding runs in stages: decode_line
 * trims and measures the line, the strict JSON reader parses it, and read_message picks a reader
 * by the "type" member. The small readers report problems as a Refusal, which decode_line turns
 * into an AppError with a common prefix. The first problem found ends the decoding, so no
 * half-filled message reaches the caller.
 */
#include "quorvelle_app_lib/zuvir_core/protocol.hpp"

#include <limits>
#include <type_traits>

#include "common/json.hpp"

namespace quorvelle_app_lib::zuvir_core::protocol {

namespace json = common::json;
using Value = json::Value;

// The final else takes whatever alternative the earlier branches did not name, so a new ToHelper
// type needs its own branch above it or it goes out as "quit".
std::string encode_line(const ToHelper& message) {
  Value j = Value::object();
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, to_helper::Hello>) {
          j["type"] = "hello";
          j["version"] = m.version;
          j["protocol"] = m.protocol;
          j["pid"] = m.pid;
          j["bundlePath"] = m.bundle_path;
        } else if constexpr (std::is_same_v<T, to_helper::Dock>) {
          j["type"] = "dock";
          Value inset = Value::object();
          inset["left"] = m.left;
          inset["right"] = m.right;
          inset["bottom"] = m.bottom;
          j["inset"] = std::move(inset);
          j["topOffset"] = m.top_offset;
        } else if constexpr (std::is_same_v<T, to_helper::Undock>) {
          j["type"] = "undock";
        } else if constexpr (std::is_same_v<T, to_helper::Open>) {
          j["type"] = "open";
          j["window"] = std::string(dto::to_string(m.window));
        } else if constexpr (std::is_same_v<T, to_helper::Status>) {
          j["type"] = "status";
        } else {
          j["type"] = "quit";
        }
      },
      message);
  // The newline marks the end of the message; decode_line strips the same mark on the way in.
  return json::write_lossy(j) + "\n";
}

namespace {

// A refusal of one member, in the JSON reader's words.
struct Refusal {
  std::string text;
};

// The result points into the object, so it must not outlive it. Null means the key is absent; a
// key holding JSON null still gives a pointer.
const Value* member(const Value& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

// An explicit null counts as present here. It is the type reader called next that refuses it, so
// {"version":null} is reported as a wrong type and not as a missing field.
std::expected<const Value*, Refusal> required(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v) return std::unexpected(Refusal{json::missing_field(key)});
  return v;
}

std::expected<std::string, Refusal> as_text(const Value& v) {
  if (!v.is_string()) return std::unexpected(Refusal{json::invalid_type(json::found(v), "a string")});
  return v.get<std::string>();
}

std::expected<bool, Refusal> as_bool(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(Refusal{json::invalid_type(json::found(v), "a boolean")});
  return v.get<bool>();
}

// 4294967295 is accepted, while 4294967296 and -1 are the right kind of number but out of range,
// so they are invalid values. 1.5 and "7" are invalid types.
std::expected<std::uint32_t, Refusal> as_u32(const Value& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && !v.is_number_unsigned())
    return std::unexpected(Refusal{json::invalid_value(json::found(v), "u32")});
  if (v.is_number_unsigned()) return std::unexpected(Refusal{json::invalid_value(json::found(v), "u32")});
  return std::unexpected(Refusal{json::invalid_type(json::found(v), "u32")});
}

// An optional member: absent and null are the same.
template <class T, class Read>
std::expected<std::optional<T>, Refusal> optional_member(const Value& object, std::string_view key, Read read) {
  const Value* v = member(object, key);
  if (!v || v->is_null()) return std::optional<T>{};
  // A value that is present but of the wrong type is refused, not treated as absent.
  auto r = read(*v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

// Members are read in a fixed order and the first bad one supplies the error. Each may be missing,
// so {} gives a status with nothing set, and members with other names are ignored.
std::expected<HelperStatus, Refusal> read_status(const Value& v) {
  if (!v.is_object()) return std::unexpected(Refusal{json::invalid_type(json::found(v), "struct DockStatus")});
  HelperStatus s;
  auto accessibility = optional_member<bool>(v, "accessibility", as_bool);
  if (!accessibility) return std::unexpected(accessibility.error());
  auto script = optional_member<std::string>(v, "script", as_text);
  if (!script) return std::unexpected(script.error());
  auto live = optional_member<std::string>(v, "live", as_text);
  if (!live) return std::unexpected(live.error());
  auto setup = optional_member<bool>(v, "setupDone", as_bool);
  if (!setup) return std::unexpected(setup.error());
  auto stand_down = optional_member<std::string>(v, "standDown", as_text);
  if (!stand_down) return std::unexpected(stand_down.error());
  s.accessibility = *accessibility;
  s.script = std::move(*script);
  s.live = std::move(*live);
  s.setup_done = *setup;
  s.stand_down = std::move(*stand_down);
  return s;
}

// Expands to two statements and returns from the enclosing function on failure, so it cannot be
// the body of an if without braces, and each name must be new in its block. The variable holds the
// std::expected itself: one * gives the value, and ** also follows the pointer that required
// returns.
#define QV_TRY(var, expr)           \
  auto var = (expr);                \
  if (!var) return std::unexpected(var.error())

// The pointers taken along the way refer into j, so texts are copied out by as_text before being
// moved into the result.
std::expected<FromHelper, Refusal> read_message(const Value& j) {
  if (!j.is_object()) return std::unexpected(Refusal{json::invalid_type(json::found(j), "internally tagged enum")});
  QV_TRY(tag_value, required(j, "type"));
  QV_TRY(tag, as_text(**tag_value));
  if (*tag == "hello") {
    from_helper::Hello h;
    QV_TRY(version, required(j, "version"));
    QV_TRY(version_text, as_text(**version));
    QV_TRY(protocol, required(j, "protocol"));
    QV_TRY(protocol_number, as_u32(**protocol));
    QV_TRY(bundle, required(j, "bundlePath"));
    QV_TRY(bundle_text, as_text(**bundle));
    QV_TRY(status, required(j, "status"));
    QV_TRY(status_value, read_status(**status));
    // These two are optional, so a hello without them, or with null, is still accepted.
    QV_TRY(pid, optional_member<std::uint32_t>(j, "pid", as_u32));
    QV_TRY(build, optional_member<std::string>(j, "build", as_text));
    h.version = std::move(*version_text);
    h.protocol = *protocol_number;
    h.bundle_path = std::move(*bundle_text);
    h.status = std::move(*status_value);
    h.pid = *pid;
    h.build = std::move(*build);
    return h;
  }
  if (*tag == "docked") {
    QV_TRY(window, required(j, "window"));
    QV_TRY(word, as_text(**window));
    const auto parsed = dto::parse_zuvir_window(*word);
    if (!parsed) {
      // This list feeds the error text alone; parse_zuvir_window decides what is accepted. The two
      // have to be changed together for the message to stay true.
      static constexpr std::string_view kWords[] = {"settings", "setup", "library"};
      return std::unexpected(Refusal{json::unknown_variant(*word, kWords)});
    }
    return from_helper::Docked{*parsed};
  }
  if (*tag == "undocked") {
    QV_TRY(reason, required(j, "reason"));
    QV_TRY(text, as_text(**reason));
    return from_helper::Undocked{std::move(*text)};
  }
  if (*tag == "status") {
    QV_TRY(status, required(j, "status"));
    QV_TRY(value, read_status(**status));
    return from_helper::Status{std::move(*value)};
  }
  if (*tag == "bye") return from_helper::Bye{};
  // Names the tags handled above for the error text, so a new branch needs its tag added here as
  // well.
  static constexpr std::string_view kTags[] = {"hello", "docked", "undocked", "status", "bye"};
  return std::unexpected(Refusal{json::unknown_variant(*tag, kTags)});
}

#undef QV_TRY

}  // namespace

std::expected<FromHelper, AppError> decode_line(std::string_view line) {
  // One newline goes before the size check, so a line of exactly kMaxLine bytes plus its newline
  // still passes.
  if (line.ends_with('\n')) line.remove_suffix(1);
  // Checked before parsing, so an oversized line costs no parse.
  if (line.size() > kMaxLine)
    return std::unexpected(AppError::other("a dock socket line of " + std::to_string(line.size()) +
                                           " bytes is over the " + std::to_string(kMaxLine) + " byte limit"));
  const auto parsed = json::read_strict(line);
  if (!parsed) return std::unexpected(AppError::other("a dock socket line was refused, " + parsed.error()));
  auto message = read_message(*parsed);
  if (!message) return std::unexpected(AppError::other("a dock socket line was refused, " + message.error().text));
  return std::move(*message);
}

}  // namespace quorvelle_app_lib::zuvir_core::protocol
