#include "als_core/container.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <zlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "als_core/cloud.hpp"

namespace als_core::container {

namespace {

using error::IoError;
using error::IoErrorKind;

// Closes a file descriptor when dropped.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Non-blocking, so a set swapped for a named pipe after its size was checked
// fails at once instead of hanging the scan; regular files read as usual.
std::expected<Fd, IoError> open_read(const std::filesystem::path& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return Fd(fd);
}

// Reads up to n bytes, retrying interrupted reads; fewer only at the end of the file.
std::expected<std::size_t, IoError> read_some(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

ContainerStatus file_status_with(const std::filesystem::path& path, const PlaceholderTest& is_placeholder) {
  const auto meta = platform::fs::stat(path);
  if (!meta) return ContainerStatus::unreadable(IoError::from_error_code(meta.error()));
  return file_status_of(path, *meta, is_placeholder);
}

ContainerStatus file_status_of(const std::filesystem::path& path, const platform::fs::Metadata& meta,
                               const PlaceholderTest& is_placeholder) {
  using O = ContainerStatus::Outcome;
  // A placeholder usually reports its full logical size, so ask before the size test.
  if (is_placeholder && is_placeholder(path, meta)) return ContainerStatus::of(O::CloudPlaceholder);
  if (meta.size == 0) return ContainerStatus::of(O::Empty);
  auto fd = open_read(path);
  if (!fd) return ContainerStatus::unreadable(fd.error());
  unsigned char magic[2];
  const auto got = read_some(fd->fd, reinterpret_cast<char*>(magic), 2);
  if (!got) return ContainerStatus::unreadable(got.error());
  if (*got < 2) return ContainerStatus::unreadable(IoError{IoErrorKind::UnexpectedEof, "failed to fill whole buffer"});
  return ContainerStatus::of(magic[0] == 0x1F && magic[1] == 0x8B ? O::Gzip : O::NotGzip);
}

struct GzipReader::State {
  Fd fd;
  z_stream zs{};
  std::vector<unsigned char> in;
  bool file_eof = false;
  bool stream_end = false;
  bool zs_ready = false;
  std::uint64_t compressed = 0;
  std::optional<IoError> failed;  // a decoder error is sticky
  // zlib only parses the gzip wrapper; the checksum of the data is computed
  // here with libdeflate's CRC-32, several times faster than zlib's, and
  // checked against the trailer, which is the last 8 bytes inflate consumed.
  std::uint32_t crc = 0;
  std::uint64_t produced = 0;
  unsigned char tail[8] = {};
  std::size_t tail_len = 0;

  // Keeps the last 8 of the `n` bytes inflate just consumed, which end at `end`.
  void keep_tail(const unsigned char* end, std::size_t n) {
    if (n >= 8) {
      std::memcpy(tail, end - 8, 8);
      tail_len = 8;
      return;
    }
    const std::size_t keep = std::min<std::size_t>(tail_len, 8 - n);
    std::memmove(tail, tail + tail_len - keep, keep);
    std::memcpy(tail + keep, end - n, n);
    tail_len = keep + n;
  }
  // The trailer's CRC-32 and length (both little-endian) against the data.
  std::optional<IoError> check_trailer() const {
    auto le32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(tail[at]) | static_cast<std::uint32_t>(tail[at + 1]) << 8 |
             static_cast<std::uint32_t>(tail[at + 2]) << 16 | static_cast<std::uint32_t>(tail[at + 3]) << 24;
    };
    if (tail_len < 8 || le32(0) != crc) return IoError{IoErrorKind::InvalidData, "corrupt gzip stream: incorrect data check"};
    if (le32(4) != static_cast<std::uint32_t>(produced))
      return IoError{IoErrorKind::InvalidData, "corrupt gzip stream: incorrect length check"};
    return std::nullopt;
  }

  explicit State(Fd f) : fd(std::move(f)), in(kFileBuffer) {}
  ~State() {
    if (zs_ready) inflateEnd(&zs);
  }
};

GzipReader::GzipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipReader::GzipReader(GzipReader&&) noexcept = default;
GzipReader& GzipReader::operator=(GzipReader&&) noexcept = default;
GzipReader::~GzipReader() = default;

std::uint64_t GzipReader::compressed_read() const { return state_ ? state_->compressed : 0; }

std::expected<std::size_t, IoError> GzipReader::read(std::span<char> out) {
  State& s = *state_;
  if (s.failed) return std::unexpected(*s.failed);
  if (s.stream_end || out.empty()) return 0;
  auto fail = [&](IoError e) -> std::expected<std::size_t, IoError> {
    s.failed = e;
    return std::unexpected(std::move(e));
  };
  // zlib counts in 32-bit units; larger buffers are simply filled in parts.
  const std::size_t want = std::min<std::size_t>(out.size(), 1u << 30);
  s.zs.next_out = reinterpret_cast<Bytef*>(out.data());
  s.zs.avail_out = static_cast<uInt>(want);
  while (s.zs.avail_out == want) {
    if (s.zs.avail_in == 0 && !s.file_eof) {
      auto got = read_some(s.fd.fd, reinterpret_cast<char*>(s.in.data()), s.in.size());
      if (!got) return fail(got.error());
      if (*got == 0) s.file_eof = true;
      s.compressed += *got;
      s.zs.next_in = s.in.data();
      s.zs.avail_in = static_cast<uInt>(*got);
    }
    const std::size_t in_before = s.zs.avail_in;
    const int rc = inflate(&s.zs, Z_NO_FLUSH);
    s.keep_tail(s.zs.next_in, in_before - s.zs.avail_in);
    if (rc == Z_STREAM_END) {
      s.stream_end = true;
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && s.zs.avail_in == 0) {
      if (s.file_eof) return fail(IoError{IoErrorKind::UnexpectedEof, "unexpected end of file inside the gzip stream"});
      continue;
    }
    if (rc == Z_MEM_ERROR) return fail(IoError{IoErrorKind::Other, "out of memory while decompressing"});
    const char* why = s.zs.msg ? s.zs.msg : "invalid compressed data";
    return fail(IoError{IoErrorKind::InvalidData, std::string("corrupt gzip stream: ") + why});
  }
  const std::size_t n = want - s.zs.avail_out;
  s.crc = libdeflate_crc32(s.crc, out.data(), n);
  s.produced += n;
  if (s.stream_end) {
    if (auto bad = s.check_trailer()) return fail(std::move(*bad));
  }
  return n;
}

std::expected<GzipReader, error::AlsError> open_gzip(const std::filesystem::path& path) {
  using O = ContainerStatus::Outcome;
  const auto status = file_status_with(path, cloud::is_cloud_placeholder);
  switch (status.outcome) {
    case O::Empty: return std::unexpected(error::Empty{path});
    case O::CloudPlaceholder: return std::unexpected(error::CloudPlaceholder{path});
    case O::NotGzip: return std::unexpected(error::NotGzip{path});
    case O::Unreadable: return std::unexpected(error::Io{path, IoError{status.kind, status.message}});
    case O::Gzip: break;
  }
  auto fd = open_read(path);
  if (!fd) return std::unexpected(error::Io{path, fd.error()});
  auto state = std::make_unique<GzipReader::State>(std::move(*fd));
  // 16 + window bits: gzip wrapper only; the header is read at the first inflate.
  if (inflateInit2(&state->zs, 16 + MAX_WBITS) != Z_OK)
    return std::unexpected(error::Io{path, IoError{IoErrorKind::Other, "cannot start the gzip decoder"}});
  state->zs_ready = true;
  // The data's checksum is computed and checked by this reader instead.
  inflateValidate(&state->zs, 0);
  return GzipReader(std::move(state));
}

}  // namespace als_core::container
