#include "quorvelle_app_lib/serve.hpp"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/json.hpp"
#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/bridge.hpp"
#include "quorvelle_app_lib/catalogue_scheme.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/serve_assets.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib::serve {
namespace {

constexpr std::size_t kPageQueueCap = 10'000;
// The cookie's name carries the port: browsers keep one cookie jar for every
// port of a host, so two programs on one machine must not replace each
// other's token.
constexpr const char* kCookiePrefix = "quorvelle_token_";

using Clock = std::chrono::steady_clock;
// A request's head (request line and headers) must arrive whole this soon
// after its first byte, or the connection is closed before any work: a
// client that trickles its head keeps nothing but its own connection.
constexpr auto kHeadTime = std::chrono::seconds(3);
// A connection that sends nothing at all is closed as soon.
constexpr auto kFirstByteTime = std::chrono::seconds(3);
// The largest head looked at; real heads are a few hundred bytes.
constexpr std::size_t kMaxHead = 64 * 1024;
// Each read or write waits at most this long, and a request's body must have
// arrived this soon after its head.
constexpr auto kIoTime = std::chrono::seconds(5);
constexpr auto kBodyTime = std::chrono::seconds(30);
// Connections open at once, however far each has got (waiting for its first
// head, read, answered or lingering); once its first head is whole each has
// a thread of its own while it lasts, so slow or long-lived connections
// never hold up anyone else's calls. Never more than half the descriptors
// the process may open: the library, the folder watchers and the logs keep
// the rest whatever arrives on the socket.
constexpr std::size_t kMaxConnections = 512;
// How often the connections still waiting for their first head are looked
// at for having waited too long.
constexpr auto kArrivalSweep = std::chrono::milliseconds(100);
// Event streams open at once (each page keeps one; a page that opens another
// ends its older one).
constexpr std::size_t kMaxStreams = 32;
// How long a connection closed with bytes left unread (a request body, the
// requests pipelined after its last answer) goes on reading them away
// (`GuardedServer::linger`), and how many may do so at once: beyond that a
// connection is closed at once, so refused callers that keep sending cannot
// hold the connections' room by lingering.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kMaxLingering = 64;
// A file sent as it is read is read this much at a time.
constexpr std::size_t kFilePiece = 256 * 1024;

// One page's stream: messages wait here until the page reads them.
struct Page {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;  // ready-made SSE frames
  std::uint64_t stream = 0;       // the generation of the page's open stream
  std::size_t open = 0;           // streams of the page still being served
  bool ready_to_quit = false;     // said so since the quit asked
};

// A stream whose client has gone is noticed this soon, so its slot is free
// again within a moment of a page closing or reloading.
constexpr auto kStreamLook = std::chrono::milliseconds(250);
constexpr auto kKeepAlive = std::chrono::seconds(15);

int wait_for(int fd, short events, Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

bool is_name(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != lower[i]) return false;
  return true;
}

std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// How a request's body is delimited, read from its head by the rules of
// HTTP/1.1 rather than by httplib's: no "Content-Length" and no
// "Transfer-Encoding" is no body at all, whatever the method; a length is
// digits only, and a length given twice must say the same; "chunked" is the
// one transfer coding taken, and never beside a length. Anything else is
// `Bad`: where the body ends cannot be told, so the connection cannot go on.
struct Framing {
  enum class Kind { None, Length, Chunked, Bad } kind = Kind::None;
  std::uint64_t length = 0;  // saturated: a length past any limit stays past it
};

class FramingReader {
 public:
  void content_length(std::string_view value) {
    lengths_ = true;
    for (;;) {
      const auto comma = value.find(',');
      const auto item = trimmed(value.substr(0, comma));
      std::uint64_t n = 0;
      bool digits = !item.empty();
      for (const char c : item) {
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        const auto d = static_cast<std::uint64_t>(c - '0');
        n = n > (UINT64_MAX - d) / 10 ? UINT64_MAX : n * 10 + d;
      }
      if (!digits || (length_ && *length_ != n)) bad_ = true;
      length_ = n;
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  void transfer_encoding(std::string_view value) {
    ++codings_;
    for (;;) {
      const auto comma = value.find(',');
      if (!is_name(trimmed(value.substr(0, comma)), "chunked")) bad_ = true;
      if (comma == std::string_view::npos) break;
      ++codings_;
      value.remove_prefix(comma + 1);
    }
  }
  Framing result(bool http_1_1) const {
    if (bad_ || (lengths_ && codings_ > 0) || codings_ > 1 || (codings_ > 0 && !http_1_1))
      return {Framing::Kind::Bad};
    if (codings_ == 1) return {Framing::Kind::Chunked};
    if (lengths_) return {Framing::Kind::Length, *length_};
    return {};
  }

 private:
  bool bad_ = false;
  bool lengths_ = false;
  std::optional<std::uint64_t> length_;
  int codings_ = 0;
};

// A connection's socket with an end time on reading: each read waits at
// most kIoTime and none waits past `deadline`.
//
// Each request's head is taken off the socket before httplib reads it, and
// its "Range" lines are kept back: httplib would parse them on its own and
// answer 416 itself (before the guard, without the body's length) for any
// range its parser does not take, and its parser is not ours. They are
// given back to the request (`give_ranges`) once httplib has read it.
//
// The body is framed here too (`Framing`), and httplib is shown only the
// body's own bytes: its head carries our one "Content-Length" or none, and
// past the body's end the stream reads as ended, so a body is never taken
// for the next request and no request waits for a body it does not have. A
// chunked body is decoded here and reaches httplib as the bytes of a body
// that runs to the stream's end. Whatever is left unread of a body when the
// answer goes (a refusal by the guard, a GET that had one) closes the
// connection after it (`must_close`).
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::uint64_t body_limit) : fd_(fd), body_limit_(body_limit) {}
  void read_until(Clock::time_point deadline) { deadline_ = deadline; }

  // Takes the head that `seen` (peeked, holding a whole head) begins with off
  // the socket. Its end is where httplib finds it: the first line that is a
  // bare CRLF after the request line; a line that does not end in CRLF is
  // one httplib skips, and is left as it is.
  bool take_head(std::string_view seen) {
    head_.clear();
    taken_ = 0;
    ranges_.clear();
    closing_ = false;
    FramingReader framing;
    bool http_1_1 = false;
    bool name_spaced = false;
    std::size_t at = 0;
    for (bool request_line = true;; request_line = false) {
      const auto lf = seen.find('\n', at);
      if (lf == std::string_view::npos) return false;
      const std::string_view line = seen.substr(at, lf + 1 - at);
      at = lf + 1;
      if (request_line) http_1_1 = line.ends_with(" HTTP/1.1\r\n");
      if (!request_line && line.ends_with("\r\n")) {
        if (line.size() == 2) {
          framing_ = framing.result(http_1_1);
          if (framing_.kind == Framing::Kind::Length) head_ += fmt::format("Content-Length: {}\r\n", framing_.length);
          head_.append(line);
          break;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
          const std::string_view name = line.substr(0, colon);
          const std::string_view value = trimmed(line.substr(colon + 1, line.size() - 2 - (colon + 1)));
          // A name with blanks before its colon hides it from one reader and
          // not from another: it is refused, not guessed at.
          if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name_spaced = true;
          if (is_name(name, "range")) {
            if (!value.empty()) ranges_.emplace_back(value);
            continue;
          }
          if (is_name(name, "content-length")) {
            framing.content_length(value);
            continue;
          }
          if (is_name(name, "transfer-encoding")) {
            framing.transfer_encoding(value);
            continue;
          }
        }
      }
      head_.append(line);
    }
    if (name_spaced) framing_ = {Framing::Kind::Bad};
    body_left_ = framing_.kind == Framing::Kind::Length && framing_.length <= body_limit_ ? framing_.length : 0;
    chunk_ = framing_.kind == Framing::Kind::Chunked ? Chunk::Size : Chunk::Done;
    // The bytes are there already: they were peeked.
    for (std::size_t got = 0; got < at;) {
      const auto n = ::recv(fd_, scratch_.data(), std::min(scratch_.size(), at - got), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  void give_ranges(httplib::Request& req) const {
    for (const auto& v : ranges_) req.headers.emplace("Range", v);
  }
  // Whether the head's framing could not be read (answered 400).
  bool framing_bad() const { return framing_.kind == Framing::Kind::Bad; }
  // Whether the request's body has been read to its end.
  bool body_read() const {
    switch (framing_.kind) {
      case Framing::Kind::None: return true;
      case Framing::Kind::Length: return framing_.length <= body_limit_ && body_left_ == 0;
      case Framing::Kind::Chunked: return chunk_ == Chunk::Done;
      case Framing::Kind::Bad: return false;
    }
    return false;
  }
  void close_after() { closing_ = true; }
  bool must_close() const { return closing_ || !body_read(); }

  bool is_readable() const override {
    if (taken_ < head_.size()) return true;
    if (framing_.kind == Framing::Kind::Length ? body_left_ == 0 : chunk_ == Chunk::Done) return false;
    return wait_for(fd_, POLLIN, std::min(deadline_, Clock::now() + kIoTime)) > 0;
  }
  // A peer that has only ended its sending still reads what it is sent (a
  // script's request, then shutdown(SHUT_WR)): the socket is given up only
  // when it reports an error or a hang-up, or when a send fails.
  bool is_writable() const override {
    pollfd p{fd_, POLLOUT, 0};
    for (const auto until = Clock::now() + kIoTime;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      return r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL)) && (p.revents & POLLOUT);
    }
  }
  ssize_t read(char* ptr, size_t size) override {
    if (taken_ < head_.size()) {
      const auto n = std::min(size, head_.size() - taken_);
      std::memcpy(ptr, head_.data() + taken_, n);
      taken_ += n;
      return static_cast<ssize_t>(n);
    }
    if (framing_.kind == Framing::Kind::Length) {
      if (body_left_ == 0) return 0;
      const auto n = recv_some(ptr, static_cast<std::size_t>(std::min<std::uint64_t>(size, body_left_)));
      if (n > 0) body_left_ -= static_cast<std::uint64_t>(n);
      return n > 0 ? n : -1;
    }
    if (framing_.kind == Framing::Kind::Chunked) return read_chunked(ptr, size);
    return 0;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const auto n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // Where a chunked body's reading is: at a chunk's size line, in its data,
  // at the line end after the data, in the trailer lines, or past the end.
  enum class Chunk { Size, Data, DataEnd, Trailer, Done };
  // The longest chunk-size line (with its extensions) and trailer section taken.
  static constexpr std::size_t kMaxChunkLine = 4096;

  ssize_t recv_some(char* ptr, std::size_t size) {
    if (wait_for(fd_, POLLIN, std::min(deadline_, Clock::now() + kIoTime)) <= 0) return -1;
    for (;;) {
      const auto n = ::recv(fd_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  // One line of the chunked framing, without its CRLF, read a byte at a time
  // so nothing past the body is taken off the socket; none for a line that
  // is too long, holds a bare CR or LF, or does not arrive.
  std::optional<std::string> chunk_line(std::size_t longest) {
    std::string line;
    for (;;) {
      char c;
      if (recv_some(&c, 1) != 1) return std::nullopt;
      if (c == '\n') {
        if (line.empty() || line.back() != '\r') return std::nullopt;
        line.pop_back();
        if (line.find('\r') != std::string::npos) return std::nullopt;
        return line;
      }
      if (line.size() >= longest) return std::nullopt;
      line += c;
    }
  }
  ssize_t chunk_failed() {
    framing_ = {Framing::Kind::Bad};
    return -1;
  }
  ssize_t read_chunked(char* ptr, std::size_t size) {
    for (;;) {
      switch (chunk_) {
        case Chunk::Done: return 0;
        case Chunk::Size: {
          const auto line = chunk_line(kMaxChunkLine);
          if (!line) return chunk_failed();
          // chunk-size = 1*HEXDIG, then optional extensions after a ";".
          std::size_t digits = 0;
          std::uint64_t n = 0;
          for (; digits < line->size() && std::isxdigit(static_cast<unsigned char>((*line)[digits])); ++digits) {
            if (n >> 60) return chunk_failed();
            const auto c = static_cast<char>(std::tolower(static_cast<unsigned char>((*line)[digits])));
            n = n * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
          }
          const auto rest = trimmed(std::string_view(*line).substr(digits));
          if (digits == 0 || (!rest.empty() && rest.front() != ';')) return chunk_failed();
          chunk_left_ = n;
          trailer_bytes_ = 0;
          chunk_ = n == 0 ? Chunk::Trailer : Chunk::Data;
          break;
        }
        case Chunk::Data: {
          const auto n = recv_some(ptr, static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk_left_)));
          if (n <= 0) return chunk_failed();
          chunk_left_ -= static_cast<std::uint64_t>(n);
          if (chunk_left_ == 0) chunk_ = Chunk::DataEnd;
          return n;
        }
        case Chunk::DataEnd: {
          const auto line = chunk_line(1);
          if (!line || !line->empty()) return chunk_failed();
          chunk_ = Chunk::Size;
          break;
        }
        case Chunk::Trailer: {
          // Trailer fields are read past and dropped: no route asks for one.
          const auto line = chunk_line(kMaxChunkLine - std::min(trailer_bytes_, kMaxChunkLine));
          if (!line) return chunk_failed();
          trailer_bytes_ += line->size() + 2;
          if (line->empty()) chunk_ = Chunk::Done;
          break;
        }
      }
    }
  }

  template <class F>
  void address(F get, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }
  int fd_;
  std::uint64_t body_limit_;  // a longer stated body is refused (413) unread
  Clock::time_point deadline_ = Clock::now() + kIoTime;
  std::string head_;  // the head as httplib reads it, without its "Range" lines
  std::size_t taken_ = 0;
  std::vector<std::string> ranges_;
  Framing framing_;
  std::uint64_t body_left_ = 0;  // of a body of known length
  Chunk chunk_ = Chunk::Done;
  std::uint64_t chunk_left_ = 0;
  std::size_t trailer_bytes_ = 0;
  bool closing_ = false;
  std::array<char, 4096> scratch_{};
};

// What waits in the socket by `until` when it holds a whole request head,
// looked at without taking it; none for a closed, oversized or too slow head.
std::optional<std::string> head_arrives(int fd, Clock::time_point until) {
  std::string buf(kMaxHead, '\0');
  for (;;) {
    if (wait_for(fd, POLLIN, until) <= 0) return std::nullopt;
    const auto n = ::recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return std::nullopt;
    const std::string_view seen(buf.data(), static_cast<std::size_t>(n));
    if (seen.find("\r\n\r\n") != std::string_view::npos) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (seen.size() >= kMaxHead) return std::nullopt;
    // Wait for more than is there already: poll alone would answer at once.
    const auto grown = Clock::now() + std::chrono::milliseconds(20);
    while (Clock::now() < std::min(grown, until)) {
      const auto more = ::recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
      if (more != n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// Set while the accept loop's thread hands a new connection on
// (`Arrivals::enqueue`): the socket is taken there, not served.
thread_local int* t_arrived = nullptr;

// The connections the process can keep open at once: `kMaxConnections`,
// or half its descriptor limit when that is lower.
std::size_t connection_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxConnections;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 2), 1, kMaxConnections);
}

// New connections until their first request's head is whole: they wait
// here together, watched by one thread, and a connection gets a thread of
// its own only once its head has arrived. It keeps that thread until it is
// closed, lingering included; shutting down waits for every one to end, or
// for the server's bound on that (an answer read from a drive that stopped
// answering never ends): the arrivals outlive the queue httplib owns for as
// long as a connection they handed a thread is still served.
//
// Waiting and served connections together never pass the cap. At the cap a
// new connection takes the place of the one that has waited longest without
// a whole head, so a local process that opens connections and never
// finishes a head (or trickles one) cannot keep out a caller that sends its
// request as soon as it connects: such a caller's head is whole long before
// it is the oldest. With every place taken by a connection being served, a
// new one is closed at once, on the accept loop's thread.
class Arrivals : public std::enable_shared_from_this<Arrivals> {
 public:
  using Serve = std::function<void(int sock, std::string head)>;
  Arrivals(Serve serve, std::chrono::milliseconds answers_wait) : serve_(std::move(serve)), answers_wait_(answers_wait) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWake;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    watcher_ = std::thread([this] {
      crash_log::set_thread_name("serve-arrivals");
      watch();
    });
  }
  ~Arrivals() {
    shutdown();
    ::close(epoll_);
    ::close(wake_);
  }

  void enqueue(std::function<void()> fn) {
    int sock = -1;
    t_arrived = &sock;
    fn();
    t_arrived = nullptr;
    if (sock >= 0) admit(sock);
  }

  // The listening socket is closed: the connections still waiting are
  // closed, and every one being served is waited for, within the bound.
  void shutdown() {
    {
      std::lock_guard l(m_);
      if (stopping_) return;
      stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    if (watcher_.joinable()) watcher_.join();
    std::unique_lock l(m_);
    const auto ended = [&] { return served_ == 0; };
    if (answers_wait_ == std::chrono::milliseconds::max()) served_cv_.wait(l, ended);
    else if (!served_cv_.wait_for(l, answers_wait_, ended))
      app_log::log("Answers still being sent at the stop were left to end with the program");
  }

 private:
  static constexpr std::uint64_t kWake = 0;  // the event of `wake_`; connections count from 1
  struct Waiting {
    int fd;
    Clock::time_point until;  // the first byte by then, and then the whole head
    bool begun = false;
  };
  struct Ready {
    int fd;
    std::string head;
  };
  using Place = std::map<std::uint64_t, Waiting>::iterator;

  void admit(int sock) {
    std::vector<Ready> ready;
    {
      std::lock_guard l(m_);
      while (!stopping_ && waiting_.size() + served_ >= cap_ && !waiting_.empty()) {
        // One whose head has come whole since it was last looked at is
        // served, not dropped; its place is still taken, so the next
        // oldest is looked at.
        const auto oldest = waiting_.begin();
        if (peek(oldest->second.fd) == Seen::Head) ready.push_back(take(oldest));
        else drop(oldest);
      }
      // A head that came with the connection (a client that sends its
      // request as soon as it connects) is served at once.
      const Seen seen = stopping_ || waiting_.size() + served_ >= cap_ ? Seen::Gone : peek(sock);
      if (seen == Seen::Gone) {
        ::close(sock);
      } else if (seen == Seen::Head) {
        ++served_;
        ready.push_back({sock, std::move(head_)});
        head_.clear();
      } else {
        const std::uint64_t id = ++arrived_;
        epoll_event ev{};
        // Edge-triggered: each arrival of bytes is told once, so a head
        // that has only begun is looked at again when more of it comes.
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        ev.data.u64 = id;
        const bool begun = seen == Seen::Part;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &ev) == 0)
          waiting_.emplace(id, Waiting{sock, Clock::now() + (begun ? kHeadTime : kFirstByteTime), begun});
        else ::close(sock);
      }
    }
    for (auto& r : ready) start(std::move(r));
  }

  void watch() {
    std::array<epoll_event, 64> events;
    auto swept = Clock::now();
    for (;;) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(kArrivalSweep.count()));
      std::vector<Ready> ready;
      {
        std::lock_guard l(m_);
        if (stopping_) {
          for (auto& [id, w] : waiting_) ::close(w.fd);
          waiting_.clear();
          return;
        }
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
          // Copied out: the event is packed, its number not aligned.
          const std::uint64_t id = events[i].data.u64;
          const std::uint32_t seen = events[i].events;
          if (id == kWake) continue;
          const auto it = waiting_.find(id);
          // Gone already: its place was given to a newer connection.
          if (it == waiting_.end()) continue;
          switch (peek(it->second.fd)) {
            case Seen::Head: ready.push_back(take(it)); break;
            case Seen::Gone: drop(it); break;
            case Seen::Part:
              // A peer that has ended its sending will never finish its head.
              if (seen & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) drop(it);
              else if (!it->second.begun) it->second = {it->second.fd, now + kHeadTime, true};
              break;
            case Seen::Nothing: break;
          }
        }
        if (now - swept >= kArrivalSweep) {
          swept = now;
          for (auto it = waiting_.begin(); it != waiting_.end();) {
            const auto at = it++;
            if (at->second.until <= now) drop(at);
          }
        }
      }
      for (auto& r : ready) start(std::move(r));
    }
  }

  // What a waiting socket holds, looked at without taking it: a whole head
  // (copied to `head_`, with whatever followed it), part of one, nothing
  // yet, or an end (closed, failed, or a head larger than any taken).
  enum class Seen { Head, Part, Nothing, Gone };
  Seen peek(int fd) {
    for (;;) {
      const auto n = ::recv(fd, peeked_.data(), peeked_.size(), MSG_PEEK | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Seen::Nothing;
      if (n <= 0) return Seen::Gone;
      const std::string_view seen(peeked_.data(), static_cast<std::size_t>(n));
      if (seen.find("\r\n\r\n") != std::string_view::npos) {
        head_ = seen;
        return Seen::Head;
      }
      return seen.size() >= kMaxHead ? Seen::Gone : Seen::Part;
    }
  }
  // The waiting connection whose head `head_` holds, out of the waiting room
  // and counted as served.
  Ready take(Place it) {
    Ready r{it->second.fd, std::move(head_)};
    head_.clear();
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, r.fd, nullptr);
    waiting_.erase(it);
    ++served_;
    return r;
  }
  void drop(Place it) {
    ::close(it->second.fd);
    waiting_.erase(it);
  }
  // The connection's own thread; none to be had closes it.
  void start(Ready r) {
    const int fd = r.fd;
    try {
      std::thread([self = shared_from_this(), r = std::move(r)]() mutable {
        crash_log::set_thread_name("serve-connection");
        self->serve_(r.fd, std::move(r.head));
        self->served();
      }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
      served();
    }
  }
  void served() {
    std::lock_guard l(m_);
    --served_;
    served_cv_.notify_all();
  }

  const Serve serve_;
  const std::chrono::milliseconds answers_wait_;
  const std::size_t cap_ = connection_cap();
  const int epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  const int wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::mutex m_;
  std::condition_variable served_cv_;
  // By arrival: the first has waited longest.
  std::map<std::uint64_t, Waiting> waiting_;
  std::uint64_t arrived_ = kWake;
  std::size_t served_ = 0;
  bool stopping_ = false;
  std::vector<char> peeked_ = std::vector<char>(kMaxHead);
  std::string head_;
  std::thread watcher_;
};

// What httplib owns and deletes once its loop has ended.
class ArrivalsQueue : public httplib::TaskQueue {
 public:
  explicit ArrivalsQueue(std::shared_ptr<Arrivals> arrivals) : arrivals_(std::move(arrivals)) {}
  ~ArrivalsQueue() override { arrivals_->shutdown(); }
  void enqueue(std::function<void()> fn) override { arrivals_->enqueue(std::move(fn)); }
  void shutdown() override { arrivals_->shutdown(); }

 private:
  std::shared_ptr<Arrivals> arrivals_;
};

// The socket of the connection this thread serves (each has a thread of its
// own), so that a handler waiting for a long call can tell its caller has
// gone, and its stream, whose framing the guard and the answer's head read.
thread_local int t_connection = -1;
thread_local ConnectionStream* t_stream = nullptr;

// Whether the peer of the socket has closed its end (a request sent after
// the one being answered is no sign of that). A peer that only ended its
// sending reads the same: this is for what the peer no longer waits for (an
// event stream's next frame, a call's long reads), never for whether an
// answer is sent.
bool peer_gone(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char c;
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The server with our own connection loop: a head must arrive whole and soon
// before httplib reads it, and reads and writes end at fixed times.
class GuardedServer : public httplib::Server {
 public:
  GuardedServer() {
    new_task_queue = [this] {
      return new ArrivalsQueue(std::make_shared<Arrivals>(
          [this](int sock, std::string head) { serve(sock, std::move(head)); }, answers_wait_));
    };
  }
  ~GuardedServer() override {
    if (stopped_fd_ >= 0) ::close(stopped_fd_);
  }

  // httplib listens with a backlog of 5: a burst of connections beyond that
  // (a page opening, a script) would wait for the client to try again a
  // second later. Listening again on the bound socket widens it.
  void widen_backlog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

  // Closes the listening socket whether or not the loop has begun: httplib's
  // own stop() does nothing before it has, and a loop begun after that would
  // then listen for good. The socket is shut, not closed, and `svr_sock_`
  // kept: the loop's accept fails at once and the loop closes it, while
  // httplib, which takes an invalid `svr_sock_` for "cut every answer being
  // written", lets each answer under way go out whole.
  void close_listener() {
    if (stopped_.exchange(true)) return;
    // Connections waiting for their next request end now, not at their
    // keep-alive's end: an open tab would otherwise hold the quit for it.
    const std::uint64_t one = 1;
    if (stopped_fd_ >= 0) {
      [[maybe_unused]] const auto n = ::write(stopped_fd_, &one, sizeof one);
    }
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::shutdown(sock, SHUT_RDWR);
  }

 private:
  // Each new connection is handed to the waiting room (`Arrivals`), which
  // serves it once its first head is whole.
  bool process_and_close_socket(socket_t sock) override {
    if (t_arrived) {
      *t_arrived = sock;
      return true;
    }
    ::close(sock);
    return false;
  }

  // A connection whose first head (`first`, still in the socket) is whole,
  // on its own thread: its requests, one after another, until it closes.
  void serve(int sock, std::string first) {
    // httplib writes an answer's head and its body apart: with Nagle's
    // rule the body would wait for the client's acknowledgement of the
    // head, which a client delays by up to 40 ms on a kept connection.
    const int one = 1;
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool left_unread = false;
    {
      ConnectionStream strm(sock, payload_max_length_);
      bool answered = false;
      t_connection = sock;
      t_stream = &strm;
      for (std::size_t count = keep_alive_max_count_; count > 0 && !stopped_; --count) {
        std::optional<std::string> head;
        if (count == keep_alive_max_count_) {
          head = std::move(first);
        } else {
          if (!next_request(sock, Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_))) break;
          head = head_arrives(sock, Clock::now() + kHeadTime);
        }
        if (!head || !strm.take_head(*head)) break;
        strm.read_until(Clock::now() + kBodyTime);
        bool closed = false;
        answered = true;
        const bool ok =
            process_request(strm, count == 1, closed, [&strm](httplib::Request& req) { strm.give_ranges(req); });
        if (!ok || closed || strm.must_close()) break;
      }
      // A body not read, or requests sent after the last one answered (its
      // last request per connection, or the stop, came first).
      left_unread = answered && (!strm.body_read() || bytes_waiting(sock));
      t_connection = -1;
      t_stream = nullptr;
    }
    if (left_unread) linger(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }

  static bool bytes_waiting(int sock) {
    char c;
    return ::recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  // A socket closed with bytes still unread is reset, and a reset can reach
  // the client before it has read the answers sent (a 413 for a body it is
  // still sending, the last of several pipelined answers): the answer is
  // ended first, and what the client still sends is read and dropped for a
  // moment, until it closes. Past `kMaxLingering` at once, it is closed now.
  void linger(int sock) {
    if (lingering_.fetch_add(1) < kMaxLingering) drain(sock);
    lingering_.fetch_sub(1);
  }
  static void drain(int sock) {
    ::shutdown(sock, SHUT_WR);
    std::array<char, 64 * 1024> drop;
    for (const auto until = Clock::now() + kLinger; wait_for(sock, POLLIN, until) > 0;) {
      const auto n = ::recv(sock, drop.data(), drop.size(), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
    }
  }

  // Whether the connection's next request begins by `until` before the
  // server stops; the stop is never read, so it wakes every waiting one.
  bool next_request(int sock, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p[2] = {{sock, POLLIN, 0}, {stopped_fd_, POLLIN, 0}};
      const int r = ::poll(p, stopped_fd_ >= 0 ? 2 : 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      return r > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    }
  }

  int stopped_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> lingering_{0};

 public:
  // Read when the loop begins.
  std::chrono::milliseconds answers_wait_ = std::chrono::milliseconds::max();
};

std::string sse(std::string_view event, std::string_view data) {
  std::string out = "event: ";
  out.append(event);
  out += "\ndata: ";
  out.append(data);  // compact JSON holds no line feed
  out += "\n\n";
  return out;
}

// Sends the bytes as they are. httplib compresses every body it holds whole
// (`set_content`) of a text or JSON type whenever the client accepts it, at
// Brotli's slowest level: a script of a megabyte took seconds, a command's
// reply a third of one. A body of known length given through a provider is
// never touched. Nothing here is worth compressing on the fly: on loopback
// the bytes cost less to send than to compress, and the interface's files
// are already stored compressed. `owner` keeps `body` alive while it is sent.
//
// Every body is given to httplib through a provider of known length, and
// httplib would cut such a body by the request's ranges on its own, without
// bounding them by the body's length: it never sees a request's "Range"
// (`ConnectionStream`), the guard clears its ranges all the same, and the
// routes that answer ranges do so themselves (`send_ranged`, the schemes).
void send_as_is(httplib::Response& res, std::string_view body, std::string_view type,
                std::shared_ptr<const void> owner = nullptr) {
  // A provider of no bytes would be taken for one of unknown length.
  if (body.empty()) {
    res.set_content(std::string(), std::string(type));
    return;
  }
  res.set_content_provider(body.size(), std::string(type),
                           [body, owner = std::move(owner)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body.data() + offset, length);
                           });
}

// A body held in memory, or the part of it a plain GET's range asks for,
// read by the same checked parser as the audio files' ranges (one range, at
// most a mebibyte). A range on a body whose validators were never given
// ("If-Range") cannot match it: the whole body goes.
void send_ranged(const httplib::Request& req, httplib::Response& res, std::string_view body, std::string_view type,
                 std::shared_ptr<const void> owner) {
  res.set_header("Accept-Ranges", "bytes");
  std::optional<std::string> range;
  if (req.method == "GET" && req.has_header("Range") && !req.has_header("If-Range"))
    range = http::usable_value(req.get_header_value("Range"));
  const auto outcome = audio::parse_range(range, body.size());
  if (outcome.kind == audio::RangeOutcome::Kind::None) return send_as_is(res, body, type, std::move(owner));
  const std::string size = std::to_string(body.size());
  if (outcome.kind == audio::RangeOutcome::Kind::Unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + size);
    return;
  }
  res.status = 206;
  res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", outcome.first, outcome.last, size));
  send_as_is(res, body.substr(outcome.first, outcome.last - outcome.first + 1), type, std::move(owner));
}

// A file's bytes (after the part's lead), read a piece at a time as they are
// sent. A file that fails or ends early ends the connection, so the answer is
// never taken for whole.
void send_file(httplib::Response& res, http::FilePart part, std::string_view type) {
  const std::size_t total = part.lead.size() + part.length;
  res.set_content_provider(total, std::string(type),
                           [part = std::move(part)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             if (offset < part.lead.size()) {
                               const std::size_t n = std::min(length, part.lead.size() - offset);
                               return sink.write(part.lead.data() + offset, n);
                             }
                             const auto bytes = part.file->read_at(part.offset + (offset - part.lead.size()),
                                                                   std::min(length, kFilePiece));
                             return bytes && !bytes->empty() && sink.write(bytes->data(), bytes->size());
                           });
}

void send_text(httplib::Response& res, std::string text, std::string_view type) {
  auto kept = std::make_shared<const std::string>(std::move(text));
  const std::string_view body = *kept;
  send_as_is(res, body, type, std::move(kept));
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string random_token() {
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

struct Server::Impl {
  Impl(const app_context::AppContext& c, std::shared_ptr<state::AppState> s, std::string t, std::optional<AudioOnly> a)
      : context(c), state(std::move(s)), token(std::move(t)), audio_only(std::move(a)) {}
  const app_context::AppContext& context;
  std::shared_ptr<state::AppState> state;
  std::string token;
  std::optional<AudioOnly> audio_only;
  serve_assets::AssetAnswers assets{context.assets, context.csp};
  dispatch::Dispatcher* dispatcher = nullptr;
  shell::Shell* shell = nullptr;
  GuardedServer http;
  int port = 0;
  std::atomic<std::size_t> streams{0};
  std::atomic<bool> stopping{false};
  std::mutex quit_m;
  std::condition_variable quit_cv;
  std::mutex pages_m;
  std::map<std::string, std::shared_ptr<Page>> pages;

  std::shared_ptr<Page> page(const std::string& id) {
    std::lock_guard l(pages_m);
    auto& p = pages[id];
    if (!p) p = std::make_shared<Page>();
    return p;
  }

  void push(const std::shared_ptr<Page>& p, std::string frame) {
    {
      std::lock_guard l(p->m);
      if (p->queue.size() >= kPageQueueCap) p->queue.pop_front();
      p->queue.push_back(std::move(frame));
    }
    p->cv.notify_all();
  }

  bool host_ok(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  std::string cookie_name() const { return kCookiePrefix + std::to_string(port); }

  // Whether the request comes from this server's own page or from no page
  // at all (a script, an address typed in). Browsers treat every port of
  // 127.0.0.1 as one site and send our cookie to it, so a page served on
  // another port must be told apart by what the browser says of the caller.
  bool same_origin(const httplib::Request& req) const {
    // The one page an audio-only server answers is of another origin, so its
    // browser calls every request of it "cross-site"; the token, which only
    // that page holds and no cookie carries, is what tells it apart.
    if (audio_only) return !req.has_header("Origin") || req.get_header_value("Origin") == audio_only->page_origin;
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      const std::string p = std::to_string(port);
      if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return false;
    }
    if (req.has_header("Sec-Fetch-Site")) {
      const std::string site = req.get_header_value("Sec-Fetch-Site");
      if (site != "same-origin" && site != "none") return false;
    }
    return true;
  }

  bool token_ok(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && same_secret(std::string_view(auth).substr(7), token)) return true;
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token)) return true;
    const std::string cookies = req.get_header_value("Cookie");
    std::string_view rest = cookies;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view c = rest.substr(0, semi);
      while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
      const std::string prefix = cookie_name() + "=";
      if (c.starts_with(prefix) && same_secret(c.substr(prefix.size()), token)) return true;
      if (semi == std::string_view::npos) break;
      rest = rest.substr(semi + 1);
    }
    return false;
  }

  static http::Request scheme_request(const httplib::Request& req, std::string_view prefix) {
    http::Request r;
    r.method = req.method;
    // The path keeps its percent-encoding, as a scheme request would.
    std::string target = req.target;
    r.uri = target.substr(prefix.size());
    if (r.uri.empty() || r.uri.front() != '/') r.uri.insert(r.uri.begin(), '/');
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    return r;
  }

  static void send(httplib::Response& res, http::Response r) {
    const bool headers_only = r.body.empty() && !r.file_body;
    res.status = r.status;
    std::string type = "application/octet-stream";
    for (const auto& [k, v] : r.headers) {
      if (k == "content-type") type = v;
      else if (k != "content-length") res.set_header(k, v);
    }
    if (r.file_body) send_file(res, std::move(*r.file_body), type);
    else if (!r.body.empty()) send_text(res, std::move(r.body), type);
    else if (!r.headers.empty()) res.set_content(std::string(), type);
    // httplib answers HEAD without a body but with the content's length; keep ours.
    for (const auto& [k, v] : r.headers)
      if (k == "content-length" && headers_only) res.set_header("Content-Length", v);
  }

  dispatch::ChannelResolver resolver() {
    return [this](const dispatch::Json& v) -> std::expected<dispatch::ChannelPtr, std::string> {
      struct Drop : dispatch::Channel {
        void send(const dispatch::Json&) override {}
      };
      struct ToPage : dispatch::Channel {
        Impl* impl;
        std::shared_ptr<Page> page;
        std::uint64_t id;
        void send(const dispatch::Json& m) override {
          dispatch::Json frame = dispatch::Json::object();
          frame["channel"] = id;
          frame["message"] = m;
          impl->push(page, sse("channel", common::json::write_lossy(frame)));
        }
      };
      if (v.is_null()) return std::make_shared<Drop>();
      if (v.is_object() && v.size() == 2 && v.contains("page") && v["page"].is_string() && v.contains("channel") &&
          v["channel"].is_number_unsigned()) {
        auto c = std::make_shared<ToPage>();
        c->impl = this;
        c->page = page(v["page"].get<std::string>());
        c->id = v["channel"].get<std::uint64_t>();
        return c;
      }
      return std::unexpected("expected a channel reference {\"page\", \"channel\"}, found " + common::json::write_lossy(v));
    };
  }

  void routes() {
    route_guard();
    if (audio_only) return route_schemes();
    route_ipc();
    route_quit_ready();
    route_events();
    route_schemes();
    route_assets();
  }

  // Every request passes the host, token and origin checks before any route sees it.
  void route_guard() {
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // A refused request ends its connection: a caller without the token
      // keeps no connection, and with it no place among those served.
      const auto refuse = [&](int status, std::string text) {
        res.status = status;
        send_text(res, std::move(text), "text/plain");
        if (t_stream) t_stream->close_after();
        return httplib::Server::HandlerResponse::Handled;
      };
      // No answer is cut by httplib: those that answer ranges read them themselves.
      const_cast<httplib::Request&>(req).ranges.clear();
      if (t_stream && t_stream->framing_bad()) return refuse(400, "The request's body length could not be told.");
      if (!host_ok(req)) return refuse(403, "This address is only served to this computer.");
      if (!token_ok(req))
        return refuse(401, "Open the address printed when Quorvelle started; it carries the access token.");
      const bool scheme = req.path.starts_with("/quorvelle-audio/") || req.path.starts_with("/quorvelle-catalogue/");
      if ((scheme || req.path.starts_with("/ipc/") || req.path == "/events" || req.path == "/quit-ready") &&
          !same_origin(req))
        return refuse(403, "Only Quorvelle's own page may call it.");
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Runs as each answer's head is made, after its route: an answer that
    // leaves the connection (a body left unread, a route's own
    // "Connection: close", the stop) says so, and says nothing of keeping it.
    http.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      if (!t_stream) return;
      if (stopping.load() || res.get_header_value("Connection") == "close") t_stream->close_after();
      if (!t_stream->must_close()) return;
      res.headers.erase("Connection");
      res.headers.erase("Keep-Alive");
      res.set_header("Connection", "close");
    });
  }

  void route_ipc() {
    http.Post(R"(/ipc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& content) {
      const std::string name = req.matches[1];
      // The body is read here, a piece at a time, so one larger than any call
      // needs is refused before it is kept, whether or not it gave its length.
      // A stated length past the limit is refused by the server before a byte
      // is read (it answers 413 then and the reader fails).
      std::string body;
      bool too_large = false;
      const bool read = content([&](const char* data, std::size_t n) {
        if (body.size() + n > dispatch::kMaxArgsBytes) {
          too_large = true;
          return false;
        }
        body.append(data, n);
        return true;
      });
      if (!read || too_large) {
        res.status = too_large || res.status == 413 ? 413 : 400;
        res.set_header("Connection", "close");
        send_text(res, res.status == 413 ? dispatch::too_large_text() : "The call's body could not be read.", "text/plain");
        return;
      }
      std::promise<dispatch::Answer> answered;
      auto future = answered.get_future();
      auto once = std::make_shared<std::once_flag>();
      auto gone = std::make_shared<std::atomic<bool>>(false);
      const bool known = dispatcher->invoke(
          name, body, resolver(),
          [&answered, once](dispatch::Answer a) { std::call_once(*once, [&] { answered.set_value(std::move(a)); }); },
          gone);
      // A caller that closes its connection while the call runs is gone: the
      // call's long reads stop, and its answer is still waited for.
      if (known)
        while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
          if (!gone->load() && peer_gone(t_connection)) gone->store(true);
      const dispatch::Answer a = known ? future.get() : dispatch::reject_string(dispatch::not_found_text(name));
      res.status = a.ok ? 200 : 400;
      send_text(res, a.json, "application/json");
    });
  }

  void route_quit_ready() {
    http.Post("/quit-ready", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.has_param("page") ? req.get_param_value("page") : "default";
      std::shared_ptr<Page> p;
      {
        std::lock_guard l(pages_m);
        if (const auto it = pages.find(id); it != pages.end()) p = it->second;
      }
      if (p) {
        {
          std::lock_guard l(p->m);
          p->ready_to_quit = true;
        }
        std::lock_guard q(quit_m);
        quit_cv.notify_all();
      }
      res.status = 204;
    });
  }

  // One turn of a page's event stream: waits for frames, a keep-alive or the
  // end, and writes what it has. False ends the stream.
  bool stream_turn(const std::shared_ptr<Page>& p, std::uint64_t mine, httplib::DataSink& sink) {
    std::unique_lock l(p->m);
    const auto keep_alive_at = Clock::now() + kKeepAlive;
    const auto woken = [&] { return !p->queue.empty() || stopping.load() || p->stream != mine; };
    // Waits in short looks, each asking whether the client is still
    // there: a closed page gives its slot back at once, not at the next
    // keep-alive.
    while (!p->cv.wait_for(l, kStreamLook, woken) && Clock::now() < keep_alive_at) {
      l.unlock();
      const bool gone = peer_gone(t_connection);
      l.lock();
      if (gone) return false;
    }
    if (stopping || p->stream != mine) {
      sink.done();
      return false;
    }
    if (p->queue.empty()) {
      l.unlock();
      return sink.write(": keep-alive\n\n", 14);
    }
    std::deque<std::string> frames;
    frames.swap(p->queue);
    l.unlock();
    for (const auto& f : frames)
      if (!sink.write(f.data(), f.size())) return false;
    return true;
  }

  void route_events() {
    http.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.has_param("page") ? req.get_param_value("page") : "default";
      if (streams.fetch_add(1) >= kMaxStreams) {
        streams.fetch_sub(1);
        res.status = 503;
        res.set_header("Retry-After", "5");
        send_text(res, "Too many event streams are open; close a Quorvelle page and try again.", "text/plain");
        return;
      }
      auto p = page(id);
      std::uint64_t mine = 0;
      {
        // A page has one stream: a new one (a reload, a reconnect) ends the old.
        std::lock_guard l(p->m);
        mine = ++p->stream;
        ++p->open;
      }
      p->cv.notify_all();
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, p, mine](std::size_t, httplib::DataSink& sink) { return stream_turn(p, mine, sink); },
          [this, p](bool) {
            {
              std::lock_guard l(p->m);
              --p->open;
            }
            streams.fetch_sub(1);
            std::lock_guard q(quit_m);
            quit_cv.notify_all();
          });
    });
  }

  void route_schemes() {
    const auto audio = [this](const httplib::Request& req, httplib::Response& res) {
      send(res, audio::serve(*state, shell, scheme_request(req, "/quorvelle-audio"), audio_only.has_value()));
    };
    const auto catalogue = [this](const httplib::Request& req, httplib::Response& res) {
      send(res, catalogue_scheme::serve(shell, scheme_request(req, "/quorvelle-catalogue")));
    };
    http.Get(R"(/quorvelle-audio/.*)", audio);
    if (!audio_only) http.Get(R"(/quorvelle-catalogue/.*)", catalogue);
  }

  void route_assets() {
    http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      const bool brotli = serve_assets::accepts_brotli(req.get_header_value("Accept-Encoding"));
      auto served = assets.answer(req.path, brotli);
      if (!served) {
        res.status = 404;
        send_text(res, "asset not found: " + req.path, "text/plain");
        return;
      }
      if (served->csp) res.set_header("Content-Security-Policy", *served->csp);
      if (req.has_param("token"))
        res.set_header("Set-Cookie", cookie_name() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Cache-Control", std::string(served->cache_control));
      res.set_header("Vary", "Accept-Encoding");
      if (served->brotli) res.set_header("Content-Encoding", "br");
      send_ranged(req, res, served->body, served->content_type, std::move(served->owner));
    });
  }
};

Server::Server(const app_context::AppContext& context, std::shared_ptr<state::AppState> state, std::string token,
               std::optional<AudioOnly> audio_only)
    : impl_(std::make_unique<Impl>(context, std::move(state), std::move(token), std::move(audio_only))) {
  // No command needs more; a larger body is refused (413) without being kept.
  impl_->http.set_payload_max_length(dispatch::kMaxArgsBytes);
  impl_->routes();
}

Server::~Server() { stop(); }

void Server::attach(dispatch::Dispatcher* dispatcher, shell::Shell* shell) {
  impl_->dispatcher = dispatcher;
  impl_->shell = shell;
}

std::optional<int> Server::bind(int port) {
  const int bound = port == 0 ? impl_->http.bind_to_any_port("127.0.0.1") : (impl_->http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::nullopt;
  impl_->http.widen_backlog();
  impl_->port = bound;
  return bound;
}

std::string Server::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string Server::url() const { return origin() + "/?token=" + impl_->token; }

void Server::keep_alive(std::chrono::seconds idle) { impl_->http.set_keep_alive_timeout(idle.count()); }

void Server::wait_for_answers_at_stop(std::chrono::milliseconds most) { impl_->http.answers_wait_ = most; }

void Server::run() {
  // Serve mode runs on the program's main thread; the window's audio route
  // has a thread of its own, named apart in the crash log.
  crash_log::set_thread_name(impl_->audio_only ? "quorvelle-audio-route" : "main");
  impl_->http.listen_after_bind();
}

void Server::stop() {
  impl_->stopping = true;
  {
    std::lock_guard l(impl_->pages_m);
    for (auto& [id, p] : impl_->pages) p->cv.notify_all();
  }
  impl_->http.close_listener();
}

void Server::ask_pages_before_quit(std::chrono::milliseconds wait) {
  std::vector<std::shared_ptr<Page>> open;
  {
    std::lock_guard l(impl_->pages_m);
    for (auto& [id, p] : impl_->pages) {
      std::lock_guard pl(p->m);
      if (p->open == 0) continue;
      p->ready_to_quit = false;
      open.push_back(p);
    }
  }
  if (open.empty()) return;
  for (auto& p : open) impl_->push(p, sse(bridge::kBeforeQuitEvent, "null"));
  // Each page is waited for until it says it is ready or its stream ends.
  const auto all_ready = [&] {
    for (auto& p : open) {
      std::lock_guard pl(p->m);
      if (!p->ready_to_quit && p->open > 0) return false;
    }
    return true;
  };
  std::unique_lock q(impl_->quit_m);
  impl_->quit_cv.wait_for(q, wait, all_ready);
}

void Server::broadcast(std::string_view event, std::string_view payload_json) {
  std::vector<std::shared_ptr<Page>> all;
  {
    std::lock_guard l(impl_->pages_m);
    for (auto& [id, p] : impl_->pages) all.push_back(p);
  }
  for (auto& p : all) impl_->push(p, sse(event, payload_json));
}

bool HeadlessShell::emit(std::string_view event, std::string_view payload_json) {
  server_.broadcast(event, payload_json);
  return true;
}

std::optional<std::filesystem::path> HeadlessShell::app_log_dir() const {
  return crash_log::log_dir_from_env(info_.identifier);
}

std::optional<std::filesystem::path> HeadlessShell::app_cache_dir() const {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::filesystem::path(x) / info_.identifier;
  if (const char* h = std::getenv("HOME")) return std::filesystem::path(h) / ".cache" / info_.identifier;
  return std::nullopt;
}

void HeadlessShell::exit(int status) {
  status_ = status;
  // The open pages first save what they have pending (a note typed a moment
  // ago); their calls are still served meanwhile.
  server_.ask_pages_before_quit(page_wait);
  server_.stop();
}

}  // namespace quorvelle_app_lib::serve
