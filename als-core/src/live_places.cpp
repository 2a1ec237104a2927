/*
 * Turns a file path into the trail of names seen in Live's browser, starting from the Place that
 * contains it. crumbs_for splits the path and all Places into folder names with components and
 * lets best_match pick the deepest Place. It works on the paths as written first, and touches the
 * disk to resolve links only if that finds nothing.
 */
#include "als_core/live_places.hpp"

#include <algorithm>
#include <system_error>

#include "als_core/live_library.hpp"
#include "common/text.hpp"
#include "platform/system_roots.hpp"

namespace als_core::live_places {
namespace fs = std::filesystem;

namespace {

// Borrows the Place, which must stay where it is while the candidate is in use.
struct Candidate {
  std::vector<std::string> texts;
  const Place* place;
};

// The longest candidate whose texts begin the target's; ties go to the later one.
const Candidate* best_match(const std::vector<std::string>& target, const std::vector<Candidate>& list) {
  const Candidate* best = nullptr;
  for (const auto& c : list) {
    // A Place without components, such as "/" or a relative path, would match any target.
    if (c.texts.empty() || c.texts.size() > target.size()) continue;
    // Whole names are compared, so "/Music" does not contain "/MusicOld/a.wav".
    if (!std::equal(c.texts.begin(), c.texts.end(), target.begin())) continue;
    if (!best || c.texts.size() >= best->texts.size()) best = &c;
  }
  return best;
}

std::vector<std::string> crumbs(const Candidate& c, const std::vector<std::string>& target) {
  std::vector<std::string> out{c.place->name};
  // The Place's name stands for its whole path: "/Disk/Samples" named "Sounds" turns
  // "/Disk/Samples/Drums/a.wav" into Sounds, Drums, a.wav.
  out.insert(out.end(), target.begin() + static_cast<std::ptrdiff_t>(c.texts.size()), target.end());
  return out;
}

}  // namespace

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  if (!path.is_absolute()) return out;
  for (const auto& part : path) {
    const auto& n = part.native();
    if (n.empty() || n == "/" || n == ".") continue;
    if (n == "..") {
      // Resolved on the text alone, without following links; at the root there is nothing left to
      // remove.
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(common::text::lossy_utf8(n));
  }
  return out;
}

std::optional<std::vector<std::string>> LivePlaces::crumbs_for(const fs::path& path) const {
  const auto target = components(path);
  if (target.empty()) return std::nullopt;

  std::vector<const Place*> order;
  for (const auto& p : places) order.push_back(&p);
  // Added last, so it wins a tie against a Place with the same path.
  if (user_library_place) order.push_back(&*user_library_place);

  std::vector<Candidate> written;
  for (const Place* p : order) written.push_back({components(p->path), p});
  if (const Candidate* c = best_match(target, written)) return crumbs(*c, target);

  // Only when nothing matched as written: follow links on both sides.
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  // A path that does not exist cannot be resolved, so it gets a trail only if it matched as
  // written.
  if (ec) return std::nullopt;
  const auto real_target = components(real);
  std::vector<Candidate> resolved;
  for (const Place* p : order) {
    if (!p->path.is_absolute()) continue;  // never resolved against the working folder
    const fs::path place_real = fs::canonical(p->path, ec);
    if (ec) continue;
    resolved.push_back({components(place_real), p});
  }
  if (const Candidate* c = best_match(real_target, resolved)) return crumbs(*c, real_target);
  return std::nullopt;
}

std::optional<fs::path> prefs_dir() {
  const auto home = platform::system_roots::home_dir();
  if (!home) return std::nullopt;
  return live_library::default_prefs_dir(*home);
}

}  // namespace als_core::live_places
