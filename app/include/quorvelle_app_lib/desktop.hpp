#pragma once
// Handing files, folders and addresses to the desktop: opening them with the
// default program the desktop has for them, and showing them in the file
// manager. Every program started for this is waited for and its exit status
// read; a failure comes back with that program's own words.
//
// A command's error built from such a failure says the cause in one plain
// sentence, its message's first line; the programs' own output (often
// dozens of lines of a shell script's complaints) follows after a blank line,
// for "Copy details" and the log, never for the producer to read in a toast.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::desktop {

// The desktop's opener: it hands what it is given to the default handler.
inline constexpr const char* kOpener = "xdg-open";

// Why an opener run failed: its words on standard error, else how it ended.
// `none` is set when the desktop has no program for the target (or no opener).
struct OpenFailure {
  std::string words;
  bool none = false;
};

// Opens a file, folder or address with the desktop's default handler.
std::expected<void, OpenFailure> open(const std::string& target);

// An address opened the same way, as a command's error: kind "other", the
// sentence saying why, the opener's words after it.
std::expected<void, AppError> open_or_error(const std::string& target);

// A message of one sentence, then a blank line and the programs' output when
// there is any; the output also goes to the app log.
std::string told(std::string_view sentence, std::string_view output);

// Starts a program with the arguments when it is one this computer runs (an
// executable file); `none` when it is not (an application bundle of another
// system, say). An early unsuccessful end is a failure with its words.
std::expected<void, OpenFailure> start(const std::filesystem::path& program, const std::vector<std::string>& args);

// Shows the items, selected, in the file manager over the session bus
// ("org.freedesktop.FileManager1.ShowItems"); the bus's or the file manager's
// words when that fails.
std::expected<void, std::string> show_items(const std::vector<std::filesystem::path>& paths);

// Shows the items in the file manager, else opens the folders that hold them
// (each once) with the default handler. Fails only when both ways failed.
std::expected<void, AppError> reveal(const std::vector<std::filesystem::path>& paths);

}  // namespace quorvelle_app_lib::desktop
