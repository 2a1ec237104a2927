/*
 * Supplies the rules by which items count as copies of one another and by which copies are
 * ordered. describe turns an item into a key and a variant: plugins go through pluginName, which
 * peels off layout and architecture endings with the help of the tables, and files go through
 * stemView. The variant then goes to rank, so describe has to run first. Makers are read from
 * plugin folders and compared separately. The tables are static, built at first use and only read
 * afterwards.
 */
#include "ZuvirCore/LibraryGroups.hpp"

#include <algorithm>

#include "text/IdPath.hpp"
#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

using Variant = LibraryGroups::Variant;

// The returned view points into storage, so it is valid until storage changes or goes away.
std::string_view trimmedHorizontal(std::string_view text, std::string& storage) {
  storage = Text::trimHorizontal(text);
  return storage;
}

bool allDigits(std::string_view s) {
  // Empty text is refused, so "->2" is not taken for a channel configuration.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A channel configuration such as "1->2": two digit runs around "->".
bool isChannelConfiguration(std::string_view inner) {
  const std::size_t arrow = inner.find("->");
  if (arrow == std::string_view::npos) return false;
  const std::string_view left = inner.substr(0, arrow), right = inner.substr(arrow + 2);
  return right.find("->") == std::string_view::npos && allDigits(left) && allDigits(right);
}

// Folded, trimmed and without any white space: the key form of stems and
// targets (punctuation stays).
std::string normalised(std::string_view text) { return Text::withoutWhiteSpace(Text::trim(Text::fold(text))); }

// Appends normalised(text). ASCII text, which nearly every name is, folds
// to its lower case, and its white space is tab to carriage return and the
// space: one pass, with no copies in between; a scan keys every item.
void appendNormalised(std::string& out, std::string_view text) {
  // One byte outside ASCII sends the whole text down the slow path. Both paths must give the same
  // result for ASCII, or copies would get different keys; "Big Bass" becomes "bigbass" either way.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    out += normalised(text);
    return;
  }
  for (const char c : text) {
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

std::int64_t sourcePosition(std::string_view source) {
  const auto& order = LibraryGroups::sourceOrder();
  const auto it = std::find(order.begin(), order.end(), source);
  // A source not in the list gets the list's length, 4, and so sorts after the known ones.
  return static_cast<std::int64_t>(it - order.begin());
}

}  // namespace

const std::vector<std::string>& LibraryGroups::sourceOrder() {
  // The order is the ranking: an earlier source gives a lower rank and so a better place in its
  // group.
  static const std::vector<std::string> order{"User Library", "Core Library", "Packs", "Places"};
  return order;
}

const std::set<std::string, std::less<>>& LibraryGroups::fileExtensions() {
  // Taken from the scanner's own table, so a file type added there is known here too. stemView
  // looks up lower-case extensions, so the table has to hold them in that form.
  static const std::set<std::string, std::less<>> extensions = [] {
    std::set<std::string, std::less<>> s;
    for (const auto& [ext, kind] : FileScanner::kinds()) s.insert(ext);
    return s;
  }();
  return extensions;
}

const std::vector<std::string>& LibraryGroups::speakerLayouts() {
  static const std::vector<std::string> layouts{"5.0",   "5.1",   "6.0",   "6.1",   "7.0",   "7.1",   "5.0.2",
                                                "5.1.2", "5.0.4", "5.1.4", "7.0.2", "7.1.2", "7.0.4", "7.1.4",
                                                "7.0.6", "7.1.6", "9.0.4", "9.1.4", "9.0.6", "9.1.6"};
  return layouts;
}

const std::map<std::string, Variant, std::less<>>& LibraryGroups::bracketEndings() {
  // The entries are lower case because names are folded before the lookup. The whole bracket
  // content has to match, so "(stereo imager)" is no ending. The architecture entries map to
  // plain: they are cut off but say nothing about the layout.
  static const std::map<std::string, Variant, std::less<>> endings = [] {
    std::map<std::string, Variant, std::less<>> m;
    for (const char* s : {"s", "stereo", "2 stereo"}) m.emplace(s, Variant::stereo);
    for (const char* s : {"m", "mono", "2 mono", "m->s", "mono->stereo", "mono/stereo", "m/s", "ms", "quad", "lcr", "lcrs", "surround"})
      m.emplace(s, Variant::other);
    for (const char* s : {"x64", "x86", "64-bit", "64 bit", "64bit", "32-bit", "32 bit", "32bit"}) m.emplace(s, Variant::plain);
    for (const auto& layout : speakerLayouts()) m.emplace(layout, Variant::other);
    return m;
  }();
  return endings;
}

const std::vector<std::pair<std::string, Variant>>& LibraryGroups::bareEndings() {
  // " mono/stereo" before " stereo" and " mono": the longer ending must win.
  static const std::vector<std::pair<std::string, Variant>> endings{
      {" mono/stereo", Variant::other}, {" mono->stereo", Variant::other}, {" stereo", Variant::stereo}, {" mono", Variant::other},
      {"_x64", Variant::plain},         {" x64", Variant::plain},          {"-x64", Variant::plain},     {"_x86", Variant::plain},
      {" x86", Variant::plain},         {"-x86", Variant::plain},
  };
  return endings;
}

// Takes off one ending, or returns nullopt if there is none: "gain (1->2)" gives "gain" with
// Variant::other. The text has to be folded already, since the tables are matched exactly.
std::optional<LibraryGroups::Ending> LibraryGroups::strippedEnding(std::string_view text) {
  std::string storage;
  if (text.ends_with(')')) {
    if (const std::size_t open = text.rfind('('); open != std::string_view::npos) {
      const std::string_view inner = trimmedHorizontal(text.substr(open + 1, text.size() - open - 2), storage);
      std::optional<Variant> variant;
      if (const auto it = bracketEndings().find(inner); it != bracketEndings().end())
        variant = it->second;
      else if (isChannelConfiguration(inner))
        variant = Variant::other;
      if (variant) {
        std::string base = Text::trimHorizontal(text.substr(0, open));
        // A name that consists of nothing but an ending is left whole, as an empty base would
        // leave no name to compare.
        if (!base.empty()) return Ending{std::move(base), *variant};
      }
    }
  }
  for (const auto& [ending, variant] : bareEndings()) {
    if (!text.ends_with(ending)) continue;
    std::string base = Text::trimHorizontal(text.substr(0, text.size() - ending.size()));
    if (!base.empty()) return Ending{std::move(base), variant};
  }
  return std::nullopt;
}

LibraryGroups::PluginName LibraryGroups::pluginName(std::string_view name) {
  std::string s = Text::trim(Text::fold(name));
  Variant variant = Variant::plain;
  // Endings come off from the end inwards; the outermost layout wins.
  while (auto ending = strippedEnding(s)) {
    s = std::move(ending->base);
    // "Gain Stereo x64" first loses " x64", which is plain, and then " stereo", which sets the
    // variant, and ends with the key "gain". In "Gain Mono (Stereo)" the outer stereo is already
    // set when " mono" comes off. Each round shortens the text, so the loop ends.
    if (variant == Variant::plain) variant = ending->variant;
  }
  return {Text::lettersAndNumbers(s), variant};
}

namespace {

// The last non-empty piece of a slash-separated path; the whole text when
// it has none.
std::string_view lastPiece(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // For "a/b//" the result is "b"; for "//" nothing is left after trimming, and the text comes
  // back as it was.
  if (rest.empty()) return path;
  const std::size_t slash = rest.rfind('/');
  return slash == std::string_view::npos ? rest : rest.substr(slash + 1);
}

// fileStem's stem, as a part of the item's id or name, and its extension
// (lower case; empty when it is not a known one).
struct StemView {
  // A view into the item's strings, so the item must outlive it.
  std::string_view stem;
  std::string ext;
};

StemView stemView(const LaunchItem& item) {
  const std::string_view id = item.id;
  const std::string_view last = lastPiece(id);
  std::string ext = IdPath::lower(IdPath::extension(last));
  // An unknown extension is treated as part of the name: in "Bass v1.2" the "2" is no file type,
  // so nothing is cut.
  if (!ext.empty() && !LibraryGroups::fileExtensions().contains(ext)) ext.clear();
  // Cut ".ext" only where the id really ends with it.
  const bool cut = !ext.empty() && id.size() > ext.size() && id[id.size() - ext.size() - 1] == '.' &&
                   IdPath::lower(id.substr(id.size() - ext.size())) == ext;
  const std::string_view g = cut ? id.substr(0, id.size() - ext.size() - 1) : id;
  // The name may contain a slash itself, and then the last path piece would be too short: the id
  // "racks/A/B" with the name "A/B" has to give "A/B", not "B".
  if (!item.name.empty() && g.size() > item.name.size() && g.ends_with(item.name) && g[g.size() - item.name.size() - 1] == '/')
    return {item.name, std::move(ext)};
  return {lastPiece(g), std::move(ext)};
}

}  // namespace

LibraryGroups::FileStem LibraryGroups::fileStem(const LaunchItem& item) {
  auto [stem, ext] = stemView(item);
  std::optional<std::string> knownExt;
  if (!ext.empty()) knownExt = std::move(ext);
  // The stem is copied here, so unlike a StemView the result does not depend on the item's
  // lifetime.
  return {std::string(stem), std::move(knownExt)};
}

// The prefix keeps kinds apart, so a rack and a preset of the same name do not meet. A preset's
// key also holds its target: "Warm Pad" for "Wavetable" gives "preset:wavetable:warmpad". An item
// that gets nullopt joins no group. The file extension is not in the key, so files that differ
// only in it share one.
std::optional<LibraryGroups::Description> LibraryGroups::describe(const LaunchItem& item) {
  switch (item.kind) {
    case ItemKind::plugin: {
      auto plugin = pluginName(item.name);
      plugin.key.insert(0, "plugin:");
      return plugin;
    }
    case ItemKind::rack:
    case ItemKind::max:
    case ItemKind::preset: {
      if (item.kind == ItemKind::preset && !item.target) return std::nullopt;
      const std::string_view stem = stemView(item).stem;
      Description out{{}, Variant::plain};
      // The 16 leaves room for the prefix and the colon, so the appends below seldom need to grow
      // the string.
      out.key.reserve(16 + stem.size() + (item.target ? item.target->size() : 0));
      if (item.kind == ItemKind::preset) {
        out.key = "preset:";
        appendNormalised(out.key, *item.target);
        out.key += ':';
      } else {
        out.key = item.kind == ItemKind::rack ? "rack:" : "max:";
      }
      appendNormalised(out.key, stem);
      return out;
    }
    case ItemKind::device:
    case ItemKind::other:
      break;
  }
  return std::nullopt;
}

// A lower pair is better. For plugins the place in formats decides before the variant, and a
// missing or unknown format comes after the listed ones.
LibraryGroups::Rank LibraryGroups::rank(const LaunchItem& item, Variant variant, const std::vector<std::string>& formats) {
  switch (item.kind) {
    case ItemKind::plugin: {
      auto it = item.format ? std::find(formats.begin(), formats.end(), *item.format) : formats.end();
      return {static_cast<std::int64_t>(it - formats.begin()), static_cast<std::int64_t>(variant)};
    }
    case ItemKind::max:
      // A Max device that Live lists itself comes before its files.
      if (!IdPath::isFileID(item.id)) return {0, 0};
      // The added 1 keeps 0 free for the case above: a "User Library" file gets 1, and an unknown
      // source gets 5.
      return {sourcePosition(item.source) + 1, 0};
    default:
      return {sourcePosition(item.source), 0};
  }
}

// The maker is the second folder piece: "VST3 / Acme / FX" gives "acme". Other formats, a folder
// of one piece and a blank second piece give nullopt.
std::optional<std::string> LibraryGroups::makerName(const LaunchItem& item) {
  // An absent format differs from both texts, so it returns here as well.
  if (item.format != "AU" && item.format != "VST3") return std::nullopt;
  const std::string_view folder = item.folder;
  const std::size_t first = folder.find(" / ");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t start = first + 3;
  const std::size_t second = folder.find(" / ", start);
  const std::string_view piece = folder.substr(start, second == std::string_view::npos ? std::string_view::npos : second - start);
  std::string maker = Text::trim(Text::fold(piece));
  if (maker.empty()) return std::nullopt;
  return maker;
}

bool LibraryGroups::sameMaker(std::string_view a, std::string_view b) {
  const std::u32string pa = Text::scalars(Text::lettersAndNumbers(a));
  const std::u32string pb = Text::scalars(Text::lettersAndNumbers(b));
  // Names without letters or numbers match nothing, not even each other.
  if (pa.empty() || pb.empty()) return false;
  if (pa == pb) return true;
  const bool aShorter = pa.size() < pb.size();
  const std::u32string& shorter = aShorter ? pa : pb;
  const std::u32string& longer = aShorter ? pb : pa;
  if (!longer.starts_with(shorter)) return false;
  // The shorter must end at a word boundary of the longer's full text:
  // "Ac" is not "Acme", but "Acme" is "Acme, Inc.".
  const std::u32string full = Text::scalars(aShorter ? b : a);
  // Walks the longer name's full text until the shorter one's letters are used up. For "acme" and
  // "acme, inc." it stops at i = 4, on the comma, and they match; for "ac" and "acme" it stops on
  // the "m", and they do not. Scalars are counted, not bytes, so an accented letter is not cut in
  // half.
  std::size_t passed = 0, i = 0;
  while (i < full.size() && passed < shorter.size()) {
    if (Text::isLetterOrNumber(full[i])) ++passed;
    ++i;
  }
  return i < full.size() && !Text::isLetterOrNumber(full[i]);
}

}  // namespace ZuvirCore
