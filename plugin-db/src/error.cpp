/*
 * Turns a PluginDbError into readable text by visiting the variant it holds. The visitor needs an
 * overload for each alternative, so adding an error kind without one here fails to compile.
 */
#include "plugin_db/error.hpp"

#include <fmt/format.h>

namespace plugin_db {

std::string PluginDbError::message() const {
  struct Visitor {
    std::string operator()(const MissingSection& e) const {
      return fmt::format("PluginScanDb.txt is missing the '{}' section", e.section);
    }
    std::string operator()(const Io& e) const { return fmt::format("io error reading {}: {}", e.path, e.error.message()); }
    std::string operator()(const MissingColumn& e) const {
      return fmt::format("PluginScanDb.txt '{}' section header is missing required column '{}'", e.section, e.column);
    }
  };
  return std::visit(Visitor{}, v_);
}

}  // namespace plugin_db
