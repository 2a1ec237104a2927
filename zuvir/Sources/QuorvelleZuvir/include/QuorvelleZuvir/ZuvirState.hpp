#pragma once
// The one piece of state behind the floating wheel: what it shows, what is
// under the pointer, the wheel's search with its rows and highlighted row,
// the modifier keys held, and whether and how often it was shown. Main
// thread only; the search alone runs on a worker, and the latest one wins.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelleZuvir/ZuvirEntry.hpp"
#include "ZuvirCore/Jobs.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/SearchIndex.hpp"
#include "ZuvirCore/ZuvirSettings.hpp"

namespace QuorvelleZuvir {

class AppModel;

// The modifier keys the wheel reads. On Linux Alt is Option and Super is
// Command.
struct Modifiers {
  bool shift = false;
  bool control = false;
  bool option = false;
  bool command = false;
  bool operator==(const Modifiers&) const = default;
};
// Qt's modifier bits (Qt::KeyboardModifiers) as the wheel's four flags.
Modifiers modifiersFrom(int qtModifiers);
// The keys held right now; none without a running Qt application.
Modifiers heldModifiers();
// The keys that choose where a load lands: Shift, Option and Command.
ZuvirCore::PlacementKeys placementKeys(const Modifiers& modifiers);

// The result filter chips, in chip and cycling order.
struct ResultFilter {
  enum Value : std::uint8_t { all, instruments, effects, racks, plugins };
  static constexpr std::array<Value, 5> allCases{all, instruments, effects, racks, plugins};
  constexpr ResultFilter(Value v = all) : value(v) {}
  constexpr operator Value() const { return value; }
  // Also the chip's title.
  std::string_view rawValue() const;
  static std::optional<ResultFilter> fromRaw(std::string_view raw);
  // The library search filter the chip stands for.
  ZuvirCore::SearchFilter filter() const;
  Value value;
};

// How the next replacement of the bubble ring animates. Not observed: the
// wheel view reads it when the ring changes.
struct BubbleMotion {
  struct Kind {
    enum Type : std::uint8_t { flip, fade };
    Type type = fade;
    int direction = 0;  // flip: +1 towards the next page, -1 back
    static Kind flipping(int direction) { return {flip, direction}; }
    static Kind fading() { return {fade, 0}; }
    bool operator==(const Kind&) const = default;
  };
  Kind kind;
};

class ZuvirState {
 public:
  struct Search {
    std::string text;
    ResultFilter filter;
    bool operator==(const Search& o) const { return text == o.text && filter.value == o.filter.value; }
  };
  using Rows = std::vector<ZuvirCore::LaunchItem>;
  // How the state searches: in the background (the pending result arrives
  // on the main loop; cancelling it stops the search) and at once.
  struct Searcher {
    std::function<std::shared_ptr<ZuvirCore::Pending<Rows>>(const std::string&, const ZuvirCore::SearchFilter&)>
        background;
    std::function<Rows(const std::string&, const ZuvirCore::SearchFilter&)> now;
  };
  static constexpr int resultLimit = 7;
  static constexpr double pageNameSeconds = 1.1;

  // Without a searcher it searches the model's index; without `heldKeys` it
  // asks Qt.
  explicit ZuvirState(AppModel& model, Searcher searcher = {}, std::function<Modifiers()> heldKeys = nullptr);
  ZuvirState(const ZuvirState&) = delete;
  ZuvirState& operator=(const ZuvirState&) = delete;
  ~ZuvirState();

  ZuvirCore::Observable<std::string> query;
  ZuvirCore::Observable<ResultFilter> filter;
  ZuvirCore::Observable<std::optional<SubZuvir>> sub;
  ZuvirCore::Observable<int> page{0};
  const std::shared_ptr<BubbleMotion> motion = std::make_shared<BubbleMotion>();
  ZuvirCore::Observable<bool> showsPageName{false};
  ZuvirCore::Observable<std::optional<std::string>> hoveredID;
  ZuvirCore::Observable<int> selected{0};
  ZuvirCore::Observable<Rows> results;
  ZuvirCore::Observable<Search> resultsFor;
  ZuvirCore::Observable<Modifiers> modifiers;
  ZuvirCore::Observable<int> shownAt{0};
  ZuvirCore::Observable<bool> visible{false};

  const std::optional<std::string>& pickedID() const { return pickedID_; }

  // The bubbles to draw: the page's, or the open sub-wheel's.
  std::vector<ZuvirEntry> entries() const;
  // The ring's identity: "page-2", "folder-<UUID>", "smart-goTos".
  std::string pageKey() const;
  // The query without blanks and tabs at its ends, with the filter.
  Search currentSearch() const;
  bool resultsAreCurrent() const { return resultsFor.get() == currentSearch(); }

  // Fresh for a new showing; the page, the counter and `visible` stay.
  void reset();
  // Shows the page name in the hub for 1.1 s after the latest call.
  void flashPageName();
  void cycleFilter(int by);
  // Starts the search for the current query and filter (the last one wins).
  void refreshResults();
  // Makes the rows current at once, searching on the main thread.
  void finishSearch();
  void select(int index);
  void show(Rows items, const Search& search);

 private:
  void cancelSearch();

  AppModel& model_;
  Searcher searcher_;
  std::function<Modifiers()> heldKeys_;
  std::optional<std::string> pickedID_;
  std::shared_ptr<ZuvirCore::Pending<Rows>> searchTask_;
  ZuvirCore::Timer pageNameTask_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace QuorvelleZuvir
