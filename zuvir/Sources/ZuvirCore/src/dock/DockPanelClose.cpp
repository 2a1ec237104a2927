/*
 * Refuses each window close itself and only reports it to onClose_.
 */
#include "ZuvirCore/DockPanelClose.hpp"

namespace ZuvirCore {

bool DockCloseGuard::windowShouldClose() const {
  if (onClose_) onClose_(reason);
  return false;
}

}  // namespace ZuvirCore
