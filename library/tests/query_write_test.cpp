// Settings in meta, the project visibility condition, native plugins rows and slugs.
#include "fixtures.hpp"
#include "library/query/meta.hpp"
#include "library/marks/sample_tags.hpp"
#include "library/scan/write.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;

// Covers the meta key-value store: a key that was never set is a success holding no value rather
// than an error, and writing the same key again replaces its row.
TEST(Meta, ReadWriteAndUpsert) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  EXPECT_EQ(library::query::get_meta(*lib, "nothing_here").value(), std::nullopt);
  ASSERT_TRUE(library::query::set_meta(*lib, "k", " first "));
  ASSERT_TRUE(library::query::set_meta(*lib, "k", "second"));
  // This reads through a bare connection instead of the library handle and must see the same
  // stored row.
  EXPECT_EQ(library::query::get_meta_conn(lib->conn(), "k").value(), "second");
  // An empty string is a stored value, distinct from an unset key: reading it gives "" and not
  // nullopt. Three writes of "k" still leave one row.
  ASSERT_TRUE(library::query::set_meta(*lib, "k", ""));
  EXPECT_EQ(library::query::get_meta(*lib, "k").value(), "");
  EXPECT_EQ(scalar(lib->conn(), "SELECT count(*) FROM meta WHERE key = 'k'"), 1);
  // A value containing quotes is bound, never written into the statement.
  ASSERT_TRUE(library::query::set_meta(*lib, "q'uote", "it's; DROP TABLE meta"));
  EXPECT_EQ(library::query::get_meta(*lib, "q'uote").value(), "it's; DROP TABLE meta");
}

TEST(Meta, ProjectListedFollowsTheHiddenSwitch) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  auto& db = lib->conn();
  db.exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (1, '/a', 'a', 'ok', 0, '0.1.0'), (2, '/b', 'b', 'ok', 0, '0.1.0');
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 2, 1, 0);
)");
  // Asks for the condition anew on each call, since its text depends on the setting in meta. The
  // alias passed in must be the one used in the FROM clause.
  auto listed = [&] {
    const auto cond = library::query::project_listed(*lib, "p").value();
    return scalar(db, "SELECT count(*) FROM projects p WHERE " + cond);
  };
  EXPECT_EQ(library::query::project_listed(*lib, "p").value(),
            "NOT EXISTS (SELECT 1 FROM user_marks hp_ WHERE hp_.entity_type = 'project' AND hp_.entity_id = p.id "
            "AND hp_.hidden = 1)");
  EXPECT_EQ(listed(), 1);
  // Just the exact text "on" lifts the filter. Another case, another word or a trailing space
  // keeps hidden projects out, so the count stays 1.
  for (const char* value : {"On", "yes", "on "}) {
    ASSERT_TRUE(library::query::set_meta(*lib, "show_hidden_projects", value));
    EXPECT_EQ(listed(), 1) << value;
  }
  ASSERT_TRUE(library::query::set_meta(*lib, "show_hidden_projects", "on"));
  // With the switch on, the condition is the constant "1", whatever the alias, so it can still
  // follow WHERE or AND.
  EXPECT_EQ(library::query::project_listed(*lib, "x").value(), "1");
  EXPECT_EQ(listed(), 2);
}

TEST(Write, NativeDeviceRowsByClass) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  auto& db = lib->conn();
  library::write::IdentifierCache cache;
  // This class maps to no native device: the call succeeds with an empty optional, and no row is
  // written.
  auto none = library::write::upsert_native_device_by_class(db, cache, "PluginDevice", true);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM plugins"), 0);

  auto id = library::write::upsert_native_device_by_class(db, cache, "OriginalSimpler", true);
  // Two layers are checked: the outer result for failure, the inner optional for an id.
  ASSERT_TRUE(id && *id);
  EXPECT_EQ(text(db, "SELECT dev_identifier || '|' || name || '|' || vendor || '|' || format || '|' || is_instrument || "
                     "'|' || installed FROM plugins"),
            "device:ableton:instr:OriginalSimpler|Simpler|Ableton|native|1|1");
  EXPECT_EQ(cache.at("device:ableton:instr:OriginalSimpler"), **id);

  // Written as not installed by a fresh cache: installed becomes NULL, the id stays.
  db.exec("UPDATE plugins SET catalog_source = 'kept'");
  // An empty cache sends the next call to the table, where the row is found again by its
  // identifier. That catalog_source survives shows the row is updated in place and not replaced.
  library::write::IdentifierCache fresh;
  auto again = library::write::upsert_native_device_by_class(db, fresh, "OriginalSimpler", false);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **id);
  EXPECT_EQ(text(db, "SELECT ifnull(installed, '-') || '|' || catalog_source FROM plugins"), "-|kept");

  // A cache hit touches nothing.
  db.exec("DELETE FROM plugins");
  // The id comes from the cache although its row is gone, and the row is not written again. A
  // cache therefore holds good just as long as the rows it has seen.
  auto cached = library::write::upsert_native_device_by_class(db, fresh, "OriginalSimpler", true);
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM plugins"), 0);
}

TEST(Slugs, Normalise) {
  using library::sample_tags::normalise_slug;
  // Runs of spaces and punctuation such as " / " or ".." become one hyphen and are trimmed at the
  // ends, a no-break space included; apostrophe, ampersand and em dash vanish without one.
  // Literals are split after a hex escape because a following "c" or "b" would be read as another
  // hex digit.
  const std::pair<const char*, const char*> ok[] = {
      {"Dark / Moody", "dark-moody"}, {"Lo_Fi..Hats", "lo-fi-hats"}, {"rock'n'roll", "rocknroll"},
      {"R&B", "rb"},                  {" 909 ", "909"},              {"\xC3\x9Cn\xC3\xAF" "code Pad", "\xC3\xBCn\xC3\xAF" "code-pad"},
      {"a\xE2\x80\x94" "b", "ab"},    {"--x--", "x"},                {"A\xC2\xA0" "B", "a-b"},
  };
  for (const auto& [in, out] : ok) {
    auto r = normalise_slug(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out) << in;
  }
  // The last entry is a lone combining accent, which is neither a letter nor a number.
  for (const char* bad : {"!!!", "", "  - _ ", "\xCC\x81"}) {
    auto r = normalise_slug(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "a tag needs at least one letter or number in it");
  }
  EXPECT_TRUE(normalise_slug(std::string(48, 'a')));
  auto long_one = normalise_slug(std::string(49, 'a'));
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().to_string(), "A tag can be at most 48 characters. This one is 49.");
  // Characters, not bytes, are counted.
  EXPECT_TRUE(normalise_slug([] {
    // Builds 48 two-byte characters, 96 bytes, which a byte count would refuse.
    std::string s;
    for (int i = 0; i < 48; ++i) s += "\xC3\xA9";
    return s;
  }()));
}

}  // namespace
