#pragma once
// The error of reading a Live document (a set, a device preset, a factory
// default), with the one-line texts the user sees unchanged.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace als_core::error {

// What kind of input/output failure happened, independent of the text.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  UnexpectedEof,
  InvalidData,
  Interrupted,
  IsADirectory,
  Other,
};

// An input/output failure: its kind and its own display text.
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string text;

  // From a system error number; the text is the system's description.
  static IoError from_errno(int err);
  static IoError from_error_code(const std::error_code& code);
  const std::string& message() const { return text; }
};

struct Empty { std::filesystem::path path; };
struct CloudPlaceholder { std::filesystem::path path; };
struct NotGzip { std::filesystem::path path; };
struct Io { std::filesystem::path path; IoError error; };
struct Xml { std::string description; };   // the XML reader's own description
struct Attr { std::string description; };  // an attribute-parsing error
struct NotAbletonSet {};
struct TooLarge { const char* what; std::uint64_t limit; };
struct TooDeep { std::uint32_t limit; };
struct Message { std::string text; };

// The texts the byte caps of a set read carry.
inline constexpr const char* kElementWhat = "one XML element or text";
inline constexpr const char* kSetWhat = "the decompressed set";
inline constexpr std::uint64_t kElementCap = 100663296;   // 96 MiB
inline constexpr std::uint64_t kTotalCap = 4294967296;    // 4 GiB
inline constexpr std::uint32_t kDepthLimit = 1024;
// How the refusal of a set that inflates beyond its ratio begins.
inline constexpr const char* kInflateRefusal = "the set is damaged: it inflates to more than ";

class AlsError {
 public:
  using Value = std::variant<Empty, CloudPlaceholder, NotGzip, Io, Xml, Attr, NotAbletonSet, TooLarge, TooDeep, Message>;

  template <typename T>
    requires std::is_constructible_v<Value, T&&>
  AlsError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: implicit on purpose, like an enum variant

  template <typename T>
  bool is() const { return std::holds_alternative<T>(value_); }
  template <typename T>
  const T& as() const { return std::get<T>(value_); }
  const Value& value() const { return value_; }

  // The display text, exactly as shown to the user.
  std::string message() const;

 private:
  Value value_;
};

// Whether a set read's display text is the reader's own refusal by its byte
// limits (the inflate ratio, the caps of the whole set and of one element):
// the same file is refused again by any read with those limits, while every
// other failure may pass (a locked or half-synced file, an I/O error).
bool is_limit_refusal(std::string_view message);

}  // namespace als_core::error
