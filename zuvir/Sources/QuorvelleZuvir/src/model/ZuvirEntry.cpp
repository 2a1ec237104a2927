/*
 * Gives SubZuvir equality and a matching hash, so that it can be a key in unordered containers.
 */
#include "QuorvelleZuvir/ZuvirEntry.hpp"

namespace QuorvelleZuvir {

bool SubZuvir::operator==(const SubZuvir& other) const {
  // Once the indexes match, the std::get calls below can't throw.
  if (wheel.index() != other.wheel.index()) return false;
  if (const auto* f = std::get_if<Folder>(&wheel)) return *f == std::get<Folder>(other.wheel);
  return std::get<ZuvirCore::SmartZuvir>(wheel).value == std::get<ZuvirCore::SmartZuvir>(other.wheel).value;
}

}  // namespace QuorvelleZuvir

std::size_t std::hash<QuorvelleZuvir::SubZuvir>::operator()(const QuorvelleZuvir::SubZuvir& sub) const noexcept {
  // The case first, then its payload, so a folder never meets a smart wheel.
  auto mix = [](std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
  // Just the id is hashed, so folders with the same id share a hash whatever else they hold.
  if (const auto* f = std::get_if<QuorvelleZuvir::SubZuvir::Folder>(&sub.wheel))
    return mix(std::hash<int>{}(0), std::hash<ZuvirCore::UUID>{}(f->id));
  return mix(std::hash<int>{}(1),
             std::hash<std::string_view>{}(std::get<ZuvirCore::SmartZuvir>(sub.wheel).rawValue()));
}
