#include "platform/io_policy.hpp"

namespace platform::io_policy {
namespace {
thread_local int t_policy = kMaterializeDefault;
thread_local bool t_fail = false;
}  // namespace

int get(int type, int scope) {
  if (t_fail || type != kTypeMaterializeDatalessFiles || scope != kScopeThread) return -1;
  return t_policy;
}

int set(int type, int scope, int policy) {
  if (t_fail || type != kTypeMaterializeDatalessFiles || scope != kScopeThread) return -1;
  if (policy < kMaterializeDefault || policy > kMaterializeOn) return -1;
  t_policy = policy;
  return 0;
}

bool downloads_forbidden() { return t_policy == kMaterializeOff; }

void fail_on_this_thread_for_tests(bool fail) { t_fail = fail; }

}  // namespace platform::io_policy
