/*
 * Keeps match results in SQLite: links on the bounce row, ranked suggestions, labelled examples
 * and rejected roots. write_outcome applies one decision to a list of bounces, passing over those
 * that no longer meet open_condition. Suggestions are compared with the stored rows before they
 * are replaced, so a repeated pass with the same result reports no change. Database work runs
 * inside guarded, and its failures travel on as Result values.
 */
#include "library/bounce_match/store.hpp"

#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "store/sql_util.hpp"

namespace library::bounce_match::store {
namespace {

using detail::col_f64;
using detail::col_i64;
using detail::col_text;
using detail::guarded;

// Static, so the text is built once and the pointer handed to lib.cached stays valid for the rest
// of the process.
const std::string& open_exists_sql() {
  static const std::string sql =
      "SELECT EXISTS (SELECT 1 FROM bounces b WHERE b.id = ?1 AND " + open_condition("b") + ")";
  return sql;
}

// Does not test whether the bounce is still open; write_outcome asks is_open before it gets here.
constexpr const char* kLink =
    "UPDATE bounces SET project_root = ?2, link_kind = 'matched_later', link_route = 'soft_match', "
    "confidence = ?3, link_reasons = ?4, pending_session = NULL, updated_at = ?5 WHERE id = ?1";
constexpr const char* kDeleteRows = "DELETE FROM bounce_suggestions WHERE bounce_id = ?1";
// The IS NULL test keeps the time of the first asking and makes later runs report zero changed
// rows.
constexpr const char* kAsked = "UPDATE bounces SET asked_at = ?2 WHERE id = ?1 AND asked_at IS NULL";
// Ordering by rank lets write_suggestions compare row i with list entry i.
constexpr const char* kRows =
    "SELECT bounce_id, project_root, rank, confidence, reasons, model_version FROM bounce_suggestions "
    "WHERE bounce_id = ?1 ORDER BY rank, confidence DESC, project_root";
constexpr const char* kInsertRow =
    "INSERT INTO bounce_suggestions(bounce_id, project_root, rank, confidence, features, reasons, model_version, "
    "computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// An alias cannot be a bound parameter and goes into the SQL text itself, so just ASCII letters,
// digits and underscores pass, with no digit in front.
bool identifier(std::string_view s) {
  if (s.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(s.front())) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

Result<int> exec_on(Library& lib, const char* sql, std::int64_t bounce_id) {
  return guarded([&] {
    auto s = lib.cached(sql);
    s->bind(1, static_cast<int64_t>(bounce_id));
    return s->exec();
  });
}

// EXISTS yields one row in any case, so an unknown id reads as not open instead of as an error.
Result<bool> is_open(Library& lib, std::int64_t bounce_id) {
  return guarded([&] {
    auto s = lib.cached(open_exists_sql().c_str());
    s->bind(1, static_cast<int64_t>(bounce_id));
    return s->executeStep() && col_i64(s->getColumn(0)) != 0;
  });
}

Result<void> link(Library& lib, std::int64_t bounce_id, const score::Candidate& c, std::int64_t now) {
  return guarded([&] {
    auto s = lib.cached(kLink);
    s->bind(1, static_cast<int64_t>(bounce_id));
    s->bind(2, c.root);
    s->bind(3, c.scored.confidence);
    s->bind(4, write_reasons(c.scored.reasons));
    s->bind(5, static_cast<int64_t>(now));
    s->exec();
  });
}

// The stored row stands for the entry when all of rank, root, confidence (to
// within rounding), reasons and model agree.
bool same_row(const Suggestion& row, const score::Candidate& entry, std::size_t position,
              std::int64_t model_version) {
  // Ranks start at 1 and positions at 0. The computed_at column is not compared, so a newer time
  // alone does not cause a rewrite.
  return row.rank == static_cast<std::int64_t>(position + 1) && row.project_root == entry.root &&
         std::abs(row.confidence - entry.scored.confidence) < 1e-9 && row.reasons == entry.scored.reasons &&
         row.model_version == model_version;
}

}  // namespace

// IS NOT is used because link_kind may be NULL: with <> the comparison would itself be NULL and
// the row would drop out. The outer parentheses let callers combine the condition with others. A
// bad alias throws std::invalid_argument.
std::string open_condition(std::string_view alias) {
  if (!identifier(alias)) throw std::invalid_argument("not an SQL alias: " + std::string(alias));
  const std::string a(alias);
  return "(" + a + ".project_root IS NULL AND " + a + ".state = 'present' AND " + a +
         ".pending_session IS NULL AND " + a + ".link_kind IS NOT 'manual' AND " + a + ".confirmed_at IS NULL)";
}

// Stops at the first failure. No transaction is opened here, so rows already written for earlier
// ids are undone only if the caller holds one.
Result<OutcomeCounts> write_outcome(Library& lib, std::span<const std::int64_t> bounce_ids,
                                    const score::Outcome& outcome, std::int64_t model_version, std::int64_t now) {
  OutcomeCounts out;
  for (const std::int64_t id : bounce_ids) {
    // A bounce the user linked, dismissed or confirmed while the pass ran is theirs now.
    auto open = is_open(lib, id);
    if (!open) return detail::fail(open);
    if (!*open) continue;
    auto step = std::visit(
        [&](const auto& o) -> Result<void> {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, score::Link>) {
            if (auto r = link(lib, id, o.candidate, now); !r) return r;
            // A linked bounce is no longer open, so suggestions left over from earlier passes are
            // removed with the link.
            if (auto r = exec_on(lib, kDeleteRows, id); !r) return detail::fail(r);
            ++out.linked;
            out.changed = true;
          } else if constexpr (std::is_same_v<T, score::Suggest>) {
            auto written = write_suggestions(lib, id, o.candidates, model_version, now);
            if (!written) return detail::fail(written);
            auto asked = guarded([&] {
              auto s = lib.cached(kAsked);
              s->bind(1, static_cast<int64_t>(id));
              s->bind(2, static_cast<int64_t>(now));
              return s->exec();
            });
            if (!asked) return detail::fail(asked);
            ++out.suggested;
            // The bounce counts as suggested even when nothing was written; changed is set when
            // the rows differ or asked_at was filled for the first time.
            out.changed = out.changed || *written || *asked > 0;
          } else {
            auto deleted = exec_on(lib, kDeleteRows, id);
            if (!deleted) return detail::fail(deleted);
            out.changed = out.changed || *deleted > 0;
          }
          return {};
        },
        outcome);
    if (!step) return detail::fail(step);
  }
  return out;
}

// Returns whether the rows were replaced. An empty list clears the stored rows and gives true, or
// gives false if there were none.
Result<bool> write_suggestions(Library& lib, std::int64_t bounce_id, std::span<const score::Candidate> list,
                               std::int64_t model_version, std::int64_t now) {
  auto stored = suggestion_rows(lib, bounce_id);
  if (!stored) return detail::fail(stored);
  bool unchanged = stored->size() == list.size();
  // The size test above has to come first: with fewer stored rows than entries, the index would
  // run past the end of stored.
  for (std::size_t i = 0; unchanged && i < list.size(); ++i)
    unchanged = same_row((*stored)[i], list[i], i, model_version);
  if (unchanged) return false;
  return guarded([&] {
    auto del = lib.cached(kDeleteRows);
    del->bind(1, static_cast<int64_t>(bounce_id));
    del->exec();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& entry = list[i];
      auto s = lib.cached(kInsertRow);
      s->bind(1, static_cast<int64_t>(bounce_id));
      s->bind(2, entry.root);
      s->bind(3, static_cast<int64_t>(i + 1));
      s->bind(4, entry.scored.confidence);
      s->bind(5, write_features(entry.scored.features()));
      s->bind(6, write_reasons(entry.scored.reasons));
      s->bind(7, static_cast<int64_t>(model_version));
      s->bind(8, static_cast<int64_t>(now));
      s->exec();
    }
    return true;
  });
}

Result<std::vector<Suggestion>> suggestion_rows(Library& lib, std::int64_t bounce_id) {
  return guarded([&] {
    auto s = lib.cached(kRows);
    s->bind(1, static_cast<int64_t>(bounce_id));
    std::vector<Suggestion> out;
    while (s->executeStep()) {
      // Suggestion is filled by position, so the column order in kRows has to match its fields.
      // Reasons that cannot be parsed become an empty list, not an error.
      out.push_back({col_i64(s->getColumn(0)), col_text(s->getColumn(1)), col_i64(s->getColumn(2)),
                     col_f64(s->getColumn(3)), reasons_of(col_text(s->getColumn(4))), col_i64(s->getColumn(5))});
    }
    return out;
  });
}

Result<std::int64_t> add_example(Library& lib, std::int64_t bounce_id, std::string_view project_root, bool label,
                                 std::string_view source, const Features& features, std::int64_t created_at) {
  return guarded([&] {
    SQLite::Statement s(lib.conn(),
                        "INSERT INTO bounce_match_examples(bounce_id, project_root, label, source, features, "
                        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, static_cast<int64_t>(bounce_id));
    s.bind(2, std::string(project_root));
    s.bind(3, label ? 1 : 0);
    s.bind(4, std::string(source));
    s.bind(5, write_features(features));
    s.bind(6, static_cast<int64_t>(created_at));
    s.exec();
    // Has to follow the insert directly, as another insert on this connection would replace the
    // id.
    return static_cast<std::int64_t>(lib.conn().getLastInsertRowid());
  });
}

// Reading in id order gives the learner the same sequence each time. An example whose features
// cannot be parsed is kept with an empty map.
Result<std::vector<learn::Example>> examples(Library& lib) {
  return guarded([&] {
    SQLite::Statement s(lib.conn(), "SELECT label, source, features FROM bounce_match_examples ORDER BY id");
    std::vector<learn::Example> out;
    while (s.executeStep()) {
      learn::Example e;
      e.label = col_i64(s.getColumn(0)) == 1;
      // An answer inferred from a "yes" to another project says less than one the user gave.
      e.weight = col_text(s.getColumn(1)) == sources::implicit ? 0.5 : 1.0;
      e.features = features_of(col_text(s.getColumn(2)));
      out.push_back(std::move(e));
    }
    return out;
  });
}

// Returns true for a new rejection. Rejecting the same pair again changes no row, keeps the first
// rejected_at and returns false.
Result<bool> add_rejection(Library& lib, std::int64_t bounce_id, std::string_view project_root, std::int64_t now) {
  return guarded([&] {
    SQLite::Statement s(lib.conn(),
                        "INSERT INTO bounce_match_rejections(bounce_id, project_root, rejected_at) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT(bounce_id, project_root) DO NOTHING");
    s.bind(1, static_cast<int64_t>(bounce_id));
    s.bind(2, std::string(project_root));
    s.bind(3, static_cast<int64_t>(now));
    return s.exec() > 0;
  });
}

// The set has the type that score::decide takes, where these roots are dropped before ranking.
Result<score::Roots> rejected_roots(Library& lib, std::int64_t bounce_id) {
  return guarded([&] {
    SQLite::Statement s(lib.conn(), "SELECT project_root FROM bounce_match_rejections WHERE bounce_id = ?1");
    s.bind(1, static_cast<int64_t>(bounce_id));
    score::Roots out;
    while (s.executeStep()) out.insert(col_text(s.getColumn(0)));
    return out;
  });
}

}  // namespace library::bounce_match::store
