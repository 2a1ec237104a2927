// The half of the match pass that meets the engine and the store: re-checking
// recorded bounces session by session, recording new renders batch by batch,
// and the ranked candidates and features for a link made by hand.

#include <algorithm>
#include <string>
#include <vector>

#include "store/sql_util.hpp"
#include "common/paths.hpp"
#include "library/bounce_match/pass.hpp"
#include "library/bounce_match/store.hpp"
#include "write_txn.hpp"

namespace library::bounce_match::pass {
namespace {

namespace fs = std::filesystem;
using detail::col_i64;
using detail::guarded;

// The render moment of a recorded bounce.
std::int64_t moment_of(const bounces::Bounce& b) { return export_time(b.mtime, b.exported_at); }

// The merged facts and files of recorded bounces; none when they cannot be merged.
std::optional<SessionFacts> facts_of_rows(std::span<const bounces::Bounce> rows, std::span<const fs::path> roots) {
  // The two lists run in step: the facts in members are merged into one group, while out.files
  // keeps each file's own path, hash, size and time for scoring.
  std::vector<BounceFacts> members;
  SessionFacts out;
  members.reserve(rows.size());
  for (const auto& b : rows) {
    const fs::path path(b.path);
    // The live signature is optional, so comparing with true makes an unknown one count the same
    // as a plain no.
    members.push_back(facts_of(b.file_name, path, walk_root_of(path, roots), b.duration_seconds, moment_of(b),
                               b.live_signature == true));
    out.files.push_back({path, b.head_hash, b.size, b.mtime});
  }
  auto merged = score::Group::from_members(members);
  if (!merged) return std::nullopt;
  out.facts = std::move(*merged);
  return out;
}

// Whether the user has seen anything of the bounce: asked, suggested or rejected.
Result<bool> handled_before(Library& lib, std::int64_t id) {
  // The three tests are joined with OR inside a single SELECT, so one row comes back and any one
  // of them is enough for a yes.
  return guarded([&] {
    auto s = lib.cached(
        "SELECT EXISTS (SELECT 1 FROM bounces WHERE id = ?1 AND asked_at IS NOT NULL) OR EXISTS (SELECT 1 FROM "
        "bounce_suggestions WHERE bounce_id = ?1) OR EXISTS (SELECT 1 FROM bounce_match_rejections WHERE bounce_id "
        "= ?1)");
    s->bind(1, static_cast<int64_t>(id));
    return s->executeStep() && col_i64(s->getColumn(0)) != 0;
  });
}

// Counts bounces rather than decisions: a chunk of 3 that is linked as one adds 3 to linked.
void count_outcome(const score::Outcome& outcome, std::size_t n, PassSummary& summary) {
  const auto k = static_cast<std::uint32_t>(n);
  if (std::holds_alternative<score::Link>(outcome)) summary.linked += k;
  else if (std::holds_alternative<score::Suggest>(outcome)) summary.suggested += k;
  else summary.no_match += k;
}

// One chunk of recorded bounces standing for an export session.
Result<void> match_chunk(Library& lib, const index::Index& index, const score::Model& model,
                         std::span<const bounces::Bounce> chunk, std::span<const fs::path> roots, bool allow_link,
                         std::int64_t now, PassSummary& summary) {
  // A chunk whose facts cannot be merged is passed over as a success: nothing is written for it
  // and no counter in the summary moves.
  auto session = facts_of_rows(chunk, roots);
  if (!session) return {};
  score::Roots rejected;
  bool handled = false;
  std::vector<std::int64_t> ids;
  for (const auto& b : chunk) {
    ids.push_back(b.id);
    auto roots_of = store::rejected_roots(lib, b.id);
    if (!roots_of) return detail::fail(roots_of);
    // Rejections are pooled over the chunk, because one outcome is written for all its bounces. A
    // project rejected for one member is thereby rejected for the rest.
    rejected.merge(*roots_of);
    auto seen = handled_before(lib, b.id);
    if (!seen) return detail::fail(seen);
    // One bounce the user has already seen is enough to take automatic linking away from the whole
    // chunk.
    handled = handled || *seen;
  }
  const auto scored = index.score_capped(session->facts, session->files, model, rejected);
  // Linking needs three things at once: the caller allows it, no member was seen before, and the
  // scoring was not capped. Failing one, decide is told not to link.
  const auto outcome = score::decide(scored.scored, rejected, allow_link && !handled && !scored.capped);
  if (auto w = store::write_outcome(lib, ids, outcome, model.version_hash(), now); !w) return detail::fail(w);
  count_outcome(outcome, chunk.size(), summary);
  return {};
}

// A session of up to session_max bounces is decided as a whole and shares one outcome. A larger
// one is decided bounce by bounce, so its members may end with different outcomes; session_max + 1
// rows make session_max + 1 chunks of one.
Result<void> match_session(Library& lib, const index::Index& index, const score::Model& model,
                           std::span<const bounces::Bounce> session, std::span<const fs::path> roots,
                           bool allow_link, std::int64_t now, PassSummary& summary) {
  if (session.size() <= session_max) return match_chunk(lib, index, model, session, roots, allow_link, now, summary);
  for (std::size_t i = 0; i < session.size(); ++i)
    if (auto r = match_chunk(lib, index, model, session.subspan(i, 1), roots, allow_link, now, summary); !r)
      return r;
  return {};
}

// A path that ends in a separator has no file name and gives an empty string.
std::string file_name_text(const fs::path& path) {
  return path.has_filename() ? common::paths::to_text(path.filename()) : std::string();
}

// One chunk of new renders: decided, then recorded unless it is unmatched
// audio from a project folder.
Result<void> record_chunk(Library& lib, const index::Index& index, const score::Model& model,
                          std::span<const Probed> chunk, std::int64_t now, PassSummary& summary) {
  // Same pairing as for recorded rows, but built from freshly probed files: the name comes from
  // the path, and the moment from the modification and creation times.
  std::vector<BounceFacts> members;
  std::vector<index::FileRef> files;
  for (const auto& p : chunk) {
    members.push_back(facts_of(file_name_text(p.path), p.path, p.root, p.duration, export_time(p.mtime, p.created),
                               p.live_signature == true));
    files.push_back({p.path, p.head_hash, static_cast<std::int64_t>(p.size), p.mtime});
  }
  const auto merged = score::Group::from_members(members);
  if (!merged) return {};
  // These files were not recorded before this pass, so there are no rejections to hand over, and
  // capped scoring is what can bar a link here.
  const auto scored = index.score_capped(*merged, files, model, {});
  const auto outcome = score::decide(scored.scored, {}, !scored.capped);
  // One file found under a project root is enough to make the whole chunk count as project audio.
  const bool in_project = std::any_of(chunk.begin(), chunk.end(),
                                      [](const Probed& p) { return p.kind == bounce_watch::RootKind::ProjectRoot; });
  if (std::holds_alternative<score::NoMatch>(outcome) && in_project) {
    // Unmatched audio in a project folder is not a bounce; the next pass looks again.
    summary.no_match += static_cast<std::uint32_t>(chunk.size());
    // No row is written, so by_path finds nothing for these files next time and they are probed
    // again.
    return {};
  }
  std::vector<std::int64_t> ids;
  // Stays empty for the first row. That row's id then becomes the session id given to the
  // remaining files: if the first gets id 40, the others are stored with session 40.
  std::optional<std::int64_t> session;
  for (const auto& p : chunk) {
    bounces::NewBounce n;
    n.path = common::paths::to_text(p.path);
    n.format = std::string(p.format.name());
    n.size = static_cast<std::int64_t>(p.size);
    n.mtime = p.mtime;
    n.head_hash = p.head_hash;
    n.duration_seconds = p.duration;
    if (p.sample_rate) n.sample_rate = *p.sample_rate;
    if (p.channels) n.channels = *p.channels;
    n.live_signature = p.live_signature;
    n.exported_at = p.created;
    n.session_id = session;
    n.now = now;
    auto row = bounces::insert_or_update(lib, n);
    if (!row) return detail::fail(row);
    if (!session) session = row->id;
    // A row the user dismissed is still updated, and can still lend its id to the session, but it
    // gets no outcome.
    if (row->state != "dismissed") ids.push_back(row->id);
  }
  if (auto w = store::write_outcome(lib, ids, outcome, model.version_hash(), now); !w) return detail::fail(w);
  // Counts ids and not the chunk, so dismissed rows stay out of the totals: 4 files with 1
  // dismissed add 3.
  count_outcome(outcome, ids.size(), summary);
  return {};
}

}  // namespace

// The first call is due because last is still empty. A forced call also restarts the period, while
// a refused one leaves last alone, so the wait runs from the last accepted call and not from the
// last attempt.
bool Throttle::due(bool force) {
  const auto at = clock();
  if (!force && last && at - *last < period) return false;
  last = at;
  return true;
}

// Bounce folders come first, then project roots. Whether a folder is enabled is not tested here;
// make_places does that for the folders it walks.
Result<std::vector<fs::path>> walk_roots(Library& lib) {
  auto folders = bounces::folders(lib);
  if (!folders) return detail::fail(folders);
  auto projects = bounces::project_roots(lib);
  if (!projects) return detail::fail(projects);
  std::vector<fs::path> out;
  out.reserve(folders->size() + projects->size());
  for (const auto& f : *folders) out.emplace_back(f.path);
  for (const auto& r : *projects) out.emplace_back(r);
  return out;
}

// Facts for a single file, hence members is 1; score::Group::from_members later merges several of
// these into one group.
BounceFacts facts_of(std::string_view name, const fs::path& path, const fs::path& root,
                     std::optional<double> duration, std::int64_t moment, bool live_layout) {
  BounceFacts out;
  out.duration = duration;
  out.name_sets = {names::normalise(name)};
  out.folder_sets = index::folders_between(path, root);
  out.at = moment;
  out.members = 1;
  out.live_layout = live_layout;
  return out;
}

// Reads the open bounces, cuts them into sessions and decides these in transactions of limited
// size. Absent ids mean every open bounce, while a list that is present but empty matches none.
Result<void> match_rows_with(Library& lib, const index::Index& index, const score::Model& model,
                             const std::optional<std::vector<std::int64_t>>& ids,
                             std::span<const fs::path> walk_root_list, bool allow_link, const std::atomic<bool>& stop,
                             std::int64_t now, PassSummary& summary, Throttle& throttle,
                             const ProgressFn& progress) {
  // Built once and kept for the life of the program. The order by session_id matters: the split
  // below relies on the rows of one session lying next to each other.
  static const std::string open_sql =
      "SELECT b.id FROM bounces b WHERE " + store::open_condition("b") + " ORDER BY b.session_id, b.id";
  // The ids are read to the end before anything is written, so the outcomes written later cannot
  // disturb a query that is still running.
  auto open = guarded([&] {
    auto s = lib.cached(open_sql.c_str());
    std::vector<std::int64_t> out;
    while (s->executeStep()) out.push_back(col_i64(s->getColumn(0)));
    return out;
  });
  if (!open) return detail::fail(open);
  std::vector<bounces::Bounce> rows;
  for (const auto id : *open) {
    if (ids && std::find(ids->begin(), ids->end(), id) == ids->end()) continue;
    auto b = bounces::get(lib, id);
    if (!b) return detail::fail(b);
    // An id whose row can no longer be found is left out without an error.
    if (*b) rows.push_back(std::move(**b));
  }
  std::vector<std::span<const bounces::Bounce>> sessions;
  // Closes a run when the session id changes or the rows end. With session ids 5, 5, 7: at i = 2
  // the id differs, giving rows 0 to 1; at i = 3 the rows end, giving row 2, and begin = 3 ends
  // the loop. With no rows it does not start.
  for (std::size_t begin = 0, i = 1; begin < rows.size(); ++i) {
    if (i == rows.size() || rows[i].session_id != rows[begin].session_id) {
      // The spans point into rows, so rows must not grow or be reordered from here on.
      sessions.push_back(std::span<const bounces::Bounce>(rows).subspan(begin, i - begin));
      begin = i;
    }
  }
  Progress::Checking checking{0, static_cast<std::uint32_t>(rows.size()), 0, 0};
  std::size_t next = 0;
  while (next < sessions.size()) {
    if (stop.load()) {
      summary.stopped = true;
      return {};
    }
    WriteTxn txn(lib.conn());
    if (auto r = txn.begin(); !r) return r;
    // next carries on across transactions, while taken starts again at zero for each one.
    for (std::size_t taken = 0; taken < sessions_per_transaction && next < sessions.size(); ++taken, ++next) {
      // Stop is looked at between sessions, so a session is not cut in half. Leaving by break
      // still reaches the commit, which keeps the sessions already decided.
      if (stop.load()) {
        summary.stopped = true;
        break;
      }
      if (auto r = match_session(lib, index, model, sessions[next], walk_root_list, allow_link, now, summary); !r)
        return r;
      checking.files_done += static_cast<std::uint32_t>(sessions[next].size());
    }
    if (auto r = txn.commit(); !r) return r;
    if (summary.stopped) return {};
    // Comes after the commit, so reported numbers are already stored. The last batch is forced
    // through, so the final count is not held back by the throttle.
    if (throttle.due(next == sessions.size()) && progress) {
      checking.linked = summary.linked;
      checking.suggested = summary.suggested;
      progress(Progress{checking});
    }
  }
  return {};
}

// Gathers the facts of the bounce's whole session, not of the bounce alone, so matching by hand
// sees the same kind of group as the pass does.
Result<SessionFacts> row_facts(Library& lib, const bounces::Bounce& bounce) {
  auto roots = walk_roots(lib);
  if (!roots) return detail::fail(roots);
  auto ids = guarded([&] {
    auto s = lib.cached("SELECT id FROM bounces WHERE session_id = ?1 AND state <> 'dismissed' ORDER BY id");
    s->bind(1, static_cast<int64_t>(bounce.session_id));
    std::vector<std::int64_t> out;
    while (out.size() < session_max && s->executeStep()) out.push_back(col_i64(s->getColumn(0)));
    return out;
  });
  if (!ids) return detail::fail(ids);
  std::vector<bounces::Bounce> members;
  for (const auto id : *ids) {
    auto b = bounces::get(lib, id);
    if (!b) return detail::fail(b);
    if (*b) members.push_back(std::move(**b));
  }
  // Happens when every row of the session is dismissed, this bounce included; it then stands
  // alone.
  if (members.empty()) members.push_back(bounce);
  auto merged = facts_of_rows(members, *roots);
  // Between 1 and 64 members always merge.
  if (!merged) return std::unexpected(LibraryError::message("the session's facts could not be merged"));
  return std::move(*merged);
}

Result<std::vector<score::Candidate>> best_matches(Library& lib, std::int64_t bounce_id, std::size_t n,
                                                   std::span<const als_core::live_log::Timeline> logs,
                                                   const signals::LocalOffset& local_offset) {
  auto bounce = bounces::get(lib, bounce_id);
  if (!bounce) return detail::fail(bounce);
  if (!*bounce) return std::unexpected(LibraryError::message("no bounce with id " + std::to_string(bounce_id)));
  auto model = store::model(lib);
  if (!model) return detail::fail(model);
  auto index = index::Index::build(lib, logs, local_offset);
  if (!index) return detail::fail(index);
  auto session = row_facts(lib, **bounce);
  if (!session) return detail::fail(session);
  // Rejections of this one bounce, whereas match_chunk pools those of the whole chunk.
  auto rejected = store::rejected_roots(lib, bounce_id);
  if (!rejected) return detail::fail(rejected);
  // The capped flag is dropped: it bears on automatic linking, and this list is for the user to
  // choose from.
  auto scored = index->score_capped(session->facts, session->files, *model, *rejected).scored;
  const auto& current = (*bounce)->project_root;
  // The project the bounce is already linked to is no alternative, so it goes, along with
  // candidates that have no standing.
  std::erase_if(scored, [&](const score::Candidate& c) {
    return (current && c.root == *current) || !score::has_standing(c.scored);
  });
  // Must come before the cut below, which keeps whatever stands first.
  sort_candidates(
      scored, [](const score::Candidate& c) -> std::string_view { return c.root; },
      [](const score::Candidate& c) { return c.scored.confidence; });
  if (scored.size() > n) scored.resize(n);
  return scored;
}

// A bounce or project that is not found gives an empty optional, not an error; errors are left for
// failed reads. best_matches, by contrast, fails on an unknown bounce.
Result<std::optional<Features>> features_for(Library& lib, std::int64_t bounce_id, std::string_view project_root,
                                             std::span<const als_core::live_log::Timeline> logs,
                                             const signals::LocalOffset& local_offset) {
  auto bounce = bounces::get(lib, bounce_id);
  if (!bounce) return detail::fail(bounce);
  if (!*bounce) return std::optional<Features>{};
  auto index = index::Index::build(lib, logs, local_offset);
  if (!index) return detail::fail(index);
  const auto project = index->project_of(project_root);
  if (!project) return std::optional<Features>{};
  auto session = row_facts(lib, **bounce);
  if (!session) return detail::fail(session);
  auto model = store::model(lib);
  if (!model) return detail::fail(model);
  // Scores the one named project directly, without ranking it against others or looking at
  // rejections.
  return std::optional<Features>{index->score_one(session->facts, session->files, *project, *model).features()};
}

// The whole batch is one transaction: if recording a chunk fails, the function returns before the
// commit.
Result<void> write_batch(Library& lib, const index::Index& index, const score::Model& model,
                         std::vector<Probed> batch, std::int64_t now, double min_seconds, PassSummary& summary) {
  // Files that are too short are dropped before grouping, so they get no row, count in no total
  // and cannot influence the group they would have joined.
  std::erase_if(batch, [&](const Probed& p) { return !long_enough(p.duration, min_seconds); });
  const auto path_of = [](const Probed& p) -> const fs::path& { return p.path; };
  const auto time_of = [](const Probed& p) { return export_time(p.mtime, p.created); };
  // Sorting and grouping are given the same path and time accessors, so both work from the same
  // view of each file. The sort has to come first.
  sort_probes(batch, path_of, time_of);
  WriteTxn txn(lib.conn());
  if (auto r = txn.begin(); !r) return r;
  for (const auto& chunk : groups(std::move(batch), path_of, time_of))
    if (auto r = record_chunk(lib, index, model, chunk, now, summary); !r) return r;
  return txn.commit();
}

}  // namespace library::bounce_match::pass
