// The host facts the scan and the background workers share.
#include <algorithm>

#include "common/paths.hpp"
#include "library/scan/scan.hpp"
#include "platform/host.hpp"

namespace library::scan {

// Counts physical cores: those of performance level 0 where the system reports two or more levels,
// otherwise all of them, and 1 when neither figure can be read.
std::size_t performance_cores() {
  auto value = [](std::string_view name) -> std::optional<std::uint64_t> {
    const auto v = platform::host::system_value(name);
    // Zero or anything above 32 bits counts as unreadable, so the next source is tried.
    if (!v || *v == 0 || *v > 0xFFFFFFFFu) return std::nullopt;
    return v;
  };
  std::optional<std::uint64_t> cores;
  if (const auto levels = value("hw.nperflevels"); levels && *levels >= 2) cores = value("hw.perflevel0.physicalcpu");
  if (!cores) cores = value("hw.physicalcpu");
  return cores ? static_cast<std::size_t>(*cores) : 1;
}

// Half the cores, rounded down but at least one: 8 give 4, 1 gives 1.
std::size_t background_jobs() { return std::max<std::size_t>(1, performance_cores() / 2); }

std::optional<std::uint64_t> available_memory() {
  const auto memsize = platform::host::system_value("hw.memsize");
  if (!memsize || *memsize == 0) return std::nullopt;
  const auto level = platform::host::system_value("kern.memorystatus_level");
  // The level is taken as a percentage; dividing before multiplying keeps the product from
  // overflowing.
  if (level && *level >= 1 && *level <= 100) return *memsize / 100 * *level;
  return *memsize / 4;
}

// Levels 0, 1 and 2 become 25, 17 and 9. A refusal is ignored, so the thread just runs on as it
// was.
void apply_priority(std::uint8_t level) { (void)platform::host::set_thread_service_class(25 - 8 * level); }

// An explicit job count overrides both cores and memory. Otherwise memory can only lower the core
// count: 8 cores with 2147483648 bytes leave a budget of 811597824, enough for 3 workers.
std::size_t worker_count(std::optional<std::size_t> jobs, std::size_t cores, std::optional<std::uint64_t> memory) {
  if (jobs) return std::max<std::size_t>(1, *jobs);
  if (!memory) return std::max<std::size_t>(1, cores);
  const std::uint64_t half = *memory / 2;
  // The comparison keeps the unsigned subtraction from wrapping to a huge budget when memory is
  // short.
  const std::uint64_t budget = half > 262144000 ? half - 262144000 : 0;
  return std::max<std::size_t>(1, std::min<std::size_t>(cores, budget / 247463936));
}

// Lists only folders strictly inside a root; a folder that is itself a root is left out of the
// result.
std::vector<std::filesystem::path> system_folders_under(const std::vector<std::filesystem::path>& roots,
                                                        const std::optional<std::filesystem::path>& home,
                                                        const std::optional<std::filesystem::path>& database_folder) {
  auto strictly_under = [&](const std::filesystem::path& p) {
    return std::any_of(roots.begin(), roots.end(), [&](const auto& r) {
      return common::paths::starts_with(p, r) && !common::paths::equal(p, r);
    });
  };
  std::vector<std::filesystem::path> out;
  std::optional<std::filesystem::path> library;
  if (home && home->is_absolute()) {
    const auto lib = *home / "Library";
    if (strictly_under(lib)) {
      out.push_back(lib);
      library = lib;
    }
  }
  if (database_folder && database_folder->is_absolute() && strictly_under(*database_folder)) {
    // A database folder inside the listed Library folder is already covered by it.
    if (library && common::paths::starts_with(*database_folder, *library)) return out;
    for (const auto& p : out)
      if (common::paths::equal(p, *database_folder)) return out;
    out.push_back(*database_folder);
  }
  return out;
}

}  // namespace library::scan
