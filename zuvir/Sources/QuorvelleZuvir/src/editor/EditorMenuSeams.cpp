// The editor's page bar, Smart Fill menu and bubble menu, in the places the
// editor keeps for them.

#include "QuorvelleZuvir/BubbleMenu.hpp"
#include "QuorvelleZuvir/PageViews.hpp"
#include "QuorvelleZuvir/ZuvirEditorView.hpp"

namespace QuorvelleZuvir {

QWidget* makeEditorPageBar(ZuvirEditorView& editor, QWidget* parent) {
  auto* bar = new PageBar(editor.model(), editor.nav(), parent);
  if (parent) bar->follow(*parent);
  return bar;
}

QWidget* makeEditorSmartFill(ZuvirEditorView& editor, QWidget* parent) {
  return new SmartFillButton(editor.model(), editor.nav(), parent);
}

BubbleMenu bubbleMenu(ZuvirEditorView& editor) {
  EditorWheelLogic& logic = editor.logic();
  return BubbleMenu{editor.model(), editor.nav(),         logic.entries(),
                    logic.folder(), logic.movableCount(), [&logic](int home, int by) { logic.step(home, by); }};
}

Menu editorBubbleMenu(ZuvirEditorView& editor, int home) { return bubbleMenu(editor).slotMenu(home); }

}  // namespace QuorvelleZuvir
