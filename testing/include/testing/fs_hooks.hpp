#pragma once
// Failures injected into the file-system layer for one test: a root-run CI
// cannot make the system itself refuse a write.

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/fs.hpp"

namespace testing_support {

// Installs hooks and removes them when the scope ends, whatever happens.
struct FsHookScope {
  explicit FsHookScope(platform::fs::Hooks hooks) { platform::fs::set_hooks_for_tests(std::move(hooks)); }
  ~FsHookScope() { platform::fs::set_hooks_for_tests({}); }
  FsHookScope(const FsHookScope&) = delete;
  FsHookScope& operator=(const FsHookScope&) = delete;
};

// Hooks that fail `op` with `err` on every path `where` accepts.
inline platform::fs::Hooks fail_where(platform::fs::Op op, int err,
                                      std::function<bool(const std::filesystem::path&)> where) {
  platform::fs::Hooks h;
  h.fail = [=](platform::fs::Op o, const std::filesystem::path& p) -> std::optional<std::error_code> {
    if (o == op && where(p)) return platform::fs::errno_code(err);
    return std::nullopt;
  };
  return h;
}

}  // namespace testing_support
