#include "QuorvelleZuvir/About.hpp"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVBoxLayout>

#include "QuorvelleZuvir/BrandAssets.hpp"
#include "QuorvelleZuvir/ProductMark.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

namespace {

constexpr QRgb sheetGrey = 0xFF1B1B1B;
constexpr QRgb tint = 0xFF6E7BFF;

QFont sized(TextStyle style, double points, QFont::Weight weight) {
  QFont f = font(style);
  f.setPointSizeF(points);
  f.setWeight(weight);
  return f;
}

QLabel* label(const QString& text, const QFont& f, QRgb colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(f);
  setTextColor(*l, colour);
  return l;
}

void fill(QWidget& widget, QRgb colour) {
  widget.setAutoFillBackground(true);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(colour));
  widget.setPalette(palette);
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  fill(*line, Greys::line);
  return line;
}

bool horizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& line) {
  qsizetype start = 0, end = line.size();
  while (start < end && horizontalSpace(line[start])) ++start;
  while (end > start && horizontalSpace(line[end - 1])) --end;
  return line.mid(start, end - start);
}

bool newline(QChar c) {
  return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
         c == QChar(0x2029);
}

// A backslash before whatever at the line's start would make the Markdown
// reader see a block (a heading, quote, list, rule or fence), so that only
// inline syntax is read.
QString escapeBlockMarker(const QString& text) {
  if (text.isEmpty()) return text;
  const QChar first = text[0];
  if (first == u'#' || first == u'>' || text.startsWith(QStringLiteral("```")) ||
      text.startsWith(QStringLiteral("~~~")))
    return u'\\' + text;
  if (first == u'-' || first == u'+' || first == u'*' || first == u'_' || first == u'=') {
    const bool spaced = text.size() == 1 || text[1] == u' ' || text[1] == u'\t';
    bool onlyMarks = true;
    for (const QChar c : text)
      if (c != first && c != u' ' && c != u'\t') onlyMarks = false;
    if (spaced || onlyMarks) return u'\\' + text;
    return text;
  }
  qsizetype digits = 0;
  while (digits < text.size() && text[digits].isDigit()) ++digits;
  if (digits > 0 && digits < text.size() && (text[digits] == u'.' || text[digits] == u')'))
    return text.left(digits) + u'\\' + text.mid(digits);
  return text;
}

}  // namespace

// --- Markdown -----------------------------------------------------------------------

std::vector<MarkdownBlocks::Block> MarkdownBlocks::blocks(const QString& markdown) {
  std::vector<Block> out;
  QStringList pending;
  const auto flush = [&] {
    if (pending.isEmpty()) return;
    out.push_back(Block::paragraph(pending.join(u' ')));
    pending.clear();
  };
  qsizetype start = 0;
  for (qsizetype i = 0; i <= markdown.size(); ++i) {
    if (i < markdown.size() && !newline(markdown[i])) continue;
    const QString line = trimmed(markdown.mid(start, i - start));
    start = i + 1;
    if (line.isEmpty()) {
      flush();
    } else if (line.startsWith(QStringLiteral("<!--"))) {
      // A comment line; what stays pending stays.
    } else if (line == QStringLiteral("---") || line == QStringLiteral("***")) {
      flush();
      out.push_back(Block::rule());
    } else if (line.startsWith(u'#')) {
      flush();
      qsizetype level = 0;
      while (level < line.size() && line[level] == u'#') ++level;
      out.push_back(Block::heading(static_cast<int>(level), trimmed(line.mid(level))));
    } else if (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("* "))) {
      flush();
      out.push_back(Block::bullet(line.mid(2)));
    } else {
      pending.append(line);
    }
  }
  flush();
  return out;
}

QString MarkdownBlocks::inlineText(const QString& text) {
  QTextDocument document;
  document.setMarkdown(escapeBlockMarker(text),
                       QTextDocument::MarkdownFeatures(QTextDocument::MarkdownNoHTML));
  const QTextBlock block = document.firstBlock();
  const bool onePlainParagraph = document.blockCount() == 1 && block.isValid() && !block.textList() &&
                                 block.blockFormat().headingLevel() == 0;
  if (!onePlainParagraph) return text.toHtmlEscaped();
  QString html;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    const QTextCharFormat format = fragment.charFormat();
    QString piece = fragment.text().toHtmlEscaped();
    if (format.fontFixedPitch()) piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
    if (format.fontWeight() >= QFont::DemiBold) piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
    if (format.fontItalic()) piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
    if (format.fontStrikeOut()) piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
    if (format.isAnchor() && !format.anchorHref().isEmpty())
      piece = QStringLiteral("<a href=\"%1\" style=\"color:#6E7BFF\">%2</a>")
                  .arg(format.anchorHref().toHtmlEscaped(), piece);
    html += piece;
  }
  return html;
}

MarkdownBlocks::MarkdownBlocks(const QString& markdown, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  const auto text = [this](const QString& line, const QFont& f) {
    auto* l = label(inlineText(line), f, Greys::primary, this);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    l->setOpenExternalLinks(true);
    return l;
  };
  for (const Block& block : blocks(markdown)) {
    switch (block.kind) {
      case Block::Kind::heading: {
        const bool top = block.level == 1;
        QLabel* l = text(block.text, top ? sized(TextStyle::title3, 15, QFont::DemiBold) : QuorvelleZuvir::font(TextStyle::headline));
        if (!top) l->setContentsMargins(0, 4, 0, 0);
        column->addWidget(l);
        break;
      }
      case Block::Kind::bullet: {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(label(QStringLiteral("•"), QuorvelleZuvir::font(TextStyle::callout), Greys::secondary, this), 0, Qt::AlignTop);
        row->addWidget(text(block.text, QuorvelleZuvir::font(TextStyle::callout)), 1);
        column->addLayout(row);
        break;
      }
      case Block::Kind::paragraph:
        column->addWidget(text(block.text, QuorvelleZuvir::font(TextStyle::callout)));
        break;
      case Block::Kind::rule:
        column->addWidget(divider(this));
        break;
    }
  }
  column->addStretch(1);
}

// --- plain text ------------------------------------------------------------------------

PlainTextView::PlainTextView(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, QColor::fromRgb(Greys::primary));
  setPalette(palette);
  document()->setDocumentMargin(20);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(QuorvelleZuvir::font(TextStyle::caption).pointSizeF() + 1);
  mono.setWeight(QFont::Normal);
  setFont(mono);
  setText(text);
}

void PlainTextView::setText(const QString& text) {
  if (toPlainText() == text) return;
  setPlainText(text);
}

// --- the sheet -------------------------------------------------------------------------

LegalSheet::LegalSheet(const QString& title, std::optional<QString> markdown, std::optional<QString> plainText,
                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setFixedSize(560, 520);
  fill(*this, sheetGrey);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 16, 16, 16);
  header->addWidget(label(title, QuorvelleZuvir::font(TextStyle::headline), Greys::primary, this));
  header->addStretch(1);
  column->addLayout(header);
  column->addWidget(divider(this));

  if (plainText) {
    auto* view = new PlainTextView(*plainText, this);
    fill(*view, Greys::deep);
    content_ = view;
  } else if (markdown) {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* holder = new QWidget;
    fill(*holder, Greys::deep);
    auto* inset = new QVBoxLayout(holder);
    inset->setContentsMargins(20, 20, 20, 20);
    inset->addWidget(new MarkdownBlocks(*markdown, holder));
    scroll->setWidget(holder);
    content_ = scroll;
  } else {
    auto* unavailable = new QWidget(this);
    fill(*unavailable, Greys::deep);
    auto* middle = new QVBoxLayout(unavailable);
    middle->addStretch(1);
    auto* symbol = new QLabel(unavailable);
    symbol->setPixmap(symbolIcon("doc.text", QColor::fromRgb(Greys::secondary), 40).pixmap(40, 40));
    middle->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* note = label(QString::fromUtf8(missing), sized(TextStyle::title3, 17, QFont::DemiBold), Greys::primary,
                       unavailable);
    note->setObjectName(QStringLiteral("missing"));
    middle->addWidget(note, 0, Qt::AlignHCenter);
    middle->addStretch(1);
    content_ = unavailable;
  }
  column->addWidget(content_, 1);
  column->addWidget(divider(this));

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(12, 12, 12, 12);
  footer->addStretch(1);
  done_ = new QPushButton(QStringLiteral("Done"), this);
  done_->setDefault(true);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  footer->addWidget(done_);
  column->addLayout(footer);
}

// --- the window's content ----------------------------------------------------------------

std::string_view AboutView::LegalDocument::title() const {
  switch (value) {
    case license: return "License";
    case privacyPolicy: return "Privacy Policy";
    case notices: return "Notices";
    case openSourceLicenses: return "Open-Source Licenses";
  }
  return {};
}

std::string_view AboutView::LegalDocument::rawValue() const {
  switch (value) {
    case license: return "license";
    case privacyPolicy: return "privacy-policy";
    case notices: return "notices";
    case openSourceLicenses: return "open-source-licenses";
  }
  return {};
}

LegalSheet* AboutView::sheet(LegalDocument document, QWidget* parent) {
  const QString title = QString::fromUtf8(document.title());
  const auto text = BrandAssets::legalDocument(document.rawValue(), document.plain() ? "txt" : "md");
  std::optional<QString> read;
  if (text) read = QString::fromStdString(*text);
  if (document.plain()) return new LegalSheet(title, std::nullopt, read, parent);
  return new LegalSheet(title, read, std::nullopt, parent);
}

AboutView::AboutView(QWidget* parent) : QWidget(parent) {
  fill(*this, Greys::deep);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 24, 0, 0);
  column->setSpacing(16);

  mark_ = new MarkReveal(104, MarkReveal::Timing::brief, true, {}, this);
  column->addWidget(mark_, 0, Qt::AlignHCenter);

  const auto centred = [&](int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(spacing);
    column->addLayout(stack);
    return stack;
  };
  auto* names = centred(4);
  names->addWidget(label(QStringLiteral("Quorvelle Zuvir"), sized(TextStyle::title3, 17, QFont::DemiBold),
                         Greys::primary, this),
                   0, Qt::AlignHCenter);
  QFont versionFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  versionFont.setPointSizeF(QuorvelleZuvir::font(TextStyle::caption).pointSizeF());
  auto* version = label(QString::fromStdString(BrandAssets::version()), versionFont, Greys::secondary, this);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  version->setObjectName(QStringLiteral("version"));
  names->addWidget(version, 0, Qt::AlignHCenter);

  auto* place = centred(4);
  place->addWidget(label(QStringLiteral("Part of Quorvelle"), QuorvelleZuvir::font(TextStyle::callout), Greys::primary, this), 0,
                   Qt::AlignHCenter);
  if (const auto address = BrandAssets::websiteAddress(); !address.empty()) {
    const auto shown = BrandAssets::websiteLabel();
    auto* link = label(QStringLiteral("<a href=\"%1\" style=\"color:#6E7BFF\">%2</a>")
                           .arg(QString::fromStdString(address).toHtmlEscaped(),
                                QString::fromStdString(shown.empty() ? address : shown).toHtmlEscaped()),
                       QuorvelleZuvir::font(TextStyle::callout), tint, this);
    link->setOpenExternalLinks(true);
    place->addWidget(link, 0, Qt::AlignHCenter);
  }

  auto* legal = centred(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  for (const auto document : LegalDocument::allCases) {
    auto* button = new QPushButton(QString::fromUtf8(LegalDocument(document).title()), this);
    button->setFont(QuorvelleZuvir::font(TextStyle::caption));
    buttons_[document] = button;
    connect(button, &QPushButton::clicked, this, [this, document] { setDocument(document); });
    if (document != LegalDocument::openSourceLicenses) row->addWidget(button);
  }
  row->addStretch(1);
  legal->addLayout(row);
  legal->addWidget(buttons_[LegalDocument::openSourceLicenses], 0, Qt::AlignHCenter);

  column->addStretch(1);
  auto* foot = new QVBoxLayout;
  foot->setSpacing(4);
  foot->setContentsMargins(20, 0, 20, 20);
  for (const QString& line : {QString::fromStdString(BrandAssets::copyright()),
                              QStringLiteral("Not affiliated with or endorsed by Ableton.")}) {
    auto* l = label(line, QuorvelleZuvir::font(TextStyle::caption), Greys::secondary, this);
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    foot->addWidget(l);
  }
  column->addLayout(foot);
}

void AboutView::setDocument(std::optional<LegalDocument> document) {
  if (sheet_) {
    LegalSheet* old = sheet_;
    sheet_ = nullptr;
    old->disconnect(this);
    old->close();
    old->deleteLater();
  }
  document_ = document;
  if (!document) return;
  sheet_ = sheet(*document, this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet_, &QDialog::finished, this, [this] {
    sheet_ = nullptr;
    document_.reset();
  });
  sheet_->show();
}

}  // namespace QuorvelleZuvir
