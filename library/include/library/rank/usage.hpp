#pragma once
// Usage figures of samples or presets: per item, the counted projects that use
// it, its uses over them, its score and its last use. They are computed in one
// pass over the uses in (item, project) order, so every score adds the same
// weights in the same order as grouping the uses per (item, project) and then
// per item in SQL would, and they reach the page statements through the
// table-valued function "usage_figures" (columns id, project_count, use_count,
// edited_uses, known_uses, score, last_used; rows ordered by id).
// `usage_figures` keeps nothing; `kept_usage_figures` keeps them on the handle.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "library/store/library.hpp"

struct sqlite3;

namespace library::rank {

struct UsageRow {
  std::int64_t id = 0;
  std::int64_t project_count = 0;
  std::int64_t use_count = 0;
  std::int64_t edited_uses = 0;  // uses whose edited flag is 1 (presets only)
  std::int64_t known_uses = 0;   // uses whose edited flag is not NULL (presets only)
  double score = 0;
  std::optional<std::int64_t> last_used;
  bool operator==(const UsageRow&) const = default;
};

// One row per item that at least one counted project uses, ordered by id.
using UsageFigures = std::vector<UsageRow>;

enum class UsedKind { sample, preset };

// Which items' figures are wanted: every item, the items of one playlist, or one item.
struct UsageSelection {
  enum class Kind { all, playlist, item } kind = Kind::all;
  std::int64_t id = 0;
};

// `now` is whole seconds since the Unix epoch, as the recency weights count it.
// Fails with the database error of any statement, or when a counted project's
// modification time is not an integer.
Result<UsageFigures> usage_figures(Library& lib, UsedKind kind, UsageSelection selection, std::int64_t now);
// The same figures, kept on the handle (`Library::derived`) while no row of
// the library changes and `now` stays before the next second at which a
// counted project's recency weight would change; a clock set back computes
// them again.
Result<std::shared_ptr<const UsageFigures>> kept_usage_figures(Library& lib, UsedKind kind, UsageSelection selection,
                                                               std::int64_t now);

// While a scope lives, "usage_figures" on the connections used by this thread
// lists `figures` (without a scope it lists nothing). Scopes nest; the figures
// must outlive the scope.
class UsageScope {
 public:
  explicit UsageScope(const UsageFigures& figures);
  ~UsageScope();
  UsageScope(const UsageScope&) = delete;
  UsageScope& operator=(const UsageScope&) = delete;

 private:
  const UsageFigures* previous_;
};

// Registers "usage_figures" on a connection; every library connection has it.
// Returns SQLite's result code.
int register_usage_figures(sqlite3* db);

}  // namespace library::rank
