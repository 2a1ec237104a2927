#pragma once
// Open at login on a freedesktop desktop: an autostart entry
// "<identifier>.desktop" in $XDG_CONFIG_HOME/autostart that starts the
// program. It counts as on while the file is there and does not say
// Hidden=true (the desktop's own way to switch an entry off).

#include <expected>
#include <filesystem>
#include <string>

#include "ZuvirPlatform/Desktop.hpp"

namespace ZuvirPlatform {

class XdgLoginItem final : public LoginItem {
 public:
  // `executable`: the program the entry starts.
  XdgLoginItem(std::string identifier, std::string displayName, std::filesystem::path executable);

  bool enabled() const override;
  // On writes the entry in one step (a hidden temporary sibling, then a
  // rename); off removes it. A missing entry is already off.
  std::expected<void, std::string> setEnabled(bool on) override;

  std::filesystem::path entryPath() const;
  // The entry's text.
  std::string entry() const;
  // One argument of an Exec line, quoted when it needs to be: reserved
  // characters stay literal and backslash, quote, backtick and dollar are
  // escaped, "%" doubled (the desktop would expand a lone one).
  static std::string quoteExecArgument(const std::string& argument);

 private:
  std::string identifier_;
  std::string displayName_;
  std::filesystem::path executable_;
};

}  // namespace ZuvirPlatform
