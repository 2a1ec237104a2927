#include "quorvelle_app_lib/commands/playlists.hpp"

#include <fmt/format.h>

namespace quorvelle_app_lib::commands::playlists {

std::expected<void, AppError> refuse_wrong_playlist(library::Library& lib, std::optional<std::int64_t> id,
                                                    library::playlists::PlaylistKind expected) {
  if (!id) return {};
  auto playlist = library::playlists::get_playlist(lib, *id);
  if (!playlist) return std::unexpected(AppError(playlist.error()));
  if (!*playlist || (*playlist)->kind == expected) return {};
  return std::unexpected(AppError::invalid(fmt::format("playlist {} is a {} playlist, not a {} one", *id,
                                                       library::playlists::kind_word((*playlist)->kind),
                                                       library::playlists::kind_word(expected))));
}

}  // namespace quorvelle_app_lib::commands::playlists
