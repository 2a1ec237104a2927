#pragma once
// The main program's view of the dock socket's messages and their line form:
// one JSON object per line, at most 65,536 bytes before the line feed. The
// wheel program has its own codec; the two agree on the wire, not on code.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quorvelle_app_lib/dto/settings.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::zuvir_core::protocol {

inline constexpr std::size_t kMaxLine = 65536;
inline constexpr std::uint32_t kProtocol = 1;

using Window = dto::ZuvirWindowDto;

// What the wheel program reports of itself; every member may be missing.
struct HelperStatus {
  std::optional<bool> accessibility;
  std::optional<std::string> script;
  std::optional<std::string> live;
  std::optional<bool> setup_done;
  // A separately installed copy that makes the nested one stand down.
  std::optional<std::string> stand_down;

  friend bool operator==(const HelperStatus&, const HelperStatus&) = default;
};

namespace to_helper {
struct Hello {
  std::string version;
  std::uint32_t protocol = kProtocol;
  std::uint32_t pid = 0;
  std::string bundle_path;
};
struct Dock {
  double left = 0;
  double right = 0;
  double bottom = 0;
  double top_offset = 0;
};
struct Undock {};
struct Open {
  Window window = Window::Settings;
};
struct Status {};
struct Quit {};
}  // namespace to_helper

using ToHelper = std::variant<to_helper::Hello, to_helper::Dock, to_helper::Undock, to_helper::Open,
                              to_helper::Status, to_helper::Quit>;

namespace from_helper {
struct Hello {
  std::string version;
  std::uint32_t protocol = 0;
  std::string bundle_path;
  HelperStatus status;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> build;

  friend bool operator==(const Hello&, const Hello&) = default;
};
struct Docked {
  Window window = Window::Settings;
  friend bool operator==(const Docked&, const Docked&) = default;
};
struct Undocked {
  std::string reason;
  friend bool operator==(const Undocked&, const Undocked&) = default;
};
struct Status {
  HelperStatus status;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Bye {
  friend bool operator==(const Bye&, const Bye&) = default;
};
}  // namespace from_helper

using FromHelper =
    std::variant<from_helper::Hello, from_helper::Docked, from_helper::Undocked, from_helper::Status, from_helper::Bye>;

// Compact JSON with "type" first, then one line feed; a number that is not
// finite is written as null.
std::string encode_line(const ToHelper& message);

// One line, with or without its final line feed. Keys may come in any order;
// unknown keys are skipped; a repeated key, a missing one or a wrong type
// refuses the line (kind "other").
std::expected<FromHelper, AppError> decode_line(std::string_view line);

}  // namespace quorvelle_app_lib::zuvir_core::protocol
