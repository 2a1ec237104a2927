// The Curation and sample-label commands' bodies. Each opens its own library.

#include <fmt/format.h>

#include "library/playlists/auto_playlists.hpp"
#include "library/marks/sample_labels.hpp"
#include "quorvelle_app_lib/commands/playlists.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::playlists {
namespace {

namespace pl = ::library::playlists;
namespace ap = ::library::auto_playlists;
namespace labels = ::library::sample_labels;

using entry::lifted;
Result<::library::Library> open(const Path& db) { return entry::open_library(db); }

// Opens the library, runs `change` and answers the playlist as it is afterwards.
template <class F>
Result<dto::PlaylistDto> then_reload(const Path& db, std::int64_t id, F change) {
  // One handle serves both the change and the reload, so the answer is read through the library
  // that took the change. Each failure returns at once: without a library `change` never runs, and
  // after a failed change nothing is reloaded.
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  if (auto r = change(*lib); !r) return std::unexpected(r.error());
  return reload(*lib, id);
}

// Looking up a sample can end in three ways, hence the double dereference: a failed read passes
// its own error on, an id without a sample becomes an invalid-argument error, and otherwise the
// identity is moved out. Setting and clearing a label go through here, so an unknown id is refused
// before anything is written.
Result<std::string> identity_or_refusal(::library::Library& lib, std::int64_t sample_id) {
  auto identity = lifted(labels::identity_of(lib, sample_id));
  if (!identity) return std::unexpected(identity.error());
  if (!*identity) return std::unexpected(AppError::invalid(fmt::format("no sample with id {}", sample_id)));
  return std::move(**identity);
}

// After a correction: the Curations its new label selects.
Result<void> refresh_curations(::library::Library& lib) {
  auto r = lifted(ap::ensure_and_refresh_all(lib.conn()));
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

// Besides fetching the key that refresh_one needs, this is the check that a playlist is a
// Curation: an unknown id and a playlist without an auto_key are both refused, each with its own
// message.
Result<std::string> require_auto_key(::library::Library& lib, std::int64_t id) {
  auto p = lifted(pl::get_playlist(lib, id));
  if (!p) return std::unexpected(p.error());
  if (!*p) return std::unexpected(AppError::invalid(fmt::format("no playlist with id {}", id)));
  if (!(*p)->auto_key)
    return std::unexpected(AppError::invalid(fmt::format("playlist {} is not an automatic playlist", id)));
  return *(*p)->auto_key;
}

Result<std::vector<dto::PlaylistDto>> auto_playlists_list_core(const Path& db) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto rows = lifted(pl::list_playlists(*lib, pl::PlaylistKind::sample, pl::Which::curations));
  if (!rows) return std::unexpected(rows.error());
  std::vector<dto::PlaylistDto> out;
  for (auto& p : *rows) out.push_back(dto::PlaylistDto::from(std::move(p)));
  return out;
}

Result<dto::PlaylistDto> auto_playlist_refresh_core(const Path& db, std::int64_t id) {
  return then_reload(db, id, [id](::library::Library& lib) -> Result<void> {
    // The key is read before the refresh, so a missing or ordinary playlist is turned away with
    // its contents untouched.
    auto key = require_auto_key(lib, id);
    if (!key) return std::unexpected(key.error());
    if (auto r = ap::refresh_one(lib.conn(), id, *key); !r) return std::unexpected(AppError(r.error()));
    return {};
  });
}

Result<dto::PlaylistDto> auto_playlist_set_rule_core(const Path& db, std::int64_t id, std::optional<std::int64_t> limit,
                                                     std::optional<std::int64_t> days) {
  // Both values travel in one AutoRule, so an argument left out goes on as an empty optional, not
  // as the value stored before. Capturing by reference works because then_reload runs the lambda
  // before it returns.
  return then_reload(db, id, [&](::library::Library& lib) {
    return lifted(ap::set_rule(lib.conn(), id, ap::AutoRule{limit, days}));
  });
}

Result<dto::PlaylistDto> auto_playlist_exclude_core(const Path& db, std::int64_t id, const Ids& entity_ids) {
  return then_reload(db, id, [&](::library::Library& lib) -> Result<void> {
    std::vector<std::string> identities;
    // Identities are collected in full before the one call to exclude, so a read that fails
    // halfway leaves nothing excluded. An id without a sample is skipped here, unlike in
    // identity_or_refusal: for ids 4, 9 and 12 with 9 unknown, two identities are passed on and no
    // error is raised.
    for (const auto sample_id : entity_ids) {
      auto identity = lifted(labels::identity_of(lib, sample_id));
      if (!identity) return std::unexpected(identity.error());
      if (*identity) identities.push_back(std::move(**identity));
    }
    if (auto r = ap::exclude(lib.conn(), id, identities); !r) return std::unexpected(AppError(r.error()));
    return {};
  });
}

Result<std::vector<dto::AutoExclusionDto>> auto_playlist_exclusions_core(const Path& db, std::int64_t id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto rows = lifted(ap::exclusions(lib->conn(), id));
  if (!rows) return std::unexpected(rows.error());
  std::vector<dto::AutoExclusionDto> out;
  // The key goes out beside the label because lifting an exclusion takes these keys, not sample
  // ids.
  for (auto& [key, label] : *rows) out.push_back({std::move(key), std::move(label)});
  return out;
}

Result<dto::PlaylistDto> auto_playlist_unexclude_core(const Path& db, std::int64_t id,
                                                      const std::vector<std::string>& entity_keys) {
  return then_reload(db, id, [&](::library::Library& lib) -> Result<void> {
    // The exclusions are lifted first, so the refresh below already works without them. In the
    // other order the playlist answered would still have been built with them in force.
    if (auto r = ap::unexclude(lib.conn(), id, entity_keys); !r) return std::unexpected(AppError(r.error()));
    auto key = require_auto_key(lib, id);
    if (!key) return std::unexpected(key.error());
    if (auto r = ap::refresh_one(lib.conn(), id, *key); !r) return std::unexpected(AppError(r.error()));
    return {};
  });
}

Result<std::vector<std::string>> auto_playlist_stale_copies_core(const Path& db, std::int64_t id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  return lifted(ap::stale_copies(*lib, id));
}

Result<dto::RemoveReportDto> auto_playlist_remove_stale_core(const Path& db, std::int64_t id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // The list is read anew here instead of being taken from the caller, so what gets removed
  // doesn't depend on an earlier answer that may have aged.
  auto stale = lifted(pl::stale_copies(*lib, id));
  if (!stale) return std::unexpected(stale.error());
  auto report = lifted(pl::remove_copies(*lib, id, *stale));
  if (!report) return std::unexpected(report.error());
  return dto::RemoveReportDto::from(*report);
}

// ---- Sample labels ----

Result<std::optional<dto::SampleLabelDto>> sample_label_core(const Path& db, std::int64_t sample_id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto stored = lifted(labels::get(*lib, sample_id));
  if (!stored) return std::unexpected(stored.error());
  // A sample without a stored label is no error: the answer is a success holding an empty
  // optional, which the command table turns into null.
  if (!*stored) return std::optional<dto::SampleLabelDto>{};
  auto& l = **stored;
  // Both further reads come before the answer is filled, so a failure in either gives an error and
  // never a half-filled label.
  auto corrected = lifted(labels::has_override(*lib, l.identity));
  if (!corrected) return std::unexpected(corrected.error());
  auto tags = lifted(labels::tags_for(*lib, l.identity));
  if (!tags) return std::unexpected(tags.error());
  dto::SampleLabelDto d;
  d.sample_id = l.sample_id;
  d.form = std::move(l.form);
  d.form_conf = l.form_conf;
  // The display text is looked up before the next line moves the slug away; swapped, it would be
  // looked up from a moved-from value. The same order holds for the type below.
  if (l.family) d.family_label = labels::family_label(*l.family);
  d.family = std::move(l.family);
  d.family_conf = l.family_conf;
  if (l.type_slug) d.type_label = labels::type_label(*l.type_slug);
  d.type_slug = std::move(l.type_slug);
  d.type_conf = l.type_conf;
  // The plain `source` is the family's; type, key and bpm each have a source field of their own.
  d.source = std::move(l.family_source);
  d.type_source = std::move(l.type_source);
  d.corrected = *corrected;
  d.key_label = labels::key_label(l.key_root, l.key_mode);
  d.key_conf = l.key_conf;
  d.bpm = l.bpm;
  d.bpm_conf = l.bpm_conf;
  d.key_source = std::move(l.key_source);
  d.bpm_source = std::move(l.bpm_source);
  for (auto& t : *tags) d.tags.push_back(dto::SampleTagDto::from(std::move(t)));
  d.sorter_neighbours = l.sorter_neighbours;
  return d;
}

// This is the refresh that CurationsRefresh::by_caller leaves undone. The command table runs it on
// the pool after a correction, apart from the correction's own library handle.
Result<void> curations_refresh_core(const Path& db) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  return refresh_curations(*lib);
}

Result<std::optional<dto::SampleLabelDto>> sample_label_set_core(const Path& db, std::int64_t sample_id,
                                                                 const std::optional<std::string>& family,
                                                                 const std::optional<std::string>& type_slug,
                                                                 CurationsRefresh curations) {
  {
    // The enclosing block closes this handle before sample_label_core opens the library again, so
    // the two are never open together within this call.
    auto lib = open(db);
    if (!lib) return std::unexpected(lib.error());
    auto identity = identity_or_refusal(*lib, sample_id);
    if (!identity) return std::unexpected(identity.error());
    if (auto r = lifted(labels::set_override(*lib, *identity, family, type_slug)); !r) return std::unexpected(r.error());
    // With before_answer a failed refresh fails the whole call, although the override has been set
    // by then. With by_caller the refresh can neither delay nor fail the answer.
    if (curations == CurationsRefresh::before_answer)
      if (auto r = refresh_curations(*lib); !r) return std::unexpected(r.error());
  }
  // The label is read back from the library, not put together from the arguments, so the answer
  // shows what was stored, including the `corrected` mark.
  return sample_label_core(db, sample_id);
}

Result<std::optional<dto::SampleLabelDto>> sample_label_clear_core(const Path& db, std::int64_t sample_id,
                                                                   CurationsRefresh curations) {
  {
    auto lib = open(db);
    if (!lib) return std::unexpected(lib.error());
    auto identity = identity_or_refusal(*lib, sample_id);
    if (!identity) return std::unexpected(identity.error());
    if (auto r = lifted(labels::clear_override(*lib, *identity)); !r) return std::unexpected(r.error());
    // Labels are refreshed between dropping the override and refreshing the Curations, so the
    // Curations are chosen from labels that no longer carry the correction. Setting an override
    // has no such step.
    if (auto r = lifted(labels::refresh(*lib)); !r) return std::unexpected(r.error());
    if (curations == CurationsRefresh::before_answer)
      if (auto r = refresh_curations(*lib); !r) return std::unexpected(r.error());
  }
  return sample_label_core(db, sample_id);
}

std::vector<dto::SampleFamilyDto> sample_families() {
  std::vector<dto::SampleFamilyDto> out;
  for (auto& f : labels::families_with_types()) {
    // Families and types go out in the order they are given, with nothing filtered: a family
    // without types still appears, with an empty list.
    dto::SampleFamilyDto d{std::move(f.slug), std::move(f.label), {}};
    for (auto& [slug, label] : f.types) d.types.push_back({std::move(slug), std::move(label)});
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace quorvelle_app_lib::commands::playlists
