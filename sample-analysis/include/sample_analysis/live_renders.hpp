#pragma once
// Recognises the audio files Live writes itself (processed copies, recordings,
// renders with a bracketed date and time) from their path alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sample_analysis::live_renders {

enum class LiveRenderKind : std::uint8_t {
  freeze,
  consolidate,
  crop,
  reverse,
  bounce,
  stems,
  normalize,
  processed_other,
  recorded,
  render,
};

// The text the kind is stored under: "freeze", ..., "processed_other", "recorded", "render".
std::string_view text(LiveRenderKind kind);

// Reads no file system: only the path's folder names and file stem count.
std::optional<LiveRenderKind> kind_of(const std::filesystem::path& path);

// Every folder name of the path's parent, root first, ASCII letters lower-cased
// (unlike the tokeniser's folder names, which keep only three and their case).
std::vector<std::string> folder_segments(const std::filesystem::path& path);

}  // namespace sample_analysis::live_renders
