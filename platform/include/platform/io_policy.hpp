#pragma once
// The per-thread policy that governs whether reading a cloud placeholder may
// download it. Linux has no such kernel policy, so the policy is kept per
// thread here and the readers of placeholder content honour it themselves.

namespace platform::io_policy {

inline constexpr int kTypeMaterializeDatalessFiles = 3;
inline constexpr int kScopeThread = 1;
inline constexpr int kMaterializeDefault = 0;
inline constexpr int kMaterializeOff = 1;
inline constexpr int kMaterializeOn = 2;

// The calling thread's policy of the given type and scope, or -1 when the query fails.
int get(int type, int scope);
// Sets the calling thread's policy; 0 on success, -1 on failure.
int set(int type, int scope, int policy);

// True when the calling thread must not download placeholder content.
bool downloads_forbidden();

// Makes get/set fail with EPERM on the calling thread (tests only).
void fail_on_this_thread_for_tests(bool fail);

}  // namespace platform::io_policy
