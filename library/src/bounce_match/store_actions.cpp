// The user's actions on matches: answering a suggestion, undoing an answer or
// an unlink, unlinking the engine's own link, confirming a weak link and the
// bookkeeping of a link made by hand.
//
// An undoable action asks for the model first, holds one immediate
// transaction from its first read to its commit and journals itself inside
// it; the rescoring that follows a change of the model runs after the commit
// and never fails the action.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "store/sql_util.hpp"
#include "library/bounce_match/store.hpp"
#include "write_txn.hpp"

namespace library::bounce_match::store {
namespace {

using detail::col_i64;
using detail::col_opt_text;
using detail::guarded;

// Refuses an answer given to a list that is out of date: the bounce is no longer open, or the
// project is no longer among its suggestions.
constexpr const char* kChanged = "That bounce has changed. The list is up to date now.";
// Covers the three ways an undo is refused: the token is not in the journal, a later entry shares
// a bounce, or a bounce's `updated_at` differs from the one journalled.
constexpr const char* kGone = "That can't be undone any more.";

std::unexpected<LibraryError> refuse(const char* text) { return std::unexpected(LibraryError::message(text)); }

// Per signal kind the sum of its reasons' f values.
Features features_from(std::span<const Reason> reasons) {
  Features out;
  // Several reasons of one kind add up: f values of 0.5 and 0.25 under the same signal give 0.75.
  // This turns stored reasons back into the features an example is recorded with.
  for (const auto& r : reasons) out[r.signal] += r.f;
  return out;
}

// Ids come back in the order of the query. The callers rely on this, since their ORDER BY puts the
// bounce the user acted on first.
Result<std::vector<std::int64_t>> ids_of(Library& lib, const std::string& sql,
                                         const std::function<void(SQLite::Statement&)>& bind) {
  return guarded([&] {
    auto s = lib.cached(sql.c_str());
    bind(*s);
    std::vector<std::int64_t> out;
    while (s->executeStep()) out.push_back(col_i64(s->getColumn(0)));
    return out;
  });
}

// The link reasons a bounce holds now; none for NULL or unreadable text.
Result<std::vector<Reason>> stored_link_reasons(Library& lib, std::int64_t id) {
  return guarded([&] {
    auto s = lib.cached("SELECT link_reasons FROM bounces WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    // A bounce that does not exist gives the same empty list as one without reasons, so a caller
    // can't tell the two apart here.
    if (!s->executeStep()) return std::vector<Reason>{};
    const auto text = col_opt_text(s->getColumn(0));
    return text ? reasons_of(*text) : std::vector<Reason>{};
  });
}

// Yields the number of rows changed. Zero is not an error, and the callers look only for failure.
Result<int> run(Library& lib, const char* sql, const std::function<void(SQLite::Statement&)>& bind) {
  return guarded([&] {
    auto s = lib.cached(sql);
    bind(*s);
    return s->exec();
  });
}

// Drops the suggestions for every project of the bounce, whereas a "no" deletes just the row of
// the project refused.
Result<int> delete_rows(Library& lib, std::int64_t id) {
  return run(lib, "DELETE FROM bounce_suggestions WHERE bounce_id = ?1",
             [&](SQLite::Statement& s) { s.bind(1, static_cast<int64_t>(id)); });
}

// The snapshot of the bounces an action is about to change.
Result<JournalEntry> snapshot(Library& lib, std::span<const std::int64_t> ids) {
  // Must run before the first write of the action, since undo puts back exactly what is read here.
  // The token, the examples, the rejections and the `after` times are filled in later.
  JournalEntry entry;
  for (const auto id : ids) {
    auto row = row_before(lib, id);
    if (!row) return detail::fail(row);
    entry.rows.push_back(std::move(*row));
  }
  auto rows = suggestions_before(lib, ids);
  if (!rows) return detail::fail(rows);
  entry.suggestions = std::move(*rows);
  return entry;
}

// What answer_in hands to answer() across the commit: the bounces changed with the asked one
// first, the undo token, and whether a further suggestion is worth reading.
struct Written {
  std::vector<std::int64_t> group;
  std::optional<Suggestion> next;
  // Set only when a "no" leaves the asked bounce with a suggestion. It tells answer() to read the
  // first row again after the rescoring; after a "yes" it stays false and nothing is read.
  bool keep_next = false;
  std::int64_t token = 0;
};

// Everything of an answer between BEGIN and COMMIT.
Result<Written> answer_in(Library& lib, std::int64_t bounce_id, std::string_view root, Answer answer,
                          const score::Model& before, std::int64_t now) {
  // An answer covers all open bounces of the session. `b.id = ?1` is 1 for the asked bounce and 0
  // for the rest, so DESC puts it first: with 4, 7 and 9 open and 7 asked, the order is 7, 4, 9.
  static const std::string group_sql = "SELECT b.id FROM bounces b WHERE b.session_id = (SELECT session_id FROM "
                                       "bounces WHERE id = ?1) AND " +
                                       open_condition("b") + " ORDER BY b.id = ?1 DESC, b.id";
  Written out;
  auto group = ids_of(lib, group_sql, [&](SQLite::Statement& s) { s.bind(1, static_cast<int64_t>(bounce_id)); });
  if (!group) return detail::fail(group);
  // The front is the asked bounce only if that bounce is still open. If 7 was asked but has been
  // closed, the list is 4, 9 and the front is 4, so the answer is refused before anything is
  // written.
  if (group->empty() || group->front() != bounce_id) return refuse(kChanged);
  out.group = std::move(*group);

  auto rows = suggestion_rows(lib, bounce_id);
  if (!rows) return detail::fail(rows);
  // `asked` points into `rows`, which stays unmodified to the end of the function. The rows were
  // read into memory, so they remain usable after the deletes below have emptied the table.
  const auto asked = std::find_if(rows->begin(), rows->end(), [&](const Suggestion& s) { return s.project_root == root; });
  if (asked == rows->end()) return refuse(kChanged);
  const Features asked_features = features_from(asked->reasons);

  // Taken for the whole group, ahead of both branches, because either answer changes each bounce
  // in it.
  auto entry = snapshot(lib, out.group);
  if (!entry) return detail::fail(entry);

  if (answer == Answer::yes) {
    // Each bounce of the group gets the reasons of the asked bounce's suggestion, even if its own
    // suggestion for that project had others.
    const std::string reasons = write_reasons(asked->reasons);
    for (const auto id : out.group) {
      auto linked = run(lib,
                        "UPDATE bounces SET project_root = ?2, link_kind = 'manual', link_route = 'soft_match', "
                        "confidence = 1.0, link_reasons = ?3, confirmed_at = ?4, pending_session = NULL, "
                        "updated_at = ?4 WHERE id = ?1",
                        [&](SQLite::Statement& s) {
                          s.bind(1, static_cast<int64_t>(id));
                          s.bind(2, std::string(root));
                          s.bind(3, reasons);
                          s.bind(4, static_cast<int64_t>(now));
                        });
      if (!linked) return detail::fail(linked);
      if (auto d = delete_rows(lib, id); !d) return detail::fail(d);
    }
    // The model learns from the asked bounce alone, so a session with many open bounces counts as
    // one answer. The id goes into the journal entry so that undo can delete the example.
    auto confirm = add_example(lib, bounce_id, root, true, sources::confirm, asked_features, now);
    if (!confirm) return detail::fail(confirm);
    entry->examples.push_back(*confirm);
    // A "yes" to one project says, more faintly, "no" to the others offered.
    for (const auto& other : *rows) {
      // The accepted project already has its positive example. With A, B and C offered and a "yes"
      // to B, three examples are journalled: one positive for B and one implicit negative each for
      // A and C.
      if (other.project_root == asked->project_root) continue;
      auto implicit =
          add_example(lib, bounce_id, other.project_root, false, sources::implicit, features_from(other.reasons), now);
      if (!implicit) return detail::fail(implicit);
      entry->examples.push_back(*implicit);
    }
  } else {
    for (const auto id : out.group) {
      auto added = add_rejection(lib, id, root, now);
      if (!added) return detail::fail(added);
      // Only a rejection that this answer added is journalled. Undo deletes every pair listed
      // here, so listing one that already stood would take away an earlier refusal.
      if (*added) entry->rejections.emplace_back(id, std::string(root));
      auto dropped = run(lib, "DELETE FROM bounce_suggestions WHERE bounce_id = ?1 AND project_root = ?2",
                         [&](SQLite::Statement& s) {
                           s.bind(1, static_cast<int64_t>(id));
                           s.bind(2, std::string(root));
                         });
      if (!dropped) return detail::fail(dropped);
      // A "no" changes nothing else in the bounce row. Without this write `updated_at` would not
      // show the action, and undo compares that column to find out whether the bounce was touched
      // since.
      auto touched = run(lib, "UPDATE bounces SET updated_at = ?2 WHERE id = ?1", [&](SQLite::Statement& s) {
        s.bind(1, static_cast<int64_t>(id));
        s.bind(2, static_cast<int64_t>(now));
      });
      if (!touched) return detail::fail(touched);
    }
    auto reject = add_example(lib, bounce_id, root, false, sources::reject, asked_features, now);
    if (!reject) return detail::fail(reject);
    entry->examples.push_back(*reject);
    // A second loop, so that the rejections of the whole group are in place before any bounce is
    // ranked again. It uses the model loaded before the transaction; the effect of the new example
    // is left to the rescoring after the commit.
    for (const auto id : out.group) {
      auto first = rerank(lib, id, before, now);
      if (!first) return detail::fail(first);
      // The other bounces are ranked again too, but the receipt offers a next suggestion only for
      // the one the user answered.
      if (id == bounce_id) {
        out.next = std::move(*first);
        out.keep_next = out.next.has_value();
      }
    }
  }
  // Must come after the last write to the bounces, because journal_push reads their `updated_at`
  // as it stands now and undo later expects to find that same value.
  auto token = journal_push(lib.conn(), std::move(*entry), out.group);
  if (!token) return detail::fail(token);
  out.token = *token;
  return out;
}

}  // namespace

Result<AnswerReceipt> answer(Library& lib, std::int64_t bounce_id, std::string_view project_root, Answer answer,
                             std::int64_t now) {
  // Besides ranking within the transaction, this model is what rescore_if_moved gets after the
  // commit, so it has to be loaded before the answer adds its examples.
  auto before = model(lib);
  if (!before) return detail::fail(before);
  WriteTxn txn(lib.conn());
  if (auto r = txn.begin(); !r) return detail::fail(r);
  auto written = answer_in(lib, bounce_id, project_root, answer, *before, now);
  // Refusals and failures leave here without reaching the commit, so an answer is never committed
  // in part.
  if (!written) return detail::fail(written);
  if (auto r = txn.commit(); !r) return detail::fail(r);

  // Returns nothing to check: the answer is already committed, and its receipt is due whatever
  // happens here.
  rescore_if_moved(lib, *before, now);
  AnswerReceipt receipt{std::move(written->group), std::nullopt, written->token};
  if (written->keep_next) {
    // The rescoring may have changed the first row. The answer is committed
    // and journalled whatever this read meets: a failed read only costs the
    // next suggestion, and the caller still needs the undo token.
    if (auto rows = suggestion_rows(lib, bounce_id); rows && !rows->empty()) receipt.next = std::move(rows->front());
  }
  return receipt;
}

Result<void> undo(Library& lib, std::int64_t token, std::int64_t now) {
  // Loaded while the examples of the action still exist. Undo deletes them further down, and the
  // rescoring at the end starts from this earlier model.
  auto before = model(lib);
  if (!before) return detail::fail(before);
  WriteTxn txn(lib.conn());
  if (auto r = txn.begin(); !r) return r;

  auto j = journal(lib.conn());
  if (!j) return detail::fail(j);
  const auto found =
      std::find_if(j->entries.begin(), j->entries.end(), [&](const JournalEntry& e) { return e.token == token; });
  if (found == j->entries.end()) return refuse(kGone);
  // Copied because the erase on the next line invalidates `found`. With the entry gone from `j`,
  // the loop below sees only other actions, and saving `j` later makes the token unusable for a
  // second undo.
  const JournalEntry entry = *found;
  j->entries.erase(found);

  // A later journalled action on any of these bounces must be undone first.
  for (const auto& later : j->entries) {
    // Entries older than this one don't block it. If actions 5 and 6 both touched bounce 7,
    // undoing 5 is refused while 6 is in the journal, but 6 can be undone at once.
    if (later.token <= token) continue;
    for (const auto& [id, at] : later.after)
      if (std::any_of(entry.after.begin(), entry.after.end(), [&](const auto& p) { return p.first == id; }))
        return refuse(kGone);
  }
  // Anything else that touched them since shows in `updated_at`, to the second.
  for (const auto& [id, at] : entry.after) {
    auto now_at = guarded([&] {
      auto s = lib.cached("SELECT updated_at FROM bounces WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(id));
      return s->executeStep() ? std::optional<std::int64_t>(col_i64(s->getColumn(0))) : std::nullopt;
    });
    if (!now_at) return detail::fail(now_at);
    // A bounce that no longer exists is refused like a changed one. The checks all come before the
    // first write, so a refusal leaves every row as it was.
    if (!*now_at || **now_at != at) return refuse(kGone);
  }

  auto restored = guarded([&] {
    for (const auto& r : entry.rows) {
      auto s = lib.cached(
          "UPDATE bounces SET project_root = ?2, link_kind = ?3, link_route = ?4, confidence = ?5, link_reasons = "
          "?6, confirmed_at = ?7, updated_at = ?8 WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(r.id));
      detail::bind_opt(*s, 2, r.project_root);
      detail::bind_opt(*s, 3, r.link_kind);
      detail::bind_opt(*s, 4, r.link_route);
      s->bind(5, r.confidence);
      detail::bind_opt(*s, 6, r.link_reasons);
      detail::bind_opt(*s, 7, r.confirmed_at);
      // Putting back the old time, not `now`, is what lets undos follow one another. Say action 5
      // left bounce 7 at 100 and action 6 moved it to 160: undoing 6 writes 100 again, which is
      // the value the entry of action 5 expects.
      s->bind(8, static_cast<int64_t>(r.updated_at));
      s->exec();
      // Clears what the action or a rescoring has put there since, so that the insert loop below
      // leaves just the suggestions of the snapshot.
      auto d = lib.cached("DELETE FROM bounce_suggestions WHERE bounce_id = ?1");
      d->bind(1, static_cast<int64_t>(r.id));
      d->exec();
    }
    for (const auto& row : entry.suggestions) {
      auto s = lib.cached(
          "INSERT OR REPLACE INTO bounce_suggestions(bounce_id, project_root, rank, confidence, features, reasons, "
          "model_version, computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
      s->bind(1, static_cast<int64_t>(row.bounce_id));
      s->bind(2, row.project_root);
      s->bind(3, static_cast<int64_t>(row.rank));
      s->bind(4, row.confidence);
      s->bind(5, row.features);
      s->bind(6, row.reasons);
      s->bind(7, static_cast<int64_t>(row.model_version));
      s->bind(8, static_cast<int64_t>(row.computed_at));
      s->exec();
    }
    // Both the explicit and the implicit examples are listed by id, so the model stops learning
    // from an answer that has been taken back.
    for (const auto id : entry.examples) {
      auto s = lib.cached("DELETE FROM bounce_match_examples WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(id));
      s->exec();
    }
    for (const auto& [id, root] : entry.rejections) {
      auto s = lib.cached("DELETE FROM bounce_match_rejections WHERE bounce_id = ?1 AND project_root = ?2");
      s->bind(1, static_cast<int64_t>(id));
      s->bind(2, root);
      s->exec();
    }
  });
  if (!restored) return restored;
  // Written in the same transaction as the restored rows: the entry disappears from the journal
  // only if the bounces really went back.
  if (auto r = save_journal(lib.conn(), *j); !r) return r;
  if (auto r = txn.commit(); !r) return r;
  rescore_if_moved(lib, *before, now);
  return {};
}

// Clears the link of every bounce of the session that the engine tied to the same project, and
// records a rejection for each, as a "no" would. The receipt carries no next suggestion, and no
// rescoring is run here.
Result<AnswerReceipt> unlink_match(Library& lib, std::int64_t bounce_id, std::int64_t now) {
  auto bounce = bounces::get(lib, bounce_id);
  if (!bounce) return detail::fail(bounce);
  if (!*bounce) return std::unexpected(LibraryError::message("no bounce with id " + std::to_string(bounce_id)));
  const auto& b = **bounce;
  // Both columns have to match, and a project must be set. Links made or confirmed by hand have
  // the kind 'manual' and are refused.
  if (b.link_kind != "matched_later" || b.link_route != "soft_match" || !b.project_root)
    return refuse("Only a bounce Quorvelle matched by itself can be unlinked this way.");
  const std::string root = *b.project_root;

  WriteTxn txn(lib.conn());
  if (auto r = txn.begin(); !r) return detail::fail(r);
  // The conditions are tested again inside the transaction, because the bounce above was read
  // before the write lock was taken. Confirmed and dismissed bounces keep their link.
  auto ids = ids_of(lib,
                    "SELECT id FROM bounces WHERE session_id = ?1 AND project_root = ?2 AND link_route = ?3 AND "
                    "link_kind = 'matched_later' AND confirmed_at IS NULL AND state <> 'dismissed' ORDER BY id = ?4 "
                    "DESC, id",
                    [&](SQLite::Statement& s) {
                      s.bind(1, static_cast<int64_t>(b.session_id));
                      s.bind(2, root);
                      s.bind(3, "soft_match");
                      s.bind(4, static_cast<int64_t>(bounce_id));
                    });
  if (!ids) return detail::fail(ids);
  auto entry = snapshot(lib, *ids);
  if (!entry) return detail::fail(entry);
  // Has to be read before the loop below sets `link_reasons` to NULL. These reasons are the
  // features of the negative example.
  auto reasons = stored_link_reasons(lib, bounce_id);
  if (!reasons) return detail::fail(reasons);
  const Features features = features_from(*reasons);

  for (const auto id : *ids) {
    auto cleared = run(lib,
                       "UPDATE bounces SET project_root = NULL, link_kind = NULL, link_route = NULL, confidence = 0, "
                       "link_reasons = NULL, updated_at = ?2 WHERE id = ?1",
                       [&](SQLite::Statement& s) {
                         s.bind(1, static_cast<int64_t>(id));
                         s.bind(2, static_cast<int64_t>(now));
                       });
    if (!cleared) return detail::fail(cleared);
    auto added = add_rejection(lib, id, root, now);
    if (!added) return detail::fail(added);
    if (*added) entry->rejections.emplace_back(id, root);
  }
  // One example for the asked bounce, while the rejections cover each bounce in the list.
  auto example = add_example(lib, bounce_id, root, false, sources::reject, features, now);
  if (!example) return detail::fail(example);
  entry->examples.push_back(*example);
  auto token = journal_push(lib.conn(), std::move(*entry), *ids);
  if (!token) return detail::fail(token);
  if (auto r = txn.commit(); !r) return detail::fail(r);
  return AnswerReceipt{std::move(*ids), std::nullopt, *token};
}

// Turns a weak link into a manual one for all bounces of the session tied to the same project. It
// writes no journal entry and returns no token, so undo() can't take it back.
Result<bounces::Bounce> confirm_link(Library& lib, std::int64_t bounce_id, std::int64_t now) {
  const auto missing = [&] {
    return std::unexpected(LibraryError::message("no bounce with id " + std::to_string(bounce_id)));
  };
  auto bounce = bounces::get(lib, bounce_id);
  if (!bounce) return detail::fail(bounce);
  if (!*bounce) return missing();
  const auto& b = **bounce;
  // Asked for separately from the bounce itself. A missing row counts as not confirmed here, and
  // the read at the end reports it.
  auto confirmed = guarded([&] {
    auto s = lib.cached("SELECT confirmed_at FROM bounces WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(bounce_id));
    return s->executeStep() && !s->getColumn(0).isNull();
  });
  if (!confirmed) return detail::fail(confirmed);
  // Written as a negated `<`, so a confidence equal to `confirm_below` needs no confirming, the
  // same limit the UPDATE applies.
  if (!b.project_root || b.link_kind == "manual" || !(b.confidence < confirm_below) || b.state == "dismissed" ||
      *confirmed)
    return refuse("That link doesn't need confirming.");
  // The WHERE clause repeats the checks made above, so a bounce that changed after they were read
  // is left alone. `IS NOT` also lets a NULL `link_kind` through, which `<>` would skip.
  auto updated = run(lib,
                     "UPDATE bounces SET link_kind = 'manual', confirmed_at = ?3, confidence = 1.0, updated_at = ?3 "
                     "WHERE session_id = ?1 AND project_root = ?2 AND link_kind IS NOT 'manual' AND confidence < ?4 "
                     "AND confirmed_at IS NULL AND state <> 'dismissed'",
                     [&](SQLite::Statement& s) {
                       s.bind(1, static_cast<int64_t>(b.session_id));
                       s.bind(2, *b.project_root);
                       s.bind(3, static_cast<int64_t>(now));
                       s.bind(4, confirm_below);
                     });
  if (!updated) return detail::fail(updated);
  auto after = bounces::get(lib, bounce_id);
  if (!after) return detail::fail(after);
  if (!*after) return std::unexpected(LibraryError::message("the bounce went"));
  return std::move(**after);
}

// Expects `before` as it was ahead of the link write, and runs after that write. It opens no
// transaction of its own; link_by_hand wraps both in one.
Result<void> record_manual_link(Library& lib, const bounces::Bounce& before,
                                const std::optional<std::string>& new_root, const std::optional<Features>& features,
                                std::int64_t now) {
  // Without features there is nothing to learn from, so the link stands but adds no positive
  // example.
  if (new_root && features) {
    if (auto r = add_example(lib, before.id, *new_root, true, sources::manual, *features, now); !r)
      return detail::fail(r);
  }
  const bool engine_link =
      before.link_route == "soft_match" && before.link_kind == "matched_later" && before.project_root.has_value();
  // Moving or removing the engine's link counts against its project; choosing the same project
  // again does not. From an engine link to A, a move to B rejects A and adds a negative example
  // for A, while a manual link to A does neither.
  if (engine_link && (!new_root || *new_root != *before.project_root)) {
    // The caller's link write leaves the reasons alone: they are still the engine's.
    auto reasons = stored_link_reasons(lib, before.id);
    if (!reasons) return detail::fail(reasons);
    if (auto r = add_rejection(lib, before.id, *before.project_root, now); !r) return detail::fail(r);
    if (auto r = add_example(lib, before.id, *before.project_root, false, sources::moved, features_from(*reasons), now);
        !r)
      return detail::fail(r);
  }
  // Must follow the block above, which still needs the engine's reasons. A bounce whose kind is
  // not 'manual' after the caller's write keeps its text.
  auto cleared = run(lib, "UPDATE bounces SET link_reasons = NULL WHERE id = ?1 AND link_kind = 'manual'",
                     [&](SQLite::Statement& s) { s.bind(1, static_cast<int64_t>(before.id)); });
  if (!cleared) return detail::fail(cleared);
  if (auto d = delete_rows(lib, before.id); !d) return detail::fail(d);
  return {};
}

// Makes the link write and its bookkeeping one transaction, so a link never stands without its
// examples and rejections. No `new_root` means that the link is removed.
Result<std::optional<bounces::Bounce>> link_by_hand(Library& lib, const bounces::Bounce& before,
                                                    const std::optional<std::string>& new_root, std::string_view route,
                                                    const std::optional<Features>& features, std::int64_t now) {
  WriteTxn txn(lib.conn());
  if (auto b = txn.begin(); !b) return detail::fail(b);
  auto linked = bounces::link(lib, before.id, new_root, bounces::LinkKind::manual, route, 1.0, now);
  // An error and an empty result are both passed on unchanged, before any bookkeeping and without
  // a commit.
  if (!linked || !*linked) return linked;
  if (auto r = record_manual_link(lib, before, new_root, features, now); !r) return detail::fail(r);
  if (auto c = txn.commit(); !c) return detail::fail(c);
  // Read again because record_manual_link may have changed the row after `linked` was filled. The
  // commit has already succeeded, so if this read fails the earlier copy is returned instead of an
  // error.
  auto again = bounces::get(lib, before.id);
  if (again && *again) return std::move(*again);
  return linked;
}

}  // namespace library::bounce_match::store
