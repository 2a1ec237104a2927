/*
 * Reads and edits the tags in the library, and offers this as async commands. Each command copies
 * the database path and its arguments into a Body, which calls one of the _core functions when it
 * is run. Each core call opens a library handle of its own, makes its edit if it has one, and
 * reads the result back through that same handle. Edits to the vocabulary answer with the whole
 * vocabulary, and edits to one sample answer with that sample's tags.
 */
#include "quorvelle_app_lib/commands/tags.hpp"

#include <fmt/format.h>

#include "library/marks/sample_labels.hpp"
#include "library/marks/sample_tags.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::tags {

namespace store = ::library::sample_tags;
namespace labels = ::library::sample_labels;

namespace {

using entry::lifted;

// Takes an open library so that a caller can read the vocabulary through the handle it has just
// edited with. The rows are moved into the transfer objects, as the local result is not needed
// afterwards.
Result<std::vector<dto::TagVocabEntryDto>> vocabulary_of(::library::Library& lib) {
  auto vocab = lifted(store::vocabulary(lib));
  if (!vocab) return std::unexpected(vocab.error());
  std::vector<dto::TagVocabEntryDto> out;
  out.reserve(vocab->size());
  for (auto& e : *vocab) out.push_back(dto::TagVocabEntryDto::from(std::move(e)));
  return out;
}

// Works on the sample's identity string, not its numeric id, so callers must resolve the id first,
// as on_sample does.
Result<std::vector<dto::SampleTagDto>> tags_of(::library::Library& lib, const std::string& identity) {
  auto rows = lifted(labels::tags_for(lib, identity));
  if (!rows) return std::unexpected(rows.error());
  std::vector<dto::SampleTagDto> out;
  out.reserve(rows->size());
  for (auto& t : *rows) out.push_back(dto::SampleTagDto::from(std::move(t)));
  return out;
}

// Opens the library, runs the edit and answers the vocabulary afterwards.
template <class Edit>
Result<std::vector<dto::TagVocabEntryDto>> then_vocabulary(const Path& db, Edit edit) {
  auto lib = entry::open_library(db);
  if (!lib) return std::unexpected(lib.error());
  // A failed edit returns here, so the vocabulary is read only after an edit that succeeded.
  if (auto r = edit(*lib); !r) return std::unexpected(AppError(r.error()));
  return vocabulary_of(*lib);
}

// Opens the library, finds the sample's identity, runs the edit on it and
// answers the sample's tags afterwards.
template <class Edit>
Result<std::vector<dto::SampleTagDto>> on_sample(const Path& db, std::int64_t sample_id, Edit edit) {
  auto lib = entry::open_library(db);
  if (!lib) return std::unexpected(lib.error());
  // The lookup has three outcomes: an error from the library, success with no identity, and
  // success with one. The next two tests separate them, and only the last reaches the edit.
  auto identity = labels::identity_of(*lib, sample_id);
  if (!identity) return std::unexpected(AppError(identity.error()));
  // An unknown id is refused as invalid input. For id 42 the message is "no sample with id 42".
  if (!*identity) return std::unexpected(AppError::invalid(fmt::format("no sample with id {}", sample_id)));
  if (auto r = edit(*lib, **identity); !r) return std::unexpected(AppError(r.error()));
  // Reads the tags back under the same identity the edit used, so the reply shows what is stored
  // and not merely what was asked for.
  return tags_of(*lib, **identity);
}

}  // namespace

Result<std::vector<dto::TagVocabEntryDto>> tag_vocabulary_core(const Path& db) {
  auto lib = entry::open_library(db);
  if (!lib) return std::unexpected(lib.error());
  return vocabulary_of(*lib);
}

Result<std::vector<dto::TagVocabEntryDto>> tag_rename_core(const Path& db, const std::string& from,
                                                           const std::string& to) {
  // Capturing by reference is enough in these core functions because the helper calls the edit
  // before it returns, while the arguments are still alive.
  return then_vocabulary(db, [&](::library::Library& lib) { return store::rename_user_tag(lib, from, to); });
}

Result<std::vector<dto::TagVocabEntryDto>> tag_delete_core(const Path& db, const std::string& slug) {
  return then_vocabulary(db, [&](::library::Library& lib) { return store::delete_user_tag(lib, slug); });
}

Result<std::vector<dto::SampleTagDto>> sample_tag_add_core(const Path& db, std::int64_t sample_id,
                                                           const std::string& tag) {
  return on_sample(db, sample_id,
                   [&](::library::Library& lib, const std::string& key) { return store::add_user_tag(lib, key, tag); });
}

Result<std::vector<dto::SampleTagDto>> sample_tag_remove_core(const Path& db, std::int64_t sample_id,
                                                              const std::string& tag) {
  return on_sample(db, sample_id, [&](::library::Library& lib, const std::string& key) {
    return store::remove_user_tag(lib, key, tag);
  });
}

Result<std::vector<dto::SampleTagDto>> sample_tag_set_core(const Path& db, std::int64_t sample_id,
                                                           const std::vector<std::string>& tags) {
  // The complete list goes to the store in one call, so unlike add and remove there is no work per
  // tag here. An empty list is passed on like any other.
  return on_sample(db, sample_id, [&](::library::Library& lib, const std::string& key) {
    return store::set_user_tags(lib, key, tags);
  });
}

std::vector<dispatch::Command> commands() {
  using dispatch::ArgType;
  using dispatch::Args;
  using dispatch::Body;
  using dispatch::Context;
  using dispatch::Reply;
  using entry::async;
  using entry::to_reply;
  using Quick = std::expected<Body, AppError>;
  const ArgType text = ArgType::string();
  const ArgType id = ArgType::integer();
  // These two helpers fetch typed arguments by key. The key must match a name in the ArgSpec list
  // of the command that uses it.
  auto str = [](const Args& a, const char* key) { return a.get(key).get<std::string>(); };
  auto sample = [](const Args& a) { return a.get("sampleId").get<std::int64_t>(); };

  std::vector<dispatch::Command> t;
  t.push_back(async("tag_vocabulary", "array of TagVocabEntryDto", [](Context& c, const Args&) -> Quick {
    // The body owns a copy of the path, since it runs after the handler has returned and must not
    // depend on the Context reference.
    return Body([db = c.state->db_path]() -> Reply { return to_reply(tag_vocabulary_core(db)); });
  }));
  t.push_back(async(
      "tag_rename", "array of TagVocabEntryDto",
      [str](Context& c, const Args& a) -> Quick {
        // Arguments are read now, in the handler, and stored in the body as plain values. The body
        // therefore never touches the Args reference.
        return Body([db = c.state->db_path, from = str(a, "from"), to = str(a, "to")]() -> Reply {
          return to_reply(tag_rename_core(db, from, to));
        });
      },
      {{"from", text}, {"to", text}}));
  t.push_back(async(
      "tag_delete", "array of TagVocabEntryDto",
      [str](Context& c, const Args& a) -> Quick {
        return Body([db = c.state->db_path, slug = str(a, "slug")]() -> Reply { return to_reply(tag_delete_core(db, slug)); });
      },
      {{"slug", text}}));
  t.push_back(async(
      "sample_tag_add", "array of SampleTagDto",
      [str, sample](Context& c, const Args& a) -> Quick {
        return Body([db = c.state->db_path, sid = sample(a), tag = str(a, "tag")]() -> Reply {
          return to_reply(sample_tag_add_core(db, sid, tag));
        });
      },
      {{"sampleId", id}, {"tag", text}}));
  t.push_back(async(
      "sample_tag_remove", "array of SampleTagDto",
      [str, sample](Context& c, const Args& a) -> Quick {
        return Body([db = c.state->db_path, sid = sample(a), tag = str(a, "tag")]() -> Reply {
          return to_reply(sample_tag_remove_core(db, sid, tag));
        });
      },
      {{"sampleId", id}, {"tag", text}}));
  t.push_back(async(
      "sample_tag_set", "array of SampleTagDto",
      [sample](Context& c, const Args& a) -> Quick {
        // The JSON array is converted to a vector of strings before the body is made, so the body
        // carries its own list.
        return Body([db = c.state->db_path, sid = sample(a),
                     tags = a.get("tags").get<std::vector<std::string>>()]() -> Reply {
          return to_reply(sample_tag_set_core(db, sid, tags));
        });
      },
      {{"sampleId", id}, {"tags", ArgType::array_of(ArgType::string())}}));
  return t;
}

}  // namespace quorvelle_app_lib::commands::tags
