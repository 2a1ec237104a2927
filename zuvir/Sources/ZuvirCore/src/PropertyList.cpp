/*
 * Turns the bytes of a property list into a tree of plain values that owns its data, using
 * libplist for the parsing. The library's tree lives only during the parse call: the converter
 * copies each node recursively, after which the lookups work on the copy alone.
 */
#include "ZuvirCore/PropertyList.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace ZuvirCore {

namespace {

// Bounds the recursion, and with it the stack that deeply nested input can use.
constexpr int kMaxDepth = 64;

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};

PropertyList convert(plist_t node, int depth) {
  PropertyList out;
  // The root has depth 0, so depth 64 is still converted; anything deeper becomes a default value
  // while its siblings are kept.
  if (depth > kMaxDepth) return out;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      if (text) {
        out.kind = PropertyList::Kind::text;
        out.text = text;
        // libplist hands out an allocated copy of the string, which the caller has to free.
        std::free(text);
      }
      break;
    }
    case PLIST_UINT: {
      std::uint64_t v = 0;
      plist_get_uint_val(node, &v);
      out.kind = PropertyList::Kind::integer;
      out.integer = static_cast<std::int64_t>(v);
      break;
    }
    case PLIST_REAL:
      out.kind = PropertyList::Kind::real;
      plist_get_real_val(node, &out.real);
      break;
    case PLIST_BOOLEAN: {
      std::uint8_t v = 0;
      plist_get_bool_val(node, &v);
      out.kind = PropertyList::Kind::boolean;
      out.boolean = v != 0;
      break;
    }
    case PLIST_ARRAY: {
      out.kind = PropertyList::Kind::array;
      const std::uint32_t n = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < n; ++i) out.array.push_back(convert(plist_array_get_item(node, i), depth + 1));
      break;
    }
    case PLIST_DICT: {
      out.kind = PropertyList::Kind::dictionary;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null key marks the end of the dictionary.
        if (!key) break;
        // The first of two equal keys stays.
        out.dictionary.try_emplace(key, value ? convert(value, depth + 1) : PropertyList{});
        std::free(key);
      }
      std::free(it);
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace

const PropertyList* PropertyList::member(std::string_view key) const {
  // Asking a value that is not a dictionary is allowed and finds nothing, so lookups can be made
  // without testing the kind first.
  if (kind != Kind::dictionary) return nullptr;
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : &it->second;
}

std::optional<std::string> PropertyList::textMember(std::string_view key) const {
  const PropertyList* value = member(key);
  if (!value || value->kind != Kind::text) return std::nullopt;
  return value->text;
}

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
  // libplist takes the length as 32 bits, so longer input is refused before the cast could shorten
  // it.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  if (!raw) return std::nullopt;
  // Frees the whole tree on return, also if the conversion throws; child nodes belong to it and
  // are not freed singly.
  const std::unique_ptr<void, PlistFree> root(raw);
  return convert(raw, 0);
}

}  // namespace ZuvirCore
