/*
 * Lets the user choose what a bubble shows, through a menu, an alert prompt and a picker that
 * comes both as a QObject and as widgets. Each route ends in AppModel::pickFace, where nullopt
 * goes back to the default and a LabelSpot names the label to drop. FacePicker keeps no chosen
 * face: it reads the current one from the model, and holds the slot, label, spot and two text
 * drafts. FacePickerView sends input to FacePickerObject, which calls FacePicker and emits
 * changed, and the view then redraws itself from the picker's state.
 */
#include "QuorvelleZuvir/FaceChoices.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/Text.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::BubbleFace;
using ZuvirCore::Slot;

namespace {

// What the slot shows when the bubble's own face is left out: the item's or
// folder's face, else the settings' default.
BubbleFace currentFace(const AppModel& model, const Slot& slot) { return model.config().face(slot, std::nullopt); }

BubbleFace emojiFace(std::string emoji) { return BubbleFace{BubbleFace::emoji, std::move(emoji)}; }

}  // namespace

// --- prompt ---------------------------------------------------------------------

std::pair<Alert, AlertField> FacePrompt::form(const AppModel& model, const Slot& slot, bool emoji) {
  // The field starts from the face now in force, even an inherited one, but only if it is of the
  // kind being asked for.
  const BubbleFace face = currentFace(model, slot);
  if (emoji) {
    // No character palette to point at on Linux: the emoji is typed or pasted.
    return {Alert{"Choose an Emoji", "Type or paste one emoji.", {"OK", "Cancel"}},
            AlertField{face.kind == BubbleFace::emoji ? qs(face.payload) : QString(), QStringLiteral("🔥")}};
  }
  const QString info =
      QStringLiteral("Up to %1 characters. It wraps to fit inside the bubble.").arg(BubbleFace::maxTextLength);
  // Without a custom text to edit, the slot's title is offered as the starting point.
  return {Alert{"Text for This Bubble", info, {"OK", "Cancel"}},
          AlertField{face.kind == BubbleFace::text ? qs(face.payload) : qs(model.slotTitle(slot)),
                     QStringLiteral("Vocal Chain")}};
}

// Input that cannot become a face changes nothing, with one exception: a blank text resets the
// slot, while a blank emoji is simply ignored.
void FacePrompt::ask(AppModel& model, const Slot& slot, bool emoji, const std::optional<LabelSpot>& droppingLabelAt) {
  const auto [alert, field] = form(model, slot, emoji);
  const AlertAnswer answer = model.alerts().ask(alert, field);
  // Button 0 is "OK", the first in the form's list; any other answer leaves the face alone.
  if (answer.button != 0) return;
  const std::string typed = answer.text.toStdString();
  if (emoji) {
    if (const auto face = BubbleFace::emojiFrom(typed)) model.pickFace(face, slot, droppingLabelAt);
    return;
  }
  if (const auto face = BubbleFace::textFrom(typed))
    model.pickFace(face, slot, droppingLabelAt);
  else if (ZuvirCore::Text::trim(typed).empty())
    model.pickFace(std::nullopt, slot, droppingLabelAt);  // an empty text: back to the default
}

// --- menu -------------------------------------------------------------------------

FaceMenu::FaceMenu(AppModel& model, Slot slot, std::optional<BubbleFace> label, std::optional<LabelSpot> spot)
    : model_(&model), slot_(std::move(slot)), label_(std::move(label)), spot_(spot) {}

// Pairs a menu row's check mark with its action. An empty shown matches no face, so the row is
// then unchecked. The action copies the slot, face and spot and holds only the model's pointer, so
// it works after this FaceMenu is gone, as long as the model lives.
FaceMenu::Toggle FaceMenu::binding(const BubbleFace& face, const std::optional<BubbleFace>& shown,
                                   const std::optional<LabelSpot>& spot) const {
  return {shown && *shown == face, [model = model_, slot = slot_, face, spot] { model->pickFace(face, slot, spot); }};
}

MenuItem FaceMenu::body() const {
  // A bubble with its own label shows that label, so none of the choices
  // below is the one shown; each of them replaces the label.
  const std::optional<LabelSpot> spot = label_ && spot_ ? spot_ : std::nullopt;
  // Left empty while a label is shown, which keeps every toggle below unchecked; the check mark
  // then belongs to the label's own row.
  const std::optional<BubbleFace> shown =
      spot ? std::nullopt : std::optional<BubbleFace>(currentFace(*model_, slot_));
  // Local copies for the lambdas to capture instead of this, so the returned menu does not depend
  // on the FaceMenu that built it.
  AppModel* model = model_;
  const Slot slot = slot_;

  MenuItem menu;
  menu.title = QStringLiteral("Bubble Shows");
  Menu& items = menu.submenu;

  if (spot) {
    QString what;
    // An initials or name label is described in words, since what it shows is not in its payload;
    // the other kinds show the payload itself.
    switch (label_->kind) {
      case BubbleFace::initials: what = QStringLiteral("Initials"); break;
      case BubbleFace::name: what = QStringLiteral("Full Name"); break;
      default: what = qs(label_->payload); break;
    }
    MenuItem own;
    own.title = QStringLiteral("Label “") + what + QStringLiteral("”");
    own.checked = true;
    items.push_back(std::move(own));
    items.push_back(MenuItem::separator());
  }

  const auto toggle = [&](QString title, const BubbleFace& face) {
    const Toggle t = binding(face, shown, spot);
    MenuItem item;
    item.title = std::move(title);
    item.checked = t.on;
    item.action = t.set;
    items.push_back(std::move(item));
  };
  // A folder gets the same initials face as an item; only the wording differs.
  const bool folder = std::holds_alternative<Slot::Folder>(slot.content);
  toggle(folder ? QStringLiteral("Folder Icon") : QStringLiteral("Initials"), BubbleFace::makeInitials());
  toggle(QStringLiteral("Full Name"), BubbleFace::makeName());

  MenuItem emoji;
  emoji.title = QStringLiteral("Emoji");
  for (const std::string& e : BubbleFace::suggestedEmoji()) {
    MenuItem one;
    one.title = qs(e);
    // Capturing e by value copies the string, so the action does not refer back to the list being
    // looped over.
    one.action = [model, slot, spot, e] { model->pickFace(emojiFace(e), slot, spot); };
    emoji.submenu.push_back(std::move(one));
  }
  emoji.submenu.push_back(MenuItem::separator());
  MenuItem other;
  other.title = QStringLiteral("Other Emoji…");
  other.action = [model, slot, spot] { FacePrompt::ask(*model, slot, true, spot); };
  emoji.submenu.push_back(std::move(other));
  items.push_back(std::move(emoji));

  MenuItem text;
  // "Edit" appears only when a custom text is in force and no label covers it, as shown is empty
  // under a label.
  text.title = shown && shown->kind == BubbleFace::text ? QStringLiteral("Edit Custom Text…")
                                                         : QStringLiteral("Custom Text…");
  text.action = [model, slot, spot] { FacePrompt::ask(*model, slot, false, spot); };
  items.push_back(std::move(text));

  items.push_back(MenuItem::separator());
  MenuItem reset;
  reset.title = QStringLiteral("Use Default");
  reset.enabled = model_->ownFace(slot_).has_value();
  reset.action = [model, slot, spot] { model->pickFace(std::nullopt, slot, spot); };
  items.push_back(std::move(reset));
  return menu;
}

// --- picker -----------------------------------------------------------------------

std::string_view FacePicker::rawValue(Mode mode) {
  // These strings are the mode names that segments() hands out and pick() takes back, so both
  // directions must agree on them.
  switch (mode) {
    case Mode::label: return "label";
    case Mode::initials: return "initials";
    case Mode::name: return "name";
    case Mode::emoji: return "emoji";
    case Mode::text: return "text";
  }
  // Reached only if the value is none of the modes listed above.
  return "initials";
}

// Searches allModes through rawValue, so there is no second table to keep in step. A mode missing
// from allModes could not be found here, and an unknown string gives nullopt.
std::optional<FacePicker::Mode> FacePicker::fromRaw(std::string_view raw) {
  for (const Mode m : allModes)
    if (rawValue(m) == raw) return m;
  return std::nullopt;
}

FacePicker::FacePicker(AppModel& model, Slot slot, std::optional<BubbleFace> label, std::optional<LabelSpot> spot)
    : model_(&model), slot_(std::move(slot)), label_(std::move(label)), spot_(spot) {
  syncText();
}

// The slot must be replaced before syncText, which reads the face of the slot now held. Whatever
// was typed but not accepted for the former slot is dropped.
void FacePicker::show(Slot slot, std::optional<BubbleFace> label, std::optional<LabelSpot> spot) {
  slot_ = std::move(slot);
  label_ = std::move(label);
  spot_ = spot;
  syncText();
}

// The namespace is spelled out because the member's own name hides the free function. The label is
// not considered: this is the face underneath it.
BubbleFace FacePicker::currentFace() const { return QuorvelleZuvir::currentFace(*model_, slot_); }

// The spot is passed on only while a label exists, so an ordinary choice does not ask the model to
// drop one.
void FacePicker::choose(std::optional<BubbleFace> face) {
  model_->pickFace(std::move(face), slot_, label_ ? spot_ : std::nullopt);
}

std::vector<FacePicker::Segment> FacePicker::segments() const {
  std::vector<Segment> out;
  // The label segment shifts the others by one: index 0 is "Label" with a label and "Initials" or
  // "Icon" without. Callers should therefore go by mode, not by position.
  if (hasLabel()) out.push_back({Mode::label, "Label"});
  out.push_back({Mode::initials, std::holds_alternative<Slot::Folder>(slot_.content) ? "Icon" : "Initials"});
  out.push_back({Mode::name, "Name"});
  out.push_back({Mode::emoji, "Emoji"});
  out.push_back({Mode::text, "Text"});
  return out;
}

// A label wins over the face beneath it, so a bubble labelled over an emoji face reports label,
// not emoji.
FacePicker::Mode FacePicker::mode() const {
  if (hasLabel()) return Mode::label;
  switch (currentFace().kind) {
    case BubbleFace::emoji: return Mode::emoji;
    case BubbleFace::text: return Mode::text;
    case BubbleFace::name: return Mode::name;
    case BubbleFace::initials: break;
  }
  return Mode::initials;
}

// Turns a segment click into a face. Going to emoji or text needs a starting value, while clicking
// the kind already in force must not overwrite the user's emoji or text with that starting value.
void FacePicker::pick(Mode mode) {
  const BubbleFace current = currentFace();
  switch (mode) {
    case Mode::label: return;
    case Mode::initials: choose(BubbleFace::makeInitials()); return;
    case Mode::name: choose(BubbleFace::makeName()); return;
    case Mode::emoji:
      // Coming from another kind, the first suggested emoji is taken, so the suggestion list must
      // not be empty. With an emoji already in force and no label, nothing happens.
      if (current.kind != BubbleFace::emoji)
        choose(emojiFace(BubbleFace::suggestedEmoji().front()));
      else if (hasLabel())
        model_->pickFace(current, slot_, spot_);  // keeps the face, drops the label
      return;
    case Mode::text:
      if (current.kind == BubbleFace::text) {
        if (hasLabel()) {
          // The draft is set before the model is called, so whoever reads the picker during that
          // call finds the matching text.
          text_ = current.payload;
          model_->pickFace(current, slot_, spot_);
        }
        return;
      }
      {
        const std::string title = model_->slotTitle(slot_);
        // The field gets the title cut to maxTextLength, while the model gets what textFrom makes
        // of the whole title. If textFrom refuses it, the full name is chosen instead, and mode()
        // then reports name rather than text.
        text_ = ZuvirCore::Text::prefix(title, BubbleFace::maxTextLength);
        choose(BubbleFace::textFrom(title).value_or(BubbleFace::makeName()));
      }
      return;
  }
}

std::vector<FacePicker::EmojiCell> FacePicker::emojiGrid() const {
  // Cells are matched by payload, so an emoji typed by hand that is not among the suggestions
  // leaves the whole grid unselected.
  const BubbleFace current = currentFace();
  std::vector<EmojiCell> out;
  for (const std::string& e : BubbleFace::suggestedEmoji())
    out.push_back({e, current.kind == BubbleFace::emoji && current.payload == e});
  return out;
}

void FacePicker::pickEmoji(const std::string& emoji) { choose(emojiFace(emoji)); }

// Input that is not yet an emoji stays in the draft, so the user can go on typing.
void FacePicker::setEmojiInput(std::string input) {
  emojiInput_ = std::move(input);
  if (const auto face = BubbleFace::emojiFrom(emojiInput_)) {
    // Cleared before choosing, so a redraw set off by the choice already finds the field empty.
    emojiInput_.clear();
    choose(face);
  }
}

// The draft is kept even when commitText rejects it, so the field and the stored face may differ
// for a while.
void FacePicker::setText(std::string text) {
  text_ = std::move(text);
  commitText();
}

void FacePicker::commitText() {
  // Text arriving while a label or another kind is in force must not replace that choice.
  if (mode() != Mode::text) return;
  const auto face = BubbleFace::textFrom(text_);
  // A text that makes no face leaves the last good one in place, and one already stored is not
  // written again. The comparison is with the slot's own face: a text equal to an inherited one is
  // still stored, as ownFace is then empty.
  if (!face || model_->ownFace(slot_) == face) return;
  choose(face);
}

void FacePicker::syncText() {
  const BubbleFace current = currentFace();
  text_ = current.kind == BubbleFace::text ? current.payload : std::string();
  emojiInput_.clear();
}

bool FacePicker::showsUseDefault() const { return model_->ownFace(slot_).has_value(); }

void FacePicker::useDefault() { choose(std::nullopt); }

// --- the picker for QML -------------------------------------------------------------

struct FacePickerObject::Watch {
  ZuvirCore::Subscription config;
};

FacePickerObject::FacePickerObject(AppModel& model, Slot slot, std::optional<BubbleFace> label,
                                   std::optional<LabelSpot> spot, QObject* parent)
    : QObject(parent), picker_(model, std::move(slot), std::move(label), spot), watch_(std::make_unique<Watch>()) {
  watch_->config = model.configObservable().observe([this](const ZuvirCore::ZuvirConfig& config) {
    // The bubble's own face lives in the configuration too: once a choice
    // dropped it, the picker is about the item's face again. The fields
    // start over only then, never under the user's typing.
    if (const auto spot = picker_.spot()) {
      // The label is looked up afresh by position, and the position may be out of date. With index
      // 3 and only three slots left, 3 < 3 fails; if another item has moved there, the content
      // differs. Either way label stays empty and the picker turns to the item's face.
      const auto slots = config.slots(spot->ref);
      std::optional<BubbleFace> label;
      if (spot->index >= 0 && static_cast<std::size_t>(spot->index) < slots.size() &&
          slots[static_cast<std::size_t>(spot->index)].content == picker_.slot())
        label = slots[static_cast<std::size_t>(spot->index)].face;
      if (label != picker_.label()) picker_.show(picker_.slot(), label, spot);
    }
    // Sent for every configuration change, as the slot's own face or the default may have changed
    // even when the label has not.
    Q_EMIT changed();
  });
}

// Defined here, where Watch is complete, because unique_ptr needs the full type to delete it.
FacePickerObject::~FacePickerObject() = default;

void FacePickerObject::show(Slot slot, std::optional<BubbleFace> label, std::optional<LabelSpot> spot) {
  picker_.show(std::move(slot), std::move(label), spot);
  Q_EMIT changed();
}

QVariantList FacePickerObject::segments() const {
  QVariantList out;
  for (const auto& s : picker_.segments())
    out.push_back(QVariantMap{{"mode", qs(FacePicker::rawValue(s.mode))}, {"title", QString::fromStdString(s.title)}});
  return out;
}

QVariantList FacePickerObject::emoji() const {
  QVariantList out;
  for (const auto& c : picker_.emojiGrid())
    out.push_back(QVariantMap{{"emoji", QString::fromStdString(c.emoji)}, {"selected", c.selected}});
  return out;
}

// An unknown mode is ignored, yet changed is still emitted. A checkable button flips itself when
// clicked, so the view needs the redraw to restore its check mark even if the pick did nothing.
void FacePickerObject::pick(const QString& mode) {
  if (const auto m = FacePicker::fromRaw(mode.toStdString())) picker_.pick(*m);
  Q_EMIT changed();
}

void FacePickerObject::pickEmoji(const QString& emoji) {
  picker_.pickEmoji(emoji.toStdString());
  Q_EMIT changed();
}

void FacePickerObject::setText(const QString& text) {
  picker_.setText(text.toStdString());
  Q_EMIT changed();
}

void FacePickerObject::setEmojiInput(const QString& input) {
  picker_.setEmojiInput(input.toStdString());
  Q_EMIT changed();
}

void FacePickerObject::useDefault() {
  picker_.useDefault();
  Q_EMIT changed();
}

// --- the picker as widgets ------------------------------------------------------------

FacePickerView::FacePickerView(AppModel& model, Slot slot, std::optional<BubbleFace> label,
                               std::optional<LabelSpot> spot, QWidget* parent)
    : QWidget(parent), object_(model, std::move(slot), std::move(label), spot) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* segments = new QWidget(this);
  segments->setAccessibleName(QStringLiteral("Bubble Shows"));
  segmentRow_ = new QHBoxLayout(segments);
  segmentRow_->setContentsMargins(0, 0, 0, 0);
  segmentRow_->setSpacing(0);
  column->addWidget(segments, 0, Qt::AlignLeft);

  // The grid and the free field share one box so that refresh() can show or hide them together.
  emojiBox_ = new QWidget(this);
  auto* emojiColumn = new QVBoxLayout(emojiBox_);
  emojiColumn->setContentsMargins(0, 0, 0, 0);
  emojiColumn->setSpacing(8);
  auto* grid = new QWidget(emojiBox_);
  emojiGrid_ = new QGridLayout(grid);
  emojiGrid_->setContentsMargins(0, 0, 0, 0);
  emojiGrid_->setSpacing(FacePicker::spacing);
  emojiGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  emojiColumn->addWidget(grid);
  anyEmoji_ = new QLineEdit(emojiBox_);
  anyEmoji_->setPlaceholderText(QStringLiteral("Any emoji"));
  anyEmoji_->setFixedWidth(90);
  // textEdited fires for the user's edits but not for setText, so refresh() can fill the field
  // without looping back here.
  connect(anyEmoji_, &QLineEdit::textEdited, this, [this](const QString& text) { object_.setEmojiInput(text); });
  emojiColumn->addWidget(anyEmoji_);
  column->addWidget(emojiBox_);

  text_ = new QLineEdit(this);
  text_->setPlaceholderText(QStringLiteral("Bubble text"));
  text_->setMaximumWidth(220);
  connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) { object_.setText(text); });
  // Return sends the text once more; commitText skips it if it is already stored.
  connect(text_, &QLineEdit::returnPressed, this, [this] { object_.setText(text_->text()); });
  column->addWidget(text_);

  useDefault_ = new QPushButton(QStringLiteral("Use Default"), this);
  useDefault_->setFont(QuorvelleZuvir::font(TextStyle::caption));
  useDefault_->setToolTip(QStringLiteral("Go back to what Settings \u25B8 Appearance says bubbles show"));
  useDefault_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(useDefault_, &QPushButton::clicked, this, [this] { object_.useDefault(); });
  column->addWidget(useDefault_, 0, Qt::AlignLeft);

  connect(&object_, &FacePickerObject::changed, this, [this] { refresh(); });
  // The first fill is made by hand, as no changed signal has reached the view yet.
  refresh();
}

void FacePickerView::edit(Slot slot, std::optional<BubbleFace> label, std::optional<LabelSpot> spot) {
  const FacePicker& p = object_.picker();
  // Editing the same target again is a no-op; going on to show() would clear a half-typed draft.
  if (p.slot() == slot && p.label() == label && p.spot() == spot) return;
  object_.show(std::move(slot), std::move(label), spot);
}

void FacePickerView::refresh() {
  const FacePicker& picker = object_.picker();
  const auto mode = picker.mode();
  const auto segments = picker.segments();
  // Buttons are added as needed and never removed. When a label goes, five segments become four
  // and the fifth button is only hidden.
  while (segments_.size() < segments.size()) {
    // Tool buttons: narrow enough for all five segments across the inspector.
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(QuorvelleZuvir::font(TextStyle::caption));
    button->setFixedHeight(24);
    // The button remembers its position, not a mode, because its meaning changes with the label.
    // The mode is looked up at the moment of the click.
    const std::size_t i = segments_.size();
    connect(button, &QToolButton::clicked, this, [this, i] {
      const auto now = object_.picker().segments();
      if (i < now.size()) object_.pick(qs(FacePicker::rawValue(now[i].mode)));
      else refresh();
    });
    segmentRow_->addWidget(button);
    segments_.push_back(button);
  }
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const bool shown = i < segments.size();
    segments_[i]->setVisible(shown);
    if (!shown) continue;
    segments_[i]->setText(qs(segments[i].title));
    // As wide as the word and a little room: five fit across the inspector.
    segments_[i]->setFixedWidth(segments_[i]->fontMetrics().horizontalAdvance(segments_[i]->text()) + 16);
    segments_[i]->setChecked(segments[i].mode == mode);
    segments_[i]->setAccessibleName(qs(segments[i].title));
  }

  const auto cells = picker.emojiGrid();
  while (emoji_.size() < cells.size()) {
    auto* cell = new QPushButton(emojiGrid_->parentWidget());
    cell->setFixedSize(FacePicker::cell, FacePicker::cell);
    cell->setFlat(true);
    cell->setCheckable(true);
    QFont emojiFont = QuorvelleZuvir::font(TextStyle::body);
    emojiFont.setPixelSize(17);
    cell->setFont(emojiFont);
    const std::size_t i = emoji_.size();
    connect(cell, &QPushButton::clicked, this, [this, i] {
      const auto now = object_.picker().emojiGrid();
      if (i < now.size()) object_.pickEmoji(qs(now[i].emoji));
    });
    // Rows fill from left to right: the quotient gives the row and the remainder the column.
    emojiGrid_->addWidget(cell, static_cast<int>(i) / FacePicker::columns, static_cast<int>(i) % FacePicker::columns);
    emoji_.push_back(cell);
  }
  for (std::size_t i = 0; i < emoji_.size() && i < cells.size(); ++i) {
    emoji_[i]->setText(qs(cells[i].emoji));
    emoji_[i]->setChecked(cells[i].selected);
    emoji_[i]->setAccessibleName(qs(cells[i].emoji));
  }
  emojiBox_->setVisible(mode == FacePicker::Mode::emoji);
  text_->setVisible(mode == FacePicker::Mode::text);
  // The fields take the picker's text only when it differs, so the cursor
  // stays where the user types.
  if (anyEmoji_->text() != qs(picker.emojiInput())) anyEmoji_->setText(qs(picker.emojiInput()));
  // Text is left alone while its field has focus. The emoji field has no such guard, because it
  // must empty as soon as an emoji is accepted, which is while the user is typing in it.
  if (!text_->hasFocus() && text_->text() != qs(picker.text())) text_->setText(qs(picker.text()));
  useDefault_->setVisible(picker.showsUseDefault());
}

}  // namespace QuorvelleZuvir
