/*
 * Holds one of three failure kinds, each with the names needed to report it; callers test the kind
 * with is or read the variant.
 */
#pragma once
// The error of reading Live's plug-in scan database.

#include <string>
#include <system_error>
#include <variant>

namespace plugin_db {

class PluginDbError {
 public:
  struct MissingSection {
    std::string section;
  };
  struct Io {
    std::string path;  // display text
    std::error_code error;
  };
  struct MissingColumn {
    std::string section;
    std::string column;
  };
  using Variant = std::variant<MissingSection, Io, MissingColumn>;

  // Not explicit, so a bare MissingSection, Io or MissingColumn converts to the error.
  PluginDbError(MissingSection v) : v_(std::move(v)) {}
  PluginDbError(Io v) : v_(std::move(v)) {}
  PluginDbError(MissingColumn v) : v_(std::move(v)) {}

  std::string message() const;
  const Variant& variant() const { return v_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(v_); }

 private:
  Variant v_;
};

}  // namespace plugin_db
