/*
 * Gathers what the rest of the code needs to know about this installation: where it runs from,
 * where the wheel program and its socket are, and which build that program has. this_mac reads the
 * process's surroundings and passes them to from_facts, which derives the paths. The build comes
 * from the property list of a nested bundle, or from running the program itself when there is no
 * bundle. Answers from running it are remembered for the life of the process.
 */
#include "quorvelle_app_lib/zuvir_core/env.hpp"

#include <unistd.h>

#include <map>
#include <mutex>

#include "../plist_text.hpp"
#include "common/text.hpp"
#include "quorvelle_app_lib/install_folder.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "sample_analysis/embed/platform.hpp"

namespace quorvelle_app_lib::zuvir_core::env {

namespace fs = std::filesystem;

ZuvirEnv ZuvirEnv::from_facts(std::string_view own_version, const fs::path& executable,
                              const std::optional<fs::path>& home, const std::optional<fs::path>& program) {
  ZuvirEnv env;
  env.own_version = std::string(own_version);
  env.own_pid = static_cast<std::uint32_t>(::getpid());
  if (const auto bundle = app_place::bundle_of(executable))
    env.run_place = app_place::place_of(*bundle, home, app_place::volume_read_only);
  // A nested bundle is looked for only when the executable sits in Contents/MacOS; for
  // X/Contents/MacOS/app the search starts at X/Contents.
  const fs::path folder = executable.parent_path();
  if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
    const fs::path nested = folder.parent_path() / fs::path(std::string(kNestedBundle));
    std::error_code ec;
    if (fs::exists(nested, ec)) env.zuvir_bundle = nested;
  }
  // Without a home folder the socket path keeps its default value.
  if (home) env.socket_path = *home / fs::path(std::string(kSocketUnderHome));
  if (env.zuvir_bundle) {
    env.zuvir_build = bundle_build(*env.zuvir_bundle);
  } else if (!app_place::bundle_of(executable)) {
    // The folder stands for the bundle: it is what the wheel program names
    // as its own in its hello, and its version stands for the build.
    env.zuvir_program = program_beside(executable, program);
    if (env.zuvir_program) {
      env.zuvir_bundle = env.zuvir_program->parent_path();
      env.zuvir_build = program_version(*env.zuvir_program);
    }
  }
  env.macos_release = sample_analysis::embed::platform::read_product_version();
  return env;
}

ZuvirEnv ZuvirEnv::this_mac(std::string_view own_version) {
  std::optional<fs::path> home;
  if (const char* h = std::getenv("HOME")) home = fs::path(h);
  // After an update swapped the install folder, the wheel program that
  // belongs to this one is the new one there.
  const fs::path exe = install_folder::own_executable();
  std::optional<fs::path> named;
  // A variable set to nothing counts as unset, so the search beside the executable still takes
  // place.
  if (const char* p = std::getenv(kProgramVariable); p && *p) named = fs::path(p);
  ZuvirEnv env = from_facts(own_version, exe, home, named);
#if defined(__APPLE__)
  env.on_mac = true;
#elif defined(QUORVELLE_WITH_WHEEL)
  env.on_linux = true;
#endif
  return env;
}

namespace {

// Relative paths are refused, so the answer never depends on the current folder.
bool is_program(const fs::path& p) {
  std::error_code ec;
  return p.is_absolute() && fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> program_beside(const fs::path& executable, const std::optional<fs::path>& named) {
  // A named program is final: if it cannot be run, the result is empty and the usual places are
  // not tried.
  if (named) return is_program(*named) ? named : std::nullopt;
  if (executable.empty()) return std::nullopt;
  const fs::path folder = executable.parent_path();
  const fs::path name{std::string(kProgramName)};
  // Beside it; in the install folder's zuvir/bin; in the build folder's.
  for (const fs::path& candidate : {folder / name, folder / "zuvir" / "bin" / name, folder.parent_path() / "zuvir" / "bin" / name})
    if (is_program(candidate)) return candidate;
  return std::nullopt;
}

// Runs the program with --version only when its size or change time differs from the remembered
// one. A first line of "QuorvelleZuvir 1.4" gives "1.4", and a line without that prefix is taken
// whole. Empty text, invalid UTF-8 or a failed run gives no version.
std::optional<std::string> program_version(const fs::path& program) {
  struct Seen {
    std::uintmax_t size = 0;
    fs::file_time_type changed;
    std::optional<std::string> version;
  };
  static std::mutex m;
  static std::map<fs::path, Seen> seen;
  std::error_code ec;
  // Size and time are read before the run. If the file is replaced meanwhile, the entry carries
  // the old stamps and the next call runs the new file.
  const auto size = fs::file_size(program, ec);
  if (ec) return std::nullopt;
  const auto changed = fs::last_write_time(program, ec);
  if (ec) return std::nullopt;
  {
    std::lock_guard lock(m);
    if (const auto it = seen.find(program); it != seen.end() && it->second.size == size && it->second.changed == changed)
      return it->second.version;
  }
  std::optional<std::string> version;
  if (const auto out = process::run_reading({program.native(), {"--version"}}); out && out->success) {
    std::string_view text = out->stdout_text;
    text = text.substr(0, text.find('\n'));
    text = common::text::trim_view(text);
    constexpr std::string_view prefix = "QuorvelleZuvir ";
    if (text.starts_with(prefix)) text = common::text::trim_view(text.substr(prefix.size()));
    if (!text.empty() && common::text::is_valid_utf8(text)) version = std::string(text);
  }
  // The lock is not held during the run, so a slow program does not block other callers; two of
  // them may run it at once, and the later one's entry stays. A missing version is stored too, so
  // a program that failed is not run again until its file changes.
  std::lock_guard lock(m);
  seen[program] = Seen{size, changed, version};
  return version;
}

std::optional<std::string> bundle_build(const fs::path& bundle) {
  return plist_text::top_string(bundle / "Contents" / "Info.plist", "CFBundleVersion", 1u << 20);
}

}  // namespace quorvelle_app_lib::zuvir_core::env
