/*
 * Starts a named background thread that nobody joins: what its body throws goes to the crash log,
 * since an exception leaving a thread would end the program, and a failed start returns its error
 * code.
 */
#include "quorvelle_app_lib/worker.hpp"

#include <exception>
#include <thread>

#include "quorvelle_app_lib/crash_log.hpp"

namespace quorvelle_app_lib::worker {

std::expected<void, std::error_code> spawn_detached(std::string name, std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      crash_log::set_thread_name(name);
      try {
        body();
      } catch (const std::exception& e) {
        crash_log::report_panic(e.what());
      } catch (...) {
        crash_log::report_panic("");
      }
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
  return {};
}

}  // namespace quorvelle_app_lib::worker
