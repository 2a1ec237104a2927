/*
 * Converts an index of launch items between JSON text and an IndexFile. On the way in, load reads
 * the whole file and hands its bytes to decode, which checks the members one after another and
 * stops at the first bad one. On the way out, encoded builds the text and leaves storing it to the
 * caller. Both directions spell the member names out for themselves, so a renamed member has to
 * change in decode and encoded together. Failures come back as message text in the std::expected.
 */
#include "ZuvirCore/IndexFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/Codecs.hpp"
#include "text/WholeFile.hpp"
#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore {

// An index built from items carries version 3. A decoded one takes the number found in its text,
// which decode does not compare with 3.
IndexFile::IndexFile(std::vector<LaunchItem> list, std::optional<double> when, std::optional<bool> all,
                     std::optional<std::map<std::string, PresetFileReader::Stamp>> stamps)
    : version(3), updated(when), complete(all), items(std::move(list)), presets(std::move(stamps)) {}

namespace {

std::expected<std::string, std::string> readWhole(const std::filesystem::path& path) {
  auto bytes = WholeFile::read(path);
  if (bytes) return std::move(*bytes);
  // The error value goes to strerror, so it has to be an errno number.
  return std::unexpected("cannot read " + path.string() + ": " + std::strerror(bytes.error()));
}

}  // namespace

std::expected<IndexFile, std::string> IndexFile::decode(std::string_view json) {
  const auto doc = Json::parse(json);
  if (!doc) return std::unexpected(std::string("the index is not JSON"));
  if (!doc->is_object()) return std::unexpected(std::string("the index is not a JSON object"));
  IndexFile file;
  // For these three members null counts the same as absent; a value of the wrong type fails the
  // whole decode.
  if (const Json::Value* v = Json::member(*doc, "version"); v && !v->is_null()) {
    file.version = Json::int64(*v);
    if (!file.version) return std::unexpected(std::string("\"version\" is not an integer"));
  }
  if (const Json::Value* v = Json::member(*doc, "updated"); v && !v->is_null()) {
    file.updated = Json::number(*v);
    if (!file.updated) return std::unexpected(std::string("\"updated\" is not a number"));
  }
  if (const Json::Value* v = Json::member(*doc, "complete"); v && !v->is_null()) {
    file.complete = Json::boolean(*v);
    if (!file.complete) return std::unexpected(std::string("\"complete\" is not a boolean"));
  }
  const Json::Value* items = Json::member(*doc, "items");
  // The list is required, but an empty one is accepted.
  if (!items || !items->is_array()) return std::unexpected(std::string("\"items\" is missing or not a list"));
  file.items.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    auto item = Codecs::decodeLaunchItem((*items)[i]);
    // One bad item rejects the whole index, and i in the message counts from 0.
    if (!item) return std::unexpected("item " + std::to_string(i) + " has no text \"id\" or \"name\"");
    file.items.push_back(std::move(*item));
  }
  // The stamp cache is only a cache: when it cannot be read, the file loads
  // without it and the next scan reads the presets again.
  if (const Json::Value* v = Json::member(*doc, "presets"); v && v->is_object()) {
    std::map<std::string, PresetFileReader::Stamp> stamps;
    bool ok = true;
    for (auto it = v->begin(); it != v->end() && ok; ++it) {
      auto stamp = Codecs::decodeStamp(it.value());
      if (stamp) stamps.insert_or_assign(it.key(), std::move(*stamp));
      ok = stamp.has_value();
    }
    // The stamps are kept all or none: with three entries of which the second is bad, the loop
    // stops there and presets is not set.
    if (ok) file.presets = std::move(stamps);
  }
  return file;
}

std::expected<IndexFile, std::string> IndexFile::load(const std::filesystem::path& path) {
  const auto bytes = readWhole(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode(*bytes);
}

std::string IndexFile::encoded() const {
  Json::Value o = Json::Value::object();
  // Members without a value are left out rather than written as null, while "items" is written
  // even when empty, because decode insists on it.
  if (version) o["version"] = *version;
  if (updated) o["updated"] = *updated;
  if (complete) o["complete"] = *complete;
  Json::Value list = Json::Value::array();
  for (const auto& item : items) list.push_back(Codecs::encode(item));
  o["items"] = std::move(list);
  if (presets) {
    Json::Value stamps = Json::Value::object();
    for (const auto& [id, stamp] : *presets) stamps[id] = Codecs::encode(stamp);
    o["presets"] = std::move(stamps);
  }
  return Json::write(o, Json::Style::compactUnsorted);
}

}  // namespace ZuvirCore
