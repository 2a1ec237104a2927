#pragma once
// Managed copies of the Serum presets that projects use, gathered into one
// folder ("Quorvelle") inside the preset folder Serum itself reads. Every copy
// is recorded with the SHA-256 of the bytes written, so later passes can tell
// an untouched copy of ours from anything else in the folder.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "library/store/error.hpp"
#include "library/presets/serum_folder.hpp"

namespace library {
class Library;
}

namespace library::serum_copy {

using serum_folder::SerumFolders;
using serum_folder::SerumVersion;

// "Serum 2" or "Serum", as messages name them.
std::string_view display_name(SerumVersion v);

struct Destination {
  std::filesystem::path presets_dir;
  std::filesystem::path folder;  // presets_dir / "Quorvelle"
  SerumVersion serum = SerumVersion::serum2;
  bool by_tag_allowed = true;
  bool operator==(const Destination&) const = default;
};

struct CopyCount {
  bool all = false;
  std::uint32_t top = 50;  // when not all; above 0
  static CopyCount Top(std::uint32_t n) { return {false, n}; }
  static CopyCount All() { return {true, 0}; }
  bool operator==(const CopyCount&) const = default;
};

struct CopyOptions {
  CopyCount count = CopyCount::Top(50);
  bool by_tag = true;
  bool keep_up_to_date = true;
  bool operator==(const CopyOptions&) const = default;
};

struct Candidate {
  std::string identity;
  std::string name;
  std::string family;
  std::optional<std::string> path;
  std::optional<std::string> tag;
  std::int64_t preset_id = 0;
  std::int64_t project_count = 0;
};

struct CopyPlan {
  std::vector<Candidate> candidates;
  std::vector<std::string> wanted;
  std::optional<Destination> destination;
  std::optional<std::string> refusal;
  std::size_t serum2 = 0;
  std::size_t serum1 = 0;
  std::size_t missing = 0;
  std::size_t needs_serum2 = 0;
  std::size_t already = 0;
};

struct CopyFailure {
  std::string name;
  std::string reason;
  bool operator==(const CopyFailure&) const = default;
};

struct CopyReport {
  std::string folder;
  std::vector<CopyFailure> failures;
  std::size_t copied = 0;
  std::size_t already = 0;
  std::size_t missing = 0;
  std::size_t needs_serum2 = 0;
  std::size_t removed = 0;
  std::size_t kept = 0;
};

template <class T, class V>
struct is_alternative_of : std::false_type {};
template <class T, class... A>
struct is_alternative_of<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};

class CopyError {
 public:
  struct NotFound {};
  struct PrefsPointNowhere { std::string serum; std::string path; };
  struct PrefsUnreadable { std::string serum; };
  struct FolderRefused { std::string serum; };
  struct NotAFolder { std::string path; };
  struct NotWritable { std::string path; };
  struct InsideApp {};
  struct SerumOwnFolder { std::string name; };
  struct OutsideManagedFolder {};
  struct Link { std::string path; };
  struct NotAPreset { std::string text; };
  struct NoFreeName {};
  struct NeedsName {};
  struct Io { std::string path; std::error_code error; };
  using Variant = std::variant<NotFound, PrefsPointNowhere, PrefsUnreadable, FolderRefused, NotAFolder, NotWritable,
                               InsideApp, SerumOwnFolder, OutsideManagedFolder, Link, NotAPreset, NoFreeName,
                               NeedsName, Io, LibraryError>;

  // Only from one of its kinds: an open converting constructor would make
  // every type, std::expected itself included, look convertible to an error.
  template <class T>
    requires is_alternative_of<std::remove_cvref_t<T>, Variant>::value
  CopyError(T v) : v_(std::move(v)) {}

  const Variant& value() const { return v_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(v_); }
  // The user's text.
  std::string to_string() const;
  // For an Io error, "io error at {full path}: {system error}".
  std::optional<std::string> detail() const;

 private:
  Variant v_;
};

template <class T>
using CopyResult = std::expected<T, CopyError>;

CopyResult<Destination> destination(const SerumFolders& folders);
std::optional<std::string> refusal(const SerumFolders& folders);
CopyResult<void> check_destination(const std::filesystem::path& presets_dir, const std::filesystem::path& target);
CopyResult<void> open_folder(const Destination& dest, bool create);
bool is_real_dir(const std::filesystem::path& path);

std::expected<CopyOptions, LibraryError> stored_options(Library& lib);
std::expected<void, LibraryError> store_options(Library& lib, const CopyOptions& options);
std::expected<bool, LibraryError> ever_copied(Library& lib);

// Brings the stored plug-in preset file verdicts up to date with the Serum
// folders, so a plan works from where the files lie now.
std::expected<void, LibraryError> refresh_verdicts(Library& lib, const SerumFolders& folders);
std::expected<CopyPlan, LibraryError> plan_current(Library& lib, const std::optional<Destination>& dest,
                                                   CopyCount count, bool trust_records);
std::expected<CopyPlan, LibraryError> plan(Library& lib, const SerumFolders& folders, CopyCount count);
// Copies each candidate; a problem with one preset becomes a failure in the
// report and the run goes on. Only a library error ends the run.
CopyResult<CopyReport> run(Library& lib, const Destination& dest, const CopyPlan& plan, bool by_tag);
std::expected<void, LibraryError> forget_gone_copies(Library& lib, std::string_view identity, SerumVersion serum);

// The subfolder name of a tag label, before trimming.
std::string folder_name(std::string_view label);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::int64_t now();

// ---- Passes and pruning

struct CopiesState {
  std::size_t unchanged = 0;
  std::size_t changed = 0;
  std::size_t gone = 0;
  bool operator==(const CopiesState&) const = default;
};

// The pass the user starts: creates the managed folder when needed, copies
// and, when asked, prunes; stores the options after it got that far.
CopyResult<CopyReport> copy(Library& lib, const SerumFolders& folders, const CopyOptions& options);
// The pass after scans: runs only once a manual pass stored keep-up-to-date
// on, and only into a managed folder that exists. None when no pass ran.
CopyResult<std::optional<CopyReport>> sync(Library& lib, const SerumFolders& folders);
// Removes copies no longer wanted, but only files exactly as written, loaded
// by no Live Set, whose source is still on disk unchanged.
CopyResult<void> prune(Library& lib, const Destination& dest, const std::vector<std::string>& wanted,
                       CopyReport& report);
std::expected<bool, LibraryError> recorded_by_a_set(Library& lib, std::string_view path);
bool original_still_there(const std::filesystem::path& folder, const std::filesystem::path& source,
                          std::string_view sha256);
std::expected<CopiesState, LibraryError> copies_state(Library& lib, const SerumFolders& folders);

}  // namespace library::serum_copy
