/*
 * Decides whether the sorter can be used and hands out its engine. The status check never loads
 * anything: it combines platform support, a result already held and, failing that, a look for the
 * needed files. A cycle does the load through the shared cell, which keeps the engine or the error
 * text for later calls. Functions set in the facts take the place of the real machine, paths and
 * loader.
 */
#include "quorvelle_app_lib/sorter.hpp"

#include <system_error>

namespace quorvelle_app_lib::sorter {

namespace fs = std::filesystem;
namespace engine = sample_analysis::embed::engine;
namespace platform = sample_analysis::embed::platform;

dto::SorterStatusDto Gate::dto() const {
  switch (state) {
    case State::on: return {dto::SorterStateDto::On, std::nullopt};
    case State::not_this_mac: return {dto::SorterStateDto::NotThisMac, reason};
    case State::unavailable: break;
  }
  return {dto::SorterStateDto::Unavailable, reason};
}

engine::EnginePaths engine_paths(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  // A binary at X.app/Contents/MacOS/x gives X.app/Contents/Frameworks and
  // X.app/Contents/Resources. Other paths, the empty one included, give relative folders, which
  // depend on the working directory.
  if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
    const fs::path contents = folder.parent_path();
    return engine::EnginePaths::in_bundle(contents / "Frameworks", contents / "Resources");
  }
  return engine::EnginePaths::in_bundle("Frameworks", "Resources");
}

engine::EnginePaths this_process_paths() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return engine_paths(ec ? fs::path() : exe);
}

// Tests presence only, and reports the first missing file, the runtime before the models. With the
// error code passed in, a path that can't be examined counts as missing instead of throwing.
std::optional<std::string> preflight(const engine::EnginePaths& paths) {
  using Kind = engine::Unavailable::Kind;
  std::error_code ec;
  if (!fs::is_regular_file(paths.runtime, ec))
    return engine::Unavailable{Kind::EngineMissing, std::string(engine::kRuntimeFile)}.message();
  for (const auto name : {engine::kFrontendFile, engine::kEncoderFile})
    if (!fs::is_regular_file(paths.models / name, ec))
      return engine::Unavailable{Kind::ModelMissing, std::string(name)}.message();
  return std::nullopt;
}

const std::variant<library::analysis::Sorter, std::string>& Loaded::fill(
    const std::function<std::variant<library::analysis::Sorter, std::string>()>& load) {
  // The load runs before m_ is taken, so peek isn't held up by it and sees no value until it ends.
  // Concurrent callers of fill wait here; a load that throws leaves the flag unset, so the next
  // call tries again.
  std::call_once(once_, [&] {
    auto value = load();
    std::lock_guard l(m_);
    value_ = std::move(value);
  });
  std::lock_guard l(m_);
  return *value_;
}

std::optional<std::variant<library::analysis::Sorter, std::string>> Loaded::peek() const {
  std::lock_guard l(m_);
  return value_;
}

Loaded& LOADED() {
  static Loaded cell;
  return cell;
}

namespace {

platform::MacInfo mac_of(const Facts& f) { return f.mac ? f.mac() : platform::this_mac(); }
engine::EnginePaths paths_of(const Facts& f) { return f.paths ? f.paths() : this_process_paths(); }

std::expected<library::analysis::Sorter, std::string> load_engine(const engine::EnginePaths& paths) {
  auto loaded = engine::Engine::load(paths);
  if (!loaded) return std::unexpected(loaded.error().message());
  return std::make_shared<engine::Embedder>(std::move(*loaded));
}

}  // namespace

Gate status(const Facts& facts, const Loaded& loaded) {
  if (const auto supported = platform::sorter_support(mac_of(facts)); !supported)
    return Gate{Gate::State::not_this_mac, nullptr, std::string(platform::text(supported.error()))};
  const auto held = loaded.peek();
  // Nothing has been loaded yet, so "on" means only that the files are there; it carries a
  // placeholder sorter. A load that fails later turns the answer to unavailable with the stored
  // error.
  if (!held) {
    if (auto missing = preflight(paths_of(facts))) return Gate{Gate::State::unavailable, nullptr, std::move(*missing)};
    return Gate{Gate::State::on, std::make_shared<placeholder_sorter::Never>(), {}};
  }
  if (const auto* engine = std::get_if<library::analysis::Sorter>(&*held)) return Gate{Gate::State::on, *engine, {}};
  return Gate{Gate::State::unavailable, nullptr, std::get<std::string>(*held)};
}

Gate status(const fs::path&) { return status(Facts{}, LOADED()); }

std::optional<library::analysis::Sorter> for_cycle(const Facts& facts, Loaded& loaded) {
  // Checked before fill, so an unsupported machine doesn't use up the cell's single load.
  if (!platform::sorter_support(mac_of(facts))) return std::nullopt;
  const auto& held = loaded.fill([&]() -> std::variant<library::analysis::Sorter, std::string> {
    auto made = facts.load ? facts.load(paths_of(facts)) : load_engine(paths_of(facts));
    if (!made) return made.error();
    return *made;
  });
  if (const auto* engine = std::get_if<library::analysis::Sorter>(&held)) return *engine;
  return std::nullopt;
}

std::optional<library::analysis::Sorter> for_cycle(const fs::path&) { return for_cycle(Facts{}, LOADED()); }

}  // namespace quorvelle_app_lib::sorter
