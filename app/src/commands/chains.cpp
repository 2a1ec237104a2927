/*
 * Reads and stores an install folder as two metadata entries in the library database: a root and
 * an optional subfolder. The setter checks both values before it writes either, then hands over to
 * the getter, so both commands reply with the same structure, built from what is stored. Each core
 * function opens the library itself from a path. The command table at the end copies that path and
 * the arguments into a body that runs after the handler has returned.
 */
#include "quorvelle_app_lib/commands/chains.hpp"

#include <fmt/format.h>

#include <system_error>

#include "common/text.hpp"
#include "library/store/library.hpp"
#include "library/store/paths.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::chains {

namespace {

template <class T>
using Result = std::expected<T, AppError>;

// Has three outcomes: an error when the lookup fails, an empty optional when the key is missing or
// holds an empty string, and otherwise the stored text. Counting empty as unset matters because
// the setter clears the subfolder by writing an empty string.
Result<std::optional<std::string>> read_set(library::Library& lib, std::string_view key) {
  auto v = library::query::get_meta(lib, key);
  if (!v) return std::unexpected(AppError(v.error()));
  if (!*v || (*v)->empty()) return std::optional<std::string>{};
  return std::move(*v);
}

}  // namespace

AppError not_a_folder(const std::filesystem::path& folder) {
  return AppError::invalid(
      fmt::format("\u201c{}\u201d isn't a folder Quorvelle can find. Choose another one.",
                  library::chain_install::shown_name(folder)));
}

Result<dto::ChainInstallTargetDto> chain_install_target_core(
    const std::filesystem::path& db_path, const std::optional<library::chain_install::InstallTarget>& suggested) {
  auto lib = library::Library::open(db_path);
  if (!lib) return std::unexpected(AppError(lib.error()));
  dto::ChainInstallTargetDto out;
  auto root = read_set(*lib, kRootKey);
  if (!root) return std::unexpected(root.error());
  auto sub = read_set(*lib, kSubfolderKey);
  if (!sub) return std::unexpected(sub.error());
  out.root = std::move(*root);
  out.subfolder = std::move(*sub);
  // This text is for showing: bytes that aren't valid UTF-8 don't survive the conversion, so it
  // may not lead back to the same path. It is filled in whether or not a root is already stored.
  if (suggested) out.suggested_root = common::text::lossy_utf8(suggested->root.native());
  return out;
}

Result<dto::ChainInstallTargetDto> set_chain_install_target_core(const std::filesystem::path& db_path,
                                                                 const std::string& root,
                                                                 const std::optional<std::string>& subfolder) {
  {
    // The enclosing block closes this handle before the getter at the end opens the same database
    // again.
    auto lib = library::Library::open(db_path);
    if (!lib) return std::unexpected(AppError(lib.error()));
    // Only an absolute path: a relative one would be read against wherever
    // the program happened to start, and installs would follow it there.
    const std::filesystem::path p(root);
    // With an error code, a path that can't be examined gives false instead of throwing, so it is
    // reported like a missing folder.
    std::error_code ec;
    if (!p.is_absolute() || !std::filesystem::is_directory(p, ec)) return std::unexpected(not_a_folder(p));
    // Kept as the folder itself (links resolved): installs then refuse to
    // write through a link put in its place later.
    const auto home = app_log::home_from_env();
    auto folder = library::paths::refuse_system_folder(
        p, home ? std::optional<std::filesystem::path>(*home) : std::nullopt);
    if (!folder) return std::unexpected(AppError::invalid(folder.error().message()));
    // Checked before the first write, so a rejected subfolder leaves the stored root as it was.
    if (subfolder && !library::chain_install::subfolder_stays_inside(*subfolder))
      return std::unexpected(AppError::invalid(
          "The subfolder has to stay inside the install folder: give a folder name such as "
          "\u201cQuorvelle\u201d, without \u201c..\u201d and not a full location."));
    if (auto w = library::query::set_meta(*lib, kRootKey, folder->native()); !w)
      return std::unexpected(AppError(w.error()));
    // Written even when no subfolder is given, so one from an earlier call doesn't stay behind
    // under the new root.
    if (auto w = library::query::set_meta(*lib, kSubfolderKey, subfolder.value_or("")); !w)
      return std::unexpected(AppError(w.error()));
  }
  // The reply carries the root as stored, which can differ from the text passed in when that went
  // through a link. No suggestion is passed, so that field stays unset.
  return chain_install_target_core(db_path, std::nullopt);
}

std::vector<dispatch::Command> commands() {
  using dispatch::ArgType;
  using dispatch::Args;
  using dispatch::Body;
  using dispatch::Context;
  using dispatch::Reply;
  using entry::async;
  std::vector<dispatch::Command> t;
  t.push_back(async("chain_install_target", "ChainInstallTargetDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      return Body([db = c.state->db_path]() -> Reply {
                        return entry::to_reply(
                            chain_install_target_core(db, library::chain_install::default_install_target()));
                      });
                    }));
  t.push_back(async(
      "set_chain_install_target", "ChainInstallTargetDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, root = a.get("root").get<std::string>(),
                     sub = dispatch::optional_value<std::string>(a.get("subfolder"))]() -> Reply {
          return entry::to_reply(set_chain_install_target_core(db, root, sub));
        });
      },
      {{"root", ArgType::string()}, {"subfolder", ArgType::string(), true}}));
  return t;
}

}  // namespace quorvelle_app_lib::commands::chains
