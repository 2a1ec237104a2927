/*
 * Finds PluginScanDb.txt under a preferences folder, cuts the modules and plugins sections out of
 * the surrounding text and reads each as a CSV table. find_scan_db_in picks one file, load_file
 * reads it within a size cap and checks its encoding, and parse_scan_db_counted finds the columns
 * by header name and turns rows into records. No file at all comes back as monostate, while an
 * unreadable file, a missing section or a missing column is a PluginDbError. A bad row is only
 * counted, and the rest of the table is kept.
 */
#include "plugin_db/scan_db.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <unordered_map>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "read.hpp"

namespace plugin_db::scan_db {
namespace {

// The lines that open a section and those that close it both begin with this text; is_marker tells
// them apart by a further word.
constexpr std::string_view kSectionPrefix = "Logging plugins information about";

// The order of names here and in kPluginColumns is a contract with parse_scan_db_counted, which
// reads columns by their place in the list: c[4] is ScanState for modules, c[10] is IsEnabled for
// plug-ins. An insertion in the middle shifts the places after it.
constexpr std::array<std::string_view, 6> kModuleColumns = {"ModuleId", "Path", "Arch", "Processor", "ScanState",
                                                            "Fingerprint"};
constexpr std::array<std::string_view, 11> kPluginColumns = {
    "PluginId", "ModuleId", "DevIdentifier", "Name", "Vendor", "Version", "SdkVersion", "Flags", "ScanState",
    "SubCategories", "IsEnabled"};

// An optional "+" and decimal digits that fit in 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() < '0' || t.front() > '9') return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text has to be used up: "12a" fails because parsing stops at the 'a', and 4294967296
  // fails as out of range.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Unlike parse_u32 this takes a leading minus. After one plus sign is removed a second one is
// refused, so "++5" gives nothing.
std::optional<std::int64_t> parse_i64(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The line that starts at `pos` without its line feed (and a carriage return before it).
std::string_view line_at(std::string_view text, std::size_t pos, std::size_t& next) {
  auto lf = text.find('\n', pos);
  if (lf == std::string_view::npos) lf = text.size();
  // For a last line without a line feed this is one past the end of the text, which still ends the
  // loop in find_marker.
  next = lf + 1;
  std::string_view line = text.substr(pos, lf - pos);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The name and the word may stand anywhere after the prefix, so the wording between them does not
// matter.
bool is_marker(std::string_view line, std::string_view name, std::string_view word) {
  return line.starts_with(kSectionPrefix) && line.find(name) != std::string_view::npos &&
         line.find(word) != std::string_view::npos;
}

std::optional<std::string_view> find_marker(std::string_view text, std::string_view name, std::string_view word) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = 0;
    const std::string_view line = line_at(text, pos, next);
    // The result is a view into the text, so section can use its length to step over the marker
    // line.
    if (is_marker(line, name, word)) return line;
    pos = next;
  }
  return std::nullopt;
}

// Fills out only when it returns true. A failed stat counts as no file.
bool is_regular(const std::filesystem::path& p, platform::fs::Metadata& out) {
  const auto m = platform::fs::stat(p);
  if (!m || !m->is_file()) return false;
  out = *m;
  return true;
}

// Strictly later: equal times give false both ways round, and the caller relies on that to settle
// a tie.
bool later(const platform::fs::Metadata& a, const platform::fs::Metadata& b) {
  return a.mtime_s != b.mtime_s ? a.mtime_s > b.mtime_s : a.mtime_ns > b.mtime_ns;
}

void trim_into(std::string& field, std::string_view raw) {
  field.assign(common::text::trim_view(raw));
}

}  // namespace

// "Live 12.1.5" gives 12, 1, 5 and "Live 12" gives 12, 0, 0. A minor or patch that is not a number
// counts as 0, but a bad major rejects the name. Pieces after the third are ignored.
std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> live_dir_version(std::string_view name) {
  if (name.size() < 5 || !name.starts_with("Live ")) return std::nullopt;
  const std::string_view rest = name.substr(5);
  // A lower-case 'b' anywhere after the prefix rejects the folder, so "Live 12.1b3" is not
  // considered.
  if (rest.find('b') != std::string_view::npos) return std::nullopt;
  std::array<std::string_view, 3> pieces{};
  std::size_t count = 0;
  std::string_view r = rest;
  while (count < 3) {
    const auto dot = r.find('.');
    pieces[count++] = r.substr(0, dot);
    if (dot == std::string_view::npos) break;
    r.remove_prefix(dot + 1);
  }
  const auto major = parse_u32(pieces[0]);
  if (!major) return std::nullopt;
  const std::uint32_t minor = count > 1 ? parse_u32(pieces[1]).value_or(0) : 0;
  const std::uint32_t patch = count > 2 ? parse_u32(pieces[2]).value_or(0) : 0;
  return std::tuple{*major, minor, patch};
}

// Each version folder gives at most one candidate, and the best candidate of all wins. A
// preferences folder that cannot be listed gives the same result as one without a database.
std::optional<Found> find_scan_db_in(const std::filesystem::path& preferences) {
  const auto listing = platform::fs::list_dir(preferences, true);
  if (!listing) return std::nullopt;
  struct Candidate {
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> version;
    std::string folder;
    std::filesystem::path path;
  };
  std::vector<Candidate> found;
  for (const auto& entry : listing->entries) {
    const std::string name = common::text::lossy_utf8(entry.name);
    const auto version = live_dir_version(name);
    if (!version) continue;
    const auto a = preferences / entry.name / kFileName;
    const auto b = preferences / entry.name / "Preferences" / kFileName;
    platform::fs::Metadata ma, mb;
    const bool has_a = is_regular(a, ma);
    const bool has_b = is_regular(b, mb);
    if (!has_a && !has_b) continue;
    // When both places hold a file the one modified later is taken, and on equal times the one
    // directly in the version folder.
    const auto& chosen = has_a && has_b ? (later(mb, ma) ? b : a) : (has_a ? a : b);
    found.push_back({*version, name, chosen});
  }
  if (found.empty()) return std::nullopt;
  // Versions compare as numbers, so 12.10.0 ranks above 12.9.5, which a comparison of text would
  // turn round. Folder name and path break ties, so that the choice does not depend on the order
  // of the listing.
  const auto best = std::max_element(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) {
    if (x.version != y.version) return x.version < y.version;
    if (x.folder != y.folder) return x.folder < y.folder;
    return common::paths::compare(x.path, y.path) < 0;
  });
  return Found{best->path, best->folder};
}

std::optional<Found> find_scan_db() {
  const auto home = platform::system_roots::home_dir();
  if (!home) return std::nullopt;
  return find_scan_db_in(*home / "Library" / "Preferences" / "Ableton");
}

// Returns what lies between the start and end markers as a view into text, so text has to outlive
// it. A section that is present but empty gives an empty view, not nullopt.
std::optional<std::string_view> section(std::string_view text, std::string_view name) {
  const auto start = find_marker(text, name, "start");
  if (!start) return std::nullopt;
  const auto at = text.find(*start);
  std::string_view body = text.substr(at + start->size());
  // The end marker is searched for only after the start marker. Without one the section runs to
  // the end of the text.
  if (const auto end = find_marker(body, name, "end")) body = body.substr(0, body.find(*end));
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
  return body;
}

// Reads one record and moves pos_ past its line end; false means that the text is used up. The
// strings already in out are reused from call to call, so a caller that wants to keep a field has
// to copy or move it.
bool CsvReader::next(Record& out) {
  const std::string_view t = text_;
  // Blank lines hold no record.
  while (pos_ < t.size() && (t[pos_] == '\n' || t[pos_] == '\r')) ++pos_;
  if (pos_ >= t.size()) return false;
  std::size_t used = 0;
  auto field = [&]() -> std::string& {
    if (used == out.size()) out.emplace_back();
    return out[used++];
  };
  std::string quoted;
  for (;;) {
    std::string& f = field();
    // A quote opens a quoted field only as its very first character; further in, quotes are
    // ordinary text.
    if (pos_ < t.size() && t[pos_] == '"') {
      // Quoted: doubled quotes stand for one; separators and line ends inside
      // belong to the field; text after the closing quote is kept as it is.
      quoted.clear();
      ++pos_;
      // The field "a ""b"", c" yields a "b", c: each doubled quote adds one and the comma stays
      // inside. A quote that is never closed takes in the rest of the text.
      while (pos_ < t.size()) {
        const char c = t[pos_];
        if (c == '"') {
          if (pos_ + 1 < t.size() && t[pos_ + 1] == '"') {
            quoted += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        quoted += c;
        ++pos_;
      }
      const std::size_t tail = t.find_first_of(",\r\n", pos_);
      const std::size_t stop = tail == std::string_view::npos ? t.size() : tail;
      quoted.append(t.substr(pos_, stop - pos_));
      pos_ = stop;
      // Trimming comes after unquoting, so blanks at either end are lost even when they stood
      // inside the quotes.
      trim_into(f, quoted);
    } else {
      const std::size_t end = t.find_first_of(",\r\n", pos_);
      const std::size_t stop = end == std::string_view::npos ? t.size() : end;
      trim_into(f, t.substr(pos_, stop - pos_));
      pos_ = stop;
    }
    if (pos_ >= t.size()) break;
    if (t[pos_] == ',') {
      // A comma promises another field, so the loop goes round again even at the end of the text:
      // "a," gives two fields, the second empty.
      ++pos_;
      continue;
    }
    // A record ends at LF, CR or CRLF.
    if (t[pos_] == '\r' && pos_ + 1 < t.size() && t[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    break;
  }
  // Drops strings left over from an earlier, longer record, which would otherwise pass for fields
  // of this one.
  out.resize(used);
  return true;
}

// A missing field, a malformed number and a real zero all give 0, so callers cannot tell them
// apart.
std::int64_t field_i64(const Record& record, std::size_t position) {
  if (position >= record.size()) return 0;
  return parse_i64(common::text::trim_view(record[position])).value_or(0);
}

// The positions come back in the order of required, not of the header: required A, B against a
// header B, A gives 1, 0. Header columns that nobody asked for are ignored.
std::expected<std::vector<std::size_t>, PluginDbError> resolve_columns(const Record& header, std::string_view section,
                                                                      std::span<const std::string_view> required) {
  std::unordered_map<std::string_view, std::size_t> positions;
  for (std::size_t i = 0; i < header.size(); ++i) positions[header[i]] = i;  // a repeated name: the later wins
  std::vector<std::size_t> out;
  out.reserve(required.size());
  for (const auto name : required) {
    const auto it = positions.find(name);
    if (it == positions.end())
      return std::unexpected(PluginDbError::MissingColumn{std::string(section), std::string(name)});
    out.push_back(it->second);
  }
  return out;
}

std::expected<Parsed, PluginDbError> parse_scan_db_counted(std::string_view text) {
  const auto modules_body = section(text, kModulesSection);
  if (!modules_body) return std::unexpected(PluginDbError::MissingSection{kModulesSection});
  const auto plugins_body = section(text, kPluginsSection);
  if (!plugins_body) return std::unexpected(PluginDbError::MissingSection{kPluginsSection});

  Parsed out;
  // Shared between read_table, which fills it, and the two row callbacks, which read the current
  // row from it by reference.
  Record record;
  auto read_table = [&](std::string_view body, std::string_view name, std::span<const std::string_view> required,
                        auto&& on_row) -> std::optional<PluginDbError> {
    CsvReader reader(body);
    Record header;
    if (!reader.next(header)) header.clear();
    auto columns = resolve_columns(header, name, required);
    if (!columns) return columns.error();
    // One more than the highest position needed, so that record[c[i]] stays in range for accepted
    // rows. Required columns at positions 0, 3 and 7 call for at least 8 fields; longer rows pass.
    const std::size_t min_fields = *std::max_element(columns->begin(), columns->end()) + 1;
    while (reader.next(record)) {
      // load_file has already refused a file that is not valid UTF-8, so this check matters when
      // text is passed in directly.
      const bool decodes = std::all_of(record.begin(), record.end(),
                                       [](const std::string& f) { return common::text::is_valid_utf8(f); });
      if (!decodes || record.size() < min_fields) {
        ++out.malformed_rows;
        continue;
      }
      on_row(*columns);
    }
    return std::nullopt;
  };

  if (auto e = read_table(*modules_body, kModulesSection, kModuleColumns, [&](const std::vector<std::size_t>& c) {
        out.modules.push_back({.module_id = field_i64(record, c[0]),
                               .path = record[c[1]],
                               .arch = field_i64(record, c[2]),
                               .processor = field_i64(record, c[3]),
                               .scan_state = record[c[4]],
                               .fingerprint = record[c[5]]});
      }))
    return std::unexpected(*e);

  if (auto e = read_table(*plugins_body, kPluginsSection, kPluginColumns, [&](const std::vector<std::size_t>& c) {
        const std::string& id = record[c[2]];
        // A row whose identifier lacks the prefix is left out without raising malformed_rows, so
        // it does not make the database count as incomplete.
        if (id.size() < 7 || !id.starts_with("device:")) return;
        ScanDbPlugin p{.plugin_id = field_i64(record, c[0]),
                       .module_id = field_i64(record, c[1]),
                       .dev_identifier = id,
                       .name = record[c[3]],
                       .vendor = record[c[4]],
                       .version = record[c[5]],
                       .sdk_version = record[c[6]],
                       .flags = field_i64(record, c[7]),
                       .scan_state = field_i64(record, c[8]),
                       .is_enabled = field_i64(record, c[10]) != 0};
        // Splits at '|' and drops empty pieces: "Fx||Delay|" gives "Fx" and "Delay", and an empty
        // field gives no subcategory.
        std::string_view sub = record[c[9]];
        for (;;) {
          const auto bar = sub.find('|');
          const std::string_view piece = sub.substr(0, bar);
          if (!piece.empty()) p.subcategories.emplace_back(piece);
          if (bar == std::string_view::npos) break;
          sub.remove_prefix(bar + 1);
        }
        out.plugins.push_back(std::move(p));
      }))
    return std::unexpected(*e);
  return out;
}

// Failures to read and bad encoding both come back as Io with the path, while missing sections and
// columns pass through from the parser. One invalid byte anywhere fails the whole file, before any
// row is looked at.
std::expected<ScanDb, PluginDbError> load_file(const Found& found) {
  const std::string path_text = common::paths::to_text(found.path);
  auto bytes = detail::read_whole_capped(found.path, kMaxFileBytes);
  if (!bytes) return std::unexpected(PluginDbError::Io{path_text, bytes.error()});
  if (!common::text::is_valid_utf8(*bytes))
    return std::unexpected(PluginDbError::Io{path_text, std::make_error_code(std::errc::illegal_byte_sequence)});
  auto parsed = parse_scan_db_counted(*bytes);
  if (!parsed) return std::unexpected(parsed.error());
  return ScanDb{.path = path_text,
                .live_folder = found.live_folder,
                .modules = std::move(parsed->modules),
                .plugins = std::move(parsed->plugins),
                .malformed_rows = parsed->malformed_rows};
}

namespace {
// Keeps "no file" apart from "file not usable", a difference that load_leaving_out_in shows in its
// report.
LoadResult load_found(const std::optional<Found>& found) {
  if (!found) return std::monostate{};
  auto db = load_file(*found);
  if (!db) return db.error();
  return std::move(*db);
}
}  // namespace

// The two loaders differ only in where the search begins: the home folder's preferences, or the
// folder given by the caller.
LoadResult load_scan_db() { return load_found(find_scan_db()); }
LoadResult load_scan_db_in(const std::filesystem::path& preferences) { return load_found(find_scan_db_in(preferences)); }

}  // namespace plugin_db::scan_db
