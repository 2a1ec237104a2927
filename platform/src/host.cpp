#include "platform/host.hpp"

#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::host {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
std::function<std::optional<std::uint64_t>(std::string_view)>& hook() {
  static std::function<std::optional<std::uint64_t>(std::string_view)> h;
  return h;
}

std::optional<std::uint64_t> read_number(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t v = 0;
  if (!(in >> v)) return std::nullopt;
  return v;
}

// The processors the calling thread may run on, by number: those of its
// affinity mask, or every online one when the mask cannot be read.
std::vector<int> usable_cpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  if (cpus.empty())
    for (long cpu = 0, online = ::sysconf(_SC_NPROCESSORS_ONLN); cpu < online; ++cpu)
      cpus.push_back(static_cast<int>(cpu));
  return cpus;
}

// Physical cores among those processors: distinct (package, core) pairs;
// the processors' own count when the topology cannot be read.
std::optional<std::uint64_t> physical_cores() {
  const std::vector<int> cpus = usable_cpus();
  std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
  for (const int cpu : cpus) {
    const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    const auto package = read_number(base + "physical_package_id");
    const auto core = read_number(base + "core_id");
    if (!package || !core) {
      cores.clear();
      break;
    }
    cores.emplace(*package, *core);
  }
  if (!cores.empty()) return cores.size();
  if (!cpus.empty()) return cpus.size();
  return std::nullopt;
}

// "MemTotal" and "MemAvailable" of /proc/meminfo, in bytes.
std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> meminfo() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  std::optional<std::uint64_t> total, available;
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key == "MemTotal:") total = kib * 1024;
    else if (key == "MemAvailable:") available = kib * 1024;
  }
  return {total, available};
}

}  // namespace

std::optional<std::uint64_t> system_value(std::string_view name) {
  {
    std::lock_guard lock(hook_mutex());
    if (hook()) return hook()(name);
  }
  // One performance level: Linux does not tell core kinds apart here.
  if (name == "hw.nperflevels") return 1;
  if (name == "hw.physicalcpu") return physical_cores();
  if (name == "hw.memsize") return meminfo().first;
  if (name == "kern.memorystatus_level") {
    const auto [total, available] = meminfo();
    if (!total || !available || *total == 0) return std::nullopt;
    return *available * 100 / *total;
  }
  return std::nullopt;
}

std::size_t usable_cores() { return std::max<std::size_t>(1, usable_cpus().size()); }

void set_values_for_tests(std::function<std::optional<std::uint64_t>(std::string_view)> values) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(values);
}

bool set_thread_service_class(int service_class) {
  // Interactive work keeps the default niceness; utility and background work
  // step aside for everything else on the machine.
  const int nice = service_class >= 25 ? 0 : service_class >= 17 ? 10 : 19;
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, tid, nice) == 0;
}

void set_thread_name(std::string_view name) {
  const std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

ProcessState process_state(std::uint64_t pid) {
  if (pid == 0 || pid > 2147483647ull) return ProcessState::Unknown;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return ProcessState::Alive;
  if (errno == EPERM) return ProcessState::Alive;
  if (errno == ESRCH) return ProcessState::Gone;
  return ProcessState::Unknown;
}

}  // namespace platform::host
