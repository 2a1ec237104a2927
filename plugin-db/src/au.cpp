/*
 * Lists the Audio Unit components in a set of folders and turns their property lists into rows of
 * type, subtype and manufacturer codes. The enumeration looks at one level of each folder, settles
 * where links lead, then reads Contents/Info.plist of the remaining component bundles and appends
 * what they declare. Failures do not stop the scan: they are counted in the one AuEnumeration
 * passed through the helpers, bad property lists apart from unreadable folders and links.
 */
#include "plugin_db/au.hpp"

#include <limits>

#include "als_core/dev_identifier.hpp"
#include "als_core/volumes.hpp"
#include "common/paths.hpp"
#include "platform/fs.hpp"

namespace plugin_db::au {
namespace {

using als_core::volumes::PathState;

// The four bytes of a code read big-endian.
std::uint32_t code_number(std::string_view code) {
  // Shifts in one byte at a time, so "aumu" becomes 0x61756D75. The cast to unsigned char matters:
  // where char is signed, a byte of 0x80 or above would be sign-extended and set all the higher
  // bits. The caller has checked the length.
  std::uint32_t v = 0;
  for (const char c : code) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

void count_link(const std::filesystem::path& link, PathState state, const platform::system_roots::VolumeRoots& volumes,
                AuEnumeration& out) {
  // A link to nothing on a connected drive is not counted; one into a volume that is not mounted
  // is, since its plug-ins may still exist.
  if (state == PathState::Missing) {
    if (als_core::volumes::unreachable_volume_in(link, volumes)) ++out.unreachable;
  } else if (state == PathState::Unreadable) {
    ++out.unreadable;
  }
}

void read_component(const std::filesystem::path& bundle, AuEnumeration& out) {
  const auto plist = bundle_meta::read_plist_bounded(bundle / "Contents" / "Info.plist");
  if (!plist) {
    ++out.unreadable_plists;
    return;
  }
  for (auto& c : parse_info_plist(*plist, bundle)) out.components.push_back(std::move(c));
}

}  // namespace

std::optional<std::string> AuComponent::dev_identifier() const {
  if (type_code.size() != 4 || subtype_code.size() != 4 || manufacturer_code.size() != 4) return std::nullopt;
  namespace id = als_core::dev_identifier;
  return id::au(id::plugin_category(type_code == "aumu"),
                {.type = code_number(type_code), .subtype = code_number(subtype_code),
                 .manufacturer = code_number(manufacturer_code)});
}

std::vector<AuComponent> parse_info_plist(const bundle_meta::PlistValue& plist, const std::filesystem::path& bundle) {
  std::vector<AuComponent> out;
  if (!plist.is_dict()) return out;
  const auto* list = plist.find("AudioComponents");
  if (!list || !list->is_array() || list->items.empty()) return out;
  const std::string bundle_text = common::paths::to_text(bundle);
  for (const auto& item : list->items) {
    if (!item.is_dict()) continue;
    const auto* type = item.string_at("type");
    const auto* subtype = item.string_at("subtype");
    const auto* manufacturer = item.string_at("manufacturer");
    if (!type || !subtype || !manufacturer) continue;
    AuComponent c{.type_code = *type, .subtype_code = *subtype, .manufacturer_code = *manufacturer};
    // Splits at the first ": " only: "Maker: Synth: Lite" gives the maker "Maker" and the name
    // "Synth: Lite". Without a separator the whole text is the name.
    if (const auto* name = item.string_at("name")) {
      if (const auto sep = name->find(": "); sep != std::string::npos) {
        c.maker = name->substr(0, sep);
        c.name = name->substr(sep + 2);
      } else {
        c.name = *name;
      }
    }
    if (const auto* version = item.find("version");
        version && version->kind == bundle_meta::PlistValue::Kind::Integer)
      c.version = version->integer;
    c.bundle_path = bundle_text;
    out.push_back(std::move(c));
  }
  return out;
}

AuEnumeration enumerate_components_in(const std::vector<std::filesystem::path>& folders,
                                      const platform::system_roots::VolumeRoots& volumes) {
  AuEnumeration out;
  for (const auto& folder : folders) {
    // Examined without following, because a link into an unmounted volume would otherwise look
    // like a folder that does not exist, which is not counted.
    const auto m = platform::fs::lstat(folder);
    if (!m) {
      if (!als_core::volumes::is_not_there(m.error())) ++out.unreadable;
      continue;
    }
    if (m->is_symlink()) {
      const auto state = als_core::volumes::link_state(folder);
      if (state && *state != PathState::Present) {
        count_link(folder, *state, volumes, out);
        continue;
      }
    }
    const auto listing = platform::fs::list_dir(folder, true);
    if (!listing) {
      if (!als_core::volumes::is_not_there(listing.error())) ++out.unreadable;
      continue;
    }
    // Entries that cannot be examined raise the unreadable count by one for the folder, however
    // many there are.
    bool marked = false;
    for (const auto& entry : listing->entries) {
      // Exactly "component": the system itself ignores other spellings.
      const auto dot = entry.name.rfind('.');
      if (dot == std::string::npos || dot == 0 || std::string_view(entry.name).substr(dot + 1) != "component") continue;
      const std::filesystem::path path = folder / entry.name;
      std::filesystem::file_type type = entry.type;
      if (type == std::filesystem::file_type::none || type == std::filesystem::file_type::unknown) {
        const auto em = platform::fs::lstat(path);
        if (!em) {
          if (!als_core::volumes::is_not_there(em.error())) marked = true;
          continue;
        }
        type = em->type;
      }
      if (type == std::filesystem::file_type::symlink) {
        const auto state = als_core::volumes::link_state(path);
        if (state && *state != PathState::Present) {
          count_link(path, *state, volumes, out);
          continue;
        }
      }
      // A link whose target is present is read like a real bundle. One bundle can add several
      // components, or none.
      read_component(path, out);
    }
    if (marked) ++out.unreadable;
  }
  return out;
}

}  // namespace plugin_db::au
