/*
 * Tells from a path alone whether a sample is something Live rendered, and by which operation. The
 * folders are reduced to lower-case names and searched for known pairs; only if none is found is
 * the file name searched for a bracketed time stamp. Nothing is read from disk.
 */
#include "sample_analysis/live_renders.hpp"

#include <array>

#include "common/text.hpp"

namespace sample_analysis::live_renders {
namespace {

// Indexed by the numeric value of LiveRenderKind, so the order here must follow the enum.
constexpr std::array<std::string_view, 10> kTexts{"freeze", "consolidate",     "crop",     "reverse", "bounce",
                                                  "stems",  "normalize", "processed_other", "recorded", "render"};

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "[" dddd "-" dd "-" dd " " dddddd "]" at `at`.
bool render_stamp_at(std::string_view s, std::size_t at) {
  // Reads 19 characters without a bounds check; the caller must ensure that many remain from the
  // given position.
  static constexpr std::string_view kShape = "[dddd-dd-dd dddddd]";
  for (std::size_t k = 0; k < kShape.size(); ++k) {
    const char c = s[at + k];
    if (kShape[k] == 'd' ? !is_digit(c) : c != kShape[k]) return false;
  }
  return true;
}

bool has_render_stamp(std::string_view stem) {
  // Must equal the length of the shape above: 1+4+1+2+1+2+1+6+1.
  constexpr std::size_t kLength = 19;
  if (stem.size() < kLength) return false;
  for (std::size_t at = 0; at + kLength <= stem.size(); ++at)
    if (render_stamp_at(stem, at)) return true;
  return false;
}

}  // namespace

std::string_view text(LiveRenderKind kind) { return kTexts[static_cast<std::size_t>(kind)]; }

std::vector<std::string> folder_segments(const std::filesystem::path& path) {
  std::vector<std::string> names;
  // Walks the parent only, so a file that is itself named "processed" cannot count as a folder.
  for (const auto& component : path.parent_path()) {
    const auto& s = component.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    names.push_back(ascii_lower(common::text::lossy_utf8(s)));
  }
  return names;
}

std::optional<LiveRenderKind> kind_of(const std::filesystem::path& path) {
  const auto segments = folder_segments(path);

  // Live keeps one folder per editing operation under Samples/Processed; the
  // first such pair on the path decides, deeper folders do not matter.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] != "samples" || segments[i + 1] != "processed") continue;
    if (i + 2 < segments.size()) {
      static constexpr std::array<LiveRenderKind, 7> kOperations{
          LiveRenderKind::freeze, LiveRenderKind::consolidate, LiveRenderKind::crop,     LiveRenderKind::reverse,
          LiveRenderKind::bounce, LiveRenderKind::stems,       LiveRenderKind::normalize};
      for (auto kind : kOperations)
        if (segments[i + 2] == text(kind)) return kind;
    }
    // Reached for an unknown operation folder and for a file lying directly in Samples/Processed.
    return LiveRenderKind::processed_other;
  }
  // Runs only when no Samples/Processed pair exists, so that pair wins even if Samples/Recorded
  // stands higher on the path.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i)
    if (segments[i] == "samples" && segments[i + 1] == "recorded") return LiveRenderKind::recorded;

  const auto name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (has_render_stamp(common::text::lossy_utf8(path.stem().native()))) return LiveRenderKind::render;
  return std::nullopt;
}

}  // namespace sample_analysis::live_renders
