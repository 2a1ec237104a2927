/*
 * Translates dock messages between typed records and single lines of JSON, in both directions.
 * Decoding runs through parseLine for the size, syntax and type checks, then reads the remaining
 * keys with Fields, and finish turns any recorded problem into a DecodeError. Encoding visits the
 * message variant, fills the matching Wire record and lets a DockProtocol::line overload write it.
 * Field problems are collected rather than returned one by one, so a decoder may read all keys
 * first and check once at the end.
 */
#include "ZuvirCore/DockProtocol.hpp"

#include <limits>

#include "text/Json.hpp"

namespace ZuvirCore {

namespace {

using Error = DockProtocol::DecodeError;
using EKind = Error::Kind;
using Json::Value;

// The order must match the numeric values of DockWindow, because rawValue indexes this table with
// the enum and dockWindowFromRaw casts the index back.
constexpr std::string_view windowNames[] = {"settings", "setup", "library"};

// Reads the keys of one object strictly; the first problem is kept and the
// whole record fails with it.
class Fields {
 public:
  explicit Fields(const Value& object) : object_(object) {}

  // Gives an empty string when the key is missing or of the wrong type; only the recorded error
  // tells that apart from a real empty string.
  std::string text(const char* key) { return optionalText(key, true).value_or(""); }
  // Absent and null both give none without an error unless the key is required. A value of the
  // wrong type is an error even for an optional key.
  std::optional<std::string> optionalText(const char* key, bool required = false) {
    const Value* v = get(key, required);
    if (!v) return std::nullopt;
    if (!v->is_string()) return wrong(key, "a string");
    return v->get<std::string>();
  }
  std::optional<bool> optionalBool(const char* key) {
    const Value* v = get(key, false);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return wrong(key, "true or false");
    return v->get<bool>();
  }
  // Both bounds are inclusive. A number written as 1.0 is not taken as an integer and fails.
  std::optional<std::int64_t> integer(const char* key, std::int64_t low, std::int64_t high, bool required = true) {
    const Value* v = get(key, required);
    if (!v) return std::nullopt;
    std::optional<std::int64_t> n;
    // Unsigned values are handled first so that one above the signed maximum leaves n empty and is
    // reported as out of range, instead of turning negative in the cast.
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) n = static_cast<std::int64_t>(u);
    } else if (v->is_number_integer()) {
      n = v->get<std::int64_t>();
    } else {
      return wrong(key, "an integer");
    }
    if (!n || *n < low || *n > high) return wrong(key, "within range");
    return n;
  }
  // Accepts the full 64-bit range, so an unfamiliar version still decodes and the caller can judge
  // it.
  std::int64_t protocolVersion() {
    return integer("protocol", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())
        .value_or(0);
  }
  std::int32_t pid(bool required = true) {
    return static_cast<std::int32_t>(integer("pid", std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(), required)
                                         .value_or(0));
  }
  // Keeps an absent pid apart from a pid of 0, which pid(false) would not.
  std::optional<std::int32_t> optionalPid() {
    const auto n = integer("pid", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                           false);
    if (!n) return std::nullopt;
    return static_cast<std::int32_t>(*n);
  }
  // Integers are numbers too.
  double number(const char* key) {
    const Value* v = get(key, true);
    if (!v) return 0;
    if (!v->is_number()) {
      wrong(key, "a number");
      return 0;
    }
    return v->get<double>();
  }
  const Value* object(const char* key) {
    const Value* v = get(key, true);
    if (v && !v->is_object()) {
      wrong(key, "an object");
      return nullptr;
    }
    return v;
  }
  // The library value is only a filler on failure; the error is already recorded, so finish
  // discards it.
  DockWindow window() {
    const auto raw = optionalText("window", true);
    if (!raw) return DockWindow::library;
    const auto w = dockWindowFromRaw(*raw);
    if (!w) fail("\"window\" is not a window");
    return w.value_or(DockWindow::library);
  }
  // Folds a nested reader's problem into this one.
  void adopt(const Fields& inner) {
    // The outer reader keeps an earlier problem of its own; the inner one counts only if it is the
    // first.
    if (!inner.ok()) fail(inner.error_);
  }

  bool ok() const { return error_.empty(); }
  Error error() const { return Error(EKind::malformed, error_); }

 private:
  // A key set to null is treated exactly like a missing key.
  const Value* get(const char* key, bool required) {
    const Value* v = Json::member(object_, key);
    if (v && !v->is_null()) return v;
    if (required) fail(std::string("\"") + key + "\" is missing");
    return nullptr;
  }
  // Returns nullopt so that a reader can record the problem and leave in one statement.
  std::nullopt_t wrong(const char* key, const char* what) {
    fail(std::string("\"") + key + "\" is not " + what);
    return std::nullopt;
  }
  void fail(std::string why) {
    // The text doubles as the failure flag read by ok, so a reason must never be empty.
    if (error_.empty()) error_ = std::move(why);
  }

  // Only a reference: the parsed document has to stay alive and in place while the reader is used.
  const Value& object_;
  std::string error_;
};

struct Parsed {
  Value doc;
  std::string type;
};

// One trailing newline is optional and does not count towards maxLine. The length is checked
// before parsing, so an overlong line costs no parse.
std::expected<Parsed, Error> parseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.size() > DockProtocol::maxLine) return std::unexpected(Error(EKind::tooLong));
  auto doc = Json::parse(line);
  if (!doc) return std::unexpected(Error(EKind::malformed, "the line is not JSON"));
  if (!doc->is_object()) return std::unexpected(Error(EKind::malformed, "the line is not a JSON object"));
  Fields f(*doc);
  const std::string type = f.text("type");
  if (!f.ok()) return std::unexpected(f.error());
  return Parsed{std::move(*doc), type};
}

// Unset fields are written as null, so all five keys are present. The optional readers in
// decodeStatus turn null back into none, which makes the round trip exact.
Value encode(const DockStatus& s) {
  Value o = Value::object();
  o["accessibility"] = s.accessibility ? Value(*s.accessibility) : Value(nullptr);
  o["live"] = s.live ? Value(*s.live) : Value(nullptr);
  o["script"] = s.script ? Value(*s.script) : Value(nullptr);
  o["setupDone"] = s.setupDone ? Value(*s.setupDone) : Value(nullptr);
  o["standDown"] = s.standDown ? Value(*s.standDown) : Value(nullptr);
  return o;
}

// A missing or wrongly typed object leaves the error in the outer reader and returns an empty
// status, so the caller needs no check of its own here.
DockStatus decodeStatus(Fields& outer, const char* key) {
  DockStatus s;
  const Json::Value* v = outer.object(key);
  if (!v) return s;
  Fields f(*v);
  s.accessibility = f.optionalBool("accessibility");
  s.script = f.optionalText("script");
  s.live = f.optionalText("live");
  s.setupDone = f.optionalBool("setupDone");
  s.standDown = f.optionalText("standDown");
  outer.adopt(f);
  return s;
}

// The newline ends the record; DockServer splits its input at this character.
std::string write(const Value& o) { return Json::write(o, Json::Style::compactSortedPlain) + "\n"; }

// Takes the reader by reference, so problems recorded while the value argument was being built, as
// in Open{f.window()}, are seen by the check inside.
template <typename T>
std::expected<T, Error> finish(const Fields& f, T value) {
  if (!f.ok()) return std::unexpected(f.error());
  return value;
}

}  // namespace

std::string_view rawValue(DockWindow window) { return windowNames[static_cast<int>(window)]; }

// Matches the exact spelling, case included; any other text gives none.
std::optional<DockWindow> dockWindowFromRaw(std::string_view raw) {
  for (int i = 0; i < 3; ++i)
    if (windowNames[i] == raw) return static_cast<DockWindow>(i);
  return std::nullopt;
}

std::string DockProtocol::line(const Wire::Hello& r) {
  Value o = Value::object();
  o["type"] = r.type;
  o["version"] = r.version;
  o["protocol"] = r.protocolVersion;
  o["pid"] = r.pid;
  o["bundlePath"] = r.bundlePath;
  return write(o);
}

std::string DockProtocol::line(const Wire::HelperHello& r) {
  Value o = Value::object();
  o["type"] = r.type;
  o["version"] = r.version;
  o["protocol"] = r.protocolVersion;
  o["bundlePath"] = r.bundlePath;
  o["status"] = encode(r.status);
  // Unlike the status fields, an unset pid or build is left out of the record altogether.
  if (r.pid) o["pid"] = *r.pid;
  if (r.build) o["build"] = *r.build;
  return write(o);
}

std::string DockProtocol::line(const Wire::Dock& r) {
  Value inset = Value::object();
  inset["left"] = r.inset.left;
  inset["right"] = r.inset.right;
  inset["bottom"] = r.inset.bottom;
  Value o = Value::object();
  o["type"] = r.type;
  o["inset"] = std::move(inset);
  o["topOffset"] = r.topOffset;
  return write(o);
}

std::string DockProtocol::line(const Wire::Window& r) {
  Value o = Value::object();
  o["type"] = r.type;
  o["window"] = std::string(rawValue(r.window));
  return write(o);
}

std::string DockProtocol::line(const Wire::Undocked& r) {
  Value o = Value::object();
  o["type"] = r.type;
  o["reason"] = r.reason;
  return write(o);
}

std::string DockProtocol::line(const Wire::Status& r) {
  Value o = Value::object();
  o["type"] = r.type;
  o["status"] = encode(r.status);
  return write(o);
}

std::string DockProtocol::line(const Wire::Bare& r) {
  Value o = Value::object();
  o["type"] = r.type;
  return write(o);
}

// Parses the whole line but does not check the type against the known ones, so an unknown type is
// returned as it stands.
std::expected<std::string, DockProtocol::DecodeError> DockProtocol::type(std::string_view line) {
  auto parsed = parseLine(line);
  if (!parsed) return std::unexpected(parsed.error());
  return std::move(parsed->type);
}

// Reports three kinds of failure: tooLong, malformed for bad JSON or fields, and unknownType,
// which carries the type itself. Keys that no reader asks for are ignored.
std::expected<ToHelper, DockProtocol::DecodeError> ToHelper::decode(std::string_view line) {
  auto parsed = parseLine(line);
  if (!parsed) return std::unexpected(parsed.error());
  Fields f(parsed->doc);
  const std::string& type = parsed->type;
  if (type == "hello") {
    Hello h;
    h.version = f.text("version");
    h.protocolVersion = f.protocolVersion();
    h.pid = f.pid();
    h.bundlePath = f.text("bundlePath");
    return finish(f, ToHelper(h));
  }
  if (type == "dock") {
    Dock d;
    if (const Json::Value* inset = f.object("inset")) {
      Fields i(*inset);
      // Braced initialisation evaluates from left to right, so the first bad side in that order is
      // the one reported.
      d.inset = DockInset{i.number("left"), i.number("right"), i.number("bottom")};
      f.adopt(i);
    }
    d.topOffset = f.number("topOffset");
    return finish(f, ToHelper(d));
  }
  if (type == "open") return finish(f, ToHelper(Open{f.window()}));
  // These messages have no fields beyond the type, which parseLine has already checked, so finish
  // is not needed.
  if (type == "undock") return ToHelper(Undock{});
  if (type == "status") return ToHelper(Status{});
  if (type == "quit") return ToHelper(Quit{});
  return std::unexpected(Error(EKind::unknownType, type));
}

std::string ToHelper::encodedLine() const {
  // Has one overload per message kind, so a kind added to the variant does not compile until it is
  // given an encoding here.
  struct Visitor {
    std::string operator()(const Hello& h) const {
      return DockProtocol::line(Wire::Hello{"hello", h.version, h.protocolVersion, h.pid, h.bundlePath});
    }
    std::string operator()(const Dock& d) const { return DockProtocol::line(Wire::Dock{"dock", d.inset, d.topOffset}); }
    std::string operator()(const Open& o) const { return DockProtocol::line(Wire::Window{"open", o.window}); }
    std::string operator()(const Undock&) const { return DockProtocol::line(Wire::Bare{"undock"}); }
    std::string operator()(const Status&) const { return DockProtocol::line(Wire::Bare{"status"}); }
    std::string operator()(const Quit&) const { return DockProtocol::line(Wire::Bare{"quit"}); }
  };
  return std::visit(Visitor{}, value);
}

// Shares the type names "hello" and "status" with the other direction but expects different
// fields. Here "status" must carry a status object, while towards the helper it is a bare request.
std::expected<FromHelper, DockProtocol::DecodeError> FromHelper::decode(std::string_view line) {
  auto parsed = parseLine(line);
  if (!parsed) return std::unexpected(parsed.error());
  Fields f(parsed->doc);
  const std::string& type = parsed->type;
  if (type == "hello") {
    Hello h;
    h.version = f.text("version");
    h.protocolVersion = f.protocolVersion();
    h.bundlePath = f.text("bundlePath");
    h.status = decodeStatus(f, "status");
    // The pid and build may be absent, so a hello without them still decodes.
    h.pid = f.optionalPid();
    h.build = f.optionalText("build");
    return finish(f, FromHelper(h));
  }
  if (type == "docked") return finish(f, FromHelper(Docked{f.window()}));
  if (type == "undocked") return finish(f, FromHelper(Undocked{f.text("reason")}));
  if (type == "status") return finish(f, FromHelper(Status{decodeStatus(f, "status")}));
  if (type == "bye") return FromHelper(Bye{});
  return std::unexpected(Error(EKind::unknownType, type));
}

std::string FromHelper::encodedLine() const {
  struct Visitor {
    std::string operator()(const Hello& h) const {
      return DockProtocol::line(
          Wire::HelperHello{"hello", h.version, h.protocolVersion, h.bundlePath, h.status, h.pid, h.build});
    }
    std::string operator()(const Docked& d) const { return DockProtocol::line(Wire::Window{"docked", d.window}); }
    std::string operator()(const Undocked& u) const { return DockProtocol::line(Wire::Undocked{"undocked", u.reason}); }
    std::string operator()(const Status& s) const { return DockProtocol::line(Wire::Status{"status", s.status}); }
    std::string operator()(const Bye&) const { return DockProtocol::line(Wire::Bare{"bye"}); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace ZuvirCore
