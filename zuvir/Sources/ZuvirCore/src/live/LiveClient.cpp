/*
 * Talks to Live's script through single UDP datagrams on the loopback address. LiveClient::send
 * signs a command with a key it fetches for that call, gives the datagram to request for the
 * socket work, and passes the reply to LiveAuth::open, which yields the body only if its MAC
 * matches the same key and nonce. ping, rescan and load build on send and differ in the command
 * text and in how they treat the body. Commands and replies are made of tab-separated fields, so
 * load turns down ids with control characters before building its command. Failures come back as
 * LiveError values whose message is meant for the user.
 */
#include "ZuvirCore/LiveClient.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <vector>

#include "text/Sodium.hpp"
#include "text/Utf8.hpp"

namespace ZuvirCore {

std::string LiveError::message() const {
  switch (kind_) {
    case Kind::failed:
      return text_;
    case Kind::noScript:
      return "Live isn't answering. Is QuorvelleZuvir picked as a Control Surface?";
    case Kind::denied:
      return "Live's script doesn't recognize this app yet. Restart Live and try again.";
    case Kind::untrusted:
      return "Something other than the Live script is answering. Restart Live and try again.";
    case Kind::timeout:
      return "Live took too long to answer.";
  }
  // Reached only if kind_ holds a value outside the cases above.
  return text_;
}

namespace {

// Decimal with an optional sign, digits only, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Rejects a lone sign, since s is empty by now, and a second sign as in "+-5".
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    // The negative range reaches one further than the positive: a magnitude of 9223372036854775808
    // is INT64_MIN. It is returned as a constant because it doesn't fit a positive int64_t that
    // could then be negated.
    if (magnitude > maxPositive + 1) return std::nullopt;
    return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > maxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Never returns an empty list: text without a tab gives one field, which is why callers may use
// front() unchecked. Empty fields are kept, so "a\t\tb" gives "a", "" and "b". The views point
// into the text behind s, which has to outlive them.
std::vector<std::string_view> splitTabs(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto tab = s.find('\t');
    out.push_back(s.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    s.remove_prefix(tab + 1);
  }
}

// Takes the fields from "from" up to but not including "to". An empty range gives an empty string,
// so a bare "ok" reply ends up as "" in load.
std::string joinTabs(const std::vector<std::string_view>& fields, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out.push_back('\t');
    out.append(fields[i]);
  }
  return out;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// HMAC-SHA256 keyed with the key text's own bytes (64 of them, not the 32
// they encode), which is why the streaming form with its free key length.
std::string mac(std::string_view key, std::initializer_list<std::string_view> parts) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  bool first = true;
  for (const std::string_view part : parts) {
    // A newline goes between parts, so that "ab", "c" and "a", "bc" are hashed as different texts.
    if (!first) crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>("\n"), 1);
    first = false;
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
  }
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> out{};
  crypto_auth_hmacsha256_final(&state, out.data());
  // The state is derived from the key, so it is wiped before the stack memory is reused.
  sodium_memzero(&state, sizeof state);
  return hex(out.data(), out.size());
}

// Closes the socket on every way out.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Only the first two fields are required, so a script that sends fewer fields is still understood:
// "pong\t12" gives a count of 12 and leaves the rest at their defaults. A count that isn't a
// number fails the whole parse, while an unreadable later field doesn't.
std::optional<LiveStatus> LiveStatus::parse(std::string_view line) {
  const auto f = splitTabs(line);
  if (f.size() < 2 || f[0] != "pong") return std::nullopt;
  const auto count = decimal(f[1]);
  if (!count) return std::nullopt;
  LiveStatus s;
  s.count = *count;
  // The prefix is nine characters long, so "scanning:40" gives 40. Anything that isn't a number
  // after it leaves scanning without a value.
  if (f.size() > 2 && f[2].starts_with("scanning:")) s.scanning = decimal(f[2].substr(9));
  if (f.size() > 3) s.protocolVersion = decimal(f[3]).value_or(1);
  if (f.size() > 4) s.scriptVersion = std::string(f[4]);
  if (f.size() > 5) s.track = TrackType::fromRaw(f[5]);
  if (f.size() > 6) s.hasSelectedDevice = f[6] == "1";
  return s;
}

namespace LiveAuth {

// Sixteen random bytes become 32 hex digits. Hex holds no tab or newline, so the nonce fits both
// the tab-separated datagram and the newline-separated MAC input.
std::string nonce() {
  detail::ensureSodium();
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return hex(bytes.data(), bytes.size());
}

std::string requestMAC(std::string_view key, std::string_view nonce, std::string_view timestamp,
                       std::string_view command) {
  return mac(key, {LiveProtocol::requestLabel, nonce, timestamp, command});
}

// The nonce of the request is hashed with the reply, which ties an answer to the one request it
// was made for.
std::string replyMAC(std::string_view key, std::string_view nonce, std::string_view reply) {
  return mac(key, {LiveProtocol::replyLabel, nonce, reply});
}

// The command goes last because it can hold tabs of its own, as a load command does; the three
// fields before it have none. The MAC covers the same stamp text that is sent, so both sides hash
// identical characters.
std::string request(std::string_view key, std::string_view nonce, std::int64_t timestamp, std::string_view command) {
  const std::string stamp = std::to_string(timestamp);
  std::string out;
  out.append(nonce).append("\t").append(stamp).append("\t").append(requestMAC(key, nonce, stamp, command));
  out.append("\t").append(command);
  return out;
}

std::optional<std::string> open(std::string_view reply, std::string_view key, std::string_view nonce) {
  // Only the first tab separates the MAC from the body, so tabs within the body survive for
  // splitTabs later.
  const auto tab = reply.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view received = reply.substr(0, tab);
  const std::string_view body = reply.substr(tab + 1);
  const std::string expected = replyMAC(key, nonce, body);
  if (received.size() != expected.size()) return std::nullopt;
  // Collects the differences of all bytes instead of stopping at the first, so the time taken
  // doesn't reveal how many leading digits matched. The size check above keeps the index within
  // both strings.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(received[i] ^ expected[i]);
  }
  if (difference != 0) return std::nullopt;
  return std::string(body);
}

}  // namespace LiveAuth

LiveClient::LiveClient(std::uint16_t port, KeyProvider key) : port_(port), key_(std::move(key)) {}

std::expected<std::string, LiveError> LiveClient::send(std::string_view command, double timeoutSeconds) const {
  // The provider is asked on each send, so a key that changes between two calls is picked up by
  // the next command.
  const std::string key = key_ ? key_() : std::string();
  const std::string nonce = LiveAuth::nonce();
  const auto timestamp = static_cast<std::int64_t>(std::time(nullptr));
  const std::string datagram = LiveAuth::request(key, nonce, timestamp, command);
  // Measured on the finished datagram, so the limit covers the nonce, time, MAC and tabs as well
  // as the command.
  if (datagram.size() > LiveProtocol::maxRequestBytes) {
    return std::unexpected(LiveError::failed("That name is too long to send to Live."));
  }
  auto reply = request(datagram, port_, timeoutSeconds);
  if (!reply) return std::unexpected(reply.error());
  // This answer carries no MAC. It has to be recognized before open, which would find no tab in it
  // and have it reported as untrusted.
  if (*reply == "denied") return std::unexpected(LiveError(LiveError::Kind::denied));
  auto body = LiveAuth::open(*reply, key, nonce);
  if (!body) return std::unexpected(LiveError(LiveError::Kind::untrusted));
  return std::move(*body);
}

std::expected<LiveStatus, LiveError> LiveClient::ping(double timeoutSeconds) const {
  auto body = send("ping", timeoutSeconds);
  if (!body) return std::unexpected(body.error());
  auto status = LiveStatus::parse(*body);
  if (!status) {
    return std::unexpected(LiveError::failed(
        "Live's script sent a reply this app doesn't understand. Update the script in Settings."));
  }
  return *status;
}

// Succeeds once a verified reply has arrived, whatever its body says.
std::expected<void, LiveError> LiveClient::rescan() const {
  auto body = send("scan", 1.0);
  if (!body) return std::unexpected(body.error());
  return {};
}

std::expected<std::string, LiveError> LiveClient::load(std::string_view id, Placement placement,
                                                       std::optional<TrackType> trackHint) const {
  // A tab inside the id would shift the fields that follow it, so the check comes before the
  // command is built.
  if (!isSendable(id)) return std::unexpected(LiveError::failed("That item's name can't be sent to Live."));
  detail::ensureSodium();
  // 1 to 4294967295: never 0.
  const std::uint32_t number = randombytes_uniform(UINT32_MAX) + 1;
  auto body = send(loadCommand(id, placement, number, trackHint), 15.0);
  if (!body) return std::unexpected(body.error());
  auto fields = splitTabs(*body);
  // A last field that repeats the request number is dropped, so for number 7 the reply
  // "ok\tBass\t7" returns "Bass". The size check keeps at least one field for the front() calls
  // below.
  if (fields.size() > 1 && fields.back() == std::to_string(number)) fields.pop_back();
  if (fields.front() == "ok") return joinTabs(fields, 1, fields.size());
  if (fields.front() == "err") return std::unexpected(LiveError::failed(joinTabs(fields, 1, fields.size())));
  return std::unexpected(LiveError::failed("Live's script sent a reply this app doesn't understand."));
}

std::expected<std::string, LiveError> LiveClient::request(std::string_view datagram, std::uint16_t port,
                                                          double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const LiveError lost = LiveError::failed("Lost the connection to Live.");
  Socket sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return std::unexpected(LiveError::failed("Couldn't open a connection to Live."));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A connected datagram socket learns of a closed port (ECONNREFUSED) at
  // once instead of waiting out the time-out.
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    return std::unexpected(LiveError(LiveError::Kind::noScript));
  }
  const ssize_t sent = ::send(sock.fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  if (sent < 0 || static_cast<std::size_t>(sent) != datagram.size()) {
    if (sent < 0 && errno == ECONNREFUSED) return std::unexpected(LiveError(LiveError::Kind::noScript));
    return std::unexpected(LiveError::failed("Couldn't reach Live."));
  }
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
  // With a time-out of zero or less the deadline has already passed here: the datagram has been
  // sent, but no reply is waited for.
  if (Clock::now() >= deadline) return std::unexpected(LiveError(LiveError::Kind::timeout));
  std::vector<char> buffer(65536);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Each poll waits at most one second: with 2.5 seconds left the slice is 1000. The lower bound
    // matters because poll takes a negative time-out as waiting forever.
    const int slice = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
    pollfd p{sock.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, slice);
    // A poll interrupted by a signal isn't an error; it falls through to the deadline check and
    // goes round again.
    if (ready < 0 && errno != EINTR) return std::unexpected(lost);
    if (ready > 0) {
      // The first datagram to arrive is the answer, and its boundaries are the reply's boundaries.
      // A length of 0 is an empty datagram here, not the end of a stream. The buffer is larger
      // than the biggest UDP payload over IPv4, 65507 bytes, so nothing is cut off.
      const ssize_t n = ::recv(sock.fd, buffer.data(), buffer.size(), 0);
      if (n >= 0) return Utf8::repaired(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      if (errno == ECONNREFUSED) return std::unexpected(LiveError(LiveError::Kind::noScript));
      // An interrupted call, or a wake-up with nothing to read after all, leads to another round
      // until the deadline.
      if (errno != EINTR && errno != EAGAIN) return std::unexpected(lost);
    }
    if (Clock::now() >= deadline) return std::unexpected(LiveError(LiveError::Kind::timeout));
  }
}

// Builds the fields "load", id, placement and request number. A fifth field with the track type is
// added only for a new track and only when the hint is midi or audio; any other hint is silently
// left out.
std::string LiveClient::loadCommand(std::string_view id, Placement placement, std::uint32_t request,
                                    std::optional<TrackType> trackHint) {
  std::string out = "load\t";
  out.append(id).append("\t").append(placement.rawValue()).append("\t").append(std::to_string(request));
  if (placement == Placement::newTrack && trackHint && (*trackHint == TrackType::midi || *trackHint == TrackType::audio)) {
    out.append("\t").append(trackHint->rawValue());
  }
  return out;
}

bool LiveClient::isSendable(std::string_view id) {
  // The limit counts bytes, not characters. Validity is settled first, so in the loop a 0xC2 byte
  // is followed by 0x80 to 0xBF and testing the upper bound 0x9F is enough: C2 85 is refused, C2
  // A9 passes.
  if (id.empty() || id.size() > 2048 || !Utf8::valid(id)) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // char may be signed, in which case bytes from 0x80 up would be negative and count as below
    // 0x20.
    const auto b = static_cast<unsigned char>(id[i]);
    if (b < 0x20 || b == 0x7F) return false;
    // U+0080 to U+009F, the second block of control characters.
    if (b == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F) return false;
  }
  return true;
}

}  // namespace ZuvirCore
