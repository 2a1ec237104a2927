#pragma once
// JSON forms of the core's records, for the .cpp files that read and write
// documents holding them.

#include <expected>
#include <optional>
#include <string>

#include "Json.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PresetFileReader.hpp"
#include "ZuvirCore/SlotColor.hpp"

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

}  // namespace ZuvirCore::Codecs
