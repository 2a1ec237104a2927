#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/serum.hpp"
#include "testing/plugin_state_builder.hpp"

using namespace als_core::plugin_preset;
using namespace testing_support::plugin_state;

namespace {

const Bytes wanted_body = cat({head(5, 3), text("other"), head(4, 2), head(0, 1), cbor_null,
                               text("selectedPresetPath"), text("  /Presets/Bass/Wobble.SerumPreset \n"),
                               text("presetHasBeenEdited"), cbor_true});

Kept kept(const Outcome& o) {
  EXPECT_TRUE(std::holds_alternative<Kept>(o));
  return std::holds_alternative<Kept>(o) ? std::get<Kept>(o) : Kept{};
}

}  // namespace

TEST(Serum2, ReadsHeaderAndBody) {
  const std::string json =
      R"({"presetName": " Wobble ", "presetAuthor": "Ann", "presetDescription": "",)"
      R"( "presetCategory": "", "category": "Bass", "tags": ["Lead", " Lead ", "", 7, "Pad"]} )";
  const Outcome o = serum2_controller(container(json, wanted_body, 2));
  const Kept k = kept(o);
  EXPECT_EQ(k.name, "Wobble");
  EXPECT_EQ(k.author, "Ann");
  EXPECT_EQ(k.description, std::nullopt);
  EXPECT_EQ(k.category, "Bass");
  EXPECT_EQ(k.tags, (std::vector<std::string>{"Lead", "Pad"}));
  EXPECT_EQ(k.path, "/Presets/Bass/Wobble.SerumPreset");
  EXPECT_EQ(k.edited, true);
  EXPECT_FALSE(k.library);
  EXPECT_FALSE(k.multi);
  EXPECT_FALSE(k.part);

  // Through the dispatch, as hex text the way a Live Set stores it.
  const auto reader = Reader::for_vst3_uid("56534558667350736572756d20320000");
  ASSERT_TRUE(reader);
  const Bytes state = container(json, wanted_body, 2);
  std::string hex;
  for (std::size_t i = 0; i < state.size(); ++i) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[state[i] >> 4];
    hex += digits[state[i] & 15];
    if (i % 32 == 31) hex += "\n\t\t";
  }
  const PluginPreset p = reader->read_hex_capped(hex, Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::serum2_vst3_controller);
  EXPECT_EQ(p.family, Family::serum2);
  EXPECT_EQ(p.name, "Wobble");
  EXPECT_EQ(p.path, "/Presets/Bass/Wobble.SerumPreset");
  EXPECT_FALSE(p.init);

  // The cap counts decoded bytes: one stray digit is dropped, a whole extra byte is too much.
  EXPECT_EQ(reader->read_hex_capped(hex + "7", state.size()).route, Route::serum2_vst3_controller);
  EXPECT_EQ(reader->read_hex_capped(hex + "00", state.size()).route, Route::unreadable);
}

TEST(Serum2, HeaderNameRules) {
  const Bytes body = cat({head(5, 0)});
  // An empty name is still a preset, without a name.
  const PluginPreset empty =
      Reader::for_vst3_uid("56534558667350736572756d20320000")->read_capped(container(R"({"presetName": ""})", body, 2), 1 << 20);
  EXPECT_EQ(empty.route, Route::serum2_vst3_controller);
  EXPECT_FALSE(empty.name);
  EXPECT_TRUE(empty.init);

  EXPECT_TRUE(std::holds_alternative<Failed>(serum2_controller(container(R"({"presetAuthor": "A"})", body, 2))));
  EXPECT_TRUE(std::holds_alternative<Failed>(serum2_controller(container(R"({"presetName": 5})", body, 2))));
  EXPECT_TRUE(std::holds_alternative<Failed>(serum2_controller(container(R"(["presetName"])", body, 2))));
  EXPECT_TRUE(std::holds_alternative<Failed>(serum2_controller(container(R"({"presetName": "A"} x)", body, 2))));
  EXPECT_TRUE(std::holds_alternative<Failed>(serum2_controller(container("{\"presetName\": \"\xFF\"}", body, 2))));
}

TEST(Serum2, HeaderLengthLimits) {
  Bytes sixteen;
  append(sixteen, "XferJson");
  sixteen.resize(16, 0);
  EXPECT_FALSE(xfer_json(sixteen));
  EXPECT_FALSE(xfer_json(Bytes{'X', 'f', 'e', 'r'}));

  const std::string object = R"({"presetName": "Big"})";
  std::string at_limit = object + std::string(xfer_max_header - object.size(), ' ');
  const auto read = xfer_json(container(at_limit, Bytes{1, 2, 3}));
  ASSERT_TRUE(read);
  EXPECT_EQ(header_fields(read->header).name, "Big");
  EXPECT_EQ(read->rest.size(), 3u);

  EXPECT_FALSE(xfer_json(container(at_limit + " ", Bytes{})));

  // Declared length past the end of the bytes.
  Bytes short_state = container(object, Bytes{});
  short_state.pop_back();
  EXPECT_FALSE(xfer_json(short_state));

  // Wrong magic.
  Bytes wrong = container(object, Bytes{});
  wrong[0] = 'x';
  EXPECT_FALSE(xfer_json(wrong));

  // A huge declared length (would overflow a naive bound check).
  Bytes huge;
  append(huge, "XferJson");
  huge.push_back(0);
  append_le(huge, ~0ULL, 8);
  append(huge, "{}");
  EXPECT_FALSE(xfer_json(huge));
}

TEST(Serum2, DeeplyNestedHeaderIsHarmless) {
  const std::string deep = R"({"presetName": "Deep", "x": )" + std::string(400'000, '[') +
                           std::string(400'000, ']') + "}";
  const Kept k = kept(serum2_controller(container(deep, wanted_body, 2)));
  EXPECT_EQ(k.name, "Deep");
  EXPECT_EQ(k.edited, true);
}

TEST(Serum2, TagsAreCappedAndDistinct) {
  nlohmann::json tags = nlohmann::json::array();
  for (int i = 0; i < 40; ++i) tags.push_back("tag" + std::to_string(i));
  const HeaderFields h = header_fields(nlohmann::json{{"presetName", "x"}, {"tags", tags}});
  ASSERT_EQ(h.tags.size(), 32u);
  EXPECT_EQ(h.tags.front(), "tag0");
  EXPECT_EQ(h.tags.back(), "tag31");
  EXPECT_TRUE(h.has_name);

  EXPECT_TRUE(header_fields(nlohmann::json{{"tags", "Lead"}}).tags.empty());
  EXPECT_FALSE(header_fields(nlohmann::json{{"tags", "Lead"}}).has_name);
  EXPECT_EQ(header_fields(nlohmann::json{{"presetCategory", "Keys"}, {"category", "Bass"}}).category, "Keys");
}

TEST(Serum2, BodyFailuresKeepTheHeader) {
  const std::string json = R"({"presetName": "Keep", "tags": ["A"]})";
  const auto check_soft = [&](const Bytes& rest, const char* what) {
    const Kept k = kept(serum2_controller(container(json, rest)));
    EXPECT_EQ(k.name, "Keep") << what;
    EXPECT_EQ(k.tags, std::vector<std::string>{"A"}) << what;
    EXPECT_FALSE(k.path) << what;
    EXPECT_FALSE(k.edited) << what;
  };
  const auto n = static_cast<std::uint32_t>(wanted_body.size());
  check_soft(body_fields(n, 1, zstd(wanted_body)), "version 1");
  check_soft(body_fields(4'194'305, 2, zstd(wanted_body)), "declared size over the limit");
  check_soft(body_fields(n - 1, 2, zstd(wanted_body)), "frame one byte longer");
  check_soft(body_fields(n + 1, 2, zstd(wanted_body)), "frame one byte shorter");
  check_soft(Bytes{1, 2, 3}, "too short");
  check_soft(body_fields(n, 2, Bytes{0x28, 0xB5, 0x2F, 0xFD}), "truncated frame");
  Bytes cut = zstd(wanted_body);
  cut.resize(cut.size() - 3);
  check_soft(body_fields(n, 2, cut), "frame cut short");
  // CBOR that breaks off before the keys.
  const Bytes broken = cat({head(5, 2), text("a")});
  check_soft(body_fields(static_cast<std::uint32_t>(broken.size()), 2, zstd(broken)), "broken cbor");

  // Bytes after the frame are not read.
  Bytes trailing = zstd(wanted_body);
  append(trailing, "garbage");
  const Kept k = kept(serum2_controller(container(json, body_fields(n, 2, trailing))));
  EXPECT_EQ(k.path, "/Presets/Bass/Wobble.SerumPreset");
}

TEST(Serum2, ZstdFrameLimits) {
  const Bytes data(100'000, 'a');
  EXPECT_EQ(zstd_bounded(zstd(data, 23), data.size()), data);  // 8 MiB window
  EXPECT_FALSE(zstd_bounded(zstd(data, 24), data.size()));     // 16 MiB window
  EXPECT_FALSE(zstd_bounded(zstd(data), data.size() - 1));
  EXPECT_EQ(zstd_bounded(zstd(Bytes{}), 0), Bytes{});
  // A frame that needs a dictionary: magic, descriptor with a one-byte dictionary id, window, id.
  EXPECT_FALSE(zstd_bounded(Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x01, 0x00, 0x05, 0x01, 0x00, 0x00}, 100));
  // A skippable frame holds no content.
  EXPECT_FALSE(zstd_bounded(Bytes{0x50, 0x2A, 0x4D, 0x18, 0x00, 0x00, 0x00, 0x00}, 100));
  EXPECT_FALSE(zstd_bounded(Bytes{}, 100));
  EXPECT_FALSE(zstd_bounded(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 100));
}

TEST(Serum2, CborFirstOccurrenceWins) {
  const Bytes body = cat({head(5, 4), text("selectedPresetPath"), text("/a"), text("presetHasBeenEdited"),
                          head(0, 1), text("selectedPresetPath"), text("/b"), text("presetHasBeenEdited"),
                          cbor_false});
  EXPECT_EQ(cbor_find(body), (BodyFields{.path = "/a", .edited = false}));

  // Keys found at any depth, inside arrays and tags, and in indefinite containers.
  const Bytes nested = cat({Bytes{0x9F}, head(6, 24), Bytes{0xBF}, text("selectedPresetPath"), text("/deep"),
                            Bytes{0xFF}, Bytes{0xBF}, text("presetHasBeenEdited"), cbor_true, Bytes{0xFF}, Bytes{0xFF}});
  EXPECT_EQ(cbor_find(nested), (BodyFields{.path = "/deep", .edited = true}));

  // A path that is not valid UTF-8 or not a text string is ignored.
  const Bytes odd = cat({head(5, 3), text("selectedPresetPath"), text("\xC3"), text("selectedPresetPath"),
                         cat({head(2, 2), Bytes{'/', 'x'}}), text("selectedPresetPath"), text("/ok")});
  EXPECT_EQ(cbor_find(odd), (BodyFields{.path = "/ok", .edited = std::nullopt}));

  // Once both are known the rest is not even checked.
  Bytes early = cat({head(5, 3), text("presetHasBeenEdited"), cbor_true, text("selectedPresetPath"), text("/x")});
  append(early, Bytes{0x1C, 0x1C});  // reserved heads where the third key belongs
  EXPECT_EQ(cbor_find(early), (BodyFields{.path = "/x", .edited = true}));

  // A non-text key is skipped; keys do not count as values.
  const Bytes keys = cat({head(5, 2), head(0, 5), text("selectedPresetPath"), text("note"),
                          text("presetHasBeenEdited")});
  EXPECT_EQ(cbor_find(keys), (BodyFields{}));
}

TEST(Serum2, CborDepthLimit) {
  // {"deep": [[...[0]...]], "selectedPresetPath": "/p"}: the map is at depth 0,
  // its value at depth 1, so `arrays` nested arrays put the integer at depth 1 + arrays.
  const auto body_with = [](int arrays) {
    Bytes out = cat({head(5, 2), text("deep")});
    for (int i = 0; i < arrays; ++i) append(out, head(4, 1));
    append(out, head(0, 0));
    append(out, cat({text("selectedPresetPath"), text("/p")}));
    return out;
  };
  EXPECT_EQ(cbor_find(body_with(63)), (BodyFields{.path = "/p", .edited = std::nullopt}));
  EXPECT_FALSE(cbor_find(body_with(64)));

  // Each tag counts as a level.
  Bytes tags;
  for (int i = 0; i < 64; ++i) append(tags, head(6, 1));
  EXPECT_TRUE(cbor_find(cat({tags, head(0, 0)})));
  EXPECT_FALSE(cbor_find(cat({tags, head(6, 1), head(0, 0)})));

  // Thousands of levels end at the limit, not in a stack overflow.
  EXPECT_FALSE(cbor_find(Bytes(200'000, 0x81)));
  EXPECT_FALSE(cbor_find(Bytes(200'000, 0x9F)));
}

TEST(Serum2, CborMalformedAndLimits) {
  const std::vector<std::pair<Bytes, bool>> cases{
      {{}, false},                                    // nothing
      {{0x18}, false},                                // argument missing
      {{0x1C}, false},                                // reserved additional information
      {{0x1F}, false},                                // indefinite integer
      {{0xDF}, false},                                // indefinite tag
      {{0xFF}, false},                                // break where an item belongs
      {{0x62, 'a'}, false},                           // text past the end
      {{0x5F, 0x41, 'a', 0xFF}, true},                // indefinite byte string
      {{0x5F, 0x61, 'a', 0xFF}, false},               // chunk of the wrong type
      {{0x7F, 0x7F, 0xFF, 0xFF}, false},              // nested indefinite chunk
      {{0x7F, 0x61, 'a'}, false},                     // no break
      {{0x9F, 0x01, 0x02}, false},                    // no break
      {{0xBF, 0x61, 'a', 0xFF}, false},               // break where the value belongs
      {{0xA1, 0x01}, false},                          // value missing
      {{0x82, 0x01, 0x02, 0x03}, true},               // bytes after the top item are not looked at
      {{0xFB, 0, 0, 0, 0, 0, 0, 0, 0}, true},         // a double
      {{0xFB, 0, 0}, false},                          // a double cut short
      {{0xF8, 0x20}, true},                           // simple value
      {cat({head(3, 4'194'305)}), false},             // text over 4 MiB
      {cat({head(4, 4'194'305)}), false},             // array over 4 MiB
      {cat({head(5, 2'097'153)}), false},             // map whose double exceeds the limit
      {cat({Bytes{0x9B}, Bytes(8, 0xFF)}), false},    // 2^64-1 elements
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cbor_find(cases[i].first).has_value(), cases[i].second) << "case " << i;
  }
  // At the limits: a map of 2,097,152 pairs and an array of 4,194,304 elements
  // are accepted as counts (and then run out of bytes).
  EXPECT_FALSE(cbor_find(cat({head(5, 2'097'152)})));
  Bytes big_array = head(4, 4'194'304);
  big_array.resize(big_array.size() + 4'194'304, 0x00);
  EXPECT_TRUE(cbor_find(big_array));
  Bytes big_text = head(3, 4'194'304);
  big_text.resize(big_text.size() + 4'194'304, 'a');
  EXPECT_TRUE(cbor_find(big_text));
}

TEST(Serum1, FindsTheBlockAndReadsFields) {
  const Bytes block = serum1_block();
  Bytes state{0x12, 0x34};
  append(state, zlib(block));
  const auto fields = serum1_chunk(state);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name, "Growl Bass");
  EXPECT_EQ(fields->author, "Someone");
  EXPECT_EQ(fields->description, "A bass with \u00E9lan");

  for (const auto* uid : {"device:vst:instr:1483109208", "device:vst3:instr:56535458667358736572756d00000000"}) {
    const PluginPreset p = Reader::for_dev_identifier(uid)->read_capped(state, 1 << 20);
    EXPECT_EQ(p.route, Reader::for_dev_identifier(uid)->route());
    EXPECT_EQ(p.family, Family::serum1);
    EXPECT_EQ(p.name, "Growl Bass");
    EXPECT_EQ(p.author, "Someone");
    EXPECT_FALSE(p.init);
    EXPECT_FALSE(p.edited);
    EXPECT_TRUE(p.tags.empty());
  }

  // 78 bytes before the stream are searched, 79 are not.
  Bytes at78(78, 0);
  append(at78, zlib(block));
  EXPECT_TRUE(serum1_chunk(at78));
  Bytes at79(79, 0);
  append(at79, zlib(block));
  EXPECT_FALSE(serum1_chunk(at79));
}

TEST(Serum1, BlockSizesAndFields) {
  // Exactly 18,834 bytes: a name, no author, no description.
  auto fields = serum1_chunk(zlib(serum1_block(18'834)));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name, "Growl Bass");
  EXPECT_FALSE(fields->author);
  EXPECT_FALSE(fields->description);

  EXPECT_FALSE(serum1_chunk(zlib(serum1_block(18'833))));

  // A control byte in the name fails the state; in the author it only drops the author.
  Bytes bad_name = serum1_block();
  bad_name[18'805] = 0x85;
  EXPECT_FALSE(serum1_chunk(zlib(bad_name)));
  Bytes bad_author = serum1_block();
  bad_author[18'849] = 0x07;
  fields = serum1_chunk(zlib(bad_author));
  ASSERT_TRUE(fields);
  EXPECT_FALSE(fields->author);
  EXPECT_TRUE(fields->description);

  // An empty name is kept as no name, so the preset counts as init.
  Bytes no_name = serum1_block();
  std::fill(no_name.begin() + 18'802, no_name.begin() + 18'834, 0);
  fields = serum1_chunk(zlib(no_name));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name, "");
  EXPECT_FALSE(kept_from(*fields).name);
  const PluginPreset p = Reader::for_vst2_id(1483109208)->read_capped(zlib(no_name), 1 << 20);
  EXPECT_EQ(p.route, Route::serum1_vst2_chunk);
  EXPECT_TRUE(p.init);

  // A larger block is read up to 19,168 bytes.
  EXPECT_TRUE(serum1_chunk(zlib(serum1_block(100'000))));
}

TEST(Serum1, BrokenStreams) {
  // Stored (level 0) deflate: every input byte after the 2-byte zlib header and
  // the 5-byte block header comes out as one byte, so a cut gives an exact size.
  const Bytes block = serum1_block();
  uLongf size = compressBound(static_cast<uLong>(block.size()));
  Bytes stored(size);
  compress2(stored.data(), &size, block.data(), static_cast<uLong>(block.size()), 0);
  stored.resize(size);
  const auto cut = [&](std::size_t output) { return Bytes(stored.begin(), stored.begin() + 7 + static_cast<std::ptrdiff_t>(output)); };

  // Broken off after more than 18,802 bytes: what came out is kept.
  auto fields = serum1_chunk(cut(18'834));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name, "Growl Bass");
  EXPECT_FALSE(fields->author);
  fields = serum1_chunk(cut(18'880));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->author, "Someone");
  EXPECT_FALSE(fields->description);
  // Broken off before: nothing is read.
  EXPECT_FALSE(serum1_chunk(cut(18'802)));
  EXPECT_FALSE(serum1_chunk(cut(18'833)));

  // A broken first stream is passed over for a later one.
  Bytes two{0x78, 0x9C, 0xFF, 0xFF};
  append(two, zlib(block));
  EXPECT_TRUE(serum1_chunk(two));
  // Headers without a stream, and short states.
  EXPECT_FALSE(serum1_chunk(Bytes{0x78}));
  EXPECT_FALSE(serum1_chunk(Bytes{}));
  EXPECT_FALSE(serum1_chunk(Bytes(200, 0x78)));
  // The preset-dictionary bit makes an offset no candidate.
  Bytes dict = zlib(block);
  dict[1] = 0xBB;  // 0x78BB is a multiple of 31 with FDICT set
  EXPECT_FALSE(serum1_chunk(dict));
}

TEST(Serum1, TheFirstStreamThatEndsCleanlyDecides) {
  // A short stream that ends cleanly is the block, even with a good stream
  // right behind it (only a stream that breaks off early is passed over), and
  // a block that short has no name.
  Bytes state = zlib(Bytes(100, 0));
  ASSERT_LT(state.size(), 78u);
  append(state, zlib(serum1_block()));
  EXPECT_FALSE(serum1_chunk(state));
}

namespace {

std::string hex_text(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "\n\t\t\t\t\t\t\t";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
    if ((i + 1) % 40 == 0) out += "\n\t\t\t\t\t\t\t";
  }
  out += '\n';
  return out;
}

// A zlib stream of `block` led by `empty` empty stored blocks, so it runs as
// long as wanted before any output.
Bytes padded_zlib(const Bytes& block, std::size_t empty) {
  Bytes out{0x78, 0x01};
  for (std::size_t i = 0; i < empty; ++i) append(out, Bytes{0x00, 0x00, 0x00, 0xFF, 0xFF});
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes raw(deflateBound(&zs, static_cast<uLong>(block.size())));
  zs.next_in = const_cast<Bytef*>(block.data());
  zs.avail_in = static_cast<uInt>(block.size());
  zs.next_out = raw.data();
  zs.avail_out = static_cast<uInt>(raw.size());
  deflate(&zs, Z_FINISH);
  raw.resize(zs.total_out);
  deflateEnd(&zs);
  append(out, raw);
  append_le(out, __builtin_bswap32(static_cast<std::uint32_t>(adler32(1, block.data(), static_cast<uInt>(block.size())))), 4);
  return out;
}

Bytes tail(Bytes state, std::size_t total) {
  for (std::size_t i = 0; state.size() < total; ++i) state.push_back(static_cast<std::uint8_t>(i * 131 % 256));
  return state;
}

}  // namespace

// Long states are read from their first part when it decides the outcome:
// the result must be the one of the whole state, wherever the block ends.
TEST(Serum1, LongStatesReadAsAWhole) {
  const Reader reader = *Reader::for_vst2_id(1483109208);
  const Bytes block = serum1_block();
  uLongf size = compressBound(static_cast<uLong>(block.size()));
  Bytes stored(size);
  compress2(stored.data(), &size, block.data(), static_cast<uLong>(block.size()), 0);
  stored.resize(size);
  const Bytes padded = padded_zlib(block, 12'000);
  struct Case {
    const char* what;
    Bytes state;
    std::optional<std::string> name;
  } cases[] = {
      {"block at the start", tail(zlib(block), 300'000), "Growl Bass"},
      {"block after a header", tail(cat({Bytes(16, 0), zlib(block)}), 300'000), "Growl Bass"},
      {"stream longer than the first part", tail(padded_zlib(block, 12'000), 200'000), "Growl Bass"},
      {"stream to the very end", padded, "Growl Bass"},
      {"stream cut by the end", Bytes(padded.begin(), padded.end() - 9'000), std::nullopt},
      {"stored block broken off", tail(Bytes(stored.begin(), stored.begin() + 7 + 18'834), 300'000), "Growl Bass"},
      {"no block", tail(Bytes(100, 0x11), 300'000), std::nullopt},
  };
  for (const auto& c : cases) {
    const PluginPreset whole = reader.read_capped(c.state, Reader::live_set_cap);
    const PluginPreset from_hex = reader.read_hex_capped(hex_text(c.state), Reader::live_set_cap);
    EXPECT_EQ(from_hex, whole) << c.what;
    EXPECT_EQ(from_hex.name, c.name) << c.what;
  }
}
