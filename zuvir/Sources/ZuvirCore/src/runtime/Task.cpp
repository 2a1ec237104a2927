#include "ZuvirCore/Task.hpp"

namespace ZuvirCore::detail {

void nameThread(const std::string& name) {
  // The kernel keeps 15 bytes and a terminator; the full name stays with the
  // caller.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace ZuvirCore::detail
