#pragma once
// The peak of the process's resident memory as the kernel counts it (VmHWM),
// over a piece of work: the pages it touched, not the room it asked for, so
// a large reservation left unwritten costs nothing here while a copy does.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// One "Name:   N kB" line of /proc/self/status, in bytes; 0 when missing.
inline std::uint64_t status_bytes(std::string_view name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
  return 0;
}

// How far the peak rose above what was resident when `work` began; none
// where the kernel does not let this process reset its peak.
template <class Work>
std::optional<std::uint64_t> peak_growth(Work&& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak becomes what is resident now
    reset.flush();
    if (!reset) return std::nullopt;
  }
  const std::uint64_t before = status_bytes("VmRSS");
  work();
  const std::uint64_t peak = status_bytes("VmHWM");
  return peak > before ? peak - before : 0;
}

}  // namespace testing_support
