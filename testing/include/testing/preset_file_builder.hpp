#pragma once
// Plug-in and Live device preset files for tests and fuzz seeds: VST 2
// programs and banks, VST 3 presets with their chunk list, Audio Unit presets
// as XML or binary property lists, Live device presets, and gzip members
// with optional header fields. Users link zlib and libplist.

#include <plist/plist.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support::presets {

inline std::string le(std::uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A VST 2 file: "CcnK", the byte count, `magic` ("FxCk", "FPCh", "FxBk",
// "FBCh"), a version, the plug-in's unique id, then zeros up to `size`.
inline std::string fx_file(std::string_view magic, std::string_view id, std::size_t size = 64) {
  std::string out = "CcnK" + be32(static_cast<std::uint32_t>(size >= 8 ? size - 8 : 0));
  out += magic;
  out += be32(1);
  out += id;
  if (out.size() < size) out.resize(size, '\0');
  return out.substr(0, size);
}

struct Vst3Options {
  std::uint32_t extra_entries = 0;           // empty chunk entries before "Info"
  std::optional<std::int64_t> info_size = std::nullopt;     // declared size of the Info chunk
  std::optional<std::int64_t> list_offset = std::nullopt;   // declared offset of the chunk list
  std::string component_state = "state";     // the "Comp" chunk's bytes
};

// A VST 3 preset: header with the class id (32 characters as given), the
// component state, the Info chunk (when `info` is given) and the chunk list.
inline std::string vstpreset(std::string_view class_id, const std::optional<std::string>& info, const Vst3Options& o = {}) {
  std::string data = o.component_state;
  const std::int64_t comp_offset = 48;
  const std::int64_t info_offset = comp_offset + static_cast<std::int64_t>(data.size());
  if (info) data += *info;
  const std::int64_t list_offset = 48 + static_cast<std::int64_t>(data.size());
  std::string list = "List";
  const std::uint32_t count = 1 + o.extra_entries + (info ? 1 : 0);
  list += le(count, 4);
  list += "Comp" + le(static_cast<std::uint64_t>(comp_offset), 8) + le(o.component_state.size(), 8);
  for (std::uint32_t i = 0; i < o.extra_entries; ++i) list += "Cont" + le(0, 8) + le(0, 8);
  if (info)
    list += "Info" + le(static_cast<std::uint64_t>(info_offset), 8) +
            le(static_cast<std::uint64_t>(o.info_size.value_or(static_cast<std::int64_t>(info->size()))), 8);
  std::string out = "VST3" + le(1, 4);
  out += class_id;
  out += le(static_cast<std::uint64_t>(o.list_offset.value_or(list_offset)), 8);
  return out + data + list;
}

// VST 3 meta information with the two attributes in `quote` form.
inline std::string vst3_info(std::string_view name, std::string_view category, char quote = '\'') {
  const std::string q(1, quote);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n\t<Attr id=" + q + "MediaType" + q + " value=" + q +
         "VstPreset" + q + " type=" + q + "string" + q + " flags=" + q + "writeProtected" + q + "/>\n\t<Attr id=" + q +
         "PlugInName" + q + " value=" + q + std::string(name) + q + " type=" + q + "string" + q + "/>\n\t<Attr id=" + q +
         "PlugInCategory" + q + " value=" + q + std::string(category) + q + " type=" + q + "string" + q + "/>\n</MetaInfo>\n";
}

// An Audio Unit preset dictionary; `padding` adds a data member of that many
// bytes after the codes, to make large files.
inline plist_t aupreset_dict(std::optional<std::int64_t> type, std::optional<std::int64_t> subtype,
                             std::optional<std::int64_t> manufacturer, std::size_t padding = 0) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "name", plist_new_string("Untitled"));
  if (type) plist_dict_set_item(dict, "type", plist_new_uint(static_cast<std::uint64_t>(*type)));
  if (subtype) plist_dict_set_item(dict, "subtype", plist_new_uint(static_cast<std::uint64_t>(*subtype)));
  if (manufacturer) plist_dict_set_item(dict, "manufacturer", plist_new_uint(static_cast<std::uint64_t>(*manufacturer)));
  if (padding) plist_dict_set_item(dict, "data", plist_new_data(std::string(padding, 'p').data(), padding));
  plist_dict_set_item(dict, "version", plist_new_uint(0));
  return dict;
}

// The property list in one form, its tree freed.
inline std::string plist_bytes(plist_t root, bool binary) {
  char* out = nullptr;
  std::uint32_t size = 0;
  if (binary) plist_to_bin(root, &out, &size);
  else plist_to_xml(root, &out, &size);
  std::string bytes(out, size);
  if (binary) plist_to_bin_free(out);
  else plist_to_xml_free(out);
  plist_free(root);
  return bytes;
}
inline std::string plist_xml(plist_t root) { return plist_bytes(root, false); }
inline std::string plist_binary(plist_t root) { return plist_bytes(root, true); }

inline std::uint32_t code(std::string_view four) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(four[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[2])) << 8 | static_cast<unsigned char>(four[3]);
}

// A Live device preset: the root element with `child` as its first element.
inline std::string live_preset(std::string_view child, std::string_view inner = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12049\" "
         "SchemaChangeCount=\"3\" Creator=\"Live 12.0\" Revision=\"\">\n\t<" +
         std::string(child) + ">\n\t\t<LomId Value=\"0\" />\n" + std::string(inner) + "\t</" + std::string(child) +
         ">\n</Ableton>\n";
}

// A Live rack as Live writes one: the preset wrapper, then the rack's own
// device element (`kind`, such as "InstrumentGroupDevice") with `chains`
// inside it.
inline std::string live_rack(std::string_view kind, std::string_view chains = "") {
  return live_preset("GroupDevicePreset", "\t\t<OverwriteProtectionNumber Value=\"2816\" />\n\t\t<Device>\n\t\t\t<" +
                                              std::string(kind) + " Id=\"0\">\n\t\t\t\t<LomId Value=\"0\" />\n" +
                                              std::string(chains) + "\t\t\t</" + std::string(kind) +
                                              ">\n\t\t</Device>\n");
}

struct GzipHeader {
  std::optional<std::string> name = std::nullopt, comment = std::nullopt;
  std::optional<std::size_t> extra = std::nullopt;  // bytes in the extra field
  bool header_crc = false;
};

// One gzip member written by hand, so the optional header fields can be set.
inline std::string gzip_member(std::string_view data, const GzipHeader& h = {}) {
  std::string out = "\x1F\x8B\x08";
  out += static_cast<char>((h.header_crc ? 0x02 : 0) | (h.extra ? 0x04 : 0) | (h.name ? 0x08 : 0) | (h.comment ? 0x10 : 0));
  out += le(0, 4) + std::string("\x00\x03", 2);
  if (h.extra) out += le(*h.extra, 2) + std::string(*h.extra, 'e');
  if (h.name) out += *h.name + '\0';
  if (h.comment) out += *h.comment + '\0';
  if (h.header_crc) out += le(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) & 0xFFFF, 2);
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string body(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(body.data());
  zs.avail_out = static_cast<uInt>(body.size());
  const int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  body.resize(zs.total_out);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return out + body + le(crc, 4) + le(data.size(), 4);
}

}  // namespace testing_support::presets
