#pragma once
// Where loads land, as the user sets it: per type (the three roles and the
// fallback for everything else), and per item (its own placement, else its
// type's). Every choice is one change of a copy of the configuration handed
// to the model, which saves it; the views keep nothing of their own.
//   - PlacementByTypePickers: the four per-type pickers, as pop-ups (the
//     settings) or as submenus (the placement chip's menu);
//   - PlacementMenu: an item's "Placement" submenu (bubble and item menus);
//   - PlacementPicker: an item's pop-up with the line that tells where it
//     goes by type (the slot inspector).
// Main thread only.

#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelleZuvir/Menus.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

class QComboBox;
class QLabel;

namespace QuorvelleZuvir {

class AppModel;

// One per-type picker: a role's, or (no role) the fallback's.
struct PlacementType {
  std::optional<ZuvirCore::ItemRole> role;
  std::string_view title;
  std::string_view symbol;
};
inline constexpr std::array<PlacementType, 4> placementTypes{{
    {ZuvirCore::ItemRole::instrument, "Instruments", "pianokeys"},
    {ZuvirCore::ItemRole::effect, "Audio Effects", "waveform"},
    {ZuvirCore::ItemRole::midi, "MIDI Effects", "music.note.list"},
    {std::nullopt, "Everything Else", "square.dashed"},
}};

inline constexpr std::string_view defaultPlacementTitle = "Default (By Type)";

// What a type's picker shows: the role's entry, else the fallback; the
// fallback for everything else.
ZuvirCore::Placement typePlacement(const ZuvirCore::ZuvirSettings& settings, std::optional<ZuvirCore::ItemRole> role);
// The configuration with that one choice made.
ZuvirCore::ZuvirConfig choosingTypePlacement(ZuvirCore::ZuvirConfig config, std::optional<ZuvirCore::ItemRole> role,
                                             ZuvirCore::Placement placement);
// "By type it goes to New Track." for an item without a placement of its
// own; none for one with.
std::optional<std::string> byTypeLine(const AppModel& model, const std::string& id);

class PlacementByTypePickers : public QWidget {
 public:
  PlacementByTypePickers(AppModel& model, bool showsIcons, QWidget* parent = nullptr);

  // The pickers as submenus, each option checked when chosen.
  static Menu menu(AppModel& model, bool showsIcons);

  // In the order of placementTypes; the symbols beside the titles are none
  // without icons.
  const std::vector<QLabel*>& labels() const { return labels_; }
  const std::vector<QLabel*>& symbols() const { return symbols_; }
  const std::vector<QComboBox*>& pickers() const { return pickers_; }

 private:
  void refresh();

  AppModel& model_;
  std::vector<QLabel*> labels_, symbols_;
  std::vector<QComboBox*> pickers_;
  ZuvirCore::Subscription watch_;
};

struct PlacementMenu {
  AppModel& model;
  std::string id;
  // "Placement": "Default (By Type)", a divider, then the placements; the
  // item's own is checked, and choosing a checked one keeps it.
  MenuItem item() const;
};

class PlacementPicker : public QWidget {
 public:
  PlacementPicker(AppModel& model, std::string id, QWidget* parent = nullptr);

  QComboBox* picker() const { return picker_; }
  QLabel* line() const { return line_; }

 private:
  void refresh();

  AppModel& model_;
  std::string id_;
  QComboBox* picker_;
  QLabel* line_;
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace QuorvelleZuvir
