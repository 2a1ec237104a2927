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

// A one-line text field under an alert's texts, 260 × 24 points, holding the
// keyboard focus when the alert shows.
struct AlertField {
  QString text;
  QString placeholder;

  bool operator==(const AlertField&) const = default;
};

struct AlertAnswer {
  int button = 0;  // 0 confirms
  QString text;    // the field's contents
};

class Alerts {
 public:
  virtual ~Alerts() = default;
  // The index of the button chosen; 0 confirms.
  virtual int run(const Alert& alert) = 0;
  // The alert with a text field: the button chosen and what the field held.
  virtual AlertAnswer ask(const Alert& alert, const AlertField& field) = 0;
};

// The real alerts, as message boxes.
class MessageBoxAlerts final : public Alerts {
 public:
  // The panel alerts attach to while it shows; without one, the docked
  // library panel while something is docked.
  void setPanel(QWidget* panel) { panel_ = panel; }
  int run(const Alert& alert) override;
  AlertAnswer ask(const Alert& alert, const AlertField& field) override;
  // The box `run` (or, with a field, `ask`) shows, not yet shown; the field
  // is the box's child named "alertField".
  std::unique_ptr<QMessageBox> makeBox(const Alert& alert, const AlertField* field = nullptr) const;

 private:
  QPointer<QWidget> panel_;
};

// Answers from a script, for tests: records each alert and answers with the
// next scripted index (0, confirming, once the script runs out).
// An alert with a field answers with the next scripted text, or with the
// field as it was shown once those run out.
class ScriptedAlerts final : public Alerts {
 public:
  explicit ScriptedAlerts(std::deque<int> answers = {}, std::deque<QString> typed = {})
      : answers_(std::move(answers)), typed_(std::move(typed)) {}
  int run(const Alert& alert) override;
  AlertAnswer ask(const Alert& alert, const AlertField& field) override;
  const std::vector<Alert>& shown() const { return shown_; }
  // The fields of the alerts that had one, in order.
  const std::vector<AlertField>& fields() const { return fields_; }

 private:
  std::deque<int> answers_;
  std::deque<QString> typed_;
  std::vector<Alert> shown_;
  std::vector<AlertField> fields_;
};

}  // namespace QuorvelleZuvir
