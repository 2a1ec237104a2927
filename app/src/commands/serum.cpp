/*
 * Serves the Serum preset commands: folder status, a plan of what a copy would do, and the copy
 * itself. Each of the three opens its own library, calls into serum_copy and serum_folder, and
 * reshapes the result into a DTO; the first error ends the call. Only serum_copy_core starts a
 * copy. Across these DTOs a missing count means all presets, and count_of and serum_copy_core
 * translate that in the two directions.
 */
#include "quorvelle_app_lib/commands/serum.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/store/library.hpp"

namespace quorvelle_app_lib::commands::serum {
namespace {

namespace sc = ::library::serum_copy;
namespace sf = ::library::serum_folder;

// Keeps the end of a path for a short display: /a/b/c/d gives b, c, d, and /a/b stays a, b. The
// size test is needed because end() - 3 would point before the start of a shorter list.
std::vector<std::string> last_three(const std::filesystem::path& path) {
  auto parts = folder_parts(path);
  if (parts.size() > 3) parts.erase(parts.begin(), parts.end() - 3);
  return parts;
}

std::string serum_word(sf::SerumVersion v) { return std::string(sf::text(v)); }

// "all", or a whole number from 1 to 2^32-1 led by at most one "+".
std::optional<sc::CopyCount> read_count(std::string_view text) {
  if (text == "all") return sc::CopyCount::All();
  std::string_view digits = text;
  // std::from_chars doesn't accept a leading plus, so one is removed by hand. "+5" reads as 5,
  // while "++5" fails the digit test that follows.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Three refusals in one: a number too large, such as 4294967296, sets ec; trailing text, as in
  // "12x", leaves end short of the last character; and 0 is turned down, since "all" is the word
  // for no limit.
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return sc::CopyCount::Top(n);
}

// Empty stands for all, so the top field is read only when a limit is set.
std::optional<std::uint32_t> count_of(const sc::CopyCount& c) {
  if (c.all) return std::nullopt;
  return c.top;
}

dto::SerumCopyOptionsDto options_dto(const sc::CopyOptions& o) {
  return {count_of(o.count), o.by_tag, o.keep_up_to_date};
}

Result<::library::Library> open(const std::filesystem::path& db_path) {
  auto lib = ::library::Library::open(db_path);
  if (!lib) return std::unexpected(AppError(lib.error()));
  return std::move(*lib);
}

}  // namespace

std::vector<std::string> folder_parts(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const auto& name = part.native();
    // Skips the root slash, the empty part a trailing slash produces, and dot parts. A ".." is
    // dropped and not resolved: /a/../b gives a and b.
    if (name.empty() || name == "/" || name == "." || name == "..") continue;
    out.push_back(common::text::lossy_utf8(name));
  }
  return out;
}

// Sorts a copy error into three kinds. A read or write failure names only the file, not its whole
// path, and passes the system's detail separately. A library error keeps its own conversion, and
// anything else becomes an invalid request with its text.
AppError to_app_error(const sc::CopyError& e) {
  if (const auto* io = std::get_if<sc::CopyError::Io>(&e.value())) {
    const auto name = common::text::lossy_utf8(std::filesystem::path(io->path).filename().native());
    return AppError::serum_io(fmt::format("Quorvelle couldn't read or write “{}”.", name), e.detail().value_or(""));
  }
  if (const auto* lib = std::get_if<::library::LibraryError>(&e.value())) return AppError(*lib);
  return AppError::invalid(e.to_string());
}

Result<dto::SerumFoldersDto> serum_folders_status_core(const std::filesystem::path& db_path,
                                                       const sf::SerumFolders& folders) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  // The preset folders are indexed once; the per-version counts and the cloud-only figure below
  // both come from this one index.
  const auto index = sf::index(folders);
  const auto dest = sc::destination(folders);

  dto::SerumFoldersDto out;
  // Without a destination there are no copies to compare, so the three copy figures keep their
  // defaults, as do the copy folder fields further down.
  if (dest) {
    const auto state = sc::copies_state(*lib, folders);
    if (!state) return std::unexpected(AppError(state.error()));
    out.copies = state->unchanged;
    out.copies_changed = state->changed;
    out.copies_gone = state->gone;
  }
  const auto options = sc::stored_options(*lib);
  if (!options) return std::unexpected(AppError(options.error()));
  for (const auto& f : folders.folders())
    out.folders.push_back({serum_word(f.serum), common::paths::to_text(f.presets_dir),
                           std::string(sf::text(f.found_from)), index.count_in(f.serum)});
  for (const auto& n : folders.notes) out.notes.push_back(n.code());
  out.cloud_only = index.placeholders;
  if (dest) {
    out.copy_folder = common::paths::to_text(dest->folder);
    out.copy_folder_exists = sc::is_real_dir(dest->folder);
  }
  // Read from the library and not from the disk, so it can be answered even when there is no
  // destination folder.
  const auto ever = sc::ever_copied(*lib);
  if (!ever) return std::unexpected(AppError(ever.error()));
  out.copied_ever = *ever;
  out.keep_up_to_date = options->keep_up_to_date;
  out.copy_refused = sc::refusal(folders);
  return out;
}

Result<dto::SerumCopyPlanDto> serum_copy_plan_core(const std::filesystem::path& db_path,
                                                   const sf::SerumFolders& folders,
                                                   const std::optional<std::string>& count_text) {
  std::optional<sc::CopyCount> count;
  if (count_text) {
    // Checked before the library is opened, so an unreadable count is refused without touching the
    // database.
    count = read_count(*count_text);
    if (!count) return std::unexpected(AppError::invalid("unknown count " + common::text::quoted(*count_text)));
  }
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  // A count given by the caller takes precedence; the stored one is used only when none was given.
  if (!count) {
    const auto stored = sc::stored_options(*lib);
    if (!stored) return std::unexpected(AppError(stored.error()));
    count = stored->count;
  }
  const auto plan = sc::plan(*lib, folders, *count);
  if (!plan) return std::unexpected(AppError(plan.error()));

  dto::SerumCopyPlanDto out;
  // With no destination, found and the folder fields keep their defaults, but the counts below are
  // still filled in.
  if (const auto& dest = plan->destination) {
    out.found = true;
    out.serum = serum_word(dest->serum);
    out.folder = common::paths::to_text(dest->folder);
    out.folder_parts = last_three(dest->folder);
    out.by_tag_allowed = dest->by_tag_allowed;
  }
  const auto options = sc::stored_options(*lib);
  if (!options) return std::unexpected(AppError(options.error()));
  out.serum2 = plan->serum2;
  out.serum1 = plan->serum1;
  out.missing = plan->missing;
  out.needs_serum2 = plan->needs_serum2;
  out.already = plan->already;
  // The count this plan was made with, which can differ from the one in options. If 50 is asked
  // for and 100 is stored, count says 50 and options says 100.
  out.count = count_of(*count);
  out.options = options_dto(*options);
  out.refused = plan->refusal;
  return out;
}

Result<dto::SerumCopyReportDto> serum_copy_core(const std::filesystem::path& db_path, const sf::SerumFolders& folders,
                                                const dto::SerumCopyOptionsDto& options) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  sc::CopyOptions o;
  // Both a missing count and 0 mean all; 25 means the top 25. The test also guards the
  // dereference, which is reached only when a count other than 0 is present. Text counts differ
  // here: read_count refuses "0".
  o.count = options.count.value_or(0) == 0 ? sc::CopyCount::All() : sc::CopyCount::Top(*options.count);
  o.by_tag = options.by_tag;
  o.keep_up_to_date = options.keep_up_to_date;
  const auto report = sc::copy(*lib, folders, o);
  if (!report) return std::unexpected(to_app_error(report.error()));

  dto::SerumCopyReportDto out;
  out.folder = report->folder;
  out.folder_parts = last_three(std::filesystem::path(report->folder));
  out.copied = report->copied;
  out.already = report->already;
  out.missing = report->missing;
  out.needs_serum2 = report->needs_serum2;
  out.removed = report->removed;
  out.kept = report->kept;
  // Files that couldn't be copied are listed with their reasons in a successful report; only an
  // error from the copy as a whole ends the call above.
  for (const auto& f : report->failures) out.failed.push_back({f.name, f.reason});
  return out;
}

}  // namespace quorvelle_app_lib::commands::serum
