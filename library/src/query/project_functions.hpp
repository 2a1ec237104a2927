#pragma once
// SQL functions the library registers on each of its connections for the
// projects page. They never reach the library file.
//
// Each of the first four gives exactly the value of a longer SQL expression
// (written next to its definition) at a fraction of its cost: the page
// statements evaluate them for every project.
//
// project_version_order(v)        the Live-version sort key of a version text
// project_time_signature_order(t) numerator * 1000 + denominator of "n/d"
// project_key_order(t, d, m, a, unknown)
//                                 for the effective key of typed_key t, typed_key_is_default d,
//                                 midi_key m and midi_key_agreement a: 0 ('C Major') ...
//                                 23 ('B Minor'), else `unknown`
// project_text_match(n, r, pat)   n LIKE pat ESCAPE '!' OR r LIKE pat ESCAPE '!', for a pattern
//                                 "%" + escape_like(text) + "%" whose text holds no NUL byte
//                                 (1 or 0; 0 also where LIKE would give NULL)
// project_page_tally(p, id)       counts the listed rows of a page statement (see PageTally)

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace library::detail {

// Registers the functions above on a connection; false when SQLite refused one.
bool register_project_functions(sqlite3* db);

// What LIKE with the pattern "%" + the text with its "%", "_" and escape
// characters escaped + "%" tests: the text's characters as LIKE reads them.
// Nothing when the text holds a NUL byte (LIKE would end the pattern there).
std::optional<std::vector<std::uint32_t>> like_literal(std::string_view text);
// Whether the NUL-terminated `z` holds those characters somewhere, exactly as
// that LIKE decides (ASCII letters compared without case, nothing else).
bool like_holds(const unsigned char* z, const std::vector<std::uint32_t>& literal);
// Whether this SQLite's LIKE finds no match in a blob (a build option).
bool like_skips_blobs();

// Bound with sqlite3_bind_pointer (type kPageTallyPointer) as the first
// argument of project_page_tally: every call whose id is not in `hidden`
// (sorted ascending) counts one row.
struct PageTally {
  const std::vector<std::int64_t>* hidden = nullptr;
  std::int64_t listed = 0;
};
inline constexpr const char* kPageTallyPointer = "quorvelle-page-tally";

}  // namespace library::detail
