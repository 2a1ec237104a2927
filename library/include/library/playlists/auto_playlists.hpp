#pragma once
// Curations: sample playlists whose members a rule chooses from the library
// (the most and the recently used samples, one family, one sample type, the
// samples whose family is still open), which the program creates, retires and
// refreshes after every change that can move samples between them. Their
// items are ordinary playlist items; pinned items and user exclusions survive
// every refresh.

#include <SQLiteCpp/Database.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "library/store/library.hpp"

namespace library::auto_playlists {

// One Curation that should exist.
struct AutoSpec {
  std::string auto_key;
  std::string name;

  friend bool operator==(const AutoSpec&, const AutoSpec&) = default;
};

// A Curation's rule: the most members, and for "recently_used" the window in days.
struct AutoRule {
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> days;

  // The defaults of the key, replaced by each value the stored JSON object
  // holds; text that is not such an object leaves the defaults. The result
  // always has a limit.
  static AutoRule read(std::string_view auto_key, const std::optional<std::string>& stored);
  // {"limit":…,"days":…}, absent values as null.
  std::string to_json() const;

  friend bool operator==(const AutoRule&, const AutoRule&) = default;
};

// One chosen sample.
struct Member {
  std::int64_t id = 0;
  std::string identity;
  std::string file_name;

  friend bool operator==(const Member&, const Member&) = default;
};

struct RefreshReport {
  std::uint64_t curations = 0;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;

  friend bool operator==(const RefreshReport&, const RefreshReport&) = default;
};

// A type gets its Curation once this many samples qualify for it.
inline constexpr std::int64_t kTypeThreshold = 20;
// The ranking table `refresh_all` builds once for all Curations.
inline constexpr std::string_view kRankedTable = "auto_ranked";

// The usage ranking, read on a read-only connection and a thread of its own
// while the caller's connection goes on with other work: the scan's upkeep
// starts it after the last project is written and meanwhile sets sample
// presence, makes the built-in Curations and writes the labels, none of which
// the ranking reads. Those writes are the only ones the caller may make
// before taking it: a refresh takes the rows
// only when no other connection has committed since it started (as the
// caller's connection sees it) and ranking now would give the same rows
// (ranking_holds); otherwise it ranks on the caller's connection as before.
//
// The members of each Curation and the catalogue can be read ahead too, on
// the ranking's connection and one more, each holding a ranking table made
// of the same rows: those ranked by use alone while the caller writes the
// labels, the rest once they are written, while the caller writes the
// Curations read before. The caller takes them when no other connection has
// committed and they were read in the current second, so they are the ones
// it would read itself at that moment: its
// own writes in between touch only the labels (which those ranked by use do
// not read), the type Curations the catalogue asks for, and the items and
// refresh times of Curations, which no choice of members reads.
// Whether the usage ranking at second `at` is row for row the one at
// `ranked_at`, with the library as `conn` sees it: the moment counts only
// through each project's age against the ranking's bounds, so a ranking read
// ahead still holds when the upkeep takes it a few seconds later. False on a
// clock that went back or when the library cannot be read.
bool ranking_holds(SQLite::Database& conn, std::int64_t ranked_at, std::int64_t at);

class RankingAhead {
 public:
  // One value of a ranking row, of the type SQLite gave it.
  struct Value {
    int type = 5;  // SQLITE_NULL
    std::int64_t i = 0;
    double f = 0;
  };
  static constexpr std::size_t kColumns = 5;  // sample_id, project_count, use_count, score, last_used
  using Row = std::array<Value, kColumns>;

  RankingAhead(SQLite::Database& conn, const std::filesystem::path& file);
  ~RankingAhead();
  RankingAhead(const RankingAhead&) = delete;
  RankingAhead& operator=(const RankingAhead&) = delete;

  // The rows in the ranking's own order, once the reading has ended, when the
  // caller's connection may take them now; none otherwise.
  const std::vector<Row>* take(SQLite::Database& conn);
  // Whether `take` has handed the rows over.
  bool taken() const { return taken_; }

  // Starts reading the members of these Curations (id, key) but the first, in
  // this order, through the ranking taken; nothing when it was not taken. The
  // caller chooses the first itself, on its connection that holds the pages
  // warm, while the readers start on the next.
  // `afterwards`, when given, runs once on a reader's connection after the
  // last members are read.
  void read_members(std::vector<std::pair<std::int64_t, std::string>> curations,
                    std::function<void(SQLite::Database&)> afterwards = {});
  // Starts reading the members of these Curations (id, key) after those
  // already asked for, before `read_members` lists them all: those ranked by
  // use alone while the caller still writes the labels, the built-in ones of
  // the labels once they are written. `read_members` then takes what was read
  // for the same Curations.
  void read_members_early(std::vector<std::pair<std::int64_t, std::string>> curations);
  // Starts reading the catalogue through the ranking, once the labels are
  // written and before the members of the label Curations.
  void read_catalogue_early();
  // The catalogue, once read, when the ranking was taken and the caller's
  // connection may take it now; none otherwise.
  std::optional<std::vector<AutoSpec>> catalogue(SQLite::Database& conn);
  // The members of Curation `i` of those, once read, when the caller's
  // connection may take them now; none otherwise (the caller reads them itself).
  std::optional<std::vector<Member>> members(SQLite::Database& conn, std::size_t i);
  // How many Curations' members were handed over.
  std::size_t members_taken() const { return members_taken_; }
  // Once `afterwards` has run: whether it did, and no other connection has
  // committed since the ranking began, so that the caller may take what it read.
  bool afterwards_taken(SQLite::Database& conn);

 private:
  // What one reader does on its own connection: the first reads the ranking,
  // every one then builds its ranking table and reads members.
  void serve(std::size_t reader);
  // Its steps once its ranking table is built: the catalogue when asked for,
  // the members of each Curation not yet taken, then `afterwards`.
  void serve_curations(SQLite::Database& db);
  void read_catalogue(std::unique_lock<std::mutex>& lock, SQLite::Database& db);
  void run_afterwards(std::unique_lock<std::mutex>& lock, SQLite::Database& db);
  void read_curation(SQLite::Database& db, std::size_t i, const std::pair<std::int64_t, std::string>& curation);
  void start_reader(std::size_t reader);
  bool may_take(SQLite::Database& conn, std::int64_t at);
  bool unchanged(SQLite::Database& conn);

  struct CatalogueRead {
    bool ok = false;
    std::int64_t at = 0;
    std::vector<AutoSpec> specs;
  };
  struct Read {
    bool done = false;
    bool ok = false;
    std::int64_t at = 0;  // the second the members were chosen in
    std::vector<Member> members;
  };

  std::filesystem::path file_;
  std::int64_t now_ = 0;
  std::optional<std::int64_t> version_;
  bool taken_ = false;
  std::size_t members_taken_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool ranked_ = false;  // the first reader has ended its ranking
  bool ok_ = false;      // and read every row
  std::vector<Row> rows_;
  bool stop_ = false;
  bool asked_ = false;   // the Curations are known
  bool catalogue_claimed_ = false;  // asked for once
  bool catalogue_asked_ = false;    // and not yet begun by a reader
  bool catalogue_done_ = false;
  CatalogueRead catalogue_read_;
  bool listed_ = false;  // every one of them (`read_members`), not only those ranked by use
  std::vector<std::pair<std::int64_t, std::string>> curations_;
  std::vector<Read> reads_;
  std::vector<std::size_t> slot_of_;  // where Curation i of `read_members` is in reads_
  std::size_t next_ = 0;  // the next Curation a reader takes
  std::size_t serving_ = 0;  // readers that may still read members
  std::function<void(SQLite::Database&)> afterwards_;
  bool afterwards_claimed_ = false;
  bool afterwards_done_ = false;
  bool afterwards_ran_ = false;  // to its end
  std::vector<std::thread> readers_;
};

// The nine built-in Curations, then one per sample type with enough samples.
Result<std::vector<AutoSpec>> catalogue(SQLite::Database& conn);
// The same through a ranking table (`kRankedTable` as `build_ranked` made it)
// instead of ranking inline; none ranks inline.
Result<std::vector<AutoSpec>> catalogue_from(SQLite::Database& conn, std::optional<std::string_view> ranking);
// The built-in Curations (id, key): those ranked by use alone, which read no
// label, in id order, and those of the labels, the one of the samples without
// a family first, as it reads the most.
struct BuiltIns {
  std::vector<std::pair<std::int64_t, std::string>> by_use;
  std::vector<std::pair<std::int64_t, std::string>> by_label;
};
// Creates the built-in Curations that are missing and lists them.
Result<BuiltIns> ensure_built_ins(SQLite::Database& conn);
// Creates the missing Curations of the catalogue and deletes the type
// Curations that left it (unless copied or holding exclusions). Returns
// (created, deleted).
Result<std::pair<std::uint64_t, std::uint64_t>> ensure_catalogue(SQLite::Database& conn);
Result<std::pair<std::uint64_t, std::uint64_t>> ensure_catalogue_from(SQLite::Database& conn,
                                                                      std::optional<std::string_view> ranking);
// The same for a catalogue already read.
Result<std::pair<std::uint64_t, std::uint64_t>> ensure_catalogue_of(SQLite::Database& conn,
                                                                    const std::vector<AutoSpec>& wanted);
// Refreshes every Curation in id order over one ranking; stops at the first failure.
Result<RefreshReport> refresh_all(SQLite::Database& conn);
// `ensure_catalogue` then `refresh_all`, with one ranking table built for
// both: the catalogue asks which samples are ranked at all, which the
// ranking the Curations are refreshed over answers too.
// `ahead`, when given, supplies the ranking (see RankingAhead) and whatever
// catalogue and members it read ahead, and its readers run `afterwards` once
// they have read the members; the ranking table is then built here only for
// what was not read ahead.
Result<RefreshReport> ensure_and_refresh_all(SQLite::Database& conn, RankingAhead* ahead = nullptr,
                                             std::function<void(SQLite::Database&)> afterwards = {});
Result<RefreshReport> refresh_one(SQLite::Database& conn, std::int64_t playlist_id, std::string_view auto_key);
// `ranking` names a table holding the usage ranking; without it the query ranks inline.
Result<RefreshReport> refresh_one_from(SQLite::Database& conn, std::int64_t playlist_id, std::string_view auto_key,
                                       std::optional<std::string_view> ranking);
Result<std::vector<Member>> members_from(SQLite::Database& conn, std::int64_t playlist_id, std::string_view auto_key,
                                         std::optional<std::string_view> ranking);
// Builds the ranking table of this connection (replacing one left behind),
// from `ahead`'s rows when it may take them.
Result<void> build_ranked(SQLite::Database& conn, RankingAhead* ahead = nullptr);
// Drops the ranking table of this connection, when there is one.
Result<void> drop_ranked(SQLite::Database& conn);

// The sizes and windows a user may choose.
inline constexpr std::int64_t kSizes[] = {25, 50, 100, 200, 250, 500};
inline constexpr std::int64_t kWindows[] = {30, 90, 365};

// Stores a Curation's rule and refreshes it. The size defaults to 500 for
// every key; only "recently_used" keeps a window (90 by default). A size or
// window not on offer is refused before anything is written.
Result<void> set_rule(SQLite::Database& conn, std::int64_t playlist_id, const AutoRule& rule);
// Keeps the samples of these identities out of the Curation, then refreshes
// it. Excluding from a family Curation also tells the sorter that the sample
// is not of that family. Returns the exclusions added.
Result<std::uint64_t> exclude(SQLite::Database& conn, std::int64_t playlist_id, std::span<const std::string> identities);
// Takes exclusions (and a family Curation's sorter refusals) back; no
// refresh. Returns the exclusions removed.
Result<std::uint64_t> unexclude(SQLite::Database& conn, std::int64_t playlist_id,
                                std::span<const std::string> identities);
// (identity, label) of each exclusion, newest first: the sample's file name,
// or the identity when no sample has it.
Result<std::vector<std::pair<std::string, std::string>>> exclusions(SQLite::Database& conn, std::int64_t playlist_id);
// The file names of the copies the Curation's folder still holds for samples
// that left it.
Result<std::vector<std::string>> stale_copies(Library& lib, std::int64_t playlist_id);
// Stores the renders switch, then creates, retires and refreshes every
// Curation; stops at the first failure.
Result<RefreshReport> set_include_renders(SQLite::Database& conn, bool on);

// Whether renders may join label Curations: the setting is exactly "on".
Result<bool> include_renders(SQLite::Database& conn);
// How many renders the label Curations leave out: samples that would qualify
// but for their render kind, that the user never labelled, and whose family
// ("not_sure" without one) or type has a Curation. 0 while renders are let in.
Result<std::int64_t> excluded_render_count_conn(SQLite::Database& conn);

// The sounds "Not sure yet" holds that can be heard: the one count the
// sidebar's Curation, the review, the library figures and the analysis
// coverage all show.
Result<std::int64_t> not_sure_count(SQLite::Database& conn);
// The condition on `s` (a samples row) of a sound that can be heard: on disk
// at a known path.
inline constexpr std::string_view kCanBeHeard = "s.resolved_path IS NOT NULL AND s.exists_on_disk = 1";

}  // namespace library::auto_playlists
