// Stand-ins for the editor's page bar, Smart Fill menu and bubble menu
// until those views are built: an empty row, nothing in the toolbar and no
// bubble menu.

#include <QWidget>

#include "QuorvelleZuvir/ZuvirEditorView.hpp"

namespace QuorvelleZuvir {

QWidget* makeEditorPageBar(ZuvirEditorView&, QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("pageBarPlaceholder"));
  return bar;
}

QWidget* makeEditorSmartFill(ZuvirEditorView&, QWidget* parent) {
  auto* menu = new QWidget(parent);
  menu->setObjectName(QStringLiteral("smartFillPlaceholder"));
  menu->setFixedSize(0, 0);
  return menu;
}

Menu editorBubbleMenu(ZuvirEditorView&, int) { return {}; }

}  // namespace QuorvelleZuvir
