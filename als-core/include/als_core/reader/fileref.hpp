#pragma once
// File references as Live writes them (to samples, presets and patches):
// absolute and relative paths, pack names and the alias bytes of older sets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/model/file_ref.hpp"
#include "als_core/reader/options.hpp"
#include "als_core/xml.hpp"

namespace als_core::reader::fileref {

struct FileRefBuilder {
  model::FileRefInfo info;
  // The "RelativePath/RelativePathElement" Dir values read so far, joined by
  // '/' as they come: one string grown in place, not a list of them.
  std::string path_elements;
  bool has_path_elements = false;
  bool data_read = false;
};

// Called for every element below "FileRef" with its path relative to it.
Directive on_start(FileRefBuilder& b, std::string_view rel, const xml::Element& el);
// The captured "Data" text.
void on_text(FileRefBuilder& b, std::string_view text);
model::FileRefInfo finish(FileRefBuilder&& b);
// The path by which a reference is best named: the absolute path, else the
// relative one, else the path in the legacy data.
std::optional<std::string> pick_path(const model::FileRefInfo& info);
// Length-prefixed printable ASCII strings of 2 to 64 bytes found in `bytes`.
std::vector<std::string> pascal_strings(const std::vector<std::uint8_t>& bytes);

}  // namespace als_core::reader::fileref
