#include "platform/io_policy.hpp"

#include <cerrno>

namespace platform::io_policy {
namespace {
thread_local int t_policy = kMaterializeDefault;
thread_local bool t_fail = false;
}  // namespace

// Failures set errno as the system calls do: EPERM for an injected one,
// EINVAL for a type, scope or value this layer does not know.
int get(int type, int scope) {
  if (t_fail) return errno = EPERM, -1;
  if (type != kTypeMaterializeDatalessFiles || scope != kScopeThread) return errno = EINVAL, -1;
  return t_policy;
}

int set(int type, int scope, int policy) {
  if (t_fail) return errno = EPERM, -1;
  if (type != kTypeMaterializeDatalessFiles || scope != kScopeThread) return errno = EINVAL, -1;
  if (policy < kMaterializeDefault || policy > kMaterializeOn) return errno = EINVAL, -1;
  t_policy = policy;
  return 0;
}

bool downloads_forbidden() { return t_policy == kMaterializeOff; }

void fail_on_this_thread_for_tests(bool fail) { t_fail = fail; }

}  // namespace platform::io_policy
