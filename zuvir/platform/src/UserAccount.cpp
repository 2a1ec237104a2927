/*
 * Looks up the calling user's password entry and returns its login name or the part of its comment
 * field before the first comma. Failure or a missing field gives an empty string.
 */
#include "ZuvirPlatform/UserAccount.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace ZuvirPlatform::UserAccount {

namespace {

// getpwuid_r into a buffer that grows until the entry fits.
template <typename F>
std::string withEntry(F&& pick) {
  std::vector<char> buffer(1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      // Growth runs 1024, 4096 and so on; the eighth try uses 16 MiB.
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (rc != 0 || !found) return {};
    // The entry's strings point into buffer, so pick must return copies.
    return pick(*found);
  }
  return {};
}

}  // namespace

std::string shortName() {
  return withEntry([](const passwd& pw) { return std::string(pw.pw_name ? pw.pw_name : ""); });
}

std::string fullName() {
  return withEntry([](const passwd& pw) {
    std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
    return gecos.substr(0, gecos.find(','));
  });
}

}  // namespace ZuvirPlatform::UserAccount
