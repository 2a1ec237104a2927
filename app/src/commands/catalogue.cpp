#include "quorvelle_app_lib/commands/catalogue.hpp"

#include "catalogue/config.hpp"

namespace quorvelle_app_lib::commands::catalogue {

bool collections_live() { return ::catalogue::config::Endpoint::compiled(false).has_value(); }

}  // namespace quorvelle_app_lib::commands::catalogue
