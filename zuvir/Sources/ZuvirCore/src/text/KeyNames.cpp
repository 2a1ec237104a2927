/*
 * Turns modifier keys into the symbols or words shown to a user, with the table and the joiner
 * picked at build time for Apple systems or for everything else.
 */
#include "ZuvirCore/KeyNames.hpp"

#include <vector>

namespace ZuvirCore::KeyNames {

namespace {
#ifdef __APPLE__
// name() indexes by the enum's numeric value, so both tables must follow the order of Key.
constexpr std::string_view names[] = {"\u21E7", "\u2303", "\u2325", "\u2318", "\u2318"};
constexpr std::string_view joiner = " ";
#else
constexpr std::string_view names[] = {"Shift", "Ctrl", "Alt", "Super", "Ctrl"};
constexpr std::string_view joiner = "+";
#endif
}  // namespace

std::string_view name(Key key) { return names[static_cast<int>(key)]; }

std::string chord(Key held, std::string_view key) {
  std::string out(name(held));
  out += joiner;
  out += key;
  return out;
}

std::string either(std::initializer_list<Key> keys) {
  std::vector<std::string> listed;
  for (const Key key : keys) listed.emplace_back(name(key));
  if (listed.size() < 2) return listed.empty() ? std::string() : listed.front();
  std::string out;
  // The last key stays out of the loop: three keys give "Shift, Ctrl or Alt".
  for (std::size_t i = 0; i + 1 < listed.size(); ++i) out += (i ? ", " : "") + listed[i];
  return out + " or " + listed.back();
}

}  // namespace ZuvirCore::KeyNames
