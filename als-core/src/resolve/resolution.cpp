#include "als_core/resolve/resolution.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "als_core/cloud.hpp"
#include "als_core/device_params/factory_defaults.hpp"
#include "als_core/volumes.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "walk.hpp"

namespace als_core::resolve {

namespace fs = std::filesystem;
using model::Absence;
using model::AbsenceKind;
using model::Resolution;
using model::ResolveMethod;

namespace {

int rank(AbsenceKind kind) {
  switch (kind) {
    case AbsenceKind::private_place: return 3;
    case AbsenceKind::volume_not_connected: return 2;
    case AbsenceKind::unreadable: return 1;
    case AbsenceKind::missing: return 0;
  }
  return 0;
}

// Volume answers by folder for the names looked for in it, for one pass
// over one project: a moved project's missing files mostly share a few folders.
struct FolderAnswer {
  bool absent = false;  // the folder is not even an entry of its own parent
  std::optional<std::string> away;
};
struct VolumeMemo {
  platform::system_roots::VolumeRoots roots = platform::system_roots::volumes_root();
  std::unordered_map<std::string, FolderAnswer> folders;
};

// A folder's entries by their names with letter case folded: more than one
// under a name where the folder keeps case twins.
using FoldedNames = std::unordered_map<std::string, std::vector<std::string>>;

// What a folder's listing says, asked only once a reference is missed in or
// below the folder.
struct FolderFold {
  // Of a folder that does not resolve: the one folder whose name differs from
  // it only in case, spelt as on disk (none when there is none, or more than one).
  std::optional<std::optional<std::string>> on_disk;
  // Of a folder that resolves: its entries, listed once.
  std::optional<FoldedNames> entries;
};

// What one pass over one project knows of a folder its references name.
struct FolderPlace {
  std::optional<std::string> real;  // its real path; none when it does not resolve
  std::unique_ptr<FolderFold> fold = nullptr;  // kept apart: most folders never need it

  FolderFold& folded() {
    if (!fold) fold = std::make_unique<FolderFold>();
    return *fold;
  }
};
using Folder = std::pair<const std::string, FolderPlace>;  // a folder's text and what is known of it

// The places of one pass over one project: each folder its references name
// (and, for the references missed, what its listing says), the project
// folder's real path and the home's.
struct PlaceMemo {
  std::unordered_map<std::string, FolderPlace, NameHash, std::equal_to<>> folders;
  std::optional<std::optional<fs::path>> project, home;
  std::string scratch;  // the real path being judged, its room kept between lookups
};

// The folder of a path, cut from its text as a path object would cut it;
// none unless the path has a folder and ends in a plain name.
std::optional<std::string_view> folder_view(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view folder = path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) folder = path.substr(0, 1);  // the name stands at the root
  return folder;
}

std::optional<std::string> folder_of(std::string_view path) {
  const auto folder = folder_view(path);
  return folder ? std::optional(std::string(*folder)) : std::nullopt;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out.append(name);
  return out;
}

// The drive that is away when `candidate` lies on one. A name that is not even
// an entry of its folder gets its folder's answer: the nearest existing
// ancestor, and so the link followed and the volume named, are the same. In a
// folder that is itself gone, no name can be an entry, so none is looked up.
// Worked on the candidate's text: a moved project leaves hundreds unresolved.
std::optional<std::string> volume_away(const std::string& candidate, VolumeMemo* memo) {
  auto folder_text = memo ? folder_of(candidate) : std::nullopt;
  if (!folder_text) return volumes::unreachable_volume(fs::path(candidate));
  auto [it, added] = memo->folders.try_emplace(std::move(*folder_text));
  if (added) {
    const fs::path folder(it->first);
    it->second = FolderAnswer{!platform::fs::lstat(folder), volumes::unreachable_volume_in(folder, memo->roots)};
  }
  if (!it->second.absent && platform::fs::lstat_native(candidate))
    return volumes::unreachable_volume_in(fs::path(candidate), memo->roots);
  if (auto direct = volumes::volume_not_connected_in(candidate, memo->roots)) return direct;
  return it->second.away;
}

// Why a failed lookup failed: a drive that is away, a refused lookup, or missing.
Absence classify_failure(const std::string& candidate, const std::error_code* error, VolumeMemo* memo) {
  if (error == nullptr) return Absence{};  // something that is not a file is there
  if (!volumes::is_not_there(*error)) return Absence{AbsenceKind::unreadable, std::nullopt};
  if (auto volume = volume_away(candidate, memo))
    return Absence{AbsenceKind::volume_not_connected, std::move(volume)};
  return Absence{};
}

// The lookups of one reference. Failures are only classified once the
// reference turns out unresolved, keeping the most hopeful reason: a file is
// taken for missing only when every place said so. The places are kept as
// their texts: a path object splits its text into components when it is
// made, and a project's resolution tries thousands of places.
class Attempts {
 public:
  std::optional<Resolution> check(std::string candidate, ResolveMethod method) {
    return check_spelt(std::move(candidate), method, true);
  }

  // Missing when nothing could even be looked for. Without roots no place
  // counts as private.
  explicit Attempts(const ResolveRoots* roots = nullptr, VolumeMemo* memo = nullptr, PlaceMemo* places = nullptr)
      : roots_(roots), memo_(memo), places_(places) {}

  Absence absence() const {
    std::optional<Absence> best;
    for (const auto& f : failures_) {
      Absence why = f.refused ? Absence{AbsenceKind::private_place, std::nullopt, f.refused}
                              : classify_failure(f.candidate, f.error ? &*f.error : nullptr, memo_);
      if (!best || rank(why.kind) > rank(best->kind)) best = std::move(why);
      if (best->kind == AbsenceKind::private_place) break;  // nothing ranks above it
    }
    return best.value_or(Absence{});
  }

  // The found file keeps its path's bytes, UTF-8 or not: it is opened again
  // from them (a preview, a copy, the analysis), and a reply shows them lossily.
  static Resolution found(std::string candidate, const platform::fs::Metadata& meta, ResolveMethod method) {
    Resolution r;
    r.cloud_placeholder = cloud::is_cloud_placeholder_native(candidate, meta);
    r.path = std::move(candidate);
    r.exists = true;
    r.method = method;
    return r;
  }

 private:
  struct Failure {
    std::string candidate;
    std::optional<std::error_code> error;  // none: something that is not a file is there
    std::optional<std::string> refused = std::nullopt;  // the private place it leads to, never looked at
  };

  // A candidate's metadata, or the private place its real path is. The
  // decision comes first: only names are looked up until the place is known
  // to be allowed.
  struct Looked {
    std::expected<platform::fs::Metadata, std::error_code> meta;
    std::optional<std::string> refused;
  };

  // A set saved where the disk ignores case reaches a file whose path differs
  // from it only in case; so does this pass, once the path as spelt is not
  // there, when exactly one entry fits at each level (`may_fold`). The place
  // found passes the same tests as any other: it is named as the disk spells it,
  // with the reference's own spelling beside it, for the library to judge (the
  // one entry there may be the twin of a file that has gone).
  std::optional<Resolution> check_spelt(std::string candidate, ResolveMethod method, bool may_fold) {
    if (auto place = private_by_text(candidate)) {
      failures_.push_back(Failure{std::move(candidate), std::nullopt, std::move(place)});
      return std::nullopt;
    }
    Folder* folder = nullptr;
    auto looked = look_up(candidate, folder);
    if (looked.refused) {
      failures_.push_back(Failure{std::move(candidate), std::nullopt, std::move(looked.refused)});
      return std::nullopt;
    }
    auto& meta = looked.meta;
    if (meta && meta->is_file()) return found(std::move(candidate), *meta, method);
    std::optional<std::string> on_disk;
    if (may_fold && folder != nullptr && !meta && volumes::is_not_there(meta.error()))
      on_disk = spelt_on_disk(candidate, *folder);
    std::optional<std::string> as_spelt = on_disk ? std::optional(candidate) : std::nullopt;
    failures_.push_back(Failure{std::move(candidate), meta ? std::nullopt : std::optional(meta.error())});
    if (!on_disk) return std::nullopt;
    auto r = check_spelt(std::move(*on_disk), method, false);
    if (r) r->spelt = std::move(as_spelt);
    return r;
  }

  // The candidate as the disk spells it, where its folder or its name is
  // missing as spelt but differs only in case from what is there.
  std::optional<std::string> spelt_on_disk(const std::string& candidate, Folder& folder) {
    // Another machine's path, missing from its first folder on (the root is not folded).
    if (candidate.starts_with('/') && folder.first != "/") {
      const std::string_view top = std::string_view(folder.first).substr(0, folder.first.find('/', 1));
      if (!folder_entry(top).second.real) return std::nullopt;
    }
    const std::string* on_disk = folder_on_disk(folder);
    if (on_disk == nullptr) return std::nullopt;
    const std::string_view name = std::string_view(candidate).substr(candidate.rfind('/') + 1);
    Folder& listed = on_disk == &folder.first ? folder : folder_entry(*on_disk);
    const auto entry = entry_named(listed, name);
    // Its own entry there as spelt: something that is no file, or a link to nothing.
    if (!entry || (&listed == &folder && *entry == name)) return std::nullopt;
    return joined(*on_disk, *entry);
  }

  // The folder as the disk spells it: its own text when it resolves, else
  // its parent's spelling joined with the one entry there that fits its name.
  const std::string* folder_on_disk(Folder& folder) {
    if (folder.second.real) return &folder.first;
    FolderFold& place = folder.second.folded();
    if (!place.on_disk) {
      place.on_disk.emplace();
      const std::string_view text = folder.first;
      if (const auto parent = folder_view(text)) {
        Folder& up = folder_entry(*parent);
        if (const std::string* up_on_disk = folder_on_disk(up)) {
          Folder& listed = up_on_disk == &up.first ? up : folder_entry(*up_on_disk);
          const std::string_view name = text.substr(text.rfind('/') + 1);
          if (const auto entry = entry_named(listed, name)) {
            std::string spelt = joined(*up_on_disk, *entry);
            if (spelt != text && folder_entry(spelt).second.real) place.on_disk = std::move(spelt);
          }
        }
      }
    }
    return *place.on_disk ? &**place.on_disk : nullptr;
  }

  // The entry of a folder that resolves named `name`, else the one entry
  // whose name folds alike. Of case twins the one meant cannot be told, so
  // none is taken.
  std::optional<std::string_view> entry_named(Folder& folder, std::string_view name) {
    // The root is the system's own: a path missing from its first folder on
    // is another machine's ("/Users/…", "/Volumes/…"), and no Mac's top folder
    // is there in another case. Listing it would cost each such reference more
    // than all its other lookups.
    if (folder.first == "/") return std::nullopt;
    FolderFold& place = folder.second.folded();
    if (!place.entries) place.entries = entries_of(folder);
    const auto it = place.entries->find(common::text::fold_name(name));
    if (it == place.entries->end()) return std::nullopt;
    for (const auto& own : it->second)
      if (own == name) return own;
    if (it->second.size() != 1) return std::nullopt;
    return it->second.front();
  }

  // A private folder is not listed: its names are not the producer's.
  FoldedNames entries_of(const Folder& folder) {
    FoldedNames out;
    const std::string& real = *folder.second.real;
    if (private_by_text(folder.first) || private_by_real(real)) return out;
    auto listing = platform::fs::list_dir(fs::path(real), true);
    if (!listing) return out;
    for (auto& entry : listing->entries) out[common::text::fold_name(entry.name)].push_back(std::move(entry.name));
    return out;
  }

  // A rule on the text alone (".." applied): nothing is looked up for it.
  // The project's own folder is the producer's choice, wherever it lies; a
  // place inside it is judged by its real path instead.
  std::optional<std::string> private_by_text(const std::string& candidate) const {
    if (roots_ == nullptr || !candidate.starts_with('/')) return std::nullopt;
    if (!platform::system_roots::private_place(candidate, roots_->home)) return std::nullopt;
    const fs::path plain = common::paths::normalize(fs::path(candidate));
    if (!roots_->project_dir.empty() && common::paths::starts_with(plain, common::paths::normalize(roots_->project_dir)))
      return std::nullopt;
    return common::paths::to_text(plain);
  }

  // The same rule on the real path: a link shipped in a project, or a folder
  // climbed out of with "..", leads wherever it points. The project's folder
  // is exempt only when the real path stays inside its real path.
  std::optional<std::string> private_by_real(const std::string& real) {
    if (!platform::system_roots::private_real_place(real, roots_->home, real_home())) return std::nullopt;
    const auto& project = real_project();
    if (project && common::paths::starts_with(fs::path(real), *project)) return std::nullopt;
    return common::text::lossy_utf8(real);
  }

  // The folder's real path is found once per pass; of the file itself only
  // its own entry is looked at, and a link there is followed on its own.
  // For a file that is no link, that one look is all the lookup needs.
  // `known` is set to what the pass knows of the candidate's folder.
  Looked look_up(const std::string& candidate, Folder*& known) {
    if (roots_ == nullptr) return {platform::fs::stat_native(candidate), std::nullopt};
    const auto folder = folder_view(candidate);
    if (folder && places_) known = &folder_entry(*folder);
    const std::optional<std::string>* real_folder =
        known ? &known->second.real : folder ? &real_folder_of(*folder) : nullptr;
    if (real_folder == nullptr || !*real_folder) {
      // Nothing below a folder that does not resolve can be reached; a file
      // there can only be one that appeared since.
      auto meta = platform::fs::stat_native(candidate);
      if (!meta || !meta->is_file()) return {std::move(meta), std::nullopt};
      auto real = platform::fs::real_path_native(candidate);
      if (!real) return {std::unexpected(real.error()), std::nullopt};
      if (auto refused = private_by_real(*real)) return {std::move(meta), std::move(refused)};
      return {std::move(meta), std::nullopt};
    }
    // The file's own name in its real folder: refused there, its entry is
    // not even looked at.
    std::string& real = places_ ? places_->scratch : scratch_;
    real = **real_folder;
    if (!real.ends_with('/')) real += '/';
    real.append(candidate, candidate.rfind('/') + 1);
    if (auto refused = private_by_real(real)) return {std::unexpected(std::error_code()), std::move(refused)};
    auto entry = platform::fs::lstat_native(candidate);
    if (!entry || !entry->is_symlink()) return {std::move(entry), std::nullopt};
    auto target = platform::fs::real_path_native(candidate);
    // A link to nothing: where it points is not looked up any further.
    if (!target) return {std::unexpected(target.error()), std::nullopt};
    if (auto refused = private_by_real(*target)) return {std::move(entry), std::move(refused)};
    return {platform::fs::stat_native(candidate), std::nullopt};
  }

  // A folder's real path from its parent's, which is found once per pass
  // too: each new folder costs one lookup of its own entry, as the
  // references of a project share a few folders and their ancestors.
  const std::optional<std::string>& real_folder_of(std::string_view folder) {
    if (places_ == nullptr) return own_folder_ = whole_real_path(folder);
    return folder_entry(folder).second.real;
  }

  Folder& folder_entry(std::string_view folder) {
    if (const auto it = places_->folders.find(folder); it != places_->folders.end()) return *it;
    std::optional<std::string> real;
    if (const auto parent = folder_view(folder)) {
      if (const auto& real_parent = folder_entry(*parent).second.real) {
        auto entry = platform::fs::real_subfolder_native(*real_parent, folder.substr(folder.rfind('/') + 1));
        if (entry) real = std::move(*entry);
      }
    } else {
      real = whole_real_path(folder);  // the root, or a name that is "." or ".."
    }
    return *places_->folders.emplace(std::string(folder), FolderPlace{std::move(real)}).first;
  }

  static std::optional<std::string> whole_real_path(std::string_view path) {
    auto real = platform::fs::real_path_native(std::string(path));
    return real ? std::optional(std::move(*real)) : std::nullopt;
  }

  const std::optional<fs::path>& real_project() {
    const auto resolve = [&]() -> std::optional<fs::path> {
      if (roots_->project_dir.empty()) return std::nullopt;
      auto real = platform::fs::real_path(roots_->project_dir);
      return real ? std::optional(std::move(*real)) : std::nullopt;
    };
    auto& slot = places_ ? places_->project : own_project_;
    if (!slot) slot = resolve();
    return *slot;
  }

  const std::optional<fs::path>& real_home() {
    auto& slot = places_ ? places_->home : own_home_;
    if (!slot) slot = platform::system_roots::real_home(roots_->home);
    return *slot;
  }

  std::vector<Failure> failures_;
  const ResolveRoots* roots_ = nullptr;
  VolumeMemo* memo_ = nullptr;
  PlaceMemo* places_ = nullptr;
  std::string scratch_;
  // Answers kept for one attempt set when there is no pass memo.
  std::optional<std::string> own_folder_;
  std::optional<std::optional<fs::path>> own_project_, own_home_;
};

// normalize's text, for the lookups that need no path object.
std::string normalized_text(const fs::path& base, std::string_view relative) {
  std::string text(relative);
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.starts_with('/')) return text;

  // The base's own components, then the reference's applied one by one (as
  // views of the two texts, which outlive them).
  std::vector<std::string_view> parts;
  const std::string& native = base.native();
  const bool absolute = native.starts_with('/');
  const auto apply = [&](std::string_view piece, bool from_base) {
    if (piece.empty()) return;
    if (piece == "." && !(from_base && parts.empty() && !absolute)) return;
    if (piece == ".." && !from_base) {
      if (!parts.empty()) parts.pop_back();
      return;
    }
    parts.push_back(piece);
  };
  const auto split = [&](std::string_view s, bool from_base) {
    std::size_t from = 0;
    while (from <= s.size()) {
      std::size_t slash = s.find('/', from);
      if (slash == std::string_view::npos) slash = s.size();
      apply(s.substr(from, slash - from), from_base);
      from = slash + 1;
    }
  };
  split(native, true);
  split(text, false);

  std::size_t length = absolute ? 1 : 0;
  for (const auto part : parts) length += part.size() + 1;
  std::string out;
  out.reserve(length);
  if (absolute) out += '/';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// The folder a relative path is taken from, by its RelativePathType; null
// when that folder is not among the roots.
const fs::path* relative_base(const ResolveRoots& roots, const std::optional<std::int32_t>& type) {
  const auto opt = [](const std::optional<fs::path>& p) { return p ? &*p : nullptr; };
  if (type) {
    switch (*type) {
      case 5: return opt(roots.core_library);
      case 6: return opt(roots.user_library);
      case 7: return opt(roots.builtin);
      default: break;
    }
  }
  return &roots.project_dir;
}

// The name a name search looks for: the Name (even an empty one), else the
// last component of the Path, else of the RelativePath, else the last alias
// name that has an extension.
std::optional<std::string> search_name(const model::FileRefInfo& file) {
  if (file.name) return *file.name;
  if (file.path)
    if (auto name = detail::last_component(*file.path)) return name;
  if (file.relative_path)
    if (auto name = detail::last_component(*file.relative_path)) return name;
  if (file.data)
    for (auto it = file.data->names.rbegin(); it != file.data->names.rend(); ++it)
      if (it->find('.') != std::string::npos) return *it;
  return std::nullopt;
}

// The lookups by the paths a reference names, in order. Sets `display`, what
// to show when nothing is found: the first place the reference names.
std::optional<Resolution> resolve_by_path(const model::FileRefInfo& file, const ResolveRoots& roots,
                                          Attempts& attempts, std::optional<std::string>& display) {
  if (file.path) {
    display = *file.path;
    if (auto r = attempts.check(*file.path, ResolveMethod::absolute)) return r;
  }

  if (file.relative_path && !(file.relative_path_type && *file.relative_path_type == 0)) {
    if (const fs::path* base = relative_base(roots, file.relative_path_type)) {
      std::string candidate = normalized_text(*base, *file.relative_path);
      if (!display) display = common::text::lossy_utf8(candidate);
      if (auto r = attempts.check(std::move(candidate), ResolveMethod::relative)) return r;
    } else if (!display) {
      display = *file.relative_path;
    }
  }

  if (file.data && file.data->path)
    if (auto r = attempts.check(*file.data->path, ResolveMethod::legacy_path)) return r;
  return std::nullopt;
}

// The last lookup, of the reference's search name in the index (none: no
// name search), then the reference unresolved.
Resolution resolve_by_name(const std::optional<std::string>& name, const NameIndex* index, Attempts& attempts,
                           std::optional<std::string> display) {
  if (name && index != nullptr && !index->by_name.empty()) {
    const auto hit = index->by_name.find(*name);
    if (hit != index->by_name.end())
      if (auto r = attempts.check(hit->second, ResolveMethod::name_search)) return std::move(*r);
  }

  Resolution r;
  r.path = std::move(display);
  r.exists = false;
  r.method = ResolveMethod::unresolved;
  r.absence = attempts.absence();
  return r;
}

Resolution resolve_with(const model::FileRefInfo& file, const ResolveRoots& roots, const NameIndex* names,
                        Attempts& attempts) {
  std::optional<std::string> display;
  if (auto r = resolve_by_path(file, roots, attempts, display)) return std::move(*r);
  const bool searched = names != nullptr && !names->by_name.empty();
  return resolve_by_name(searched ? search_name(file) : std::nullopt, names, attempts, std::move(display));
}

// "<device folder name> Default.<ext>": the default preset of a built-in device.
bool names_device_default(std::string_view lookup_name, const LiveRoots& live) {
  constexpr std::string_view kSuffix = " Default";
  const std::size_t dot = lookup_name.rfind('.');
  if (dot == std::string_view::npos || dot < kSuffix.size()) return false;
  const std::string_view stem = lookup_name.substr(0, dot);
  if (!stem.ends_with(kSuffix)) return false;
  return live.device_folders.contains(stem.substr(0, stem.size() - kSuffix.size()));
}

}  // namespace

std::optional<Resolution> check(fs::path candidate, ResolveMethod method) {
  const auto meta = platform::fs::stat(candidate);
  if (!meta || !meta->is_file()) return std::nullopt;
  return Attempts::found(candidate.native(), *meta, method);
}

std::optional<Absence> classify_absence(const fs::path& candidate) {
  const auto meta = platform::fs::stat(candidate);
  if (meta && meta->is_file()) return std::nullopt;
  return classify_failure(candidate.native(), meta ? nullptr : &meta.error(), nullptr);
}

fs::path normalize(const fs::path& base, std::string_view relative) { return fs::path(normalized_text(base, relative)); }

Resolution resolve_one(const model::FileRefInfo& file, const ResolveRoots& roots, const NameIndex* names) {
  PlaceMemo places;
  Attempts attempts(&roots, nullptr, &places);
  return resolve_with(file, roots, names, attempts);
}

void resolve_samples(model::ProjectModel& model, const ResolveRoots& roots) {
  // Every reference is first looked for where it says it is. Only the names
  // of those not found there are then looked for in the project's Samples
  // folder: the index keeps just those, and its walk ends once all are found.
  VolumeMemo volumes;
  PlaceMemo places;
  struct Unfound {
    model::SampleUse* use;
    Attempts attempts;
    std::optional<std::string> display;
    std::optional<std::string> name;  // what a name search looks for
  };
  std::vector<Unfound> unfound;
  NameSet wanted;
  for (auto& use : model.sample_uses) {
    Attempts attempts(&roots, &volumes, &places);
    std::optional<std::string> display;
    if (auto r = resolve_by_path(use.file, roots, attempts, display)) {
      use.resolution = std::move(*r);
      continue;
    }
    auto name = search_name(use.file);
    if (name) wanted.insert(*name);
    unfound.push_back({&use, std::move(attempts), std::move(display), std::move(name)});
  }
  std::optional<NameIndex> index;
  if (!wanted.empty() && detail::is_folder(roots.project_dir / "Samples"))
    index = NameIndex::build(roots.project_dir, wanted);
  for (auto& u : unfound)
    u.use->resolution = resolve_by_name(u.name, index ? &*index : nullptr, u.attempts, std::move(u.display));
}

std::string_view source_for_memo(const std::optional<fs::path>& path, const ResolveRoots& roots, OriginMemo& memo) {
  if (!path) return kSourceUnknown;
  std::error_code ec;
  fs::path canonical = fs::canonical(*path, ec);
  if (ec) canonical = *path;

  std::string_view fallback = kSourceOther;
  for (const auto& [folder, label] : roots.live.labelled) {
    if (!common::paths::starts_with(canonical, folder)) continue;
    if (label == kSourcePack) return kSourcePack;
    if (label == kSourceFactory) return kSourceFactory;
    fallback = kSourceUser;
    break;
  }

  // Pack content copied into the User Library or kept anywhere else still
  // carries the pack's information file above it.
  const fs::path folder = canonical.has_parent_path() ? canonical.parent_path() : canonical;
  auto [it, added] = memo.try_emplace(folder.native());
  if (added) it->second = pack::origin_of(folder);
  return std::holds_alternative<pack::Pack>(it->second) ? kSourcePack : fallback;
}

void resolve_presets(model::ProjectModel& model, const ResolveRoots& roots, const PresetIndex* index) {
  OriginMemo memo;
  VolumeMemo volumes;
  PlaceMemo places;
  for (auto& device : model.devices) {
    const std::uint8_t verdict =
        index ? index->defaults.verdict(device.class_name, device.param_print) : device_params::kVerdictUnknown;
    if (!device.preset_ref) continue;
    model::PresetRef& ref = *device.preset_ref;

    if (ref.is_default_ref) {
      ref.resolution = model::PresetResolution{model::PresetResolution::Default{ref.device_id}};
      ref.source.reset();
      ref.modified = verdict;
      continue;
    }

    const model::FileRefInfo& file = ref.file;
    Attempts attempts(&roots, &volumes, &places);
    const Resolution recorded = resolve_with(file, roots, nullptr, attempts);
    std::optional<std::string> found;
    if (recorded.exists) found = recorded.path;

    // A pack the reference names, in every pack folder of that name.
    if (!found && file.live_pack_name && file.relative_path) {
      for (const auto& [name, folder] : roots.live.named_packs) {
        if (name != *file.live_pack_name) continue;
        if (auto r = attempts.check(normalized_text(folder, *file.relative_path), ResolveMethod::live_pack)) {
          found = std::move(r->path);
          break;
        }
      }
    }

    std::optional<std::string> lookup_name;
    if (file.name) lookup_name = preset_file_name(*file.name);
    if (!lookup_name && file.relative_path) lookup_name = preset_file_name(*file.relative_path);
    if (!lookup_name && file.path) lookup_name = preset_file_name(*file.path);

    // The index hit is trusted without another look at the disk.
    if (!found && index && lookup_name) {
      const auto hit = index->by_name.find(ascii_lower(*lookup_name));
      if (hit != index->by_name.end()) found = detail::name_text(hit->second);
    }

    if (!found && lookup_name && names_device_default(*lookup_name, roots.live)) {
      ref.resolution = model::PresetResolution{model::PresetResolution::Default{std::nullopt}};
      ref.source.reset();
      ref.modified = verdict;
      continue;
    }

    if (!found) {
      ref.resolution = model::PresetResolution{model::PresetResolution::Unresolved{recorded.path, attempts.absence()}};
      ref.source = std::string(kSourceUnknown);
      continue;
    }
    ref.source = std::string(source_for_memo(fs::path(*found), roots, memo));
    ref.resolution = model::PresetResolution{model::PresetResolution::Resolved{std::move(*found)}};
  }
}

}  // namespace als_core::resolve
