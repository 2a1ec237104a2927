#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "platform/host.hpp"

namespace {

// Restores the calling thread's affinity mask when it goes.
class MaskGuard {
 public:
  MaskGuard() { ok_ = ::sched_getaffinity(0, sizeof was_, &was_) == 0; }
  ~MaskGuard() {
    if (ok_) ::sched_setaffinity(0, sizeof was_, &was_);
  }
  MaskGuard(const MaskGuard&) = delete;
  MaskGuard& operator=(const MaskGuard&) = delete;
  bool ok() const { return ok_; }
  std::vector<int> cpus() const {
    std::vector<int> out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &was_)) out.push_back(cpu);
    return out;
  }

 private:
  cpu_set_t was_;
  bool ok_ = false;
};

TEST(Host, UsableCoresAndPhysicalCoresFollowTheAffinityMask) {
  MaskGuard guard;
  ASSERT_TRUE(guard.ok());
  const std::vector<int> allowed = guard.cpus();
  EXPECT_EQ(platform::host::usable_cores(), allowed.size());
  const auto all_physical = platform::host::system_value("hw.physicalcpu");
  ASSERT_TRUE(all_physical);
  EXPECT_LE(*all_physical, allowed.size());

  // As `taskset` leaves a process: the first one, two or three processors
  // it may use (as many as the machine gives).
  for (const std::size_t n : {1u, 2u, 3u}) {
    if (n > allowed.size()) break;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(platform::host::usable_cores(), n);
    const auto physical = platform::host::system_value("hw.physicalcpu");
    ASSERT_TRUE(physical);
    EXPECT_GE(*physical, 1u) << n;
    EXPECT_LE(*physical, n);
  }
}

}  // namespace
