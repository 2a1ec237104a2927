/*
 * Opens, watches and closes a link to the separate Zuvir helper program, and offers this as four
 * commands. An open checks availability, closes the session's earlier link, connects to or
 * launches the helper, starts a reader thread and then asks the helper to dock. The link and the
 * last known status sit in a slot shared by the session and the reader callbacks, guarded by one
 * mutex. Each open raises the slot's generation, so a callback from an earlier open can tell that
 * the slot is no longer its own. The quit and retire functions at the end work without a session
 * and report nothing.
 */
#include "quorvelle_app_lib/commands/wheel.hpp"

#include <memory>
#include <type_traits>

#include "common/json.hpp"
#include "quorvelle_app_lib/shell.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::wheel {

namespace zc = zuvir_core;
namespace proto = zuvir_core::protocol;
using dto::ZuvirAvailabilityDto;
using dto::ZuvirEventDto;
using dto::ZuvirOpenDto;
using dto::ZuvirStatusDto;
using zc::env::ZuvirEnv;
using zc::link::LinkError;

namespace {

// `running` can be set without a check, because a HelperStatus comes only from a helper that has
// just answered, in its hello or in a later message.
ZuvirStatusDto status_of(const std::string& version, const proto::HelperStatus& s) {
  ZuvirStatusDto d;
  d.availability = ZuvirAvailabilityDto::Available;
  d.running = true;
  d.version = version;
  d.accessibility = s.accessibility;
  d.setup_done = s.setup_done;
  d.stand_down = s.stand_down;
  return d;
}

// The first availability check that fails, in order.
// The macOS release and the place the app runs from matter only on a Mac.
std::optional<ZuvirAvailabilityDto> unavailable(const ZuvirEnv& env) {
  using app_place::AppPlace;
  // Linux passes this test and then skips the Mac block, so there only the bundle check can still
  // fail.
  if (!env.on_mac && !env.on_linux) return ZuvirAvailabilityDto::NotMac;
  if (env.on_mac) {
    // An unreadable release counts as too old. Release 13.6 has first = 13 and is refused, while
    // 14.0 passes.
    if (!env.macos_release || env.macos_release->first < 14) return ZuvirAvailabilityDto::NeedsMacos14;
    if (env.run_place == AppPlace::DiskImage || env.run_place == AppPlace::Translocated)
      return ZuvirAvailabilityDto::MoveFirst;
  }
  if (!env.zuvir_bundle) return ZuvirAvailabilityDto::Missing;
  return std::nullopt;
}

// The real processes: "open" on a Mac, a child of this process on Linux.
std::unique_ptr<zc::Launcher> launcher_for(const ZuvirEnv& env) {
  // Each call makes a new launcher owned by the caller. The callers below dereference the
  // temporary inside one call expression, which keeps it alive until that call returns.
  if (env.on_linux) return std::make_unique<zc::ChildLauncher>(env.zuvir_program);
  return std::make_unique<zc::OpenLauncher>();
}

// Turns a failed availability check into the matching open reply. Available is no failure and
// unavailable() does not return it, so it shares the NotMac answer merely to keep the switch
// complete.
ZuvirOpenDto::Kind open_kind(ZuvirAvailabilityDto a) {
  switch (a) {
    case ZuvirAvailabilityDto::NeedsMacos14: return ZuvirOpenDto::Kind::NeedsMacos14;
    case ZuvirAvailabilityDto::MoveFirst: return ZuvirOpenDto::Kind::MoveFirst;
    case ZuvirAvailabilityDto::Missing: return ZuvirOpenDto::Kind::Missing;
    case ZuvirAvailabilityDto::NotMac:
    case ZuvirAvailabilityDto::Available: break;
  }
  return ZuvirOpenDto::Kind::NotMac;
}

// Empties the slot only if it still belongs to the open that is ending. Say open 1 is replaced by
// open 2: the slot's generation is 2, so a late Bye seen by reader 1 arrives with generation 1 and
// leaves the new link alone. `dropped` is declared before the lock and so destroyed after it,
// which keeps the link's teardown outside the mutex.
void clear_if_current(ZuvirSession::Shared& shared, std::uint64_t generation) {
  std::optional<zc::link::Link> dropped;
  std::lock_guard lock(shared.m);
  if (shared.slot.generation != generation) return;
  dropped = std::move(shared.slot.current_link);
  shared.slot.current_link.reset();
  shared.slot.cached_status.reset();
}

// What the reader thread of one open does with each message.
zc::link::ReaderCallback session_callback(std::string version, std::shared_ptr<ZuvirSession::Shared> shared,
                                          std::uint64_t generation, EventSink sink) {
  // The callback owns its version, its sink and a share of the slot, so it can outlive the
  // ZuvirSession object that started it.
  return [version = std::move(version), shared = std::move(shared), generation,
          sink = std::move(sink)](std::optional<proto::FromHelper> message) {
    // An empty message is treated like a Bye: both mean that nothing more will come over this
    // link. Bye is dealt with here and therefore has no branch in the visit below.
    if (!message || std::holds_alternative<proto::from_helper::Bye>(*message)) {
      clear_if_current(*shared, generation);
      sink(ZuvirEventDto{ZuvirEventDto::Lost{}});
      return;
    }
    std::visit(
        [&](const auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, proto::from_helper::Docked>) {
            sink(ZuvirEventDto{ZuvirEventDto::Docked{m.window}});
          } else if constexpr (std::is_same_v<T, proto::from_helper::Undocked>) {
            // The slot is cleared before the event goes out, so a status request made in answer to
            // Undocked does not get the old cached status.
            clear_if_current(*shared, generation);
            sink(ZuvirEventDto{ZuvirEventDto::Undocked{m.reason}});
          } else if constexpr (std::is_same_v<T, proto::from_helper::Status>) {
            const ZuvirStatusDto status = status_of(version, m.status);
            {
              // The inner scope releases the mutex before the sink runs, so emitting an event
              // never holds up a thread that needs the slot. A status from an earlier open is not
              // cached.
              std::lock_guard lock(shared->m);
              if (shared->slot.generation == generation) shared->slot.cached_status = status;
            }
            sink(ZuvirEventDto{ZuvirEventDto::Status{status}});
          }
        },
        *message);
  };
}

}  // namespace

// Asks the helper to undock, then drops the link whether or not the message got through. With no
// link open, only the cached status is cleared, so calling it twice does no harm.
void ZuvirSession::close() {
  std::lock_guard lock(shared_->m);
  if (auto& link = shared_->slot.current_link) {
    (void)link->send(proto::to_helper::Undock{});
    link.reset();
  }
  shared_->slot.cached_status.reset();
}

// Empty when no open has left a status behind; zuvir_status then makes a connection of its own.
std::optional<ZuvirStatusDto> ZuvirSession::status_while_open() const {
  std::lock_guard lock(shared_->m);
  return shared_->slot.cached_status;
}

// Only an overlong socket path becomes an AppError. Every other link error is an ordinary reply of
// kind NoAnswer.
std::expected<ZuvirOpenDto, AppError> no_link(const LinkError& error) {
  if (error.kind == LinkError::Kind::PathTooLong)
    return std::unexpected(AppError::other("the Quorvelle Zuvir's socket path is over " +
                                           std::to_string(zc::link::kMaxSocketPath) + " bytes"));
  return ZuvirOpenDto{ZuvirOpenDto::Kind::NoAnswer, {}};
}

// The availability check comes before anything is touched, so a refused open leaves an existing
// session as it was. Past that point the old link is closed first, and a failed connection leaves
// the session without one.
std::expected<ZuvirOpenDto, AppError> zuvir_open_core(const ZuvirEnv& env, zc::Launcher& launcher,
                                                      ZuvirSession& session, const dto::ZuvirDockDto& dock,
                                                      EventSink sink) {
  if (const auto a = unavailable(env)) return ZuvirOpenDto{open_kind(*a), {}};
  session.close();
  auto link = zc::link::connect_or_launch(env, launcher);
  if (!link) return no_link(link.error());
  // A copy, not a reference: `*link` is moved into the slot further down, and the hello's
  // stand_down is still read after that.
  const auto hello = link->hello_reply();
  auto& shared = *session.shared();
  // Declared before the lock so that a replaced link is destroyed only after the mutex is
  // released.
  std::optional<zc::link::Link> dropped;
  // Held to the end of the function. The reader may get a message at once, but its callback waits
  // for this mutex before changing the slot, so an early Undocked cannot clear the slot before the
  // new link has been stored in it.
  std::lock_guard lock(shared.m);
  const std::uint64_t generation = ++shared.slot.generation;
  shared.slot.cached_status = status_of(hello.version, hello.status);
  if (auto started = link->spawn_reader(session_callback(hello.version, session.shared(), generation, std::move(sink)));
      !started) {
    // No reader means nobody would ever refresh or clear this status, so it must not stay cached.
    shared.slot.cached_status.reset();
    return std::unexpected(AppError(started.error().code));
  }
  // A helper that stands down is not asked to dock, but its link is kept, so its later messages
  // still reach the sink.
  if (hello.status.stand_down) {
    dropped = std::move(shared.slot.current_link);
    shared.slot.current_link = std::move(*link);
    return ZuvirOpenDto{ZuvirOpenDto::Kind::StoodDown, *hello.status.stand_down};
  }
  if (!link->send(proto::to_helper::Dock{dock.left, dock.right, dock.bottom, dock.top_offset})) {
    // The new link was not stored, so it ends with this function, and the status that came with it
    // goes too.
    shared.slot.cached_status.reset();
    return ZuvirOpenDto{ZuvirOpenDto::Kind::NoAnswer, {}};
  }
  dropped = std::move(shared.slot.current_link);
  shared.slot.current_link = std::move(*link);
  return ZuvirOpenDto{ZuvirOpenDto::Kind::Docking, {}};
}

// Only connects and never launches, so asking for the status does not start the helper. When
// nobody answers, the reply says Available and carries no version or helper status.
ZuvirStatusDto zuvir_status_core(const ZuvirEnv& env) {
  if (const auto a = unavailable(env)) {
    ZuvirStatusDto d;
    d.availability = *a;
    return d;
  }
  const auto link = zc::link::connect(env);
  if (!link) {
    ZuvirStatusDto d;
    d.availability = ZuvirAvailabilityDto::Available;
    return d;
  }
  return status_of(link->hello_reply().version, link->hello_reply().status);
}

// Uses a link of its own that ends with the call, leaving the session's link and generation alone.
// Success is reported as Docking, although no Dock message is sent.
std::expected<ZuvirOpenDto, AppError> zuvir_open_settings_core(const ZuvirEnv& env, zc::Launcher& launcher) {
  if (const auto a = unavailable(env)) return ZuvirOpenDto{open_kind(*a), {}};
  auto link = zc::link::connect_or_launch(env, launcher);
  if (!link) return no_link(link.error());
  if (const auto& stand_down = link->hello_reply().status.stand_down)
    return ZuvirOpenDto{ZuvirOpenDto::Kind::StoodDown, *stand_down};
  if (!link->send(proto::to_helper::Open{proto::Window::Settings})) return ZuvirOpenDto{ZuvirOpenDto::Kind::NoAnswer, {}};
  return ZuvirOpenDto{ZuvirOpenDto::Kind::Docking, {}};
}

// Gives an environment only where the helper could run at all. On a Mac this program must also be
// running from a bundle; otherwise quitting and retiring do nothing.
std::optional<ZuvirEnv> env_for_a_quit() {
  ZuvirEnv env = ZuvirEnv::this_mac(kOwnVersion);
  if (env.on_mac && !app_place::this_bundle()) return std::nullopt;
  if (unavailable(env)) return std::nullopt;
  return env;
}

void quit_helper_best_effort() {
  if (auto env = env_for_a_quit()) zc::link::quit_running(*env, *launcher_for(*env));
}

void retire_stale_helper_best_effort() {
  if (auto env = env_for_a_quit()) zc::link::retire_stale(*env, *launcher_for(*env));
}

// Leaves alone a helper that this process did not start as its own child.
void quit_own_child_best_effort() {
  if (zc::ChildLauncher::own_child_running()) quit_helper_best_effort();
}

namespace {

using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;

// Emits each event to the window and the serve mode's event stream; a
// failure to emit is ignored.
EventSink shell_sink(shell::Shell* sh) {
  // Keeps a bare pointer, so the shell must outlive every reader that holds this sink. With no
  // shell, events are dropped.
  return [sh](const ZuvirEventDto& event) {
    if (!sh) return;
    (void)sh->emit(kEvent, common::json::write_lossy(Json(event)));
  };
}

Reply open_reply(std::expected<ZuvirOpenDto, AppError> r) {
  if (!r) return std::unexpected(r.error());
  return Json(*r);
}

}  // namespace

void add_commands(std::vector<dispatch::Command>& t) {
  t.push_back(entry::async("zuvir_close", "null", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    // The pointer is copied out of the context here, because the Body runs later. A null session
    // makes the close a no-op that still answers null.
    ZuvirSession* session = c.wheel;
    return Body([session]() -> Reply {
      if (session) session->close();
      return Json(nullptr);
    });
  }));
  t.push_back(entry::async(
      "zuvir_open", "ZuvirOpenDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        ZuvirSession* session = c.wheel;
        return Body([session, sink = shell_sink(c.shell), dock = dto::ZuvirDockDto::from_arg(a.get("dock"))]() -> Reply {
          const ZuvirEnv env = ZuvirEnv::this_mac(kOwnVersion);
          // Without a session nothing can be opened. The reply names the failed check if there is
          // one, and NotMac otherwise.
          if (!session) return open_reply(ZuvirOpenDto{open_kind(unavailable(env).value_or(ZuvirAvailabilityDto::NotMac)), {}});
          return open_reply(zuvir_open_core(env, *launcher_for(env), *session, dock, sink));
        });
      },
      {{"dock", dispatch::ArgType::dto("ZuvirDockDto", dto::ZuvirDockDto::read_arg)}}));
  t.push_back(entry::async("zuvir_open_settings", "ZuvirOpenDto", [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply {
      const ZuvirEnv env = ZuvirEnv::this_mac(kOwnVersion);
      return open_reply(zuvir_open_settings_core(env, *launcher_for(env)));
    });
  }));
  t.push_back(entry::async("zuvir_status", "ZuvirStatusDto", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    // While a session is open the answer comes from the slot, sparing a second connection to the
    // helper. The status is copied into the Body, so later changes to the slot do not affect it.
    if (c.wheel)
      if (auto cached = c.wheel->status_while_open()) return Body([status = *cached]() -> Reply { return Json(status); });
    return Body([]() -> Reply { return Json(zuvir_status_core(ZuvirEnv::this_mac(kOwnVersion))); });
  }));
}

}  // namespace quorvelle_app_lib::commands::wheel
