/*
 * Writes the records for chain installation, Serum folders and copying, and plug-in update targets
 * as JSON. Only the copy options are also read: read_arg() checks them field by field, and
 * from_arg() then builds the record from the checked value.
 */
#include "quorvelle_app_lib/dto/chains.hpp"

#include "common/json.hpp"
#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::dto {

QUORVELLE_JSON_TO(ChainInstallTargetDto, root, subfolder, suggested_root, suggested_subfolder)
QUORVELLE_JSON_TO(SerumFolderDto, serum, path, found_from, presets)
QUORVELLE_JSON_TO(SerumFoldersDto, folders, notes, cloud_only, copy_folder, copy_folder_exists, copies, copies_changed,
                  copies_gone, copied_ever, keep_up_to_date, copy_refused)
QUORVELLE_JSON_TO(SerumCopyOptionsDto, count, by_tag, keep_up_to_date)
QUORVELLE_JSON_TO(SerumCopyPlanDto, found, serum, folder, folder_parts, by_tag_allowed, serum2, serum1, missing,
                  needs_serum2, already, count, options, refused)
QUORVELLE_JSON_TO(SerumCopyFailureDto, name, reason)
QUORVELLE_JSON_TO(SerumCopyReportDto, folder, folder_parts, copied, already, missing, needs_serum2, removed, kept,
                  failed)
QUORVELLE_JSON_TO(PluginUpdateTargetDto, kind, label, url, portal_app_path)

std::expected<Json, std::string> SerumCopyOptionsDto::read_arg(const Json& value) {
  using dispatch::ArgType;
  // Built once, on the first call. Count is the only field marked with the extra true, matching
  // the optional_value() call in from_arg().
  static const dispatch::DtoReader reader = dispatch::record(
      {
          {"count", ArgType::unsigned32(), true},
          {"by_tag", ArgType::boolean()},
          {"keep_up_to_date", ArgType::boolean()},
      },
      "SerumCopyOptionsDto");
  return reader(value);
}

SerumCopyOptionsDto SerumCopyOptionsDto::from_arg(const Json& v) {
  // Filled by position, in the member order count, by_tag, keep_up_to_date. The value must have
  // passed read_arg(), as get() throws on a wrong type.
  return {dispatch::optional_value<std::uint32_t>(v["count"]), v["by_tag"].get<bool>(),
          v["keep_up_to_date"].get<bool>()};
}

}  // namespace quorvelle_app_lib::dto
