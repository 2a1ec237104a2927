// The undo journal: one compact JSON text in `meta`, rewritten whole by every
// push and every undo, inside the writer's immediate transaction, so that
// concurrent actions serialise on the write lock and never lose an entry.

#include <string>
#include <vector>

#include "store/sql_util.hpp"
#include "common/json.hpp"
#include "json_values.hpp"
#include "library/bounce_match/store.hpp"
#include "library/query/meta.hpp"

namespace library::bounce_match::store {
namespace {

using common::json::Value;
using detail::col_f64;
using detail::col_i64;
using detail::col_opt_i64;
using detail::col_opt_text;
using detail::col_text;
using detail::guarded;
using namespace json_values;

// An absent value is written as null, not left out, so each row in the JSON has all its keys.
// opt_text_at turns the null back into none.
Value text_or_null(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
Value int_or_null(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(nullptr); }

// The keys here and in read_entry must stay the same. If a required one is renamed on one side
// only, reading fails and the whole journal counts as empty.
Value row_value(const RowBefore& r) {
  Value out = Value::object();
  out["id"] = r.id;
  out["project_root"] = text_or_null(r.project_root);
  out["link_kind"] = text_or_null(r.link_kind);
  out["link_route"] = text_or_null(r.link_route);
  out["confidence"] = r.confidence;
  out["link_reasons"] = text_or_null(r.link_reasons);
  out["confirmed_at"] = int_or_null(r.confirmed_at);
  out["updated_at"] = r.updated_at;
  return out;
}

Value suggestion_value(const SuggestionBefore& s) {
  Value out = Value::object();
  out["bounce_id"] = s.bounce_id;
  out["project_root"] = s.project_root;
  out["rank"] = s.rank;
  out["confidence"] = s.confidence;
  out["features"] = s.features;
  out["reasons"] = s.reasons;
  out["model_version"] = s.model_version;
  out["computed_at"] = s.computed_at;
  return out;
}

// The pairs in `rejections` and `after` are written as two-element arrays, for example [7, 160]
// for bounce 7 with `updated_at` 160. pair_of insists on that length when they are read.
Value entry_value(const JournalEntry& e) {
  Value out = Value::object();
  out["token"] = e.token;
  Value rows = Value::array();
  for (const auto& r : e.rows) rows.push_back(row_value(r));
  out["rows"] = std::move(rows);
  Value suggestions = Value::array();
  for (const auto& s : e.suggestions) suggestions.push_back(suggestion_value(s));
  out["suggestions"] = std::move(suggestions);
  Value examples = Value::array();
  for (const auto id : e.examples) examples.push_back(id);
  out["examples"] = std::move(examples);
  Value rejections = Value::array();
  for (const auto& [id, root] : e.rejections) rejections.push_back(Value::array({Value(id), Value(root)}));
  out["rejections"] = std::move(rejections);
  Value after = Value::array();
  for (const auto& [id, at] : e.after) after.push_back(Value::array({Value(id), Value(at)}));
  out["after"] = std::move(after);
  return out;
}

// Reading: any missing or ill-typed required member throws Bad, which turns
// the whole journal into the empty one.
struct Bad {};

// The reference points into the parsed document, so it is valid only while that document lives.
// read_entry copies what it needs into the entry.
const Value& member(const Value& object, const char* key) {
  if (!object.is_object()) throw Bad{};
  const auto it = object.find(key);
  if (it == object.end()) throw Bad{};
  return *it;
}
template <class T>
T must(std::optional<T> v) {
  if (!v) throw Bad{};
  return std::move(*v);
}
std::int64_t int_at(const Value& o, const char* key) { return must(as_i64(member(o, key))); }
double number_at(const Value& o, const char* key) { return must(as_number(member(o, key))); }
std::string text_at(const Value& o, const char* key) { return must(as_string(member(o, key))); }
const Value& array_at(const Value& o, const char* key) {
  const Value& v = member(o, key);
  if (!v.is_array()) throw Bad{};
  return v;
}
// Missing and null alike give none.
const Value* optional_member(const Value& o, const char* key) {
  // Makes no check that `o` is an object, unlike member(), so the caller has to do that first.
  const auto it = o.find(key);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}
std::optional<std::string> opt_text_at(const Value& o, const char* key) {
  // Only absence is tolerated: a value that is present but not text still throws Bad.
  const Value* v = optional_member(o, key);
  return v ? std::optional<std::string>(must(as_string(*v))) : std::nullopt;
}
std::optional<std::int64_t> opt_int_at(const Value& o, const char* key) {
  const Value* v = optional_member(o, key);
  return v ? std::optional<std::int64_t>(must(as_i64(*v))) : std::nullopt;
}
const Value& pair_of(const Value& v) {
  // The length check is what makes reading pair[0] and pair[1] valid at the callers.
  if (!v.is_array() || v.size() != 2) throw Bad{};
  return v;
}

JournalEntry read_entry(const Value& v) {
  JournalEntry e;
  e.token = int_at(v, "token");
  for (const auto& r : array_at(v, "rows")) {
    // Needed because opt_text_at and opt_int_at don't test for an object themselves.
    if (!r.is_object()) throw Bad{};
    // The values are matched to the fields of RowBefore by position, so a field added or moved
    // there has to be added or moved here too.
    e.rows.push_back({int_at(r, "id"), opt_text_at(r, "project_root"), opt_text_at(r, "link_kind"),
                      opt_text_at(r, "link_route"), number_at(r, "confidence"), opt_text_at(r, "link_reasons"),
                      opt_int_at(r, "confirmed_at"), int_at(r, "updated_at")});
  }
  for (const auto& s : array_at(v, "suggestions")) {
    e.suggestions.push_back({int_at(s, "bounce_id"), text_at(s, "project_root"), int_at(s, "rank"),
                             number_at(s, "confidence"), text_at(s, "features"), text_at(s, "reasons"),
                             int_at(s, "model_version"), int_at(s, "computed_at")});
  }
  for (const auto& id : array_at(v, "examples")) e.examples.push_back(must(as_i64(id)));
  for (const auto& p : array_at(v, "rejections")) {
    const auto& pair = pair_of(p);
    e.rejections.emplace_back(must(as_i64(pair[0])), must(as_string(pair[1])));
  }
  for (const auto& p : array_at(v, "after")) {
    const auto& pair = pair_of(p);
    e.after.emplace_back(must(as_i64(pair[0])), must(as_i64(pair[1])));
  }
  return e;
}

}  // namespace

// Text that can't be produced is replaced by "[]". That is an array, which member() rejects, so it
// reads back as an empty journal.
std::string write_journal(const Journal& j) {
  Value out = Value::object();
  out["next"] = j.next;
  Value entries = Value::array();
  for (const auto& e : j.entries) entries.push_back(entry_value(e));
  out["entries"] = std::move(entries);
  auto text = common::json::write(out);
  return text ? std::move(*text) : std::string("[]");
}

// Never reports an error: text that doesn't parse and text of the wrong shape both give an empty
// journal. The price of an unreadable journal is the loss of the undos, not a failure of the
// user's next action.
Journal read_journal(std::string_view text) {
  const auto parsed = common::json::read_strict(text);
  if (!parsed) return {};
  try {
    Journal j;
    j.next = int_at(*parsed, "next");
    // Entries already read are dropped as well when a later one throws, since `j` is local to the
    // try block. The journal is taken whole or not at all.
    for (const auto& e : array_at(*parsed, "entries")) j.entries.push_back(read_entry(e));
    return j;
  } catch (const Bad&) {
    return {};
  }
}

Result<Journal> journal(SQLite::Database& conn) {
  auto text = query::get_meta_conn(conn, query::keys::bounce_match_undo);
  // A failed read stays an error and is not taken for an empty journal. Otherwise the next push
  // would save over entries that still exist. Only a key that isn't there means that nothing has
  // been journalled yet.
  if (!text) return detail::fail(text);
  if (!*text) return Journal{};
  return read_journal(**text);
}

// Replaces the whole text under one key, so `j` must have been read in the same write transaction.
// A copy read earlier would wipe out entries that another action added in between.
Result<void> save_journal(SQLite::Database& conn, const Journal& j) {
  return guarded([&] {
    SQLite::Statement s(conn,
                        "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                        "excluded.value");
    s.bind(1, std::string(query::keys::bounce_match_undo));
    s.bind(2, write_journal(j));
    s.exec();
  });
}

Result<std::int64_t> journal_push(SQLite::Database& conn, JournalEntry entry, std::span<const std::int64_t> bounce_ids) {
  auto j = journal(conn);
  if (!j) return detail::fail(j);
  // `next` holds the last token given out, not the coming one: with 4 stored, this action gets 5
  // and 5 is saved. Undo removes an entry but leaves `next` alone, so a later action doesn't get
  // the token of one already undone.
  const std::int64_t token = j->next + 1;
  j->next = token;
  entry.token = token;
  auto after = guarded([&] {
    SQLite::Statement s(conn, "SELECT updated_at FROM bounces WHERE id = ?1");
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto id : bounce_ids) {
      // One statement serves all the ids. SQLite refuses to bind to a statement that has been
      // stepped and not reset, so the reset has to come before the bind.
      s.reset();
      s.bind(1, static_cast<int64_t>(id));
      // A bounce missing at this point makes the push fail, and the callers then return before
      // their commit, so the action itself isn't kept either.
      if (!s.executeStep()) throw std::runtime_error("no bounce with id " + std::to_string(id));
      out.emplace_back(id, col_i64(s.getColumn(0)));
    }
    return out;
  });
  if (!after) return detail::fail(after);
  entry.after = std::move(*after);
  j->entries.push_back(std::move(entry));
  // The oldest entries go first. One entry is added per push, so normally one is dropped once the
  // limit is passed, and undoing its token is then refused like that of an unknown one.
  if (j->entries.size() > journal_limit)
    j->entries.erase(j->entries.begin(), j->entries.end() - static_cast<std::ptrdiff_t>(journal_limit));
  if (auto w = save_journal(conn, *j); !w) return detail::fail(w);
  return token;
}

// A missing bounce is an error here, not an empty result, because an action can't be undone
// without the earlier state of each bounce it changes.
Result<RowBefore> row_before(Library& lib, std::int64_t bounce_id) {
  return guarded([&] {
    auto s = lib.cached(
        "SELECT id, project_root, link_kind, link_route, confidence, link_reasons, confirmed_at, updated_at FROM "
        "bounces WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(bounce_id));
    if (!s->executeStep()) throw std::runtime_error("no bounce with id " + std::to_string(bounce_id));
    // The column numbers follow the order of the SELECT and the braces follow the fields of
    // RowBefore, so the three have to change together.
    return RowBefore{col_i64(s->getColumn(0)),      col_opt_text(s->getColumn(1)), col_opt_text(s->getColumn(2)),
                     col_opt_text(s->getColumn(3)), col_f64(s->getColumn(4)),      col_opt_text(s->getColumn(5)),
                     col_opt_i64(s->getColumn(6)),  col_i64(s->getColumn(7))};
  });
}

// A bounce without suggestions simply adds no rows. The order within a bounce is left open, since
// each row carries its own rank and undo writes that back.
Result<std::vector<SuggestionBefore>> suggestions_before(Library& lib, std::span<const std::int64_t> bounce_ids) {
  return guarded([&] {
    auto s = lib.cached(
        "SELECT bounce_id, project_root, rank, confidence, features, reasons, model_version, computed_at FROM "
        "bounce_suggestions WHERE bounce_id = ?1");
    std::vector<SuggestionBefore> out;
    for (const auto id : bounce_ids) {
      s->reset();
      s->bind(1, static_cast<int64_t>(id));
      while (s->executeStep()) {
        out.push_back({col_i64(s->getColumn(0)), col_text(s->getColumn(1)), col_i64(s->getColumn(2)),
                       col_f64(s->getColumn(3)), col_text(s->getColumn(4)), col_text(s->getColumn(5)),
                       col_i64(s->getColumn(6)), col_i64(s->getColumn(7))});
      }
    }
    return out;
  });
}

}  // namespace library::bounce_match::store
