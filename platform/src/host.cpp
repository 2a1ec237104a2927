#include "platform/host.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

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

// Physical cores: distinct (package, core) pairs of the online processors;
// the logical count when the topology cannot be read.
std::optional<std::uint64_t> physical_cores() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
  for (long cpu = 0; cpu < online; ++cpu) {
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
  if (online > 0) return static_cast<std::uint64_t>(online);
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

}  // namespace platform::host
