#pragma once
// Questions to the user. The first button confirms. While the docked
// library panel shows, an alert is modal to that panel only (Linux has no
// sheets); otherwise it is modal to the whole program.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <memory>
#include <vector>

class QMessageBox;

namespace QuorvelleZuvir {

struct Alert {
  QString title;
  QString text;
  std::vector<QString> buttons;  // the first confirms; at least one

  bool operator==(const Alert&) const = default;
};

class Alerts {
 public:
  virtual ~Alerts() = default;
  // The index of the button chosen; 0 confirms.
  virtual int run(const Alert& alert) = 0;
};

// The real alerts, as message boxes.
class MessageBoxAlerts final : public Alerts {
 public:
  // The panel alerts attach to while it shows; without one, the docked
  // library panel while something is docked.
  void setPanel(QWidget* panel) { panel_ = panel; }
  int run(const Alert& alert) override;
  // The box `run` shows, not yet shown.
  std::unique_ptr<QMessageBox> makeBox(const Alert& alert) const;

 private:
  QPointer<QWidget> panel_;
};

// Answers from a script, for tests: records each alert and answers with the
// next scripted index (0, confirming, once the script runs out).
class ScriptedAlerts final : public Alerts {
 public:
  explicit ScriptedAlerts(std::deque<int> answers = {}) : answers_(std::move(answers)) {}
  int run(const Alert& alert) override;
  const std::vector<Alert>& shown() const { return shown_; }

 private:
  std::deque<int> answers_;
  std::vector<Alert> shown_;
};

}  // namespace QuorvelleZuvir
