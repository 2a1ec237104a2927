#pragma once
// The three ways a face is chosen for a bubble: the "Bubble Shows" menu,
// the segmented picker of the inspector and the prompt for one emoji or a
// custom text. All of them change faces only through the model's pickFace,
// so a choice sets the item's or folder's face, and drops the bubble's own
// face in the same change when it carried one. Main thread only.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/ZuvirEntry.hpp"
#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/Slots.hpp"

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace QuorvelleZuvir {

class AppModel;

// Asks for one emoji or a custom text in an alert and applies the answer.
namespace FacePrompt {
// The alert and its field for the slot's current face.
std::pair<Alert, AlertField> form(const AppModel& model, const ZuvirCore::Slot& slot, bool emoji);
// Shows the prompt on the model's alerts; "OK" applies what was typed: an
// emoji (none found: nothing), a text, or, for an empty text, the default.
void ask(AppModel& model, const ZuvirCore::Slot& slot, bool emoji, const std::optional<LabelSpot>& droppingLabelAt);
}  // namespace FacePrompt

// The menu "Bubble Shows" of a bubble's or a folder's context menu. `label`
// and `spot` are the page bubble's own face and where it sits, when the
// menu is about one bubble.
class FaceMenu {
 public:
  FaceMenu(AppModel& model, ZuvirCore::Slot slot, std::optional<ZuvirCore::BubbleFace> label,
           std::optional<LabelSpot> spot);

  // The submenu, built from the model as it is now.
  MenuItem body() const;

 private:
  struct Toggle {
    bool on = false;
    std::function<void()> set;  // picks the face, on or not
  };
  Toggle binding(const ZuvirCore::BubbleFace& face, const std::optional<ZuvirCore::BubbleFace>& shown,
                 const std::optional<LabelSpot>& spot) const;

  AppModel* model_;
  ZuvirCore::Slot slot_;
  std::optional<ZuvirCore::BubbleFace> label_;
  std::optional<LabelSpot> spot_;
};

// The inspector's picker: segments "Label", "Initials" (or "Icon"), "Name",
// "Emoji", "Text", and below them an emoji grid or a text field.
class FacePicker {
 public:
  enum class Mode { label, initials, name, emoji, text };
  static constexpr std::array<Mode, 5> allModes{Mode::label, Mode::initials, Mode::name, Mode::emoji, Mode::text};
  static std::string_view rawValue(Mode mode);
  static std::optional<Mode> fromRaw(std::string_view raw);

  // The grid: 8 fixed 28-point columns, 4 points apart.
  static constexpr int columns = 8;
  static constexpr int cell = 28;
  static constexpr int spacing = 4;

  struct Segment {
    Mode mode;
    std::string title;
    bool operator==(const Segment&) const = default;
  };
  struct EmojiCell {
    std::string emoji;
    bool selected = false;
    bool operator==(const EmojiCell&) const = default;
  };

  FacePicker(AppModel& model, ZuvirCore::Slot slot, std::optional<ZuvirCore::BubbleFace> label,
             std::optional<LabelSpot> spot);

  // Another bubble is edited now: the fields start over.
  void show(ZuvirCore::Slot slot, std::optional<ZuvirCore::BubbleFace> label, std::optional<LabelSpot> spot);
  const ZuvirCore::Slot& slot() const { return slot_; }
  const std::optional<ZuvirCore::BubbleFace>& label() const { return label_; }
  const std::optional<LabelSpot>& spot() const { return spot_; }

  std::vector<Segment> segments() const;
  Mode mode() const;
  // A segment was chosen.
  void pick(Mode mode);

  std::vector<EmojiCell> emojiGrid() const;
  void pickEmoji(const std::string& emoji);
  const std::string& emojiInput() const { return emojiInput_; }
  // The "Any emoji" field changed: its first emoji is picked and the field
  // empties; without one the typed text stays.
  void setEmojiInput(std::string input);

  const std::string& text() const { return text_; }
  // The custom-text field changed: the face follows it.
  void setText(std::string text);
  void commitText();
  // The fields as the current face has them.
  void syncText();

  bool showsUseDefault() const;
  void useDefault();

 private:
  ZuvirCore::BubbleFace currentFace() const;
  bool hasLabel() const { return label_ && spot_; }
  void choose(std::optional<ZuvirCore::BubbleFace> face);

  AppModel* model_;
  ZuvirCore::Slot slot_;
  std::optional<ZuvirCore::BubbleFace> label_;
  std::optional<LabelSpot> spot_;
  std::string text_;
  std::string emojiInput_;
};

// The picker as the QML view `FacePicker` reads it (its `picker`): `segments` [{mode,
// title}], `mode`, `emoji` [{emoji, selected}], `text`, `emojiInput` and
// `showsUseDefault`, redrawn whenever the configuration changes.
class FacePickerObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QVariantList emoji READ emoji NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString emojiInput READ emojiInput NOTIFY changed)
  Q_PROPERTY(bool showsUseDefault READ showsUseDefault NOTIFY changed)

 public:
  FacePickerObject(AppModel& model, ZuvirCore::Slot slot, std::optional<ZuvirCore::BubbleFace> label,
                   std::optional<LabelSpot> spot, QObject* parent = nullptr);
  ~FacePickerObject() override;

  FacePicker& picker() { return picker_; }
  void show(ZuvirCore::Slot slot, std::optional<ZuvirCore::BubbleFace> label, std::optional<LabelSpot> spot);

  QVariantList segments() const;
  QString mode() const { return QString::fromUtf8(FacePicker::rawValue(picker_.mode())); }
  QVariantList emoji() const;
  QString text() const { return QString::fromStdString(picker_.text()); }
  QString emojiInput() const { return QString::fromStdString(picker_.emojiInput()); }
  bool showsUseDefault() const { return picker_.showsUseDefault(); }

  Q_INVOKABLE void pick(const QString& mode);
  Q_INVOKABLE void pickEmoji(const QString& emoji);
  Q_INVOKABLE void setText(const QString& text);
  Q_INVOKABLE void setEmojiInput(const QString& input);
  Q_INVOKABLE void useDefault();

 Q_SIGNALS:
  void changed();

 private:
  FacePicker picker_;
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// The same picker as widgets, for the slot inspector: the segments in a
// row, then the emoji grid with its "Any emoji" field or the custom-text
// field, and "Use Default" while the item or folder has a face of its own.
// Follows its picker object's changes; the fields are never refilled under
// the user's typing.
class FacePickerView final : public QWidget {
 public:
  FacePickerView(AppModel& model, ZuvirCore::Slot slot, std::optional<ZuvirCore::BubbleFace> label,
                 std::optional<LabelSpot> spot, QWidget* parent = nullptr);

  FacePickerObject& object() { return object_; }
  // Another bubble or label: the fields start over. The same one: nothing.
  void edit(ZuvirCore::Slot slot, std::optional<ZuvirCore::BubbleFace> label, std::optional<LabelSpot> spot);

  const std::vector<QToolButton*>& segmentButtons() const { return segments_; }
  const std::vector<QPushButton*>& emojiButtons() const { return emoji_; }
  QLineEdit* anyEmoji() const { return anyEmoji_; }
  QLineEdit* customText() const { return text_; }
  QPushButton* useDefault() const { return useDefault_; }

 private:
  void refresh();

  FacePickerObject object_;
  QHBoxLayout* segmentRow_;
  std::vector<QToolButton*> segments_;
  QWidget* emojiBox_;
  QGridLayout* emojiGrid_;
  std::vector<QPushButton*> emoji_;
  QLineEdit* anyEmoji_;
  QLineEdit* text_;
  QPushButton* useDefault_;
};

}  // namespace QuorvelleZuvir
