// The editor's inspector column and its folder header row, made for the
// editor they sit in.

#include "QuorvelleZuvir/SlotInspector.hpp"
#include "QuorvelleZuvir/ZuvirEditorView.hpp"

namespace QuorvelleZuvir {

QWidget* makeEditorFolderHeader(ZuvirEditorView& editor, QWidget* parent) {
  return new FolderHeader(editor.model(), editor.nav(), parent);
}

QWidget* makeEditorInspector(ZuvirEditorView& editor, QWidget* parent) {
  // "Slot Options" opens the bubble's own menu.
  return new EditorInspector(editor.model(), editor.nav(),
                             {[&editor](int index) { return editorBubbleMenu(editor, index); }}, parent);
}

}  // namespace QuorvelleZuvir
