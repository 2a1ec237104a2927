#pragma once
// The keys a producer holds, named as the keyboard in front of them names
// them: symbols on a Mac, words on Linux (Shift, Ctrl, Alt, Super). Every
// text that names a key builds it here, so no window speaks of keys the
// platform does not have.

#include <string>
#include <string_view>

namespace ZuvirCore::KeyNames {

enum class Key {
  shift,
  control,
  option,   // Alt on Linux
  command,  // Super on Linux: the wheel's third placement key
  shortcut, // the key that holds menu shortcuts: Command on a Mac, Ctrl elsewhere
};

// The key alone: "Alt".
std::string_view name(Key key);
// The key held with another: "Alt+Space", "Ctrl+S".
std::string chord(Key held, std::string_view key);
// Keys listed as a reader says them: "Shift, Alt or Super".
std::string either(std::initializer_list<Key> keys);

}  // namespace ZuvirCore::KeyNames
