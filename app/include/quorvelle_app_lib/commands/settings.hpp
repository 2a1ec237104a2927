#pragma once
// Settings and identity commands.

#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/shell.hpp"

namespace quorvelle_app_lib::commands::settings {

dto::AppInfoDto app_info_core(const shell::PackageInfo& info);

}  // namespace quorvelle_app_lib::commands::settings
