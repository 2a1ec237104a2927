/*
 * Collects plug-ins of several formats under one shown spelling per name key, and finds the entry
 * a preset header refers to. The add calls pass through remember, which settles the spelling, and
 * then fill the identifier maps and the roles table. Lookup goes from the most specific identifier
 * to the least. Several maps keep their first entry, so the order of the add calls can change what
 * a lookup returns.
 */
#include "ZuvirCore/PluginCatalog.hpp"

#include "ZuvirCore/PresetParser.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

std::string nameKey(std::string_view cleanedName) { return PluginRoleTable::roleKey(cleanedName); }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string_view PluginCatalog::Format::rawValue() const {
  switch (value) {
    case au: return "au";
    case vst2: return "vst2";
    case vst3: return "vst3";
  }
  return "au";
}

std::optional<PluginCatalog::Format> PluginCatalog::Format::fromRaw(std::string_view raw) {
  for (const Value v : allCases)
    if (Format(v).rawValue() == raw) return Format(v);
  return std::nullopt;
}

std::string PluginCatalog::clean(std::string_view name) {
  std::string out = Text::trimHorizontal(PluginRoleTable::capped(name));
  // Each suffix is tried once, in this order, on the text as shortened so far: "Foo (x64)_x64"
  // loses "_x64", then " (x64)", and ends as "Foo".
  for (const std::string_view suffix : {"_x64", " x64", " (x64)", "-x64"})
    if (Text::lower(out).ends_with(suffix)) out = Text::trimHorizontal(std::string_view(out).substr(0, out.size() - suffix.size()));
  return out;
}

std::string PluginCatalog::remember(std::string_view name, Format format) {
  const std::string cleaned = clean(name);
  const std::string key = nameKey(cleaned);
  // The empty result tells the add methods to store nothing for a name that leaves no key.
  if (key.empty()) return {};
  // The first spelling seen for a key wins. Later spellings get the stored one back, so names_ and
  // roles agree across formats.
  const std::string shown = display_.try_emplace(key, cleaned).first->second;
  names_[format.value].insert(shown);
  return shown;
}

void PluginCatalog::addAU(std::string_view name, std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer,
                          std::optional<ItemRole> role) {
  const std::string shown = remember(name, Format::au);
  if (shown.empty()) return;
  const std::string typeCode = FourCC::string(type), code = FourCC::string(subtype), maker = FourCC::string(manufacturer);
  const Named named{shown, role};
  auExact_.try_emplace(typeCode + "/" + code + "/" + maker, named);
  // An instrument takes the maker-and-code key over; nothing else replaces it.
  const auto [entry, added] = byMakerCode_.try_emplace(maker + "/" + code, named);
  if (!added && role == ItemRole::instrument) entry->second = named;
  // Apple's own components share subtypes with everyone's: only their full keys find them.
  if (maker != "appl") byCode_[code].insert(named);
  if (role) roles.add(shown, *role);
}

void PluginCatalog::addVST3(std::string_view name, std::string_view classID, std::optional<ItemRole> role) {
  const std::string shown = remember(name, Format::vst3);
  if (shown.empty()) return;
  const std::string id = upper(classID);
  const Named named{shown, role};
  // The latest class with an ID replaces the earlier one. IDs are stored in upper case, and
  // plugin() looks a header's ID up as it stands, so that one must be in upper case too.
  byClassID_.insert_or_assign(id, named);
  const auto codes = PresetParser::decodeClassID(id);
  if (codes.code) {
    // Does not displace an entry already under the key, such as one from addAU.
    if (codes.manufacturer) byMakerCode_.try_emplace(*codes.manufacturer + "/" + *codes.code, named);
    byCode_[*codes.code].insert(named);
  }
  if (role) roles.add(shown, *role);
}

void PluginCatalog::addPlugin(std::string_view name, Format format, std::optional<ItemRole> role) {
  const std::string shown = remember(name, format);
  // No identifier is stored here, so this call alone gives plugin() nothing to find.
  if (role && !shown.empty()) roles.add(shown, *role);
}

void PluginCatalog::addBundleRoles() {
  // The map is ordered by name: the ascending order the rule asks for.
  for (const auto& [name, role] : bundles.auRoles()) {
    // A role already held under this name's key outranks the bundle's, so run this after the add
    // calls whose roles should win.
    if (roles.byName.contains(PluginRoleTable::roleKey(name))) continue;
    if (const std::string shown = remember(name, Format::au); !shown.empty()) roles.add(shown, role);
  }
}

std::string PluginCatalog::canonical(std::string_view name) const {
  std::string cleaned = clean(name);
  if (const auto it = display_.find(nameKey(cleaned)); it != display_.end()) return it->second;
  return cleaned;
}

std::optional<PluginCatalog::Named> PluginCatalog::plugin(const PresetHeader& header) const {
  // An unknown class ID is not final: the codes below still get their turn.
  if (header.classID)
    if (const auto it = byClassID_.find(*header.classID); it != byClassID_.end()) return it->second;
  if (!header.code) return std::nullopt;
  if (header.auType && header.manufacturer)
    if (const auto it = auExact_.find(*header.auType + "/" + *header.code + "/" + *header.manufacturer); it != auExact_.end())
      return it->second;
  if (header.manufacturer)
    if (const auto it = byMakerCode_.find(*header.manufacturer + "/" + *header.code); it != byMakerCode_.end())
      return it->second;
  if (const auto it = byCode_.find(*header.code); it != byCode_.end() && !it->second.empty()) {
    // A code alone counts only if its entries all share one shown name. Entries that differ just
    // in role still match, and the first in the container's order is returned.
    const auto& first = *it->second.begin();
    for (const auto& named : it->second)
      if (named.name != first.name) return std::nullopt;
    return first;
  }
  return std::nullopt;
}

}  // namespace ZuvirCore
