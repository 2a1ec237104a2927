// Stand-ins for the editor's folder header row and inspector column until
// those views are built: an empty row and an empty column.

#include <QWidget>

#include "QuorvelleZuvir/ZuvirEditorView.hpp"

namespace QuorvelleZuvir {

QWidget* makeEditorFolderHeader(ZuvirEditorView&, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("folderHeaderPlaceholder"));
  return row;
}

QWidget* makeEditorInspector(ZuvirEditorView&, QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setObjectName(QStringLiteral("inspectorPlaceholder"));
  return column;
}

}  // namespace QuorvelleZuvir
