#include "quorvelle_app_lib/playback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/mounts.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/band_levels.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/drive_lanes.hpp"
#include "sample_analysis/decode.hpp"

namespace quorvelle_app_lib::playback {
namespace {

using Clock = std::chrono::steady_clock;
namespace out = platform::audio_out;
namespace decode = sample_analysis::decode;

// Each write hands the output up to 20 ms.
constexpr double kChunkSeconds = 0.02;
// While the output is full or the sound's reads lag, the player looks again
// this often, and reads its commands in between.
constexpr auto kPoll = std::chrono::milliseconds(5);
// The page's media elements tell their time about this often.
constexpr auto kTimeEvery = std::chrono::milliseconds(33);
// While the last sound drains the player looks this often whether it has.
constexpr auto kDrainPoll = std::chrono::milliseconds(10);
// Every sound goes out in one format, so one output stream serves a whole
// walk through a folder: a stream that starts anew for each sound waits on
// some servers for the output to take it up, and costs a connection each time.
constexpr out::Format kFormat{48000, 2};
// The stream is let go after this long without sound.
constexpr auto kKeepIdle = std::chrono::seconds(30);
// How far a sound is read ahead of the output.
constexpr double kReadAheadSeconds = 0.25;
// How long a shut-down waits for the player's thread.
constexpr auto kShutDownWait = std::chrono::milliseconds(1000);

// How long a sound's drive may keep a play waiting (the look for the file,
// its opening, or the read the output needs next) before the play is told
// so: a drive that takes longer has stopped answering, as far as a producer
// listening can tell.
constexpr auto kDriveBound = std::chrono::seconds(2);
// The read ahead is topped up once it holds less than this.
constexpr double kTopUpSeconds = 0.15;
// While a play waits on a drive that does not answer, the player looks again this often.
constexpr auto kStalledPoll = std::chrono::milliseconds(50);

using drive_lanes::Lanes;

// One sound, found and read ahead of the output on the lane of its drive:
// each step (the look at the library's records, the file's opening, a read
// ahead) is a job of its own there, one at a time, so a drive that does not
// answer holds its lane's one thread and this sound, never the player, and
// never a thread or a descriptor for each sound asked of it. The player
// leaves a sound it no longer wants; the file is closed on its drive's lane,
// as a close on a drive that does not answer may wait too. The player is
// woken (`wake`) when what it may be waiting for comes: the first frames
// read after none, the sound's end or a failure.
class Feed : public std::enable_shared_from_this<Feed> {
 public:
  enum class State { Finding, Ready, Failed };
  struct Took {
    std::size_t frames = 0;
    double at = 0;  // where the first frame taken stands in the sound, in seconds
    bool ended = false;
    bool broke = false;
  };

  Feed(std::shared_ptr<Lanes> lanes, Finder finder, Source source, double position, std::function<void()> wake)
      : lanes_(std::move(lanes)), finder_(std::move(finder)), source_(std::move(source)), position_(position), wake_(std::move(wake)) {}

  static std::shared_ptr<Feed> start(std::shared_ptr<Lanes> lanes, Finder finder, Source source, double position,
                                     std::function<void()> wake) {
    auto f = std::make_shared<Feed>(std::move(lanes), std::move(finder), std::move(source), position, std::move(wake));
    std::lock_guard l(f->m_);
    f->ask(platform::mounts::drive_of(f->finder_.listed_in), [f] { f->find(); });
    if (!f->job_) f->state_ = State::Failed;
    return f;
  }

  State state() {
    std::lock_guard l(m_);
    return state_;
  }
  double duration() {
    std::lock_guard l(m_);
    return duration_;
  }
  // Where the sound begins, once it is ready: the place asked for, within the sound.
  double begins_at() {
    std::lock_guard l(m_);
    return at(buffered());
  }
  // Whether a drive keeps this sound waiting past the bound: the step it
  // waits for was asked that long ago, or the lane it waits on has been
  // inside one job (another sound's, say) that long.
  bool kept_waiting() {
    std::lock_guard l(m_);
    if (!job_) return false;
    return Clock::now() - asked_at_ >= kDriveBound || lanes_->busy_for(waiting_on_) >= kDriveBound;
  }

  // Up to `frames` frames of what has been read; never waits.
  Took take(float* into, std::size_t frames) {
    std::lock_guard l(m_);
    Took t;
    const std::size_t have = buffered();
    t.frames = std::min(frames, have);
    t.at = at(have);
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(offset_), t.frames * kFormat.channels, into);
    offset_ += t.frames * kFormat.channels;
    if (offset_ == ahead_.size()) {
      ahead_.clear();
      offset_ = 0;
    }
    t.ended = ended_ && buffered() == 0;
    t.broke = broke_ && buffered() == 0;
    top_up();
    return t;
  }

  // Goes to `seconds`; what was read of the old place is dropped at once.
  void seek(double seconds) {
    std::lock_guard l(m_);
    seek_to_ = seconds;
    ++generation_;
    drop();
    top_up();
  }

  // The player wants no more of it: no step of it begins from now on, and
  // its file is closed on its drive's lane once the step under way is over.
  void abandon() {
    std::lock_guard l(m_);
    abandoned_ = true;
    if (job_ && lanes_->drop(job_)) job_.reset();
    // A step under way closes the file itself when it ends.
    if (job_ || !stream_) return;
    ask(drive_, [self = shared_from_this()] { self->close(); });
    // No lane to close it on (the lanes are gone): a thread of its own.
    if (!job_) std::thread([stream = std::move(stream_)]() mutable { stream.reset(); }).detach();
  }

 private:
  std::size_t buffered() const { return (ahead_.size() - offset_) / kFormat.channels; }
  // Where the frame `back` frames before the next one read stands, counted
  // in whole frames from the last place gone to, so no error adds up.
  double at(std::size_t back) const { return origin_ + static_cast<double>(read_ - std::min<std::uint64_t>(read_, back)) / kFormat.rate; }
  void go_to(double seconds) {
    origin_ = seconds;
    read_ = 0;
  }
  void drop() {
    ahead_.clear();
    offset_ = 0;
    ended_ = false;
  }

  // Asks the lane of `drive` for the next step (with the lock held); none
  // when no lane takes it.
  void ask(const std::string& drive, std::function<void()> step) {
    job_ = lanes_->post(drive, std::move(step));
    asked_at_ = Clock::now();
    waiting_on_ = drive;
  }
  // Asks for a read ahead when what is read runs low or a new place is
  // wanted, and none is asked already (with the lock held).
  void top_up() {
    if (state_ != State::Ready || job_ || abandoned_) return;
    const auto low = static_cast<std::size_t>(kFormat.rate * kTopUpSeconds);
    if (!seek_to_ && (ended_ || broke_ || buffered() >= low)) return;
    ask(drive_, [self = shared_from_this()] { self->read_ahead(); });
    if (!job_) broke_ = true;  // nothing can read it any more
  }

  // The step on the records' lane: where the sound lies.
  void find() {
    {
      std::lock_guard l(m_);
      if (abandoned_) {
        job_.reset();
        return;
      }
    }
    auto path = finder_.locate ? finder_.locate(source_) : std::nullopt;
    std::unique_lock l(m_);
    job_.reset();
    if (abandoned_) return;
    if (path) {
      path_ = std::move(*path);
      drive_ = platform::mounts::drive_of(path_);
      ask(drive_, [self = shared_from_this()] { self->open(); });
      if (job_) return;
    }
    state_ = State::Failed;
    l.unlock();
    wake_();
  }

  // The first step on the sound's own drive: the file looked at and opened,
  // gone to the place asked for, and read ahead.
  void open() {
    {
      std::lock_guard l(m_);
      if (abandoned_) {
        job_.reset();
        return;
      }
    }
    std::unique_ptr<decode::Stream> stream;
    if (auto file = finder_.open ? finder_.open(path_) : std::nullopt)
      if (auto s = decode::Stream::open_as(std::move(*file), path_, kFormat.rate, kFormat.channels))
        stream = std::make_unique<decode::Stream>(std::move(*s));
    const double duration = stream ? std::max(0.0, stream->duration_seconds()) : 0.0;
    // A place past the end is the end.
    double start = std::isfinite(position_) ? std::max(0.0, position_) : 0.0;
    if (duration > 0) start = std::min(start, duration);
    const bool sought = stream && start > 0 && stream->seek(start);
    std::unique_lock l(m_);
    stream_ = std::move(stream);
    if (!stream_) {
      state_ = State::Failed;
      job_.reset();
      l.unlock();
      wake_();
      return;
    }
    duration_ = duration;
    if (sought) go_to(start);
    state_ = State::Ready;
    fill(l);
  }

  void read_ahead() {
    std::unique_lock l(m_);
    fill(l);
  }

  // Reads ahead until the read ahead is full, the sound has ended or the
  // player wants no more, then ends the step (with the lock held); the file
  // of a sound given up is closed here, on its lane.
  void fill(std::unique_lock<std::mutex>& l) {
    const std::size_t chunk = static_cast<std::size_t>(kFormat.rate * kChunkSeconds);
    const std::size_t ahead = static_cast<std::size_t>(kFormat.rate * kReadAheadSeconds);
    buffer_.resize(chunk * kFormat.channels);
    while (!abandoned_) {
      const std::uint64_t generation = generation_;
      if (seek_to_) {
        const double to = *seek_to_;
        seek_to_.reset();
        l.unlock();
        const bool sought = stream_->seek(to);
        l.lock();
        // Where the file cannot be sought, it goes on from where its reading stands.
        if (generation == generation_) {
          if (sought) go_to(to);
          else go_to(at(0));
        }
        continue;
      }
      if (ended_ || broke_ || buffered() >= ahead) break;
      l.unlock();
      const auto n = stream_->read(buffer_.data(), chunk);
      l.lock();
      // A seek that came during the read: what was read is of the old place.
      if (generation != generation_) continue;
      // The player may be waiting for this read: it had nothing to take.
      const bool awaited = buffered() == 0;
      if (!n) broke_ = true;
      else if (*n == 0) ended_ = true;
      else {
        ahead_.insert(ahead_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*n * kFormat.channels));
        read_ += *n;
      }
      if (awaited) {
        l.unlock();
        wake_();
        l.lock();
      }
    }
    job_.reset();
    if (abandoned_) {
      auto stream = std::move(stream_);
      l.unlock();
      stream.reset();
      l.lock();
    }
  }

  void close() {
    std::unique_lock l(m_);
    job_.reset();
    auto stream = std::move(stream_);
    l.unlock();
  }

  const std::shared_ptr<Lanes> lanes_;
  const Finder finder_;
  const Source source_;
  const double position_;
  const std::function<void()> wake_;
  std::mutex m_;
  State state_ = State::Finding;
  std::filesystem::path path_;
  std::string drive_;
  // Touched by the steps alone, which run one at a time.
  std::unique_ptr<decode::Stream> stream_;
  std::vector<float> buffer_;
  // The step asked for and not yet over, when it was asked, and of which drive.
  std::shared_ptr<Lanes::Job> job_;
  Clock::time_point asked_at_{};
  std::string waiting_on_;
  double duration_ = 0;
  std::vector<float> ahead_;  // interleaved frames read and not yet taken, from offset_ on
  std::size_t offset_ = 0;
  double origin_ = 0;       // the last place gone to, in seconds
  std::uint64_t read_ = 0;  // frames read since
  bool ended_ = false;
  bool broke_ = false;
  bool abandoned_ = false;
  std::optional<double> seek_to_;
  std::uint64_t generation_ = 0;
};

// One play under way.
struct Current {
  std::uint64_t id = 0;
  Emit emit;
  std::shared_ptr<Feed> feed;
  std::unique_ptr<out::Sink> sink;
  bool started = false;       // found and told "loaded"
  bool told_stalled = false;  // told that its drive keeps it waiting
  // What the page asked while the sound was still being found.
  bool pause_on_begin = false;
  std::optional<double> seek_on_begin;
  double duration = 0;
  double base = 0;            // where the frames written since the last start or seek begin, in seconds
  std::uint64_t written = 0;  // frames of the sound written since then
  std::uint64_t padding = 0;  // frames of silence written after the sound's end
  bool paused = false;
  bool draining = false;
  bool waiting = false;       // on the output's room or the sound's reads
  std::vector<float> pending;  // taken from the feed, not yet taken by the output
  std::size_t pending_at = 0;
  bool pending_silence = false;
  Clock::time_point drain_deadline{};
  Clock::time_point last_time{};
  band_levels::Analyser analyser;
  std::vector<float> ring;  // the mono signal of the last frames written
  std::uint64_t ring_total = 0;

  Current(std::uint64_t i, Emit e, std::shared_ptr<Feed> f)
      : id(i), emit(std::move(e)), feed(std::move(f)), analyser(kFormat.rate),
        ring(std::max<std::size_t>(kFormat.rate, 2 * band_levels::kFftSize), 0.0f) {}
  ~Current() {
    if (feed) feed->abandon();
  }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

  static double rate() { return kFormat.rate; }

  // Frames written that are heard by now.
  double heard_frames() {
    const double queued = sink ? sink->latency_seconds() * rate() : 0;
    return std::clamp(static_cast<double>(written + padding) - queued, 0.0, static_cast<double>(written));
  }
  double heard() { return base + heard_frames() / rate(); }

  dto::PreviewEventDto event(std::string kind, double time) const {
    dto::PreviewEventDto e;
    e.play = id;
    e.kind = std::move(kind);
    e.time = duration > 0 ? std::min(time, duration) : time;
    e.duration = duration;
    return e;
  }
  void tell(std::string kind, double time) { emit(event(std::move(kind), time)); }

  void remember(const float* frames, std::size_t n) {
    constexpr std::size_t c = kFormat.channels;
    for (std::size_t i = 0; i < n; ++i) {
      float x = frames[i * c];
      if (c == 2) x = (x + frames[i * c + 1]) / 2;
      ring[ring_total++ % ring.size()] = x;
    }
  }
  // A new place or a new start: what was remembered is not what comes next.
  void forget() {
    std::fill(ring.begin(), ring.end(), 0.0f);
    ring_total = 0;
    analyser.reset();
  }

  void tell_time() {
    const double frames = heard_frames();
    auto e = event("time", base + frames / rate());
    // The levels of the last spectrum's worth heard.
    const std::uint64_t heard_end = ring_total - std::min<std::uint64_t>(ring_total, written - static_cast<std::uint64_t>(frames));
    std::vector<float> recent(band_levels::kFftSize, 0.0f);
    const std::uint64_t take = std::min<std::uint64_t>({heard_end, band_levels::kFftSize, ring.size()});
    for (std::uint64_t i = 0; i < take; ++i)
      recent[band_levels::kFftSize - take + i] = ring[(heard_end - take + i) % ring.size()];
    const auto levels = analyser.measure(recent);
    e.low = levels.low;
    e.mid = levels.mid;
    e.high = levels.high;
    emit(e);
    last_time = Clock::now();
  }
};

dto::PreviewEventDto failure(std::uint64_t id, std::uint32_t code) {
  dto::PreviewEventDto e;
  e.play = id;
  e.kind = "error";
  e.error = code;
  return e;
}

}  // namespace

// What the player's thread shares with the player: the thread keeps it
// alive, so a thread left to end on its own touches nothing that has gone.
struct Player::Core : std::enable_shared_from_this<Player::Core> {
  OpenSink open_sink;
  // The sounds' drives' lanes; each feed holds them as well.
  std::shared_ptr<drive_lanes::Lanes> lanes = std::make_shared<drive_lanes::Lanes>("quorvelle-preview-read");
  std::mutex m;
  std::condition_variable cv;
  std::deque<Command> queue;
  std::thread thread;
  bool down = false;
  bool finished = false;  // the thread has returned
  bool woken = false;     // a sound's feed has what the play under way may wait for
  // Held while an event is told; once `silenced`, none is.
  std::mutex emit_m;
  bool silenced = false;

  // Writes to the program's log, unless the player was shut down: a thread
  // left to end by itself may still run while the program ends.
  void note(const std::string& line) {
    {
      std::lock_guard l(m);
      if (down) return;
    }
    app_log::log(line);
  }

  // Wakes the player's thread for a sound's feed, from the feed's drive's
  // lane; a feed that outlives the player wakes nothing.
  std::function<void()> waker() {
    return [core = weak_from_this()] {
      const auto c = core.lock();
      if (!c) return;
      {
        std::lock_guard l(c->m);
        c->woken = true;
      }
      c->cv.notify_all();
    };
  }

  Emit guarded(Emit emit) {
    if (!emit) return [](const dto::PreviewEventDto&) {};
    return [this, emit = std::move(emit)](const dto::PreviewEventDto& e) {
      std::lock_guard l(emit_m);
      if (!silenced) emit(e);
    };
  }

  void run();
};

OpenSink default_output() {
  return [](out::Format f) { return out::open_default(f, "Quorvelle", "Preview"); };
}

Player::Player(OpenSink open_sink) : core_(std::make_shared<Core>()) { core_->open_sink = std::move(open_sink); }

Player::~Player() { shut_down(); }

void Player::post(Command c) {
  {
    std::lock_guard l(core_->m);
    if (core_->down) return;
    // A stop or a new play makes whatever still waits before it pointless.
    if (c.kind == Command::Kind::Play || c.kind == Command::Kind::Stop) core_->queue.clear();
    core_->queue.push_back(std::move(c));
    if (!core_->thread.joinable())
      core_->thread = std::thread([core = core_] {
        core->run();
        std::lock_guard l(core->m);
        core->finished = true;
        core->cv.notify_all();
      });
  }
  core_->cv.notify_all();
}

void Player::play(std::uint64_t id, Source source, double position, Finder finder, Emit emit) {
  post({Command::Kind::Play, id, std::move(source), position, std::move(finder), std::move(emit)});
}
void Player::pause(std::uint64_t id) { post({Command::Kind::Pause, id, {}, 0, {}, {}}); }
void Player::resume(std::uint64_t id) { post({Command::Kind::Resume, id, {}, 0, {}, {}}); }
void Player::seek(std::uint64_t id, double position) { post({Command::Kind::Seek, id, {}, position, {}, {}}); }
void Player::stop() { post({Command::Kind::Stop, 0, {}, 0, {}, {}}); }

void Player::shut_down() {
  std::thread t;
  bool finished = false;
  {
    std::unique_lock l(core_->m);
    if (core_->down) return;
    core_->down = true;
    core_->queue.clear();
    core_->queue.push_back({Command::Kind::Quit, 0, {}, 0, {}, {}});
    core_->cv.notify_all();
    t = std::move(core_->thread);
    finished = !t.joinable() || core_->cv.wait_for(l, kShutDownWait, [&] { return core_->finished; });
  }
  {
    std::lock_guard l(core_->emit_m);
    core_->silenced = true;
  }
  if (!t.joinable()) return;
  if (finished) t.join();
  else {
    // Held by the sound output past every bound of its own: it ends by
    // itself, telling nothing, or with the program.
    app_log::log("The preview player was left to end by itself at the quit");
    t.detach();
  }
}

namespace {

// The player's thread's own state: the play under way and the output kept
// between plays. Each part of the thread's work is a step of its own: the
// commands (`apply`), a play's start once its sound is found (`start`), the
// sound handed from the feed to the output (`feed`), and its end (`finish`).
class Session {
 public:
  explicit Session(Player::Core& core) : core_(core) {}

  // Waits for the next commands as long as the play under way lets the
  // thread wait, and takes them.
  std::deque<Player::Command> next_commands() {
    std::unique_lock l(core_.m);
    const auto any = [&] { return !core_.queue.empty() || core_.woken; };
    if (!cur_ || cur_->paused) {
      if (!idle_) core_.cv.wait(l, any);
      else if (!core_.cv.wait_until(l, idle_since_ + kKeepIdle, any)) idle_.reset();
    } else if (cur_->draining) {
      core_.cv.wait_for(l, kDrainPoll, any);
    } else if (cur_->waiting) {
      core_.cv.wait_for(l, cur_->told_stalled ? kStalledPoll : kPoll, any);
    }
    core_.woken = false;
    std::deque<Player::Command> commands;
    commands.swap(core_.queue);
    return commands;
  }

  // Carries out one command; false once the player is to end.
  bool apply(Player::Command& cmd) {
    using K = Player::Command::Kind;
    switch (cmd.kind) {
      case K::Quit:
        cur_.reset();
        idle_.reset();
        return false;
      case K::Stop: end_current(); return true;
      case K::Play:
        end_current();
        cur_.emplace(cmd.id, core_.guarded(std::move(cmd.emit)),
                     Feed::start(core_.lanes, std::move(cmd.finder), std::move(cmd.source), cmd.position, core_.waker()));
        return true;
      case K::Pause: pause(cmd.id); return true;
      case K::Resume: resume(cmd.id); return true;
      case K::Seek: seek(cmd.id, cmd.position); return true;
    }
    return true;
  }

  // The play under way, one step on: started once its sound is found, then
  // fed to the output, and told its time.
  void step() {
    if (!cur_ || cur_->paused) return;
    cur_->waiting = false;
    if (!cur_->started && !start()) return;
    Current& c = *cur_;
    if (!feed(c)) return;
    if (finish(c)) return;
    if (Clock::now() - c.last_time >= kTimeEvery) c.tell_time();
  }

 private:
  // The kept output, else a new one; a failure is told and ends the play.
  bool take_output(Current& c) {
    if (idle_) {
      c.sink = std::move(idle_);
      return true;
    }
    auto sink = core_.open_sink(kFormat);
    if (!sink) {
      core_.note("The preview could not reach the sound output: " + sink.error().text);
      fail(sink.error());
      return false;
    }
    c.sink = std::move(*sink);
    return true;
  }
  // Lets the output go idle: what it still holds of a sound cut short is
  // dropped, so the sound stops at once.
  void set_aside(Current& c, bool heard_out) {
    if (!c.sink) return;
    if (!heard_out) c.sink->flush();
    idle_ = std::move(c.sink);
    idle_since_ = Clock::now();
  }
  void end_current(bool heard_out = false) {
    if (!cur_) return;
    set_aside(*cur_, heard_out);
    cur_.reset();
  }
  // Ends the play with an error. An output that failed is not kept; one
  // that did not is kept for the next sound, as at any other end.
  void fail(std::uint32_t code) {
    const auto e = failure(cur_->id, code);
    auto emit = std::move(cur_->emit);
    if (code == kOutputFailed || code == kOutputNotAnswering) cur_->sink.reset();
    else set_aside(*cur_, false);
    cur_.reset();
    emit(e);
  }
  // Only a machine with no output to reach gives the page cause to play
  // another way; a server that is there and stops answering would hold
  // whatever else reached it.
  void fail(const out::Failure& f) {
    fail(f.kind == out::Failure::Kind::Unreachable ? kOutputFailed : kOutputNotAnswering);
  }

  // Moves the sound to `seconds`.
  static void place(Current& c, double seconds) {
    c.feed->seek(seconds);
    c.base = seconds;
    c.written = 0;
    c.padding = 0;
    c.draining = false;
    c.pending.clear();
    c.pending_at = 0;
    c.forget();
  }

  void pause(std::uint64_t id) {
    if (!cur_ || cur_->id != id || cur_->paused) return;
    if (!cur_->started) {
      cur_->pause_on_begin = true;
      return;
    }
    const double at = cur_->heard();
    set_aside(*cur_, false);
    place(*cur_, at);
    cur_->paused = true;
    cur_->tell("paused", cur_->base);
  }
  void resume(std::uint64_t id) {
    if (cur_ && cur_->id == id && !cur_->started) cur_->pause_on_begin = false;
    if (!cur_ || cur_->id != id || !cur_->paused) return;
    if (!take_output(*cur_)) return;
    cur_->paused = false;
    cur_->tell("playing", cur_->base);
  }
  void seek(std::uint64_t id, double position) {
    if (!cur_ || cur_->id != id) return;
    double at = std::isfinite(position) ? std::max(0.0, position) : 0.0;
    if (!cur_->started) {
      cur_->seek_on_begin = at;
      return;
    }
    if (cur_->duration > 0) at = std::min(at, cur_->duration);
    if (cur_->sink) cur_->sink->flush();
    place(*cur_, at);
    cur_->tell("time", cur_->base);
  }

  // Tells the play's start once its sound is found, and takes up the output;
  // false while it is still being found, or when it cannot go on now.
  bool start() {
    Current& c = *cur_;
    switch (c.feed->state()) {
      case Feed::State::Finding:
        c.waiting = true;
        // Said once, at once where the drive is known not to answer: the
        // play goes on when it does, unless a newer one comes first.
        if (!c.told_stalled && c.feed->kept_waiting()) {
          c.told_stalled = true;
          c.tell("stalled", 0);
        }
        return false;
      case Feed::State::Failed: fail(kCannotPlay); return false;
      case Feed::State::Ready: break;
    }
    c.started = true;
    c.duration = c.feed->duration();
    c.base = c.feed->begins_at();
    if (c.seek_on_begin) place(c, c.duration > 0 ? std::min(*c.seek_on_begin, c.duration) : *c.seek_on_begin);
    c.tell("loaded", c.base);
    if (c.pause_on_begin) {
      c.paused = true;
      c.tell("paused", c.base);
      return false;
    }
    if (!take_output(c)) return false;
    c.tell("playing", c.base);
    return true;
  }

  // Hands the output what it has room for of what the feed has read; false
  // when the play ended with an error.
  bool feed(Current& c) {
    const std::size_t chunk = static_cast<std::size_t>(c.rate() * kChunkSeconds);
    if (c.pending_at == c.pending.size() && !c.draining) {
      c.pending.resize(chunk * kFormat.channels);
      const auto took = c.feed->take(c.pending.data(), chunk);
      c.pending.resize(took.frames * kFormat.channels);
      c.pending_at = 0;
      c.pending_silence = false;
      if (took.frames > 0) {
        if (c.written == 0 && c.padding == 0) c.base = took.at;
      } else if (took.broke) {
        fail(kBrokeOff);
        return false;
      } else if (took.ended) {
        // The output starts only once it holds a little, so a sound shorter
        // than that is followed by silence to be heard at all.
        c.draining = true;
        c.pending.assign(chunk * kFormat.channels, 0.0f);
        c.pending_silence = true;
        c.drain_deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(c.sink->latency_seconds() * 1000) + 1000);
      } else if (c.feed->kept_waiting()) {
        // Its reads stopped answering: the sound ends rather than stand
        // silent, and the next play asks the drive again.
        fail(kDriveNotAnswering);
        return false;
      } else {
        c.waiting = true;  // the sound's reads lag behind
      }
    }
    if (c.pending_at < c.pending.size()) {
      const float* from = c.pending.data() + c.pending_at;
      const auto w = c.sink->write(from, (c.pending.size() - c.pending_at) / kFormat.channels);
      if (!w) {
        core_.note("The preview's sound output stopped: " + w.error().text);
        fail(w.error());
        return false;
      }
      if (*w == 0) c.waiting = true;
      if (c.pending_silence) c.padding += *w;
      else {
        c.remember(from, *w);
        c.written += *w;
      }
      c.pending_at += *w * kFormat.channels;
    }
    return true;
  }

  // Tells the end once the whole sound has been heard; whether it ended.
  bool finish(Current& c) {
    if (!c.draining || c.pending_at != c.pending.size() ||
        (c.heard_frames() < static_cast<double>(c.written) && Clock::now() < c.drain_deadline))
      return false;
    const double end = c.base + static_cast<double>(c.written) / c.rate();
    // Only sound heard tells the length: a place sought past the end does not.
    if (c.written > 0 && (c.duration <= 0 || end > c.duration)) c.duration = end;
    auto e = c.event("ended", c.duration > 0 ? c.duration : end);
    auto emit = std::move(c.emit);
    end_current(true);
    emit(e);
    return true;
  }

  Player::Core& core_;
  std::optional<Current> cur_;
  // The output stream while nothing plays on it, and since when.
  std::unique_ptr<out::Sink> idle_;
  Clock::time_point idle_since_{};
};

}  // namespace

void Player::Core::run() {
  crash_log::set_thread_name("quorvelle-preview");
  Session session(*this);
  for (;;) {
    for (auto& c : session.next_commands())
      if (!session.apply(c)) return;
    session.step();
  }
}

}  // namespace quorvelle_app_lib::playback
