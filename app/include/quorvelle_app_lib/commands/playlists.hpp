#pragma once
// What the playlist commands share with the browse commands: the test that a
// playlist filter names a playlist of the list's own kind.

#include <cstdint>
#include <expected>
#include <optional>

#include "library/library.hpp"
#include "library/playlists.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::playlists {

// Passes with no id, with an id that names no playlist (the filter then
// matches nothing) and with a playlist of the expected kind; refuses a
// playlist of another kind.
std::expected<void, AppError> refuse_wrong_playlist(::library::Library& lib, std::optional<std::int64_t> id,
                                                    ::library::playlists::PlaylistKind expected);

}  // namespace quorvelle_app_lib::commands::playlists
