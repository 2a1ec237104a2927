/*
 * Parses a property list into one tree and hands out views of its nodes. Each value pairs the
 * shared root with a raw node pointer, and lookups pass the root on, so a child stays valid after
 * its parent object is gone. The typed readers check the node's kind first and return nothing for
 * any other.
 */
#include "ZuvirCore/PropertyList.hpp"

#include <plist/plist.h>

#include <limits>

namespace ZuvirCore {

// Every value is read through the library's pointer and lookup calls, never
// its copying getters for texts and keys, which abort on a text holding a
// NUL character.

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
  // The library takes a 32-bit length, so a larger size would be cut short by the cast below.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  if (!raw) return std::nullopt;
  // Freeing the root frees its children too, so a child node must never get an owner of its own.
  std::shared_ptr<void> root(raw, [](void* p) { plist_free(static_cast<plist_t>(p)); });
  return PropertyList(std::move(root), raw);
}

PropertyList::Kind PropertyList::kind() const {
  switch (plist_get_node_type(static_cast<plist_t>(node_))) {
    case PLIST_STRING: return Kind::text;
    case PLIST_UINT: return Kind::integer;
    case PLIST_REAL: return Kind::real;
    case PLIST_BOOLEAN: return Kind::boolean;
    case PLIST_ARRAY: return Kind::array;
    case PLIST_DICT: return Kind::dictionary;
    default: return Kind::other;
  }
}

std::optional<std::string> PropertyList::text() const {
  if (kind() != Kind::text) return std::nullopt;
  std::uint64_t length = 0;
  const char* p = plist_get_string_ptr(static_cast<plist_t>(node_), &length);
  if (!p) return std::nullopt;
  // Built from pointer and length, so a NUL inside the text does not end it.
  return std::string(p, static_cast<std::size_t>(length));
}

std::optional<std::int64_t> PropertyList::integer() const {
  if (kind() != Kind::integer) return std::nullopt;
  std::uint64_t v = 0;
  plist_get_uint_val(static_cast<plist_t>(node_), &v);
  // The 64 bits are kept as they are: 2^64 - 1 comes back as -1.
  return static_cast<std::int64_t>(v);
}

std::optional<double> PropertyList::real() const {
  if (kind() != Kind::real) return std::nullopt;
  double v = 0;
  plist_get_real_val(static_cast<plist_t>(node_), &v);
  return v;
}

std::vector<PropertyList> PropertyList::items() const {
  std::vector<PropertyList> out;
  if (kind() != Kind::array) return out;
  const std::uint32_t n = plist_array_get_size(static_cast<plist_t>(node_));
  for (std::uint32_t i = 0; i < n; ++i)
    if (plist_t item = plist_array_get_item(static_cast<plist_t>(node_), i)) out.push_back(PropertyList(root_, item));
  return out;
}

std::optional<PropertyList> PropertyList::member(std::string_view key) const {
  // A NUL would end the key early in c_str(), so "ab\0c" would find the entry for "ab".
  if (kind() != Kind::dictionary || key.find('\0') != std::string_view::npos) return std::nullopt;
  plist_t value = plist_dict_get_item(static_cast<plist_t>(node_), std::string(key).c_str());
  if (!value) return std::nullopt;
  return PropertyList(root_, value);
}

std::optional<std::string> PropertyList::textMember(std::string_view key) const {
  const auto value = member(key);
  return value ? value->text() : std::nullopt;
}

}  // namespace ZuvirCore
