#pragma once
// The program's own player of previews, for the window: the page asks it to
// play, pause, resume, seek and stop, and hears back through events what a
// media element would tell (loaded, playing, the time with the sound's band
// levels, paused, ended, errors). Sound is decoded here and goes to the
// machine's output from a thread of this player's own, so nothing the page's
// process does with media can end it, and nothing the player meets in a
// file can end the page. One sound at a time: a new play ends the one before,
// whose events stop at once; a command that names another play is ignored.
// A stop or a new play voids every command still waiting before it. The
// thread that takes the commands waits on neither the sound server nor the
// sound's drive without a bound: a sound is found, opened and read ahead on
// the lane of its drive (drive_lanes: one thread a drive, whatever is asked
// of it), and the output never blocks, so a hung server or drive holds no
// stop, no new sound from elsewhere and no quit. A play whose drive keeps it
// waiting past a bound is told so ("stalled") and goes on once the drive
// answers; a sound whose reads stop answering ends with its error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_out.hpp"
#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"

namespace quorvelle_app_lib::playback {

// A sound by the page's own address of it: the scheme and the key.
struct Source {
  std::string scheme;
  std::string key;
};

// How a play finds its sound, in two steps. `locate` answers where the
// sound lies from the records that list it alone (the library's database, a
// folder's name), on the lane of the drive of `listed_in`, where those
// records are: so the sound's own drive is known before anything on it is
// touched. `open` then looks at the file and opens it for reading, on the
// lane of the sound's drive; none when it cannot be played.
struct Finder {
  std::filesystem::path listed_in;
  std::function<std::optional<std::filesystem::path>(const Source&)> locate;
  std::function<std::optional<platform::fs::RegularFile>(const std::filesystem::path&)> open;
};

// Media-error codes the page knows, and the player's own beyond them.
// The machine's output cannot be reached at all (no sound server): the page
// may play through means of its own instead.
inline constexpr std::uint32_t kOutputFailed = 2;
inline constexpr std::uint32_t kBrokeOff = 3;
inline constexpr std::uint32_t kCannotPlay = 4;
// A sound server that is there stopped answering (or dropped the sound): the
// page keeps this player, whose next play asks the server again. Anything
// else the page could play through would wait on the same server.
inline constexpr std::uint32_t kOutputNotAnswering = 5;
// The sound's drive stopped answering while it played (its reads): the
// sound ends; the next play asks the drive again.
inline constexpr std::uint32_t kDriveNotAnswering = 6;

using Emit = std::function<void(const dto::PreviewEventDto&)>;
using OpenSink = std::function<std::expected<std::unique_ptr<platform::audio_out::Sink>, platform::audio_out::Failure>(
    platform::audio_out::Format)>;

// The machine's default output.
OpenSink default_output();

class Player {
 public:
  struct Command {
    enum class Kind { Play, Pause, Resume, Seek, Stop, Quit };
    Kind kind = Kind::Stop;
    std::uint64_t id = 0;
    Source source;
    double position = 0;
    Finder finder;
    Emit emit;
  };

  explicit Player(OpenSink open_sink = default_output());
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Plays `source` from `position` seconds as play `id`, telling `emit`.
  void play(std::uint64_t id, Source source, double position, Finder finder, Emit emit);
  void pause(std::uint64_t id);
  void resume(std::uint64_t id);
  void seek(std::uint64_t id, double position);
  void stop();
  // Stops and ends the player's thread; later calls do nothing. The program
  // calls it before its window goes, so no event outlives the page's shell:
  // no event is told once it has returned. It waits for the thread about a
  // second at most; a thread still held by the output then ends on its own.
  void shut_down();

  struct Core;

 private:
  void post(Command c);

  std::shared_ptr<Core> core_;
};

}  // namespace quorvelle_app_lib::playback
