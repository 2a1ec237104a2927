#include "plugin_db/bundle_meta.hpp"

#include <plist/plist.h>

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/text.hpp"
#include "read.hpp"

namespace plugin_db::bundle_meta {
namespace {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Counts the values and the nesting of a parsed list without recursion, so a
// hostile list is refused before anything is built from it. Each value is one
// event and each collection ends with one more.
bool within_limits(plist_t root, const PlistLimits& limits) {
  struct Frame {
    plist_t node;
    std::uint32_t depth;
  };
  std::vector<Frame> stack{{root, 0}};
  std::uint64_t events = 0;
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    if (++events > limits.max_events) return false;
    const plist_type t = plist_get_node_type(f.node);
    if (t != PLIST_ARRAY && t != PLIST_DICT) continue;
    const std::uint32_t depth = f.depth + 1;
    if (depth > limits.max_depth) return false;
    if (++events > limits.max_events) return false;  // the end of the collection
    if (t == PLIST_ARRAY) {
      const std::uint32_t n = plist_array_get_size(f.node);
      for (std::uint32_t i = 0; i < n; ++i) stack.push_back({plist_array_get_item(f.node, i), depth});
    } else {
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(f.node, &it);
      for (;;) {
        // No key asked for: the library's copy of a key aborts the process
        // when the key holds a NUL, which a binary list may carry.
        plist_t value = nullptr;
        plist_dict_next_item(f.node, it, nullptr, &value);
        if (!value) break;
        stack.push_back({value, depth});
      }
      free(it);
    }
  }
  return true;
}

std::optional<std::int64_t> fits_i64(std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// Depth is bounded by within_limits, so recursion is safe here.
PlistValue convert(plist_t node) {
  PlistValue v;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      v.kind = PlistValue::Kind::Boolean;
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      v.boolean = b != 0;
      break;
    }
    case PLIST_UINT: {
      v.kind = PlistValue::Kind::Integer;
      std::uint64_t n = 0;
      plist_get_uint_val(node, &n);
      v.integer = fits_i64(n);
      break;
    }
    case PLIST_UID: {
      v.kind = PlistValue::Kind::Uid;
      std::uint64_t n = 0;
      plist_get_uid_val(node, &n);
      v.integer = fits_i64(n);
      break;
    }
    case PLIST_REAL:
      v.kind = PlistValue::Kind::Real;
      plist_get_real_val(node, &v.real);
      break;
    case PLIST_DATE: {
      v.kind = PlistValue::Kind::Date;
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      v.real = sec + usec / 1e6;
      break;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      v.kind = PlistValue::Kind::String;
      std::uint64_t len = 0;
      if (const char* s = plist_get_string_ptr(node, &len)) v.text.assign(s, len);
      break;
    }
    case PLIST_DATA: {
      v.kind = PlistValue::Kind::Data;
      std::uint64_t len = 0;
      if (const char* d = plist_get_data_ptr(node, &len)) v.text.assign(d, len);
      break;
    }
    case PLIST_ARRAY: {
      v.kind = PlistValue::Kind::Array;
      const std::uint32_t n = plist_array_get_size(node);
      v.items.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) v.items.push_back(convert(plist_array_get_item(node, i)));
      break;
    }
    case PLIST_DICT: {
      v.kind = PlistValue::Kind::Dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          free(key);
          break;
        }
        v.entries.push_back({key ? std::string(key) : std::string(), convert(value)});
        free(key);
      }
      free(it);
      break;
    }
    default:
      break;
  }
  return v;
}

bool is_json_space(std::string_view text, std::size_t& pos) {
  std::size_t p = pos;
  const char32_t c = common::text::next_code_point(text, p);
  if (!common::text::is_white_space(c)) return false;
  pos = p;
  return true;
}

// The position after the white space and comments that start at `pos`.
std::size_t skip_space_and_comments(std::string_view t, std::size_t pos) {
  for (;;) {
    if (pos >= t.size()) return pos;
    if (is_json_space(t, pos)) continue;
    if (t[pos] == '/' && pos + 1 < t.size() && t[pos + 1] == '*') {
      const auto end = t.find("*/", pos + 2);
      pos = end == std::string_view::npos ? t.size() : end + 2;
      continue;
    }
    if (t[pos] == '/' && pos + 1 < t.size() && t[pos + 1] == '/') {
      const auto end = t.find('\n', pos + 2);
      pos = end == std::string_view::npos ? t.size() : end;
      continue;
    }
    return pos;
  }
}

std::string json_string(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

void ascii_lower(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

const PlistValue* PlistValue::find(std::string_view key) const {
  for (const auto& e : entries)
    if (e.key == key) return &e.value;
  return nullptr;
}

const std::string* PlistValue::string_at(std::string_view key) const {
  const PlistValue* v = find(key);
  return v && v->is_string() ? &v->text : nullptr;
}

std::optional<PlistValue> parse_plist_bounded(std::string_view bytes, const PlistLimits& limits) {
  if (bytes.size() > limits.max_bytes || bytes.empty()) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  if (!raw) return std::nullopt;
  PlistPtr root(raw);
  if (!within_limits(raw, limits)) return std::nullopt;
  // The library aborts the process when it copies out a key that holds a NUL
  // (a binary list can carry one); its XML writer does not copy keys that
  // way, and its XML reader refuses such a key. So the tree, known by now to
  // be within the limits, is read back through XML before its keys are read.
  char* xml = nullptr;
  std::uint32_t xml_size = 0;
  plist_to_xml(raw, &xml, &xml_size);
  if (!xml) return std::nullopt;
  plist_t clean = nullptr;
  plist_from_memory(xml, xml_size, &clean);
  plist_to_xml_free(xml);
  if (!clean) return std::nullopt;
  PlistPtr clean_root(clean);
  return convert(clean);
}

std::optional<PlistValue> read_plist_bounded(const std::filesystem::path& path) {
  const auto bytes = detail::read_whole_capped(path, kPlistMaxBytes);
  if (!bytes) return std::nullopt;
  return parse_plist_bounded(*bytes);
}

std::string sanitize_moduleinfo(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  bool in_string = false;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (in_string) {
      out += c;
      ++i;
      if (c == '\\' && i < t.size()) {
        // The escaped character, whole when it is a multi-byte sequence.
        std::size_t next = i;
        common::text::next_code_point(t, next);
        out.append(t.substr(i, next - i));
        i = next;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      const auto end = t.find("*/", i + 2);
      i = end == std::string_view::npos ? t.size() : end + 2;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      const auto end = t.find('\n', i + 2);
      i = end == std::string_view::npos ? t.size() : end;
    } else if (c == ',') {
      const std::size_t next = skip_space_and_comments(t, i + 1);
      if (next >= t.size() || (t[next] != ']' && t[next] != '}')) out += c;
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::optional<ModuleInfo> parse_module_info(std::string_view json_text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  ModuleInfo info;
  if (!doc.is_object()) return info;
  const auto classes = doc.find("Classes");
  if (classes == doc.end() || !classes->is_array()) return info;
  for (const auto& element : *classes) {
    ModuleClass cls;
    if (element.is_object()) {
      if (const auto cat = element.find("Category"); cat != element.end() && cat->is_string())
        cls.is_audio_module = cat->get_ref<const std::string&>() == "Audio Module Class";
      cls.cid = json_string(element, "CID");
      ascii_lower(cls.cid);
      cls.name = json_string(element, "Name");
      cls.vendor = json_string(element, "Vendor");
      cls.version = json_string(element, "Version");
      if (const auto sub = element.find("Sub Categories"); sub != element.end()) {
        auto keep = [&](std::string_view piece) {
          std::string trimmed = common::text::trim(piece);
          if (!trimmed.empty()) cls.subcategories.push_back(std::move(trimmed));
        };
        if (sub->is_string()) {
          std::string_view s = sub->get_ref<const std::string&>();
          for (;;) {
            const auto bar = s.find('|');
            keep(s.substr(0, bar));
            if (bar == std::string_view::npos) break;
            s.remove_prefix(bar + 1);
          }
        } else if (sub->is_array()) {
          for (const auto& piece : *sub)
            if (piece.is_string()) keep(piece.get_ref<const std::string&>());
        }
      }
    }
    info.classes.push_back(std::move(cls));
  }
  return info;
}

InstalledBundle read_bundle(const std::filesystem::path& bundle, bundles::BundleFormat format) {
  InstalledBundle out;
  if (const auto plist = read_plist_bounded(bundle / "Contents" / "Info.plist"); plist && plist->is_dict()) {
    if (const auto* s = plist->string_at("CFBundleName")) out.name = *s;
    if (const auto* s = plist->string_at("CFBundleIdentifier")) out.bundle_id = *s;
    if (const auto* s = plist->string_at("CFBundleShortVersionString")) out.version = *s;
    else if (const auto* v = plist->string_at("CFBundleVersion")) out.version = *v;
  }
  if (format == bundles::BundleFormat::Vst3) {
    const auto bytes =
        detail::read_whole_capped(bundle / "Contents" / "Resources" / "moduleinfo.json", kModuleInfoMaxBytes);
    if (bytes) {
      std::string text = common::text::lossy_utf8(*bytes);
      std::string_view view = text;
      if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
      out.module_info = parse_module_info(sanitize_moduleinfo(view));
    }
  }
  out.path = bundle;
  out.format = format;
  return out;
}

}  // namespace plugin_db::bundle_meta
