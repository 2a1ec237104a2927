#pragma once
// The one navigation state of the library window, its wheel editor, the
// docked panel and the settings window: what the user looks at, the library
// list's background search, whether a menu is open, and which slot to select
// once the editor reaches a wheel. Every observed field tells only of real
// changes; the rules that tie the fields together run in the setters of the
// selection and of the editor's folder. Made once, kept for the whole run.
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelleZuvir/LibrarySearch.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/LibraryList.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/UUID.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace QuorvelleZuvir {

class QtMenus;

// The library list's role filter.
struct RoleFilter {
  enum Value : std::uint8_t { any, instrument, effect, midi };
  static constexpr std::array<Value, 4> allCases{any, instrument, effect, midi};
  constexpr RoleFilter(Value v = any) : value(v) {}
  constexpr operator Value() const { return value; }
  // "All", "Instruments", "Effects", "MIDI".
  std::string_view rawValue() const;
  static std::optional<RoleFilter> fromRaw(std::string_view raw);
  // None for `any`.
  std::optional<ZuvirCore::ItemRole> itemRole() const;
  Value value;
};

// How the editor animates its next switch of wheels.
struct EditorMotion {
  struct Kind {
    enum class Type : std::uint8_t { flip, fade };
    Type type = Type::fade;
    int direction = 0;  // flip: -1 back, +1 forward
    static Kind flip(int direction) { return {Type::flip, direction}; }
    static Kind fade() { return {Type::fade, 0}; }
    bool operator==(const Kind&) const = default;
  };
  Kind kind = Kind::fade();
};

class LibraryNav {
 public:
  // A slot to select once the editor shows this wheel.
  struct PendingSlot {
    ZuvirCore::ZuvirRef ref;
    std::optional<ZuvirCore::UUID> folder;
    int slot = 0;
    bool operator==(const PendingSlot&) const = default;
  };

  // The search goes through `search` (none: the program's model).
  explicit LibraryNav(LibrarySearch::SearchFunction search = nullptr);
  LibraryNav(const LibraryNav&) = delete;
  LibraryNav& operator=(const LibraryNav&) = delete;
  ~LibraryNav();

  // The sidebar's selection; a new sort of list drops the role filter, a new
  // section empties the search text and cancels the search.
  const std::optional<ZuvirCore::SidebarSelection>& selection() const { return selection_.get(); }
  void setSelection(std::optional<ZuvirCore::SidebarSelection> next);
  [[nodiscard]] ZuvirCore::Subscription observeSelection(std::function<void(const std::optional<ZuvirCore::SidebarSelection>&)> f) {
    return selection_.observe(std::move(f));
  }
  // The folder wheel open in the editor (none: the page of editorRef); a
  // change makes the next switch a fade.
  const std::optional<ZuvirCore::UUID>& editorFolder() const { return editorFolder_.get(); }
  void setEditorFolder(std::optional<ZuvirCore::UUID> next);
  [[nodiscard]] ZuvirCore::Subscription observeEditorFolder(std::function<void(const std::optional<ZuvirCore::UUID>&)> f) {
    return editorFolder_.observe(std::move(f));
  }

  ZuvirCore::Observable<RoleFilter> libraryRole{RoleFilter::any};
  ZuvirCore::Observable<std::string> libraryQuery;
  LibrarySearch search;
  ZuvirCore::Observable<bool> menuOpen{false};
  ZuvirCore::Observable<std::optional<int>> editingSlot;
  ZuvirCore::Observable<ZuvirCore::ZuvirRef> editorRef{ZuvirCore::ZuvirRef::page(0)};
  ZuvirCore::Observable<std::string> settingsTab{"general"};
  EditorMotion editorMotion;
  std::optional<PendingSlot> pendingSlot;

  int menusOpen() const { return menusOpen_; }
  // A menu began or ended tracking; the count never goes below 0.
  void menuBegan();
  void menuEnded();
  // Has the menu adapter report every menu it shows and hides here, after
  // whatever it reported to before.
  void followMenus(QtMenus& menus);

  // The page bar's switch: the editor flips back (a lower page) or forward
  // to `page`, and its motion turns to a fade once the switch has played
  // (the page animation, or the cross-fade under reduce motion). The page
  // shown already changes nothing.
  void showEditorPage(ZuvirCore::ZuvirRef page, bool reduce);

  // The slot to select after the editor switched wheels: the pending one
  // when it was asked for this wheel (it stays), else none (and the request
  // is forgotten).
  std::optional<int> selectionAfterSwitch();

 private:
  ZuvirCore::Observable<std::optional<ZuvirCore::SidebarSelection>> selection_{ZuvirCore::SidebarSelection::zuvir()};
  ZuvirCore::Observable<std::optional<ZuvirCore::UUID>> editorFolder_;
  int menusOpen_ = 0;
  ZuvirCore::Timer pageSwitchPlayed_;
};

}  // namespace QuorvelleZuvir
