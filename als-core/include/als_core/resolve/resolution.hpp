#pragma once
// Which file on this machine a set's sample and preset references mean, how
// it was found, and for presets where it comes from and whether a device
// loaded with its default preset was changed. Never fails: what cannot be
// looked at counts as not found, with the reason kept beside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "als_core/model.hpp"
#include "als_core/pack.hpp"
#include "als_core/resolve/indexes.hpp"
#include "als_core/resolve/roots.hpp"

namespace als_core::resolve {

// Content origins by folder (native path), for one pass over one project.
using OriginMemo = std::unordered_map<std::string, pack::ContentOrigin>;

// Fills the resolution of every sample use, in model order.
void resolve_samples(model::ProjectModel& model, const ResolveRoots& roots);
// Fills resolution, source and (for default presets) modified of every
// device's preset reference. Without an index there is no index lookup and
// every verdict is "unknown".
void resolve_presets(model::ProjectModel& model, const ResolveRoots& roots, const PresetIndex* index);

// Tries the recorded absolute path, the relative path from its base folder,
// the legacy alias path and, with a name index that holds files, the file
// name in the project's "Samples" folder.
model::Resolution resolve_one(const model::FileRefInfo& file, const ResolveRoots& roots, const NameIndex* names);

// Found when the candidate (links followed) is a regular file.
std::optional<model::Resolution> check(std::filesystem::path candidate, model::ResolveMethod method);

// Why a path names no regular file (a drive that is away, a refused lookup,
// or missing); none when it does name one.
std::optional<model::Absence> classify_absence(const std::filesystem::path& candidate);

// Applies a relative reference ("\" read as "/") to a base folder: ".." drops
// the last component, "." is skipped. An absolute reference is returned as is.
std::filesystem::path normalize(const std::filesystem::path& base, std::string_view relative);

// "factory", "pack", "user", "other", or "unknown" without a path.
std::string_view source_for_memo(const std::optional<std::filesystem::path>& path, const ResolveRoots& roots,
                                 OriginMemo& memo);

}  // namespace als_core::resolve
