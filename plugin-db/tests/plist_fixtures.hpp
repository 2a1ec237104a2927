#pragma once
// Property lists and bundles written for the tests, in XML or binary form.

#include <plist/plist.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "testing/temp_dir.hpp"

namespace plugin_db_test {

// A small description of a property list, turned into libplist nodes.
struct Node {
  using Dict = std::vector<std::pair<std::string, Node>>;
  using Array = std::vector<Node>;
  std::variant<std::string, std::int64_t, bool, Dict, Array> value;

  Node(const char* s) : value(std::string(s)) {}
  Node(std::string s) : value(std::move(s)) {}
  Node(std::int64_t n) : value(n) {}
  Node(int n) : value(static_cast<std::int64_t>(n)) {}
  Node(bool b) : value(b) {}
  Node(Dict d) : value(std::move(d)) {}
  Node(Array a) : value(std::move(a)) {}
};

inline plist_t to_plist(const Node& n) {
  if (const auto* s = std::get_if<std::string>(&n.value)) return plist_new_string(s->c_str());
  if (const auto* i = std::get_if<std::int64_t>(&n.value)) return plist_new_uint(static_cast<std::uint64_t>(*i));
  if (const auto* b = std::get_if<bool>(&n.value)) return plist_new_bool(*b);
  if (const auto* d = std::get_if<Node::Dict>(&n.value)) {
    plist_t dict = plist_new_dict();
    for (const auto& [k, v] : *d) plist_dict_set_item(dict, k.c_str(), to_plist(v));
    return dict;
  }
  plist_t array = plist_new_array();
  for (const auto& v : std::get<Node::Array>(n.value)) plist_array_append_item(array, to_plist(v));
  return array;
}

enum class PlistForm { Xml, Binary };

inline std::string plist_bytes(const Node& n, PlistForm form) {
  plist_t p = to_plist(n);
  char* data = nullptr;
  std::uint32_t len = 0;
  if (form == PlistForm::Xml) plist_to_xml(p, &data, &len);
  else plist_to_bin(p, &data, &len);
  std::string out(data, len);
  free(data);
  plist_free(p);
  return out;
}

// Ends a binary list whose objects are written: the offset table (offsets of
// `offset_size` bytes) and the trailer, with references of four bytes.
inline std::string binary_trailer(std::string out, const std::vector<std::uint32_t>& offsets, int offset_size) {
  auto be = [&](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const std::uint64_t table_at = out.size();
  for (const auto o : offsets) be(o, offset_size);
  out.append(6, '\0');
  out += static_cast<char>(offset_size);
  out += static_cast<char>(4);  // reference size
  be(offsets.size(), 8);        // objects
  be(0, 8);                     // top object
  be(table_at, 8);
  return out;
}

// A binary list holding one array of `count` references to the same integer,
// written by hand: building a large array through libplist is slow.
inline std::string binary_array_of_ones(std::uint32_t count) {
  std::string out = "bplist00";
  const auto array_at = static_cast<std::uint32_t>(out.size());
  out += static_cast<char>(0xAF);  // an array whose count follows as an integer object
  out += static_cast<char>(0x12);  // a four-byte integer
  for (int i = 3; i >= 0; --i) out += static_cast<char>((count >> (8 * i)) & 0xFF);
  for (std::uint32_t i = 0; i < count; ++i) out.append("\0\0\0\1", 4);  // every element is object 1
  const auto one_at = static_cast<std::uint32_t>(out.size());
  out += static_cast<char>(0x10);
  out += static_cast<char>(0x01);
  return binary_trailer(std::move(out), {array_at, one_at}, 4);
}

// Writes dir/rel/Contents/Info.plist and returns the bundle folder.
inline std::filesystem::path write_bundle(const testing_support::TempDir& dir, const std::filesystem::path& rel,
                                          const Node& info, PlistForm form = PlistForm::Xml) {
  dir.write(rel / "Contents" / "Info.plist", plist_bytes(info, form));
  return dir / rel;
}

}  // namespace plugin_db_test
