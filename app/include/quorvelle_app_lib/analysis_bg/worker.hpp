#pragma once
// The analysis worker's loop and its one cycle. Between cycles it sleeps on
// its channel: up to 900 s when idle, 20 s while it has more to do or waits
// for the scan slot.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "library/analysis/analysis.hpp"
#include "quorvelle_app_lib/analysis_bg.hpp"
#include "quorvelle_app_lib/channel.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib::analysis_bg {

inline constexpr std::chrono::seconds kIdleWait{900};
inline constexpr std::chrono::seconds kContinueWait{20};
inline constexpr std::chrono::milliseconds kClaimWait{250};
inline constexpr std::size_t kAutomaticLimit = 500;
inline constexpr double kMaxDecodeSeconds = 30.0;

// What one cycle came to.
struct Outcome {
  enum class Kind { skipped_stopped, skipped_off, skipped_busy, ran, failed };
  Kind kind = Kind::ran;
  bool curations_refreshed = false;
  bool stopped = false;
  bool more = false;       // a limited run took its limit of samples that were not all placeholders
  std::string message;     // failed: what went wrong
};

// What a wait on the channel brought.
struct Received {
  enum class Kind { wake, timed_out, closed };
  Kind kind = Kind::timed_out;
  Wake wake;
};

// What the worker reaches outside itself; each empty member means the real one.
struct Env {
  std::function<library::Result<library::analysis::AnalysisReport>(
      const std::filesystem::path&, const library::analysis::AnalysisOptions&, const std::atomic<bool>&,
      const library::analysis::ProgressFn&)>
      analyse;
  std::function<std::optional<library::analysis::Sorter>(const std::filesystem::path&)> sorter;
  std::function<std::optional<std::filesystem::path>()> user_library;  // Live's User Library folder
  std::function<void(std::string_view)> log;                            // the app log
  std::function<std::int64_t()> unix_now;
  std::function<Received(channel::Receiver<Wake>&, std::chrono::seconds)> receive;
  std::function<void(std::uint8_t)> priority;  // library::scan::apply_priority
};

// What the worker shares with the rest of the program.
struct Worker {
  std::filesystem::path db;
  state::ScanSlot scan_slot;
  std::shared_ptr<AnalysisStatus> status;
};

// Starts "quorvelle-analysis"; its sender goes into `wake_slot` unless that is
// already filled. Answers whether the thread runs.
bool start(const std::filesystem::path& db, state::ScanSlot scan_slot, std::shared_ptr<AnalysisStatus> status,
           channel::OnceSender<Wake>& wake_slot, Env env = {});

// The thread body; ends when every sender is gone.
void run(const Worker& worker, channel::Receiver<Wake>& receiver, const Env& env);

// One cycle: `requested` by the user, `continuing` the series of the last run.
Outcome run_cycle_core(const Worker& worker, bool requested, bool continuing, const Env& env);

}  // namespace quorvelle_app_lib::analysis_bg
