#pragma once
// A fingerprint of everything the sample labels and Curations are computed
// from. A scan that parsed nothing compares it with the value stored after the
// last curation run and skips the curation when nothing it reads has changed.

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "library/store/library.hpp"

namespace library::tail_inputs {

// SipHash with c compression and d finalisation rounds, fed in pieces.
template <int C, int D>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1);
  void write(std::span<const std::uint8_t> bytes);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // bytes not yet forming a whole word, little-endian
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};
using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// 16 lower-case hexadecimal digits of the inputs of the curation steps on
// this library for the given day.
Result<std::string> fingerprint(SQLite::Database& conn, std::int64_t day);
// The same, as the handle keeps it: computed again only once a row or
// column it reads has changed (see Library::derived).
Result<std::string> fingerprint(Library& lib, std::int64_t day);
// The fingerprint in two steps: every input but the last, the count of the
// Curations' items, read on any connection to the library (one of the
// curation's own readers, while the Curations are still being written); then
// that count read on `conn`, and the hash. The two give `fingerprint(conn,
// day)` when nothing else the first step read has changed in between.
class Partial {
 public:
  Partial();
  ~Partial();
  Partial(Partial&&) noexcept;
  Partial& operator=(Partial&&) noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
  friend Result<Partial> fingerprint_but_items(SQLite::Database& conn, std::int64_t day);
  friend Result<std::string> finish_with_items(SQLite::Database& conn, Partial partial);
};
Result<Partial> fingerprint_but_items(SQLite::Database& conn, std::int64_t day);
Result<std::string> finish_with_items(SQLite::Database& conn, Partial partial);

namespace detail {
// The same, with the grouped use counts read by SQLite's own statement when
// `use_counts_fast` is false: the two must always agree.
Result<std::string> fingerprint_with(SQLite::Database& conn, std::int64_t day, bool use_counts_fast);
// Registers on a connection the function the use counts are read through
// (SQLite's result code).
int register_use_rows(sqlite3* db);
// The statements whose rows are hashed, in hashing order.
std::span<const std::string_view> statements();
}  // namespace detail
// Whole days since 1970-01-01 (0 before it).
std::int64_t today();

}  // namespace library::tail_inputs
