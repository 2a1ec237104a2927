/*
 * Turns library items, preset headers, file stamps and slot colours into JSON values and back. The
 * encoders leave out an optional field that is unset, and the decoders leave it unset when its key
 * is absent. A record lacking a required part comes back as nullopt, while a bad colour comes back
 * as an error text. A stamp nests a preset header, so its two functions call the header's pair.
 */
#include "Codecs.hpp"

#include "ZuvirCore/PluginRoleTable.hpp"

namespace ZuvirCore::Codecs {

// The tests on optionals ask whether a value is present, not what it is: a size of 0 is still
// written as 0, while an unset size gives no key.
Json::Value encode(const LaunchItem& item) {
  Json::Value o = Json::Value::object();
  o["id"] = item.id;
  o["name"] = item.name;
  o["kind"] = std::string(item.kind.rawValue());
  o["source"] = item.source;
  o["folder"] = item.folder;
  if (item.role) o["role"] = std::string(item.role->rawValue());
  if (item.format) o["format"] = *item.format;
  if (item.target) o["target"] = *item.target;
  if (item.size) o["size"] = *item.size;
  return o;
}

// Id and name are required. A missing source or folder becomes empty text, and a missing kind goes
// through fromRaw as "".
std::optional<LaunchItem> decodeLaunchItem(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = Json::text(v, "id");
  auto name = Json::text(v, "name");
  if (!id || !name) return std::nullopt;
  LaunchItem item;
  item.id = std::move(*id);
  item.name = std::move(*name);
  item.kind = ItemKind::fromRaw(Json::text(v, "kind").value_or(""));
  item.source = Json::text(v, "source").value_or("");
  item.folder = Json::text(v, "folder").value_or("");
  if (const auto role = Json::text(v, "role")) item.role = ItemRole::fromRaw(*role);
  item.format = Json::text(v, "format");
  item.target = Json::text(v, "target");
  if (const Json::Value* size = Json::member(v, "size")) item.size = Json::int64(*size);
  return item;
}

Json::Value encode(const PresetHeader& h) {
  Json::Value o = Json::Value::object();
  if (h.code) o["code"] = *h.code;
  if (h.manufacturer) o["manufacturer"] = *h.manufacturer;
  if (h.auType) o["auType"] = *h.auType;
  if (h.classID) o["classID"] = *h.classID;
  if (h.name) o["name"] = *h.name;
  if (h.role) o["role"] = std::string(h.role->rawValue());
  if (h.device) o["device"] = *h.device;
  return o;
}

// An object with none of the keys still yields a header, with its fields unset; nullopt means the
// value was no object. The name is capped here, on reading, and encode writes it as held.
std::optional<PresetHeader> decodePresetHeader(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  PresetHeader h;
  h.code = Json::text(v, "code");
  h.manufacturer = Json::text(v, "manufacturer");
  h.auType = Json::text(v, "auType");
  h.classID = Json::text(v, "classID");
  if (const auto name = Json::text(v, "name")) h.name = PluginRoleTable::capped(*name);
  if (const auto role = Json::text(v, "role")) h.role = ItemRole::fromRaw(*role);
  if (const Json::Value* device = Json::member(v, "device")) h.device = Json::boolean(*device);
  return h;
}

Json::Value encode(const PresetFileReader::Stamp& s) {
  Json::Value o = Json::Value::object();
  o["mtime"] = s.mtime;
  o["size"] = s.size;
  if (s.header) o["header"] = encode(*s.header);
  return o;
}

// Both mtime and size must be present and convert, or the whole stamp is dropped. A header that is
// not an object costs just the header: the stamp survives without one.
std::optional<PresetFileReader::Stamp> decodeStamp(const Json::Value& v) {
  const Json::Value* mtime = Json::member(v, "mtime");
  const Json::Value* size = Json::member(v, "size");
  if (!mtime || !size) return std::nullopt;
  const auto m = Json::number(*mtime);
  const auto s = Json::int64(*size);
  if (!m || !s) return std::nullopt;
  PresetFileReader::Stamp stamp{*m, *s, std::nullopt};
  if (const Json::Value* header = Json::member(v, "header")) stamp.header = decodePresetHeader(*header);
  return stamp;
}

Json::Value encode(const SlotColor& color) { return color.hex(); }

// The type test has to precede get_ref, which asks for a reference to a stored string.
std::expected<SlotColor, std::string> decodeSlotColor(const Json::Value& v) {
  if (v.is_string()) {
    if (const auto c = SlotColor::fromHex(v.get_ref<const std::string&>())) return *c;
  }
  return std::unexpected(std::string(SlotColor::decodeError));
}

}  // namespace ZuvirCore::Codecs
