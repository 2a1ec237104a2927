#pragma once
// The About window's content: the product mark revealing itself, the name,
// the version, the program's place in Quorvelle, four legal documents that
// open in a sheet, the copyright line and a disclaimer about Ableton. The
// Markdown documents go through our own small reader (`MarkdownBlocks`), the
// open-source list shows as monospaced plain text (`PlainTextView`). Main
// thread only.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QPushButton;

namespace QuorvelleZuvir {

class MarkReveal;

// A Markdown document as headings, bullets, paragraphs and rules, each
// line's inline syntax (emphasis, code, links) drawn as written.
class MarkdownBlocks final : public QWidget {
 public:
  struct Block {
    enum class Kind : std::uint8_t { heading, bullet, paragraph, rule };
    Kind kind = Kind::paragraph;
    int level = 0;  // headings only
    QString text;
    bool operator==(const Block&) const = default;
    static Block heading(int level, QString text) { return {Kind::heading, level, std::move(text)}; }
    static Block bullet(QString text) { return {Kind::bullet, 0, std::move(text)}; }
    static Block paragraph(QString text) { return {Kind::paragraph, 0, std::move(text)}; }
    static Block rule() { return {Kind::rule, 0, {}}; }
  };

  explicit MarkdownBlocks(const QString& markdown, QWidget* parent = nullptr);

  // One line at a time; numbered lists, quotes, code and tables stay text.
  static std::vector<Block> blocks(const QString& markdown);
  // A line's inline Markdown as rich text; the line as written (escaped)
  // when it does not read as one plain paragraph. (`inline` is a C++ word.)
  static QString inlineText(const QString& text);
};

// Read-only, selectable monospaced text that keeps its scroll position and
// selection when it is given the text it already shows.
class PlainTextView final : public QPlainTextEdit {
 public:
  explicit PlainTextView(const QString& text = {}, QWidget* parent = nullptr);
  void setText(const QString& text);
};

// A legal document in a 560 × 520 sheet with "Done".
class LegalSheet final : public QDialog {
 public:
  LegalSheet(const QString& title, std::optional<QString> markdown, std::optional<QString> plainText,
             QWidget* parent = nullptr);
  static constexpr const char* missing = "Not included in this build";
  QPushButton* doneButton() const { return done_; }
  // What the sheet shows: a PlainTextView, MarkdownBlocks or the missing note.
  QWidget* content() const { return content_; }

 private:
  QPushButton* done_;
  QWidget* content_;
};

class AboutView final : public QWidget {
 public:
  struct LegalDocument {
    enum Value : std::uint8_t { license, privacyPolicy, notices, openSourceLicenses };
    static constexpr std::array<Value, 4> allCases{license, privacyPolicy, notices, openSourceLicenses};
    constexpr LegalDocument(Value v = license) : value(v) {}
    constexpr operator Value() const { return value; }
    std::string_view title() const;
    // Also the document's resource name.
    std::string_view rawValue() const;
    bool plain() const { return value == openSourceLicenses; }
    Value value;
  };

  explicit AboutView(QWidget* parent = nullptr);

  std::optional<LegalDocument> document() const { return document_; }
  // Opens the document's sheet (none: closes it).
  void setDocument(std::optional<LegalDocument> document);
  // The sheet of a document, read afresh from the resources.
  static LegalSheet* sheet(LegalDocument document, QWidget* parent);
  LegalSheet* openSheet() const { return sheet_; }
  MarkReveal* mark() const { return mark_; }
  QPushButton* button(LegalDocument document) const { return buttons_[document]; }

 private:
  std::optional<LegalDocument> document_;
  QPointer<LegalSheet> sheet_;
  MarkReveal* mark_;
  std::array<QPushButton*, 4> buttons_{};
};

}  // namespace QuorvelleZuvir
