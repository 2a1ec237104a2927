// Notes: reading and writing one note by kind and key, the key and length
// refusals, and blank bodies deleting.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/time.hpp"
#include "fixtures.hpp"
#include "library/marks/notes.hpp"

namespace {

using library::Library;
using library_test::fresh;
using library_test::scalar;
using library_test::text;
namespace notes = library::notes;
using notes::NoteKind;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

constexpr std::string_view kFourByte = "\xF0\x9F\x8E\xB9";  // one character, four bytes

TEST(Notes, LengthIsCountedInCharactersOfTheUntrimmedBody) {
  const struct {
    std::string body;
    std::optional<std::size_t> refused_count;  // none: stored
  } cases[] = {
      {repeat(kFourByte, 10000), std::nullopt},
      {repeat(kFourByte, 10001), 10001},
      {repeat(kFourByte, 10000) + " ", 10001},  // spaces around the text count too
      {" " + repeat("a", 9999), std::nullopt},
      {repeat(" ", 10001), 10001},               // too long is judged before blank
  };
  for (const auto& c : cases) {
    auto lib = fresh();
    auto r = notes::set_note(lib, NoteKind::project, "/m/a", c.body);
    if (c.refused_count) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(),
                "A note can be at most 10000 characters. This one is " + std::to_string(*c.refused_count) + ".");
      EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM notes"), 0);
    } else {
      ASSERT_TRUE(r) << r.error().to_string();
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->body, c.body);
      EXPECT_EQ(notes::get_note(lib, NoteKind::project, "/m/a").value()->body, c.body);
    }
  }
}

TEST(Notes, ABlankKeyIsRefusedWithTheKindWord) {
  auto lib = fresh();
  const struct {
    NoteKind kind;
    std::string key;
    std::string message;
  } cases[] = {
      {NoteKind::project, "", "a project note needs the item's key"},
      {NoteKind::project, "   ", "a project note needs the item's key"},
      {NoteKind::chain, "\xC2\xA0\xE3\x80\x80", "a chain note needs the item's key"},  // NBSP, ideographic space
      {NoteKind::sample, "\t\n", "a sample note needs the item's key"},
  };
  for (const auto& c : cases) {
    auto r = notes::set_note(lib, c.kind, c.key, "body");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM notes"), 0);
}

TEST(Notes, SavedAsGivenAndABlankBodyDeletes) {
  auto lib = fresh();
  auto& db = lib.conn();
  EXPECT_EQ(notes::get_note(lib, NoteKind::sample, "k").value(), std::nullopt);
  // Deleting what is not there is no error.
  EXPECT_EQ(notes::set_note(lib, NoteKind::sample, "k", "  ").value(), std::nullopt);

  const auto before = common::time::now_unix_seconds();
  const auto saved = notes::set_note(lib, NoteKind::sample, " k", "  two leading spaces\n").value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->entity_key, " k");
  EXPECT_EQ(saved->body, "  two leading spaces\n");
  EXPECT_EQ(saved->kind, NoteKind::sample);
  EXPECT_GE(saved->created_at, before);
  EXPECT_EQ(saved->created_at, saved->updated_at);
  // Keys are matched exactly, and per kind.
  EXPECT_EQ(notes::get_note(lib, NoteKind::sample, "k").value(), std::nullopt);
  EXPECT_EQ(notes::get_note(lib, NoteKind::preset, " k").value(), std::nullopt);
  EXPECT_EQ(notes::get_note(lib, NoteKind::sample, " k").value(), saved);

  // A second save replaces the body and the update time and keeps the first creation time.
  db.exec("UPDATE notes SET created_at = 5, updated_at = 6");
  const auto again = notes::set_note(lib, NoteKind::sample, " k", "second").value();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "second");
  EXPECT_EQ(again->created_at, 5);
  EXPECT_GE(again->updated_at, before);
  EXPECT_EQ(notes::load_notes(lib, NoteKind::sample).value().at(" k"), "second");

  // A refused save leaves the note as it was.
  EXPECT_FALSE(notes::set_note(lib, NoteKind::sample, " k", repeat("x", 10001)));
  EXPECT_EQ(text(db, "SELECT body FROM notes"), "second");

  // Blank by Unicode White_Space, not only ASCII.
  ASSERT_TRUE(notes::set_note(lib, NoteKind::chain, "c", "x"));
  EXPECT_EQ(notes::set_note(lib, NoteKind::sample, " k", " \t\xE2\x80\xA8\xC2\xA0").value(), std::nullopt);
  EXPECT_EQ(text(db, "SELECT group_concat(entity_kind || '=' || entity_key) FROM notes"), "chain=c");
}

}  // namespace
