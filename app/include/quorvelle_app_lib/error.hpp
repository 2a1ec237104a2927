/*
 * Gives commands one error value that is built through named factories or by conversion from a
 * library or file-system error. Each error holds a variant tag plus the payload fields that
 * variant uses; the rest keep their defaults. Callers then read it through kind(), message() and
 * the accessors, or turn it into JSON. Since the tag alone says which payload counts, code that
 * adds a variant must fill its fields in the factory and cover it in the definitions of kind() and
 * message().
 */
#pragma once
// The one error of every command: a closed set of variants, each with the kind
// the interface switches on and the message it shows.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "library/store/error.hpp"
#include "quorvelle_app_lib/dto.hpp"

namespace quorvelle_app_lib::error {

// Why copying the program into Applications failed.
enum class MoveFailure { PermissionDenied, AlreadyThere, NotFromDiskImage, DiskFull };

class AppError {
 public:
  enum class Variant {
    Library, Io, Invalid, ScanRunning, BackgroundFinishing, ScanQueued, NoScan,
    PlaylistCopyRunning, PlaylistCopyPending, PlaylistBeingChanged,
    CatalogueOffline, CatalogueCheckFailed, CollectionsFolderMissing, Move,
    SetMissing, NotOnDisk, LiveNotFound, RootsUnreachable, CatalogueFetch, CatalogueWrite, SerumIo, Other,
  };

  // Left implicit, so a function returning AppError can return a LibraryError or std::error_code
  // as it is.
  AppError(library::LibraryError e);  // NOLINT: every library error converts
  AppError(std::error_code io);       // NOLINT: every file-system error converts

  // A file-system failure told in a sentence of its own (naming the file).
  static AppError io(std::error_code code, std::string text) {
    // The private constructor takes only a tag and text, so the code is stored afterwards; the
    // result carries both the sentence and the original code.
    AppError e(Variant::Io, std::move(text));
    e.io_ = code;
    return e;
  }
  // The braced return works because the two-argument constructor is not explicit; the one-argument
  // constructor is, so the factories without text have to name AppError.
  static AppError invalid(std::string text) { return {Variant::Invalid, std::move(text)}; }
  static AppError other(std::string text) { return {Variant::Other, std::move(text)}; }
  static AppError scan_running() { return AppError(Variant::ScanRunning); }
  static AppError background_finishing() { return AppError(Variant::BackgroundFinishing); }
  static AppError scan_queued() { return AppError(Variant::ScanQueued); }
  static AppError no_scan() { return AppError(Variant::NoScan); }
  static AppError playlist_copy_running() { return AppError(Variant::PlaylistCopyRunning); }
  static AppError playlist_copy_pending() { return AppError(Variant::PlaylistCopyPending); }
  static AppError playlist_being_changed() { return AppError(Variant::PlaylistBeingChanged); }
  static AppError catalogue_offline(std::string t) { return {Variant::CatalogueOffline, std::move(t)}; }
  static AppError catalogue_check_failed(std::string t) { return {Variant::CatalogueCheckFailed, std::move(t)}; }
  static AppError collections_folder_missing(std::string t) { return {Variant::CollectionsFolderMissing, std::move(t)}; }
  // Within this class the plain name move finds this factory, so moving a value here needs the
  // std:: prefix.
  static AppError move(MoveFailure f, std::string text);
  // What lands in the text here is a path, not a finished sentence; the same goes for not_on_disk.
  static AppError set_missing(std::string path) { return {Variant::SetMissing, std::move(path)}; }
  static AppError not_on_disk(std::string path) { return {Variant::NotOnDisk, std::move(path)}; }
  static AppError live_not_found(std::string t) { return {Variant::LiveNotFound, std::move(t)}; }
  static AppError roots_unreachable(std::vector<dto::SkippedRootDto> roots);
  static AppError catalogue_fetch(std::string t) { return {Variant::CatalogueFetch, std::move(t)}; }
  static AppError catalogue_write(std::string t) { return {Variant::CatalogueWrite, std::move(t)}; }
  static AppError serum_io(std::string message, std::string detail);

  Variant variant() const { return variant_; }
  std::string kind() const;
  std::string message() const;
  // The rejection object: {"kind", "message"}, plus "detail" or "skipped_roots" where they apply.
  std::string to_json_text() const;

  // This and the next two accessors return references into the error, so they must not outlive it;
  // copy the value when the error is a temporary.
  const std::optional<library::LibraryError>& library_error() const { return library_; }
  const std::vector<dto::SkippedRootDto>& skipped_roots() const { return roots_; }
  const std::string& detail() const { return detail_; }
  // The tag is checked first because move_ always holds some value. For example, scan_running()
  // leaves move_ at PermissionDenied, yet this answers nullopt.
  std::optional<MoveFailure> move_failure() const { return variant_ == Variant::Move ? std::optional(move_) : std::nullopt; }

 private:
  explicit AppError(Variant v) : variant_(v) {}
  AppError(Variant v, std::string text) : variant_(v), text_(std::move(text)) {}

  Variant variant_;
  std::string text_;
  std::string detail_;
  std::optional<library::LibraryError> library_;
  // A default-built code means no error, so for variants without a file-system cause this compares
  // as success.
  std::error_code io_;
  MoveFailure move_ = MoveFailure::PermissionDenied;
  std::vector<dto::SkippedRootDto> roots_;
};

// Stays in the error namespace so that an unqualified to_json call finds it through its AppError
// argument.
void to_json(dto::Json& j, const AppError& e);

}  // namespace quorvelle_app_lib::error

namespace quorvelle_app_lib {
using error::AppError;
}
