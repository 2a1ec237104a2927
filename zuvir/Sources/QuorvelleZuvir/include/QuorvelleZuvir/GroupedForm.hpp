#pragma once
// The settings window's form style: sections of rows on rounded cards over
// the window's own dark background, each with an optional header above and
// footer below, scrolling as a whole. Rows are a label with its control at
// the trailing end, or a view across the card; captions are small
// secondary text that wraps. Main thread only.

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

namespace QuorvelleZuvir {

// A line of the separator grey, one point tall.
QWidget* formLine(QWidget* parent = nullptr);

// Small secondary text, wrapping to as many lines as it needs.
QLabel* formCaption(const QString& text, QWidget* parent = nullptr);

class FormSection final : public QWidget {
 public:
  explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

  // A view across the card.
  QWidget* addRow(QWidget* row);
  // A label at the leading end, the control at the trailing end.
  QWidget* addRow(const QString& label, QWidget* control);
  QLabel* addCaption(const QString& text);
  // Under the card.
  void setFooter(QWidget* footer);

  QLabel* header() const { return header_; }

 private:
  QLabel* header_ = nullptr;
  QWidget* card_;
  QVBoxLayout* rows_;
  QVBoxLayout* outer_;
};

class GroupedForm final : public QScrollArea {
 public:
  explicit GroupedForm(QWidget* parent = nullptr);
  FormSection* addSection(const QString& header = {});

 private:
  QVBoxLayout* sections_;
};

}  // namespace QuorvelleZuvir
