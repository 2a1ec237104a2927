#pragma once
// The dock socket's protocol between the main program (the only client) and
// the wheel program: one JSON object per line, keys sorted, no spaces, "/"
// not escaped. The wheel program reads ToHelper and writes FromHelper; both
// directions live here so the two ends are written from one place.
//
// Reading is strict: a required key missing, null or of another type makes
// the line undecodable, and the reader drops it; keys it does not know never
// matter.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ZuvirCore {

struct DockInset {
  double left = 0, right = 0, bottom = 0;
  bool operator==(const DockInset&) const = default;
};

enum class DockWindow { settings, setup, library };
std::string_view rawValue(DockWindow window);
std::optional<DockWindow> dockWindowFromRaw(std::string_view raw);

// Written with all five keys, an absent field as null.
struct DockStatus {
  std::optional<bool> accessibility;
  std::optional<std::string> script;  // "notInstalled", "outdated", "current", "checking"
  std::optional<std::string> live;    // "connected", "outdatedScript", "notRunning", ...
  std::optional<bool> setupDone;
  std::optional<std::string> standDown;  // the other copy's bundle path; the rest absent then
  bool operator==(const DockStatus&) const = default;
};

// One record per message shape, as it goes over the wire; "protocolVersion"
// is written as "protocol".
namespace Wire {
struct Hello {
  std::string type, version;
  std::int64_t protocolVersion = 0;
  std::int32_t pid = 0;
  std::string bundlePath;
};
struct HelperHello {
  std::string type, version;
  std::int64_t protocolVersion = 0;
  std::string bundlePath;
  DockStatus status;
  std::optional<std::int32_t> pid;  // left out when absent
  std::optional<std::string> build;  // left out when absent
};
struct Dock {
  std::string type;
  DockInset inset;
  double topOffset = 0;
};
struct Window {
  std::string type;
  DockWindow window = DockWindow::library;
};
struct Undocked {
  std::string type, reason;
};
struct Status {
  std::string type;
  DockStatus status;
};
struct Bare {
  std::string type;
};
}  // namespace Wire

struct DockProtocol {
  static constexpr int version = 1;
  static constexpr std::size_t maxLine = 65536;

  class DecodeError {
   public:
    // unknownType carries the type text; malformed says what was wrong
    // (not JSON, not an object, a key missing, null or of another type).
    enum class Kind { unknownType, tooLong, malformed };
    DecodeError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}  // NOLINT
    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    bool operator==(const DecodeError&) const = default;

   private:
    Kind kind_;
    std::string text_;
  };

  // The record's JSON and one line feed.
  static std::string line(const Wire::Hello& record);
  static std::string line(const Wire::HelperHello& record);
  static std::string line(const Wire::Dock& record);
  static std::string line(const Wire::Window& record);
  static std::string line(const Wire::Undocked& record);
  static std::string line(const Wire::Status& record);
  static std::string line(const Wire::Bare& record);
  // The "type" of a line (one final line feed allowed).
  static std::expected<std::string, DecodeError> type(std::string_view line);
};

// Messages from the main program.
struct ToHelper {
  struct Hello {
    std::string version;
    std::int64_t protocolVersion = 0;
    std::int32_t pid = 0;
    std::string bundlePath;
    bool operator==(const Hello&) const = default;
  };
  struct Dock {
    DockInset inset;
    double topOffset = 0;
    bool operator==(const Dock&) const = default;
  };
  struct Open {
    DockWindow window = DockWindow::library;
    bool operator==(const Open&) const = default;
  };
  struct Undock {
    bool operator==(const Undock&) const = default;
  };
  struct Status {
    bool operator==(const Status&) const = default;
  };
  struct Quit {
    bool operator==(const Quit&) const = default;
  };
  using Value = std::variant<Hello, Dock, Open, Undock, Status, Quit>;
  Value value;

  ToHelper(Value v) : value(std::move(v)) {}  // NOLINT: messages read as their cases
  static std::expected<ToHelper, DockProtocol::DecodeError> decode(std::string_view line);
  std::string encodedLine() const;
  bool operator==(const ToHelper&) const = default;
};

// Messages to the main program.
struct FromHelper {
  struct Hello {
    std::string version;
    std::int64_t protocolVersion = DockProtocol::version;
    std::string bundlePath;
    DockStatus status;
    std::optional<std::int32_t> pid;
    std::optional<std::string> build;
    bool operator==(const Hello&) const = default;
  };
  struct Docked {
    DockWindow window = DockWindow::library;
    bool operator==(const Docked&) const = default;
  };
  struct Undocked {
    std::string reason;  // "close", "esc", "key", "windowGone", "openLibrary"
    bool operator==(const Undocked&) const = default;
  };
  struct Status {
    DockStatus status;
    bool operator==(const Status&) const = default;
  };
  struct Bye {
    bool operator==(const Bye&) const = default;
  };
  using Value = std::variant<Hello, Docked, Undocked, Status, Bye>;
  Value value;

  FromHelper(Value v) : value(std::move(v)) {}  // NOLINT
  static std::expected<FromHelper, DockProtocol::DecodeError> decode(std::string_view line);
  std::string encodedLine() const;
  bool operator==(const FromHelper&) const = default;
};

}  // namespace ZuvirCore
