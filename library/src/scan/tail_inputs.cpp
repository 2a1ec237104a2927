#include "library/scan/tail_inputs.hpp"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "library/query/meta.hpp"
#include "library/store/schema.hpp"
#include "store/sql_util.hpp"

namespace library::tail_inputs {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

// The statements whose rows the curation steps depend on, in hashing order.
constexpr std::array<std::string_view, 12> kStatements = {
    "SELECT id, identity, file_name, resolved_path, duration_seconds, exists_on_disk FROM samples ORDER BY id",
    "SELECT sample_id, project_id, role, count(*) FROM sample_uses GROUP BY sample_id, project_id, role ORDER BY 1, 2, 3",
    "SELECT id, status, mtime, finished, finished_hint, tempo_at_start, tempo FROM projects ORDER BY id",
    "SELECT sample_id, status, live_keywords, features_version, features, chroma_version, chroma FROM sample_analysis "
    "ORDER BY sample_id",
    "SELECT sample_id, family, neighbours FROM sorter_fills ORDER BY sample_id",
    "SELECT entity_key, axis, value FROM sample_label_overrides ORDER BY entity_key, axis",
    "SELECT entity_id, starred, hidden FROM user_marks WHERE entity_type = 'sample' ORDER BY entity_id",
    "SELECT id, auto_key, auto_rule, folder_path FROM playlists WHERE auto_key IS NOT NULL ORDER BY id",
    "SELECT playlist_id, entity_key FROM auto_playlist_exclusions ORDER BY playlist_id, entity_key",
    "SELECT DISTINCT sample_id FROM sample_folder_files ORDER BY sample_id",
    "SELECT count(*) FROM sample_labels",
    "SELECT count(*) FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id WHERE p.auto_key IS NOT NULL",
};

// The byte stream the fingerprint is defined over: texts end with 0xFF,
// integers are 8 bytes little-endian. Values are gathered into a buffer and
// hashed a buffer at a time: fed one by one, the one-byte type marks would
// leave almost every integer straddling two words, which the hasher then
// takes byte by byte (a rescan of a large library feeds millions of them).
class Feed {
 public:
  void bytes(const void* data, std::size_t n) {
    if (n > buffer_.size() - used_) {
      flush();
      if (n >= buffer_.size()) {
        h_.write({static_cast<const std::uint8_t*>(data), n});
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
  }
  void byte(std::uint8_t b) { bytes(&b, 1); }
  void integer(std::int64_t v) {
    std::array<std::uint8_t, 8> le{};
    auto u = static_cast<std::uint64_t>(v);
    for (auto& b : le) {
      b = static_cast<std::uint8_t>(u);
      u >>= 8;
    }
    bytes(le.data(), le.size());
  }
  void text(std::string_view t) {
    bytes(t.data(), t.size());
    byte(0xFF);
  }
  std::uint64_t finish() {
    flush();
    return h_.finish();
  }

 private:
  void flush() {
    h_.write({buffer_.data(), used_});
    used_ = 0;
  }

  SipHasher13 h_{0, 0};
  std::array<std::uint8_t, 16384> buffer_;
  std::size_t used_ = 0;
};

// The use counts grouped by (sample, project, role). SQLite answers that
// statement through the (sample, project) index with one table lookup per use
// and a sort, which dominates a rescan's upkeep; reading the uses in table
// order and grouping them here gives the same rows in the same order: ids
// compare as integers and roles as bytes, as the statement's ORDER BY does.
// Answers false, having fed nothing, when a row holds a value of another type
// than the table declares, so that the statement itself is hashed instead.
constexpr std::size_t kUseCounts = 1;

// The last input, the count of the Curations' items: the one step of the
// fingerprint that the Curations' own writes change (see Partial).
constexpr std::size_t kCurationItems = kStatements.size() - 1;
static_assert(kStatements[kCurationItems].starts_with("SELECT count(*) FROM playlist_items"));

// The rows of sample_uses as the use counts need them, gathered by the
// connection function below as SQLite reads the table: its arguments come
// without the per-call checks and locking that reading each column of a
// result row through the C interface costs (a rescan reads every use of the
// library here).
struct Use {
  std::int64_t sample, project;
  std::uint32_t role;
};
struct UseRows {
  std::vector<Use> uses;
  std::vector<std::string> roles;  // a library holds a handful of distinct roles
  std::unordered_map<std::string, std::uint32_t> role_of;
  std::uint32_t last = 0;  // rows of one project mostly share a role
  bool mixed = false;      // a value of another type than the table declares
};
constexpr const char* kUseRowsPointer = "quorvelle-use-rows";

void use_row(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* rows = static_cast<UseRows*>(sqlite3_value_pointer(argv[0], kUseRowsPointer));
  sqlite3_result_null(ctx);
  if (!rows || rows->mixed) return;
  if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER || sqlite3_value_type(argv[2]) != SQLITE_INTEGER ||
      sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
    rows->mixed = true;
    return;
  }
  const auto* text = sqlite3_value_text(argv[3]);
  const std::string_view role(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(argv[3])));
  if (rows->roles.empty() || rows->roles[rows->last] != role) {
    auto [it, fresh] = rows->role_of.try_emplace(std::string(role), static_cast<std::uint32_t>(rows->roles.size()));
    if (fresh) rows->roles.push_back(it->first);
    rows->last = it->second;
  }
  rows->uses.push_back({sqlite3_value_int64(argv[1]), sqlite3_value_int64(argv[2]), rows->last});
}

bool hash_use_counts(SQLite::Database& conn, Feed& feed) {
  sqlite3_stmt* raw = nullptr;
  // Without the function (a connection the library did not open) the
  // statement itself is hashed.
  if (sqlite3_prepare_v2(conn.getHandle(),
                         "SELECT count(quorvelle_use_row(?1, sample_id, project_id, role)) FROM sample_uses", -1, &raw,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
  UseRows rows;
  if (const int rc = sqlite3_bind_pointer(raw, 1, &rows, kUseRowsPointer, nullptr); rc != SQLITE_OK)
    throw SQLite::Exception(conn.getHandle(), rc);
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw SQLite::Exception(conn.getHandle(), rc);
  if (rows.mixed) return false;
  auto& uses = rows.uses;
  auto& roles = rows.roles;

  std::vector<std::uint32_t> by_bytes(roles.size());
  for (std::uint32_t i = 0; i < by_bytes.size(); ++i) by_bytes[i] = i;
  std::sort(by_bytes.begin(), by_bytes.end(), [&](std::uint32_t a, std::uint32_t b) { return roles[a] < roles[b]; });
  std::vector<std::uint32_t> rank(roles.size());
  for (std::uint32_t r = 0; r < by_bytes.size(); ++r) rank[by_bytes[r]] = r;
  for (auto& u : uses) u.role = rank[u.role];
  const auto by_project_role = [](const Use& a, const Use& b) {
    if (a.project != b.project) return a.project < b.project;
    return a.role < b.role;
  };
  // Sample ids are the rowids of a table, dense in practice: the rows are
  // dealt into one bucket per id, in one pass, and only each sample's few
  // rows are sorted. Sparse ids take the general sort.
  std::int64_t low = 0, high = -1;
  if (!uses.empty()) {
    const auto [lo, hi] = std::minmax_element(uses.begin(), uses.end(),
                                              [](const Use& a, const Use& b) { return a.sample < b.sample; });
    low = lo->sample;
    high = hi->sample;
  }
  const std::uint64_t span = uses.empty() ? 0 : static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
  if (!uses.empty() && span <= 4 * uses.size() + 1024) {
    std::vector<std::uint32_t> start(span + 1, 0);
    for (const auto& u : uses) ++start[static_cast<std::size_t>(u.sample - low) + 1];
    for (std::size_t k = 1; k <= span; ++k) start[k] += start[k - 1];
    std::vector<Use> dealt(uses.size());
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (const auto& u : uses) dealt[next[static_cast<std::size_t>(u.sample - low)]++] = u;
    for (std::size_t k = 0; k < span; ++k)
      if (start[k + 1] - start[k] > 1) std::sort(dealt.begin() + start[k], dealt.begin() + start[k + 1], by_project_role);
    uses = std::move(dealt);
  } else {
    std::sort(uses.begin(), uses.end(), [&](const Use& a, const Use& b) {
      if (a.sample != b.sample) return a.sample < b.sample;
      return by_project_role(a, b);
    });
  }
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i + 1;
    while (j < uses.size() && uses[j].sample == uses[i].sample && uses[j].project == uses[i].project &&
           uses[j].role == uses[i].role)
      ++j;
    const std::string& role = roles[by_bytes[uses[i].role]];
    feed.byte(1);
    feed.integer(uses[i].sample);
    feed.byte(1);
    feed.integer(uses[i].project);
    feed.byte(3);
    feed.integer(static_cast<std::int64_t>(role.size()));
    feed.bytes(role.data(), role.size());
    feed.byte(1);
    feed.integer(static_cast<std::int64_t>(j - i));
    i = j;
  }
  return true;
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

namespace {
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}
}  // namespace

template <int C, int D>
void SipHasher<C, D>::compress(std::uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < C; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

template <int C, int D>
void SipHasher<C, D>::write(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  // Top up a partial word first.
  while (ntail_ != 0 && i < bytes.size()) {
    tail_ |= static_cast<std::uint64_t>(bytes[i++]) << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = (m << 8) | bytes[i + static_cast<std::size_t>(k)];
    compress(m);
  }
  for (; i < bytes.size(); ++i) tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * ntail_++);
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const std::uint64_t b = ((length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  for (int i = 0; i < C; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

namespace detail {
int register_use_rows(sqlite3* db) {
  return sqlite3_create_function_v2(db, "quorvelle_use_row", 4, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, &use_row,
                                    nullptr, nullptr, nullptr);
}

std::span<const std::string_view> statements() { return kStatements; }

namespace {

// Feeds the rows of statements [first, end) in hashing order.
Result<void> feed_statements(SQLite::Database& conn, Feed& feed, std::size_t first, std::size_t end,
                             bool use_counts_fast) {
  return library::detail::guarded([&] {
    for (std::size_t i = first; i < end; ++i) {
      const auto sql = kStatements[i];
      feed.text(sql);
      if (i == kUseCounts && use_counts_fast && hash_use_counts(conn, feed)) continue;
      SQLite::Statement s(conn, std::string(sql));
      const int columns = s.getColumnCount();
      while (s.executeStep()) {
        for (int c = 0; c < columns; ++c) {
          const auto col = s.getColumn(c);
          switch (col.getType()) {
            case SQLITE_INTEGER:
              feed.byte(1);
              feed.integer(col.getInt64());
              break;
            case SQLITE_FLOAT:
              feed.byte(2);
              feed.integer(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(col.getDouble())));
              break;
            case SQLITE_TEXT: {
              const char* p = col.getText();
              const int n = col.getBytes();
              feed.byte(3);
              feed.integer(n);
              feed.bytes(p, static_cast<std::size_t>(n));
              break;
            }
            case SQLITE_BLOB: {
              const void* p = col.getBlob();
              const int n = col.getBytes();
              feed.byte(4);
              feed.integer(n);
              if (n > 0) feed.bytes(p, static_cast<std::size_t>(n));
              break;
            }
            default:
              feed.byte(0);
          }
        }
      }
    }
  });
}

// The feed of everything before the statements.
Result<void> feed_head(SQLite::Database& conn, Feed& feed, std::int64_t day) {
  feed.text(kEngineVersion);
  feed.text(kEngineVersion);
  feed.integer(kSchemaVersion);
  feed.integer(day);
  auto renders = query::get_meta_conn(conn, query::keys::curations_include_renders);
  if (!renders) return std::unexpected(renders.error());
  if (*renders) {
    feed.integer(1);
    feed.text(**renders);
  } else {
    feed.integer(0);
  }
  return {};
}

std::string hex(Feed& feed) { return fmt::format("{:016x}", feed.finish()); }

}  // namespace

Result<std::string> fingerprint_with(SQLite::Database& conn, std::int64_t day, bool use_counts_fast) {
  Feed feed;
  if (auto r = feed_head(conn, feed, day); !r) return std::unexpected(r.error());
  if (auto r = feed_statements(conn, feed, 0, kStatements.size(), use_counts_fast); !r) return std::unexpected(r.error());
  return hex(feed);
}
}  // namespace detail

struct Partial::State {
  Feed feed;
};

Partial::Partial() = default;
Partial::~Partial() = default;
Partial::Partial(Partial&&) noexcept = default;
Partial& Partial::operator=(Partial&&) noexcept = default;

Result<Partial> fingerprint_but_items(SQLite::Database& conn, std::int64_t day) {
  Partial out;
  out.state_ = std::make_unique<Partial::State>();
  if (auto r = detail::feed_head(conn, out.state_->feed, day); !r) return std::unexpected(r.error());
  if (auto r = detail::feed_statements(conn, out.state_->feed, 0, kCurationItems, true); !r)
    return std::unexpected(r.error());
  return out;
}

Result<std::string> finish_with_items(SQLite::Database& conn, Partial partial) {
  if (!partial.state_) return std::unexpected(LibraryError::message("the fingerprint was not begun"));
  auto& feed = partial.state_->feed;
  if (auto r = detail::feed_statements(conn, feed, kCurationItems, kStatements.size(), true); !r)
    return std::unexpected(r.error());
  return detail::hex(feed);
}

Result<std::string> fingerprint(SQLite::Database& conn, std::int64_t day) {
  return detail::fingerprint_with(conn, day, true);
}

Result<std::string> fingerprint(Library& lib, std::int64_t day) {
  return lib.derived<std::string>(fmt::format("tail_inputs.fingerprint.{}", day),
                                  [&] { return fingerprint(lib.conn(), day); });
}

std::int64_t today() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : secs / 86'400;
}

}  // namespace library::tail_inputs
