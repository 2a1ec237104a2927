/*
 * Builds one settings page for the tab it is given and keeps the controls in step with the model.
 * Handlers mostly go through write(), which copies the current settings, changes the copy and
 * hands it back to the model; the observers set up in the constructor then call redraw(). That
 * runs the closures registered with follow(), which put the model's state into the widgets, with
 * signals blocked where a change would otherwise be written back. The free functions before the
 * view turn settings into the texts, steps and colors shown.
 */
#include "QuorvelleZuvir/SettingsView.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/GroupedForm.hpp"
#include "QuorvelleZuvir/HotKey.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/PlacementViews.hpp"
#include "QuorvelleZuvir/StatusRows.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/KeyNames.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::BubbleFace;
using ZuvirCore::ColorCategory;
using ZuvirCore::ConfigPart;
using ZuvirCore::HotkeyChoice;
using ZuvirCore::ItemKind;
namespace KeyNames = ZuvirCore::KeyNames;
using KeyNames::Key;
using ZuvirCore::PluginFormat;
using ZuvirCore::SlotColor;
using ZuvirCore::ZuvirSettings;

namespace {

constexpr double scaleStepSize = 0.05;

// Monospaced digits in the given size, secondary grey.
QLabel* valueLabel(TextStyle style, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  QFont f = font(style);
  // Digits of equal width keep a changing number from shifting as it is redrawn.
  f.setFamilies({"DejaVu Sans Mono", "monospace"});
  f.setStyleHint(QFont::Monospace);
  label->setFont(f);
  setTextColor(*label, Greys::secondary);
  return label;
}

// A control named after what it says.
template <typename W>
W* named(W* widget, const QString& name) {
  widget->setObjectName(name);
  // A name already set for assistive tools is kept; otherwise the object name serves for both.
  if (widget->accessibleName().isEmpty()) widget->setAccessibleName(name);
  return widget;
}

// A small spinning arc, for work under way.
class Spinner final : public QWidget {
 public:
  explicit Spinner(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(16, 16);
    // Twelve steps of 30 degrees at 50 ms each make a full turn in about 0.6 seconds.
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

 protected:
  // The timer runs only while the spinner is on screen, so hiding the widget is enough to stop the
  // work.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgb(Greys::secondary), 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree and counterclockwise, so the minus sign turns the
    // arc clockwise, and 270 * 16 leaves a quarter of the circle open. The 12 px box inside 16 px
    // leaves room for the width of the pen.
    p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

// Buttons (and what goes with them) at the leading end of a row.
QWidget* buttonLine(std::initializer_list<QWidget*> parts) {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (QWidget* part : parts) layout->addWidget(part, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return line;
}

}  // namespace

// --- what the controls show ----------------------------------------------------------

int sizePercent(double scale) { return static_cast<int>(std::round(scale * 100)); }

// Goes through the rounding in sizePercent(), since 1.15 * 100 comes out just under 115 in binary
// and would otherwise be cut to 114%.
std::string sizeText(double scale) { return std::to_string(sizePercent(scale)) + "%"; }

// The slider works in whole steps, so a scale goes to the nearest one: 1.1 is step 22, and so is
// 1.12 (22.4 before rounding). scaleAt() gives back the step's own value, 1.1 for both, so a scale
// between two steps does not survive the round trip.
int scaleStep(double scale) { return static_cast<int>(std::round(scale / scaleStepSize)); }

double scaleAt(int step) { return step * scaleStepSize; }

std::string bubblesShowLabel(const BubbleFace& face) { return face.kind == BubbleFace::name ? "Full Name" : "Initials"; }

// The way back from bubblesShowLabel(). Any text but "Full Name" gives initials, so both functions
// and the entries of the list have to spell that label the same way.
BubbleFace bubbleFaceFor(const std::string& label) {
  return label == "Full Name" ? BubbleFace::makeName() : BubbleFace::makeInitials();
}

// Compares the three channels and nothing else a SlotColor may carry, so an accent that merely
// looks like indigo hides the button too.
bool useIndigoVisible(const SlotColor& accent) {
  const SlotColor& indigo = SlotColor::quorvelleIndigo;
  return accent.red != indigo.red || accent.green != indigo.green || accent.blue != indigo.blue;
}

// An empty result means that the type has no color of its own and follows the accent. The
// functions after this one build on that difference.
std::optional<SlotColor> categoryOwnColor(const ZuvirSettings& settings, ColorCategory category) {
  const auto it = settings.categoryColors.find(category.value);
  if (it == settings.categoryColors.end()) return std::nullopt;
  return it->second;
}

// Gives the accent's actual color as the fallback, where categoryRowTitle() gives the word
// "Accent".
SlotColor categoryShownColor(const ZuvirSettings& settings, ColorCategory category) {
  return categoryOwnColor(settings, category).value_or(settings.accent);
}

std::string categoryRowTitle(const ZuvirSettings& settings, ColorCategory category) {
  const auto own = categoryOwnColor(settings, category);
  return own ? own->title() : "Accent";
}

std::string categoryRowSpoken(const ZuvirSettings& settings, ColorCategory category) {
  return std::string(category.title()) + " color, " + categoryRowTitle(settings, category);
}

bool resetColorsEnabled(const ZuvirSettings& settings) { return !settings.categoryColors.empty(); }

// Compares the whole map, so a single type changed, added or removed from the suggested set turns
// the button on again.
bool useSuggestedColorsEnabled(const ZuvirSettings& settings) {
  return settings.categoryColors != ColorCategory::suggested();
}

// Works on its own copy and leaves the caller's settings alone. Picking no color erases the entry
// rather than storing the accent in it, so the type goes on following the accent when that changes
// later.
ZuvirSettings choosingCategoryColor(ZuvirSettings settings, ColorCategory category, std::optional<SlotColor> color) {
  if (color)
    settings.categoryColors.insert_or_assign(category.value, *color);
  else
    settings.categoryColors.erase(category.value);
  return settings;
}

// A kind with no entry in the map reads as 0 rather than blank.
QString kindCountText(const std::map<ItemKind::Value, int>& counts, ItemKind kind) {
  const auto it = counts.find(kind.value);
  return formatNumber(it == counts.end() ? 0 : it->second);
}

// No date reads "Never". The locale passed in wins over formatLocale(), and the moment is
// converted to local time before it is split into date and time.
QString updatedText(const std::optional<AppModel::Date>& date, const std::optional<QLocale>& in) {
  if (!date) return QStringLiteral("Never");
  const QLocale locale = in.value_or(formatLocale());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  // The abbreviated date: the short format with the month's short name.
  QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
  // A short format with the month as a number gives way to a cut-down long one. "M/d/yy" holds no
  // "MMM", so a long format such as "dddd, MMMM d, yyyy" is taken instead and becomes "MMM d,
  // yyyy": the month is shortened and the weekday goes with the comma or space after it.
  if (!dateFormat.contains(QStringLiteral("MMM"))) {
    dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    dateFormat.replace(QStringLiteral("dddd, "), QString());
    dateFormat.replace(QStringLiteral("dddd "), QString());
  }
  // A comma between them reads in every language.
  return locale.toString(at.date(), dateFormat) + QStringLiteral(", ") +
         locale.toString(at.time(), QLocale::ShortFormat);
}

// --- the view ------------------------------------------------------------------------

std::function<void()>& SettingsView::previewZuvir() {
  // One hook shared by all settings views, empty until it is assigned through the returned
  // reference. The Preview Zuvir button looks it up at the click, so it may be set after a view is
  // made; while it is empty the click does nothing.
  static std::function<void()> preview;
  return preview;
}

SettingsView::SettingsView(LibraryNav& nav, SettingsTab tab, AppModel& model, QWidget* parent)
    : QWidget(parent), nav_(nav), tab_(tab), model_(model) {
  setMinimumSize(540, 460);
  setObjectName(qs(tab.identifier()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Just this tab's page is built. Its follow() calls run during the building, so the controls
  // show the model's state before an observer is attached.
  switch (tab.value) {
    case SettingsTab::general: layout->addWidget(general()); break;
    case SettingsTab::zuvir: layout->addWidget(zuvir()); break;
    case SettingsTab::appearance: layout->addWidget(appearance()); break;
    case SettingsTab::library: layout->addWidget(library()); break;
    case SettingsTab::ableton: layout->addWidget(new AbletonStatusForm(model_)); break;
  }
  // The accent tints every control.
  follow([this] {
    // Starts from the palette in use and replaces Highlight alone, so a redraw keeps the other
    // roles.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, qColor(model_.settings().accent));
    setPalette(palette);
  });
  // A change in any of these redraws the whole page, since one closure may read several of them:
  // the shortcut's notice needs both the settings and hotkeyRefused. Model state that a page newly
  // shows needs its observer here too, or the page goes stale.
  watches_.push_back(model_.configPart(ConfigPart::settings).observe([this] { redraw(); }));
  watches_.push_back(model_.configPart(ConfigPart::accent).observe([this] { redraw(); }));
  watches_.push_back(model_.observeOpenAtLogin([this] { redraw(); }));
  watches_.push_back(model_.kindCounts.observe([this](const auto&) { redraw(); }));
  watches_.push_back(model_.liveIndexDate.observe([this](const auto&) { redraw(); }));
  watches_.push_back(model_.fileScanRunning.observe([this](const auto&) { redraw(); }));
  watches_.push_back(model_.hotkeyRefused.observe([this](const auto&) { redraw(); }));
}

void SettingsView::write(const Change& change) {
  // The change is made on a fresh copy of what the model holds now, so a handler replaces its own
  // field and keeps the others. It runs before write() returns, which is why handlers may capture
  // their locals by reference.
  ZuvirSettings next = model_.settings();
  change(next);
  model_.setSettings(std::move(next));
}

void SettingsView::follow(std::function<void()> redraw) {
  // Runs once at registration, so that a control starts out right, and again at each redraw(). The
  // closures hold plain pointers and are not removed here, so the widgets they touch must live as
  // long as the view is redrawn.
  redraw();
  redraws_.push_back(std::move(redraw));
}

void SettingsView::redraw() {
  // A closure must not call follow(): growing redraws_ during this loop could invalidate its
  // iterators.
  for (const auto& r : redraws_) r();
}

// Ties a check box to one bool of the settings, picked by a member pointer, in both directions: a
// click writes the field and a redraw reads it back.
QCheckBox* SettingsView::toggle(const QString& title, bool ZuvirSettings::* field) {
  auto* box = named(new QCheckBox, title);
  connect(box, &QCheckBox::toggled, this, [this, field](bool on) { write([&](ZuvirSettings& s) { s.*field = on; }); });
  follow([this, box, field] {
    // Without the blocker setChecked() would emit toggled, and a redraw would write to the model
    // again.
    const QSignalBlocker quiet(box);
    box->setChecked(model_.settings().*field);
  });
  return box;
}

QWidget* SettingsView::general() {
  auto* form = new GroupedForm;
  auto* open = form->addSection(QStringLiteral("Open the wheel"));
  open->addRow(QStringLiteral("Double right-click in Live"),
               toggle(QStringLiteral("Double right-click in Live"), &ZuvirSettings::doubleRightClick));
  const QString closeTitle = QStringLiteral("Close Live's right-click menu when the wheel opens");
  auto* closeMenu = toggle(closeTitle, &ZuvirSettings::closeLiveMenu);
  QWidget* closeRow = open->addRow(closeTitle, closeMenu);
  // Greyed with its label while double right-click is off; its value stays.
  follow([this, closeRow] { closeRow->setEnabled(model_.settings().doubleRightClick); });
  open->addRow(QStringLiteral("Middle-click in Live"),
               toggle(QStringLiteral("Middle-click in Live"), &ZuvirSettings::middleClick));

  auto* shortcut = named(new QComboBox, QStringLiteral("Keyboard shortcut"));
  // The enum's value travels as the entry's data, so a choice is stored and found again by value
  // and does not hang on the order of the list.
  for (const HotkeyChoice choice : HotkeyChoice::allCases)
    shortcut->addItem(qs(choice.title()), static_cast<int>(choice.value));
  // activated comes from a choice by the user, not from setCurrentIndex(), so a redraw does not
  // end up here.
  connect(shortcut, &QComboBox::activated, this, [this, shortcut](int index) {
    const auto chosen = HotkeyChoice::Value(shortcut->itemData(index).toInt());
    write([&](ZuvirSettings& s) { s.hotkey = chosen; });
  });
  follow([this, shortcut] {
    const QSignalBlocker quiet(shortcut);
    shortcut->setCurrentIndex(shortcut->findData(static_cast<int>(model_.settings().hotkey.value)));
  });
  open->addRow(QStringLiteral("Keyboard shortcut"), shortcut);
  // Said where the key is chosen when another program holds it.
  QLabel* taken = open->addCaption(QString());
  taken->setObjectName(QStringLiteral("Shortcut taken"));
  setTextColor(*taken, Signal::warning);
  follow([this, taken] {
    const auto refused = model_.hotkeyRefused.get();
    // A refusal counts while the refused shortcut is still the chosen one. Picking another hides
    // the notice, even if hotkeyRefused still holds the old key.
    const bool shown = refused && *refused == model_.settings().hotkey;
    taken->setText(shown ? qs(HotKey::refusedText(*refused)) : QString());
    taken->setVisible(shown);
  });
  open->addCaption(QStringLiteral("The shortcut only works while Live is the front app."));

  // Opening at login is asked of the model directly and is no field of ZuvirSettings, so this box
  // goes past toggle() and write().
  auto* login = named(new QCheckBox, QStringLiteral("Open the Zuvir when I log in"));
  const auto showLogin = [this, login] {
    // Blocked because the toggled handler calls this closure itself: when switching on is refused,
    // the box goes from on back to off, and that must not come in as another request.
    const QSignalBlocker quiet(login);
    login->setChecked(model_.openAtLogin());
  };
  // A refused change leaves the model's state as it was, so the switch is
  // put back by hand.
  connect(login, &QCheckBox::toggled, this, [this, showLogin](bool on) {
    model_.setOpenAtLogin(on);
    showLogin();
  });
  follow(showLogin);
  form->addSection()->addRow(QStringLiteral("Open the Zuvir when I log in"), login);
  return form;
}

QWidget* SettingsView::zuvir() {
  auto* form = new GroupedForm;
  auto* wheel = form->addSection(QStringLiteral("Zuvir"));

  auto* slots = named(new QWidget, QStringLiteral("Slots"));
  // A segmented control, as in the editor: the chosen count in the accent.
  follow([this, slots] { slots->setStyleSheet(segmentedStyle(qColor(model_.settings().accent))); });
  auto* segments = new QHBoxLayout(slots);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  // A button's id is the slot count itself, so idClicked hands over the size and group->button()
  // finds the segment for a size. The group is exclusive by default, which unchecks the segment
  // chosen before.
  auto* group = new QButtonGroup(slots);
  for (const int size : ZuvirSettings::zuvirSizes()) {
    auto* segment = named(new QPushButton(QString::number(size), slots), QString::number(size));
    segment->setCheckable(true);
    group->addButton(segment, size);
    segments->addWidget(segment);
  }
  connect(group, &QButtonGroup::idClicked, this, [this](int size) {
    // A click on the segment already chosen arrives here too and ends without a write.
    if (model_.settings().zuvirSize != size) write([&](ZuvirSettings& s) { s.zuvirSize = size; });
  });
  follow([this, group] {
    // A size that is not among zuvirSizes() has no button, and the segments then stay as they are.
    // setChecked() does not emit idClicked, so no blocker is needed.
    if (auto* b = group->button(model_.settings().zuvirSize)) b->setChecked(true);
  });
  wheel->addRow(QStringLiteral("Slots"), slots);

  auto* size = new QWidget;
  auto* sizeLine = new QHBoxLayout(size);
  sizeLine->setContentsMargins(0, 0, 0, 0);
  sizeLine->setSpacing(8);
  auto* slider = named(new QSlider(Qt::Horizontal, size), QStringLiteral("Zuvir size"));
  // The slider's values are steps, not percent, so both ends of the range go through scaleStep().
  slider->setRange(scaleStep(ZuvirSettings::scaleRange.first), scaleStep(ZuvirSettings::scaleRange.second));
  slider->setMaximumWidth(200);
  slider->setMinimumWidth(160);
  auto* percent = valueLabel(TextStyle::callout, size);
  percent->setObjectName(QStringLiteral("Size percent"));
  // A fixed width keeps the slider still when the text grows from "95%" to "100%".
  percent->setFixedWidth(44);
  percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sizeLine->addWidget(slider);
  sizeLine->addWidget(percent);
  connect(slider, &QSlider::valueChanged, this, [this](int step) {
    const double scale = scaleAt(step);
    // Compared as steps and not as doubles, so a stored scale that lies between two steps is not
    // rewritten when the slider arrives at the step it is already shown on.
    if (scaleStep(model_.settings().zuvirScale) != step) write([&](ZuvirSettings& s) { s.zuvirScale = scale; });
  });
  follow([this, slider, percent] {
    const QSignalBlocker quiet(slider);
    // A stored 1.12 puts the slider on step 22 while the label says 112%. With the signals
    // blocked, showing it does not round the stored value to 1.1.
    slider->setValue(scaleStep(model_.settings().zuvirScale));
    percent->setText(qs(sizeText(model_.settings().zuvirScale)));
  });
  wheel->addRow(QStringLiteral("Size"), size);

  wheel->addRow(QStringLiteral("Number keys fire slots"),
                toggle(QStringLiteral("Number keys fire slots"), &ZuvirSettings::numberKeys));
  wheel->addCaption(
      QStringLiteral("Keys 1 to 9, 0, - and = fire slots 1 to 12 before you start typing. Hold %1 with a number to "
                     "pick where it lands. To search for a name that starts with a number, press Space first.")
          .arg(qs(KeyNames::either({Key::shift, Key::option, Key::command}))));
  auto* preview = named(new QPushButton(QStringLiteral("Preview Zuvir")), QStringLiteral("Preview Zuvir"));
  connect(preview, &QPushButton::clicked, this, [] {
    if (const auto& show = previewZuvir()) show();
  });
  wheel->addRow(buttonLine({preview}));

  auto* pages = form->addSection(QStringLiteral("Pages"));
  pages->addCaption(
      QStringLiteral("The wheel has three pages and opens on the one you used last. Flip them with ← and →, Tab, a "
                     "sideways swipe or the dots under the center. Fill them by hand or with Smart Fill in Library ▸ "
                     "Zuvir."));
  auto* edit = named(new QPushButton(QStringLiteral("Edit Pages…")), QStringLiteral("Edit Pages…"));
  connect(edit, &QPushButton::clicked, this, [this] {
    // The editor's folder is cleared before the window is asked for, so it is no longer set when
    // the Library comes up.
    nav_.setEditorFolder(std::nullopt);
    WindowManager::shared().showLibrary(ZuvirCore::SidebarSelection::zuvir());
  });
  pages->addRow(buttonLine({edit}));

  auto* lands = form->addSection(QStringLiteral("Where loads land"));
  lands->addRow(new PlacementByTypePickers(model_, false));
  lands->addCaption(
      QStringLiteral("Instruments include synth plugins, instrument racks and their presets. Everything Else is for "
                     "anything whose type isn't known. To choose for one item, right-click it in the Library. Its "
                     "choice goes with it on every wheel, in every folder and in search."));
  lands->addCaption(
      QStringLiteral("Hold %1 for New Track, %2 to Swap Selected, or %3 for Before Selected while you pick. Without a "
                     "selected device, Before and After go at the end of the chain. Swap needs a device selected in "
                     "Live.")
          .arg(qs(KeyNames::name(Key::shift)), qs(KeyNames::name(Key::option)), qs(KeyNames::name(Key::command))));
  return form;
}

QWidget* SettingsView::appearance() {
  auto* form = new GroupedForm;
  auto* bubbles = form->addSection(QStringLiteral("Bubbles"));
  auto* shows = named(new QComboBox, QStringLiteral("Bubbles show"));
  // Here the text of an entry is the key in both directions, with no item data. A label that is
  // missing from bubblesShowItems would leave the list where it was, as setCurrentText() changes
  // nothing without a match.
  for (const auto& item : bubblesShowItems) shows->addItem(qs(item));
  connect(shows, &QComboBox::activated, this, [this, shows](int index) {
    const BubbleFace face = bubbleFaceFor(shows->itemText(index).toStdString());
    write([&](ZuvirSettings& s) { s.bubbleFace = face; });
  });
  follow([this, shows] {
    const QSignalBlocker quiet(shows);
    shows->setCurrentText(qs(bubblesShowLabel(model_.settings().bubbleFace)));
  });
  bubbles->addRow(QStringLiteral("Bubbles show"), shows);
  bubbles->addRow(QStringLiteral("Show full names under bubbles"),
                  toggle(QStringLiteral("Show full names under bubbles"), &ZuvirSettings::fullNames));
  bubbles->setFooter(formCaption(
      QStringLiteral("Give any bubble an emoji or your own text. Right-click it, or select it in Library ▸ Zuvir.")));

  auto* accent = form->addSection(QStringLiteral("Accent"));
  auto* swatches = named(new SwatchGrid, QStringLiteral("Accent swatches"));
  follow([this, swatches] {
    // The grid gets a new picker at each redraw, because the picker carries the accent as a value
    // and would otherwise go on showing the old one. A pick without a color falls back to indigo.
    swatches->present(SwatchPicker{model_.settings().accent, SlotColor::quorvelleIndigo, false,
                                [this](std::optional<SlotColor> picked) {
                                  const SlotColor chosen = picked.value_or(SlotColor::quorvelleIndigo);
                                  write([&](ZuvirSettings& s) { s.accent = chosen; });
                                },
                                nullptr});
  });
  accent->addRow(swatches);
  auto* indigo = named(new QPushButton(QStringLiteral("Use Quorvelle Indigo")), QStringLiteral("Use Quorvelle Indigo"));
  connect(indigo, &QPushButton::clicked, this,
          [this] { write([](ZuvirSettings& s) { s.accent = SlotColor::quorvelleIndigo; }); });
  QWidget* indigoLine = accent->addRow(buttonLine({indigo}));
  // What addRow() returned is hidden rather than the button alone, so that no empty row stays
  // behind.
  follow([this, indigoLine] { indigoLine->setVisible(useIndigoVisible(model_.settings().accent)); });

  auto* byType = form->addSection(QStringLiteral("Color by Type"));
  for (const ColorCategory category : ColorCategory::allCases) {
    auto* value = new QWidget;
    auto* line = new QHBoxLayout(value);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* dot = new QLabel(value);
    dot->setFixedSize(12, 12);
    line->addWidget(dot, 0, Qt::AlignVCenter);
    QPushButton* button = makeCategoryRow(category);
    line->addWidget(button, 0, Qt::AlignVCenter);
    // The dot depends on the accent as well as on categoryColors: a type without a color of its
    // own changes here when the accent does.
    follow([this, dot, category] { dot->setPixmap(Swatch::image(categoryShownColor(model_.settings(), category))); });
    byType->addRow(qs(category.title()), value);
  }
  auto* reset = named(new QPushButton(QStringLiteral("Reset")), QStringLiteral("Reset"));
  // An empty map is the reset state, in which all types follow the accent again.
  connect(reset, &QPushButton::clicked, this, [this] { write([](ZuvirSettings& s) { s.categoryColors.clear(); }); });
  auto* suggested =
      named(new QPushButton(QStringLiteral("Use Suggested Colors")), QStringLiteral("Use Suggested Colors"));
  // Replaces the whole map, so colors picked by hand for single types go with it.
  connect(suggested, &QPushButton::clicked, this,
          [this] { write([](ZuvirSettings& s) { s.categoryColors = ColorCategory::suggested(); }); });
  follow([this, reset, suggested] {
    // The two are judged apart: Reset needs a color to clear, the other a difference from the
    // suggested set, so both may be on at once.
    reset->setEnabled(resetColorsEnabled(model_.settings()));
    suggested->setEnabled(useSuggestedColorsEnabled(model_.settings()));
  });
  auto* footer = new QWidget;
  auto* footerLine = new QHBoxLayout(footer);
  footerLine->setContentsMargins(0, 0, 0, 0);
  footerLine->setSpacing(8);
  // The caption takes the room the buttons leave.
  footerLine->addWidget(formCaption(QStringLiteral("Items and folders with their own color keep it.")), 1,
                        Qt::AlignVCenter);
  footerLine->addWidget(reset, 0, Qt::AlignVCenter);
  footerLine->addWidget(suggested, 0, Qt::AlignVCenter);
  byType->setFooter(footer);
  return form;
}

QPushButton* SettingsView::makeCategoryRow(ColorCategory category) {
  auto* button = new QPushButton;
  button->setFlat(true);
  button->setObjectName(qs(category.title()) + QStringLiteral(" color"));
  categoryRows_[category.value] = button;
  connect(button, &QPushButton::clicked, this, [this, button, category] {
    // Made at the click and not with the row, so the menu starts from the color the type has now.
    const ColorMenuItems items{categoryOwnColor(model_.settings(), category), true,
                               [this, category](std::optional<SlotColor> picked) {
                                 // The settings are read again at the pick, so changes made while
                                 // the menu was open are kept.
                                 model_.setSettings(choosingCategoryColor(model_.settings(), category, picked));
                               },
                               button};
    std::unique_ptr<QMenu> menu = QtMenus::shared().build(items.items(), qs(category.title()), button);
    // popup() returns at once, so the menu has to outlive this handler and leaves its unique_ptr
    // here. It is deleted once it hides, and through deleteLater(), because Qt hides a menu before
    // the chosen action fires and a direct delete would take that action away.
    QMenu* shown = menu.release();
    connect(shown, &QMenu::aboutToHide, shown, [shown] { shown->deleteLater(); });
    shown->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  follow([this, button, category] {
    button->setText(qs(categoryRowTitle(model_.settings(), category)));
    button->setAccessibleName(qs(categoryRowSpoken(model_.settings(), category)));
  });
  return button;
}

QPushButton* SettingsView::categoryRow(ColorCategory category) const {
  // Only makeCategoryRow() fills this map, so on a page without Color by Type the lookup gives
  // nullptr.
  const auto it = categoryRows_.find(category.value);
  return it == categoryRows_.end() ? nullptr : it->second;
}

QWidget* SettingsView::library() {
  auto* form = new GroupedForm;
  auto* what = form->addSection(QStringLiteral("What to index"));
  auto* always = new QLabel(QStringLiteral("Plugins, Live devices, your User Library, Max for Live"));
  always->setWordWrap(true);
  always->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  always->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setTextColor(*always, Greys::secondary);
  what->addRow(QStringLiteral("Always"), always);
  what->addRow(QStringLiteral("Live's Core Library presets"),
               toggle(QStringLiteral("Live's Core Library presets"), &ZuvirSettings::includeCorePresets));
  what->addRow(QStringLiteral("Installed Packs"), toggle(QStringLiteral("Installed Packs"), &ZuvirSettings::includePacks));
  what->addRow(QStringLiteral("Places folders from Live's sidebar"),
               toggle(QStringLiteral("Places folders from Live's sidebar"), &ZuvirSettings::includePlaces));
  what->addCaption(
      QStringLiteral("Samples and clips are skipped. Racks and presets inside Places and Packs are found automatically."));

  auto* duplicates = form->addSection(QStringLiteral("Duplicates"));
  auto* format = named(new QComboBox, QStringLiteral("Preferred plugin format"));
  for (const PluginFormat f : PluginFormat::allCases) format->addItem(qs(f.title()), static_cast<int>(f.value));
  connect(format, &QComboBox::activated, this, [this, format](int index) {
    const auto chosen = PluginFormat::Value(format->itemData(index).toInt());
    write([&](ZuvirSettings& s) { s.preferredPluginFormat = chosen; });
  });
  QWidget* formatRow = duplicates->addRow(QStringLiteral("Preferred plugin format"), format);
  follow([this, format, formatRow] {
    const QSignalBlocker quiet(format);
    format->setCurrentIndex(format->findData(static_cast<int>(model_.settings().preferredPluginFormat.value)));
    // The preferred format matters only while copies are grouped, so the row is greyed without
    // that; the stored format stays.
    formatRow->setEnabled(model_.settings().groupDuplicates);
  });
  // Shown inverted: on exactly when copies are not grouped.
  auto* every = named(new QCheckBox, QStringLiteral("Show every format and location"));
  // The negation has its counterpart in the closure that follows: a box switched on stores
  // groupDuplicates as false, and false shows the box as on. Dropping one of the two would make
  // the box jump back at the next redraw.
  connect(every, &QCheckBox::toggled, this, [this](bool on) { write([&](ZuvirSettings& s) { s.groupDuplicates = !on; }); });
  follow([this, every] {
    const QSignalBlocker quiet(every);
    every->setChecked(!model_.settings().groupDuplicates);
  });
  duplicates->addRow(QStringLiteral("Show every format and location"), every);
  duplicates->addCaption(
      QStringLiteral("A plugin in several formats shows once, in the format you prefer. So does a rack or preset that "
                     "sits in several places. Pick another copy from the tag on its row in the Library."));

  auto* index = form->addSection(QStringLiteral("Index"));
  for (const IndexRow& row : indexRows) {
    auto* count = valueLabel(TextStyle::body);
    count->setObjectName(QString::fromUtf8(row.label));
    // The kind is copied into the closure, which therefore does not lean on the loop's row.
    follow([this, count, kind = row.kind] { count->setText(kindCountText(model_.kindCounts.get(), kind)); });
    index->addRow(QString::fromUtf8(row.label), count);
  }
  auto* updated = valueLabel(TextStyle::body);
  updated->setObjectName(QStringLiteral("Updated"));
  follow([this, updated] { updated->setText(updatedText(model_.liveIndexDate.get())); });
  index->addRow(QStringLiteral("Updated"), updated);
  auto* rescan = named(new QPushButton(QStringLiteral("Rescan Now")), QStringLiteral("Rescan Now"));
  connect(rescan, &QPushButton::clicked, this, [this] { model_.rescan(); });
  auto* spinner = named(new Spinner, QStringLiteral("Scanning"));
  // Hiding the spinner stops its timer as well.
  follow([this, spinner] { spinner->setVisible(model_.fileScanRunning.get()); });
  index->addRow(buttonLine({rescan, spinner}));
  return form;
}

}  // namespace QuorvelleZuvir
