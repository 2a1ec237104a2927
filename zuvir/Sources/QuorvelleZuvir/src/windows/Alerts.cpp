#include "QuorvelleZuvir/Alerts.hpp"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "QuorvelleZuvir/Dock.hpp"

namespace QuorvelleZuvir {

namespace {

// Puts the field between the texts and the buttons: the box's grid keeps its
// buttons in its last row, so they move one row down.
void addField(QMessageBox& box, const AlertField& field) {
  auto* edit = new QLineEdit(field.text, &box);
  edit->setObjectName("alertField");
  edit->setPlaceholderText(field.placeholder);
  edit->setFixedSize(260, 24);
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* buttons = box.findChild<QDialogButtonBox*>();
  if (!grid || !buttons) {
    box.layout()->addWidget(edit);
    return;
  }
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rows, &columns);
  grid->removeWidget(buttons);
  grid->addWidget(edit, row, column, 1, columns, Qt::AlignLeft);
  grid->addWidget(buttons, row + 1, column, rows, columns);
  box.setFocusProxy(edit);
}

}  // namespace

std::unique_ptr<QMessageBox> MessageBoxAlerts::makeBox(const Alert& alert, const AlertField* field) const {
  QWidget* panel = panel_;
  if (!panel) {
    const auto& dock = DockController::shared();
    if (dock.showing) panel = dock.panel;
  }
  const bool onPanel = panel && panel->isVisible();
  auto box = std::make_unique<QMessageBox>(onPanel ? panel : nullptr);
  box->setWindowModality(onPanel ? Qt::WindowModal : Qt::ApplicationModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(alert.title);
  box->setInformativeText(alert.text);
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    QPushButton* b = box->addButton(alert.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    b->setProperty("alertIndex", static_cast<int>(i));
    if (i == 0) box->setDefaultButton(b);
    // Escape picks the last button, which is the cancelling one when there are several.
    if (i + 1 == alert.buttons.size() && i > 0) box->setEscapeButton(b);
  }
  if (field) {
    box->setIcon(QMessageBox::Question);
    addField(*box, *field);
  }
  return box;
}

int MessageBoxAlerts::run(const Alert& alert) {
  // The panel owns a box shown on it and may go while the box runs: that
  // counts as the last (cancelling) button.
  const QPointer<QMessageBox> box = makeBox(alert).release();
  box->exec();
  if (!box) return static_cast<int>(alert.buttons.size()) - 1;
  const auto* clicked = box->clickedButton();
  const int index = clicked ? clicked->property("alertIndex").toInt() : static_cast<int>(alert.buttons.size()) - 1;
  delete box.data();
  return index;
}

AlertAnswer MessageBoxAlerts::ask(const Alert& alert, const AlertField& field) {
  const QPointer<QMessageBox> box = makeBox(alert, &field).release();
  auto* edit = box->findChild<QLineEdit*>("alertField");
  // The box gives the focus to its default button as it shows; the field
  // takes it back once the box is up.
  QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
  box->exec();
  const int cancel = static_cast<int>(alert.buttons.size()) - 1;
  if (!box) return {cancel, {}};
  const auto* clicked = box->clickedButton();
  AlertAnswer answer{clicked ? clicked->property("alertIndex").toInt() : cancel, edit->text()};
  delete box.data();
  return answer;
}

AlertAnswer ScriptedAlerts::ask(const Alert& alert, const AlertField& field) {
  fields_.push_back(field);
  const int button = run(alert);
  QString text = field.text;
  if (!typed_.empty()) {
    text = typed_.front();
    typed_.pop_front();
  }
  return {button, text};
}

int ScriptedAlerts::run(const Alert& alert) {
  shown_.push_back(alert);
  if (answers_.empty()) return 0;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace QuorvelleZuvir
