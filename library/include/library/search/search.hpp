#pragma once
// The search box: projects, plug-ins, samples, presets and playlists found by
// full-text prefix terms (playlists by LIKE only), topped up by LIKE when a kind
// has few candidates, scored against the typed words, one group per kind.

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/store/library.hpp"

namespace library::search {

enum class SearchKind { project, plugin, sample, preset, playlist };
std::string_view kind_name(SearchKind kind);

struct Candidate {
  std::string title;
  std::string subtitle;
  std::string match_text;
  std::optional<std::string> detail;
  std::optional<std::string> reveal_path;
  std::int64_t id = 0;
  std::int64_t uses = 0;
  bool edited_default = false;
  bool starred = false;
};

struct SearchHit {
  std::string title;
  std::string subtitle;
  std::optional<std::string> detail;
  std::optional<std::string> reveal_path;
  std::int64_t id = 0;
  std::int64_t score = 0;
  bool edited_default = false;
  SearchKind kind = SearchKind::project;
};

struct SearchGroup {
  std::vector<SearchHit> hits;
  std::int64_t total = 0;
  SearchKind kind = SearchKind::project;
};

Result<std::vector<SearchGroup>> search_within(Library& lib, std::string_view text, std::uint64_t per_group);
// One kind's group as `search_within` builds it (candidates, top-up, scores,
// total); nothing when the kind has no hit or the text has no word.
Result<std::optional<SearchGroup>> search_kind(Library& lib, SearchKind kind, std::string_view text,
                                               std::uint64_t per_group, bool hidden_shown);

// What a search reads of the typed text: at most this many characters (code
// points) and words; the rest is ignored. The interface's search fields hold
// no more, so only a pasted or scripted text is ever cut.
inline constexpr std::size_t kMaxTextChars = 200;
inline constexpr std::size_t kMaxWords = 32;
// The text up to those limits: cut before the first character past the
// character limit and before the first word past the word limit.
std::string_view bounded_text(std::string_view text);

// The text's words, split at Unicode white space.
std::vector<std::string> words(std::string_view text);
// Each word as a quoted prefix term ("word"*, inner quotes doubled), joined by
// blanks, a word typed twice given once (it would find the same rows); empty
// when the text has no word. User text never becomes syntax.
std::string fts_prefix_query(std::string_view text);
// "%word%" with backslash, "%" and "_" escaped by a backslash.
std::string like_pattern(std::string_view word);
// n conditions "x.<column> LIKE ?k ESCAPE '\'" joined by " AND ".
std::string like_clause(std::string_view column, std::size_t n, std::size_t first);
// " AND NOT EXISTS (... hidden project ...)" for projects while hidden ones are not shown.
std::string project_guard(SearchKind kind, bool hidden_shown);
Result<Candidate> row_to_candidate(SearchKind kind, SQLite::Statement& s);
Result<std::int64_t> total_for(Library& lib, SearchKind kind, const std::string& fts,
                               const std::vector<std::string>& likes, bool hidden_shown);

// Display texts of a hit.
std::string title_case(std::string_view text);
std::string parent_folder(std::string_view path);
std::optional<std::string> bpm_label(std::optional<double> tempo);

}  // namespace library::search
