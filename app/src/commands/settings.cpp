#include "quorvelle_app_lib/commands/settings.hpp"

namespace quorvelle_app_lib::commands::settings {

dto::AppInfoDto app_info_core(const shell::PackageInfo& info) {
  dto::AppInfoDto d;
  d.name = info.name;
  d.version = info.version;
  d.shell_version = info.shell_version;
  d.copyright = info.copyright;
  return d;
}

}  // namespace quorvelle_app_lib::commands::settings
