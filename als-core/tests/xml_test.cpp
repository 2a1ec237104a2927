#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "als_core/xml.hpp"

using namespace als_core;
using namespace std::string_literals;
using xml::EventKind;

namespace {

// Hands out the document in pieces of a fixed size and records what the
// tokenizer says it consumed.
class ChunkSource : public xml::Source {
 public:
  ChunkSource(std::string doc, std::size_t piece) : doc_(std::move(doc)), piece_(piece) {}
  std::expected<std::size_t, error::IoError> read(std::span<char> out) override {
    const std::size_t n = std::min({piece_, out.size(), doc_.size() - pos_});
    std::memcpy(out.data(), doc_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::expected<void, error::IoError> consume(std::size_t n) override {
    consumed += n;
    return {};
  }
  std::uint64_t consumed = 0;

 private:
  std::string doc_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

std::string kind_name(EventKind k) {
  switch (k) {
    case EventKind::Start: return "start";
    case EventKind::Empty: return "empty";
    case EventKind::End: return "end";
    case EventKind::Text: return "text";
    case EventKind::CData: return "cdata";
    case EventKind::Comment: return "comment";
    case EventKind::Decl: return "decl";
    case EventKind::PI: return "pi";
    case EventKind::DocType: return "doctype";
    case EventKind::Eof: return "eof";
  }
  return "?";
}

// Renders every event as "kind:name:body" until the end or an error.
std::vector<std::string> events(xml::Reader& r) {
  std::vector<std::string> out;
  for (;;) {
    auto e = r.next();
    if (!e) {
      out.push_back("error:" + e.error().text);
      return out;
    }
    out.push_back(kind_name(e->kind) + ":" + std::string(e->name) + ":" + std::string(e->body));
    if (e->kind == EventKind::Eof) return out;
  }
}

const std::string kDoc =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE Ableton [ <!ENTITY x \"<y>\"> ]>\n"
    "<!-- a <comment> -->\n"
    "<Ableton MajorVersion=\"5\" Creator='Live 12'>\n"
    "\t<LiveSet>\n"
    "\t\t<Tempo Value=\"a>b\" />\n"
    "\t\t<Name>  Tom &amp; Jerry \n</Name>\n"
    "\t\t<Data><![CDATA[<raw>]]></Data>\n"
    "\t\t<?pi some data?>\n"
    "\t\t<Empty/>\n"
    "\t</LiveSet >\n"
    "</Ableton>\n";

const std::vector<std::string> kEvents = {
    "decl:xml:version=\"1.0\" encoding=\"UTF-8\"",
    "doctype::Ableton [ <!ENTITY x \"<y>\"> ]",
    "comment:: a <comment> ",
    "start:Ableton: MajorVersion=\"5\" Creator='Live 12'",
    "start:LiveSet:",
    "empty:Tempo: Value=\"a>b\" ",
    "start:Name:",
    "text::Tom &amp; Jerry",
    "end:Name:",
    "start:Data:",
    "cdata::<raw>",
    "end:Data:",
    "pi:pi:some data",
    "empty:Empty:",
    "end:LiveSet:",
    "end:Ableton:",
    "eof::",
};

}  // namespace

TEST(XmlReader, EventsOfEveryKind) {
  xml::Reader mem(kDoc);
  EXPECT_EQ(events(mem), kEvents);
}

TEST(XmlReader, SameEventsWhateverThePieceSizeAndEveryByteCharged) {
  for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 100000u}) {
    for (std::size_t buffer : {64u, 4096u}) {
      ChunkSource src(kDoc, piece);
      xml::Reader r(src, buffer);
      EXPECT_EQ(events(r), kEvents) << "piece " << piece << " buffer " << buffer;
      EXPECT_EQ(src.consumed, kDoc.size()) << "piece " << piece << " buffer " << buffer;
    }
  }
}

// Open names of every length about the 32 bytes a start tag's name is copied
// in, nested deeper than the tokenizer first makes room for: each end tag
// must match its own name, whatever was stored past the name before it.
TEST(XmlReader, EndTagsMatchOpenNamesOfEveryLength) {
  constexpr std::size_t kLengths[] = {1, 31, 32, 33, 47, 64};
  std::string doc, tail;
  std::vector<std::string> want, ends;
  for (int level = 0; level < 80; ++level) {
    std::string name(kLengths[level % 6], static_cast<char>('A' + level % 26));
    name.back() = static_cast<char>('a' + level % 26);
    doc += std::string(level % 5 == 0 ? 0 : 1, '\t') + "<" + name + " Id=\"" + std::to_string(level) + "\">\n";
    tail = "</" + name + ">\n" + tail;
    want.push_back("start:" + name + ": Id=\"" + std::to_string(level) + "\"");
    ends.insert(ends.begin(), "end:" + name + ":");
  }
  want.insert(want.end(), ends.begin(), ends.end());
  want.push_back("eof::");
  for (std::size_t piece : {1u, 7u, 100000u}) {
    ChunkSource src(doc + tail, piece);
    xml::Reader r(src, 64);
    EXPECT_EQ(events(r), want) << "piece " << piece;
  }
  // A name that differs from the open one only in its last byte, or only by
  // being a byte shorter or longer, does not close it.
  const std::string open(32, 'N');
  for (const std::string& wrong : {std::string(31, 'N') + "M", std::string(31, 'N'), std::string(33, 'N')}) {
    const std::string mismatched = "<" + open + ">\n</" + wrong + ">\n" + std::string(64, ' ');
    xml::Reader r(mismatched);
    const auto ev = events(r);
    EXPECT_TRUE(ev.back().starts_with("error:expected </" + open + ">")) << ev.back();
  }
}

TEST(XmlReader, EndOfInput) {
  struct Case {
    std::string doc;
    std::string last;
  } cases[] = {
      {"<A><B>", "eof::"},                         // open elements are not an error
      {"<A>text", "eof::"},                        // after the text event
      {"<A><B Value=\"1", "error:unexpected end of input inside a tag"},
      {"<A><!-- no end", "error:unexpected end of input inside a comment"},
      {"<A><![CDATA[x", "error:unexpected end of input inside a CDATA section"},
      {"<A><?pi", "error:unexpected end of input inside a processing instruction"},
      {"<A></B>", "error:expected </A>, found </B> at byte 3"},
      {"</A>", "error:end tag </A> at byte 0 closes no open element"},
      {"<A>< B/>", "error:a tag without a name at byte 3"},
      {"<A></A junk>", "error:unexpected content in the end tag </A> at byte 3"},
      {"<A><!FOO></A>", "error:unknown markup `<!` at byte 3"},
      {"<A\xff\xfe/>", "error:an invalid element name at byte 0"},
      // No name holds a control byte or, after a non-ASCII byte, markup: such
      // a tag would otherwise run on over the CDATA that a skip stops at.
      {"<A><\0\0d\x1b\xef\xbb\xbf<![CDATA[\x02/></A>"s, "error:an invalid element name at byte 3"},
      {"<A><B\x01 x=\"1\"/></A>", "error:an invalid element name at byte 3"},
      {"<A><\xc3\xa9<B/></A>", "error:an invalid element name at byte 3"},
      {"", "eof::"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {1u, 1000u}) {
      ChunkSource src(c.doc, piece);
      xml::Reader r(src, 64);
      const auto ev = events(r);
      EXPECT_EQ(ev.back(), c.last) << c.doc << " piece " << piece;
      // An error is sticky.
      if (c.last.starts_with("error")) {
        auto again = r.next();
        ASSERT_FALSE(again);
        EXPECT_EQ("error:" + again.error().text, c.last);
      }
    }
  }
  xml::Reader text("<A>tail text  ");
  EXPECT_EQ(events(text), (std::vector<std::string>{"start:A:", "text::tail text", "eof::"}));
}

TEST(XmlReader, TextCanKeepItsWhiteSpace) {
  xml::Reader r("<A>\n\t<B> x </B></A>");
  r.set_trim_text(false);
  EXPECT_EQ(events(r), (std::vector<std::string>{"start:A:", "text::\n\t", "start:B:", "text:: x ", "end:B:", "end:A:", "eof::"}));
  xml::Reader lax("<A></B>");
  lax.set_check_end_names(false);
  EXPECT_EQ(events(lax), (std::vector<std::string>{"start:A:", "end:B:", "eof::"}));
}

TEST(XmlReader, RawCaptureFindsTheMatchingEndTag) {
  const std::string doc =
      "<Root><Buffer>0A1B\n<Buffer>x</Buffer><Buffer/><!-- </Buffer> --><![CDATA[</Buffer>]]><BufferX>y</BufferX>\t</Buffer ><After/></Root>";
  const std::string content =
      "0A1B\n<Buffer>x</Buffer><Buffer/><!-- </Buffer> --><![CDATA[</Buffer>]]><BufferX>y</BufferX>\t";
  for (std::size_t piece : {1u, 5u, 1000u}) {
    ChunkSource src(doc, piece);
    xml::Reader r(src, 64);
    ASSERT_EQ(r.next()->name, "Root");
    auto b = r.next();
    ASSERT_EQ(b->kind, EventKind::Start);
    const std::uint64_t before = src.consumed;
    auto raw = r.read_raw_to_end();
    ASSERT_TRUE(raw) << raw.error().text;
    EXPECT_EQ(*raw, content);
    // The capture costs exactly its content; its end tag counts with the next event.
    EXPECT_EQ(src.consumed - before, content.size());
    EXPECT_EQ(r.depth(), 1u);
    auto after = r.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind, EventKind::Empty);
    EXPECT_EQ(after->name, "After");
    EXPECT_EQ(src.consumed - before, content.size() + std::string("</Buffer >").size() + std::string("<After/>").size());
  }
}

TEST(XmlReader, SkipPassesOverTheElementAndChargesEveryByte) {
  const std::string doc =
      "<Root><Buffer a=\"x>y\">0A1B\n<Buffer>x</Buffer><Buffer/><!-- </Buffer> --><?pi </Buffer>?><![CDATA[</Buffer>]]>"
      "<BufferX>y</BufferX>\t</Buffer ><After/></Root>";
  const std::string skipped_to = "</Buffer >";
  for (std::size_t piece : {1u, 5u, 1000u}) {
    for (std::size_t buffer : {64u, 4096u}) {
      ChunkSource src(doc, piece);
      xml::Reader r(src, buffer);
      ASSERT_EQ(r.next()->name, "Root");
      ASSERT_EQ(r.next()->kind, EventKind::Start);
      auto ok = r.skip_to_end();
      ASSERT_TRUE(ok) << ok.error().text;
      EXPECT_EQ(r.depth(), 1u);
      EXPECT_EQ(src.consumed, doc.find(skipped_to) + skipped_to.size()) << piece << " " << buffer;
      auto after = r.next();
      ASSERT_TRUE(after);
      EXPECT_EQ(after->name, "After");
      EXPECT_EQ(r.next()->kind, EventKind::End);
      EXPECT_EQ(r.next()->kind, EventKind::Eof);
      EXPECT_EQ(src.consumed, doc.size());
    }
  }
  xml::Reader cut("<A><B><C>0a1b</C>");
  (void)cut.next();
  (void)cut.next();
  auto ok = cut.skip_to_end();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().text, "unexpected end of input: the end tag of <B> is missing");
  xml::Reader empty("<A/>");
  (void)empty.next();
  EXPECT_FALSE(empty.skip_to_end());
}

// A skip looks closely only at tags whose names begin as the skipped one's
// (and at other markup): tags of other names, near misses, nested elements
// of the same name and markup holding its end tag must all leave it where
// the events end, with the same bytes charged, wherever the buffer cuts.
TEST(XmlReader, SkipEndsWhereTheEventsEnd) {
  const std::string inner[] = {
      "<Other a=\"1\" />", "<S />", "<Sk>x</Sk>", "<SkipX/>", "<Skipper a=\"/>\">t</Skipper>", "<Skip/>",
      "<Skip a=\"x>y\"><Skip>z</Skip></Skip >", "<!-- </Skip> -->", "<![CDATA[</Skip>]]>", "<?pi </Skip> ?>",
      "\n\t\t\t<Value Value=\"0.25\" />", "<S\t/>", "</Sx>"};
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int round = 0; round < 200; ++round) {
    // Well formed: a stray end tag only inside markup or after its own start.
    std::string body;
    const int n = static_cast<int>(next() % 40);
    for (int i = 0; i < n; ++i) {
      const std::string& piece = inner[next() % std::size(inner)];
      body += piece == "</Sx>" ? std::string("<Sx>y</Sx>") : piece;
      body += std::string(next() % 20, '\t');
    }
    const std::string doc = "<Root><Skip Id=\"1\">" + body + "</Skip><After/></Root>";
    const std::uint64_t end = doc.find("<After/>");
    for (std::size_t piece : {1u, 7u, 1000u}) {
      ChunkSource src(doc, piece);
      xml::Reader r(src, 64);
      ASSERT_EQ(r.next()->name, "Root");
      ASSERT_EQ(r.next()->name, "Skip");
      auto ok = r.skip_to_end();
      ASSERT_TRUE(ok) << ok.error().text << doc;
      EXPECT_EQ(r.offset(), end) << doc;
      EXPECT_EQ(src.consumed, end) << doc;
      EXPECT_EQ(r.next()->name, "After") << doc;
    }
  }
}

namespace {

// Reads a document to its end as the set reader does inside a part (the
// element at depth 2): children outside `keep` are skipped (with
// `empty_only`, only the empty ones: the others are read), each on its own
// or, with `pass`, by passing over them first. What was seen, in order.
std::vector<std::string> read_parts(xml::Reader& r, std::span<const std::string_view> keep, bool pass, bool empty_only) {
  std::vector<std::string> seen;
  for (;;) {
    if (pass && r.depth() == 2) {
      auto ok = r.pass_over_children(keep, empty_only);
      if (!ok) {
        seen.push_back("error " + ok.error().text);
        return seen;
      }
    }
    auto ev = r.next();
    if (!ev) {
      seen.push_back("error " + ev.error().text);
      return seen;
    }
    if (ev->kind == EventKind::Eof) return seen;
    const bool opened = ev->kind == EventKind::Start;
    const bool child = (ev->kind == EventKind::Empty && r.depth() == 2) || (opened && r.depth() == 3);
    const bool kept = std::find(keep.begin(), keep.end(), ev->name) != keep.end() || (opened && empty_only);
    if (!(child && !kept)) seen.push_back(kind_name(ev->kind) + " " + std::string(ev->kind == EventKind::Text ? ev->body : ev->name));
    // Skipped children and the kept "Ref" are passed over whole.
    if (opened && ((child && !kept) || ev->name == "Ref")) {
      auto ok = r.skip_to_end();
      if (!ok) {
        seen.push_back("error " + ok.error().text);
        return seen;
      }
    }
  }
}

}  // namespace

// Passing over a part's children must leave what the events would: the same
// kept children, comments, text, end tag and errors, the same bytes charged,
// wherever the buffer cuts the document.
TEST(XmlReader, PassOverChildrenLeavesWhatSkippingEachChildWould) {
  const std::vector<std::string_view> keep{"Keep", "Ref"};
  const std::string long_name(40, 'N');
  const std::string docs[] = {
      "<Root><Part a=\"1\">\n\t\t<A/>\n\t\t<B x=\"y>z\" q='/'>t<B>nested</B><Keep/></B>\n\t\t<Keep v=\"1\"/>\n"
      "\t\t<C Value=\"0.6041666666666671\" Other=\"x\" Third=\"a/b\" />\n\t\t<Ref>\n\t\t\t<Inner/>\n\t\t</Ref>\n"
      "\t\t<D/>\n\t</Part>\n\t<After/>\n</Root>",
      "<Root><Part><!-- c --><A/><?pi x?><B>text<![CDATA[</B>]]></B>loose text<C/><Keep/><Keep/></Part></Root>",
      "<Root><Part><Name-With.Dots/><\xc3\xa9l\xc3\xa9ment/><" + long_name + " a=\"1\"/><" + long_name + ">x</" + long_name +
          "><Keep/></Part></Root>",
      "<Root><Part></Part><Part><A/></Part></Root>",
      // Damaged: the events' errors, found where the events find them.
      "<Root><Part><A/><B/ ><Keep/></Part></Root>",
      "<Root><Part><A/><B></C></Part></Root>",
      "<Root><Part><A/></Other></Root>",
  };
  for (const auto& doc : docs) {
    for (std::size_t piece : {1u, 7u, 100000u}) {
      for (std::size_t buffer : {64u, 4096u}) {
        SCOPED_TRACE(doc + " piece " + std::to_string(piece) + " buffer " + std::to_string(buffer));
        for (const bool empty_only : {false, true}) {
          ChunkSource plain_src(doc, piece), src(doc, piece);
          xml::Reader plain(plain_src, buffer), r(src, buffer);
          EXPECT_EQ(read_parts(r, keep, true, empty_only), read_parts(plain, keep, false, empty_only)) << empty_only;
          EXPECT_EQ(src.consumed, plain_src.consumed) << empty_only;
        }
      }
    }
  }
  // A child whose end tag is missing stays open, so the caller can name it.
  xml::Reader cut("<Root><Part><A/><B><C/>");
  (void)cut.next();
  (void)cut.next();
  auto ok = cut.pass_over_children(keep);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().kind, xml::Error::Kind::UnexpectedEof);
  EXPECT_EQ(cut.innermost(), "B");
}

TEST(XmlReader, RawCaptureErrors) {
  xml::Reader cut("<A><B>0a1b");
  (void)cut.next();
  (void)cut.next();
  auto raw = cut.read_raw_to_end();
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().text, "unexpected end of input: the end tag of <B> is missing");

  xml::Reader empty("<A/>");
  (void)empty.next();
  EXPECT_FALSE(empty.read_raw_to_end());  // only right after a start tag

  xml::Reader nothing("<A></A>");
  (void)nothing.next();
  raw = nothing.read_raw_to_end();
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, "");
  EXPECT_EQ(nothing.next()->kind, EventKind::Eof);
}

TEST(XmlReader, SourceErrorsStopTheReader) {
  class Failing : public xml::Source {
   public:
    std::expected<std::size_t, error::IoError> read(std::span<char> out) override {
      if (calls++ == 0) {
        std::memcpy(out.data(), "<A><B", 5);
        return 5;
      }
      return std::unexpected(error::IoError{error::IoErrorKind::InvalidData, "corrupt gzip stream: bad"});
    }
    int calls = 0;
  } src;
  xml::Reader r(src, 64);
  ASSERT_EQ(r.next()->name, "A");
  auto e = r.next();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, xml::Error::Kind::Io);
  EXPECT_EQ(e.error().text, "I/O error: corrupt gzip stream: bad");
  ASSERT_TRUE(e.error().io);
  EXPECT_EQ(e.error().io->kind, error::IoErrorKind::InvalidData);
}

TEST(XmlAttributes, WalkAndLookUp) {
  xml::Element el{"X", " A=\"1\"  B = 'two words' Empty=\"\" Bare C=\"&lt;\""};
  std::vector<std::string> seen;
  auto it = el.attributes();
  for (;;) {
    auto a = it.next();
    ASSERT_TRUE(a);
    if (!*a) break;
    seen.push_back(std::string((*a)->name) + "|" + std::string((*a)->raw_value) + "|" + ((*a)->has_value ? "v" : "-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A|1|v", "B|two words|v", "Empty||v", "Bare||-", "C|&lt;|v"}));
  EXPECT_EQ(el.raw_attr("B"), "two words");
  EXPECT_EQ(el.raw_attr("C"), "&lt;");
  EXPECT_EQ(el.raw_attr("Bare"), "");
  EXPECT_EQ(el.raw_attr("Missing"), std::nullopt);

  // A syntax error hides everything from there on.
  for (const char* bad : {" A=\"1\" B=\"unclosed", " A=\"1\" B=2", " A=\"1\" B=", " A=\"1\"B=\"2\"", " =\"1\""}) {
    xml::Element e{"X", bad};
    EXPECT_EQ(e.raw_attr("B"), std::nullopt) << bad;
    auto walk = e.attributes();
    bool failed = false;
    for (int i = 0; i < 5 && !failed; ++i) {
      auto a = walk.next();
      if (!a) failed = true;
      else if (!*a) break;
    }
    EXPECT_TRUE(failed) << bad;
  }
}

TEST(XmlAttributes, PlainWalkSeesWhatTheGeneralWalkSees) {
  auto general = [](std::string_view raw) {
    std::vector<std::string> out;
    xml::Attributes it(raw);
    for (;;) {
      auto a = it.next();
      if (!a || !*a) return out;
      out.push_back(std::string((*a)->name) + "=" + std::string((*a)->raw_value));
    }
  };
  const std::pair<const char*, xml::PlainWalk> cases[] = {
      {"", xml::PlainWalk::Done},
      {" Time=\"1.5\" Duration=\"0.25\" IsEnabled=\"true\" ", xml::PlainWalk::Done},
      {"  A=\"\"   B=\"x y&amp;\"", xml::PlainWalk::Done},
      {" A=\"1\"\tB=\"2\"", xml::PlainWalk::Irregular},  // other white space
      {" A='1'", xml::PlainWalk::Irregular},
      {" A = \"1\"", xml::PlainWalk::Irregular},
      {" Bare", xml::PlainWalk::Irregular},
      {" A=\"1\"B=\"2\"", xml::PlainWalk::Irregular},
      {" A=\"1\"5\" B=\"2\"", xml::PlainWalk::Irregular},
      {" A=\"unclosed", xml::PlainWalk::Irregular},
      {" A&=\"1\"", xml::PlainWalk::Irregular},
      {"A=\"1\"", xml::PlainWalk::Irregular},
  };
  for (const auto& [raw, want] : cases) {
    std::vector<std::string> seen;
    const auto walk = xml::walk_plain(raw, [&](std::string_view n, std::string_view v) {
      seen.push_back(std::string(n) + "=" + std::string(v));
      return false;
    });
    EXPECT_EQ(walk, want) << raw;
    if (walk == xml::PlainWalk::Done) {
      EXPECT_EQ(seen, general(raw)) << raw;
    }
  }
  // Stopping at a name leaves the rest unread, broken or not.
  std::string found;
  EXPECT_EQ(xml::walk_plain(" A=\"1\" B=\"2\" C='3", [&](std::string_view n, std::string_view v) {
              found = v;
              return n == "B";
            }),
            xml::PlainWalk::Stopped);
  EXPECT_EQ(found, "2");
  EXPECT_EQ(xml::Element("X", " A=\"1\" B=\"2\" C='3").raw_attr("B"), "2");
  // An attribute that runs into the next is no attribute.
  EXPECT_EQ(xml::Element("X", " A=\"1\"5\" B=\"2\"").raw_attr("A"), std::nullopt);
}

TEST(XmlText, ReferencesAndNormalisation) {
  EXPECT_EQ(xml::unescape("plain"), "plain");
  EXPECT_EQ(xml::unescape("&lt;&gt;&amp;&apos;&quot;"), "<>&'\"");
  EXPECT_EQ(xml::unescape("&#65;&#x42;&#x1F600;"), "AB\xF0\x9F\x98\x80");
  EXPECT_EQ(xml::unescape("a\tb"), "a\tb");
  for (const char* bad : {"&nbsp;", "&#;", "&#xD800;", "&#0;", "&#x110000;", "&amp", "&#12a;"})
    EXPECT_EQ(xml::unescape(bad), std::nullopt) << bad;
  EXPECT_EQ(xml::normalize_attr("a\tb\nc\r\nd\re&#10;"), "a b c d e\n");
  EXPECT_EQ(xml::normalize_attr("&bogus;"), std::nullopt);
}

TEST(XmlReader, TagEndsOutsideQuotesWherever16ByteStepsFall) {
  // '>' inside quoted values, at every offset, with both kinds of quotes.
  for (int pad = 0; pad < 40; ++pad) {
    const std::string filler(static_cast<std::size_t>(pad), 'x');
    for (const std::string& attrs : {" V=\"" + filler + ">\"", " V=\"" + filler + "'>\" W='\">'", " V='" + filler + ">'",
                                    " A=\"1\"" + filler.substr(0, static_cast<std::size_t>(pad % 5)) + " B=\"" + filler + "\""}) {
      const std::string doc = "\t\t<Root><E" + attrs + " /><F" + attrs + "></F></Root>";
      xml::Reader r(doc);
      const std::vector<std::string> want = {"start:Root:", "empty:E:" + attrs + " ", "start:F:" + attrs, "end:F:", "end:Root:", "eof::"};
      EXPECT_EQ(events(r), want) << doc;
    }
  }
}

TEST(XmlReader, IndentationNearLiveLayoutReadsLikeAnyOther) {
  // Lines indented almost as Live writes them (one tab per open element):
  // one tab short or over, a blank among the tabs, a CR LF break, text before
  // the tag, nesting past 31 levels. Read from memory (whole lines in view)
  // and one byte at a time (never more than a few bytes in view), the events
  // must agree and name the right elements.
  std::string doc = "<Root>";
  std::vector<std::string> want = {"start:Root:"};
  const std::vector<std::string> breaks = {"\n", "\r\n", "\n ", "\n\t", "", "\n\t\t", "\n \t", "x\n"};
  int depth = 1, deepest = 1;
  for (int i = 0; i < 160; ++i) {
    const std::string& brk = breaks[static_cast<std::size_t>(i) % breaks.size()];
    const int tabs = depth - 1 + i % 3;  // d - 1, d, d + 1 tabs
    std::string lead = brk + std::string(static_cast<std::size_t>(std::max(tabs, 0)), '\t');
    if (brk.front() == 'x') want.push_back("text::x");
    const bool close = i % 5 == 4 && depth > 1;
    if (close) {
      doc += lead + "</N" + std::to_string(depth - 1) + ">";
      want.push_back("end:N" + std::to_string(depth - 1) + ":");
      --depth;
    } else if (i % 4 == 1) {
      doc += lead + "<Leaf Value=\"" + std::to_string(i) + "\" />";
      want.push_back("empty:Leaf: Value=\"" + std::to_string(i) + "\" ");
    } else {
      doc += lead + "<N" + std::to_string(depth) + ">";
      want.push_back("start:N" + std::to_string(depth) + ":");
      deepest = std::max(deepest, ++depth);
    }
  }
  while (depth > 1) {
    --depth;
    doc += "\n" + std::string(static_cast<std::size_t>(depth), '\t') + "</N" + std::to_string(depth) + ">";
    want.push_back("end:N" + std::to_string(depth) + ":");
  }
  doc += "\n</Root>\n";
  want.push_back("end:Root:");
  want.push_back("eof::");
  ASSERT_GT(deepest, 33);
  xml::Reader mem(doc);
  EXPECT_EQ(events(mem), want);
  ChunkSource src(doc, 1);
  xml::Reader streamed(src, 64);
  EXPECT_EQ(events(streamed), want);
  EXPECT_EQ(src.consumed, doc.size());
}
