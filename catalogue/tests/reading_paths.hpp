#pragma once
// Reads a document on either of the manifest's two readers, so one table of
// cases runs on both.

#include <nlohmann/json.hpp>

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "catalogue/manifest/reading.hpp"

namespace testing_reading {

enum class Path { direct, value };
inline constexpr std::array<Path, 2> kBothPaths = {Path::direct, Path::value};

inline std::string to_string(Path path) { return path == Path::direct ? "direct" : "value"; }

template <class T>
std::expected<T, catalogue::manifest::ReadError> read(Path path, std::string_view document) {
  if (path == Path::direct) return catalogue::manifest::read_document<T>(document);
  auto parsed = catalogue::manifest::parse_document(document);
  if (!parsed) return std::unexpected(parsed.error());
  return catalogue::manifest::read_parsed<T>(*parsed);
}

}  // namespace testing_reading
