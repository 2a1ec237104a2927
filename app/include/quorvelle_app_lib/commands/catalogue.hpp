#pragma once

namespace quorvelle_app_lib::commands::catalogue {

// Whether this build configures the downloadable catalogue.
bool collections_live();

}  // namespace quorvelle_app_lib::commands::catalogue
