#pragma once
// The scan and root commands: which roots a user scan can reach now (and the
// remembered list of roots whose reading the system refused), the user-scan
// driver that claims the scan slot, runs the scan and reports on the page's
// channel, the plug-in catalog a scan loads, the scan roots as the page
// sees them, and the preview of a folder about to be added.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/store/library.hpp"
#include "library/query/roots.hpp"
#include "library/scan/scan.hpp"
#include "plugin_db/catalog.hpp"
#include "plugin_db/plugin_db.hpp"
#include "quorvelle_app_lib/dto/scan.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "platform/system_roots.hpp"

namespace quorvelle_app_lib::commands::scan {

inline constexpr std::chrono::seconds kClaimDeadline{10};
inline constexpr std::chrono::milliseconds kProgressEvery{250};

struct SkippedRoot {
  enum class Reason { NotFound, NotConnected, Unreadable };
  std::string path;
  Reason reason = Reason::NotFound;
  std::optional<std::string> volume;  // only for NotConnected
  dto::SkippedRootDto to_dto() const;
  bool operator==(const SkippedRoot&) const = default;
};

struct ResolvedRoots {
  std::vector<std::filesystem::path> reachable;
  std::vector<SkippedRoot> skipped;
  std::vector<std::string> refused;  // path texts whose reading the system refused
  // The skipped roots that are there but out of reach now (a drive not
  // connected, a folder that cannot be read): their projects are not missing.
  std::vector<std::filesystem::path> unavailable() const;
};

// True when the system refuses to give the folder's metadata or to list it.
bool read_refused(const std::filesystem::path& path);
// Sorts root texts into reachable, skipped and refused without touching the library.
ResolvedRoots partition_roots_in(const std::vector<std::string>& roots, const platform::system_roots::VolumeRoots& volumes);
// Forgets the refusals of every root of this resolution, then adds its refused ones.
::library::Result<void> record_refused_roots(::library::Library& lib, const ResolvedRoots& resolved);
// "roots_refused": sorted, without duplicates; unreadable text counts as empty.
::library::Result<std::vector<std::string>> refused_roots(::library::Library& lib);
// The given roots, or else every enabled project root; refused when there is
// none or none is reachable. Records the refused roots.
std::expected<ResolvedRoots, AppError> resolve_roots_in(::library::Library& lib, const std::vector<std::string>& roots,
                                                        const platform::system_roots::VolumeRoots& volumes);
// The enabled sample roots, resolved the same way; an empty list is no error.
std::expected<ResolvedRoots, AppError> sample_roots_in(::library::Library& lib, const platform::system_roots::VolumeRoots& volumes);
// The installed-plug-in catalog with the library's folders and settings;
// without a library, from the standard folders alone.
plugin_db::catalog::PluginCatalog load_catalog(const std::filesystem::path& db);
// The same with the load's notes. Unless `create` is set, a missing library
// file is left missing and the standard folders alone are read.
plugin_db::LoadResult load_catalog_report(const std::filesystem::path& db, bool create);

// ---- the user scan ----

// A prepared user scan: it holds the slot, or waits in the queue for it.
struct ScanPress {
  std::optional<state::ScanClaim> claim;
  std::optional<state::QueuedScan> queued;
};

std::expected<ScanPress, AppError> prepare_user_scan(const std::filesystem::path& db, const state::ScanSlot& slot,
                                                     state::PendingUserScan pending,
                                                     const std::vector<std::string>& roots,
                                                     std::chrono::steady_clock::duration deadline);

// Where a scan's messages go; the page's channel in the program.
using EventSink = std::function<void(const dto::ScanEvent&)>;
// The library scan; tests put a fake in its place.
using Scanner = std::function<::library::Result<::library::scan::ScanReport>(
    ::library::Library&, const plugin_db::catalog::PluginCatalog&, const ::library::scan::ScanOptions&,
    const std::atomic<bool>&, const ::library::scan::ProgressFn&)>;

struct ScanContext {
  std::vector<std::string> roots;
  bool force = false;
  std::shared_ptr<state::SharedCatalog> catalog_slot;
  // Loads the catalog to publish; empty: load_catalog.
  std::function<plugin_db::catalog::PluginCatalog(const std::filesystem::path&)> load;
  Scanner scanner;  // empty: ::library::scan::scan
  // The device-chain roots; empty: the User Library and the preset roots.
  std::function<::library::Result<std::vector<std::filesystem::path>>(::library::Library&)> chain_roots;
  // Locates Serum's preset folders; empty: on this machine.
  std::function<::library::serum_folder::SerumFolders()> serum;
  platform::system_roots::VolumeRoots volumes = platform::system_roots::volumes_root();
  std::optional<std::filesystem::path> home;  // HOME; none when unset
  // Told after a scan that ran to its report.
  std::optional<channel::Sender<analysis_bg::Wake>> analysis_wake;
  std::function<void()> after_pass;
};

// Drops progress that comes sooner than `every` after the last one sent; the
// first, and a "parse" progress whose done reaches its non-zero total, always go.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::chrono::steady_clock::duration every) : every_(every) {}
  bool admit(const ::library::scan::ScanProgress& p, std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::duration every_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// Runs a prepared user scan to its end and sends its messages: at most one
// "queued", progress, then exactly one of done, cancelled or failed.
void run_pressed_scan(const std::filesystem::path& db, ScanPress press, const EventSink& events,
                      const ScanContext& context);

// The app-log notes of a finished scan, after its summary line.
std::vector<std::string> scan_notes(const ::library::scan::ScanReport& report);
// The note for one rack a scan could not read.
std::string rack_skipped_note(std::string_view error);

// ---- roots and preview ----

std::expected<std::vector<dto::RootDto>, AppError> roots_dto(::library::Library& lib,
                                                             std::optional<::library::query::RootKind> kind);
// Adds a folder as a root, stored as its canonical absolute path (links
// resolved, ".." gone), so two spellings of one folder are one root. A
// relative path and the system's own folders are refused; plug-in folders
// may lie in the system's trees, where plug-ins are installed.
std::expected<std::vector<dto::RootDto>, AppError> add_root_core(
    const std::filesystem::path& db, const std::string& path, std::optional<::library::query::RootKind> kind,
    const std::optional<std::filesystem::path>& home = std::nullopt);
std::expected<std::vector<dto::RootDto>, AppError> remove_root_core(const std::filesystem::path& db,
                                                                    const std::string& path);
// A folder about to be added: refused before anything is walked as adding it
// would be refused.
std::expected<dto::FolderPreviewDto, AppError> folder_preview_core(const std::string& path,
                                                                  const std::optional<std::filesystem::path>& home);

// Whether background rescans are on, and the worker's status as the page sees it.
std::expected<dto::BackgroundStatusDto, AppError> background_status_core(
    const std::filesystem::path& db, const background::BackgroundStatus& status);

}  // namespace quorvelle_app_lib::commands::scan
