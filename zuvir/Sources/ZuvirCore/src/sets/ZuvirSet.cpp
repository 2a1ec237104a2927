/*
 * Reads, bounds and writes a Zuvir Set, either as a sealed file or as plain JSON. read loads a
 * file and passes its bytes to decode, which unwraps a sealed file or takes JSON as it is. Both
 * ways end in decodePayload, which parses the document, checks format and version and returns a
 * bounded copy. ZuvirFile::encode goes the other way: it makes ids portable, writes compact JSON,
 * compresses and seals it. Failures come back as error values.
 */
#include "ZuvirCore/ZuvirSet.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <cstdio>
#include <unordered_set>

#include "config/Codecs.hpp"
#include "text/Json.hpp"
#include "ZuvirCore/LocalNames.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore {

using Error = ZuvirSet::ImportError;

std::string_view ZuvirSet::ImportError::description() const {
  switch (kind) {
    case newerVersion:
      return "That Zuvir Set was made by a newer version of Quorvelle Zuvir.";
    case tooBig:
      return "That file is too big to be a Zuvir Set.";
    case notAZuvirSet:
      return "That file isn't a Quorvelle Zuvir Set.";
    case corrupt:
      break;
  }
  return "That Zuvir Set file is damaged. Ask for a fresh copy.";
}

std::string ZuvirSet::Meta::day(std::chrono::system_clock::time_point when) {
  // The system clock counts in UTC, so this is the UTC day, which can differ from the local one
  // around midnight. The format pads with zeros, as in 2024-03-07, so days sort correctly as text.
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(when)};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return out;
}

namespace {

// A map whose every entry must read; nothing when one does not, or when the
// value is not an object.
template <typename T, typename Decode>
std::optional<std::map<std::string, T>> strictMap(const Json::Value* v, Decode decode) {
  if (!v || !v->is_object()) return std::nullopt;
  std::map<std::string, T> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    std::optional<T> value = decode(it.value());
    if (!value) return std::nullopt;
    out.insert_or_assign(it.key(), std::move(*value));
  }
  return out;
}

std::optional<std::string> textValue(const Json::Value& v) {
  return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

// Absent and null both mean "not given".
const Json::Value* given(const Json::Value& object, const char* key) {
  const Json::Value* v = Json::member(object, key);
  return v && !v->is_null() ? v : nullptr;
}

// All four texts must be there. If one is missing the set has no meta at all, and decodePayload
// then judges it by its version number.
std::optional<ZuvirSet::Meta> decodeMeta(const Json::Value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  auto name = Json::text(*v, "name");
  auto created = Json::text(*v, "created");
  auto app = Json::text(*v, "appVersion");
  auto minApp = Json::text(*v, "minAppVersion");
  if (!name || !created || !app || !minApp) return std::nullopt;
  return ZuvirSet::Meta{std::move(*name), std::move(*created), std::move(*app), std::move(*minApp)};
}

// The document as written, before the format and version checks.
std::optional<ZuvirSet> parseDocument(std::string_view json) {
  const auto doc = Json::parse(json);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json::Value& v = *doc;
  ZuvirSet set;
  auto format = Json::text(v, "format");
  const Json::Value* version = Json::member(v, "version");
  auto name = Json::text(v, "name");
  if (!format || !version || !name) return std::nullopt;
  const auto versionNumber = Json::int64(*version);
  if (!versionNumber) return std::nullopt;
  set.format = std::move(*format);
  set.version = *versionNumber;
  set.name = std::move(*name);

  const Json::Value* folders = Json::member(v, "folders");
  if (!folders || !folders->is_array()) return std::nullopt;
  for (const auto& e : *folders) {
    auto folder = Codecs::decodeZuvirFolder(e);
    if (!folder) return std::nullopt;
    set.folders.push_back(std::move(*folder));
  }

  // Missing and null pages both lead to the older layout. Pages that are present but unreadable
  // refuse the document; there is no falling back to the old keys.
  if (const Json::Value* pages = given(v, "pages")) {
    auto read = LenientPages::read(*pages);
    if (!read) return std::nullopt;
    set.pages = ZuvirPage::normalized(std::move(*read));
  } else {
    // The layout before pages: one wheel and the track wheels.
    const Json::Value* wheel = Json::member(v, ZuvirSet::LegacyKeys::zuvir);
    // The old wheel is required, the track wheels are not.
    const auto slots = wheel ? LenientSlots::read(*wheel) : std::nullopt;
    if (!slots) return std::nullopt;
    std::map<TrackType::Value, std::vector<ZuvirSlot>> tracks;
    if (const Json::Value* t = Json::member(v, ZuvirSet::LegacyKeys::trackWheels)) tracks = LegacyTrackWheels::read(*t);
    // The migration returns folders that are added to the same list, so it is handed the names
    // already in use there.
    std::set<std::string> taken;
    for (const auto& f : set.folders) taken.insert(f.name);
    auto migration = ZuvirPage::migrated(*slots, tracks, taken);
    set.pages = std::move(migration.pages);
    for (auto& f : migration.folders) set.folders.push_back(std::move(f));
  }

  // Colours are required: a missing map and a single bad entry both refuse the document. The names
  // further down are held to the same rule.
  auto colors = strictMap<SlotColor>(Json::member(v, "itemColors"), [](const Json::Value& e) {
    const auto color = Codecs::decodeSlotColor(e);
    return color ? std::optional<SlotColor>(*color) : std::nullopt;
  });
  if (!colors) return std::nullopt;
  set.itemColors = std::move(*colors);

  // Faces may be absent or null, but once given they must read.
  if (const Json::Value* faces = given(v, "itemFaces")) {
    auto read = strictMap<BubbleFace>(faces, [](const Json::Value& e) { return std::optional(Codecs::decodeBubbleFace(e)); });
    if (!read) return std::nullopt;
    set.itemFaces = std::move(read);
  }
  set.itemPlacements = PlacementMap::decode(v, "itemPlacements");

  auto names = strictMap<std::string>(Json::member(v, "names"), textValue);
  if (!names) return std::nullopt;
  set.names = std::move(*names);

  // Identities and meta are extras. When they cannot be read they are dropped and the set still
  // loads.
  set.identities = strictMap<ItemIdentity>(given(v, "identities"), Codecs::decodeItemIdentity);
  set.meta = decodeMeta(given(v, "meta"));
  return set;
}

// Writes pages and never the older layout. Optional parts are written only when the set has them,
// so reading the result back can still tell "not given" from "given but empty".
Json::Value toJSON(const ZuvirSet& set) {
  Json::Value o = Json::Value::object();
  o["format"] = set.format;
  o["version"] = set.version;
  o["name"] = set.name;
  Json::Value list = Json::Value::array();
  for (const auto& p : set.pages) list.push_back(Codecs::encode(p));
  o["pages"] = std::move(list);
  list = Json::Value::array();
  for (const auto& f : set.folders) list.push_back(Codecs::encode(f));
  o["folders"] = std::move(list);
  Json::Value m = Json::Value::object();
  for (const auto& [id, color] : set.itemColors) m[id] = Codecs::encode(color);
  o["itemColors"] = std::move(m);
  if (set.itemFaces) {
    m = Json::Value::object();
    for (const auto& [id, face] : *set.itemFaces) m[id] = Codecs::encode(face);
    o["itemFaces"] = std::move(m);
  }
  if (set.itemPlacements) {
    m = Json::Value::object();
    for (const auto& [id, placement] : *set.itemPlacements) m[id] = std::string(placement.rawValue());
    o["itemPlacements"] = std::move(m);
  }
  m = Json::Value::object();
  for (const auto& [id, name] : set.names) m[id] = name;
  o["names"] = std::move(m);
  if (set.identities) {
    m = Json::Value::object();
    for (const auto& [id, identity] : *set.identities) m[id] = Codecs::encode(identity);
    o["identities"] = std::move(m);
  }
  if (set.meta) {
    m = Json::Value::object();
    m["name"] = set.meta->name;
    m["created"] = set.meta->created;
    m["appVersion"] = set.meta->appVersion;
    m["minAppVersion"] = set.meta->minAppVersion;
    o["meta"] = std::move(m);
  }
  return o;
}

// The pieces of a dotted version; none when a piece is not an integer.
std::optional<std::vector<std::int64_t>> versionPieces(std::string_view text) {
  const std::string trimmed = Text::trimHorizontal(text);
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = trimmed.find('.', start);
    std::string_view piece = std::string_view(trimmed).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An optional sign: from_chars takes "-" itself but not "+".
    const bool plus = piece.starts_with('+');
    if (plus) piece.remove_prefix(1);
    // Refuses empty pieces, as in "" or "1..2", and a doubled sign such as "+-3", which from_chars
    // alone would read as -3.
    if (piece.empty() || (plus && piece.front() == '-')) return std::nullopt;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // The number must use up the whole piece: "2b" would otherwise pass as 2. A number too large
    // for 64 bits fails here too.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    out.push_back(n);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

// Pieces are compared as numbers and missing ones count as 0: 1.9 is at most 1.10 because 9 < 10,
// and 1.2 equals 1.2.0. If either text cannot be read the answer is false, whichever side it is
// on.
bool ZuvirSet::versionIsAtMost(std::string_view a, std::string_view b) {
  const auto left = versionPieces(a), right = versionPieces(b);
  if (!left || !right) return false;
  for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
    const std::int64_t l = i < left->size() ? (*left)[i] : 0;
    const std::int64_t r = i < right->size() ? (*right)[i] : 0;
    if (l != r) return l < r;
  }
  return true;
}

// Nothing comes back for a text that is empty once made into one line, so the caller picks the
// fallback: bounded uses "" for the set and "Folder" for a folder.
std::optional<std::string> ZuvirSet::cleanName(std::string_view text, std::size_t limit) {
  const std::string line = Text::oneLine(text);
  if (line.empty()) return std::nullopt;
  return Text::prefix(line, limit);
}

std::set<std::string> ZuvirSet::itemIDs(const std::vector<ZuvirPage>& pages, const std::vector<ZuvirFolder>& folders) {
  std::set<std::string> out;
  for (const auto& page : pages)
    for (const auto& slot : page.slots)
      if (slot.content)
        if (auto id = slot.content->itemID()) out.insert(std::move(*id));
  for (const auto& folder : folders) out.insert(folder.items.begin(), folder.items.end());
  return out;
}

// Wider than itemIDs: it includes ids that only have a colour, face, placement, name or identity.
// encode builds its portable map from these, so such entries are covered as well as the placed
// ones.
std::set<std::string> ZuvirSet::allIDs() const {
  std::set<std::string> out = itemIDs();
  auto keys = [&](const auto& map) {
    for (const auto& entry : map) out.insert(entry.first);
  };
  keys(itemColors);
  if (itemFaces) keys(*itemFaces);
  if (itemPlacements) keys(*itemPlacements);
  keys(names);
  if (identities) keys(*identities);
  return out;
}

// Works on a copy and leaves this set as it was. The order matters: pages and folders get their
// final form first, because the identities kept at the end depend on what is still placed.
ZuvirSet ZuvirSet::bounded() const {
  ZuvirSet out = *this;
  out.name = cleanName(name, maxNameLength).value_or("");
  if (out.meta) out.meta->name = cleanName(meta->name, maxNameLength).value_or("");
  out.pages = ZuvirPage::normalized(pages);

  std::vector<ZuvirFolder> all = cleaned(folders);
  const std::size_t count = all.size();
  if (count > maxFolders) {
    // Folders the pages show are kept first; the rest fill up in order.
    std::unordered_set<UUID> shown;
    for (const auto& page : out.pages)
      for (const auto& slot : page.slots)
        if (slot.content)
          if (const auto* f = std::get_if<Slot::Folder>(&slot.content->content)) shown.insert(f->id);
    // If the limit were 3, with folders A to E and only D shown, the first pass would take D and
    // the second A and B. The result is A, B, D, since erasing keeps the original order.
    std::unordered_set<UUID> taken;
    for (const auto& f : all)
      if (taken.size() < maxFolders && shown.contains(f.id)) taken.insert(f.id);
    for (const auto& f : all)
      if (taken.size() < maxFolders && !shown.contains(f.id)) taken.insert(f.id);
    std::erase_if(all, [&](const ZuvirFolder& f) { return !taken.contains(f.id); });
  }
  for (auto& f : all) {
    // Items past the limit are cut from the end, and foldersLeftOut does not count them.
    if (f.items.size() > maxFolderItems) f.items.resize(maxFolderItems);
    f.name = cleanName(f.name, maxFolderNameLength).value_or("Folder");
  }
  // Adds to the earlier count, so bounding a set again does not lose it. The count is taken after
  // cleaning, so folders that cleaning removed are not included.
  out.foldersLeftOut = foldersLeftOut + static_cast<int>(count - all.size());
  out.folders = std::move(all);

  if (out.identities) {
    // Uses the cut lists, so items that were only in a dropped folder lose their identity too.
    const auto placed = itemIDs(out.pages, out.folders);
    std::erase_if(*out.identities, [&](const auto& entry) { return !placed.contains(entry.first); });
  }
  return out;
}

// Readable JSON with the ids as they are; the remapping to portable ids is done only in
// ZuvirFile::encode. decode accepts this form as well.
std::string ZuvirSet::encoded() const { return Json::write(toJSON(*this), Json::Style::prettySorted); }

namespace ZuvirFile {

namespace {

// Raw DEFLATE at the best ratio: the sealed file has a size limit.
std::optional<std::string> deflateRaw(std::string_view data) {
  z_stream stream{};
  // The negative window bits select raw DEFLATE and must match the setting in ZuvirFile::inflate.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  const std::unique_ptr<z_stream, int (*)(z_stream*)> release(&stream, deflateEnd);
  // deflateBound gives the worst case for these settings, so one call with Z_FINISH has room for
  // everything, and any result but Z_STREAM_END is a failure. The string is cut to the bytes
  // written afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return std::nullopt;
  out.resize(stream.total_out);
  return out;
}

}  // namespace

// Size is checked twice, against the limits the reading side uses: the JSON against the cap unwrap
// sets for inflating, and the sealed file against the one decode starts with. A highly
// compressible set can pass the second and still fail the first.
std::expected<std::string, SaveError> encode(const ZuvirSet& set, const LocalNames& names) {
  const ZuvirSet portable = set.remapped(names.portableMap(set.allIDs()));
  const std::string json = Json::write(toJSON(portable), Json::Style::compactSortedPlain);
  if (static_cast<std::int64_t>(json.size()) > maxPayloadSize) return std::unexpected(SaveError::tooBig);
  const auto payload = deflateRaw(json);
  if (!payload) return std::unexpected(SaveError::compressionFailed);
  std::string sealed = seal(*payload, envelopeVersion);
  if (sealed.size() > ZuvirSet::maxFileSize) return std::unexpected(SaveError::tooBig);
  return sealed;
}

}  // namespace ZuvirFile

ZuvirSet::Result ZuvirSet::decodePayload(std::string_view json, std::string_view appVersion) {
  auto set = parseDocument(json);
  // Unreadable JSON and a foreign format name get the same answer. This comes before the version
  // check, so another program's file is never reported as a newer set.
  if (!set || set->format != formatName) return std::unexpected(Error{Error::notAZuvirSet});
  // With meta, only the minimum app version decides and the document's version number is ignored.
  // A minimum of 2.1 is refused by app 2.0.5, since 1 > 0 in the second piece.
  const bool accepted = set->meta ? versionIsAtMost(set->meta->minAppVersion, appVersion) : set->version <= currentVersion;
  if (!accepted) return std::unexpected(Error::newer(set->version));
  return set->bounded();
}

ZuvirSet::Result ZuvirSet::decode(std::string_view bytes, std::string_view appVersion) {
  if (bytes.size() > maxFileSize) return std::unexpected(Error{Error::tooBig});
  // The magic settles the matter: a sealed file that fails to unwrap reports its own error and is
  // not tried as JSON.
  if (bytes.starts_with(ZuvirFile::magic)) {
    const auto json = ZuvirFile::unwrap(bytes);
    if (!json) return std::unexpected(json.error());
    return decodePayload(*json, appVersion);
  }
  if (ZuvirFile::looksLikeJSON(bytes)) return decodePayload(bytes, appVersion);
  return std::unexpected(Error{Error::notAZuvirSet});
}

ZuvirSet::Result ZuvirSet::read(const std::filesystem::path& from, std::string_view appVersion) {
  std::error_code ec;
  // Links are resolved here because the open below refuses a link as the last part of the path.
  // Without this step, a set reached through a link could not be read. If resolving fails, the
  // path is used as given.
  std::filesystem::path path = std::filesystem::weakly_canonical(from, ec);
  if (ec) path = from;
  auto& ops = ZuvirPlatform::FileOps::current();
  struct stat st{};
  if (ops.stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(Error{Error::notAZuvirSet});
  if (static_cast<std::uint64_t>(st.st_size) > maxFileSize) return std::unexpected(Error{Error::tooBig});
  // Non-blocking and no final link: whatever replaced the file since the
  // check cannot stall us or lead elsewhere; the descriptor is checked again.
  const int fd = ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(Error{Error::notAZuvirSet});
  // Created only once the descriptor is valid, so it is closed on every return below.
  struct Closer {
    ZuvirPlatform::FileOps& ops;
    int fd;
    ~Closer() { ops.close(fd); }
  } closer{ops, fd};
  if (ops.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(Error{Error::notAZuvirSet});
  // One byte more than the limit, so a file that has grown since the size check is noticed:
  // exactly maxFileSize bytes pass, while a full buffer means too big.
  std::string bytes(maxFileSize + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A read may return less than was asked for, so the loop goes on until the end of the file or
    // a full buffer. An interrupted read is simply repeated.
    const ssize_t n = ops.read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // What was read so far is thrown away, so half a file is never decoded. The empty data then
    // makes decode answer notAZuvirSet.
    if (n < 0) {
      got = 0;  // a read error counts as empty data
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (bytes.size() > maxFileSize) return std::unexpected(Error{Error::tooBig});
  return decode(bytes, appVersion);
}

}  // namespace ZuvirCore
