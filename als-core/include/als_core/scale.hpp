#pragma once
// Live's scale setting, as a set or a clip stores it, turned into a
// `ScaleInfo`: the root pitch class and the scale's name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "als_core/model/key.hpp"

namespace als_core::scale {

// Names of the pitch classes 0 (C) to 11 (B).
inline constexpr std::array<std::string_view, 12> kPitchClassNames{
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Live's scales by number, 0 to 34.
inline constexpr std::array<std::string_view, 35> kScaleNames{
    "Major",            "Minor",            "Dorian",          "Mixolydian",     "Lydian",
    "Phrygian",         "Locrian",          "Whole Tone",      "Half-whole Dim.", "Whole-half Dim.",
    "Minor Blues",      "Minor Pentatonic", "Major Pentatonic", "Harmonic Minor", "Harmonic Major",
    "Dorian #4",        "Phrygian Dominant", "Melodic Minor",  "Lydian Augmented", "Lydian Dominant",
    "Super Locrian",    "Bhairav",          "Hungarian Minor", "8-Tone Spanish", "Hirajoshi",
    "In-Sen",           "Iwato",            "Kumoi",           "Pelog Selisir",  "Pelog Tembung",
    "Messiaen 3",       "Messiaen 4",       "Messiaen 5",      "Messiaen 6",     "Messiaen 7"};

// The scale values as read from "ScaleInformation".
struct ScaleAcc {
  std::optional<std::int64_t> root_note;  // "RootNote"
  std::optional<std::int64_t> root;       // "Root"
  std::optional<std::string> name;        // "Name", as read (empty included)

  // True once any of the three values has been read.
  bool any() const { return root_note || root || name; }

  // "Root" wins over "RootNote"; without either there is no scale. A name
  // written as a number up to 255 gives `scale_index`, and the table's name
  // when the number is in the table.
  std::optional<model::ScaleInfo> finish() const;
};

}  // namespace als_core::scale
