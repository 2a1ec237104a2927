/*
 * Keeps settings as text under keys in the meta table and turns that text into typed values. The
 * typed readers fetch it with get_meta through read_as and pass it to conversions that need no
 * database. A failed read comes back as an error, while an absent or unusable value becomes the
 * fallback or an empty result. On top of this, the last functions give other queries a SQL
 * condition that drops hidden projects.
 */
#include <SQLiteCpp/Statement.h>

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/text.hpp"

#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "store/sql_util.hpp"

namespace library::query {

std::expected<std::optional<std::string>, LibraryError> get_meta_conn(SQLite::Database& conn, std::string_view key) {
  return detail::guarded([&]() -> std::optional<std::string> {
    SQLite::Statement s(conn, "SELECT value FROM meta WHERE key = ?1");
    s.bind(1, std::string(key));
    if (!s.executeStep()) return std::nullopt;
    const auto& c = s.getColumn(0);
    // An empty optional stands for a missing key, so a NULL value is raised as an exception rather
    // than passed off as one.
    if (c.isNull()) throw SQLite::Exception("meta value is NULL");
    return c.getString();
  });
}

std::expected<std::optional<std::string>, LibraryError> get_meta(Library& lib, std::string_view key) {
  return get_meta_conn(lib.conn(), key);
}

namespace {
// ON CONFLICT needs key to be unique in the table. An existing row is updated in place, so its
// other columns keep their values.
constexpr const char* kSetMeta =
    "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
}  // namespace

std::expected<void, LibraryError> set_meta(Library& lib, std::string_view key, std::string_view value) {
  return detail::guarded([&] {
    auto s = lib.cached(kSetMeta);
    s->bind(1, std::string(key));
    s->bind(2, std::string(value));
    s->exec();
  });
}

std::expected<void, LibraryError> set_meta_conn(SQLite::Database& conn, std::string_view key, std::string_view value) {
  return detail::guarded([&] {
    SQLite::Statement s(conn, kSetMeta);
    s.bind(1, std::string(key));
    s.bind(2, std::string(value));
    s.exec();
  });
}

namespace {

template <class T>
std::optional<T> parse_digits(std::string_view text) {
  // from_chars accepts no plus sign, so one is taken off here: "+5" gives 5, while "++5" and "+-5"
  // are refused by the next check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use without reporting an error, so "12a" is
  // caught by the end test. A number too large for T is caught by ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_digits<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_digits<std::uint64_t>(text); }

std::optional<std::int64_t> parse_i64(std::string_view text) {
  if (!text.empty() && text.front() == '-') {
    // from_chars reads the sign itself; a second sign after it is refused.
    if (text.size() < 2 || text[1] == '+' || text[1] == '-') return std::nullopt;
    // Sign and digits are read together, which lets the lowest 64-bit value through; its digits
    // alone would overflow.
    std::int64_t value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  return parse_digits<std::int64_t>(text);
}

// Text other than "on" and "off" counts as the default: "yes" is true with default_on and false
// without it.
bool switch_value(const std::optional<std::string>& stored, bool default_on) {
  if (!stored) return default_on;
  return default_on ? *stored != "off" : *stored == "on";
}

// Returns the view from words or the fallback, not one into stored, so the result does not depend
// on how long stored lives.
std::string_view word_value(const std::optional<std::string>& stored, std::initializer_list<std::string_view> words,
                            std::string_view fallback) {
  if (stored)
    for (auto w : words)
      if (*stored == w) return w;
  return fallback;
}

// Trimming serves only the test for blank text; the stored path comes back unchanged, outer spaces
// included.
std::optional<std::string> path_value(const std::optional<std::string>& stored) {
  if (!stored || common::text::trim_view(*stored).empty()) return std::nullopt;
  return stored;
}

std::vector<std::string> string_list_value(const std::optional<std::string>& stored) {
  std::vector<std::string> out;
  if (!stored) return out;
  // With exceptions turned off, bad JSON yields a discarded value, which the is_array test
  // refuses.
  const auto doc = nlohmann::json::parse(*stored, nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& v : doc) {
    // One item of another type voids the whole list: ["a", 1] gives an empty list, not "a" alone.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

namespace {
// f runs only after a successful read and gets an empty optional for an absent key, so it has to
// handle that case.
template <class F>
auto read_as(Library& lib, std::string_view key, F&& f) -> std::expected<decltype(f(std::optional<std::string>{})), LibraryError> {
  auto v = get_meta(lib, key);
  if (!v) return std::unexpected(v.error());
  return f(*v);
}
}  // namespace

std::expected<bool, LibraryError> switch_on(Library& lib, std::string_view key, bool default_on) {
  return read_as(lib, key, [&](const auto& v) { return switch_value(v, default_on); });
}

std::expected<std::string, LibraryError> word(Library& lib, std::string_view key,
                                              std::initializer_list<std::string_view> words, std::string_view fallback) {
  return read_as(lib, key, [&](const auto& v) { return std::string(word_value(v, words, fallback)); });
}

std::expected<std::optional<std::uint32_t>, LibraryError> whole_u32(Library& lib, std::string_view key) {
  return read_as(lib, key, [](const auto& v) { return v ? parse_u32(*v) : std::nullopt; });
}

std::expected<std::optional<std::int64_t>, LibraryError> whole_i64(Library& lib, std::string_view key) {
  return read_as(lib, key, [](const auto& v) { return v ? parse_i64(*v) : std::nullopt; });
}

// Trims before parsing, unlike whole_i64, which refuses a number with spaces around it.
std::expected<std::optional<std::int64_t>, LibraryError> unix_time(Library& lib, std::string_view key) {
  return read_as(lib, key,
                 [](const auto& v) { return v ? parse_i64(common::text::trim_view(*v)) : std::nullopt; });
}

std::expected<std::optional<std::string>, LibraryError> path(Library& lib, std::string_view key) {
  return read_as(lib, key, [](const auto& v) { return path_value(v); });
}

std::expected<std::vector<std::string>, LibraryError> string_list(Library& lib, std::string_view key) {
  return read_as(lib, key, [](const auto& v) { return string_list_value(v); });
}

std::expected<bool, LibraryError> hidden_projects_shown(Library& lib) {
  return switch_on(lib, keys::show_hidden_projects, false);
}

// alias goes into the SQL text as it is, so it has to be the name the query gives to its projects
// table. A project without a row in user_marks is kept.
std::string hidden_project_exclusion(std::string_view alias) {
  std::string out =
      "NOT EXISTS (SELECT 1 FROM user_marks hp_ WHERE hp_.entity_type = 'project' AND hp_.entity_id = ";
  out.append(alias).append(".id AND hp_.hidden = 1)");
  return out;
}

std::expected<std::string, LibraryError> project_listed(Library& lib, std::string_view alias) {
  auto shown = hidden_projects_shown(lib);
  if (!shown) return std::unexpected(shown.error());
  // The constant condition lets callers write AND in front of the result without a special case.
  if (*shown) return std::string("1");
  return hidden_project_exclusion(alias);
}

}  // namespace library::query
