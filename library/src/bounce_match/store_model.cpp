// The learned model kept in `meta` with the fingerprint of the examples it was
// fitted on, and the re-ranking of stored suggestions from their reasons.

#include <algorithm>
#include <string>
#include <vector>

#include "store/sql_util.hpp"
#include "common/json.hpp"
#include "json_values.hpp"
#include "library/bounce_match/store.hpp"
#include "library/query/meta.hpp"
#include "write_txn.hpp"

namespace library::bounce_match::store {
namespace {

using common::json::Value;
using detail::col_i64;
using detail::guarded;
using namespace json_values;

// Whether the cache is current; a miss fits the examples again.
Result<score::Model> cached_or_fit(Library& lib, bool store_fit) {
  // Taken before the examples are read: if one is added in between, the stored key is already out
  // of date and the next call fits again instead of using the entry.
  auto key = examples_key(lib.conn());
  if (!key) return detail::fail(key);
  auto stored = query::get_meta_conn(lib.conn(), query::keys::bounce_match_model);
  if (!stored) return detail::fail(stored);
  if (*stored) {
    // Text that cannot be read and a key that differs are both plain misses, not errors.
    const auto cached = read_cached_model(**stored);
    if (cached && cached->key == *key) return cached->model;
  }
  auto all = examples(lib);
  if (!all) return detail::fail(all);
  const auto fitted = learn::fit(*all, score::Model::default_model());
  // Without storing, a miss costs a fit on each call until model() writes the entry.
  if (!store_fit) return fitted;
  const CachedModel entry{fitted.version_hash(), fitted, *key};
  if (auto w = query::set_meta(lib, query::keys::bounce_match_model, write_cached_model(entry)); !w)
    return detail::fail(w);
  return fitted;
}

// The re-ranking rule over one bounce's stored rows: rescored with the model,
// ranked, the first row that may lead and the followers above the follow
// bound kept; without a lead the rows go. Answers whether the rows changed.
Result<bool> rank_again(Library& lib, std::int64_t bounce_id, const std::vector<Suggestion>& rows,
                        const score::Model& model, std::int64_t now) {
  std::vector<score::Candidate> ranked;
  ranked.reserve(rows.size());
  for (const auto& row : rows) ranked.push_back({row.project_root, score::rescore(row.reasons, model)});
  sort_candidates(
      ranked, [](const score::Candidate& c) -> std::string_view { return c.root; },
      [](const score::Candidate& c) { return c.scored.confidence; });
  // A row may be confident and still not lead if it has no standing; the search then goes on to
  // the next one down.
  const auto lead = std::find_if(ranked.begin(), ranked.end(), [](const score::Candidate& c) {
    return c.scored.confidence >= score::lead_confidence && score::has_standing(c.scored);
  });
  if (lead == ranked.end()) {
    return guarded([&] {
      auto s = lib.cached("DELETE FROM bounce_suggestions WHERE bounce_id = ?1");
      s->bind(1, static_cast<int64_t>(bounce_id));
      // exec returns the number of rows deleted, so a bounce that had none counts as unchanged.
      return s->exec() > 0;
    });
  }
  // The lead goes first even if other rows stand above it in `ranked`. With A first but lacking
  // standing and B the lead, the list is B, A, provided A clears the follow bound; followers need
  // no standing.
  std::vector<score::Candidate> list{*lead};
  for (auto it = ranked.begin(); it != ranked.end(); ++it)
    if (it != lead && it->scored.confidence >= score::follow_confidence) list.push_back(*it);
  return write_suggestions(lib, bounce_id, list, model.version_hash(), now);
}

}  // namespace

// A cheap fingerprint of the examples. One row with id 3 and label 1 gives {1, 94}; relabelled 0
// it gives {1, 93}, so a changed label shows although the count stays. An empty table has a NULL
// sum, which COALESCE turns into {0, 0}.
Result<ExamplesKey> examples_key(SQLite::Database& conn) {
  return guarded([&] {
    SQLite::Statement s(conn, "SELECT count(*), COALESCE(SUM(id * 31 + label), 0) FROM bounce_match_examples");
    s.executeStep();
    return ExamplesKey{col_i64(s.getColumn(0)), col_i64(s.getColumn(1))};
  });
}

// The field names must match those read_cached_model asks for, or a stored model would read as a
// miss.
std::string write_cached_model(const CachedModel& cached) {
  Value out = Value::object();
  out["version"] = cached.version;
  out["bias"] = cached.model.bias;
  Value weights = Value::array();
  for (double w : cached.model.weights) weights.push_back(w);
  out["weights"] = std::move(weights);
  out["examples"] = cached.key.count;
  out["hash"] = cached.key.hash;
  // Only numbers go in, so this cannot fail today; should it, "[]" reads as a miss.
  auto text = common::json::write(out);
  return text ? std::move(*text) : std::string("[]");
}

// A missing field, a wrong type or a weight list of another length gives nothing at all, not a
// half-filled model; cached_or_fit then fits again.
std::optional<CachedModel> read_cached_model(std::string_view text) {
  const auto parsed = common::json::read_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto field = [&](const char* key) -> const Value* {
    const auto it = parsed->find(key);
    return it == parsed->end() ? nullptr : &*it;
  };
  const Value* version = field("version");
  const Value* bias = field("bias");
  const Value* weights = field("weights");
  const Value* count = field("examples");
  const Value* hash = field("hash");
  if (!version || !bias || !weights || !count || !hash) return std::nullopt;
  CachedModel out;
  const auto v = as_i64(*version);
  const auto b = as_number(*bias);
  const auto c = as_i64(*count);
  const auto h = as_i64(*hash);
  if (!v || !b || !c || !h || !weights->is_array() || weights->size() != score::slot_count) return std::nullopt;
  for (std::size_t i = 0; i < score::slot_count; ++i) {
    const auto w = as_number((*weights)[i]);
    if (!w) return std::nullopt;
    out.model.weights[i] = *w;
  }
  out.version = *v;
  out.model.bias = *b;
  out.key = {*c, *h};
  return out;
}

Result<score::Model> model(Library& lib) { return cached_or_fit(lib, true); }

Result<score::Model> model_peek(Library& lib) { return cached_or_fit(lib, false); }

// The examples go first, so the model that rescore_open asks for is one for an empty example
// table. rescore_open begins its own transaction, and SQLite does not nest them, so the caller
// must hold none.
Result<void> reset_learning(Library& lib, std::int64_t now) {
  if (auto r = guarded([&] { lib.conn().exec("DELETE FROM bounce_match_examples"); }); !r) return r;
  if (auto r = query::set_meta(lib, query::keys::bounce_match_reset_at, std::to_string(now)); !r) return r;
  if (auto r = rescore_open(lib, now); !r) return detail::fail(r);
  return {};
}

// Reads the rows again after ranking, since rank_again may have reordered, cut or deleted them. An
// empty answer means nothing is left to suggest.
Result<std::optional<Suggestion>> rerank(Library& lib, std::int64_t bounce_id, const score::Model& model,
                                         std::int64_t now) {
  auto rows = suggestion_rows(lib, bounce_id);
  if (!rows) return detail::fail(rows);
  if (auto r = rank_again(lib, bounce_id, *rows, model, now); !r) return detail::fail(r);
  auto after = suggestion_rows(lib, bounce_id);
  if (!after) return detail::fail(after);
  if (after->empty()) return std::optional<Suggestion>{};
  return std::optional<Suggestion>{std::move(after->front())};
}

// Answers how many bounces changed. The model and the ids are fetched before the transaction, as
// model() may itself write to `meta`; an early return after the begin lets the guard roll back, so
// the rescoring is all or nothing.
Result<std::int64_t> rescore_open(Library& lib, std::int64_t now) {
  auto current = model(lib);
  if (!current) return detail::fail(current);
  auto ids = guarded([&] {
    SQLite::Statement s(lib.conn(), "SELECT DISTINCT bounce_id FROM bounce_suggestions ORDER BY bounce_id");
    std::vector<std::int64_t> out;
    while (s.executeStep()) out.push_back(col_i64(s.getColumn(0)));
    return out;
  });
  if (!ids) return detail::fail(ids);
  WriteTxn txn(lib.conn());
  if (auto r = txn.begin(); !r) return detail::fail(r);
  std::int64_t changed = 0;
  for (const std::int64_t id : *ids) {
    auto rows = suggestion_rows(lib, id);
    if (!rows) return detail::fail(rows);
    auto moved = rank_again(lib, id, *rows, *current, now);
    if (!moved) return detail::fail(moved);
    changed += *moved ? 1 : 0;
  }
  if (auto r = txn.commit(); !r) return detail::fail(r);
  return changed;
}

// Compares version hashes, so a refit that lands on the same model costs no rescoring. The outcome
// of rescore_open is not passed on.
void rescore_if_moved(Library& lib, const score::Model& before, std::int64_t now) {
  // A model that cannot be read is no reason to skip the rescoring: it asks again.
  if (auto current = model(lib); current && current->version_hash() == before.version_hash()) return;
  (void)rescore_open(lib, now);
}

}  // namespace library::bounce_match::store
