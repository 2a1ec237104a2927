/*
 * Reads and writes notes, addressed either by a kind and a key or by a sample id, and offers this
 * as commands. with_kind and with_sample check the address, open the library and pass it to a
 * callback, which ends in get or set. Three outcomes are kept apart all the way: an error, no
 * note, and a note. The page receives them as an error, JSON null and the note itself.
 */
#include "quorvelle_app_lib/commands/notes.hpp"

#include <fmt/format.h>

#include "library/marks/notes.hpp"
#include "library/marks/sample_labels.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::notes {

namespace fs = std::filesystem;
using ::library::notes::NoteKind;

namespace {

// An empty note stays empty, so get and set can pass on what they received without a check. The
// DTO is filled by position, so the order here has to follow the order of its fields.
std::optional<dto::NoteDto> to_dto(const std::optional<::library::notes::Note>& note) {
  if (!note) return std::nullopt;
  return dto::NoteDto{std::string(::library::notes::note_kind_name(note->kind)), note->entity_key, note->body,
                      note->updated_at};
}

// The text comes straight from the page, so a word that does not parse is an invalid request, and
// the message repeats it.
Result<NoteKind> kind_of(const std::string& kind) {
  if (auto k = ::library::notes::parse_note_kind(kind)) return *k;
  return std::unexpected(AppError::invalid(fmt::format("unknown note kind {}", kind)));
}

// Finding no note is a success with an empty optional; only a failed lookup is an error.
Result<std::optional<dto::NoteDto>> get(::library::Library& lib, NoteKind kind, const std::string& key) {
  auto note = ::library::notes::get_note(lib, kind, key);
  if (!note) return std::unexpected(AppError(note.error()));
  return to_dto(*note);
}

// The answer is built from what set_note returns and not from the body passed in, and it may be
// empty even though the write succeeded.
Result<std::optional<dto::NoteDto>> set(::library::Library& lib, NoteKind kind, const std::string& key,
                                        const std::string& body) {
  auto note = ::library::notes::set_note(lib, kind, key, body);
  if (!note) return std::unexpected(AppError(note.error()));
  return to_dto(*note);
}

// Opens the library and runs `body` on the sample's identity.
template <class Body>
Result<std::optional<dto::NoteDto>> with_sample(const fs::path& db, std::int64_t sample_id, Body body) {
  // The handle lives until the callback has returned, so the callback may use the reference but
  // must not keep it.
  auto lib = ::library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  // Notes on samples are keyed by this identity text and not by the numeric id, so the id is
  // translated on every call. Ids that lead to the same identity share one note.
  auto identity = ::library::sample_labels::identity_of(*lib, sample_id);
  if (!identity) return std::unexpected(AppError(identity.error()));
  if (!*identity) return std::unexpected(AppError::invalid(fmt::format("no sample with id {}", sample_id)));
  return body(*lib, **identity);
}

template <class Body>
Result<std::optional<dto::NoteDto>> with_kind(const fs::path& db, const std::string& kind, Body body) {
  // The kind is refused before the library is touched.
  auto k = kind_of(kind);
  // A wrong kind is therefore reported as such even when the library could not be opened.
  if (!k) return std::unexpected(k.error());
  auto lib = ::library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  return body(*lib, *k);
}

}  // namespace

// Capturing by reference is fine here, because with_kind runs the callback before it returns.
Result<std::optional<dto::NoteDto>> note_get_core(const fs::path& db, const std::string& kind, const std::string& key) {
  return with_kind(db, kind, [&](::library::Library& lib, NoteKind k) { return get(lib, k, key); });
}

Result<std::optional<dto::NoteDto>> note_set_core(const fs::path& db, const std::string& kind, const std::string& key,
                                                  const std::string& body) {
  return with_kind(db, kind, [&](::library::Library& lib, NoteKind k) { return set(lib, k, key, body); });
}

// The kind is fixed to sample and the key is the identity, so this reaches the same note as
// note_get_core would with that kind and that identity as its key.
Result<std::optional<dto::NoteDto>> sample_note_get_core(const fs::path& db, std::int64_t sample_id) {
  return with_sample(db, sample_id,
                     [](::library::Library& lib, const std::string& identity) { return get(lib, NoteKind::sample, identity); });
}

// An unknown sample id is refused in with_sample, before set is called, so no note is written for
// it.
Result<std::optional<dto::NoteDto>> sample_note_set_core(const fs::path& db, std::int64_t sample_id,
                                                         const std::string& body) {
  return with_sample(db, sample_id, [&](::library::Library& lib, const std::string& identity) {
    return set(lib, NoteKind::sample, identity, body);
  });
}

// The outer lambdas read the arguments while Context and Args are at hand, and the returned Body
// does the library work later with its own copies. An argument must be copied into the capture
// list, since a reference to it would not last as long as the Body.
std::vector<dispatch::Command> commands() {
  using dispatch::ArgType;
  using dispatch::Args;
  using dispatch::Body;
  using dispatch::Context;
  using dispatch::Json;
  using dispatch::Reply;
  using entry::async;
  using Quick = std::expected<Body, AppError>;
  // Takes the two layers apart: an error is passed on, an empty optional becomes JSON null, and a
  // note is written out as JSON. The get and set commands share it, so they answer in the same
  // shape.
  const auto reply = [](Result<std::optional<dto::NoteDto>> r) -> Reply {
    if (!r) return std::unexpected(r.error());
    return *r ? Json(**r) : Json(nullptr);
  };
  std::vector<dispatch::Command> t;
  t.push_back(async(
      "note_get", "NoteDto or null",
      [reply](Context& c, const Args& a) -> Quick {
        return Body([reply, db = c.state->db_path, kind = a.get("kind").get<std::string>(),
                     key = a.get("key").get<std::string>()]() -> Reply { return reply(note_get_core(db, kind, key)); });
      },
      {{"kind", ArgType::string()}, {"key", ArgType::string()}}));
  t.push_back(async(
      "note_set", "NoteDto or null",
      [reply](Context& c, const Args& a) -> Quick {
        return Body([reply, db = c.state->db_path, kind = a.get("kind").get<std::string>(),
                     key = a.get("key").get<std::string>(), body = a.get("body").get<std::string>()]() -> Reply {
          return reply(note_set_core(db, kind, key, body));
        });
      },
      {{"kind", ArgType::string()}, {"key", ArgType::string()}, {"body", ArgType::string()}}));
  t.push_back(async(
      "sample_note_get", "NoteDto or null",
      [reply](Context& c, const Args& a) -> Quick {
        return Body([reply, db = c.state->db_path, id = a.get("sampleId").get<std::int64_t>()]() -> Reply {
          return reply(sample_note_get_core(db, id));
        });
      },
      {{"sampleId", ArgType::integer()}}));
  t.push_back(async(
      "sample_note_set", "NoteDto or null",
      [reply](Context& c, const Args& a) -> Quick {
        return Body([reply, db = c.state->db_path, id = a.get("sampleId").get<std::int64_t>(),
                     body = a.get("body").get<std::string>()]() -> Reply {
          return reply(sample_note_set_core(db, id, body));
        });
      },
      {{"sampleId", ArgType::integer()}, {"body", ArgType::string()}}));
  return t;
}

}  // namespace quorvelle_app_lib::commands::notes
