#pragma once
// Handing files, folders and addresses to the desktop: opening them with the
// default program the desktop has for them, and showing them in the file
// manager. Every program started for this is waited for and its exit status
// read; a failure comes back with that program's own words.
//
// A command's error built from such a failure carries the command's own
// text ("open exited with exit status: 3"); the programs' output (often
// dozens of lines of a shell script's complaints) goes to the app log only.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::desktop {

// The desktop's opener: it hands what it is given to the default handler.
inline constexpr const char* kOpener = "xdg-open";

// Why an opener run failed: its words on standard error, else how it ended
// (for the log). `none` is set when the desktop has no program for the
// target (or no opener); `status` is how a program that ran ended ("exit
// status: 3"), empty when it never ran; `start_error` why it could not start.
struct OpenFailure {
  std::string words;
  bool none = false;
  std::string status = {};
  std::error_code start_error = {};
};

// Opens a file, folder or address with the desktop's default handler.
std::expected<void, OpenFailure> open(const std::string& target);

// An address opened the same way, as a command's error (see `failed`).
std::expected<void, AppError> open_or_error(const std::string& target);

// The command's error for a failed run, its words written to the app log
// after `what`: "open exited with {status}" made by `ended` (the command's
// kind) for a program that ran and failed; "{program} is not installed on
// this computer" the same way for a missing program; kind "io" with the
// system's words when it could not start for another reason.
AppError failed(const OpenFailure& failure, std::string_view what, AppError (*ended)(std::string));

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
