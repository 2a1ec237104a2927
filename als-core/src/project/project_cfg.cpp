// The creation date that Live records in a project's "Project8_1.cfg". The file
// is a small binary table of typed fields; the reader finds the table through
// the exact bytes of the "CreationDate" declaration and skips every other field
// by the width of its type, without interpreting anything else.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/text.hpp"
#include "internal.hpp"

namespace als_core::project {
namespace {

constexpr std::uint64_t kMaxFileBytes = 65536;
constexpr std::uint32_t kMaxFields = 64;
constexpr std::uint8_t kSignature[4] = {0xAB, 0x1E, 0x56, 0x78};

enum Tag : std::uint8_t { kByte = 0x10, kInt32 = 0x11, kText = 0x14, kEightBytes = 0x17 };

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t pos) {
  return static_cast<std::uint32_t>(b[pos]) | static_cast<std::uint32_t>(b[pos + 1]) << 8 |
         static_cast<std::uint32_t>(b[pos + 2]) << 16 | static_cast<std::uint32_t>(b[pos + 3]) << 24;
}

// Bytes left from `pos`; 0 once a skip has run past the end.
std::size_t remaining(std::span<const std::uint8_t> b, std::size_t pos) { return pos < b.size() ? b.size() - pos : 0; }

const std::vector<std::uint8_t>& creation_date_name() {
  static const std::vector<std::uint8_t> name = utf16le_bytes("CreationDate");
  return name;
}

// Reads the whole file, refusing one that was swapped for something other than
// a regular file, or has grown past the limit, since it was looked up.
std::optional<std::vector<std::uint8_t>> read_small_file(const std::filesystem::path& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // One byte more than the size looked up, so the end is seen at once; a file
  // that grew meanwhile is read on, but never past one byte over the limit.
  const auto expected = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kMaxFileBytes);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(expected) + 1);
  std::size_t got = 0;
  bool failed = false;
  for (;;) {
    if (got == bytes.size()) {
      if (got > kMaxFileBytes) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (failed || got > kMaxFileBytes) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> utf16le_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  auto unit = [&out](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::uint32_t c = common::text::next_code_point(text, pos);
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::optional<std::int64_t> parse_project_cfg(std::span<const std::uint8_t> b) {
  if (b.size() < 8 || std::memcmp(b.data(), kSignature, 4) != 0) return std::nullopt;

  const auto& name = creation_date_name();
  std::vector<std::uint8_t> key = {0x0C, 0x00, 0x00, 0x00};
  key.insert(key.end(), name.begin(), name.end());
  const auto found = std::search(b.begin(), b.end(), key.begin(), key.end());
  if (found == b.end()) return std::nullopt;
  const auto table = static_cast<std::size_t>(found - b.begin());
  if (table < 4) return std::nullopt;
  const std::uint32_t count = u32_at(b, table - 4);
  if (count == 0 || count > kMaxFields) return std::nullopt;

  struct Field {
    bool is_creation_date;
    std::uint8_t tag;
  };
  std::vector<Field> fields;
  fields.reserve(count);
  std::size_t pos = table;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (remaining(b, pos) < 4) return std::nullopt;
    const std::uint32_t units = u32_at(b, pos);
    pos += 4;
    if (units & 0x80000000u) return std::nullopt;
    const std::size_t name_bytes = std::size_t{2} * units;
    if (remaining(b, pos) < name_bytes) return std::nullopt;
    // Comparing the code units is comparing the decoded names: a name with an
    // unpaired surrogate decodes to U+FFFD and can never equal "CreationDate".
    const bool is_creation_date =
        name_bytes == name.size() && std::memcmp(b.data() + pos, name.data(), name_bytes) == 0;
    pos += name_bytes;
    if (remaining(b, pos) < 1) return std::nullopt;
    fields.push_back({is_creation_date, b[pos]});
    pos += 1;
  }

  for (const Field& f : fields) {
    switch (f.tag) {
      case kByte:
        pos += 1;
        break;
      case kInt32:
        if (remaining(b, pos) < 4) return std::nullopt;
        if (f.is_creation_date) return static_cast<std::int64_t>(static_cast<std::int32_t>(u32_at(b, pos)));
        pos += 4;
        break;
      case kText: {
        if (remaining(b, pos) < 4) return std::nullopt;
        const std::uint32_t units = u32_at(b, pos);
        if (units & 0x80000000u) return std::nullopt;
        pos += 4 + std::size_t{2} * units;
        break;
      }
      case kEightBytes:
        pos += 8;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_creation_date_with(const std::filesystem::path& folder,
                                                    const PlaceholderTest& is_placeholder) {
  const auto path = folder / "Ableton Project Info" / "Project8_1.cfg";
  const auto meta = platform::fs::stat(path);
  if (!meta || !meta->is_file() || meta->size > kMaxFileBytes) return std::nullopt;
  // Reading a placeholder could start a download.
  if (is_placeholder && is_placeholder(path, *meta)) return std::nullopt;
  const auto bytes = read_small_file(path);
  if (!bytes) return std::nullopt;
  return parse_project_cfg(*bytes);
}

}  // namespace als_core::project
