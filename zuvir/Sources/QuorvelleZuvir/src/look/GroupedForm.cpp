/*
 * Builds scrolling forms out of titled sections, each a drawn card holding rows with thin lines
 * between them. Labelled rows and captions both end in the addRow that takes a single widget,
 * which puts in the line and makes the row a child of the card. Header and footer sit outside the
 * card, in the section's outer column.
 */
#include "QuorvelleZuvir/GroupedForm.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

namespace {

constexpr int cardRadius = 8;

// The card under a section's rows: drawn, not styled, so the controls on it
// keep their own look.
class Card final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A one-pixel pen is centred on the path, so the path is moved in by half a pixel. On a card
    // 100 wide it runs from 0.5 to 99.5 and the stroke covers 0 to 100; without this the outer
    // half would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
    p.fillPath(path, QColor::fromRgb(Greys::surface));
    p.setPen(QPen(QColor::fromRgb(Greys::line), 1));
    p.drawPath(path);
  }
};

}  // namespace

QWidget* formLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(Greys::line));
  line->setPalette(palette);
  return line;
}

QLabel* formCaption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(QuorvelleZuvir::font(TextStyle::caption));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  setTextColor(*label, Greys::secondary);
  return label;
}

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(6);
  if (!header.isEmpty()) {
    header_ = new QLabel(header, this);
    QFont f = QuorvelleZuvir::font(TextStyle::callout);
    f.setWeight(QFont::DemiBold);
    header_->setFont(f);
    header_->setContentsMargins(10, 0, 10, 0);
    setTextColor(*header_, Greys::secondary);
    outer_->addWidget(header_);
  }
  card_ = new Card(this);
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(12, 8, 12, 8);
  rows_->setSpacing(8);
  outer_->addWidget(card_);
}

QWidget* FormSection::addRow(QWidget* row) {
  // The line goes before each row but the first, so none is left hanging at the card's top or
  // bottom.
  if (rows_->count() > 0) rows_->addWidget(formLine(card_));
  row->setParent(card_);
  rows_->addWidget(row);
  return row;
}

QWidget* FormSection::addRow(const QString& label, QWidget* control) {
  // Created without a parent; the addRow at the end gives it to the card.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  // A label with a buddy reads "&" as a shortcut mark.
  auto* title = new QLabel(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")), row);
  title->setBuddy(control);
  line->addWidget(title);
  // A control that grows takes the room itself.
  if (!(control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)) line->addStretch(1);
  control->setParent(row);
  line->addWidget(control);
  // A name the caller has set is kept. The fallback is the label as given, without the doubled
  // "&".
  if (control->accessibleName().isEmpty()) control->setAccessibleName(label);
  return addRow(row);
}

QLabel* FormSection::addCaption(const QString& text) {
  auto* caption = formCaption(text);
  addRow(caption);
  return caption;
}

void FormSection::setFooter(QWidget* footer) {
  footer->setParent(this);
  footer->setContentsMargins(10, 0, 10, 0);
  outer_->addWidget(footer);
}

GroupedForm::GroupedForm(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The window's background shows through.
  viewport()->setAutoFillBackground(false);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  sections_ = new QVBoxLayout(body);
  sections_->setContentsMargins(20, 16, 20, 20);
  sections_->setSpacing(18);
  // The stretch takes the spare height and keeps the sections at the top.
  sections_->addStretch(1);
  setWidget(body);
}

FormSection* GroupedForm::addSection(const QString& header) {
  auto* section = new FormSection(header, widget());
  // Inserted just before the stretch, which must stay last: with only the stretch the count is 1
  // and the section goes to index 0, the next one to index 1.
  sections_->insertWidget(sections_->count() - 1, section);
  return section;
}

}  // namespace QuorvelleZuvir
