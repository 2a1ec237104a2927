/*
 * Checks the ways to choose what a bubble shows: the menu, the prompt for an emoji or a text, the
 * picker and its QML view. Two stored values take part, the label kept on one slot of a page and
 * the face kept under the item's id, and the cases check which of them a choice writes or clears.
 * The fixture's withItem() puts both into a known state and has to run before label(), itemFace()
 * or stores(), because its first call builds the model. Prompts are answered from a ScriptedAlerts
 * queue, in the order in which they open.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QWidget>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/FaceChoices.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::Slot;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirFolder;
using ZuvirCore::ZuvirRef;
using Mode = FacePicker::Mode;

namespace {

const ZuvirRef page = ZuvirRef::page(0);
const Slot guitar = Slot::item("device/Guitar");
BubbleFace emojiFace(std::string e) { return BubbleFace{BubbleFace::emoji, std::move(e)}; }
BubbleFace textFace(std::string t) { return BubbleFace{BubbleFace::text, std::move(t)}; }

class FaceChoices : public ModelFixture {
 protected:
  // The item on the first bubble of the first page, under `name`, with the
  // bubble's own face `label` and the item's own face `face`.
  AppModel& withItem(std::optional<BubbleFace> label, std::optional<BubbleFace> face = std::nullopt,
                     const std::string& name = "Guitar Amp") {
    // Built on the first call and kept for later ones, so a picker made earlier in a test still
    // refers to the same model after another withItem().
    if (!model) {
      Options options;
      // The model gets a pointer to the fixture's member, which is why a test can assign a new
      // script to `alerts` later and have the model's next prompts follow it.
      options.alerts = &alerts;
      make(options);
    }
    AppModel& m = *model;
    // Name, slot, label and face are edited on a copy and stored with one setConfig(), so
    // observers never see a half-prepared item.
    ZuvirConfig next = m.config();
    next.names["device/Guitar"] = name;
    next.assign(guitar, 0, page);
    next.setLabel(label, 0, page);
    if (face) next.itemFaces["device/Guitar"] = *face;
    else next.itemFaces.erase("device/Guitar");
    m.setConfig(next);
    return m;
  }
  // How many stored changes `act` makes.
  int stores(const std::function<void()>& act) {
    int n = 0;
    // Counts setConfig-like changes, not fields: an action that sets the face and drops the label
    // together gives 1, two separate stores would give 2. The watch is declared after `n`, so it
    // is gone before the counter it refers to.
    const auto watch = model->configObservable().observe([&](const ZuvirConfig&) { ++n; });
    act();
    return n;
  }
  // Reads slot 0, the same one that LabelSpot{0, page} names in the tests.
  std::optional<BubbleFace> label() const { return model->config().slots(page)[0].face; }
  // Empty when the item has no face of its own; the default from the settings is not filled in
  // here.
  std::optional<BubbleFace> itemFace() const { return model->ownFace(guitar); }

  // Qt needs the application object before the first widget, so it is fetched while the fixture is
  // being constructed.
  QApplication& app = QuorvelleZuvirTests::app();
  ScriptedAlerts alerts;
};

// Looks through one level only and compares the whole title, the "…" included. The result refers
// into `menu`, so the menu has to be kept in a variable for as long as the entry is used.
const MenuItem& entry(const Menu& menu, const QString& title) {
  for (const auto& item : menu)
    if (item.title == title) return item;
  // Static because a reference is returned: a missing title is recorded as a failure, yet the
  // caller still gets a valid object.
  static const MenuItem none;
  ADD_FAILURE() << "no entry " << title.toStdString();
  return none;
}

}  // namespace

TEST_F(FaceChoices, MenuWithAnOwnLabelAndWithout) {
  AppModel& m = withItem(emojiFace("🎸"));
  const LabelSpot spot{0, page};
  const MenuItem menu = FaceMenu(m, guitar, label(), spot).body();
  QString emoji;
  for (const auto& e : BubbleFace::suggestedEmoji()) emoji += "    " + QString::fromStdString(e) + "\n";
  // "[x]" and "[ ]" are entries that can be checked, and a trailing "-" is a disabled one. "Use
  // Default" is disabled although a label shows, since it concerns the item's own face and there
  // is none yet.
  EXPECT_EQ(describe({menu}), "Bubble Shows\n  Label “🎸” [x]\n  ---\n  Initials [ ]\n  Full Name [ ]\n  Emoji\n" + emoji +
                                  "    ---\n    Other Emoji…\n  Custom Text…\n  ---\n  Use Default -\n");

  // "Full Name" sets the item's face and drops the label in one change.
  EXPECT_EQ(stores(entry(menu.submenu, "Full Name").action), 1);
  EXPECT_EQ(itemFace(), BubbleFace::makeName());
  EXPECT_EQ(label(), std::nullopt);

  // Without a spot (the library window): no label entry; the shown face is on.
  withItem(emojiFace("🎸"), textFace("Crunch"));
  // label() still holds 🎸 and is passed in, but without a spot it is left out, so "Initials" comes
  // first.
  const MenuItem plain = FaceMenu(m, guitar, label(), std::nullopt).body();
  EXPECT_EQ(plain.submenu.front().title, "Initials");
  EXPECT_EQ(entry(plain.submenu, "Initials").checked, false);
  // The entry is titled "Custom Text…" until the item's own face is a text, as "Crunch" is here.
  EXPECT_TRUE(entry(plain.submenu, "Edit Custom Text…").enabled);
  EXPECT_TRUE(entry(plain.submenu, "Use Default").enabled);
  // The default face shows once the item's own goes.
  EXPECT_EQ(stores(entry(plain.submenu, "Use Default").action), 1);
  EXPECT_EQ(itemFace(), std::nullopt);
  EXPECT_EQ(label(), emojiFace("🎸"));  // no spot: the bubble keeps its label
  const MenuItem fallback = FaceMenu(m, guitar, std::nullopt, std::nullopt).body();
  EXPECT_EQ(entry(fallback.submenu, "Initials").checked, true);
  EXPECT_FALSE(entry(fallback.submenu, "Use Default").enabled);

  // A suggested emoji with a spot goes through the label too.
  const MenuItem again = FaceMenu(m, guitar, label(), spot).body();
  // The suggestions open the submenu in the order of suggestedEmoji(), so index 2 means the same
  // emoji in both lists. The divider and "Other Emoji…" come after them.
  const Menu& emojiMenu = entry(again.submenu, "Emoji").submenu;
  EXPECT_EQ(stores(emojiMenu[2].action), 1);
  EXPECT_EQ(itemFace(), emojiFace(BubbleFace::suggestedEmoji()[2]));
  EXPECT_EQ(label(), std::nullopt);

  // A folder's first toggle, and label titles of the other kinds.
  ZuvirConfig next = m.config();
  const ZuvirFolder folder{UUID::random(), "Drums", {}, std::nullopt, std::nullopt};
  next.folders.push_back(folder);
  m.setConfig(next);
  EXPECT_EQ(FaceMenu(m, Slot::folder(folder.id), std::nullopt, std::nullopt).body().submenu.front().title,
            "Folder Icon");
  // The title follows the label passed in, not the stored one, which was dropped above; that lets
  // the other kinds be tried without storing them.
  EXPECT_EQ(FaceMenu(m, guitar, BubbleFace::makeName(), spot).body().submenu.front().title, "Label “Full Name”");
  EXPECT_EQ(FaceMenu(m, guitar, BubbleFace::makeInitials(), spot).body().submenu.front().title, "Label “Initials”");
}

TEST_F(FaceChoices, MenuPromptsForOtherEmojiAndText) {
  AppModel& m = withItem(BubbleFace::makeName());
  const LabelSpot spot{0, page};
  // The first list holds the buttons pressed, 0 for OK and 1 for Cancel, the second the typed
  // texts. So "x🎹y" is confirmed, "Keys" is thrown away by the cancel, and the blank text is
  // confirmed.
  alerts = ScriptedAlerts({0, 1, 0}, {"x🎹y", "Keys", "   \n"});

  const MenuItem menu = FaceMenu(m, guitar, label(), spot).body();
  entry(entry(menu.submenu, "Emoji").submenu, "Other Emoji…").action();
  EXPECT_EQ(itemFace(), emojiFace("🎹"));
  EXPECT_EQ(label(), std::nullopt);
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].title, "Choose an Emoji");

  // Cancelled: nothing changes.
  const MenuItem later = FaceMenu(m, guitar, std::nullopt, std::nullopt).body();
  entry(later.submenu, "Custom Text…").action();
  EXPECT_EQ(itemFace(), emojiFace("🎹"));
  // An empty text confirmed: back to the default.
  entry(later.submenu, "Custom Text…").action();
  // Spaces and a line break count as empty, so the item's own face is removed instead of a blank
  // text being stored.
  EXPECT_EQ(itemFace(), std::nullopt);
  EXPECT_EQ(alerts.shown().back().title, "Text for This Bubble");
  EXPECT_EQ(alerts.shown().back().text, "Up to 40 characters. It wraps to fit inside the bubble.");
}

TEST_F(FaceChoices, PromptFieldByCurrentFace) {
  AppModel& m = withItem(std::nullopt);
  struct Case {
    std::optional<BubbleFace> face;
    QString emojiField, textField;
  };
  // The emoji field is filled only from an emoji face. The text field takes the text of a text
  // face and otherwise the item's title, so it has something to edit even for 🔔.
  const Case cases[] = {
      {textFace("Crunch"), "", "Crunch"},
      {emojiFace("🔔"), "🔔", "Guitar Amp"},
      {BubbleFace::makeInitials(), "", "Guitar Amp"},
      {BubbleFace::makeName(), "", "Guitar Amp"},
      {std::nullopt, "", "Guitar Amp"},  // the settings' default, initials
  };
  for (const auto& c : cases) {
    withItem(std::nullopt, c.face);
    // The flag selects the emoji form when true and the text form when false; the second value of
    // AlertField is the placeholder.
    EXPECT_EQ(FacePrompt::form(m, guitar, true).second, (AlertField{c.emojiField, "🔥"}));
    EXPECT_EQ(FacePrompt::form(m, guitar, false).second, (AlertField{c.textField, "Vocal Chain"}));
  }
  EXPECT_EQ(FacePrompt::form(m, guitar, true).first.buttons, (std::vector<QString>{"OK", "Cancel"}));

  // A typed text is applied as a face; a text without an emoji is no emoji.
  alerts = ScriptedAlerts({0, 0}, {"  Lead\nTone  ", "plain"});
  FacePrompt::ask(m, guitar, false, std::nullopt);
  EXPECT_EQ(itemFace(), textFace("Lead Tone"));
  FacePrompt::ask(m, guitar, true, std::nullopt);
  EXPECT_EQ(itemFace(), textFace("Lead Tone"));
}

TEST_F(FaceChoices, PromptBoxHoldsItsFieldAndTheDockedPanel) {
  const Alert alert{"Choose an Emoji", "Type or paste one emoji.", {"OK", "Cancel"}};
  const AlertField field{"🔔", "🔥"};
  MessageBoxAlerts boxes;
  auto box = boxes.makeBox(alert, &field);
  auto* edit = box->findChild<QLineEdit*>("alertField");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text(), "🔔");
  EXPECT_EQ(edit->placeholderText(), "🔥");
  EXPECT_EQ(edit->size(), QSize(260, 24));
  // Focus given to the box lands in the field, so typing can start at once, and Return presses the
  // default button, OK.
  EXPECT_EQ(box->focusProxy(), edit);
  EXPECT_EQ(box->defaultButton()->text(), "OK");
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);

  QWidget panel;
  panel.show();
  boxes.setPanel(&panel);
  // Without a panel the box blocks the whole application; with a visible one set, it blocks only
  // the windows it belongs to.
  EXPECT_EQ(boxes.makeBox(alert, &field)->windowModality(), Qt::WindowModal);
  panel.hide();
}

TEST_F(FaceChoices, PickerSegmentsAndModes) {
  AppModel& m = withItem(emojiFace("🎸"), emojiFace("🔔"));
  const LabelSpot spot{0, page};
  FacePicker picker(m, guitar, label(), spot);
  std::vector<std::string> titles;
  for (const auto& s : picker.segments()) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Label", "Initials", "Name", "Emoji", "Text"}));
  EXPECT_EQ(picker.mode(), Mode::label);
  EXPECT_EQ(stores([&] { picker.pick(Mode::label); }), 0);

  // The selected Emoji segment with a label only drops the label.
  EXPECT_EQ(stores([&] { picker.pick(Mode::emoji); }), 1);
  EXPECT_EQ(label(), std::nullopt);
  EXPECT_EQ(itemFace(), emojiFace("🔔"));
  // The picker was given its label as a value, so show() hands it the present one, now empty.
  picker.show(guitar, label(), spot);
  EXPECT_EQ(picker.mode(), Mode::emoji);
  EXPECT_EQ(stores([&] { picker.pick(Mode::emoji); }), 0);  // no label: nothing
  std::vector<std::string> selected;
  for (const auto& c : picker.emojiGrid())
    if (c.selected) selected.push_back(c.emoji);
  EXPECT_EQ(selected, std::vector<std::string>{"🔔"});
  EXPECT_EQ(picker.emojiGrid().size(), 24u);

  // The same for Text, whose field takes the face's text.
  withItem(emojiFace("🎸"), textFace("Crunch"));
  picker.show(guitar, label(), spot);
  EXPECT_EQ(picker.text(), "Crunch");
  // Empties the field to prove that pick() refills it from the face; the one store counted on the
  // next line is the dropped label.
  picker.setText("");  // only the segment chooses while the label shows
  EXPECT_EQ(stores([&] { picker.pick(Mode::text); }), 1);
  EXPECT_EQ(picker.text(), "Crunch");
  EXPECT_EQ(label(), std::nullopt);
  EXPECT_EQ(itemFace(), textFace("Crunch"));
  picker.show(guitar, label(), spot);
  EXPECT_EQ(stores([&] { picker.pick(Mode::text); }), 0);

  // Initials and Name; a folder's first segment is "Icon".
  picker.pick(Mode::name);
  EXPECT_EQ(itemFace(), BubbleFace::makeName());
  EXPECT_EQ(picker.mode(), Mode::name);
  EXPECT_TRUE(picker.showsUseDefault());
  picker.useDefault();
  EXPECT_EQ(itemFace(), std::nullopt);
  EXPECT_FALSE(picker.showsUseDefault());
  EXPECT_EQ(picker.mode(), Mode::initials);  // the settings' default
  ZuvirConfig next = m.config();
  const ZuvirFolder folder{UUID::random(), "Drums", {}, std::nullopt, std::nullopt};
  next.folders.push_back(folder);
  m.setConfig(next);
  EXPECT_EQ(FacePicker(m, Slot::folder(folder.id), std::nullopt, std::nullopt).segments()[0].title, "Icon");

  // The raw strings are what QML passes to pick() and reads from mode(), so they have to survive
  // the round trip. Matching is case-sensitive: "label" is a mode, "Label" is not.
  for (const Mode mode : FacePicker::allModes) EXPECT_EQ(FacePicker::fromRaw(FacePicker::rawValue(mode)), mode);
  EXPECT_EQ(FacePicker::rawValue(Mode::initials), "initials");
  EXPECT_EQ(FacePicker::fromRaw("Label"), std::nullopt);
}

TEST_F(FaceChoices, PickerTextAndEmojiFields) {
  const std::string longName = "Forty-five characters of a very long amp name";
  // Guards the premise of the test: the name must be longer than the 40 characters a text may
  // have. It is plain ASCII, so substr() cuts by character here.
  ASSERT_EQ(longName.size(), 45u);
  AppModel& m = withItem(std::nullopt, std::nullopt, longName);
  FacePicker picker(m, guitar, std::nullopt, std::nullopt);
  picker.pick(Mode::text);
  EXPECT_EQ(picker.text(), longName.substr(0, 40));
  EXPECT_EQ(itemFace(), textFace(longName.substr(0, 40)));

  // Every change of the field commits; an empty field changes nothing, nor
  // does a text equal to the face.
  EXPECT_EQ(stores([&] { picker.setText(""); }), 0);
  EXPECT_EQ(itemFace(), textFace(longName.substr(0, 40)));
  picker.setText("Pa");
  picker.setText("Pads ");
  EXPECT_EQ(itemFace(), textFace("Pads"));
  // The face is stored trimmed while the field keeps the trailing space; otherwise a second word
  // could not be typed. Going back to "Pads" equals the stored face and stores nothing.
  EXPECT_EQ(picker.text(), "Pads ");
  EXPECT_EQ(stores([&] { picker.setText("Pads"); }), 0);

  // A title that makes no text gives the name face.
  withItem(std::nullopt, std::nullopt, " \t ");
  picker.show(guitar, std::nullopt, std::nullopt);
  EXPECT_EQ(picker.text(), "");
  picker.pick(Mode::text);
  EXPECT_EQ(itemFace(), BubbleFace::makeName());

  // The "Any emoji" field: a letter stays, a pasted emoji is picked.
  picker.pick(Mode::emoji);
  // Coming from the name face there is no emoji to keep, so the segment starts with the first
  // suggestion.
  EXPECT_EQ(itemFace(), emojiFace(BubbleFace::suggestedEmoji().front()));
  EXPECT_EQ(stores([&] { picker.setEmojiInput("a"); }), 0);
  EXPECT_EQ(picker.emojiInput(), "a");
  // The emoji is taken out from between the letters and the field is cleared, ready for the next
  // one; "a" alone had to stay because nothing was picked.
  picker.setEmojiInput("a🎸b");
  EXPECT_EQ(itemFace(), emojiFace("🎸"));
  EXPECT_EQ(picker.emojiInput(), "");
  picker.pickEmoji("🚀");
  EXPECT_EQ(itemFace(), emojiFace("🚀"));
}

TEST_F(FaceChoices, QmlPickerFollowsTheModel) {
  AppModel& m = withItem(emojiFace("🎸"), emojiFace("🔔"));
  // Declared before the engine and the root item, so it is destroyed after the QML that refers to
  // it.
  FacePickerObject object(m, guitar, label(), LabelSpot{0, page});
  QQmlEngine engine;
  prepareEngine(engine);
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport QuorvelleZuvir\nFacePicker {}", QUrl("inline.qml"));
  // The picker is set as part of creation, so bindings find it when the component completes. The
  // created object belongs to the caller, hence the unique_ptr.
  std::unique_ptr<QObject> root(component.createWithInitialProperties({{"picker", QVariant::fromValue<QObject*>(&object)}}));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* grid = root->findChild<QQuickItem*>("emojiGrid");
  ASSERT_TRUE(grid);
  EXPECT_EQ(object.mode(), "label");
  EXPECT_FALSE(grid->isVisible());

  // Choosing the Emoji segment drops the label: the picker is about the
  // item's face from then on.
  object.pick("emoji");
  EXPECT_EQ(label(), std::nullopt);
  EXPECT_EQ(object.mode(), "emoji");
  // Five segments become four: the "Label" one exists only while there is a label to show.
  EXPECT_EQ(object.segments().size(), 4);
  EXPECT_TRUE(grid->isVisible());
  object.setEmojiInput("🎺");
  EXPECT_EQ(itemFace(), emojiFace("🎺"));
  EXPECT_EQ(object.emojiInput(), "");
}
