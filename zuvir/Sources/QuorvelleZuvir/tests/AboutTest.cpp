#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <fstream>

#include "QuorvelleZuvir/About.hpp"
#include "QuorvelleZuvir/BrandAssets.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

using namespace QuorvelleZuvir;
using Block = MarkdownBlocks::Block;
using Doc = AboutView::LegalDocument;

namespace QuorvelleZuvir {
// GoogleTest finds this by argument-dependent lookup, so it must stand in Block's own namespace. A
// failed comparison then shows kind, level and quoted text.
void PrintTo(const MarkdownBlocks::Block& b, std::ostream* os) {
  *os << static_cast<int>(b.kind) << "/" << b.level << "/\"" << b.text.toStdString() << "\"";
}
}  // namespace QuorvelleZuvir

namespace {

class AboutTest : public ::testing::Test {
 protected:
  // Qt widgets need the application object before the first one is made. The legal folder is made
  // here because an ofstream creates no missing directories.
  AboutTest() {
    QuorvelleZuvirTests::app();
    std::filesystem::create_directories(dir / "res/legal");
  }
  // Binary mode keeps the bytes exactly as given, which the line-ending and invalid UTF-8 inputs
  // of a document depend on.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / "res/legal" / name, std::ios::binary) << bytes;
  }

  // Declaration order matters: folders is built from dir, and scoped from loop. Destruction runs
  // backwards, so each override ends before what it refers to.
  testing_support::TempDir dir;
  ZuvirPlatform::Folders::ScopedFolders folders{dir / "home", dir / "res"};
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped{loop};
};

}  // namespace

TEST_F(AboutTest, BlocksOfADocument) {
  struct Case {
    const char* markdown;
    std::vector<Block> blocks;
  };
  // A bullet marker takes exactly one space, so "-  two" keeps " two", and "- - -" is a bullet
  // rather than a rule. A lone newline joins lines with a space, but a CRLF pair splits the
  // paragraph. An HTML comment line vanishes without splitting the text around it.
  const Case cases[] = {
      {"# x", {Block::heading(1, "x")}},
      {"###x", {Block::heading(3, "x")}},
      {"#######  deep  ", {Block::heading(7, "deep")}},
      {"---\n***", {Block::rule(), Block::rule()}},
      {"- - -", {Block::bullet("- -")}},
      {"-word", {Block::paragraph("-word")}},
      {"* star", {Block::bullet("star")}},
      {"-  two", {Block::bullet(" two")}},
      {"one\ntwo\n\nthree", {Block::paragraph("one two"), Block::paragraph("three")}},
      {"one\n<!-- note -->\ntwo", {Block::paragraph("one two")}},
      {"one\r\ntwo", {Block::paragraph("one"), Block::paragraph("two")}},
      {"a\u2028b\tc", {Block::paragraph("a b\tc")}},
      {"\t  text\u00A0 \nafter\n# h", {Block::paragraph("text after"), Block::heading(1, "h")}},
      {"1. first\n> quote", {Block::paragraph("1. first > quote")}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarkdownBlocks::blocks(QString::fromUtf8(c.markdown)), c.blocks) << c.markdown;
}

TEST_F(AboutTest, InlineMarkdownFormatsOnlyInlineSyntax) {
  struct Case {
    const char* line;
    const char* html;
  };
  const Case cases[] = {
      {"plain & simple", "plain &amp; simple"},
      {"a **bold** word", "a <b>bold</b> word"},
      {"*lean*", "<i>lean</i>"},
      {"use `code`", "use <code>code</code>"},
      // Block markers at the start stay text.
      {"1. first", "1. first"},
      {"> quoted", "&gt; quoted"},
      {"# not a heading", "# not a heading"},
      {"+ item", "+ item"},
      {"===", "==="},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkdownBlocks::inlineText(QString::fromUtf8(c.line)), c.html) << c.line;
  // The link is checked in pieces, leaving room for further attributes or styling in its tag.
  const QString link = MarkdownBlocks::inlineText("see [site](https://example.org)");
  EXPECT_TRUE(link.contains("href=\"https://example.org\"")) << link.toStdString();
  EXPECT_TRUE(link.contains(">site</a>"));
}

TEST_F(AboutTest, VersionAndCopyright) {
  // The build number gets parentheses only when there is one. An empty version falls back to
  // "1.0", not "1.0.0".
  EXPECT_EQ(BrandAssets::version("1.0.0", ""), "Version 1.0.0");
  EXPECT_EQ(BrandAssets::version("1.0.0", "417"), "Version 1.0.0 (417)");
  EXPECT_EQ(BrandAssets::version("", ""), "Version 1.0");
  EXPECT_EQ(BrandAssets::version(), "Version 1.0.0");  // no build number in this build
  EXPECT_EQ(BrandAssets::copyright("© 2026 Someone"), "© 2026 Someone");
  EXPECT_FALSE(BrandAssets::copyright("").empty());
}

// A thin ring, as the brand's tray picture is, stands out on a light panel
// as on a dark one: something in the icon is far from the panel's colour.
TEST_F(AboutTest, TrayIconReadsOnLightAndDarkPanels) {
  std::filesystem::create_directories(dir / "brand");
  // The picture is twice the 18-pixel size asked for below, so the 2-pixel pen shrinks to about
  // one. The ring spans 8 to 28, leaving 8 clear pixels on each side.
  QImage ring(36, 36, QImage::Format_ARGB32_Premultiplied);
  ring.fill(Qt::transparent);
  QPainter draw(&ring);
  draw.setRenderHint(QPainter::Antialiasing);
  draw.setPen(QPen(Qt::black, 2));
  draw.drawEllipse(QRectF(8, 8, 20, 20));
  draw.end();
  ASSERT_TRUE(ring.save(QString::fromStdString((dir / "brand/menubar.png").string())));
  const QIcon icon = BrandAssets::menuBarIcon(dir / "brand");
  ASSERT_FALSE(icon.isNull());
  const QImage drawn = icon.pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (const QColor panel : {QColor(Qt::white), QColor(0xF2, 0xF2, 0xF2), QColor(0x30, 0x30, 0x30), QColor(Qt::black)}) {
    QImage onPanel(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    onPanel.fill(panel);
    QPainter over(&onPanel);
    over.drawImage(0, 0, drawn);
    over.end();
    // Largest grey difference between a pixel and the bare panel. Above 150 means darker than 105
    // on white but brighter than 198 on 0x30 (48), so a purely black ring would fail on the dark
    // panels.
    int farthest = 0;
    for (int y = 0; y < onPanel.height(); ++y)
      for (int x = 0; x < onPanel.width(); ++x)
        farthest = std::max(farthest, std::abs(qGray(onPanel.pixel(x, y)) - qGray(panel.rgb())));
    EXPECT_GT(farthest, 150) << "on " << panel.name().toStdString();
  }
}

TEST_F(AboutTest, LegalDocumentsAreReadAsUtf8OrNotAtAll) {
  write("license.md", "# License\nText é");
  // 0xC3 opens a two-byte sequence that 0x28 cannot continue. The whole document is refused, with
  // no replacement characters put in.
  write("notices.md", std::string("bad \xC3\x28 bytes"));
  write("open-source-licenses.txt", "# plain\n- list");
  write("open-source-licenses.md", "# the wrong one");
  EXPECT_EQ(BrandAssets::legalDocument("license"), "# License\nText é");
  EXPECT_EQ(BrandAssets::legalDocument("notices"), std::nullopt);
  EXPECT_EQ(BrandAssets::legalDocument("privacy-policy"), std::nullopt);
  // The path would lead to the license.md written above, yet a name that climbs out of the folder
  // is refused.
  EXPECT_EQ(BrandAssets::legalDocument("../legal/license"), std::nullopt);

  // The sheets: Markdown, missing, and the open-source list always as plain text.
  std::unique_ptr<LegalSheet> license(AboutView::sheet(Doc::license, nullptr));
  EXPECT_NE(license->content()->findChild<MarkdownBlocks*>(), nullptr);
  // An unreadable file and an absent one end in the same note.
  for (const auto doc : {Doc::notices, Doc::privacyPolicy}) {
    std::unique_ptr<LegalSheet> sheet(AboutView::sheet(doc, nullptr));
    auto* note = sheet->findChild<QLabel*>("missing");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Not included in this build");
  }
  std::unique_ptr<LegalSheet> list(AboutView::sheet(Doc::openSourceLicenses, nullptr));
  auto* plain = dynamic_cast<PlainTextView*>(list->content());
  ASSERT_NE(plain, nullptr);
  // The markers survive, which shows that the .txt file was used and not parsed as Markdown.
  EXPECT_EQ(plain->toPlainText(), "# plain\n- list");
  EXPECT_EQ(list->windowTitle(), "Open-Source Licenses");
  EXPECT_EQ(list->size(), QSize(560, 520));
  EXPECT_TRUE(list->doneButton()->isDefault());
}

TEST_F(AboutTest, PlainTextKeepsItsPlaceWhenGivenTheSameText) {
  QString text;
  // 400 lines in a view 200 pixels high give a scroll range well past 120; a scroll bar clamps
  // values beyond its range.
  for (int i = 0; i < 400; ++i) text += QStringLiteral("line %1\n").arg(i);
  PlainTextView view(text);
  view.resize(400, 200);
  view.show();
  view.verticalScrollBar()->setValue(120);
  view.setText(text);
  EXPECT_EQ(view.verticalScrollBar()->value(), 120);
  // Different text must still replace the old, so keeping the place cannot come from ignoring
  // setText altogether.
  view.setText(QStringLiteral("short"));
  EXPECT_EQ(view.toPlainText(), "short");
}

TEST_F(AboutTest, TheButtonsOpenTheirSheetAndDoneClosesIt) {
  write("license.md", "# License");
  AboutView about;
  EXPECT_EQ(about.document(), std::nullopt);
  about.button(Doc::license)->click();
  ASSERT_TRUE(about.document());
  EXPECT_EQ(*about.document(), Doc::license);
  ASSERT_NE(about.openSheet(), nullptr);
  EXPECT_EQ(about.openSheet()->windowTitle(), "License");
  // The click is handled synchronously: the document and its sheet are both gone by the next line,
  // without turning the loop.
  about.openSheet()->doneButton()->click();
  EXPECT_EQ(about.document(), std::nullopt);
  EXPECT_EQ(about.openSheet(), nullptr);
  // No open-source list was written in this test, yet the button still selects that document.
  about.button(Doc::openSourceLicenses)->click();
  EXPECT_EQ(*about.document(), Doc::openSourceLicenses);
  about.setDocument(std::nullopt);
}
