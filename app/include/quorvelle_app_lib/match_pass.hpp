#pragma once
// The bounce matching engine's pass as the two workers call it: what a pass
// covers, what it reports while it runs and what it comes to, and the one
// function the workers run it through. Workers hold the runner as a value so
// tests can put a recording one in its place.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "als_core/live_log.hpp"
#include "library/store/library.hpp"

namespace quorvelle_app_lib::match_pass {

// What a pass covers: every enabled bounce folder, one bounce folder, or the
// bounces already recorded (only those ids when a list is given) without
// walking any folder.
struct Scope {
  struct All {
    bool operator==(const All&) const = default;
  };
  struct Folder {
    std::filesystem::path path;
    bool operator==(const Folder&) const = default;
  };
  struct Rows {
    std::optional<std::vector<std::int64_t>> ids;
    bool operator==(const Rows&) const = default;
  };
  std::variant<All, Folder, Rows> value;

  bool recorded_only() const { return std::holds_alternative<Rows>(value); }
  bool operator==(const Scope&) const = default;
};

// How far a running pass has come: folders walked, or files checked.
struct Progress {
  struct Walking {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    bool operator==(const Walking&) const = default;
  };
  struct Checking {
    std::uint32_t done = 0;
    std::uint32_t estimate = 0;
    std::uint32_t linked = 0;
    std::uint32_t suggested = 0;
    bool operator==(const Checking&) const = default;
  };
  std::variant<Walking, Checking> value;
  bool operator==(const Progress&) const = default;
};

// What a pass came to.
struct Summary {
  std::uint32_t files = 0;
  std::uint32_t linked = 0;
  std::uint32_t suggested = 0;
  std::uint32_t no_match = 0;
  std::uint32_t online_only = 0;
  std::uint32_t skipped_folders = 0;
  std::uint64_t ms = 0;
  bool stopped = false;
  bool operator==(const Summary&) const = default;
};

// Everything a pass is given besides the library.
struct Request {
  Scope scope;
  std::vector<als_core::live_log::Timeline> timelines;
  std::optional<std::string> home;
  // The local offset from UTC, in seconds, at a Unix time.
  std::function<std::int64_t(std::int64_t)> local_offset;
  // Whether the re-check of recorded bounces may link by itself.
  bool allow_link = true;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::int64_t now = 0;
  std::function<void(const Progress&)> progress;
};

// Runs one pass on the caller's thread and connection; the error is the
// library's message.
using Runner = std::function<std::expected<Summary, std::string>(library::Library&, const Request&)>;

// The engine's own pass.
Runner engine();

// Stores a finished pass as the last run, at `at` (Unix seconds).
std::expected<void, std::string> record_last_run(library::Library& lib, const Summary& summary, std::int64_t at);

}  // namespace quorvelle_app_lib::match_pass
