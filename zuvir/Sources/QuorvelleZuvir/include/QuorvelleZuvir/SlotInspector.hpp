#pragma once
// The wheel editor's inspector column: above, what the selected bubble holds
// (its slot, symbol, name and kind, the missing box, colour, face and
// placement sections) or, with no bubble selected, the page part and a hint;
// below, the editor library list. The upper part sizes itself to its content
// and scrolls when the column is short. Also the header row of an open
// folder wheel. Everything shown is read from the model and the navigation
// state on each redraw; every change goes through the model. Main thread only.

#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/EditorWheelLogic.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/NextTurn.hpp"
#include "QuorvelleZuvir/ZuvirEntry.hpp"
#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/Slots.hpp"

class QGraphicsOpacityEffect;
class QAbstractButton;
class QToolButton;
class QVBoxLayout;

namespace QuorvelleZuvir {

class AppModel;
class EditorLibraryList;
class FacePickerView;
class FittingScroll;
class LibraryNav;
class PageInspector;

// --- what the inspector says ----------------------------------------------------------

// The kind of a bubble's content in a few words: "Empty", what a smart wheel
// fills itself with, "Folder · N items" (always "items"; a vanished folder
// counts 0) or the item's subtitle (its placeholder's when it is gone).
std::string kindLine(const AppModel& model, const std::optional<ZuvirCore::Slot>& slot);

// The bubble the inspector is about: the selection when it names one of the
// wheel's `entries`; none (the page part) otherwise, as when the wheel shrank
// under the selection.
std::optional<int> inspectedSlot(std::optional<int> editingSlot, std::size_t entries);

// A slot label in words: its emoji or text, "Initials" or "Full Name".
std::string labelText(const ZuvirCore::BubbleFace& label);
// "Label “…” from Smart Fill".
std::string labelRowTitle(const ZuvirCore::BubbleFace& label);

// The box of an item the library no longer holds: with a close match it
// offers "Replace with …", else it tells the user to drop a replacement.
struct MissingBoxLook {
  static constexpr const char* title = "Not found in Live";
  static constexpr const char* noMatch = "It may have been removed or renamed. Drop a replacement on this bubble.";
  std::optional<ZuvirCore::LaunchItem> suggestion;
  // "Replace with " and the match's name; empty without a match.
  std::string replaceTitle() const;
};
MissingBoxLook missingBox(const AppModel& model, const std::string& id);

// The hint under a slot: to put an item into an empty one, else to swap one in.
std::string slotHint(const std::optional<ZuvirCore::Slot>& slot);

// The hint with no bubble selected.
inline constexpr const char* libraryHint =
    "Drag items onto the wheel. Or select a bubble first and double-click an item.";

// What the editor hands the inspector: the bubble menu of an index (none:
// an options button with nothing to show).
struct InspectorHooks {
  std::function<Menu(int index)> slotMenu;
};

// --- the views --------------------------------------------------------------------------

// The upper part's content: the slot inspector of the bubble it is about, or
// the page part with "Library" and its hint.
class InspectorContent final : public QWidget {
 public:
  InspectorContent(AppModel& model, LibraryNav& nav, InspectorHooks hooks, QWidget* parent = nullptr);
  ~InspectorContent() override;

  // Redraws from the model now (the fade runs only when the wheel changed).
  void redraw();
  // The bubble shown; none for the page part.
  const std::optional<int>& shownSlot() const { return shown_; }
  // Every text the content shows, in order (tests and accessibility checks).
  std::vector<QString> texts() const;
  // The buttons of the content, by their text.
  QAbstractButton* button(const QString& text) const;
  // The "Slot Options" button's menu as it would open now.
  Menu optionsMenu() const;
  bool fading() const { return fade_.pending(); }

 private:
  void buildSlot(int index);
  QWidget* buildSlotHead(int index, bool inFolder);
  QWidget* buildSlotBlock(const std::optional<ZuvirCore::Slot>& slot);
  QWidget* buildMissingBox(const std::string& itemID);
  void buildLower(const std::optional<ZuvirCore::Slot>& slot, const std::optional<std::string>& itemID);
  void buildPage();
  void buildSections(const ZuvirCore::Slot& slot, int index);
  void startFade();

  AppModel& model_;
  LibraryNav& nav_;
  // Reads the wheel shown as the editor does.
  EditorWheelLogic wheel_;
  InspectorHooks hooks_;
  QVBoxLayout* rows_;
  // The rows above and below the face picker, made anew on each redraw; the
  // face picker itself stays, so its fields keep what is being typed.
  PageInspector* page_ = nullptr;
  QWidget* upper_;
  QWidget* lower_;
  FacePickerView* faces_ = nullptr;
  std::optional<int> shown_;
  std::string shownKey_;
  NextTurn redrawLater_{this, [this] { redraw(); }};
  QGraphicsOpacityEffect* opacity_;
  ZuvirCore::Timer fade_;
  ZuvirCore::MainLoop::Clock::time_point fadeStart_{};
  std::vector<ZuvirCore::Subscription> watches_;
};

// The column: the fitting upper part (at least 160 points while its content
// is taller) above the library list (at least 180 points).
class EditorInspector final : public QWidget {
 public:
  static constexpr int width = 310;
  static constexpr int upperMin = 160;
  static constexpr int listMin = 180;

  EditorInspector(AppModel& model, LibraryNav& nav, InspectorHooks hooks, QWidget* parent = nullptr);

  InspectorContent* content() const { return content_; }
  FittingScroll* upper() const { return upper_; }
  EditorLibraryList* list() const { return list_; }

 private:
  InspectorContent* content_;
  FittingScroll* upper_;
  EditorLibraryList* list_;
};

// The header row of an open folder wheel: "‹ Page" back to the page, a
// chevron and the folder's name.
class FolderHeader final : public QWidget {
 public:
  FolderHeader(AppModel& model, LibraryNav& nav, QWidget* parent = nullptr);

  QToolButton* back() const { return back_; }
  QLabel* name() const { return name_; }
  void redraw();

 private:
  AppModel& model_;
  LibraryNav& nav_;
  QToolButton* back_;
  QLabel* name_;
  NextTurn redrawLater_{this, [this] { redraw(); }};
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace QuorvelleZuvir
