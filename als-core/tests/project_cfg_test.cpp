/*
 * Checks how the creation date is read from a project's binary information file, first from bytes
 * in memory and then from disk. The helpers build such a file from a list of declarations and a
 * matching block of raw values, so a test can bend one part and leave the rest valid. The parsing
 * tests expect a date or nothing for those bytes. The fixture tests write them below a temporary
 * project folder and pass in a placeholder check that decides whether the file may be read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "als_core/project.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::project;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
  // Shifting by 0, 8, 16 and 24 bits puts the low byte first whatever the machine's byte order:
  // 1700000000 is 0x6553F100 and becomes 00 F1 53 65.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Decl {
  std::string name;
  std::uint8_t tag;
};

// A file of Live's layout: signature, `filler` uninterpreted bytes, the field
// count, the declarations and then the raw values.
Bytes cfg(const std::vector<Decl>& decls, const Bytes& values, std::size_t filler = 6,
          std::optional<std::uint32_t> count = std::nullopt) {
  Bytes b = {0xAB, 0x1E, 0x56, 0x78};
  b.insert(b.end(), filler, 0x5A);
  // A caller can state a count that disagrees with the list, which lets the count 0 and count 65
  // cases keep the rest of the file valid.
  put32(b, count.value_or(static_cast<std::uint32_t>(decls.size())));
  for (const auto& d : decls) {
    const Bytes name = utf16le_bytes(d.name);
    // The length counts UTF-16 code units, not bytes: "CreationDate" takes 24 bytes and is
    // declared as 12.
    put32(b, static_cast<std::uint32_t>(name.size() / 2));
    append(b, name);
    b.push_back(d.tag);
  }
  append(b, values);
  return b;
}

Bytes i32(std::int32_t v) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(v));
  return b;
}

Bytes text_value(std::uint32_t units) {
  Bytes b;
  put32(b, units);
  // The count is widened before it is doubled so that the product cannot wrap in 32 bits. Five
  // units give 4 + 10 = 14 bytes.
  b.insert(b.end(), std::size_t{2} * units, 0x41);
  return b;
}

// CreationDate (int), a text of 5 units and an 8-byte field, as Live writes them.
Bytes typical(std::int32_t date = 1700000000) {
  // The values take 4 + 14 + 8 = 26 bytes behind 71 bytes of header and declarations, 97 in all.
  // The cuts and the padding in the tests depend on these sizes.
  Bytes values = i32(date);
  append(values, text_value(5));
  values.insert(values.end(), 8, 0x01);
  return cfg({{"CreationDate", 0x11}, {"Name", 0x14}, {"Stamp", 0x17}}, values);
}

void write_bytes(const testing_support::TempDir& tmp, const fs::path& rel, const Bytes& b) {
  tmp.write(rel, std::string(b.begin(), b.end()));
}

}  // namespace

TEST(Utf16le, EncodesCodeUnitsLowByteFirst) {
  EXPECT_EQ(utf16le_bytes("CreationDate").size(), 24u);
  EXPECT_EQ(utf16le_bytes("Ab"), (Bytes{0x41, 0x00, 0x62, 0x00}));
  EXPECT_TRUE(utf16le_bytes("").empty());
  EXPECT_EQ(utf16le_bytes("\xC3\xA9"), (Bytes{0xE9, 0x00}));                           // é
  // A character above U+FFFF takes a surrogate pair: 0x1D11E - 0x10000 = 0xD11E, whose upper ten
  // bits give 0xD834 and lower ten bits 0xDD1E.
  EXPECT_EQ(utf16le_bytes("\xF0\x9D\x84\x9E"), (Bytes{0x34, 0xD8, 0x1E, 0xDD}));       // U+1D11E
}

TEST(ParseProjectCfg, ReadsTheCreationDate) {
  EXPECT_EQ(parse_project_cfg(typical()), 1700000000);
  // The date is signed: all bits set is one second before 1970.
  EXPECT_EQ(parse_project_cfg(typical(-1)), -1);
  // The table may follow the signature directly.
  EXPECT_EQ(parse_project_cfg(cfg({{"CreationDate", 0x11}}, i32(42), 0)), 42);
}

TEST(ParseProjectCfg, SkipsFieldsByTheWidthOfTheirType) {
  // A first "CreationDate" of another type is skipped as 8 bytes; the later int counts.
  Bytes values(8, 0xEE);
  // Values carry no names, so they must stand in declaration order. Here 8 + 1 + (4 + 6) = 19
  // bytes have to be stepped over to reach the int; a wrong width for one tag would shift the read
  // and give another number.
  append(values, Bytes{0x07});  // the 1-byte field
  append(values, text_value(3));
  append(values, i32(1234567890));
  EXPECT_EQ(parse_project_cfg(cfg({{"CreationDate", 0x17}, {"Flag", 0x10}, {"Title", 0x14}, {"CreationDate", 0x11}},
                                  values)),
            1234567890);
  // Names compare exactly: another case is another field.
  EXPECT_EQ(parse_project_cfg(cfg({{"CreationDate", 0x17}, {"creationdate", 0x11}}, [] {
              Bytes v(8, 0);
              append(v, i32(5));
              return v;
            }())),
            std::nullopt);
}

TEST(ParseProjectCfg, RefusesWhatItCannotRead) {
  const Bytes good = typical();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"seven bytes", Bytes(good.begin(), good.begin() + 7)});
  {
    Bytes b = good;
    b[3] = 0x79;
    cases.push_back({"wrong signature", b});
  }
  cases.push_back({"no declaration", cfg({{"Created", 0x11}}, i32(1))});
  // Cut inside the first value: the declarations end 4+6+4+(4+24+1)+(4+8+1)+(4+10+1) bytes in.
  cases.push_back({"cut in the first value", Bytes(good.begin(), good.begin() + 71 + 2)});
  // The first declaration ends at byte 43 and the second name starts at 47, so this cut leaves
  // three of its eight bytes.
  cases.push_back({"cut in a declaration", Bytes(good.begin(), good.begin() + 50)});
  cases.push_back({"count 0", cfg({{"CreationDate", 0x11}}, i32(1), 6, 0)});
  cases.push_back({"count 65", cfg({{"CreationDate", 0x11}}, i32(1), 6, 65)});
  cases.push_back({"unsupported tag before the value", cfg({{"CreationDate", 0x12}}, i32(1))});
  {
    Bytes values = text_value(0);
    // Byte 3 is the high byte of the length, so 0 turns into 0x80000000, which is negative as a
    // signed 32-bit number.
    values[3] = 0x80;  // a negative text length
    append(values, i32(1));
    cases.push_back({"negative text length", cfg({{"Title", 0x14}, {"CreationDate", 0x11}}, values)});
  }
  {
    // A text value that claims more units than the file holds makes the next read fail.
    Bytes values;
    put32(values, 1000);
    append(values, i32(1));
    cases.push_back({"text running past the end", cfg({{"CreationDate", 0x14}, {"CreationDate", 0x11}}, values)});
  }
  {
    // A declared name length with its top bit set.
    Bytes b = cfg({{"CreationDate", 0x11}, {"X", 0x11}}, i32(1));
    // Offset 43, where the second declaration's length begins; adding 3 reaches its high byte.
    const std::size_t second = 4 + 6 + 4 + 4 + 24 + 1;
    b[second + 3] = 0x80;
    cases.push_back({"negative name length", b});
  }
  cases.push_back({"no CreationDate of type int", cfg({{"CreationDate", 0x10}}, Bytes{1, 2, 3, 4})});
  for (const auto& c : cases) EXPECT_EQ(parse_project_cfg(c.bytes), std::nullopt) << c.what;
}

TEST(ParseProjectCfg, ReadsAtMostSixtyFourDeclarations) {
  std::vector<Decl> decls{{"CreationDate", 0x11}};
  // One int and 63 one-byte fields make 64 declarations, which is still accepted. F64 makes it 65,
  // and the file is refused even though the date is its first value.
  for (int i = 1; i < 64; ++i) decls.push_back({"F" + std::to_string(i), 0x10});
  Bytes values = i32(77);
  values.insert(values.end(), 63, 0);
  EXPECT_EQ(parse_project_cfg(cfg(decls, values)), 77);
  decls.push_back({"F64", 0x10});
  values.push_back(0);
  EXPECT_EQ(parse_project_cfg(cfg(decls, values)), std::nullopt);
}

class CreationDate : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  fs::path info = fs::path("Song Project") / "Ableton Project Info" / "Project8_1.cfg";
  fs::path folder() const { return tmp / "Song Project"; }
  static bool never(const fs::path&, const platform::fs::Metadata&) { return false; }
};

TEST_F(CreationDate, ReadsTheFileOfTheProjectFolder) {
  write_bytes(tmp, info, typical());
  EXPECT_EQ(read_creation_date_with(folder(), never), 1700000000);

  // A link named Project8_1.cfg is followed.
  write_bytes(tmp, "elsewhere.cfg", typical(99));
  fs::remove(tmp / info);
  fs::create_symlink(tmp / "elsewhere.cfg", tmp / info);
  EXPECT_EQ(read_creation_date_with(folder(), never), 99);
}

TEST_F(CreationDate, ReadsFilesUpToSixtyFourKibibytes) {
  auto padded = [](std::size_t total) {
    const Bytes tail = typical();
    Bytes b(tail.begin(), tail.begin() + 4);
    // The zeros go between the signature and the count, where bytes are uninterpreted: 65536 - 97
    // = 65439 of them for the larger accepted file. The total must be at least 97, since the
    // subtraction is unsigned.
    b.insert(b.end(), total - tail.size(), 0);
    b.insert(b.end(), tail.begin() + 4, tail.end());
    return b;
  };
  write_bytes(tmp, info, padded(65536));
  EXPECT_EQ(read_creation_date_with(folder(), never), 1700000000);
  write_bytes(tmp, info, padded(65537));
  EXPECT_EQ(read_creation_date_with(folder(), never), std::nullopt);
}

TEST_F(CreationDate, AbsentWithoutAUsableFile) {
  EXPECT_EQ(read_creation_date_with(tmp / "Nowhere", never), std::nullopt);
  tmp.mkdir("Song Project");
  EXPECT_EQ(read_creation_date_with(folder(), never), std::nullopt);
  tmp.mkdir(info);  // a folder of that name
  EXPECT_EQ(read_creation_date_with(folder(), never), std::nullopt);
}

TEST_F(CreationDate, NeverReadsAPlaceholder) {
  write_bytes(tmp, info, typical());
  std::vector<fs::path> asked;
  const PlaceholderTest placeholder = [&](const fs::path& p, const platform::fs::Metadata& m) {
    asked.push_back(p);
    EXPECT_EQ(m.size, typical().size());
    return true;
  };
  EXPECT_EQ(read_creation_date_with(folder(), placeholder), std::nullopt);
  EXPECT_EQ(asked, std::vector<fs::path>{tmp / info});
}

TEST_F(CreationDate, AbsentWhenTheLookupFails) {
  write_bytes(tmp, info, typical());
  platform::fs::Hooks h;
  h.fail = [](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
    if (p.filename() == "Project8_1.cfg") return platform::fs::errno_code(EACCES);
    return std::nullopt;
  };
  platform::fs::set_hooks_for_tests(std::move(h));
  const auto got = read_creation_date_with(folder(), never);
  // The hooks are cleared before the result is checked, so that later tests work on the real file
  // system again.
  platform::fs::set_hooks_for_tests({});
  EXPECT_EQ(got, std::nullopt);
}
