/*
 * Pins how a path alone is sorted into a kind of Live render, and how it is split into folder
 * names. The tests write no files: the paths are literals, and the table of cases carries the
 * rules for the Samples folders and the bracketed stamp.
 */
#include "sample_analysis/live_renders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using sample_analysis::live_renders::folder_segments;
using sample_analysis::live_renders::kind_of;
using sample_analysis::live_renders::text;

// Folds an absent kind into "none", so refusals sit in the same table as kinds and compare as
// plain strings.
std::string kind_text(const std::string& path) {
  const auto kind = kind_of(path);
  return kind ? std::string(text(*kind)) : "none";
}

TEST(LiveRenders, KindOf) {
  struct Case {
    const char* path;
    const char* kind;
  };
  // Folders are tried before the stamp: a stamped file under Samples/Recorded is "recorded", not
  // "render". The stamp is judged by its digit counts, not as a date, so 2024-99-99 999999 passes
  // while a one-digit month or a five-digit time does not.
  const Case cases[] = {
      {"/Music/Song Project/Samples/Processed/Crop/Kick Crop.wav", "crop"},
      {"/Music/Song Project/Samples/Processed/Consolidate/Audio 1.wav", "consolidate"},
      {"/P/Samples/Processed/Freeze/x.wav", "freeze"},
      {"/P/Samples/Processed/Reverse/x.wav", "reverse"},
      {"/P/Samples/Processed/Bounce/x.wav", "bounce"},
      {"/P/Samples/Processed/Stems/x.wav", "stems"},
      {"/P/Samples/Processed/Normalize/x.wav", "normalize"},
      {"/P/Samples/Processed/Kick.wav", "processed_other"},
      {"/P/Samples/Processed/Warp/Kick.wav", "processed_other"},
      {"/P/samples/PROCESSED/Freeze/x.wav", "freeze"},
      {"/P/Samples/Processed/Crop/Older/x.wav", "crop"},
      {"/P/Samples/Recorded/1-Audio 0001 [2024-05-17 143522].wav", "recorded"},
      {"/P/Samples/Recorded/Take/x.wav", "recorded"},
      {"/Users/me/Music/Bass [2024-05-17 143522].wav", "render"},
      {"/Users/me/Music/[2024-05-17 143522].wav", "render"},
      {"[2024-05-17 143522].wav", "render"},
      {"/m/Bass [2024-99-99 999999] v2.aif", "render"},
      {"/m/Bass [2024-5-17 143522].wav", "none"},
      {"/m/Bass (2024-05-17 143522).wav", "none"},
      {"/m/Bass [2024-05-17 14352].wav", "none"},
      {"/m/Bass.wav [2024-05-17 143522]", "none"},  // the stamp is in the extension, not the stem
      {"/m/Samples Processed/x.wav", "none"},
      {"/m/Samples/Other/Processed/x.wav", "none"},
      {"/m/Samples/Recorded/Samples/Processed/Crop/x.wav", "crop"},
      {"/m/Samples/Processed", "none"},  // the folder itself: its parent holds no pair
      {"/m/Music/..", "none"},
      {"", "none"},
      {"Kick.wav", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_text(c.path), c.kind) << c.path;
}

TEST(LiveRenders, TextsAndFolders) {
  using K = sample_analysis::live_renders::LiveRenderKind;
  EXPECT_EQ(text(K::processed_other), "processed_other");
  // Pins the number as well as the text, so adding or moving an enumerator ahead of render fails
  // here.
  EXPECT_EQ(static_cast<int>(K::render), 9);
  using V = std::vector<std::string>;
  // The file name is left out, "." vanishes and ".." takes B away with it.
  EXPECT_EQ(folder_segments("/A/./B/../Cc/x.wav"), (V{"a", "b", "cc"}));
  // The two bytes of É come back unchanged, not lower-cased, and the stray byte FF, which is not
  // UTF-8, becomes U+FFFD.
  EXPECT_EQ(folder_segments(std::string("/\xC3\x89t\xFF/x.wav")), (V{"\xC3\x89t\xEF\xBF\xBD"}));
  EXPECT_EQ(folder_segments("x.wav"), V{});
}

}  // namespace
