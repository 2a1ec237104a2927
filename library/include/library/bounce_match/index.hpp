#pragma once
// The match index: the bounce matcher's in-memory picture of every project in
// the library for one operation (a match pass, one ranked list for the link
// dialog, the features of one manual link). Built once from the library and
// Live's log timelines, then only read: candidate selection and scoring
// answer every question about projects from it, with hash lookups and
// bisections instead of queries.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "als_core/live_log.hpp"
#include "library/bounce_match/records.hpp"
#include "library/bounce_match/names.hpp"
#include "library/bounce_match/score.hpp"
#include "library/bounce_match/signals.hpp"
#include "library/store/error.hpp"

namespace library {
class Library;
}

namespace library::bounce_match {

// One distinct word list among a project's track names.
struct TrackName {
  names::NameTokens tokens;  // never carries a tempo
  bool common = false;       // the list occurs in many projects

  friend bool operator==(const TrackName&, const TrackName&) = default;
};

// The facts of one indexed project that the signals compare.
struct ProjectFacts {
  std::string root;  // the root folder path exactly as the library stores it
  names::NameTokens tokens;  // folder name and main set's stem
  std::optional<double> tempo;
  bool tempo_automated = false;
  std::optional<double> beats_per_bar;  // quarter notes per bar
  std::optional<double> length_seconds;
  std::optional<std::int64_t> creation_date;  // present only above 0
  signals::SaveMoments save_moments;
  std::vector<TrackName> track_names;  // ascending word lists

  friend bool operator==(const ProjectFacts&, const ProjectFacts&) = default;
};

}  // namespace library::bounce_match

namespace library::bounce_match::index {

// Where a file lies relative to one project; the value is the rank that picks
// the best over several files.
enum class FilePlace : std::uint8_t { OtherProject, Elsewhere, ProjectSubfolder, Beside, Inside };

// The facts of one project and one group of files.
struct PairFacts {
  std::optional<std::int64_t> log_minutes;  // to the nearest log interval of the set, within 3 h
  bool open_in_log = false;
  bool same_audio = false;
  bool sample_use = false;
  FilePlace file_place = FilePlace::Elsewhere;

  friend bool operator==(const PairFacts&, const PairFacts&) = default;
};

// One file of a bounce or export session.
struct FileRef {
  std::filesystem::path path;
  std::string head_hash;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
};

using ProjectNumber = std::uint32_t;

struct CandidateList {
  std::vector<ProjectNumber> projects;  // in the order taken, at most `cap`
  bool capped = false;                  // a further distinct project was turned away
};

struct ScoredCandidates {
  std::vector<score::Candidate> scored;  // in candidate order
  bool capped = false;
};

inline constexpr std::size_t cap = 64;
inline constexpr std::int64_t window_seconds = 10'800;
inline constexpr std::int64_t same_audio_seconds = 2;

struct LogInterval {
  double opening = 0.0;
  double closing = 0.0;  // +inf while still open
};
struct ProjectInterval {
  double opening = 0.0;
  double closing = 0.0;
  ProjectNumber project = 0;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct AudioKey {
  std::int64_t size = 0;
  std::string head_hash;
  friend bool operator==(const AudioKey&, const AudioKey&) = default;
};
struct AudioKeyHash {
  std::size_t operator()(const AudioKey& k) const {
    return std::hash<std::string>{}(k.head_hash) ^ (std::hash<std::int64_t>{}(k.size) * 0x9e3779b97f4a7c15ull);
  }
};

class Index {
 public:
  // Reads the library in five sweeps (projects, set files, tracks, sample
  // uses, linked bounces) and Live's logs; a database error ends the build.
  static std::expected<Index, LibraryError> build(Library& lib, std::span<const als_core::live_log::Timeline> logs,
                                                  signals::LocalOffset utc_offset);

  CandidateList candidates_capped(const BounceFacts& bounce, std::span<const FileRef> files) const;
  ScoredCandidates score_capped(const BounceFacts& bounce, std::span<const FileRef> files, const score::Model& model,
                                const score::Roots& rejected) const;
  score::Scored score_one(const BounceFacts& bounce, std::span<const FileRef> files, ProjectNumber project,
                          const score::Model& model) const;
  PairFacts pair(ProjectNumber project, std::int64_t export_time, std::span<const FileRef> files) const;
  std::vector<ProjectNumber> identity_hits(const FileRef& file) const;
  FilePlace place(ProjectNumber project, const std::filesystem::path& path) const;
  std::optional<ProjectNumber> container(const std::filesystem::path& path) const;
  // Live's logs cover the moment while no document was open.
  bool live_closed(std::int64_t export_time) const;
  // The project of a stored root text, compared exactly.
  std::optional<ProjectNumber> project_of(std::string_view root) const;

  std::vector<ProjectFacts> projects;
  std::vector<std::pair<std::int64_t, ProjectNumber>> save_moments;  // by moment, then number
  std::vector<ProjectInterval> project_intervals;
  std::vector<LogInterval> document_intervals;
  std::vector<LogInterval> log_spans;
  names::Idf idf;
  TextMap<std::size_t> roots;
  TextMap<std::vector<ProjectNumber>> word_projects;
  TextMap<std::vector<ProjectNumber>> sample_projects;
  std::unordered_map<AudioKey, std::vector<std::pair<ProjectNumber, std::int64_t>>, AudioKeyHash> identity_refs;
  // Folders that directly hold project roots, keyed by their components.
  TextMap<std::uint32_t> parent_counts;
  signals::LocalOffset utc_offset;

  // The key of a folder in `parent_counts`.
  static std::string folder_key(const std::filesystem::path& folder);
  std::uint32_t parent_count(const std::filesystem::path& folder) const;

 private:
  // A UTC moment on the logs' local clock.
  double local(std::int64_t t) const;
  std::optional<ProjectNumber> project_under(std::string_view path_text) const;

  // Each project's own log intervals, and the projects under each parent folder.
  std::vector<std::vector<LogInterval>> intervals_of_;
  TextMap<std::vector<ProjectNumber>> parent_projects_;
};

// Whether a folder name says it holds exports ("Bounces", "My Mixes").
bool is_export_folder(std::string_view name);
// The name tokens of the two folders nearest the file below the root, nearest
// first, those without words left out; empty when the root does not hold it.
std::vector<names::NameTokens> folders_between(const std::filesystem::path& file, const std::filesystem::path& root);

}  // namespace library::bounce_match::index
