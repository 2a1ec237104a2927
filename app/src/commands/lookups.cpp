/*
 * Turns sample and bounce ids into file paths, and describes a sample for preview from its library
 * row and a look at its file. The path lookups come as pairs of overloads: one opens the library
 * for a single call, the other uses a handle the caller already holds. In both, an empty optional
 * means there is no path to give, while an error means the lookup itself failed. Asking for a
 * preview can also offer the sample to analysis again, and the background analysis is then woken.
 */
#include "als_core/volumes.hpp"
#include "common/text.hpp"
#include "library/analysis/analysis.hpp"
#include "library/bounces/bounces.hpp"
#include "library/query/lookups.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "sample_analysis/probe.hpp"

#include <fmt/format.h>

namespace quorvelle_app_lib::commands {

std::expected<std::optional<std::filesystem::path>, AppError> preview::sample_path_core(const std::filesystem::path& db,
                                                                                       std::int64_t sample_id) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  return sample_path_core(*lib, sample_id);
}

// Only the string alternative of the result is a path. Anything else it can hold becomes an empty
// optional, so the reason why there is no path is lost to the caller.
std::expected<std::optional<std::filesystem::path>, AppError> preview::sample_path_core(library::Library& lib,
                                                                                       std::int64_t sample_id) {
  auto r = library::query::sample_resolved_path(lib, sample_id);
  if (!r) return std::unexpected(AppError(r.error()));
  if (const auto* path = std::get_if<std::string>(&*r)) return std::filesystem::path(*path);
  return std::nullopt;
}

// An error from the file check is split in two: what is_not_there recognises counts as Missing,
// and the rest as Unreadable.
dto::SamplePreviewStatusDto preview::classified(const std::expected<audio::PathClass, std::error_code>& path_class) {
  using S = dto::SamplePreviewStatusDto;
  if (!path_class) return als_core::volumes::is_not_there(path_class.error()) ? S::Missing : S::Unreadable;
  // There is no default case, so a compiler that checks enum switches can point out a class added
  // later. The return after the switch catches values not listed here.
  switch (*path_class) {
    case audio::PathClass::Ready: return S::Ready;
    case audio::PathClass::Missing: return S::Missing;
    case audio::PathClass::CloudOnly: return S::CloudOnly;
    case audio::PathClass::CloudLegacy: return S::CloudLegacy;
    case audio::PathClass::Empty: return S::Empty;
    case audio::PathClass::NoAccess: return S::NoAccess;
  }
  return S::Unreadable;
}

// Gives the extension without its dot and with ASCII letters lowered: "Kick.WAV" becomes "wav".
// "kick" and "kick." give nothing, because their extensions are shorter than two bytes. An
// extension that is not valid UTF-8 gives nothing either.
std::optional<std::string> preview::extension_of(const std::filesystem::path& file) {
  std::string e = file.filename().extension().native();
  if (e.size() < 2 || !common::text::is_valid_utf8(e)) return std::nullopt;
  e.erase(0, 1);
  for (auto& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

// The bool says whether the sample was offered to analysis again. Nothing is woken here; that is
// up to the caller, as sample_preview does.
std::expected<std::pair<dto::SamplePreviewDto, bool>, AppError> preview::sample_preview_reoffering(
    const std::filesystem::path& db, std::int64_t sample_id) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto row = library::query::sample_preview_row(*lib, sample_id);
  if (!row) return std::unexpected(AppError(row.error()));
  // An unknown id is an error, unlike a row without a resolved path, which is a normal answer with
  // the status Unresolved.
  if (!*row) return std::unexpected(AppError::invalid(fmt::format("no sample with id {}", sample_id)));
  dto::SamplePreviewDto out;
  out.sample_id = sample_id;
  out.file_name = (*row)->file_name;
  out.extension = extension_of((*row)->file_name);
  out.size = (*row)->size;
  out.duration_seconds = (*row)->duration_seconds;
  bool reoffered = false;
  if (!(*row)->resolved_path) {
    out.status = dto::SamplePreviewStatusDto::Unresolved;
  } else {
    out.status = classified(audio::classify_path_within(*(*row)->resolved_path));
    if (out.status == dto::SamplePreviewStatusDto::Ready) {
      // A failed re-offer only means the sample stays where it was.
      auto r = library::analysis::reoffer_sample(lib->conn(), sample_id);
      reoffered = r && *r;
    }
  }
  return std::pair{std::move(out), reoffered};
}

std::expected<dto::SamplePreviewDto, AppError> preview::sample_preview(
    const std::filesystem::path& db, std::int64_t sample_id, const channel::OnceSender<analysis_bg::Wake>& wake) {
  auto r = sample_preview_reoffering(db, sample_id);
  if (!r) return std::unexpected(r.error());
  // Sent only when the sample was really offered again, and after sample_preview_reoffering has
  // returned and closed its library handle.
  if (r->second) wake.send(analysis_bg::Wake{});
  return std::move(r->first);
}

std::expected<std::optional<std::filesystem::path>, AppError> bounces::bounce_path_core(const std::filesystem::path& db,
                                                                                       std::int64_t bounce_id) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  return bounce_path_core(*lib, bounce_id);
}

std::expected<std::optional<std::filesystem::path>, AppError> bounces::bounce_path_core(library::Library& lib,
                                                                                       std::int64_t bounce_id) {
  auto r = library::bounces::path_of(lib, bounce_id);
  if (!r) return std::unexpected(AppError(r.error()));
  if (!*r) return std::nullopt;
  std::filesystem::path p(**r);
  // A path that is not of a known audio format is answered just like a bounce without a path.
  if (!sample_analysis::probe::AudioFormat::of_path(p)) return std::nullopt;
  return p;
}

}  // namespace quorvelle_app_lib::commands
