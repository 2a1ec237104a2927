#pragma once
// Facts about this machine and the calling thread's scheduling, under the
// names the scanner asks for them by. Linux answers from sysconf, /sys and
// /proc/meminfo; tests install their own answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace platform::host {

// A named integer system value: "hw.nperflevels", "hw.perflevel0.physicalcpu",
// "hw.physicalcpu", "hw.memsize" (bytes) and "kern.memorystatus_level" (the
// share of memory that is available, 0 to 100). Absent when unknown.
std::optional<std::uint64_t> system_value(std::string_view name);

// How many processors the calling thread may run on: its affinity mask (as
// `taskset` or a container's cpuset leaves it), not every processor the
// machine has; at least 1. Pools size themselves by this, and
// "hw.physicalcpu" counts the cores among those same processors.
std::size_t usable_cores();

// Answers system_value for the whole process while set; {} removes it.
void set_values_for_tests(std::function<std::optional<std::uint64_t>(std::string_view)> values);

// Lowers (or restores) the calling thread's scheduling priority: 25 is
// interactive work, 17 utility, 9 background. False when the system refused.
bool set_thread_service_class(int service_class);

// Names the calling thread; the system keeps the first 15 bytes.
void set_thread_name(std::string_view name);

// Whether a process of this number runs: Gone only when the system says no
// such process exists; one we may not signal still runs.
enum class ProcessState { Alive, Gone, Unknown };
ProcessState process_state(std::uint64_t pid);

}  // namespace platform::host
