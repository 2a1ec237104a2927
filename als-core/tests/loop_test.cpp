#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "als_core/reader/loop.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using namespace als_core::reader;

namespace {

// Skips elements called Skip, captures Buffer (as kind 2) and FileRef data
// (kind 3), descends everywhere else, and records what it is told.
struct Recorder {
  path::PathStack stack;
  std::vector<std::string> log;
  bool root = false;

  path::PathStack& path() { return stack; }
  std::expected<Directive, error::AlsError> on_start(const xml::Element& e) {
    if (stack.depth() == 1) {
      if (e.name != "Ableton") return std::unexpected(error::NotAbletonSet{});
      root = true;
    }
    log.push_back("start " + std::string(stack.text()));
    if (e.name == "Skip") return kSkip;
    if (e.name == "Buffer") return kCaptureBuffer;
    if (e.name == "Data") return kCaptureFileRefData;
    if (e.name == "Odd") return Directive{9};
    return kDescend;
  }
  void on_text(Directive kind, std::string_view raw) { log.push_back("text " + std::to_string(kind) + " " + std::string(raw.substr(0, 40))); }
  void on_end() {
    log.push_back("end " + std::string(stack.text()));
    stack.pop();
  }
  bool saw_root() const { return root; }
};

struct Outcome {
  std::expected<void, error::AlsError> result;
  std::vector<std::string> log;
  std::string message() const { return result ? "ok" : result.error().message(); }
};

Outcome run(const std::string& xml_text, std::uint64_t element_cap = error::kElementCap,
            std::uint64_t total_cap = error::kTotalCap) {
  testing_support::TempDir tmp;
  const auto p = testing_support::write_gzip(tmp / "s.als", xml_text);
  auto gz = container::open_gzip(p);
  EXPECT_TRUE(gz);
  CappedSource<container::GzipReader> capped(*gz, element_cap, total_cap);
  xml::Reader reader(capped);
  Recorder h;
  auto r = read_events(reader, capped, h);
  return {r, h.log};
}

std::string nested(const std::string& name, int levels, const std::string& inner = "") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "<" + name + ">";
  s += inner;
  for (int i = 0; i < levels; ++i) s += "</" + name + ">";
  return s;
}

}  // namespace

TEST(ReadingLoop, DirectivesDriveTheHandler) {
  const auto out = run(
      "<?xml version=\"1.0\"?><Ableton><A Value=\"1\"/><Skip><Skip><Deep/></Skip><Skip/></Skip>"
      "<Buffer>\n0A1B &amp;\n</Buffer><Data>00FF</Data><Odd>x</Odd><!-- c --></Ableton>");
  ASSERT_TRUE(out.result) << out.message();
  EXPECT_EQ(out.log, (std::vector<std::string>{
                         "start Ableton", "start Ableton/A", "end Ableton/A", "start Ableton/Skip", "end Ableton/Skip",
                         "start Ableton/Buffer", "text 2 \n0A1B &amp;\n", "end Ableton/Buffer", "start Ableton/Data",
                         "text 3 00FF", "end Ableton/Data", "start Ableton/Odd", "text 9 x", "end Ableton/Odd",
                         "end Ableton"}));
}

TEST(ReadingLoop, RootAndEndOfInput) {
  EXPECT_EQ(run("<Other/>").message(), "not an Ableton Live set (no <Ableton> root element)");
  EXPECT_EQ(run("<?xml version=\"1.0\"?><!-- nothing -->").message(), "not an Ableton Live set (no <Ableton> root element)");
  EXPECT_EQ(run("").message(), "not an Ableton Live set (no <Ableton> root element)");
  // A complete stream that ends inside open elements is read as far as it goes.
  const auto cut = run("<Ableton><LiveSet><Tracks>");
  EXPECT_TRUE(cut.result) << cut.message();
  // A skip needs its end tag.
  EXPECT_EQ(run("<Ableton><Skip><A>").message(), "xml error: unexpected end of input: the end tag of skipped <Skip> is missing");
  EXPECT_EQ(run("<Ableton><Buffer>00").message(), "xml error: unexpected end of input: the end tag of <Buffer> is missing");
  EXPECT_EQ(run("<Ableton></LiveSet>").message(), "xml error: expected </Ableton>, found </LiveSet> at byte 9");
}

TEST(ReadingLoop, DepthLimitInTheLoopButNotInsideSkips) {
  // Ableton is level 1: 1023 more levels make 1024.
  EXPECT_TRUE(run("<Ableton>" + nested("E", 1023) + "</Ableton>").result);
  EXPECT_EQ(run("<Ableton>" + nested("E", 1024) + "</Ableton>").message(), "the set is damaged: its elements nest more than 1024 deep");
  // An empty element one level deeper is no start tag.
  EXPECT_TRUE(run("<Ableton>" + nested("E", 1023, "<Leaf/>") + "</Ableton>").result);
  // A skipped subtree is passed over by a scan that keeps nothing of it, so
  // its depth costs nothing; nested elements of the skipped name still pair.
  const auto deep = run("<Ableton><Skip>" + nested("E", 1100) + "</Skip><A/></Ableton>");
  ASSERT_TRUE(deep.result) << deep.message();
  EXPECT_EQ(deep.log.back(), "end Ableton");
  EXPECT_EQ(deep.log[deep.log.size() - 3], "start Ableton/A");
  EXPECT_TRUE(run("<Ableton><Skip>" + nested("Skip", 1100) + "</Skip></Ableton>").result);
}

TEST(ReadingLoop, ElementCapAtTheLimitAndOneByteOver) {
  // Small caps stand in for 96 MiB; the real one is tested below.
  const std::uint64_t cap = 1000;
  const std::string at = "<Ableton><Buffer>" + std::string(cap, 'A') + "</Buffer></Ableton>";
  const std::string over = "<Ableton><Buffer>" + std::string(cap + 1, 'A') + "</Buffer></Ableton>";
  EXPECT_TRUE(run(at, cap).result);
  EXPECT_EQ(run(over, cap).message(), "the set is damaged: one XML element or text is larger than 1000 bytes");
  // A tag counts whole, attributes included.
  const std::string tag = "<Ableton><A V=\"" + std::string(cap, 'x') + "\"/></Ableton>";
  EXPECT_EQ(run(tag, cap).message(), "the set is damaged: one XML element or text is larger than 1000 bytes");
  // So does each event inside a skip.
  const std::string skipped = "<Ableton><Skip><A V=\"" + std::string(cap, 'x') + "\"/></Skip></Ableton>";
  EXPECT_EQ(run(skipped, cap).message(), "the set is damaged: one XML element or text is larger than 1000 bytes");
  // Many small elements never breach the element cap, only the total one.
  std::string many = "<Ableton>";
  for (int i = 0; i < 500; ++i) many += "<A V=\"1\"/>";
  many += "</Ableton>";
  EXPECT_TRUE(run(many, 64).result);
  EXPECT_TRUE(run(many, 64, many.size()).result);
  EXPECT_EQ(run(many, 64, many.size() - 1).message(), "the set is damaged: the decompressed set is larger than " +
                                                          std::to_string(many.size() - 1) + " bytes");
}

TEST(ReadingLoop, RealElementCapOnAText) {
  // 96 MiB of text exactly is allowed; one byte more is not.
  const std::string head = "<Ableton><Buffer>";
  const std::string tail = "</Buffer></Ableton>";
  testing_support::TempDir tmp;
  for (std::uint64_t extra : {0, 1}) {
    const auto p = tmp / ("big" + std::to_string(extra) + ".als");
    {
      testing_support::GzipFileWriter out(p, 1);
      out.write(head);
      const std::string block(1 << 20, '0');
      for (int i = 0; i < 96; ++i) out.write(block);
      if (extra) out.write("1");
      out.write(tail);
    }
    auto gz = container::open_gzip(p);
    ASSERT_TRUE(gz);
    Capped capped(*gz);
    xml::Reader reader(capped);
    Recorder h;
    auto r = read_events(reader, capped, h);
    if (extra == 0) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "the set is damaged: one XML element or text is larger than 100663296 bytes");
    }
  }
}

TEST(ReadingLoop, DamagedStreamIsAnXmlError) {
  testing_support::TempDir tmp;
  std::string doc = "<Ableton>";
  for (int i = 0; i < 5000; ++i) doc += "<A V=\"" + std::to_string(i) + "\"/>";
  doc += "</Ableton>";
  const std::string z = testing_support::gzip(doc);
  const auto p = tmp.write("cut.als", z.substr(0, z.size() - 10));  // the trailer and some data are gone
  auto gz = container::open_gzip(p);
  ASSERT_TRUE(gz);
  Capped capped(*gz);
  xml::Reader reader(capped);
  Recorder h;
  auto r = read_events(reader, capped, h);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<error::Xml>());
  EXPECT_TRUE(r.error().message().starts_with("xml error: I/O error: ")) << r.error().message();
}

// The inflate ratio at its limits. Past `from` inflated bytes, exactly
// `ratio` times the compressed bytes read is allowed and one byte more is
// refused; up to `from` itself the ratio is not asked at all.
TEST(ReadingLoop, InflateRatioIsRefusedOneBytePastItsLimits) {
  testing_support::TempDir tmp;
  // Small enough to be read from the file at the first refill.
  const auto p = testing_support::write_gzip(tmp / "bomb.als", std::string(1 << 20, ' '));
  const auto compressed = std::filesystem::file_size(p);
  ASSERT_LT(compressed, container::GzipReader::kFileBuffer);
  const struct {
    std::uint32_t ratio;
    std::uint64_t from, inflated;
    bool refused;
  } cases[] = {
      {10, 0, 10 * compressed, false},
      {10, 0, 10 * compressed + 1, true},
      {1, 4 * compressed, 4 * compressed, false},
      {1, 4 * compressed, 4 * compressed + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ratio) + " " + std::to_string(c.from) + " " + std::to_string(c.inflated));
    auto gz = container::open_gzip(p);
    ASSERT_TRUE(gz);
    Capped capped(*gz);
    capped.limit_ratio(c.ratio, c.from);
    std::vector<char> buf(4096);
    ASSERT_TRUE(capped.read(buf));  // the whole compressed file is read here
    ASSERT_EQ(gz->compressed_read(), compressed);
    ASSERT_TRUE(capped.consume(static_cast<std::size_t>(c.inflated)));
    const auto next = capped.read(buf);
    EXPECT_EQ(!next, c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(read_error(capped, xml::Error{}).message(),
              "the set is damaged: it inflates to more than " + std::to_string(c.ratio) + " times its compressed size (" +
                  std::to_string(c.inflated) + " bytes from " + std::to_string(compressed) + ")");
  }
}
