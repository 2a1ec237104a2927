// The Audio Unit state property list: the few data values under which the
// supported plug-ins keep their own state.

#include <algorithm>
#include <array>

#include "als_core/plist.hpp"
#include "als_core/plugin_preset/vital.hpp"

namespace als_core::plugin_preset {

namespace {

constexpr std::size_t max_events = 4096;
constexpr std::size_t max_depth = 16;
constexpr std::array<std::string_view, 5> known_keys{"Controller State", "vstdata", "jucePluginState",
                                                     "Processor State", "data"};

bool known(std::string_view key) { return std::find(known_keys.begin(), known_keys.end(), key) != known_keys.end(); }

}  // namespace

std::optional<AuValues> au_data(std::span<const std::uint8_t> state) {
  const std::string_view text(reinterpret_cast<const char*>(state.data()), state.size());
  if (text.starts_with("bplist")) return std::nullopt;
  plist::XmlEvents events(text);
  std::size_t count = 0;
  const auto next = [&]() -> std::optional<plist::Event> {
    if (++count > max_events) return std::nullopt;
    auto ev = events.next();
    if (!ev || !*ev) return std::nullopt;  // a read error, or the end before the top dictionary closed
    return std::move(**ev);
  };

  auto first = next();
  if (!first || first->kind != plist::EventKind::dict_start) return std::nullopt;
  AuValues out;
  while (true) {
    auto key = next();
    if (!key) return std::nullopt;
    if (key->kind == plist::EventKind::end) return out;
    if (key->kind != plist::EventKind::key && key->kind != plist::EventKind::string) return std::nullopt;
    auto value = next();
    if (!value || value->kind == plist::EventKind::end) return std::nullopt;  // a key without its value
    if (known(key->text)) {
      std::erase_if(out, [&](const auto& pair) { return pair.first == key->text; });
      if (value->kind == plist::EventKind::data) {
        auto bytes = plist::decode_base64(value->text);
        if (!bytes) return std::nullopt;
        out.emplace_back(std::move(key->text), std::move(*bytes));
      }
    }
    if (value->kind == plist::EventKind::dict_start || value->kind == plist::EventKind::array_start) {
      // Skip the container whole; the top dictionary is depth 1.
      std::size_t depth = 2;
      while (depth > 1) {
        auto inner = next();
        if (!inner) return std::nullopt;
        if (inner->kind == plist::EventKind::dict_start || inner->kind == plist::EventKind::array_start) {
          if (++depth > max_depth) return std::nullopt;
        } else if (inner->kind == plist::EventKind::end) {
          --depth;
        }
      }
    }
  }
}

}  // namespace als_core::plugin_preset
