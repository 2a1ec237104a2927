// Feeds arbitrary bytes to the property-list event readers of every form:
// nothing may crash and every end closes an open container. The binary and
// ASCII readers also keep a list's shape (keys stand only where a dictionary
// wants one, and every value of a dictionary has its key), and the ASCII form
// gives no more events than it has bytes. The XML reader leaves the shape to
// its callers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "als_core/plist.hpp"

using als_core::plist::EventKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  als_core::plist::Events events(bytes);
  const bool shaped = events.form() != als_core::plist::Form::xml;
  struct Open {
    bool dict;
    bool keyed;  // a dictionary's key was given, its value is due
  };
  std::vector<Open> open;
  std::size_t count = 0;
  // A binary list may refer to one object over and over: the walk is
  // stopped where every caller stops it.
  while (count < 200000) {
    auto ev = events.next();
    if (!ev || !*ev) break;
    ++count;
    const EventKind kind = (*ev)->kind;
    const bool in_dict = !open.empty() && open.back().dict;
    if (kind == EventKind::key) {
      if (shaped && (!in_dict || open.back().keyed)) __builtin_trap();
      if (in_dict) open.back().keyed = true;
      continue;
    }
    if (kind == EventKind::end) {
      if (open.empty() || (shaped && open.back().keyed)) __builtin_trap();
      open.pop_back();
      continue;
    }
    if (in_dict) {
      if (shaped && !open.back().keyed) __builtin_trap();
      open.back().keyed = false;
    }
    if (kind == EventKind::dict_start || kind == EventKind::array_start) open.push_back({kind == EventKind::dict_start, false});
    if (open.size() > 100000) break;
  }
  if (events.form() == als_core::plist::Form::openstep && count > size) __builtin_trap();
  return 0;
}
