/*
 * Checks that the three forms of property list, old ASCII, XML and binary, are told apart by
 * content and come out as the same kind of event stream. Most tests turn a document into one line
 * of text with a shared dump helper and compare that line, with no result standing for a malformed
 * list. The ASCII cases come from a shared table, and the binary ones are assembled byte by byte,
 * so that single bytes can then be damaged at known places.
 */
#include <gtest/gtest.h>

#include <string>

#include "als_core/plist.hpp"
#include "plist_cases.hpp"

namespace als_core::plist {
namespace {

// The events of a list as one line: a dictionary's start and end as braces,
// an array's as parentheses, kind:text for the rest. Nothing for a malformed
// list.
std::optional<std::string> event_dump(std::string_view document) {
  Events events(document);
  std::string out;
  // An end event does not say what it closes, so each start pushes the bracket that its end must
  // print.
  std::vector<char> open;
  // A reader that never ends would stop here with a text that matches no expected dump and also
  // fails the malformed cases, which want no result.
  for (int guard = 0; guard < 10000; ++guard) {
    auto ev = events.next();
    // The events gathered so far are dropped, so a fault late in the document counts the same as
    // one at its start.
    if (!ev) return std::nullopt;
    if (!*ev) return out;
    if (!out.empty()) out += ' ';
    switch ((*ev)->kind) {
      case EventKind::dict_start: out += '{'; open.push_back('}'); break;
      case EventKind::array_start: out += '('; open.push_back(')'); break;
      case EventKind::end:
        out += open.empty() ? '?' : open.back();
        if (!open.empty()) open.pop_back();
        break;
      case EventKind::key: out += "k:" + (*ev)->text; break;
      case EventKind::string: out += "s:" + (*ev)->text; break;
      case EventKind::data: out += "d:" + (*ev)->text; break;
      case EventKind::integer: out += "i:" + (*ev)->text; break;
      case EventKind::real: out += "r:" + (*ev)->text; break;
      case EventKind::date: out += "t:" + (*ev)->text; break;
      case EventKind::uid: out += "u:" + (*ev)->text; break;
      case EventKind::boolean: out += (*ev)->flag ? "true" : "false"; break;
    }
  }
  return "too many events";
}

TEST(PlistForms, OpenStepDocuments) {
  for (const auto& c : als_core_test::kOpenStepCases) {
    SCOPED_TRACE(c.name);
    // This holds for the malformed and empty cases too: the ASCII form is what remains when the
    // content shows neither of the others.
    EXPECT_EQ(detect_form(c.document), Form::openstep);
    const auto got = event_dump(c.document);
    if (c.events) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.events);
    } else {
      EXPECT_FALSE(got) << *got;
    }
  }
}

TEST(PlistForms, FormIsTakenFromTheContent) {
  EXPECT_EQ(detect_form("bplist00"), Form::binary);
  EXPECT_EQ(detect_form("\xEF\xBB\xBF\n<?xml version=\"1.0\"?><plist/>"), Form::xml);
  EXPECT_EQ(detect_form("<!DOCTYPE plist><plist/>"), Form::xml);
  EXPECT_EQ(detect_form("<plist version=\"1.0\"><true/></plist>"), Form::xml);
  // An opening angle bracket alone does not mean XML, as ASCII lists write data this way.
  EXPECT_EQ(detect_form("<0fbd>"), Form::openstep);
  EXPECT_EQ(event_dump("<plist version=\"1.0\"><dict><key>a</key><integer> 7 </integer></dict></plist>"),
            "{ k:a i:7 }");
}

// A binary list written byte by byte: the objects, then the offset table and
// the trailer, with one-byte offsets and references.
std::string binary_list(const std::vector<std::string>& objects, std::uint8_t top = 0) {
  std::string out = "bplist00";
  std::string table;
  for (const auto& o : objects) {
    // The first object follows the 8-byte header, so its offset is 8. Offsets are single bytes, so
    // every object must start below 256.
    table += static_cast<char>(out.size());
    out += o;
  }
  const auto table_at = out.size();
  out += table;
  out.append(6, '\0');
  out += '\1';  // offset size
  out += '\1';  // reference size
  // Writes the highest byte first. Three such numbers after the 8 bytes above make the 32-byte
  // trailer.
  const auto be64 = [&](std::uint64_t v) {
    for (int i = 7; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  be64(objects.size());
  be64(top);
  be64(table_at);
  return out;
}

TEST(PlistForms, BinaryObjects) {
  // A dictionary of every scalar kind, keys in ASCII and UTF-16.
  const std::vector<std::string> objects = {
      std::string("\xD7\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 15),  // 7 keys, 7 values
      "\x51s", std::string("\x61\x00\xE9", 3), "\x51i", "\x51r", "\x51t", "\x51u", "\x51" "d",
      std::string("\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 9),  // -2
      std::string("\x64\x00h\xD8\x3D\xDE\x00\xD8\x3D", 9),      // "h😀" and a lone surrogate
      std::string("\x10\x07", 2),
      std::string("\x23\x3F\xF8\x00\x00\x00\x00\x00\x00", 9),   // 1.5
      std::string("\x33\x41\xC0\x00\x00\x00\x00\x00\x00", 9),   // 536870912 s
      std::string("\x80\x05", 2),
      std::string("\x42\x0F\xBD", 3),
  };
  // Object 0 lists its seven keys, objects 1 to 7, before its seven values, 8 to 14. A marker's
  // high half gives the kind and its low half a size: 0x64 is a string of four UTF-16 units, and
  // 0x13 an integer of 2 to the power 3, or 8, bytes.
  EXPECT_EQ(event_dump(binary_list(objects)),
            "{ k:s i:-2 k:é s:h😀\xEF\xBF\xBD k:i i:7 k:r r:1.5 k:t t:536870912 k:u u:5 k:d d:D70= }");
}

TEST(PlistForms, MalformedBinaryListsEndInAnError) {
  const std::string good = binary_list({"\xA1\x01", "\x09"});
  ASSERT_EQ(event_dump(good), "( true )");
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string bad_top = good;
  // The last 8 bytes are the table's position, so the 9th from the end is the low byte of the top
  // object's index. Only objects 0 and 1 exist.
  bad_top[bad_top.size() - 9] = 5;  // the top object is not in the table
  std::string bad_offset = good;
  // Stepping back over the 32-byte trailer and the two table entries lands on the first entry. The
  // whole list is 45 bytes, so 200 lies outside it.
  bad_offset[bad_offset.size() - 32 - 2] = static_cast<char>(200);  // the first offset points past the objects
  const Case cases[] = {
      {"short", good.substr(0, 30)},
      {"bad top", bad_top},
      {"bad offset", bad_offset},
      {"reference to no object", binary_list({"\xA1\x07", "\x09"})},
      {"array past the end", binary_list({"\xAE\x01", "\x09"})},
      {"string past the end", binary_list({"\x5E"})},
      {"key not a string", binary_list({"\xD1\x01\x01", "\x09"})},
      {"set", binary_list({"\xC1\x01", "\x09"})},
      {"length marker not an integer", binary_list({"\x5F\x51", "\x09"})},
  };
  for (const auto& c : cases) EXPECT_FALSE(event_dump(c.bytes)) << c.name;
}

TEST(PlistForms, Base64RoundTrip) {
  // The lengths cover each remainder modulo 3, and so two, one or no padding characters.
  for (const std::string_view s : {"", "f", "fo", "foo", "foob", "\xFF\x00\x10"}) {
    const auto back = decode_base64(encode_base64(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), s);
  }
  // A round trip alone would also pass if both directions shared the same mistake.
  EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
}

}  // namespace
}  // namespace als_core::plist
