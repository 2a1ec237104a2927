/*
 * Finds which projects an exported audio file may have come from, and gathers the evidence for
 * each pairing. The build step loads projects, set files, track names, sample uses, linked bounces
 * and session logs into lookup tables, in which a project is known by its position in the projects
 * list. Candidate search then collects projects from several kinds of evidence up to a cap, and
 * scoring turns the facts about each pair into signals for the model. Once built, the queries only
 * read the index and do not return to the database.
 */
#include "library/bounce_match/index.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/store/library.hpp"
#include "store/sql_util.hpp"
#include "moments.hpp"

namespace library::bounce_match::index {
namespace {

namespace fs = std::filesystem;
using Parts = std::vector<std::string_view>;

// Serves as the closing time of a log interval that never ended, and as the starting value when
// looking for the nearest interval.
constexpr double infinity = std::numeric_limits<double>::infinity();

bool plain(std::string_view part) { return part != "/" && part != "." && part != ".."; }

// The key of a folder given by its components: equal keys, equal folders.
std::string key_of(std::span<const std::string_view> parts) {
  // Every component is followed by a NUL, which cannot occur in a path, so the folders a, bc and
  // ab, c get different keys although their letters run together the same way.
  std::string key;
  for (auto p : parts) {
    key.append(p);
    key.push_back('\0');
  }
  return key;
}

// The text of a folder given by its components, as a path would print it.
std::string text_of(std::span<const std::string_view> parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The root component already is a slash, so none is added after it: the parts /, music, song
    // give /music/song and not //music/song.
    if (i > 0 && !(i == 1 && parts[0] == "/")) out.push_back('/');
    out.append(parts[i]);
  }
  return common::text::lossy_utf8(out);
}

// Column readers: a NULL where a value is required, or a value of another
// type, fails the build like any other database error.
[[noreturn]] void wrong_type(const SQLite::Column& c, const char* wanted) {
  throw std::runtime_error(std::string("column \"") + c.getName() + "\" does not hold " + wanted);
}
std::int64_t req_int(const SQLite::Column& c) {
  if (!c.isInteger()) wrong_type(c, "an integer");
  return c.getInt64();
}
std::optional<std::int64_t> opt_int(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return req_int(c);
}
std::optional<double> opt_real(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  // SQLite may hold a whole number as an integer even where a real is expected, so a tempo of 120
  // is accepted and read as 120.0.
  if (!c.isInteger() && !c.isFloat()) wrong_type(c, "a number");
  return c.getDouble();
}
std::string req_text(const SQLite::Column& c) {
  if (!c.isText()) wrong_type(c, "text");
  return c.getString();
}
std::optional<std::string> opt_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return req_text(c);
}

// Parses a complete decimal number, ignoring surrounding blanks. Anything left over after the
// number, as in 4x, makes it fail.
std::optional<double> decimal(std::string_view s) {
  s = common::text::trim_view(s);
  // from_chars does not accept a leading plus, so it is removed by hand. A second sign is refused
  // here, because +-3 would otherwise be read as -3.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Quarter notes per bar from "7/8": numerator × 4 / denominator.
std::optional<double> beats_per_bar(const std::optional<std::string>& signature) {
  if (!signature) return std::nullopt;
  const auto slash = signature->find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto num = decimal(std::string_view(*signature).substr(0, slash));
  const auto den = decimal(std::string_view(*signature).substr(slash + 1));
  // Written as a negated comparison so that NaN, which from_chars can produce, is refused together
  // with zero and negatives. A signature of 6/8 passes and gives 3.0.
  if (!num || !den || !(*num > 0.0) || !(*den > 0.0)) return std::nullopt;
  return *num * 4.0 / *den;
}

// The last component of a root as a folder name; none for "/" and "..".
std::optional<std::string> last_name(const std::string& root) {
  const auto parts = common::paths::components(root);
  if (parts.empty() || !plain(parts.back())) return std::nullopt;
  return common::text::lossy_utf8(parts.back());
}

// The main set's file name without its last extension: Song.v2.als gives Song.v2. A missing or
// empty name gives none, and the project is then named by its folder alone.
std::optional<std::string> set_stem(const std::optional<std::string>& main_set) {
  if (!main_set) return std::nullopt;
  const auto stem = fs::path(*main_set).stem();
  if (stem.empty()) return std::nullopt;
  return common::text::lossy_utf8(stem.native());
}

// Compared exactly against lower-cased text, so entries have to be in lower case, with singular
// and plural listed separately.
constexpr std::string_view export_words[] = {"mix",    "print",   "mixes",   "stems",   "bounce",
                                             "export", "render",  "prints",  "master",  "bounces",
                                             "exports", "renders", "mixdown", "masters", "mixdowns"};

bool export_word(std::string_view w) {
  return std::find(std::begin(export_words), std::end(export_words), w) != std::end(export_words);
}

// Matches these folder names exactly, including case.
bool project_subfolder(std::string_view part) {
  return part == "Backup" || part == "Samples" || part == "Ableton Project Info";
}

// Takes projects into the candidate list: no repeats, at most `cap`.
struct Taker {
  CandidateList list;
  std::unordered_set<ProjectNumber> seen;

  void take(ProjectNumber p) {
    // Tested before the cap, so that meeting a known project again does not mark a full list as
    // cut short. Since later arrivals are turned away once the list is full, the order of the take
    // calls is the order of priority.
    if (seen.contains(p)) return;
    if (list.projects.size() >= cap) {
      list.capped = true;
      return;
    }
    seen.insert(p);
    list.projects.push_back(p);
  }
};

}  // namespace

// True when the whole name, or its last word, is an export word. "Song 2 - Bounces" qualifies
// through "bounces", while "Mix notes" does not, because its last word is "notes".
bool is_export_folder(std::string_view name) {
  const std::string text = common::text::to_lower(common::text::trim(name));
  if (export_word(text)) return true;
  std::string_view last;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = common::text::next_code_point(text, pos);
    if (!common::text::is_alphanumeric(c)) {
      // Two separators in a row leave an empty run, which must not replace the last real word;
      // "Mixes !!" still ends in "mixes".
      if (at > word_start) last = std::string_view(text).substr(word_start, at - word_start);
      word_start = pos;
    }
  }
  // A name ending in a letter or digit has no separator to close its final word, so it is picked
  // up here.
  if (text.size() > word_start) last = std::string_view(text).substr(word_start);
  return !last.empty() && export_word(last);
}

// Tokens of the two folders closest above the file, nearest first, not counting the root itself.
// For root /a and file /a/x/y/z/f.wav these are z and y. A file outside the root gives none.
std::vector<names::NameTokens> folders_between(const fs::path& file, const fs::path& root) {
  const auto rest = common::paths::strip_prefix(file, root);
  if (!rest) return {};
  const std::string native = rest->native();
  const auto parts = common::paths::components(native);
  std::vector<std::string_view> folders;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (plain(parts[i])) folders.push_back(parts[i]);
  std::vector<names::NameTokens> out;
  // A folder whose name yields no words is left out of the result but still uses up one of the two
  // places.
  for (std::size_t k = 0; k < 2 && k < folders.size(); ++k) {
    auto tokens = names::folder(common::text::lossy_utf8(folders[folders.size() - 1 - k]));
    if (!tokens.words.empty()) out.push_back(std::move(tokens));
  }
  return out;
}

// Lookups have to build their key from the same components as the build step does, or
// parent_counts will not match.
std::string Index::folder_key(const fs::path& folder) {
  const std::string native = folder.native();
  return key_of(common::paths::components(native));
}

// How many projects sit directly in this folder; an unknown folder counts as 0.
std::uint32_t Index::parent_count(const fs::path& folder) const {
  const auto it = parent_counts.find(folder_key(folder));
  return it == parent_counts.end() ? 0 : it->second;
}

// Shifts a moment by the offset in force at that moment, so it can be compared with the log
// intervals. Without an offset function the time is used unshifted.
double Index::local(std::int64_t t) const {
  return static_cast<double>(moments::add(t, utc_offset ? utc_offset(t) : 0));
}

std::optional<ProjectNumber> Index::project_of(std::string_view root) const {
  const auto it = roots.find(root);
  if (it == roots.end()) return std::nullopt;
  return static_cast<ProjectNumber>(it->second);
}

// Tries ever shorter prefixes, so the innermost project wins when one lies inside another. The
// last component, the file itself, is never tried: for /a/b/c.wav the order is /a/b, /a, /.
std::optional<ProjectNumber> Index::project_under(std::string_view path_text) const {
  const std::string native(path_text);
  const auto parts = common::paths::components(native);
  for (std::size_t n = parts.size(); n-- > 1;) {
    if (auto p = project_of(text_of(std::span(parts).first(n)))) return p;
  }
  return std::nullopt;
}

std::optional<ProjectNumber> Index::container(const fs::path& path) const {
  if (roots.empty()) return std::nullopt;
  return project_under(path.native());
}

// Projects already linked to a bounce with the same size and head hash and a modification time
// within same_audio_seconds. A project can appear more than once if several such bounces belong to
// it, so callers have to tolerate repeats.
std::vector<ProjectNumber> Index::identity_hits(const FileRef& file) const {
  std::vector<ProjectNumber> out;
  const auto it = identity_refs.find(AudioKey{file.size, file.head_hash});
  if (it == identity_refs.end()) return out;
  for (const auto& [project, mtime] : it->second) {
    if (moments::distance(mtime, file.mtime) <= static_cast<std::uint64_t>(same_audio_seconds))
      out.push_back(project);
  }
  return out;
}

// Classifies where a file lies in relation to one project. Lying inside some project settles it
// first; only a file outside all of them can count as beside this one.
FilePlace Index::place(ProjectNumber project, const fs::path& path) const {
  if (project >= projects.size()) return FilePlace::Elsewhere;
  const std::string& root = projects[project].root;
  const auto holder = container(path);
  if (holder && *holder != project) return FilePlace::OtherProject;
  if (holder) {
    const fs::path rest = common::paths::strip_prefix(path, fs::path(root)).value_or(path);
    const std::string native = rest.native();
    // One matching component at any depth below the root is enough.
    for (auto part : common::paths::components(native))
      if (plain(part) && project_subfolder(part)) return FilePlace::ProjectSubfolder;
    return FilePlace::Inside;
  }
  const auto root_parts = common::paths::components(root);
  // A root without a parent folder cannot have anything beside it.
  if (root_parts.size() < 2 || parent_counts.empty()) return FilePlace::Elsewhere;
  const auto parent = std::span(root_parts).first(root_parts.size() - 1);
  const auto count = parent_counts.find(key_of(parent));
  // With two or more projects in the parent folder, an export folder there could belong to any of
  // them, so it counts for none.
  if (count == parent_counts.end() || count->second != 1) return FilePlace::Elsewhere;
  const std::string native = path.native();
  const auto parts = common::paths::components(native);
  // The path needs the parent, one folder and a file name at least. For a project at /m/Song the
  // parent has 2 components, and /m/Bounces/a.wav has just the 4 required.
  if (parts.size() < parent.size() + 2 || !std::equal(parent.begin(), parent.end(), parts.begin()))
    return FilePlace::Elsewhere;
  const std::string_view first = parts[parent.size()];
  if (!plain(first)) return FilePlace::Elsewhere;
  return is_export_folder(common::text::lossy_utf8(first)) ? FilePlace::Beside : FilePlace::Elsewhere;
}

// True only when a log covers the moment and no document was open in it. A time outside every log
// proves nothing and gives false. Intervals include their opening and exclude their closing.
bool Index::live_closed(std::int64_t export_time) const {
  const double x = local(export_time);
  const auto inside = [x](const LogInterval& i) { return i.opening <= x && x < i.closing; };
  return std::any_of(log_spans.begin(), log_spans.end(), inside) &&
         std::none_of(document_intervals.begin(), document_intervals.end(), inside);
}

PairFacts Index::pair(ProjectNumber project, std::int64_t export_time, std::span<const FileRef> files) const {
  PairFacts out;
  if (project >= projects.size()) return out;
  // Taking the maximum relies on the declared order of FilePlace: a later value beats an earlier
  // one when the files disagree.
  for (const auto& f : files) out.file_place = std::max(out.file_place, place(project, f.path));
  for (const auto& f : files) {
    const auto hits = identity_hits(f);
    if (std::find(hits.begin(), hits.end(), project) != hits.end()) {
      out.same_audio = true;
      break;
    }
  }
  for (const auto& f : files) {
    const auto it = sample_projects.find(f.path.native());
    if (it != sample_projects.end() && std::find(it->second.begin(), it->second.end(), project) != it->second.end()) {
      out.sample_use = true;
      break;
    }
  }
  const double v = local(export_time);
  const auto& own = intervals_of_[project];
  // Within an interval the answer is final, 0 minutes and open. Otherwise the gap to the nearest
  // interval counts, provided it is at most window_seconds: 150 seconds is 2.5 minutes and rounds
  // to 3. A moment exactly at a closing has a gap of 0 but is not open.
  double nearest = infinity;
  for (const auto& i : own) {
    if (i.opening <= v && v < i.closing) {
      out.open_in_log = true;
      out.log_minutes = 0;
      return out;
    }
    nearest = std::min(nearest, v < i.opening ? i.opening - v : v - i.closing);
  }
  if (!own.empty() && nearest <= static_cast<double>(window_seconds))
    out.log_minutes = static_cast<std::int64_t>(std::round(nearest / 60.0));
  return out;
}

// Collects candidates from one kind of evidence after another: same audio, location, logs, words,
// saves. Because the list is capped, moving a step changes which projects survive in a crowded
// library.
CandidateList Index::candidates_capped(const BounceFacts& bounce, std::span<const FileRef> files) const {
  Taker taker;

  for (const auto& f : files)
    for (ProjectNumber p : identity_hits(f)) taker.take(p);

  for (const auto& f : files) {
    if (auto p = container(f.path)) taker.take(*p);
    if (parent_counts.empty()) continue;
    const std::string native = f.path.native();
    const auto parts = common::paths::components(native);
    // D1, D2 and D3: the three folders above the file, nearest first.
    for (std::size_t d = 1; d <= 3 && d < parts.size(); ++d) {
      const std::size_t folder_len = parts.size() - d;
      // No folder is left that has a parent, and going further up cannot change that.
      if (folder_len < 2) break;
      // The project would sit in the parent of the export folder. For /m/Bounces/take/a.wav the
      // first step looks at take inside /m/Bounces, the second at Bounces inside /m, where a
      // single project at /m/Song is then taken.
      const auto parent = std::span(parts).first(folder_len - 1);
      const std::string key = key_of(parent);
      const auto count = parent_counts.find(key);
      if (count == parent_counts.end() || count->second != 1) continue;
      if (!is_export_folder(common::text::lossy_utf8(parts[folder_len - 1]))) continue;
      const auto beside = parent_projects_.find(key);
      if (beside != parent_projects_.end())
        for (ProjectNumber p : beside->second) taker.take(p);
    }
  }

  const std::int64_t t = bounce.at;
  const double x = local(t);
  const double window = static_cast<double>(window_seconds);
  for (const auto& i : project_intervals)
    if (i.opening - window <= x && x < i.closing + window) taker.take(i.project);

  // The words are views into the bounce's own token sets, which outlive this call.
  struct Lookup {
    std::string_view word;
    float weight;
  };
  std::vector<Lookup> lookups;
  const auto collect = [&](const std::vector<names::NameTokens>& sets) {
    for (const auto& set : sets)
      for (const auto& w : set.words) {
        if (!word_projects.contains(w)) continue;
        const float weight = idf.weight(w);
        // Words weighing less than the median are not looked up, which keeps them from filling the
        // list.
        if (weight >= idf.median()) lookups.push_back({w, weight});
      }
  };
  collect(bounce.name_sets);
  collect(bounce.folder_sets);
  // Heaviest words first. Equal words weigh the same, so the second sort key puts repeats next to
  // each other, which the skip in the loop below depends on.
  std::sort(lookups.begin(), lookups.end(), [](const Lookup& a, const Lookup& b) {
    const auto by_weight = std::strong_order(b.weight, a.weight);
    if (by_weight != 0) return by_weight < 0;
    return a.word < b.word;
  });
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    if (i > 0 && lookups[i].word == lookups[i - 1].word) continue;
    // The lookup cannot fail, as collect only kept words present in this table.
    for (ProjectNumber p : word_projects.find(lookups[i].word)->second) taker.take(p);
  }

  // Pairs order by moment and then by project, so the smallest and largest project numbers make
  // both ends of the window inclusive. This needs save_moments to be sorted, which the build step
  // sees to.
  const auto lo = std::lower_bound(save_moments.begin(), save_moments.end(),
                                   std::pair{moments::add(t, -window_seconds), ProjectNumber{0}});
  const auto hi = std::upper_bound(save_moments.begin(), save_moments.end(),
                                   std::pair{moments::add(t, window_seconds), std::numeric_limits<ProjectNumber>::max()});
  std::vector<std::pair<std::uint64_t, ProjectNumber>> near;
  for (auto it = lo; it < hi; ++it) {
    near.emplace_back(moments::distance(it->first, t), it->second);
  }
  // Nearest save first, so that the closest ones get the places still free; equal distances go by
  // project number.
  std::sort(near.begin(), near.end());
  for (const auto& [d, p] : near) taker.take(p);

  return std::move(taker.list);
}

// Scores every candidate that has at least one signal, in the order found rather than by score.
// Rejected roots are dropped after the cap was applied, so they still take up a place in the list.
ScoredCandidates Index::score_capped(const BounceFacts& bounce, std::span<const FileRef> files,
                                     const score::Model& model, const score::Roots& rejected) const {
  // Depends only on the export time, so it is worked out once for all candidates.
  const bool closed = live_closed(bounce.at);
  auto list = candidates_capped(bounce, files);
  ScoredCandidates out;
  out.capped = list.capped;
  for (ProjectNumber p : list.projects) {
    const ProjectFacts& facts = projects[p];
    if (rejected.contains(facts.root)) continue;
    const auto signals = signals::compute(bounce, facts, pair(p, bounce.at, files), closed, idf);
    if (signals.empty()) continue;
    out.scored.push_back({facts.root, score::score(signals, model)});
  }
  return out;
}

// Scores one given project without the candidate search. Unlike the listing above it always
// returns a score, from an empty signal set if nothing speaks for the pair or the number is out of
// range.
score::Scored Index::score_one(const BounceFacts& bounce, std::span<const FileRef> files, ProjectNumber project,
                               const score::Model& model) const {
  if (project >= projects.size()) return score::score({}, model);
  const auto signals =
      signals::compute(bounce, projects[project], pair(project, bounce.at, files), live_closed(bounce.at), idf);
  return score::score(signals, model);
}

namespace {

// A project's row id to its number in the index.
using ProjectNumbers = std::unordered_map<std::int64_t, ProjectNumber>;

void read_project_rows(SQLite::Database& db, Index& index, ProjectNumbers& number_of) {
  SQLite::Statement q(db,
                      "SELECT id, root_path, name, main_set_path, tempo, tempo_automated, time_signature, "
                      "length_seconds, creation_date FROM projects ORDER BY id");
  while (q.executeStep()) {
    const std::int64_t id = req_int(q.getColumn(0));
    ProjectFacts f;
    f.root = req_text(q.getColumn(1));
    std::string name = req_text(q.getColumn(2));
    const auto main_set = opt_text(q.getColumn(3));
    f.tempo = opt_real(q.getColumn(4));
    f.tempo_automated = req_int(q.getColumn(5)) != 0;
    f.beats_per_bar = beats_per_bar(opt_text(q.getColumn(6)));
    f.length_seconds = opt_real(q.getColumn(7));
    const auto created = opt_int(q.getColumn(8));
    // Zero and negative dates are treated as unknown.
    if (created && *created > 0) f.creation_date = created;
    const std::string folder = last_name(f.root).value_or(name);
    const auto stem = set_stem(main_set);
    f.tokens = names::set_side(stem ? std::optional<std::string_view>(*stem) : std::nullopt, folder);
    // Has to come before the push_back: the current size is the number the new project is about to
    // get.
    number_of.emplace(id, static_cast<ProjectNumber>(index.projects.size()));
    index.projects.push_back(std::move(f));
  }
}

// Each project's save moments, and the project of every set file's path.
void read_set_file_rows(SQLite::Database& db, Index& index, const ProjectNumbers& number_of,
                        TextMap<ProjectNumber>& set_file_project) {
  std::vector<std::vector<signals::SetFileTimes>> set_files(index.projects.size());
  {
    SQLite::Statement q(db, "SELECT project_id, path, mtime, backup_stamp FROM set_files ORDER BY id");
    while (q.executeStep()) {
      const std::int64_t id = req_int(q.getColumn(0));
      std::string path = req_text(q.getColumn(1));
      signals::SetFileTimes times{opt_int(q.getColumn(2)), opt_text(q.getColumn(3))};
      // Rows of a project that was not loaded are ignored, but their columns have been checked by
      // then, so a wrong type still fails the build.
      const auto it = number_of.find(id);
      if (it == number_of.end()) continue;
      set_files[it->second].push_back(std::move(times));
      // If two rows share a path, the one with the lower id keeps it, since emplace does not
      // overwrite.
      set_file_project.emplace(std::move(path), it->second);
    }
  }
  // Uses the offset function, which must already be set on the index.
  for (std::size_t p = 0; p < index.projects.size(); ++p)
    index.projects[p].save_moments = signals::SaveMoments::from_set_files(set_files[p], index.utc_offset);
}

void read_track_name_rows(SQLite::Database& db, Index& index, const ProjectNumbers& number_of) {
  // A set per project, so ten tracks called Kick in one project count as one. The tally below
  // therefore counts projects, not tracks.
  std::vector<std::set<std::vector<std::string>>> lists(index.projects.size());
  TextMap<std::vector<std::string>> words_of_name;
  SQLite::Statement q(db, "SELECT project_id, name FROM tracks");
  while (q.executeStep()) {
    const std::int64_t id = req_int(q.getColumn(0));
    const std::string name = req_text(q.getColumn(1));
    const auto it = number_of.find(id);
    if (it == number_of.end()) continue;
    // Track names repeat across a library ("Kick", "Audio 1"): tokenise each text once.
    auto known = words_of_name.find(name);
    if (known == words_of_name.end()) known = words_of_name.emplace(name, names::normalise(name).words).first;
    if (!known->second.empty()) lists[it->second].insert(known->second);
  }
  std::map<std::vector<std::string>, std::uint32_t> counts;
  for (const auto& own : lists)
    for (const auto& words : own) ++counts[words];
  // A name is common once a twentieth of the projects have it, but never with fewer than three:
  // 200 projects give 10, while 40 would give 2 and are raised to 3.
  const std::uint32_t common_at = std::max<std::uint32_t>(static_cast<std::uint32_t>(index.projects.size() / 20), 3);
  for (std::size_t p = 0; p < lists.size(); ++p)
    for (const auto& words : lists[p])
      index.projects[p].track_names.push_back({{words, std::nullopt}, counts[words] >= common_at});
}

void read_sample_use_rows(SQLite::Database& db, Index& index, const ProjectNumbers& number_of) {
  SQLite::Statement q(db,
                      "SELECT DISTINCT s.resolved_path, u.project_id FROM sample_uses u "
                      "JOIN samples s ON s.id = u.sample_id WHERE s.resolved_path IS NOT NULL");
  while (q.executeStep()) {
    std::string path = req_text(q.getColumn(0));
    const std::int64_t id = req_int(q.getColumn(1));
    const auto it = number_of.find(id);
    if (it == number_of.end()) continue;
    index.sample_projects[std::move(path)].push_back(it->second);
  }
}

void read_linked_bounce_rows(SQLite::Database& db, Index& index) {
  SQLite::Statement q(db,
                      "SELECT size, head_hash, project_root, mtime FROM bounces "
                      "WHERE project_root IS NOT NULL AND state <> 'dismissed' ORDER BY id");
  while (q.executeStep()) {
    const std::int64_t size = req_int(q.getColumn(0));
    std::string hash = req_text(q.getColumn(1));
    const std::string root = req_text(q.getColumn(2));
    const std::int64_t mtime = req_int(q.getColumn(3));
    // Looks the root up in index.roots, so that table must be filled before this runs. Bounces
    // linked to a root that is not a loaded project are skipped.
    const auto p = index.project_of(root);
    if (!p) continue;
    auto& refs = index.identity_refs[AudioKey{size, std::move(hash)}];
    const std::pair<ProjectNumber, std::int64_t> ref{*p, mtime};
    // Only an exact repeat of project and time is dropped; differing times are kept, since
    // identity_hits tests each one.
    if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.push_back(ref);
  }
}

// Weights come from the words of all projects together, so every project row must have been read
// first.
void weigh_words(Index& index) {
  std::vector<names::NameTokens> all;
  all.reserve(index.projects.size());
  for (const auto& f : index.projects) all.push_back(f.tokens);
  index.idf = names::Idf::from_projects(all);
}

}  // namespace

std::expected<Index, LibraryError> Index::build(Library& lib, std::span<const als_core::live_log::Timeline> logs,
                                                signals::LocalOffset utc_offset) {
  Index index;
  // Set before anything is read, because the save moments are derived with it.
  index.utc_offset = std::move(utc_offset);
  ProjectNumbers number_of;
  TextMap<ProjectNumber> set_file_project;

  auto read = detail::guarded([&]() -> std::expected<void, LibraryError> {
    auto& db = lib.conn();
    read_project_rows(db, index, number_of);
    read_set_file_rows(db, index, number_of, set_file_project);
    read_track_name_rows(db, index, number_of);
    weigh_words(index);

    for (std::size_t i = 0; i < index.projects.size(); ++i) {
      const auto p = static_cast<ProjectNumber>(i);
      const ProjectFacts& f = index.projects[i];
      // The first project keeps a root that occurs twice.
      index.roots.emplace(f.root, i);
      for (const auto& w : f.tokens.words) index.word_projects[w].push_back(p);
      for (std::int64_t m : f.save_moments.moments) index.save_moments.emplace_back(m, p);
      const auto parts = common::paths::components(f.root);
      // A root of one component has no parent folder and is left out of both tables, which must
      // stay in step with each other.
      if (parts.size() >= 2) {
        const std::string key = key_of(std::span(parts).first(parts.size() - 1));
        ++index.parent_counts[key];
        index.parent_projects_[key].push_back(p);
      }
    }
    // The binary searches for saves near an export depend on this order.
    std::sort(index.save_moments.begin(), index.save_moments.end());

    read_sample_use_rows(db, index, number_of);
    read_linked_bounce_rows(db, index);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  // Sized even when there are no logs, because pair indexes it by project number without a check.
  index.intervals_of_.resize(index.projects.size());
  for (const auto& timeline : logs) {
    const auto intervals = timeline.all_intervals();
    if (intervals.empty()) continue;
    // Reaches from the first opening to the last closing, so gaps between documents are covered as
    // well; in those gaps live_closed can answer true. This assumes the intervals come in time
    // order.
    index.log_spans.push_back({intervals.front().opened_at, intervals.back().closed_at.value_or(infinity)});
    for (const auto& i : intervals) {
      const LogInterval span{i.opened_at, i.closed_at.value_or(infinity)};
      // Recorded for every document, whether or not it leads to a project, so that work on an
      // unknown set is not mistaken for no document being open.
      index.document_intervals.push_back(span);
      const auto* set = std::get_if<als_core::live_log::Doc::Set>(&i.doc.value);
      if (set == nullptr) continue;
      const std::string text = common::paths::to_text(set->path);
      std::optional<ProjectNumber> p;
      // An exact match on a known set file comes first; only then does the folder containing the
      // set decide. A set matching neither adds nothing to any project.
      if (const auto it = set_file_project.find(text); it != set_file_project.end()) p = it->second;
      if (!p) p = index.container(set->path);
      if (!p) continue;
      index.project_intervals.push_back({span.opening, span.closing, *p});
      index.intervals_of_[*p].push_back(span);
    }
  }
  return index;
}

}  // namespace library::bounce_match::index
