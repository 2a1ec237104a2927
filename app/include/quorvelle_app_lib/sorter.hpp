#pragma once
// Whether the sound sorter's engine can run here, where its files are in the
// program's bundle, and the engine itself, loaded at most once per process by
// the first analysis cycle on a computer that qualifies.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "library/analysis/analysis.hpp"
#include "quorvelle_app_lib/dto/analysis.hpp"
#include "sample_analysis/embed/engine.hpp"
#include "sample_analysis/embed/platform.hpp"

namespace quorvelle_app_lib::sorter {

namespace placeholder_sorter {
// Stands for the engine in the "on" gate before it is loaded; never asked to embed.
class Never : public sample_analysis::embed::Embed {
 public:
  std::expected<std::optional<sample_analysis::embed::Embedding>, std::string> embed(std::span<const float>,
                                                                                      std::uint32_t) override {
    return std::nullopt;
  }
};
}  // namespace placeholder_sorter

// The sorter's availability as the analysis status shows it.
struct Gate {
  enum class State { on, not_this_mac, unavailable };
  State state = State::on;
  library::analysis::Sorter engine;  // on: the loaded engine, or a Never while none is loaded
  std::string reason;                // not this Mac, unavailable: the text shown

  dto::SorterStatusDto dto() const;
};

// The engine's files: in the bundle's Contents/Frameworks and
// Contents/Resources when the executable sits in Contents/MacOS, else the
// relative folders "Frameworks" and "Resources".
sample_analysis::embed::engine::EnginePaths engine_paths(const std::filesystem::path& executable);
// `engine_paths` of the running program (an empty path when it cannot be found).
sample_analysis::embed::engine::EnginePaths this_process_paths();
// The first file missing, as the text shown to the user; none when all are there.
std::optional<std::string> preflight(const sample_analysis::embed::engine::EnginePaths& paths);

// The facts the gate works from; each empty member means this process's own.
struct Facts {
  std::function<sample_analysis::embed::platform::MacInfo()> mac;
  std::function<sample_analysis::embed::engine::EnginePaths()> paths;
  std::function<std::expected<library::analysis::Sorter, std::string>(
      const sample_analysis::embed::engine::EnginePaths&)>
      load;
};

// The engine, or the text of its failed load: filled once, never retried.
class Loaded {
 public:
  // Fills the cell with `load()` unless it is filled already; answers what it holds.
  const std::variant<library::analysis::Sorter, std::string>& fill(
      const std::function<std::variant<library::analysis::Sorter, std::string>()>& load);
  // What the cell holds; none before the first fill.
  std::optional<std::variant<library::analysis::Sorter, std::string>> peek() const;

 private:
  mutable std::mutex m_;
  std::once_flag once_;
  std::optional<std::variant<library::analysis::Sorter, std::string>> value_;
};

// The process's cell.
Loaded& LOADED();

// The gate; never loads the engine.
Gate status(const Facts& facts, const Loaded& loaded);
Gate status(const std::filesystem::path& db);
// The engine for an analysis cycle: none on a computer that does not qualify
// or after a failed load; the first call loads it.
std::optional<library::analysis::Sorter> for_cycle(const Facts& facts, Loaded& loaded);
std::optional<library::analysis::Sorter> for_cycle(const std::filesystem::path& db);

}  // namespace quorvelle_app_lib::sorter
