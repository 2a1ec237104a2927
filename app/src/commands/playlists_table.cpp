// The playlist commands in the command table. The quick work reads the
// arguments and copies the library path; the edits run their body under an
// edit claim, and the copy takes its claim before its body is queued.

#include <memory>
#include <mutex>

#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/playlists.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands {
namespace {

using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::async;
namespace pc = commands::playlists;

// The Curations refreshed after label corrections, on the pool once the
// correction is answered: ranking every sample for them takes far longer
// than a click may wait (seconds on a large library, more while a scan
// writes). Corrections that come while a refresh runs are covered by one
// more refresh after it, however many they are. One that never ran (the
// program quit first) is caught up by the next scan, whose check of the
// Curations' inputs reads the corrections.
class CurationsAfterCorrections {
 public:
  void request(BlockingPool& pool, pc::Path db) {
    {
      std::lock_guard l(m_);
      db_ = std::move(db);
      if (queued_) return;
      queued_ = true;
    }
    pool.submit(BlockingPool::Task{[this](std::uint64_t) { run(); }, [this](std::uint64_t) {
                                     std::lock_guard l(m_);
                                     queued_ = false;
                                   }});
  }

 private:
  void run() {
    pc::Path db;
    {
      std::lock_guard l(m_);
      queued_ = false;
      db = db_;
    }
    // One refresh at a time; a request made meanwhile queues the next.
    std::lock_guard one(running_);
    if (auto r = pc::curations_refresh_core(db); !r)
      app_log::log("The Curations could not be refreshed after a label correction: " + r.error().message());
  }
  std::mutex m_;
  std::mutex running_;
  pc::Path db_;
  bool queued_ = false;
};

CurationsAfterCorrections& curations_after_corrections() {
  static CurationsAfterCorrections kept;
  return kept;
}

template <class T>
Reply answer(pc::Result<T> r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (std::is_void_v<T>) return Json(nullptr);
  else if constexpr (requires { r->has_value(); }) return *r ? Json(**r) : Json(nullptr);
  else return Json(std::move(*r));
}

// The body alone on the pool, over a copy of the library path.
template <class F>
std::expected<Body, AppError> plain(Context& c, F core) {
  return Body([db = c.state->db_path, core = std::move(core)]() -> Reply { return answer(core(db)); });
}

// The body under an edit claim of playlist `id`.
template <class F>
std::expected<Body, AppError> editing(Context& c, std::int64_t id, F core) {
  return Body([db = c.state->db_path, slots = c.state->playlist_slots, id, core = std::move(core)]() -> Reply {
    return answer(pc::while_editing(slots, id, [&] { return core(db); }));
  });
}

std::int64_t id_of(const Args& a) { return a.get("id").get<std::int64_t>(); }
std::vector<std::int64_t> ids_of(const Args& a) { return a.get("entityIds").get<std::vector<std::int64_t>>(); }
dto::PlaylistKindDto kind_of(const Args& a) { return *dto::playlist_kind_of(a.get("kind").get<std::string>()); }

// The playlists: listing, making, editing, their items, copies and folders.
void add_playlist_list_commands(std::vector<dispatch::Command>& t) {
  const ArgType kind = ArgType::dto("PlaylistKindDto", dispatch::enumeration({"projects", "plugins", "samples", "presets"}));
  const ArgType id = ArgType::integer();
  const ArgType ids = ArgType::array_of(ArgType::integer());

  t.push_back(async(
      "playlists_list", "array of PlaylistDto",
      [](Context& c, const Args& a) {
        return plain(c, [k = kind_of(a)](const pc::Path& db) { return pc::playlists_list_core(db, k); });
      },
      {{"kind", kind}}));
  t.push_back(async(
      "playlist_create", "PlaylistDto",
      [](Context& c, const Args& a) {
        return plain(c, [k = kind_of(a), name = a.get("name").get<std::string>()](const pc::Path& db) {
          return pc::playlist_create_core(db, k, name);
        });
      },
      {{"kind", kind}, {"name", ArgType::string()}}));
  t.push_back(async(
      "playlist_rename", "PlaylistDto",
      [](Context& c, const Args& a) {
        return editing(c, id_of(a), [id = id_of(a), name = a.get("name").get<std::string>()](const pc::Path& db) {
          return pc::playlist_rename_core(db, id, name);
        });
      },
      {{"id", id}, {"name", ArgType::string()}}));
  t.push_back(async(
      "playlist_delete", "RemoveReportDto",
      [](Context& c, const Args& a) {
        return editing(c, id_of(a), [id = id_of(a), folder = a.get("deleteFolder").get<bool>()](const pc::Path& db) {
          return pc::playlist_delete_core(db, id, folder);
        });
      },
      {{"id", id}, {"deleteFolder", ArgType::boolean()}}));
  t.push_back(async(
      "playlist_items", "PlaylistDetailDto or null",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a), limit = a.get("limit").get<std::uint64_t>(),
                         offset = a.get("offset").get<std::uint64_t>(),
                         presence = c.state->presence_checks](const pc::Path& db) {
          return pc::playlist_items_core(db, id, limit, offset, presence.get());
        });
      },
      {{"id", id}, {"limit", ArgType::unsigned_integer()}, {"offset", ArgType::unsigned_integer()}}));
  t.push_back(async(
      "playlist_add", "AddReportDto",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a), e = ids_of(a)](const pc::Path& db) { return pc::playlist_add_core(db, id, e); });
      },
      {{"id", id}, {"entityIds", ids}}));
  t.push_back(async(
      "playlist_remove", "RemoveReportDto",
      [](Context& c, const Args& a) {
        return editing(c, id_of(a), [id = id_of(a), e = ids_of(a)](const pc::Path& db) {
          return pc::playlist_remove_core(db, id, e);
        });
      },
      {{"id", id}, {"entityIds", ids}}));
  t.push_back(async(
      "playlist_membership", "array of MembershipDto",
      [](Context& c, const Args& a) {
        return plain(c, [k = kind_of(a), e = ids_of(a)](const pc::Path& db) {
          return pc::playlist_membership_core(db, k, e);
        });
      },
      {{"kind", kind}, {"entityIds", ids}}));
  t.push_back(async(
      "playlist_stats", "StatsDto",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a)](const pc::Path& db) { return pc::playlist_stats_core(db, id); });
      },
      {{"id", id}}));
  t.push_back(async(
      "playlist_sync", "PlaylistSyncSummaryDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // Claimed before any work is queued; the body owns the claim, so it
        // goes when the body returns or throws, or is dropped unrun.
        auto claim = c.state->playlist_slots->claim_sync(id_of(a));
        if (!claim) return std::unexpected(claim.error());
        auto guard = std::make_shared<state::SyncGuard>(std::move(*claim));
        return Body([db = c.state->db_path, id = id_of(a), guard = std::move(guard)]() mutable -> Reply {
          auto r = answer(pc::playlist_sync_core(db, id));
          guard.reset();
          return r;
        });
      },
      {{"id", id}}));
  t.push_back(async(
      "playlist_reveal", "null",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a)](const pc::Path& db) { return pc::playlist_reveal_core(db, id); });
      },
      {{"id", id}}));
  t.push_back(async("playlists_root", "PlaylistsRootDto",
                    [](Context& c, const Args&) { return plain(c, pc::playlists_root_core); }));
  t.push_back(async("playlists_root_reveal", "null",
                    [](Context& c, const Args&) { return plain(c, pc::playlists_root_reveal_core); }));
}

// Curations.
void add_curation_commands(std::vector<dispatch::Command>& t) {
  const ArgType id = ArgType::integer();
  const ArgType ids = ArgType::array_of(ArgType::integer());
  const ArgType keys = ArgType::array_of(ArgType::string());
  auto opt_int = [](const Args& a, const char* key) { return dispatch::optional_value<std::int64_t>(a.get(key)); };
  t.push_back(async("auto_playlists_list", "array of PlaylistDto",
                    [](Context& c, const Args&) { return plain(c, pc::auto_playlists_list_core); }));
  t.push_back(async(
      "auto_playlist_refresh", "PlaylistDto",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a)](const pc::Path& db) { return pc::auto_playlist_refresh_core(db, id); });
      },
      {{"id", id}}));
  t.push_back(async(
      "auto_playlist_set_rule", "PlaylistDto",
      [opt_int](Context& c, const Args& a) {
        return plain(c, [id = id_of(a), limit = opt_int(a, "limit"), days = opt_int(a, "days")](const pc::Path& db) {
          return pc::auto_playlist_set_rule_core(db, id, limit, days);
        });
      },
      {{"id", id}, {"limit", ArgType::integer(), true}, {"days", ArgType::integer(), true}}));
  t.push_back(async(
      "auto_playlist_exclude", "PlaylistDto",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a), e = ids_of(a)](const pc::Path& db) {
          return pc::auto_playlist_exclude_core(db, id, e);
        });
      },
      {{"id", id}, {"entityIds", ids}}));
  t.push_back(async(
      "auto_playlist_exclusions", "array of AutoExclusionDto",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a)](const pc::Path& db) { return pc::auto_playlist_exclusions_core(db, id); });
      },
      {{"id", id}}));
  t.push_back(async(
      "auto_playlist_unexclude", "PlaylistDto",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a), k = a.get("entityKeys").get<std::vector<std::string>>()](const pc::Path& db) {
          return pc::auto_playlist_unexclude_core(db, id, k);
        });
      },
      {{"id", id}, {"entityKeys", keys}}));
  t.push_back(async(
      "auto_playlist_stale_copies", "array of string",
      [](Context& c, const Args& a) {
        return plain(c, [id = id_of(a)](const pc::Path& db) { return pc::auto_playlist_stale_copies_core(db, id); });
      },
      {{"id", id}}));
  t.push_back(async(
      "auto_playlist_remove_stale", "RemoveReportDto",
      [](Context& c, const Args& a) {
        return editing(c, id_of(a),
                       [id = id_of(a)](const pc::Path& db) { return pc::auto_playlist_remove_stale_core(db, id); });
      },
      {{"id", id}}));
}

// Sample labels. A successful set or clear wakes the analysis worker, so the
// sorter and the Curations catch up with the correction, and refreshes the
// Curations once the click is answered (see CurationsAfterCorrections).
void add_sample_label_commands(std::vector<dispatch::Command>& t) {
  const ArgType id = ArgType::integer();
  const auto sample = [](const Args& a) { return a.get("sampleId").get<std::int64_t>(); };
  const auto opt_text = [](const Args& a, const char* key) { return dispatch::optional_value<std::string>(a.get(key)); };
  auto waking = [](Context& c, auto core) -> std::expected<Body, AppError> {
    return Body([db = c.state->db_path, wake = c.state->analysis_wake, pool = std::weak_ptr<BlockingPool>(c.pool),
                 core = std::move(core)]() -> Reply {
      auto r = core(db);
      if (r) {
        wake->send(analysis_bg::Wake{});
        if (auto p = pool.lock()) curations_after_corrections().request(*p, db);
      }
      return answer(std::move(r));
    });
  };
  t.push_back(async(
      "sample_label", "SampleLabelDto or null",
      [sample](Context& c, const Args& a) {
        return plain(c, [sid = sample(a)](const pc::Path& db) { return pc::sample_label_core(db, sid); });
      },
      {{"sampleId", id}}));
  t.push_back(async(
      "sample_label_set", "SampleLabelDto or null",
      [sample, opt_text, waking](Context& c, const Args& a) {
        return waking(c, [sid = sample(a), family = opt_text(a, "family"), type = opt_text(a, "typeSlug")](
                             const pc::Path& db) {
          return pc::sample_label_set_core(db, sid, family, type, pc::CurationsRefresh::by_caller);
        });
      },
      {{"sampleId", id}, {"family", ArgType::string(), true}, {"typeSlug", ArgType::string(), true}}));
  t.push_back(async(
      "sample_label_clear", "SampleLabelDto or null",
      [sample, waking](Context& c, const Args& a) {
        return waking(c, [sid = sample(a)](const pc::Path& db) {
          return pc::sample_label_clear_core(db, sid, pc::CurationsRefresh::by_caller);
        });
      },
      {{"sampleId", id}}));
  // Made here, from the fixed family table: it answers while the library cannot be opened.
  t.push_back(async("sample_families", "array of SampleFamilyDto", [](Context&, const Args&) {
    return std::expected<Body, AppError>(
        Body([reply = Json(pc::sample_families())]() -> Reply { return reply; }));
  }));
}

}  // namespace

void add_playlist_commands(std::vector<dispatch::Command>& t) {
  add_playlist_list_commands(t);
  add_curation_commands(t);
  add_sample_label_commands(t);
}

}  // namespace quorvelle_app_lib::commands
