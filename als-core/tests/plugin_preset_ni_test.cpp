#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/ni.hpp"
#include "testing/plugin_state_builder.hpp"

using namespace als_core::plugin_preset;
using testing_support::plugin_state::append_le;
using testing_support::plugin_state::Bytes;
using testing_support::plugin_state::cat;
using namespace testing_support::plugin_state::kontakt;

namespace {

const Kept* kept(const Outcome& o) { return std::get_if<Kept>(&o); }

std::vector<std::pair<std::uint16_t, std::string>> programs_of(const Bytes& records) {
  ni::Found found;
  EXPECT_TRUE(ni::chunks(records, false, 0, found));
  return found.programs;
}

// A record's data, without its id and length.
Bytes data_of(const Bytes& record) { return Bytes(record.begin() + 6, record.end()); }

const Bytes piano_path = path({seg(1, "Disk"), seg(2, "Library"), seg(2, "Factory"), seg(2, "Instruments"),
                               seg(2, "Band"), seg(4, "Piano.nki")});

}  // namespace

TEST(FastLz, LiteralsMatchesAndBounds) {
  const Bytes text{'a', 'b', 'c'};
  // Level 1: literals "abc", then a match of 3 + 2 bytes at distance 3 that
  // overlaps its own output.
  const Bytes l1{0x02, 'a', 'b', 'c', (3 << 5) | 0, 2};
  EXPECT_EQ(fastlz::decode(l1, false, 8), (Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'}));
  // Level 1 long match: L = 6 plus one more byte.
  const Bytes l1_long{0x00, 'x', (7 << 5) | 0, 4, 0};
  EXPECT_EQ(fastlz::decode(l1_long, false, 1 + 13), Bytes(14, 'x'));
  // Level 2: 6 + 255 + 1 more, and a far match 8,192 + u16 back.
  const Bytes l2_long{0x20, 'y', (7 << 5) | 0, 255, 1, 0};
  EXPECT_EQ(fastlz::decode(l2_long, false, 1 + 265), Bytes(266, 'y'));
  Bytes far{0x20 | 31};
  for (int i = 0; i < 32; ++i) far.push_back('z');
  Bytes far_input = far;
  // 8,224 literal bytes, then a match 8,192 + 0 back of 3 bytes.
  Bytes expected(32, 'z');
  for (int run = 0; run < 256; ++run) {
    far_input.push_back(31);
    for (int i = 0; i < 32; ++i) far_input.push_back(static_cast<std::uint8_t>(run));
    expected.insert(expected.end(), 32, static_cast<std::uint8_t>(run));
  }
  far_input.insert(far_input.end(), {(1 << 5) | 31, 255, 0, 0});
  for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - 8192]);
  EXPECT_EQ(fastlz::decode(far_input, false, expected.size()), expected);

  // Errors: level bits, bytes past the input, distance past the output.
  EXPECT_FALSE(fastlz::decode(Bytes{0x40, 'a'}, true, 1));
  EXPECT_FALSE(fastlz::decode(Bytes{0x02, 'a', 'b'}, true, 3));
  EXPECT_FALSE(fastlz::decode(Bytes{0x00, 'a', (1 << 5) | 0, 1}, true, 10));
  EXPECT_FALSE(fastlz::decode(Bytes{0x00, 'a', (1 << 5) | 0}, true, 10));
  // Empty input.
  EXPECT_EQ(fastlz::decode({}, false, 0), Bytes{});
  EXPECT_EQ(fastlz::decode({}, true, 5), Bytes{});
  EXPECT_FALSE(fastlz::decode({}, false, 5));

  // Strict needs exactly the expected length; lenient keeps what it has, and
  // cuts a literal run to fit.
  const Bytes lit = fastlz_literals(text);
  EXPECT_FALSE(fastlz::decode(lit, false, 4));
  EXPECT_FALSE(fastlz::decode(lit, false, 2));
  EXPECT_EQ(fastlz::decode(lit, true, 4), text);
  EXPECT_EQ(fastlz::decode(lit, true, 2), (Bytes{'a', 'b'}));
  EXPECT_EQ(fastlz::decode(l1, true, 5), (Bytes{'a', 'b', 'c'}));
}

TEST(NiRead, ContainerShapeFailures) {
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(Bytes(7, 0))));
  Bytes s = state(record(40, wrapped(utf16("Piano"))));
  ASSERT_TRUE(kept(ni::read(s)));
  Bytes small = s;
  small[0] = 39;
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(small)));
  Bytes magic = s;
  magic[12] = 'H';
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(magic)));
  // Declared longer than present: truncated.
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(Bytes(s.begin(), s.end() - 1))));
  // A name frame but no data block anywhere.
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(item(stack({{108, name_data("Multi")}})))));
  // Nine levels of items are too deep; eight are read.
  const auto nested = [&](int levels) {
    Bytes inner = s;
    for (int i = 0; i < levels; ++i) inner = item(stack({}), {inner});
    return inner;
  };
  EXPECT_TRUE(kept(ni::read(nested(8))));
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(nested(9))));
  // 65 children are too many.
  EXPECT_TRUE(kept(ni::read(item(stack({}), std::vector<Bytes>(64, s)))));
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(item(stack({}), std::vector<Bytes>(65, s)))));
  // 16 frames in a stack without the innermost one fail.
  std::vector<std::pair<std::uint32_t, Bytes>> frames(14, {200, Bytes{}});
  frames.push_back({109, block_data(record(40, wrapped(utf16("Piano"))))});
  EXPECT_TRUE(kept(ni::read(item(stack(frames)))));  // 15 + the innermost
  frames.push_back({200, Bytes{}});
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(item(stack(frames)))));
}

TEST(NiRead, NamesAndLocks) {
  const Bytes records = record(40, wrapped(utf16("Piano")));
  struct Case {
    std::string frame_name;
    std::optional<std::string> multi;
  };
  for (const auto& c : std::vector<Case>{{"  My Multi  ", "My Multi"},
                                         {"NEW (DEFAULT)", std::nullopt},
                                         {" new ", std::nullopt},
                                         {"New  (Default)", std::nullopt},
                                         {"Init", std::nullopt},
                                         {"Newer", "Newer"}}) {
    const Outcome o = ni::read(state(records, c.frame_name));
    ASSERT_TRUE(kept(o)) << c.frame_name;
    EXPECT_EQ(kept(o)->multi, c.multi) << c.frame_name;
    EXPECT_EQ(kept(o)->name, "Piano");
  }
  // A name frame with bad text leaves the name unset; the next one sets it.
  const Bytes bad = cat({zeros(16), utf16(std::u16string(1, u'\x01'))});
  const Bytes two_names = item(stack({{108, name_data("Second")}, {108, bad}, {109, block_data(records)}}));
  EXPECT_EQ(kept(ni::read(two_names))->multi, "Second");

  // A lock gives the cleaned name and reads no record list (this one is broken).
  const Bytes broken = block_data(record(40, Bytes{}));
  const Outcome locked = ni::read(item(stack({{108, name_data(" Locked Multi ")}, {116, lock_data(1)}, {109, broken}})));
  ASSERT_TRUE(std::holds_alternative<Locked>(locked));
  EXPECT_EQ(std::get<Locked>(locked).multi, "Locked Multi");
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(item(stack({{116, lock_data(0)}, {109, broken}})))));
  // The same lock inside a compressed subtree.
  const Bytes inner = item(stack({{116, lock_data(7)}}));
  const Outcome sub_locked =
      ni::read(item(stack({{109, block_data(records)}, {115, compressed_data(inner.size(), fastlz_literals(inner))}})));
  EXPECT_EQ(sub_locked, Outcome(Locked{std::nullopt}));
  // A lock over an encrypted payload: the lock is seen before anything is inflated.
  Bytes noise(64);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 151 + 7) ^ (i >> 2));
  const Outcome sealed = ni::read(item(stack({{116, lock_data(1)}, {115, compressed_data(4096, noise)}})));
  EXPECT_EQ(sealed, Outcome(Locked{std::nullopt}));
}

TEST(NiRead, ProgramsSlotsAndSearch) {
  // Slot bits 0 and 3 give slots 1 and 4.
  EXPECT_EQ(programs_of(slot_table({{0, slot_with("Piano")}, {3, slot_with("Strings")}})),
            (std::vector<std::pair<std::uint16_t, std::string>>{{1, "Piano"}, {4, "Strings"}}));
  // A 65th program is dropped.
  Bytes many;
  for (int i = 0; i < 65; ++i) {
    const Bytes r = record(40, wrapped(utf16("P" + std::to_string(i))));
    many.insert(many.end(), r.begin(), r.end());
  }
  const auto progs = programs_of(many);
  ASSERT_EQ(progs.size(), 64u);
  EXPECT_EQ(progs.back().second, "P63");
  // Record 40 inside a slot's child list is a container to search.
  const Bytes nested_40 = wrapped({}, record(40, wrapped({}, program_record("Deep"))));
  EXPECT_EQ(programs_of(slot_table({{1, nested_40}})),
            (std::vector<std::pair<std::uint16_t, std::string>>{{2, "Deep"}}));
  // Flag 0 ends the search, even before a program that has a name.
  const Bytes flag0 = wrapped({}, cat({program_record("Hidden", 0), program_record("Later")}));
  EXPECT_TRUE(programs_of(slot_table({{0, flag0}})).empty());
  // Containers nest through their child lists.
  const Bytes in_container = record(3, wrapped({}, record(40, wrapped(utf16(" Choir ")))));
  EXPECT_EQ(programs_of(in_container), (std::vector<std::pair<std::uint16_t, std::string>>{{1, "Choir"}}));
  // Too deep a record nesting fails.
  Bytes deep = record(40, wrapped(utf16("X")));
  for (int i = 0; i < 17; ++i) deep = record(3, wrapped({}, deep));
  ni::Found found;
  EXPECT_FALSE(ni::chunks(deep, false, 0, found));
  // A record longer than its list is truncated.
  Bytes cut_short = record(40, wrapped(utf16("Piano")));
  cut_short.pop_back();
  EXPECT_EQ(ni::chunks(cut_short, false, 0, found), std::unexpected(ni::Fail::truncated));
}

TEST(NiRead, FileListsAndPaths) {
  auto files = ni::file_list(data_of(file_list_v2({piano_path})));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], (ni::Nki{"Piano.nki", "Disk:/Library/Factory/Instruments/Band/Piano.nki", "Factory"}));

  const Bytes with_parent = path({seg(1, "Disk"), seg(2, "Library"), seg(2, "Factory"), seg(2, "Instruments"),
                                  seg(3), seg(2, "Band"), seg(6), seg(4, "Piano.nki")});
  const Bytes rec = file_list_v2({with_parent});
  files = ni::file_list(data_of(rec));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "Disk:/Library/Factory/Instruments/../Band/Piano.nki");
  EXPECT_EQ(files[0].library, "Factory");

  // A two-byte volume, an empty volume, no Instruments folder, not an .nki.
  const Bytes short_volume = cat({Bytes{4, 0, 0, 0}, Bytes{0, 'C', ' '}, seg(1, ""), seg(2, "x"), seg(8, "a.NKI")});
  const Bytes wav = path({seg(4, "a.wav")});
  const Bytes r2 = file_list_v2({short_volume, wav});
  files = ni::file_list(data_of(r2));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], (ni::Nki{"a.NKI", "C://x/a.NKI", std::nullopt}));

  // Version 3: n = 1 gives no path, n = 3 two.
  const Bytes v3_none = file_list_v3(1, {});
  EXPECT_TRUE(ni::file_list(data_of(v3_none)).empty());
  const Bytes v3 = file_list_v3(3, {piano_path, path({seg(4, "Harp.nki")})});
  files = ni::file_list(data_of(v3));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].name, "Harp.nki");

  // A last path with an unknown segment type falls back to the ".nki" scan,
  // which finds strings by their count; no path or library then.
  const Bytes broken = file_list_v2({piano_path, path({seg(4, "/x/Bass.nki"), Bytes{5}})});
  files = ni::file_list(data_of(broken));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], (ni::Nki{"Piano.nki", std::nullopt, std::nullopt}));
  EXPECT_EQ(files[1], (ni::Nki{"Bass.nki", std::nullopt, std::nullopt}));
  // The scan takes the first (shortest) count that fits and stops at 64 files.
  Bytes scan;
  for (int i = 0; i < 70; ++i) {
    const Bytes s = utf16("F" + std::to_string(i) + ".nki");
    scan.insert(scan.end(), s.begin(), s.end());
  }
  files = ni::file_list(scan);
  ASSERT_EQ(files.size(), 64u);
  EXPECT_EQ(files[63].name, "F63.nki");

  EXPECT_TRUE(ni::is_nki("a.NkI"));
  EXPECT_FALSE(ni::is_nki(".nki"));
  EXPECT_FALSE(ni::is_nki("a.nkm"));
  // Too many segments, and bad text in a segment.
  Bytes too_many;
  append_le(too_many, 257, 4);
  EXPECT_EQ(ni::path_at(too_many, 0), std::unexpected(ni::Fail::failed));
  Bytes short_path = path({seg(2, "a")});
  short_path[0] = 2;
  EXPECT_EQ(ni::path_at(short_path, 0), std::unexpected(ni::Fail::truncated));
  EXPECT_EQ(ni::utf16_at(utf16(std::u16string(1, u'\xD800')), 0), std::unexpected(ni::Fail::failed));
  EXPECT_EQ(ni::utf16_at(utf16(std::u16string(1, u'\x85')), 0), std::unexpected(ni::Fail::failed));
  EXPECT_EQ(ni::utf16_at(utf16(std::u16string(u"\xD83D\xDE00")), 0)->first, "\U0001F600");
  Bytes long_count;
  append_le(long_count, 513, 4);
  EXPECT_EQ(ni::utf16_at(long_count, 0), std::unexpected(ni::Fail::failed));
}

TEST(NiRead, PartsMatchTheirFiles) {
  const auto read_parts = [](const Bytes& records) {
    const Outcome o = ni::read(state(records));
    EXPECT_TRUE(kept(o));
    return kept(o) ? *kept(o) : Kept{};
  };
  const Bytes grand = file_list_v2({path({seg(2, "Instruments"), seg(4, "Grand Piano.nki")})});
  // One program and one file belong together whatever their names.
  Kept k = read_parts(cat({record(40, wrapped(utf16("Piano"))), grand}));
  EXPECT_EQ(k.name, "Piano");
  EXPECT_EQ(k.path, "Instruments/Grand Piano.nki");
  EXPECT_EQ(k.library, std::nullopt);  // no folder before "Instruments"

  // Two programs and that one file: no file for either.
  k = read_parts(cat({slot_table({{0, slot_with("Piano")}, {1, slot_with("Bass")}}), grand}));
  EXPECT_EQ(k.name, "Piano");
  EXPECT_EQ(k.part, 1);
  EXPECT_FALSE(k.path);
  ASSERT_EQ(k.parts.size(), 1u);
  EXPECT_EQ(k.parts[0].part, 2);

  // By name, letters in any case; the extension is cut.
  k = read_parts(cat({slot_table({{0, slot_with("Bass")}, {2, slot_with("Piano")}}),
                      file_list_v2({path({seg(4, "piano.NKI")}), piano_path})}));
  ASSERT_EQ(k.parts.size(), 1u);
  EXPECT_EQ(k.parts[0].name, "Piano");
  EXPECT_EQ(k.parts[0].path, "piano.NKI");
  EXPECT_EQ(k.parts[0].part, 3);
}

TEST(NiRead, CompressedSubtrees) {
  const Bytes inner_records = record(40, wrapped(utf16("Cello")));
  const Bytes inner = item(stack({{109, block_data(inner_records)}}));
  // A subtree only: its data block counts.
  Outcome o = ni::read(item(stack({{115, compressed_data(inner.size(), fastlz_literals(inner))}})));
  ASSERT_TRUE(kept(o));
  EXPECT_EQ(kept(o)->name, "Cello");
  // A declared length the data does not give fails the strict decode.
  o = ni::read(item(stack({{115, compressed_data(inner.size() + 1, fastlz_literals(inner))}})));
  EXPECT_TRUE(std::holds_alternative<Failed>(o));
  // Uncompressed subtrees are walked in place.
  o = ni::read(item(stack({{115, subtree_data(inner)}})));
  EXPECT_EQ(kept(o)->name, "Cello");
  // A fifth compressed subtree in one walk fails.
  std::vector<std::pair<std::uint32_t, Bytes>> frames(4, {115, compressed_data(inner.size(), fastlz_literals(inner))});
  EXPECT_TRUE(kept(ni::read(item(stack(frames)))));
  frames.push_back(frames.front());
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(item(stack(frames)))));
}

TEST(NiRead, OversizedSubtreeIsReadLenientlyFromItsStart) {
  // The subtree's item: its data block comes first, then over 1 MiB of a frame we
  // do not read, so the first 1 MiB holds the block but not the item's end.
  const Bytes records = slot_table({{0, slot_with("Organ")}});
  const Bytes inner = item(stack({{900, Bytes((1 << 20) + 4096, 0x55)}, {109, block_data(records)}}));
  const Bytes compressed = fastlz_literals(inner);
  const Bytes outer = item(stack({{115, compressed_data(20u << 20, compressed)}}));

  const auto reader = Reader::for_vst3_uid("5653544e694b376b6f6e74616b742037");
  ASSERT_TRUE(reader);
  const PluginPreset p = reader->read_capped(outer, Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::kontakt_vst3_processor);
  EXPECT_EQ(p.family, Family::kontakt);
  EXPECT_EQ(p.name, "Organ");
  EXPECT_FALSE(p.init);

  // The same subtree under the threshold must decode whole, which it cannot.
  EXPECT_TRUE(std::holds_alternative<Failed>(
      ni::read(item(stack({{115, compressed_data(16u << 20, compressed)}})))));
  // A cut block whose list breaks off inside a record (a body longer than the
  // record) is passed over whole; the walk still met a block.
  Bytes tail{40, 0};
  append_le(tail, 3u << 20, 4);
  tail.insert(tail.end(), {1, 0, 0});
  append_le(tail, 0, 4);
  append_le(tail, 0xFFFFFF, 4);
  tail.resize(tail.size() + (1 << 20));
  Bytes block = zeros(12);
  append_le(block, 3u << 20, 4);
  append_le(block, 0, 4);
  block = cat({block, record(40, wrapped(utf16("Lost"))), tail});
  const Bytes partial = item(stack({{109, block}}));
  const Outcome o = ni::read(item(stack({{115, compressed_data(20u << 20, fastlz_literals(partial))}})));
  ASSERT_TRUE(kept(o));
  EXPECT_FALSE(kept(o)->name);
  // Read whole, the same block is a truncated state.
  EXPECT_TRUE(std::holds_alternative<Failed>(ni::read(partial)));
}

TEST(NiRead, DispatchRoutes) {
  const Bytes s = state(cat({slot_table({{0, slot_with("Init")}, {1, slot_with("Choir")}}),
                             file_list_v2({path({seg(1, "Disk"), seg(2, "Choirs"), seg(2, "Instruments"),
                                                 seg(4, "Choir.nki")})})}),
                        "Vocal Multi");
  for (const auto& reader : {Reader::for_vst2_id(1315513412), Reader::for_vst2_id(1315523383),
                             Reader::for_vst3_uid("5653544e694b386b6f6e74616b742038"),
                             Reader::for_vst3_uid("5653544E-6924-446B-6F6E-74616B740000")}) {
    ASSERT_TRUE(reader);
    const PluginPreset p = reader->read_capped(s, Reader::live_set_cap);
    EXPECT_EQ(p.family, Family::kontakt);
    EXPECT_EQ(p.name, "Choir");
    EXPECT_EQ(p.multi, "Vocal Multi");
    EXPECT_EQ(p.library, "Choirs");
    EXPECT_EQ(p.path, "Disk:/Choirs/Instruments/Choir.nki");
    EXPECT_FALSE(p.part);
    EXPECT_FALSE(p.init);
  }
  EXPECT_EQ(Reader::for_vst2_id(1315513412)->state_source(), StateSource::buffer);
  EXPECT_EQ(Reader::for_vst3_uid("5653544e694b386b6f6e74616b742038")->state_source(), StateSource::processor_state);
  const PluginPreset bad = Reader::for_vst2_id(1315513412)->read_capped(Bytes(50, 1), Reader::live_set_cap);
  EXPECT_EQ(bad.route, Route::unreadable);
  EXPECT_EQ(bad.family, Family::kontakt);
}
