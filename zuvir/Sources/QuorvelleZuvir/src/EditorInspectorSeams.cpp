// The editor's folder header row (a stand-in: an empty row) and the
// inspector column's page part: the page inspector while a page shows,
// then "Library" and how items get onto the wheel.

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/PageViews.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/ZuvirEditorView.hpp"

namespace QuorvelleZuvir {

namespace {

class PagePart final : public QWidget {
 public:
  PagePart(ZuvirEditorView& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(12);
    page_ = new PageInspector(editor.model(), editor.nav().editorRef.get().pageIndex, this);
    column->addWidget(page_);
    auto* title = new QLabel(QStringLiteral("Library"), this);
    title->setFont(QuorvelleZuvir::font(TextStyle::headline));
    setTextColor(*title, Greys::primary);
    column->addWidget(title);
    auto* hint = new QLabel(
        QStringLiteral("Drag items onto the wheel. Or select a bubble first and double-click an item."), this);
    hint->setFont(QuorvelleZuvir::font(TextStyle::caption));
    hint->setWordWrap(true);
    setTextColor(*hint, Greys::secondary);
    column->addWidget(hint);
    column->addStretch(1);
    LibraryNav& nav = editor.nav();
    watches_.push_back(
        nav.editorRef.observe([this](const ZuvirCore::ZuvirRef& ref) { page_->setPage(ref.pageIndex); }));
    watches_.push_back(nav.observeEditorFolder([this](const auto&) { follow(); }));
    watches_.push_back(editor.model().configPart(ZuvirCore::ConfigPart::folders).observe([this] { follow(); }));
    follow();
  }

 private:
  // Folder wheels have no page part. Decided on the next turn of the loop,
  // once the editor has taken in the wheel it shows.
  void follow() {
    QTimer::singleShot(0, this, [this] { page_->setVisible(!editor_.logic().folder()); });
  }

  ZuvirEditorView& editor_;
  PageInspector* page_;
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace

QWidget* makeEditorFolderHeader(ZuvirEditorView&, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("folderHeaderPlaceholder"));
  return row;
}

QWidget* makeEditorInspector(ZuvirEditorView& editor, QWidget* parent) { return new PagePart(editor, parent); }

}  // namespace QuorvelleZuvir
