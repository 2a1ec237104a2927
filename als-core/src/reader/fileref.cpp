/*
 * Collects what one file reference holds and settles it into a FileRefInfo. Start tags fill the
 * builder by their path inside the reference; for Data the returned directive asks for the text,
 * which on_text decodes from hex and classifies. finish comes last, since it moves the builder's
 * contents out and derives the relative path and form from them.
 */
#include "als_core/reader/fileref.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "als_core/reader/helpers.hpp"
#include "common/text.hpp"

namespace als_core::reader::fileref {

using namespace helpers;

namespace {

// Makes present-but-empty the same as absent, so finish and pick_path need only test presence.
std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

// UTF-16 little-endian, invalid sequences replaced by U+FFFD.
std::string utf16le(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // An odd last byte is dropped. The surrogate pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
  // = 0x1F600.
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        common::text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) common::text::append_utf8(out, 0xFFFD);
    else common::text::append_utf8(out, u);
  }
  return out;
}

// Tests code points, not bytes: a UTF-8 continuation byte such as 0x85 must not pass for a control
// character.
bool has_control(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = common::text::next_code_point(s, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

Directive on_start(FileRefBuilder& b, std::string_view rel, const xml::Element& el) {
  auto& f = b.info;
  if (is(rel, "Path")) f.path = non_empty(attr_str(el, "Value"));
  else if (is(rel, "Name")) f.name = non_empty(attr_str(el, "Value"));
  else if (is(rel, "LivePackName")) f.live_pack_name = non_empty(attr_str(el, "Value"));
  else if (is(rel, "LivePackId")) f.live_pack_id = non_empty(attr_str(el, "Value"));
  else if (is(rel, "RelativePath")) {
    // A missing value leaves an earlier one; an empty one counts as none.
    if (auto v = attr_str(el, "Value")) f.relative_path = non_empty(std::move(v));
  } else if (is(rel, "OriginalFileSize")) f.original_file_size = attr_i64(el, "Value");
  else if (is(rel, "OriginalCrc")) f.original_crc = attr_i64(el, "Value");
  else if (is(rel, "RelativePathType")) {
    const auto v = attr_i64(el, "Value");
    f.relative_path_type = v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
  } else if (is(rel, "RefersToFolder")) f.refers_to_folder = attr_bool(el, "Value").value_or(false);
  else if (is(rel, "RelativePath/RelativePathElement")) {
    // The flag, not the string, decides on the separator, so an empty first Dir still counts as a
    // level. Dirs "Samples" and "Kicks" give Samples/Kicks.
    if (const auto dir = el.raw_attr("Dir")) {
      // Room for a usual folder chain at once.
      if (b.has_path_elements) b.path_elements += '/';
      else b.path_elements.reserve(128);
      append_value(b.path_elements, *dir);
      b.has_path_elements = true;
    }
  } else if (is(rel, "Data")) return kCaptureFileRefData;
  else if (is(rel, "SearchHint")) return kSkip;  // where Live last found the file: not read
  return kDescend;
}

void on_text(FileRefBuilder& b, std::string_view text) {
  auto bytes = hex_to_bytes(text);
  // Text without a digit pair leaves data_read unset, so finish sees no data.
  if (bytes.empty()) return;
  model::LegacyData d;
  d.len = bytes.size();
  // Must come before the UTF-16 attempt: read that way, the record would start with a NUL and end
  // as kind 2.
  if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0) {
    d.kind = 1;
    d.names = pascal_strings(bytes);
  } else {
    bool is_path = false;
    if (bytes.size() >= 2) {
      std::string s = utf16le(bytes);
      while (!s.empty() && s.back() == '\0') s.pop_back();
      for (char& c : s)
        if (c == '\\') c = '/';
      // Backslashes are slashes by now and trailing NULs are gone, so a terminated Windows path
      // passes.
      if (s.find('/') != std::string::npos && !has_control(s)) {
        d.kind = 0;
        d.path = std::move(s);
        is_path = true;
      }
    }
    if (!is_path) {
      d.kind = 2;
      d.names = pascal_strings(bytes);
    }
  }
  b.info.data = std::move(d);
  b.data_read = true;
}

model::FileRefInfo finish(FileRefBuilder&& b) {
  model::FileRefInfo f = std::move(b.info);
  // An explicit relative path wins. The elements hold folders only, so the name is added:
  // Samples/Kicks and k.wav give Samples/Kicks/k.wav.
  if (!f.relative_path && b.has_path_elements) {
    std::string rel = std::move(b.path_elements);
    if (f.name) {
      rel += '/';
      rel += *f.name;
    }
    f.relative_path = std::move(rel);
  }
  // Form 0 is a path alone, 2 a path with data, 1 data, a relative path or a name without a path,
  // 3 none of these.
  if (f.path) f.form = b.data_read ? 2 : 0;
  else if (b.data_read) f.form = 1;
  else f.form = (!f.relative_path && !f.name) ? 3 : 1;
  return f;
}

// A bare name yields nothing, and data holds a path only for kind 0.
std::optional<std::string> pick_path(const model::FileRefInfo& info) {
  if (info.path) return info.path;
  if (info.relative_path) return info.relative_path;
  if (info.data && info.data->path) return info.data->path;
  return std::nullopt;
}

std::vector<std::string> pascal_strings(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
#if defined(__SSE2__)
    // Alias records are mostly zero bytes around stray binary ones: 16 at a
    // time to the next byte that could give a length (2 to 64) and is
    // followed by two printable ones, as every string it gives is.
    auto in_range = [](__m128i v, char from, char span) {
      const __m128i off = _mm_sub_epi8(v, _mm_set1_epi8(from));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(off, _mm_set1_epi8(span)), off)));
    };
    // The load at i + 2 reads up to byte i + 17, hence 18; a shorter tail takes the scalar test
    // alone.
    while (bytes.size() - i >= 18) {
      const auto* at = reinterpret_cast<const __m128i*>(bytes.data() + i);
      const unsigned starts = in_range(_mm_loadu_si128(at), 2, 62) &
                              in_range(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + 1)), 0x20, 0x5E) &
                              in_range(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + 2)), 0x20, 0x5E);
      if (starts != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(starts));
        break;
      }
      i += 16;
    }
    if (i >= bytes.size()) break;
#endif
    const std::size_t n = bytes[i];
    // A hit consumes length and text, so 03 61 62 63 gives "abc"; a miss moves on one byte, since
    // a string may start at any offset.
    bool ok = n >= 2 && n <= 64 && i + 1 + n <= bytes.size();
    for (std::size_t k = 0; ok && k < n; ++k) ok = bytes[i + 1 + k] >= 0x20 && bytes[i + 1 + k] <= 0x7E;
    if (ok) {
      out.emplace_back(reinterpret_cast<const char*>(bytes.data() + i + 1), n);
      i += 1 + n;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace als_core::reader::fileref
