#pragma once
// What each tab of the settings window shows: forms of switches and
// pop-ups bound to the settings inside the configuration and to a few of
// the model's own properties, and the Ableton tab's Live connection form.
// There is nothing to apply: each change is one assignment of the settings,
// which the model saves and reacts to, and the views keep no state, so they
// always show the model as it is, also when a setting changes elsewhere.
// Main thread only.

#include <QLocale>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirCore/Observable.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QButtonGroup;

namespace QuorvelleZuvir {

// --- what the controls show ---------------------------------------------------------

// The size slider's text: the scale as a whole percentage, halves away from zero.
int sizePercent(double scale);
std::string sizeText(double scale);
// The slider's 0.05 steps as whole positions and back.
int scaleStep(double scale);
double scaleAt(int step);

// "Full Name" for the name face, "Initials" for every other face.
std::string bubblesShowLabel(const ZuvirCore::BubbleFace& face);
// What choosing one of the pop-up's items stores.
ZuvirCore::BubbleFace bubbleFaceFor(const std::string& label);
inline const std::vector<std::string> bubblesShowItems{"Initials", "Full Name"};

// Shown while the accent differs from Quorvelle Indigo in any component.
bool useIndigoVisible(const ZuvirCore::SlotColor& accent);

// A colour-by-type row: the type's own colour, what it shows, and the menu
// button's title ("Accent" without an own colour).
std::optional<ZuvirCore::SlotColor> categoryOwnColor(const ZuvirCore::ZuvirSettings& settings,
                                                     ZuvirCore::ColorCategory category);
ZuvirCore::SlotColor categoryShownColor(const ZuvirCore::ZuvirSettings& settings, ZuvirCore::ColorCategory category);
std::string categoryRowTitle(const ZuvirCore::ZuvirSettings& settings, ZuvirCore::ColorCategory category);
// What the menu button is spoken as.
std::string categoryRowSpoken(const ZuvirCore::ZuvirSettings& settings, ZuvirCore::ColorCategory category);
bool resetColorsEnabled(const ZuvirCore::ZuvirSettings& settings);
bool useSuggestedColorsEnabled(const ZuvirCore::ZuvirSettings& settings);
// The settings with the type's colour chosen (none: it follows the accent).
ZuvirCore::ZuvirSettings choosingCategoryColor(ZuvirCore::ZuvirSettings settings, ZuvirCore::ColorCategory category,
                                               std::optional<ZuvirCore::SlotColor> color);

// The Index section: the kinds with a row, in order, with their labels.
struct IndexRow {
  ZuvirCore::ItemKind kind;
  const char* label;
};
inline constexpr IndexRow indexRows[] = {{ZuvirCore::ItemKind::plugin, "Plugins"},
                                         {ZuvirCore::ItemKind::device, "Live Devices"},
                                         {ZuvirCore::ItemKind::rack, "Racks & Chains"},
                                         {ZuvirCore::ItemKind::preset, "Presets"},
                                         {ZuvirCore::ItemKind::max, "Max for Live"}};
// A kind's count with the locale's grouping; 0 for a kind not counted.
QString kindCountText(const std::map<ZuvirCore::ItemKind::Value, int>& counts, ZuvirCore::ItemKind kind);
// The abbreviated date and short time in the locale (the one numbers are
// written in unless given), or "Never".
QString updatedText(const std::optional<AppModel::Date>& date, const std::optional<QLocale>& in = std::nullopt);

// --- the view ----------------------------------------------------------------------

// One tab's content. Every control is named after its label (its object
// name), so tests and assistive technologies find it by what it says.
class SettingsView final : public QWidget {
 public:
  SettingsView(LibraryNav& nav, SettingsTab tab, AppModel& model, QWidget* parent = nullptr);

  SettingsTab tab() const { return tab_; }
  // Opens the wheel under the pointer with no search text; set by the
  // program's wheel controller, nothing without one.
  static std::function<void()>& previewZuvir();

  // One colour-by-type row's menu button.
  QPushButton* categoryRow(ZuvirCore::ColorCategory category) const;

 private:
  using Change = std::function<void(ZuvirCore::ZuvirSettings&)>;
  // The binding rule: a copy of the settings with one field changed,
  // assigned once.
  void write(const Change& change);

  QWidget* general();
  QWidget* zuvir();
  QWidget* appearance();
  QWidget* library();
  QCheckBox* toggle(const QString& title, bool ZuvirCore::ZuvirSettings::* field);
  QPushButton* makeCategoryRow(ZuvirCore::ColorCategory category);
  void follow(std::function<void()> redraw);
  void redraw();

  LibraryNav& nav_;
  SettingsTab tab_;
  AppModel& model_;
  std::vector<std::function<void()>> redraws_;
  std::map<ZuvirCore::ColorCategory::Value, QPushButton*> categoryRows_;
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace QuorvelleZuvir
