/*
 * Tags presets and stores the result in preset_tags under two origins, engine and user. The engine
 * side derives up to three tags from a preset's category and vendor tags or, if these give none,
 * from its name and path; ensure_current reruns this over all presets when the stored version is
 * behind kTaggerVersion. The user side replaces a preset's own list through set_user_tags.
 * Reading, filtering and counting all build their SQL on origin_choice, so one user row is enough
 * to hide the engine rows.
 */
#include "library/marks/preset_tags.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "common/time.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "library/marks/sample_tags.hpp"
#include "sample_analysis/tokens.hpp"
#include "store/sql_util.hpp"

namespace library::preset_tags {
namespace {

using SV = std::string_view;

// For each tag there are up to three lists: codes for an all-caps leading word of a name, words
// for names and folders, and serum words for category and vendor tags. Entries must be lowercase,
// because find_in compares exactly and serum_tags lowercases its text first.
constexpr std::array<SV, 3> kBassCodes{"bs", "ba", "bss"};
constexpr std::array<SV, 10> kBassWords{"bass", "basses", "bassline", "basslines", "sub", "subs", "reese", "808", "808s", "sub808"};
constexpr std::array<SV, 2> kBassSerum{"bass", "sub"};
constexpr std::array<SV, 2> kLeadCodes{"ld", "lds"};
constexpr std::array<SV, 2> kLeadWords{"lead", "leads"};
constexpr std::array<SV, 1> kLeadSerum{"lead"};
constexpr std::array<SV, 2> kPluckCodes{"pl", "plk"};
constexpr std::array<SV, 3> kPluckWords{"pluck", "plucks", "plucky"};
constexpr std::array<SV, 1> kPluckSerum{"pluck"};
constexpr std::array<SV, 1> kPadCodes{"pd"};
constexpr std::array<SV, 2> kPadWords{"pad", "pads"};
constexpr std::array<SV, 1> kPadSerum{"pad"};
constexpr std::array<SV, 6> kKeysCodes{"ky", "key", "kys", "ep", "pn", "org"};
constexpr std::array<SV, 10> kKeysWords{"keys", "piano", "pianos", "rhodes", "epiano", "wurli", "wurlitzer", "organ", "organs", "clav"};
constexpr std::array<SV, 4> kKeysSerum{"keys", "keyboard", "piano", "organ"};
constexpr std::array<SV, 5> kChordCodes{"ch", "chd", "crd", "chrd", "stb"};
constexpr std::array<SV, 4> kChordWords{"chord", "chords", "stab", "stabs"};
constexpr std::array<SV, 3> kChordSerum{"chord", "chords", "stab"};
constexpr std::array<SV, 1> kArpCodes{"sq"};
constexpr std::array<SV, 7> kArpWords{"arp", "arps", "arpeggio", "arpeggiated", "seq", "sequence", "sequenced"};
constexpr std::array<SV, 4> kArpSerum{"arp", "arpeggio", "seq", "sequence"};
constexpr std::array<SV, 2> kSynthCodes{"sy", "syn"};
constexpr std::array<SV, 2> kSynthWords{"synth", "synths"};
constexpr std::array<SV, 1> kSynthSerum{"synth"};
constexpr std::array<SV, 12> kFxWords{"fx", "sfx", "riser", "risers", "uplifter", "downlifter", "impact", "impacts", "sweep", "sweeps", "whoosh", "transition"};
constexpr std::array<SV, 2> kFxSerum{"fx", "sfx"};
constexpr std::array<SV, 4> kAtmosCodes{"at", "atm", "sc", "tx"};
constexpr std::array<SV, 12> kAtmosWords{"atmos", "atmo", "atmosphere", "atmospheric", "ambient", "ambience", "drone", "drones", "texture", "textures", "soundscape", "soundscapes"};
constexpr std::array<SV, 6> kAtmosSerum{"atmos", "atmosphere", "ambient", "soundscape", "texture", "drone"};
constexpr std::array<SV, 2> kVocalCodes{"vx", "voc"};
constexpr std::array<SV, 8> kVocalWords{"vocal", "vocals", "vox", "voice", "voices", "choir", "choirs", "vowel"};
constexpr std::array<SV, 4> kVocalSerum{"vocal", "vox", "voice", "choir"};
constexpr std::array<SV, 2> kDrumsCodes{"dr", "drm"};
constexpr std::array<SV, 16> kDrumsWords{"drum", "drums", "kit", "kits", "kick", "kicks", "snare", "snares", "hat", "hats", "hihat", "perc", "percs", "percussion", "clap", "claps"};
constexpr std::array<SV, 4> kDrumsSerum{"drum", "drums", "percussion", "perc"};
constexpr std::array<SV, 1> kBellCodes{"bl"};
constexpr std::array<SV, 7> kBellWords{"bell", "bells", "chime", "chimes", "glock", "mallet", "mallets"};
constexpr std::array<SV, 3> kBellSerum{"bell", "bells", "mallet"};
constexpr std::array<SV, 4> kBrassCodes{"br", "brs", "st", "str"};
constexpr std::array<SV, 12> kBrassWords{"brass", "horn", "horns", "trumpet", "trombone", "string", "strings", "violin", "viola", "cello", "orchestra", "orchestral"};
constexpr std::array<SV, 4> kBrassSerum{"brass", "strings", "string", "orchestral"};

// The order matters twice: find_in returns the first tag whose list holds the text, and tag_counts
// ranks built-in tags by their position here. After a change to the lists, ensure_current re-tags
// stored presets only if kTaggerVersion goes up as well.
const std::array<TagDef, 14> kVocabulary{{
    {"bass", "Bass", kBassCodes, kBassWords, kBassSerum},
    {"lead", "Lead", kLeadCodes, kLeadWords, kLeadSerum},
    {"pluck", "Pluck", kPluckCodes, kPluckWords, kPluckSerum},
    {"pad", "Pad", kPadCodes, kPadWords, kPadSerum},
    {"keys", "Keys", kKeysCodes, kKeysWords, kKeysSerum},
    {"chord", "Chord", kChordCodes, kChordWords, kChordSerum},
    {"arp-seq", "Arp/Seq", kArpCodes, kArpWords, kArpSerum},
    {"synth", "Synth", kSynthCodes, kSynthWords, kSynthSerum},
    {"fx", "FX", {}, kFxWords, kFxSerum},
    {"atmos", "Atmos", kAtmosCodes, kAtmosWords, kAtmosSerum},
    {"vocal", "Vocal", kVocalCodes, kVocalWords, kVocalSerum},
    {"drums", "Drums", kDrumsCodes, kDrumsWords, kDrumsSerum},
    {"bell", "Bell", kBellCodes, kBellWords, kBellSerum},
    {"brass-strings", "Brass/Strings", kBrassCodes, kBrassWords, kBrassSerum},
}};

constexpr std::size_t kMaxEngineTags = 3;

// The member pointer picks which list to search, so by_word, by_code and by_serum share this loop.
// The whole text must match, not a prefix. The returned pointer stays valid, as it points into
// kVocabulary.
const TagDef* find_in(std::string_view text, std::span<const SV> TagDef::*list) {
  for (const auto& def : kVocabulary) {
    const auto items = def.*list;
    if (std::find(items.begin(), items.end(), text) != items.end()) return &def;
  }
  return nullptr;
}

// Call order is priority: once three tags are in, later ones are dropped, and a slug already
// present keeps the tier it got first. A null def is ignored, so callers can pass a lookup result
// straight in.
void add(std::vector<EngineTag>& tags, const TagDef* def, TagTier tier) {
  if (!def || tags.size() >= kMaxEngineTags) return;
  for (const auto& t : tags)
    if (t.slug == def->slug) return;
  tags.push_back(EngineTag{std::string(def->slug), tier});
}

// Empty text gives false, which is why parse_i64 checks for empty digits separately.
bool has_non_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; });
}

// Signed 64-bit decimal: an optional sign, then digits only.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || has_non_digit(digits)) return std::nullopt;
  // from_chars takes a leading minus but no plus, so the plus is cut here. The digits check has
  // already refused a second sign: "+-5" leaves "-5" after the first, and that holds a non-digit.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits sets ec, so it gives nullopt and not a clamped value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// These names are stored in the tier column. If one is renamed, retag_all sees the old rows as
// different and rewrites them, and until then parse_shown skips rows that hold the old name.
std::string_view tier_name(TagTier tier) {
  switch (tier) {
    case TagTier::user: return "user";
    case TagTier::serum: return "serum";
    case TagTier::code: return "code";
    case TagTier::folder: return "folder";
    case TagTier::word: return "word";
  }
  return "word";
}

std::span<const TagDef> vocabulary() { return kVocabulary; }

// Null means the slug is not built in, as with a tag the user made up; tag_counts uses this to
// tell the two apart.
const TagDef* def_of(std::string_view slug) {
  for (const auto& def : kVocabulary)
    if (def.slug == slug) return &def;
  return nullptr;
}

std::string label_for(std::string_view slug) {
  if (const auto* def = def_of(slug)) return std::string(def->label);
  return std::string(slug);
}

const TagDef* by_word(std::string_view lower_word) { return find_in(lower_word, &TagDef::words); }
const TagDef* by_code(std::string_view lower_word) { return find_in(lower_word, &TagDef::codes); }
const TagDef* by_serum(std::string_view lower_text) { return find_in(lower_text, &TagDef::serum_words); }

// Works in up to three passes: the leading word, then the folders if that gave nothing, then the
// remaining words. For "01 PL Warm Pad" it skips 01, takes PL as pluck with tier code, leaves the
// folders alone and adds pad with tier word.
std::vector<EngineTag> name_tags(std::string_view name, const std::optional<std::string>& path) {
  using sample_analysis::tokens::split_words;
  std::vector<EngineTag> tags;
  const auto words = split_words(name);
  std::size_t start = 0;
  bool leading_hit = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Bare numbers in front are passed over. The break at the end of the body makes the first
    // other word the only candidate for a leading hit.
    if (!has_non_digit(words[i].text)) continue;
    const TagDef* def = nullptr;
    // A code counts only when written in capitals, so "PL" means pluck and "pl" does not. Capitals
    // that are no code, such as "FX", still get a try as a word.
    if (words[i].all_caps) def = by_code(words[i].text);
    if (!def) def = by_word(words[i].text);
    if (def) {
      // The tier is code even when by_word made the match: it records that the leading word
      // decided, not which list held it.
      add(tags, def, TagTier::code);
      start = i + 1;
      leading_hit = true;
    }
    break;
  }
  // Folders are added before the remaining name words, so with room for three tags a folder match
  // wins over a later word.
  if (!leading_hit && path) {
    for (const auto& folder : sample_analysis::tokens::folder_segments(*path)) {
      for (const auto& w : split_words(folder)) add(tags, by_word(w.text), TagTier::folder);
    }
  }
  // After a leading hit this resumes behind it. Without one it starts at 0 and includes the
  // numbers passed over above, so "808" alone still gives bass.
  for (std::size_t i = start; i < words.size(); ++i) add(tags, by_word(words[i].text), TagTier::word);
  return tags;
}

std::vector<std::string> vendor_tag_words(const std::optional<std::string>& vendor_tags) {
  std::vector<std::string> out;
  if (!vendor_tags) return out;
  // The last argument turns exceptions off: broken JSON comes back as a discarded value and is
  // treated like an absent list.
  const auto doc = nlohmann::json::parse(*vendor_tags, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return out;
  // One item that is not a string voids the whole list: ["Bass", 3] gives nothing, not Bass. The
  // check also has to come before the next loop, where get_ref would throw on such an item.
  for (const auto& item : doc)
    if (!item.is_string()) return {};
  for (const auto& item : doc) {
    auto word = common::text::trim(item.get_ref<const std::string&>());
    if (!word.empty()) out.push_back(std::move(word));
  }
  return out;
}

std::vector<EngineTag> serum_tags(const std::optional<std::string>& category,
                                  const std::optional<std::string>& vendor_tags) {
  std::vector<std::string> candidates;
  // The category goes first, so its tags take the first of the three places.
  if (category) candidates.push_back(*category);
  for (auto& w : vendor_tag_words(vendor_tags)) candidates.push_back(std::move(w));
  std::vector<EngineTag> tags;
  for (const auto& candidate : candidates) {
    const auto whole = common::text::to_lower(common::text::trim(candidate));
    // The whole text is tried before its words, and a hit ends this candidate. "Synth Bass" is in
    // no list as a whole, so it is split and gives synth, then bass.
    if (const auto* def = by_serum(whole)) {
      add(tags, def, TagTier::serum);
      continue;
    }
    for (const auto& w : sample_analysis::tokens::split_words(candidate)) add(tags, by_serum(w.text), TagTier::serum);
  }
  return tags;
}

std::vector<EngineTag> engine_tags(std::string_view name, const std::optional<std::string>& category,
                                   const std::optional<std::string>& vendor_tags,
                                   const std::optional<std::string>& path) {
  auto tags = serum_tags(category, vendor_tags);
  // Name tags are a fallback, not an addition: a single hit in the category or vendor tags means
  // name and path are not looked at.
  if (!tags.empty()) return tags;
  return name_tags(name, path);
}

std::int64_t now() { return std::max<std::int64_t>(0, common::time::now_unix_seconds()); }

// Brings the engine rows in line with freshly computed tags and returns how many presets got new
// rows; user rows are not touched. It opens no transaction itself, so ensure_current wraps it in
// one. Without that, a failure half way would leave some presets re-tagged and others not.
std::expected<std::int64_t, LibraryError> retag_all(SQLite::Database& conn) {
  return detail::guarded([&]() -> std::int64_t {
    std::vector<std::pair<std::string, std::vector<EngineTag>>> computed;
    {
      SQLite::Statement presets(
          conn, "SELECT identity, name, category, vendor_tags, COALESCE(resolved_path, file_path) FROM presets");
      while (presets.executeStep()) {
        computed.emplace_back(presets.getColumn(0).getString(),
                              engine_tags(presets.getColumn(1).getString(), detail::opt_text(presets.getColumn(2)),
                                          detail::opt_text(presets.getColumn(3)),
                                          detail::opt_text(presets.getColumn(4))));
      }
    }
    // Sorting by ord lines the stored rows up with the computed tags, index by index. The inner
    // block ends this SELECT before the deletes and inserts on the same table begin.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> current;
    {
      SQLite::Statement rows(conn,
                             "SELECT entity_key, slug, tier FROM preset_tags WHERE origin = 'engine' ORDER BY entity_key, ord");
      while (rows.executeStep())
        current[rows.getColumn(0).getString()].emplace_back(rows.getColumn(1).getString(), rows.getColumn(2).getString());
    }
    // Read once, so all rows written in this run share one computed_at.
    const auto stamp = now();
    SQLite::Statement drop(conn, "DELETE FROM preset_tags WHERE entity_key = ?1 AND origin = 'engine'");
    SQLite::Statement insert(conn,
                             "INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) "
                             "VALUES (?1, 'engine', ?2, ?3, ?4, ?5)");
    std::int64_t changed = 0;
    for (const auto& [identity, tags] : computed) {
      std::vector<std::pair<std::string, std::string>> stored;
      if (auto it = current.find(identity); it != current.end()) {
        stored = std::move(it->second);
        // Identities are taken out as they are met, so what is left in the map after the loop
        // belongs to presets that no longer exist.
        current.erase(it);
      }
      // Sizes are compared first, which keeps stored[i] in range. A stored bass with tier code
      // against a computed bass with tier word counts as a difference, while a preset with no tags
      // and no rows counts as the same.
      bool same = stored.size() == tags.size();
      for (std::size_t i = 0; same && i < tags.size(); ++i)
        same = stored[i].first == tags[i].slug && stored[i].second == tier_name(tags[i].tier);
      // Skipped presets keep their rows and their old computed_at.
      if (same) continue;
      drop.reset();
      drop.bind(1, identity);
      drop.exec();
      for (std::size_t i = 0; i < tags.size(); ++i) {
        // SQLite refuses to bind to a statement that has run and not been reset, so reset comes
        // before the binds.
        insert.reset();
        insert.bind(1, identity);
        insert.bind(2, tags[i].slug);
        insert.bind(3, std::string(tier_name(tags[i].tier)));
        insert.bind(4, static_cast<int64_t>(i));
        insert.bind(5, static_cast<int64_t>(stamp));
        insert.exec();
      }
      ++changed;
    }
    // These rows belong to identities gone from presets; they are deleted but not added to the
    // returned count.
    for (const auto& [identity, rows] : current) {
      drop.reset();
      drop.bind(1, identity);
      drop.exec();
    }
    return changed;
  });
}

std::expected<std::optional<std::int64_t>, LibraryError> stored_version(SQLite::Database& conn) {
  return detail::guarded([&]() -> std::optional<std::int64_t> {
    SQLite::Statement s(conn, "SELECT value FROM meta WHERE key = ?1");
    s.bind(1, "preset_tagger_version");
    if (!s.executeStep()) return std::nullopt;
    // Text that is not a number gives nullopt, the same as a missing row, and both make
    // ensure_current tag again.
    return parse_i64(s.getColumn(0).getString());
  });
}

std::expected<void, LibraryError> write_version(SQLite::Database& conn) {
  return detail::guarded([&] {
    SQLite::Statement s(conn,
                        "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    s.bind(1, "preset_tagger_version");
    s.bind(2, std::to_string(kTaggerVersion));
    s.exec();
  });
}

std::expected<void, LibraryError> ensure_current(Library& lib) {
  auto& conn = lib.conn();
  const auto first = stored_version(conn);
  if (!first) return std::unexpected(first.error());
  // This first look takes no write lock, so the usual case stays cheap. A stored version above
  // kTaggerVersion also counts as current, and its tags are left alone.
  if (*first && **first >= kTaggerVersion) return {};

  // IMMEDIATE takes the write lock at once. Another connection may have finished the same work
  // between the first look and this lock, which is why the version is read again below.
  if (auto begin = detail::guarded([&] { conn.exec("BEGIN IMMEDIATE"); }); !begin) return begin;
  // Once BEGIN has succeeded, every error return must go through here; otherwise the connection
  // would be left inside an open transaction.
  auto fail = [&](const LibraryError& e) -> std::expected<void, LibraryError> {
    detail::rollback_quietly(conn);
    return std::unexpected(e);
  };
  const auto again = stored_version(conn);
  if (!again) return fail(again.error());
  if (!(*again && **again >= kTaggerVersion)) {
    if (auto r = retag_all(conn); !r) return fail(r.error());
    // The version is written in the same transaction as the tags, so a rolled back run keeps the
    // old version too and the next call tries again.
    if (auto r = write_version(conn); !r) return fail(r.error());
  }
  // A failed COMMIT can leave the transaction open, so it needs the rollback as well.
  if (auto commit = detail::guarded([&] { conn.exec("COMMIT"); }); !commit) return fail(commit.error());
  return {};
}

namespace {

// Builds an expression that picks one origin per preset: any user row switches it to 'user',
// otherwise it is 'engine'. The key goes in as SQL text, so it has to be a column or placeholder
// such as x.identity or ?1, not an identity value.
std::string origin_choice(std::string_view key) {
  return fmt::format(
      "(CASE WHEN EXISTS (SELECT 1 FROM preset_tags u_ WHERE u_.entity_key = {} AND u_.origin = 'user') THEN 'user' "
      "ELSE 'engine' END)",
      key);
}

std::optional<TagTier> parse_tier(std::string_view word) {
  for (auto t : {TagTier::user, TagTier::serum, TagTier::code, TagTier::folder, TagTier::word})
    if (tier_name(t) == word) return t;
  return std::nullopt;
}

}  // namespace

// Packs the shown tags into one text such as "0:bass:code,1:pad:word", which parse_shown takes
// apart. ord travels with each entry because group_concat on its own promises no order. The format
// holds only while slugs contain neither a comma nor a colon.
std::string shown_tags_sql(std::string_view key) {
  return fmt::format(
      "(SELECT group_concat(t_.ord || ':' || t_.slug || ':' || t_.tier, ',') FROM preset_tags t_ WHERE t_.entity_key "
      "= {} AND t_.origin = {} AND t_.slug <> '{}')",
      key, origin_choice(key), "");
}

PresetTags parse_shown(const std::optional<std::string>& text) {
  std::vector<std::pair<std::int64_t, ShownTag>> items;
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // Without a further comma, find gives npos and substr takes all that is left as the last
    // entry.
    const auto item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto c1 = item.find(':');
    if (c1 == std::string_view::npos) continue;
    const auto c2 = item.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const auto ord = query::parse_i64(item.substr(0, c1));
    const auto tier = parse_tier(item.substr(c2 + 1));
    // An entry with a bad number or an unknown tier is skipped, and the others are still shown.
    if (!ord || !tier) continue;
    const auto slug = std::string(item.substr(c1 + 1, c2 - c1 - 1));
    items.push_back({*ord, ShownTag{slug, label_for(slug), *tier}});
  }
  // Sorts by the parsed number, not by text, so 10 comes after 2.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  PresetTags out;
  for (auto& [ord, tag] : items) out.tags.push_back(std::move(tag));
  // The first tag speaks for all of them: user rows carry tier user, and engine_tags returns
  // either serum tags or name tags, not a mix. The code, folder and word tiers are all reported as
  // "name".
  if (out.tags.empty()) out.tags_from = "none";
  else if (out.tags.front().tier == TagTier::user) out.tags_from = "user";
  else if (out.tags.front().tier == TagTier::serum) out.tags_from = "serum";
  else out.tags_from = "name";
  return out;
}

std::expected<PresetTags, LibraryError> tags_of(Library& lib, std::string_view identity) {
  // Built once, so the cached statement is found again by the text's address.
  static const std::string sql = "SELECT " + shown_tags_sql("?1");
  return detail::guarded([&] {
    auto s = lib.cached(sql.c_str());
    // ?1 occurs more than once in the text, and this one bind fills each place.
    s->bind(1, std::string(identity));
    std::optional<std::string> text;
    // The outer SELECT has no FROM, so it yields one row even for an unknown identity. The column
    // is then NULL, and parse_shown turns that into an empty list marked "none".
    if (s->executeStep()) text = detail::opt_text(s->getColumn(0));
    return parse_shown(text);
  });
}

std::expected<PresetTags, LibraryError> set_user_tags(Library& lib, std::string_view identity,
                                                      const std::vector<std::string>& texts) {
  if (common::text::trim_view(identity).empty())
    return std::unexpected(LibraryError::message("a tag needs the preset's identity"));
  // The limit applies to the list as passed, before duplicates are merged.
  if (texts.size() > kMaxUserTags)
    return std::unexpected(LibraryError::message(fmt::format(
        "A preset can carry at most {} tags of your own. This list has {}.", kMaxUserTags, texts.size())));
  std::vector<std::string> slugs;
  for (const auto& t : texts) {
    auto slug = sample_tags::normalise_slug(t);
    // One text that cannot be normalised rejects the whole list, and nothing has been written at
    // this point.
    if (!slug) return std::unexpected(slug.error());
    // Duplicates are judged after normalising, so two spellings of one slug are stored once, at
    // the place of the first.
    if (std::find(slugs.begin(), slugs.end(), *slug) == slugs.end()) slugs.push_back(std::move(*slug));
  }
  // The empty slug alone marks a preset the user left without tags: its
  // engine tags stay underneath but are no longer shown.
  if (slugs.empty()) slugs.emplace_back();
  auto stored = detail::guarded([&] {
    auto& conn = lib.conn();
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);  // rolled back unless committed
    // Deleting and inserting in one transaction means other connections see either the old list or
    // the new one, not a gap that would bring the engine tags back into view.
    SQLite::Statement drop(conn, "DELETE FROM preset_tags WHERE entity_key = ?1 AND origin = 'user'");
    drop.bind(1, std::string(identity));
    drop.exec();
    const auto stamp = now();
    SQLite::Statement insert(conn,
                             "INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) "
                             "VALUES (?1, 'user', ?2, 'user', ?3, ?4)");
    for (std::size_t i = 0; i < slugs.size(); ++i) {
      insert.reset();
      insert.bind(1, std::string(identity));
      insert.bind(2, slugs[i]);
      insert.bind(3, static_cast<int64_t>(i));
      insert.bind(4, static_cast<int64_t>(stamp));
      insert.exec();
    }
    tx.commit();
  });
  if (!stored) return std::unexpected(stored.error());
  // Reads the rows back after the commit, so the caller gets the same labels and order as any
  // later tags_of call.
  return tags_of(lib, identity);
}

// The result starts with AND, so it must follow an existing condition. The caller binds the slugs
// itself: n = 3 and first = 5 give ?5, ?6, ?7.
std::string tag_filter_sql(std::string_view key, bool any, std::size_t n, std::size_t first) {
  // No tags asked for means no filter, not a filter that matches nothing.
  if (n == 0) return {};
  std::string list;
  for (std::size_t i = 0; i < n; ++i) list += fmt::format("{}?{}", i ? ", " : "", first + i);
  if (any)
    return fmt::format("AND EXISTS (SELECT 1 FROM preset_tags f_ WHERE f_.entity_key = {} AND f_.origin = {} AND "
                       "f_.slug IN ({}))",
                       key, origin_choice(key), list);
  // To match all slugs, the number of distinct hits must equal n, so the caller has to pass
  // distinct slugs. With bass given twice, n is 2 but the count reaches 1 at most, and no preset
  // matches.
  return fmt::format(
      "AND (SELECT count(DISTINCT f_.slug) FROM preset_tags f_ WHERE f_.entity_key = {} AND f_.origin = {} AND "
      "f_.slug IN ({})) = {}",
      key, origin_choice(key), list, n);
}

// Counts just the presets used by a project whose status is ok or cloud_only. A preset used in
// five such projects counts once per tag.
std::expected<std::vector<TagCount>, LibraryError> tag_counts(Library& lib) {
  static const std::string sql = fmt::format(
      "SELECT t.slug, count(DISTINCT x.id) FROM presets x JOIN preset_tags t ON t.entity_key = x.identity AND "
      "t.origin = {} AND t.slug <> '{}' WHERE x.id IN (SELECT u.preset_id FROM preset_uses u JOIN projects p ON "
      "p.id = u.project_id WHERE {}) GROUP BY t.slug",
      origin_choice("x.identity"), "", "p.status IN ('ok', 'cloud_only')");
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), sql);
    std::vector<TagCount> out;
    while (s.executeStep()) {
      auto slug = detail::col_text(s.getColumn(0));
      // The label and the vocabulary flag are worked out first, because the slug is moved away
      // when the entry is built.
      auto label = label_for(slug);
      const bool vocabulary = def_of(slug) != nullptr;
      out.push_back({std::move(slug), std::move(label), detail::col_i64(s.getColumn(1)), vocabulary});
    }
    // Built-in tags in their display order, then the user's own by slug; counts play no part.
    const auto rank = [](const TagCount& t) -> std::size_t {
      const auto vocab = vocabulary();
      for (std::size_t i = 0; i < vocab.size(); ++i)
        if (vocab[i].slug == t.slug) return i;
      return vocab.size();
    };
    std::stable_sort(out.begin(), out.end(), [&](const TagCount& a, const TagCount& b) {
      const auto ra = rank(a), rb = rank(b);
      if (ra != rb) return ra < rb;
      // GROUP BY leaves each slug once, so two different entries share a rank only when both are
      // outside the vocabulary, and then the slug text decides.
      return ra == vocabulary().size() && a.slug < b.slug;
    });
    return out;
  });
}

}  // namespace library::preset_tags
