#include <algorithm>
#include <array>
#include <unordered_set>

#include "sample_analysis/taxonomy.hpp"
#include "sample_analysis/tokens.hpp"

namespace sample_analysis::tokens {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name without an audio extension; any other ending is part of the name.
std::string_view without_audio_extension(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kExtensions{"wav", "aif", "mp3", "ogg", "m4a", "aiff", "flac", "wave"};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return name;
  const std::string_view ext = name.substr(dot + 1);
  const auto same = [&](std::string_view known) {
    return ext.size() == known.size() &&
           std::equal(ext.begin(), ext.end(), known.begin(), [](char a, char b) { return ascii_lower(a) == b; });
  };
  for (auto known : kExtensions)
    if (same(known)) return name.substr(0, dot);
  return name;
}

// "C#m" becomes "Csm", so the key reader sees one piece; a "#" after anything
// but a note letter stays. Empty when nothing was replaced.
std::string sharp_copy(std::string_view name) {
  if (name.find('#') == std::string_view::npos) return std::string();
  std::string copy(name);
  bool replaced = false;
  for (std::size_t i = 1; i < copy.size(); ++i) {
    const char prev = ascii_lower(name[i - 1]);
    if (copy[i] == '#' && prev >= 'a' && prev <= 'g') {
      copy[i] = 's';
      replaced = true;
    }
  }
  return replaced ? copy : std::string();
}

// A hat word of the vocabulary that says nothing of how the hat is played,
// or "hihats", which reaches the vocabulary only as "hats".
bool plain_hat_word(std::string_view word) {
  return word == "hat" || word == "hats" || word == "hihat" || word == "hihats" || word == "hh";
}

bool plain_hat_pair(std::string_view first, std::string_view second) {
  return first == "hi" && (second == "hat" || second == "hats");
}

// "open" written onto a hat word, before or after it: "openhihat", "hhopen".
// The vocabulary knows "openhat" and "hatopen" only.
bool joined_open_hat(std::string_view word) {
  constexpr std::string_view kOpen = "open";
  if (word.size() <= kOpen.size()) return false;
  if (word.starts_with(kOpen)) return plain_hat_word(word.substr(kOpen.size()));
  if (word.ends_with(kOpen)) return plain_hat_word(word.substr(0, word.size() - kOpen.size()));
  return false;
}

enum class HatPlayed : std::uint8_t { unstated, open, closed };

// What the words of one name say of a hat: whether they name one, and
// whether they say it is played open or closed. Whole words only: an
// "opener" is no open hat.
struct HatWords {
  bool hat = false, open = false, closed = false;
  bool other = false;  // a word that says neither, nor how far open: "Wide", "Drums", "Air"

  // "closed" anywhere keeps a hat closed, whatever else the words say.
  HatPlayed played() const { return closed ? HatPlayed::closed : open ? HatPlayed::open : HatPlayed::unstated; }
  // Words that say only how a hat is played, "Open", "OPEN 2", "Half Open",
  // "Closed": a folder of them files the hats of the hat folder beside it.
  // Any other word makes the folder the name of a pack or a kit ("Wide Open
  // Drums"), which says nothing of its hats.
  bool only_played() const { return !hat && !other && played() != HatPlayed::unstated; }
};

HatWords hat_words(const std::vector<std::string>& words) {
  HatWords out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "closed") out.closed = true;
    else if (w == "hatclosed" || w == "closedhat") out.closed = out.hat = true;
    else if (w == "open") out.open = true;
    else if (w == "openhat" || w == "hatopen" || w == "ohat" || joined_open_hat(w)) out.open = out.hat = true;
    else if (plain_hat_word(w)) out.hat = true;
    else if (w != "half" && w != "semi" && !is_digits(w)) out.other = true;
    if (i + 1 < words.size() && plain_hat_pair(w, words[i + 1])) out.hat = true;
    if (i + 1 < words.size() && w == "o" && words[i + 1] == "hat") out.open = true;  // "OHat", the vocabulary's "ohat"
  }
  return out;
}

// Asked only of a name that holds a hat, in its own words or its folders'.
// The name's word of state decides ("Hats/Open 01.wav"); when it has none,
// the nearest folder that does: one that says open or closed beside a hat
// word of its own ("Open Hats"), or one that says only how the hat is played
// directly beside a hat folder, inside it ("Hats/Open") or holding it
// ("Open/Hats").
HatPlayed hat_played(const std::vector<std::string>& words, const std::vector<std::string>& folders) {
  if (const auto played = hat_words(words).played(); played != HatPlayed::unstated) return played;
  std::vector<HatWords> said;
  said.reserve(folders.size());
  for (const auto& folder : folders) said.push_back(hat_words(dedup_preserve_order(split_all(folder))));
  for (std::size_t i = said.size(); i-- > 0;) {
    if (said[i].hat && said[i].played() != HatPlayed::unstated) return said[i].played();
    const bool beside_hats = (i > 0 && said[i - 1].hat) || (i + 1 < said.size() && said[i + 1].hat);
    if (said[i].only_played() && beside_hats) return said[i].played();
  }
  return HatPlayed::unstated;
}

bool plain_closed_hat(const Hit& hit) {
  return hit.entry.kind == HintKind::type && hit.entry.target == "hi_hat_closed" && hit.entry.word != "hatclosed" &&
         hit.entry.word != "closedhat";
}

// The hits of the joined open-hat words that the vocabulary does not hold,
// each read as its "openhat".
void add_joined_open_hats(const std::vector<std::string>& words, float factor, std::vector<Hit>& hits) {
  for (const auto& word : words) {
    if (!joined_open_hat(word) || !lookup(word).empty()) continue;
    for (const auto* entry : lookup("openhat")) hits.push_back(Hit{*entry, entry->weight * factor});
  }
}

bool names_a_drum_type(std::string_view word) {
  if (joined_open_hat(word)) return true;
  for (const auto* entry : lookup(word)) {
    if (entry->kind != HintKind::type) continue;
    const auto row = taxonomy::type_by_slug(entry->target);
    if (row && row->family == taxonomy::Family::drums) return true;
  }
  return false;
}

bool names_an_eight_oh_eight(std::string_view word) {
  for (const auto* entry : lookup(word))
    if (entry->kind == HintKind::type && entry->target == "eight_oh_eight") return true;
  return false;
}

// A tempo's number: 1 to 3 digits, not the "24" of "24bit" or the "44" of "44k".
std::optional<unsigned> number_candidate(const std::vector<Piece>& pieces, std::size_t i) {
  const auto& text = pieces[i].text;
  if (text.size() > 3 || !is_digits(text)) return std::nullopt;
  if (i + 1 < pieces.size() && pieces[i + 1].glued && (pieces[i + 1].text == "bit" || pieces[i + 1].text == "k"))
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(text));
}

bool beside_bpm(const std::vector<Piece>& pieces, std::size_t i) {
  return (i > 0 && pieces[i - 1].text == "bpm") || (i + 1 < pieces.size() && pieces[i + 1].text == "bpm");
}

std::optional<BpmToken> find_bpm(const std::vector<Piece>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto value = number_candidate(pieces, i);
    if (!value) continue;
    if (beside_bpm(pieces, i)) return BpmToken{static_cast<float>(*value), true};
    if (*value < 60 || *value > 200) continue;
    // A plausible tempo, unless a later number is marked as the tempo.
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      const auto later = number_candidate(pieces, j);
      if (later && beside_bpm(pieces, j)) return BpmToken{static_cast<float>(*later), true};
    }
    return BpmToken{static_cast<float>(*value), false};
  }
  return std::nullopt;
}

std::optional<KeyToken> parse_key(std::string_view piece) {
  if (piece.empty() || piece == "b") return std::nullopt;
  static constexpr std::array<int, 7> kRoots{9, 11, 0, 2, 4, 5, 7};  // a to g
  const char letter = piece[0];
  if (letter < 'a' || letter > 'g') return std::nullopt;
  int root = kRoots[static_cast<std::size_t>(letter - 'a')];
  if (piece.size() == 1) return KeyToken{static_cast<std::uint8_t>(root), KeyMode::unstated};

  std::string_view rest = piece.substr(1);
  int accidental = 0;
  if (rest.starts_with("#")) {
    accidental = 1, rest.remove_prefix(1);
  } else if (rest.size() >= 5 && rest.starts_with("sharp")) {
    accidental = 1, rest.remove_prefix(5);
  } else if (rest.starts_with("s")) {
    accidental = 1, rest.remove_prefix(1);
  } else if (rest.size() >= 4 && rest.starts_with("flat")) {
    accidental = -1, rest.remove_prefix(4);
  } else if (rest.starts_with("b")) {
    accidental = -1, rest.remove_prefix(1);
  }
  if (rest.size() > 5) return std::nullopt;
  KeyMode mode;
  if (rest.empty()) mode = KeyMode::unstated;
  else if (rest == "m" || rest == "min" || rest == "minor") mode = KeyMode::minor;
  else if (rest == "maj" || rest == "major") mode = KeyMode::major;
  else return std::nullopt;
  return KeyToken{static_cast<std::uint8_t>((root + accidental + 12) % 12), mode};
}

std::optional<KeyToken> find_key(const std::vector<Piece>& pieces) {
  for (const auto& piece : pieces)
    if (auto key = parse_key(piece.text)) return key;
  return std::nullopt;
}

bool one_shot_pair(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "one" && (words[i + 1] == "shot" || words[i + 1] == "shots")) return true;
  return false;
}

}  // namespace

std::vector<std::string> dedup_preserve_order(const std::vector<Piece>& pieces) {
  std::vector<std::string> out;
  out.reserve(pieces.size());
  // A name or a few folders hold a handful of pieces: looking back over the
  // ones kept costs less than a set of them.
  if (pieces.size() <= 32) {
    for (const auto& piece : pieces)
      if (std::find(out.begin(), out.end(), piece.text) == out.end()) out.push_back(piece.text);
    return out;
  }
  std::unordered_set<std::string_view> seen;
  for (const auto& piece : pieces)
    if (seen.insert(piece.text).second) out.push_back(piece.text);
  return out;
}

std::vector<Hit> collect_hits(const std::vector<std::string>& words, float factor) {
  std::vector<Hit> hits;
  auto add = [&](std::string_view word) {
    for (const auto* entry : lookup(word)) hits.push_back(Hit{*entry, entry->weight * factor});
  };
  for (const auto& word : words) add(word);
  std::string pair;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    pair.assign(words[i]).append(words[i + 1]);
    add(pair);
  }
  return hits;
}

bool scan_loop_word(const std::vector<std::string>& words, const std::vector<std::string>& folder_words) {
  auto has = [](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [](const std::string& w) { return w == "loop" || w == "loops"; });
  };
  return has(words) || has(folder_words);
}

bool scan_one_shot_word(const std::vector<std::string>& words, const std::vector<std::string>& folder_words) {
  auto has = [](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [](const std::string& w) { return w == "oneshot" || w == "oneshots"; });
  };
  return has(words) || has(folder_words) || one_shot_pair(words) || one_shot_pair(folder_words);
}

// The reading before it gave "1"; "2" reads an open hat that the name writes
// apart from its hat word, or joined to it as in "openhihat"; "3" reads a hat
// filed open by its folders, "Hats/Open/Hat 03.wav".
std::string_view reading_identity() { return "3"; }

Tokenised tokenise(std::string_view name, const std::vector<std::string>& folders) {
  Tokenised out;
  const std::string_view stem = without_audio_extension(name);
  const auto pieces = split_all(stem);
  const std::string sharp = sharp_copy(stem);

  std::vector<Piece> folder_pieces;
  for (const auto& folder : folders) {
    auto more = split_all(folder);
    std::move(more.begin(), more.end(), std::back_inserter(folder_pieces));
  }
  out.words = dedup_preserve_order(pieces);
  out.folder_words = dedup_preserve_order(folder_pieces);

  // The name's hits, then the folders'; a repeat of a word, kind and target
  // folds into the first, which keeps the larger weight.
  auto hits = collect_hits(out.words, 1.0f);
  add_joined_open_hats(out.words, 1.0f, hits);
  auto folder_hits = collect_hits(out.folder_words, 0.8f);
  add_joined_open_hats(out.folder_words, 0.8f, folder_hits);
  std::move(folder_hits.begin(), folder_hits.end(), std::back_inserter(hits));
  for (auto& hit : hits) {
    auto same = [&](const Hit& h) {
      return h.entry.word == hit.entry.word && h.entry.kind == hit.entry.kind && h.entry.target == hit.entry.target;
    };
    const auto earlier = std::find_if(out.hits.begin(), out.hits.end(), same);
    if (earlier == out.hits.end())
      out.hits.push_back(hit);
    else
      earlier->weight = std::max(earlier->weight, hit.weight);
  }

  // "Hihat Open" holds the closed hat's "hihat" and no word of the open one:
  // a hat that the name says is open is open, at the weight its hat word
  // earned.
  if (std::any_of(out.hits.begin(), out.hits.end(), plain_closed_hat) &&
      hat_played(out.words, folders) == HatPlayed::open) {
    for (auto& hit : out.hits)
      if (plain_closed_hat(hit)) hit.entry.target = "hi_hat_open";
  }

  // A drum named beside "808" means the drum machine, not the 808 bass; a
  // drum folder alone does not overrule a name that says 808 itself.
  const auto any_drum = [](const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(), [](const std::string& w) { return names_a_drum_type(w); });
  };
  const bool name_drum = any_drum(out.words);
  const bool folder_drum = any_drum(out.folder_words);
  bool name_says_808 = std::any_of(out.words.begin(), out.words.end(), [](const std::string& w) { return names_an_eight_oh_eight(w); });
  std::string pair;
  for (std::size_t i = 0; !name_says_808 && i + 1 < out.words.size(); ++i)
    name_says_808 = names_an_eight_oh_eight(pair.assign(out.words[i]).append(out.words[i + 1]));
  if (name_drum || (folder_drum && !name_says_808)) {
    std::erase_if(out.hits, [](const Hit& h) { return h.entry.kind == HintKind::type && h.entry.target == "eight_oh_eight"; });
  }

  out.bpm = find_bpm(pieces);
  out.key = sharp.empty() ? find_key(pieces) : find_key(split_all(sharp));
  out.loop_word = scan_loop_word(out.words, out.folder_words);
  out.one_shot_word = scan_one_shot_word(out.words, out.folder_words);
  return out;
}

}  // namespace sample_analysis::tokens
