/*
 * Turns the bundled JSON catalogue into wheels, categories and candidates, then uses it to give
 * roles to plug-ins that have none. Reading is lenient: a bad element is dropped, and a missing or
 * unreadable document gives an empty catalogue instead of an error. For roles, the wheels are
 * flattened into an index from normalised plug-in name to entries, and makers are worked out only
 * for entries that ask for them. A plug-in gets a role only when the entries that fit it agree on
 * one.
 */
#include "ZuvirCore/SmartCatalog.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "text/Json.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/SmallFile.hpp"
#include "ZuvirCore/SmartFill.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace ZuvirCore {

namespace {

// The catalogue is ours and small; anything far larger is not it.
constexpr std::size_t catalogueLimit = 32 * 1024 * 1024;

// A list whose elements are read one by one; an element that cannot be read
// is dropped. Nothing when the value is not an array.
template <typename T, typename Decode>
std::optional<std::vector<T>> lenientList(const Json::Value* v, Decode decode) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<T> out;
  for (const auto& e : *v)
    if (std::optional<T> value = decode(e)) out.push_back(std::move(*value));
  return out;
}

bool flag(const Json::Value& object, const char* key) {
  const Json::Value* v = Json::member(object, key);
  return v && Json::boolean(*v).value_or(false);
}

std::optional<SmartCandidate> decodeCandidate(const Json::Value& v) {
  auto name = Json::text(v, "name");
  if (!name || Text::trimHorizontal(*name).empty()) return std::nullopt;
  SmartCandidate c;
  c.name = std::move(*name);  // surrounding blanks are kept
  c.vendor = Json::text(v, "vendor").value_or("");
  c.aliases = Json::strings(Json::member(v, "aliases")).value_or(std::vector<std::string>{});
  c.stock = flag(v, "stock");
  c.liveEditions = Json::strings(Json::member(v, "live_editions")).value_or(std::vector<std::string>{});
  c.approximate = flag(v, "approximate");
  c.vendorMatch = flag(v, "vendor_match");
  c.unverified = flag(v, "unverified");
  return c;
}

// Key and title are required. A missing or malformed candidate list only leaves the category
// empty. Without a role the category adds nothing to CatalogRoleIndex.
std::optional<SmartCategory> decodeCategory(const Json::Value& v) {
  auto key = Json::text(v, "key");
  auto title = Json::text(v, "title");
  if (!key || key->empty() || !title || title->empty()) return std::nullopt;
  SmartCategory c{std::move(*key), std::move(*title), std::nullopt, {}};
  if (const auto role = Json::text(v, "role")) c.role = ItemRole::fromRaw(*role);
  c.candidates = lenientList<SmartCandidate>(Json::member(v, "candidates"), decodeCandidate).value_or(
      std::vector<SmartCandidate>{});
  return c;
}

std::optional<SmartZuvirSpec> decodeWheel(const Json::Value& v) {
  auto key = Json::text(v, "key");
  auto title = Json::text(v, "title");
  if (!key || key->empty() || !title || title->empty()) return std::nullopt;
  SmartZuvirSpec w{std::move(*key), std::move(*title), {}};
  w.categories = lenientList<SmartCategory>(Json::member(v, "categories"), decodeCategory).value_or(
      std::vector<SmartCategory>{});
  return w;
}

}  // namespace

SmartCatalog SmartCatalog::decode(std::string_view bytes) {
  SmartCatalog catalog;
  const auto doc = Json::parse(bytes);
  if (!doc || !doc->is_object()) return catalog;

  std::set<std::string, std::less<>> keys;
  // The first wheel with a key wins and later ones are dropped, so a lookup by key has one
  // possible answer.
  for (auto& wheel : lenientList<SmartZuvirSpec>(Json::member(*doc, "wheels"), decodeWheel).value_or(
           std::vector<SmartZuvirSpec>{}))
    if (keys.insert(wheel.key).second) catalog.wheels.push_back(std::move(wheel));

  // One value that is not a list spoils the whole map.
  if (const Json::Value* aliases = Json::member(*doc, "maker_aliases"); aliases && aliases->is_object()) {
    std::map<std::string, std::vector<std::string>> map;
    bool whole = true;
    // The map is built aside and handed over only when complete. {"a": ["x"], "b": 3} stops at "b"
    // and leaves makerAliases empty, although "a" was read.
    for (auto it = aliases->begin(); it != aliases->end() && whole; ++it) {
      auto names = Json::strings(&it.value());
      whole = names.has_value();
      if (whole) map.insert_or_assign(it.key(), std::move(*names));
    }
    if (whole) catalog.makerAliases = std::move(map);
  }
  return catalog;
}

std::optional<std::filesystem::path> SmartCatalog::bundledURL() {
  const auto path = ZuvirPlatform::Folders::resources() / "smart-catalog.json";
  // With an error code, a failed check does not throw; it reads as no catalogue.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

// A missing file and a failed read both give an empty catalogue, with which applyingRoles returns
// its items unchanged.
SmartCatalog SmartCatalog::loadBundled() {
  const auto path = bundledURL();
  if (!path) return {};
  const auto bytes = SmallFile::read(*path, catalogueLimit);
  if (!bytes) return {};
  return decode(*bytes);
}

std::optional<SmartZuvirSpec> SmartCatalog::zuvir(std::string_view key) const {
  for (const auto& w : wheels)
    if (w.key == key) return w;
  return std::nullopt;
}

// Categories without a role and stock candidates are left out, so the index can only speak for
// plug-ins.
CatalogRoleIndex::CatalogRoleIndex(const SmartCatalog& catalog) {
  for (const auto& wheel : catalog.wheels)
    for (const auto& category : wheel.categories) {
      if (!category.role) continue;
      for (const auto& candidate : category.candidates) {
        if (candidate.stock) continue;
        // No list means that any maker will do. An empty list is different: no maker can match it,
        // so such an entry never gives its role.
        std::optional<std::vector<std::string>> makers;
        if (candidate.vendorMatch) makers = SmartFill::makerNames(candidate.vendor, catalog.makerAliases);
        // A set, so a name and an alias that reduce to the same key add one entry, not two. Empty
        // keys are skipped, or every plug-in whose name reduces to nothing would match.
        std::set<std::string> keys;
        if (auto k = LibraryGroups::pluginName(candidate.name).key; !k.empty()) keys.insert(std::move(k));
        for (const auto& alias : candidate.aliases)
          if (auto k = LibraryGroups::pluginName(alias).key; !k.empty()) keys.insert(std::move(k));
        for (const auto& key : keys) entries[key].push_back(Entry{*category.role, makers});
      }
    }
}

}  // namespace ZuvirCore

namespace ZuvirCore {

namespace {

// A plug-in's own makers: the folder's, then the bundles'.
std::vector<std::string> ownMakers(const LaunchItem& item, const PluginBundles& bundles) {
  std::vector<std::string> out;
  if (auto m = LibraryGroups::makerName(item); m && !m->empty()) out.push_back(std::move(*m));
  if (auto m = bundles.maker(item); m && !m->empty()) out.push_back(std::move(*m));
  return out;
}

}  // namespace

std::vector<LaunchItem> SmartCatalog::applyingRoles(std::vector<LaunchItem> items, const LibraryGroups& groups,
                                                    const PluginBundles& bundles) const {
  const CatalogRoleIndex index(*this);
  if (index.entries.empty()) return items;
  // The pointers lead into items, which must not grow or be reordered while this map is in use.
  // For a repeated id the first item is kept.
  std::map<std::string, const LaunchItem*> pluginsByID;
  for (const auto& item : items)
    if (item.kind == ItemKind::plugin) pluginsByID.emplace(item.id, &item);

  // A grouped plug-in is judged by the makers of all its members found among the items, so a copy
  // without a known maker can still match through its siblings. Outside a group, only its own
  // makers count.
  const auto makersOf = [&](const LaunchItem& item) {
    const LibraryGroup* group = groups.group(item.id);
    if (!group) return ownMakers(item, bundles);
    std::vector<std::string> out;
    for (const auto& member : group->members)
      if (const auto it = pluginsByID.find(member); it != pluginsByID.end())
        for (auto& m : ownMakers(*it->second, bundles)) out.push_back(std::move(m));
    return out;
  };

  std::vector<std::optional<ItemRole>> found(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LaunchItem& item = items[i];
    // A role that is already there is never replaced by the catalogue's.
    if (item.kind != ItemKind::plugin || item.role) continue;
    const auto it = index.entries.find(LibraryGroups::pluginName(item.name).key);
    if (it == index.entries.end()) continue;
    std::optional<std::vector<std::string>> makers;  // worked out once, when an entry asks
    // Entries that name the same role count once. Two instrument entries give instrument; one
    // instrument and one midi entry leave two roles here, and the plug-in stays without one.
    std::set<ItemRole::Value> roles;
    for (const auto& entry : it->second) {
      if (!entry.makers) {
        roles.insert(entry.role);
        continue;
      }
      if (!makers) makers = makersOf(item);
      const bool made = std::any_of(makers->begin(), makers->end(), [&](const std::string& m) {
        return std::any_of(entry.makers->begin(), entry.makers->end(),
                           [&](const std::string& n) { return LibraryGroups::sameMaker(m, n); });
      });
      if (made) roles.insert(entry.role);
    }
    if (roles.size() == 1) found[i] = ItemRole(*roles.begin());
  }
  // Roles are set only after every item was looked at: a group's makers
  // read the items as they came.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (found[i]) items[i].role = found[i];
  return items;
}

// Works from the inside out: roles are shared first, the catalogue then fills only items still
// without one, and the hints are applied to that result. Changing the order would change which
// source comes first.
std::vector<LaunchItem> LibraryGroups::resolvingRoles(std::vector<LaunchItem> items, const SmartCatalog& catalog,
                                                      const PluginBundles& bundles,
                                                      const std::map<std::string, ItemRole>& hints) const {
  return applying(hints, catalog.applyingRoles(sharingRoles(std::move(items)), *this, bundles));
}

}  // namespace ZuvirCore
