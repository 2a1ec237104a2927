#include "quorvelle_app_lib/commands/wheel.hpp"

namespace quorvelle_app_lib::commands::wheel {

void ZuvirSession::open(std::unique_ptr<WheelLink> link) {
  std::lock_guard l(m_);
  link_ = std::move(link);
}

void ZuvirSession::close() {
  std::unique_ptr<WheelLink> link;
  {
    std::lock_guard l(m_);
    link = std::move(link_);
  }
  if (link) link->send_undock();
}

bool ZuvirSession::linked() const {
  std::lock_guard l(m_);
  return link_ != nullptr;
}

}  // namespace quorvelle_app_lib::commands::wheel
