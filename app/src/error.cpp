/*
 * Holds one application error as a variant tag plus the data that tag needs, such as a library
 * error, a system error code, a text or a list of roots. The constructors and factories set tag
 * and data together. kind() and message() then switch on the tag to give a short word for code and
 * a sentence for people. to_json joins the two and adds extra keys for two of the variants.
 */
#include "quorvelle_app_lib/error.hpp"

#include "common/json.hpp"

namespace quorvelle_app_lib::error {

// kind() and message() dereference library_ on this tag without a check, so the tag must be set
// only together with the library error.
AppError::AppError(library::LibraryError e) : variant_(Variant::Library), library_(std::move(e)) {}
AppError::AppError(std::error_code io) : variant_(Variant::Io), io_(io) {}

AppError AppError::move(MoveFailure f, std::string text) {
  AppError e(Variant::Move, std::move(text));
  // Only kind() looks at the move failure; message() returns the text passed in, whatever the
  // failure was.
  e.move_ = f;
  return e;
}

AppError AppError::roots_unreachable(std::vector<dto::SkippedRootDto> roots) {
  AppError e(Variant::RootsUnreachable);
  e.roots_ = std::move(roots);
  return e;
}

AppError AppError::serum_io(std::string message, std::string detail) {
  AppError e(Variant::SerumIo, std::move(message));
  // The detail stays out of message() and shows up only as its own key in the JSON.
  e.detail_ = std::move(detail);
  return e;
}

// Several variants share a word. The three scan states all give "scan_running", and a library
// Message gives "invalid" just as Invalid does, so a caller that must tell them apart needs the
// message.
std::string AppError::kind() const {
  switch (variant_) {
    case Variant::Library: {
      const auto& v = library_->variant();
      if (std::holds_alternative<library::LibraryError::TooNew>(v)) return "schema_too_new";
      if (std::holds_alternative<library::LibraryError::Message>(v)) return "invalid";
      if (std::holds_alternative<library::LibraryError::PlaylistExists>(v)) return "name_taken";
      return "library";
    }
    case Variant::Io: return "io";
    case Variant::Invalid: return "invalid";
    case Variant::ScanRunning:
    case Variant::BackgroundFinishing:
    case Variant::ScanQueued: return "scan_running";
    case Variant::NoScan: return "no_scan";
    case Variant::PlaylistCopyRunning:
    case Variant::PlaylistCopyPending:
    case Variant::PlaylistBeingChanged: return "playlist_sync_running";
    case Variant::CatalogueOffline: return "catalogue_offline";
    case Variant::CatalogueCheckFailed: return "catalogue_check_failed";
    case Variant::CollectionsFolderMissing: return "collections_folder_missing";
    case Variant::Move:
      switch (move_) {
        case MoveFailure::PermissionDenied: return "move_permission_denied";
        case MoveFailure::AlreadyThere: return "move_already_there";
        case MoveFailure::NotFromDiskImage: return "move_not_from_disk_image";
        case MoveFailure::DiskFull: return "move_disk_full";
      }
      // Reached only when move_ holds none of the four values above.
      return "move_permission_denied";
    case Variant::SetMissing: return "set_missing";
    case Variant::NotOnDisk: return "not_on_disk";
    case Variant::LiveNotFound: return "live_not_found";
    case Variant::RootsUnreachable: return "roots_unreachable";
    case Variant::CatalogueFetch: return "catalogue_fetch";
    case Variant::CatalogueWrite: return "catalogue_write";
    case Variant::SerumIo: return "serum_io";
    case Variant::Other: return "other";
  }
  return "other";
}

std::string AppError::message() const {
  switch (variant_) {
    case Variant::Library: return library_->to_string();
    // A text of our own wins over the system's wording for the code.
    case Variant::Io: return text_.empty() ? io_.message() : text_;
    case Variant::ScanRunning: return "A scan is already running.";
    case Variant::BackgroundFinishing: return "Quorvelle is finishing a background update \u2014 try again in a moment.";
    case Variant::ScanQueued: return "Your scan is already waiting to run.";
    case Variant::NoScan: return "No scan is running.";
    case Variant::PlaylistCopyRunning: return "Quorvelle is already copying files for a playlist. It'll be a moment.";
    case Variant::PlaylistCopyPending: return "Wait for this playlist's copy to finish.";
    case Variant::PlaylistBeingChanged: return "This playlist is being changed \u2014 try Copy again in a moment.";
    case Variant::SetMissing:
    case Variant::NotOnDisk: return text_ + " does not exist";
    case Variant::RootsUnreachable: {
      std::string out;
      for (std::size_t i = 0; i < roots_.size(); ++i) {
        const auto& r = roots_[i];
        // The line break goes before each root but the first, so the text does not end in one. A
        // root /Volumes/A on missing drive A and a root /x that is gone give "/Volumes/A (drive
        // not connected: A)" and, on the next line, "/x (not found)".
        if (i) out += '\n';
        out += r.path;
        switch (r.reason) {
          case dto::SkippedRootReasonDto::NotConnected:
            out += r.volume ? " (drive not connected: " + *r.volume + ")" : std::string(" (drive not connected)");
            break;
          case dto::SkippedRootReasonDto::NotFound: out += " (not found)"; break;
          case dto::SkippedRootReasonDto::Unreadable: out += " (unreadable)"; break;
        }
      }
      return out;
    }
    // A variant with no case above shows the text it was made with, which may be empty.
    default: return text_;
  }
}

void to_json(dto::Json& j, const AppError& e) {
  j = dto::Json::object();
  j["kind"] = e.kind();
  j["message"] = e.message();
  if (e.variant() == AppError::Variant::SerumIo && !e.detail().empty()) j["detail"] = e.detail();
  if (e.variant() == AppError::Variant::RootsUnreachable) {
    // Set before the loop so that an empty list is still written as an array.
    j["skipped_roots"] = dto::Json::array();
    for (const auto& r : e.skipped_roots()) j["skipped_roots"].push_back(r);
  }
}

std::string AppError::to_json_text() const {
  dto::Json j;
  to_json(j, *this);
  return common::json::write_lossy(j);
}

}  // namespace quorvelle_app_lib::error
