/*
 * Reads what an installed bundle says about itself: its property list and, for VST3, the class
 * list in moduleinfo.json. read_bundle drives both paths. A property list goes from a size-capped
 * read through a stream of events into Builder, which assembles a PlistValue tree and gives up at
 * the first broken rule; moduleinfo.json is decoded, stripped of comments and trailing commas,
 * then parsed as strict JSON. A failure at one of these stages yields an empty result, so a bundle
 * with unreadable metadata still gets an entry with its path and format.
 */
#include "plugin_db/bundle_meta.hpp"

#include <charconv>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "als_core/plist.hpp"
#include "common/text.hpp"
#include "read.hpp"

namespace plugin_db::bundle_meta {
namespace {

using als_core::plist::Event;
using als_core::plist::EventKind;

// Seconds from 2001-01-01 (a list's epoch) of an XML date such as
// 2024-05-01T12:30:00Z; none when the text is not of that form.
std::optional<double> xml_date(std::string_view t) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const auto num = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > t.size()) return false;
    return std::from_chars(t.data() + at, t.data() + at + n, out).ptr == t.data() + at + n;
  };
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  // Days from the civil date (proleptic Gregorian), then from 2001-01-01.
  y -= mo <= 2;
  // The year is counted from March, so a leap day falls at its end, and years are grouped in eras
  // of 400, which have 146,097 days each. For 2001-01-01 the year becomes 2000, giving era 5, yoe
  // 0 and doy 306; days is then 730485 + 306 - 719468 - 11323 = 0, the epoch itself.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468 - 11323;  // 11,323 days from 1970 to 2001
  return static_cast<double>(days) * 86400 + h * 3600 + mi * 60 + s;
}

std::optional<double> real_text(std::string_view t) {
  // std::from_chars does not accept a leading plus sign.
  if (t.starts_with('+')) t.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// A scalar event as a value; none when its text is malformed.
std::optional<PlistValue> scalar(Event& ev) {
  PlistValue v;
  switch (ev.kind) {
    case EventKind::string:
      v.kind = PlistValue::Kind::String;
      v.text = std::move(ev.text);
      return v;
    case EventKind::data: {
      const auto bytes = als_core::plist::decode_base64(ev.text);
      if (!bytes) return std::nullopt;
      v.kind = PlistValue::Kind::Data;
      v.text.assign(bytes->begin(), bytes->end());
      return v;
    }
    case EventKind::boolean:
      v.kind = PlistValue::Kind::Boolean;
      v.boolean = ev.flag;
      return v;
    case EventKind::integer:
    case EventKind::uid: {
      v.kind = ev.kind == EventKind::uid ? PlistValue::Kind::Uid : PlistValue::Kind::Integer;
      const std::string_view t = ev.text;
      std::int64_t n = 0;
      if (std::from_chars(t.data(), t.data() + t.size(), n).ptr == t.data() + t.size() && !t.empty()) {
        v.integer = n;
        return v;
      }
      // Above the signed range: still an integer, of no value the catalog can use.
      std::uint64_t u = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), u);
      if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty()))
        return v;
      return std::nullopt;
    }
    case EventKind::real:
    case EventKind::date: {
      v.kind = ev.kind == EventKind::date ? PlistValue::Kind::Date : PlistValue::Kind::Real;
      auto n = real_text(ev.text);
      // A date's text is first tried as a plain number. "2024-05-01T12:30:00Z" fails there because
      // the number ends at the first hyphen, and only then is the calendar form tried.
      if (!n && ev.kind == EventKind::date) n = xml_date(ev.text);
      if (!n) return std::nullopt;
      v.real = *n;
      return v;
    }
    default:
      return std::nullopt;
  }
}

// Builds the value while the events stream in, counting them and the nesting
// as they come, so a hostile list is refused before it is built whole.
class Builder {
 public:
  explicit Builder(const PlistLimits& limits) : limits_(limits) {}

  // False when the event breaks a limit or the shape of a list.
  bool take(Event& ev) {
    // Keys are not counted as events; they wait in the open dictionary until their value arrives.
    // A second key before that, or a key outside a dictionary, refuses the list.
    if (ev.kind == EventKind::key) {
      if (open_.empty() || !open_.back().value.is_dict() || open_.back().key) return false;
      open_.back().key = std::move(ev.text);
      return true;
    }
    if (++events_ > limits_.max_events) return false;
    if (ev.kind == EventKind::end) {
      if (open_.empty() || open_.back().key) return false;  // a key without its value
      // Closed before it is attached, since attach takes the innermost open container as the
      // parent.
      PlistValue done = std::move(open_.back().value);
      open_.pop_back();
      return attach(std::move(done));
    }
    if (ev.kind == EventKind::dict_start || ev.kind == EventKind::array_start) {
      // The depth counts open containers, not scalars: with a max_depth of 2, an array inside an
      // array is accepted and a third level is not.
      if (open_.size() + 1 > limits_.max_depth) return false;
      // A container in a dictionary needs its key now; otherwise its whole content would be built
      // before attach refused it.
      if (!open_.empty() && open_.back().value.is_dict() && !open_.back().key) return false;
      Open o;
      o.value.kind = ev.kind == EventKind::dict_start ? PlistValue::Kind::Dict : PlistValue::Kind::Array;
      open_.push_back(std::move(o));
      return true;
    }
    auto v = scalar(ev);
    return v && attach(std::move(*v));
  }

  std::optional<PlistValue> finish() {
    // Input that ends with a container still open, or that held no value, gives nothing.
    if (!open_.empty() || !root_) return std::nullopt;
    return std::move(root_);
  }

 private:
  struct Open {
    PlistValue value;
    std::optional<std::string> key{};
  };

  bool attach(PlistValue v) {
    if (open_.empty()) {
      if (root_) return false;
      root_ = std::move(v);
      return true;
    }
    Open& o = open_.back();
    if (o.value.is_dict()) {
      if (!o.key) return false;
      // Duplicate keys are all kept, in order; PlistValue::find returns the first.
      o.value.entries.push_back({std::move(*o.key), std::move(v)});
      o.key.reset();
    } else {
      o.value.items.push_back(std::move(v));
    }
    return true;
  }

  // Held by reference, so the limits must outlive the builder.
  const PlistLimits& limits_;
  std::vector<Open> open_;
  std::optional<PlistValue> root_;
  std::uint64_t events_ = 0;
};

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
      // Stops on the line break, not after it; the next turn skips it as white space.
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
  als_core::plist::Events events(bytes);
  Builder builder(limits);
  while (true) {
    // The outer value is empty for malformed input, the inner one at the regular end. A dictionary
    // holding one array of one integer counts five events: two starts, the integer and two ends.
    auto ev = events.next();
    if (!ev) return std::nullopt;  // malformed
    if (!*ev) return builder.finish();
    if (!builder.take(**ev)) return std::nullopt;
  }
}

std::optional<PlistValue> read_plist_bounded(const std::filesystem::path& path) {
  const auto bytes = detail::read_whole_capped(path, kPlistMaxBytes);
  if (!bytes) return std::nullopt;
  return parse_plist_bounded(*bytes);
}

// Drops comments and trailing commas outside strings, so slashes inside a string survive. At a
// comma it looks ahead past white space and comments, and leaves the comma out when a closing
// bracket or brace comes next. The position then moves by the comma alone, so the main loop still
// copies that white space and drops those comments itself.
std::string sanitize_moduleinfo(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  bool in_string = false;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (in_string) {
      out += c;
      ++i;
      // An escaped quote must not be taken for the end of the string, nor an escaped backslash for
      // a new escape, so the pair is copied together.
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

// Text that is not JSON gives nothing, while valid JSON without a Classes array gives a ModuleInfo
// with no classes added; callers can tell the two apart.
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
      // Lower-cased so that ids written in different letter case compare equal.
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
          // "Fx|Reverb" gives "Fx" and "Reverb". At the last piece bar is npos and substr takes
          // the rest; keep drops blank pieces.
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
    // Pushed even for an element that is not an object, so the classes keep the positions of the
    // array.
    info.classes.push_back(std::move(cls));
  }
  return info;
}

InstalledBundle read_bundle(const std::filesystem::path& bundle, bundles::BundleFormat format) {
  InstalledBundle out;
  if (const auto plist = read_plist_bounded(bundle / "Contents" / "Info.plist"); plist && plist->is_dict()) {
    if (const auto* s = plist->string_at("CFBundleName")) out.name = *s;
    if (const auto* s = plist->string_at("CFBundleIdentifier")) out.bundle_id = *s;
    // The short version wins whenever it is present as text; CFBundleVersion is only the fallback.
    if (const auto* s = plist->string_at("CFBundleShortVersionString")) out.version = *s;
    else if (const auto* v = plist->string_at("CFBundleVersion")) out.version = *v;
  }
  if (format == bundles::BundleFormat::Vst3) {
    const auto bytes =
        detail::read_whole_capped(bundle / "Contents" / "Resources" / "moduleinfo.json", kModuleInfoMaxBytes);
    if (bytes) {
      // The JSON parser rejects invalid UTF-8, so the bytes are decoded leniently first; otherwise
      // one bad byte in a name would lose the whole class list.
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
