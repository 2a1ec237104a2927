/*
 * Turns settings, diagnostics, update and window data into JSON, and reads dock measurements back
 * from it. Enums are paired with the word tables below and plain structs with macros that list
 * their fields. Structs that hold a variant get a handwritten to_json, which writes a tag key
 * first and then the fields of the active alternative. Dock measurements come in by two steps,
 * read_arg and then from_arg, and the second does no checking of its own.
 */
#include "quorvelle_app_lib/dto/settings.hpp"

#include "common/json.hpp"
#include "enum_words.hpp"
#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::dto {
namespace {

// The sizes in these tables are written out by hand. A word too many fails to compile, but a word
// too few leaves an empty string at the end: dropping "unknown" here while keeping 3 would still
// build.
constexpr std::array<std::string_view, 3> kFolderAccess = {"on", "off", "unknown"};
constexpr std::array<std::string_view, 5> kUpdateState = {"not_configured", "not_asked", "up_to_date", "available",
                                                          "failed"};
constexpr std::array<std::string_view, 5> kUpdateFailure = {"offline", "server", "download", "signature", "install"};
constexpr std::array<std::string_view, 5> kAvailability = {"available", "needs_macos14", "move_first", "missing",
                                                           "not_mac"};
constexpr std::array<std::string_view, 3> kWindow = {"settings", "setup", "library"};
// No macro line below uses this table; to_json for ZuvirOpenDto looks words up in it directly.
// Four of its words also stand in kAvailability, so renaming one there leaves this copy as it was.
constexpr std::array<std::string_view, 7> kOpen = {"docking", "needs_macos14", "move_first", "missing",
                                                   "not_mac",  "no_answer",     "stood_down"};
constexpr std::array<std::string_view, 3> kAsk = {"launch", "timer", "manual"};
constexpr std::array<std::string_view, 2> kDocs = {"collections", "keyboard_shortcuts"};
constexpr std::array<std::string_view, 3> kHelpLink = {"support", "website", "discord"};

}  // namespace

QUORVELLE_DTO_WORDS(FolderAccessDto, kFolderAccess)
QUORVELLE_DTO_WORDS(UpdateStateDto, kUpdateState)
QUORVELLE_DTO_WORDS(UpdateFailureDto, kUpdateFailure)
QUORVELLE_DTO_WORDS(ZuvirAvailabilityDto, kAvailability)
QUORVELLE_DTO_WORDS_READ(ZuvirWindowDto, zuvir_window, kWindow)
QUORVELLE_DTO_WORDS_READ(UpdateAskDto, update_ask, kAsk)
QUORVELLE_DTO_WORDS_READ(DocsPageDto, docs_page, kDocs)
QUORVELLE_DTO_WORDS_READ(HelpLinkDto, help_link, kHelpLink)

QUORVELLE_JSON_TO(SettingsDto, ableton_app, scan_jobs, background_scan, scan_intensity, app_updates, download_fetches,
                  download_ask_before_big, show_hidden_projects, bounce_watch, crate_dig_include_finished,
                  crate_dig_favor_forgotten, crate_dig_sounds, folder_access_card, crate_dig_style, crate_dig_quality)
QUORVELLE_JSON_TO(DoctorDto, db_path, db_exists, db_size_bytes, live_resources_dir, live_apps, plugin_scan_db,
                  catalog_entries, catalog_notes, candidate_roots, user_library, user_library_source,
                  user_library_exists, adoption_fallback, bounce_watch)
QUORVELLE_JSON_TO(UpdateCheckDto, state, current, version, notes, failure, last_checked_at, needs_macos)
QUORVELLE_JSON_TO(UpdateStatusDto, current, configured, last_checked_at, needs_macos)
QUORVELLE_JSON_TO(UpdateInstallDto, failure)
QUORVELLE_JSON_TO(ZuvirStatusDto, availability, running, version, accessibility, setup_done, stand_down)
QUORVELLE_JSON_TO(ZuvirDockDto, left, right, bottom, top_offset)
QUORVELLE_JSON_TO(HelpLinksDto, support, website, discord_invite)

void to_json(Json& j, const AdoptionNoticeDto& v) {
  j = Json::object();
  // get_if gives null when another alternative is active. The else branch then uses std::get,
  // which throws if the notice is not OpenedInPlace, so a third alternative would compile and fail
  // only at run time.
  if (const auto* m = std::get_if<AdoptionNoticeDto::Moved>(&v.notice)) {
    j["kind"] = "moved";
    j["from"] = m->from;
    j["at"] = m->at;
  } else {
    j["kind"] = "opened_in_place";
    j["from"] = std::get<AdoptionNoticeDto::OpenedInPlace>(v.notice).from;
  }
}

void to_json(Json& j, const UpdateEventDto& v) {
  j = Json::object();
  std::visit(
      [&j](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        // The branch is chosen at compile time for each alternative, so e.version has to exist
        // only in Started. A download at 5 of 20 becomes type "downloading", done 5, total 20.
        if constexpr (std::is_same_v<T, UpdateEventDto::Started>) {
          j["type"] = "started";
          j["version"] = e.version;
        } else if constexpr (std::is_same_v<T, UpdateEventDto::Downloading>) {
          j["type"] = "downloading";
          j["done"] = e.done;
          j["total"] = e.total;
        } else if constexpr (std::is_same_v<T, UpdateEventDto::Installing>) {
          j["type"] = "installing";
        } else {
          // Takes whatever the branches above do not name, so a new alternative needs its own
          // branch or it is sent as "relaunching".
          j["type"] = "relaunching";
        }
      },
      v.event);
}

void to_json(Json& j, const ZuvirOpenDto& v) {
  j = Json::object();
  j["kind"] = std::string(words::of(v.kind, kOpen));
  // For other kinds the key is absent, not null.
  if (v.kind == ZuvirOpenDto::Kind::StoodDown) j["path"] = v.path;
}

void to_json(Json& j, const ZuvirEventDto& v) {
  j = Json::object();
  std::visit(
      [&j](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ZuvirEventDto::Docked>) {
          // The tag key is "kind" here but "type" in UpdateEventDto, so a reader cannot treat both
          // event streams alike.
          j["kind"] = "docked";
          j["window"] = e.window;
        } else if constexpr (std::is_same_v<T, ZuvirEventDto::Undocked>) {
          j["kind"] = "undocked";
          j["reason"] = e.reason;
        } else if constexpr (std::is_same_v<T, ZuvirEventDto::Status>) {
          j["kind"] = "status";
          j["status"] = e.status;
        } else {
          j["kind"] = "lost";
        }
      },
      v.event);
}

std::expected<Json, std::string> ZuvirDockDto::read_arg(const Json& value) {
  using dispatch::ArgType;
  // Built on the first call and shared by later ones.
  static const dispatch::DtoReader reader = dispatch::record(
      {
          {"left", ArgType::dto("f64", dispatch::float64())},
          {"right", ArgType::dto("f64", dispatch::float64())},
          {"bottom", ArgType::dto("f64", dispatch::float64())},
          {"top_offset", ArgType::dto("f64", dispatch::float64())},
      },
      "ZuvirDockDto");
  return reader(value);
}

ZuvirDockDto ZuvirDockDto::from_arg(const Json& v) {
  // The values are placed by position, so this order must match the order of the struct's members.
  // All four are doubles, and a swapped pair would still compile.
  return {v["left"].get<double>(), v["right"].get<double>(), v["bottom"].get<double>(), v["top_offset"].get<double>()};
}

}  // namespace quorvelle_app_lib::dto
