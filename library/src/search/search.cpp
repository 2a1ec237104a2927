#include "library/search/search.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <utility>

#include "library/store/interrupt.hpp"
#include "library/query/meta.hpp"
#include "search/search_sql.hpp"
#include "store/sql_util.hpp"
#include "store/wal_write_buffer.hpp"

namespace library::search {

using namespace internal;

std::string_view kind_name(SearchKind k) {
  switch (k) {
    case SearchKind::project: return "project";
    case SearchKind::plugin: return "plugin";
    case SearchKind::sample: return "sample";
    case SearchKind::preset: return "preset";
    case SearchKind::playlist: return "playlist";
  }
  return "project";
}

Result<std::optional<SearchGroup>> search_kind(Library& lib, SearchKind k, std::string_view text,
                                               std::uint64_t per_group, bool hidden_shown) {
  text = bounded_text(text);
  if (fts_prefix_query(text).empty()) return std::optional<SearchGroup>{};
  // Candidates, top-up and total read one state of the library.
  return in_savepoint(lib, "search_kind",
                      [&] { return kind_group(lib, k, text, per_group, hidden_shown); });
}

namespace {

constexpr SearchKind kKinds[] = {SearchKind::project, SearchKind::plugin, SearchKind::sample, SearchKind::preset,
                                 SearchKind::playlist};

// The groups in the order shown: best first score first, a kind without hits last.
std::vector<SearchGroup> ordered(std::vector<std::optional<SearchGroup>> found) {
  std::vector<SearchGroup> groups;
  for (auto& g : found)
    if (g) groups.push_back(std::move(*g));
  std::stable_sort(groups.begin(), groups.end(), [](const SearchGroup& a, const SearchGroup& b) {
    const auto best = [](const SearchGroup& g) {
      return g.hits.empty() ? std::optional<std::int64_t>() : std::optional<std::int64_t>(g.hits.front().score);
    };
    return best(a) > best(b);  // an empty hit list (nullopt) ranks below any score
  });
  return groups;
}

Result<bool> hidden_projects_shown(Library& lib) {
  auto shown = query::get_meta_conn(lib.conn(), query::keys::show_hidden_projects);
  if (!shown) return fail(shown);
  return *shown && **shown == "on";
}

// The kinds in lanes that run at once, each lane on a handle of its own: the
// samples (the longest) on the caller's handle, the projects on a second and
// the rest on a third, so that a search takes about as long as its longest
// kind rather than as all of them.
constexpr std::size_t kLanes = 3;
constexpr std::size_t kLaneOf[] = {1, 2, 0, 2, 2};  // by kind, as in kKinds

// One read transaction on each lane's handle, all on the same state of the
// library: their reads begin one after another, and the log index's commit
// counter, the same before the first and after the last, says that no
// commit came in between. Ends them all when it goes out of scope.
class SharedSnapshot {
 public:
  explicit SharedSnapshot(std::array<Library*, kLanes> handles) : handles_(handles) {}
  SharedSnapshot(const SharedSnapshot&) = delete;
  SharedSnapshot& operator=(const SharedSnapshot&) = delete;
  ~SharedSnapshot() { end(false); }

  // Whether the transactions began on one state; none is left open when not.
  Result<bool> begin() {
    const auto before = detail::log_position(handles_[0]->conn().getHandle());
    for (auto* h : handles_) {
      if (auto r = h->settle_before_read(); !r) return fail(r);
      auto* db = h->conn().getHandle();
      if (auto r = exec_raw(db, "SAVEPOINT search_all"); !r) return fail(r);
      ++open_;
      if (auto r = begin_read(db); !r) return fail(r);
    }
    const auto after = detail::log_position(handles_[0]->conn().getHandle());
    if (before && after && before->counter == after->counter) return true;
    end(false);
    return false;
  }
  // Releases the transactions (rolled back first when `ok` is false).
  Result<void> end(bool ok) {
    Result<void> out;
    for (; open_ > 0; --open_) {
      auto* db = handles_[open_ - 1]->conn().getHandle();
      if (!ok) (void)exec_raw(db, "ROLLBACK TO search_all");
      if (auto r = exec_raw(db, "RELEASE search_all"); !r && out) out = r;
    }
    return out;
  }

 private:
  std::array<Library*, kLanes> handles_;
  std::size_t open_ = 0;
};

// The groups read in lanes, or nothing when the handles cannot share one
// state (a library in memory, an open transaction, commits that keep
// coming): the caller then reads kind after kind.
Result<std::optional<std::vector<SearchGroup>>> search_in_lanes(Library& lib, std::string_view text,
                                                                std::uint64_t per_group) {
  using Out = std::optional<std::vector<SearchGroup>>;
  if (!sqlite3_get_autocommit(lib.conn().getHandle())) return Out{};
  std::array<Library*, kLanes> handles{&lib};
  for (std::size_t i = 1; i < kLanes; ++i) {
    auto h = lib.companion(i - 1);
    if (!h) return fail(h);
    if (!*h) return Out{};
    handles[i] = *h;
  }
  std::vector<std::unique_ptr<interrupt::QueryScope>> stoppable;
  for (std::size_t i = 1; i < kLanes; ++i) stoppable.push_back(std::make_unique<interrupt::QueryScope>(*handles[i]));
  SharedSnapshot snapshot(handles);
  bool shared = false;
  for (int attempt = 0; attempt < 3 && !shared; ++attempt) {
    auto r = snapshot.begin();
    if (!r) return fail(r);
    shared = *r;
  }
  if (!shared) return Out{};
  auto shown = hidden_projects_shown(lib);
  if (!shown) return fail(shown);
  const bool hidden_shown = *shown;
  using Groups = std::vector<std::optional<SearchGroup>>;
  auto lane = [&](std::size_t n) -> Result<Groups> {
    Groups out(std::size(kKinds));
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      if (kLaneOf[k] != n) continue;
      if (auto r = interrupt::check_running(); !r) return fail(r);
      auto g = kind_group(*handles[n], kKinds[k], text, per_group, hidden_shown);
      if (!g) return fail(g);
      out[k] = std::move(*g);
    }
    return out;
  };
  std::vector<std::future<Result<Groups>>> others;
  for (std::size_t n = 1; n < kLanes; ++n) others.push_back(std::async(std::launch::async, lane, n));
  std::vector<Result<Groups>> results;
  results.push_back(lane(0));
  for (auto& f : others) results.push_back(f.get());
  Groups found(std::size(kKinds));
  for (auto& r : results) {
    if (!r) return fail(r);  // the snapshot rolls back as it goes
    for (std::size_t k = 0; k < found.size(); ++k)
      if (r->at(k)) found[k] = std::move(r->at(k));
  }
  if (auto r = snapshot.end(true); !r) return fail(r);
  return Out(ordered(std::move(found)));
}

}  // namespace

Result<std::vector<SearchGroup>> search_within(Library& lib, std::string_view text, std::uint64_t per_group) {
  text = bounded_text(text);
  if (fts_prefix_query(text).empty()) return std::vector<SearchGroup>{};
  if (auto r = interrupt::check_running(); !r) return fail(r);
  const interrupt::QueryScope stoppable(lib);
  auto lanes = search_in_lanes(lib, text, per_group);
  if (!lanes) return fail(lanes);
  if (*lanes) return std::move(**lanes);
  auto shown = hidden_projects_shown(lib);
  if (!shown) return fail(shown);
  std::vector<std::optional<SearchGroup>> found;
  for (auto k : kKinds) {
    if (auto r = interrupt::check_running(); !r) return fail(r);
    auto g = search_kind(lib, k, text, per_group, *shown);
    if (!g) return fail(g);
    found.push_back(std::move(*g));
  }
  return ordered(std::move(found));
}

}  // namespace library::search
