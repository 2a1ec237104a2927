#pragma once
// JSON forms of the core's records, for the .cpp files that read and write
// documents holding them.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include "text/Json.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PendingImport.hpp"
#include "ZuvirCore/PresetFileReader.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/Slots.hpp"
#include "ZuvirCore/ZuvirPage.hpp"
#include "ZuvirCore/ZuvirSettings.hpp"

namespace ZuvirCore::Codecs {

Json::Value encode(const LaunchItem& item);
std::optional<LaunchItem> decodeLaunchItem(const Json::Value& value);

Json::Value encode(const PresetHeader& header);
std::optional<PresetHeader> decodePresetHeader(const Json::Value& value);

Json::Value encode(const PresetFileReader::Stamp& stamp);
std::optional<PresetFileReader::Stamp> decodeStamp(const Json::Value& value);

Json::Value encode(const SlotColor& color);
// Fails with SlotColor::decodeError for a text that is not a colour or a
// value that is not text.
std::expected<SlotColor, std::string> decodeSlotColor(const Json::Value& value);

// A face never fails to read: what is not a text is `initials`.
Json::Value encode(const BubbleFace& face);
BubbleFace decodeBubbleFace(const Json::Value& value);

Json::Value encode(const UUID& id);
std::optional<UUID> decodeUUID(const Json::Value& value);

// A slot object with exactly one key; nothing for a key of the wrong type,
// an unknown smart wheel or none of the three keys.
Json::Value encode(const Slot& slot);
std::optional<Slot> decodeSlot(const Json::Value& value);

// Bubbles and folders read field by field and never fail on a field; only
// a value that is not an object gives nothing.
Json::Value encode(const ZuvirSlot& slot);
std::optional<ZuvirSlot> decodeZuvirSlot(const Json::Value& value);
Json::Value encode(const ZuvirFolder& folder);
std::optional<ZuvirFolder> decodeZuvirFolder(const Json::Value& value);

// A page never fails on its fields; only a value that is not an object
// gives nothing.
Json::Value encode(const ZuvirPage& page);
std::optional<ZuvirPage> decodeZuvirPage(const Json::Value& value);

// Settings are read key by key, each bad value keeping its default; nothing
// only when the value is not an object. Encoding writes all eighteen keys.
Json::Value encode(const ZuvirSettings& settings);
std::optional<ZuvirSettings> decodeZuvirSettings(const Json::Value& value);

// An identity needs its "name"; every other field falls back on its own.
Json::Value encode(const ItemIdentity& identity);
std::optional<ItemIdentity> decodeItemIdentity(const Json::Value& value);

}  // namespace ZuvirCore::Codecs

namespace ZuvirCore {

// Placement maps read leniently: entries whose value is not a placement's
// raw text (or, keyed by role, whose key is not a role) are dropped. None
// when the key is missing or its value is not an object.
struct PlacementMap {
  static std::optional<std::map<ItemRole::Value, Placement>> decodeByRole(const Json::Value& object, const char* key);
  static std::optional<std::map<std::string, Placement>> decode(const Json::Value& object, const char* key);
};

// A list of bubbles where an unreadable element becomes an empty bubble in
// its place; nothing when the value is not a list.
struct LenientSlots {
  static std::optional<std::vector<ZuvirSlot>> read(const Json::Value& value);
};

// A list of pages where an unreadable element becomes the placeholder page
// of its position; nothing when the value is not a list.
struct LenientPages {
  static std::optional<std::vector<ZuvirPage>> read(const Json::Value& value);
};

// The older "trackWheels" object: known track types only, each a lenient
// bubble list; a value that is not a list is left out.
struct LegacyTrackWheels {
  static std::map<TrackType::Value, std::vector<ZuvirSlot>> read(const Json::Value& value);
};

}  // namespace ZuvirCore
