#pragma once
// The resolved file path of one sample.

#include <cstdint>
#include <optional>
#include <string>

#include "library/library.hpp"

namespace library::query {

struct SampleResolvedPath {
  bool found = false;                // a sample with that id exists
  std::optional<std::string> path;   // its resolved path, when it has one
};

Result<SampleResolvedPath> sample_resolved_path(Library& lib, std::int64_t sample_id);

}  // namespace library::query
