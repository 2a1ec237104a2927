#include "QuorvelleZuvir/Alerts.hpp"

#include <QMessageBox>
#include <QPushButton>

#include "QuorvelleZuvir/Dock.hpp"

namespace QuorvelleZuvir {

std::unique_ptr<QMessageBox> MessageBoxAlerts::makeBox(const Alert& alert) const {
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

int ScriptedAlerts::run(const Alert& alert) {
  shown_.push_back(alert);
  if (answers_.empty()) return 0;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace QuorvelleZuvir
