/*
 * Checks that settings decode from JSON one key at a time, that modifier keys map to placements in
 * a fixed precedence, and that the configuration file is replaced whole or not at all. The
 * settings cases go through one helper that parses, decodes and falls back to defaults, so an
 * expectation sees a single key's outcome. The file cases redirect the home folder into a
 * temporary one, write twice for real, then install fake file operations that fail one step at a
 * time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "config/Codecs.hpp"
#include "text/Json.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSettings.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
namespace fs = std::filesystem;

namespace {

// The text must be valid JSON, since the parse result is dereferenced unchecked. A refused decode
// is reported with its text, and default settings are returned so that the remaining expectations
// still run.
ZuvirSettings read(const std::string& json) {
  const auto s = Codecs::decodeZuvirSettings(*Json::parse(json));
  EXPECT_TRUE(s) << json;
  return s.value_or(ZuvirSettings());
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mask drops the file type bits, so a regular file compares as 0600 and not 0100600.
int mode(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(ZuvirSettings, ReadKeyByKey) {
  // An unsupported size goes to 12, not to the nearest supported one: 7 gives 12 although 6 is
  // accepted. The scale differs, as numbers out of range are clamped to 0.7 or 1.4 and only a
  // wrong type gives 1.0.
  EXPECT_EQ(read(R"({"zuvirSize":7})").zuvirSize, 12);
  EXPECT_EQ(read(R"({"zuvirSize":6})").zuvirSize, 6);
  EXPECT_EQ(read(R"({"zuvirSize":"8"})").zuvirSize, 12);
  EXPECT_EQ(read(R"({"zuvirScale":0.2})").zuvirScale, 0.7);
  EXPECT_EQ(read(R"({"zuvirScale":3})").zuvirScale, 1.4);
  EXPECT_EQ(read(R"({"zuvirScale":1.25})").zuvirScale, 1.25);
  EXPECT_EQ(read(R"({"zuvirScale":"big"})").zuvirScale, 1.0);
  EXPECT_EQ(read(R"({"hotkey":"hyperSpace"})").hotkey, HotkeyChoice::optionSpace);
  EXPECT_EQ(read(R"({"hotkey":"off"})").hotkey, HotkeyChoice::off);
  EXPECT_EQ(read(R"({"middleClick":1,"fullNames":true})").middleClick, false);
  EXPECT_EQ(read(R"({"accent":"#12345"})").accent, SlotColor::quorvelleIndigo);
  EXPECT_EQ(read(R"({"preferredPluginFormat":"AU"})").preferredPluginFormat, PluginFormat::AU);

  // Roles are merged one by one: the file sets only effect, while instrument and midi keep their
  // defaults. An unknown role is dropped and a value of the wrong type leaves that role's default,
  // so the map still holds three entries.
  const auto merged = read(R"({"placementByRole":{"effect":"before"}})").placementByRole;
  EXPECT_EQ(merged.at(ItemRole::instrument), Placement::newTrack);
  EXPECT_EQ(merged.at(ItemRole::effect), Placement::before);
  EXPECT_EQ(merged.at(ItemRole::midi), Placement::end);
  const auto bad = read(R"({"placementByRole":{"drums":"end","midi":5}})").placementByRole;
  EXPECT_EQ(bad.size(), 3u);
  EXPECT_EQ(bad.at(ItemRole::midi), Placement::end);

  // Colours are all or nothing, unlike placements: the racks entry is accepted alone but lost when
  // the bass entry beside it is refused.
  EXPECT_TRUE(read(R"({"categoryColors":{"racks":"#F08A3C","bass":"#000000"}})").categoryColors.empty());
  EXPECT_EQ(read(R"({"categoryColors":{"racks":"#F08A3C"}})").categoryColors.size(), 1u);
  EXPECT_EQ(read(R"({"bubbleFace":"text:Hi"})").bubbleFace, BubbleFace::makeInitials());
  EXPECT_EQ(read(R"({"bubbleFace":"emoji:\ud83d\udd25"})").bubbleFace, BubbleFace::makeInitials());
  EXPECT_EQ(read(R"({"bubbleFace":"name"})").bubbleFace, BubbleFace::makeName());
  EXPECT_EQ(read(R"({"unknown":1,"other":[]})"), ZuvirSettings());
  EXPECT_FALSE(Codecs::decodeZuvirSettings(Json::Value::array()));

  // Every key written, and read back the same.
  ZuvirSettings changed;
  changed.zuvirScale = 3;  // assignment applies no clamp
  EXPECT_EQ(changed.zuvirScale, 3);
  // The scale goes back into range before encoding, because decoding clamps: a written 3 would
  // return as 1.4 and the round trip would not compare equal.
  changed.zuvirScale = 1.1;
  changed.categoryColors[ColorCategory::folders] = SlotColor::quorvelleIndigo;
  changed.bubbleFace = BubbleFace::makeName();
  const auto encoded = Codecs::encode(changed);
  // Only three settings were changed, yet 18 keys are written, so defaults are stored too. A new
  // stored setting has to raise this count.
  EXPECT_EQ(encoded.size(), 18u);
  EXPECT_EQ(Codecs::decodeZuvirSettings(encoded), changed);
}

TEST(PlacementKeys, Precedence) {
  // Shift outranks option and command, and option outranks command. With no key held there is no
  // placement, which leaves the choice to the caller.
  EXPECT_EQ((PlacementKeys{PlacementKeys::shift | PlacementKeys::command}.placement()), Placement::newTrack);
  EXPECT_EQ((PlacementKeys{PlacementKeys::shift | PlacementKeys::option}.placement()), Placement::newTrack);
  EXPECT_EQ((PlacementKeys{PlacementKeys::option | PlacementKeys::command}.placement()), Placement::replace);
  EXPECT_EQ((PlacementKeys{PlacementKeys::command}.placement()), Placement::before);
  EXPECT_EQ(PlacementKeys{}.placement(), std::nullopt);

  ZuvirSettings st;
  EXPECT_EQ(st.placementFor(ItemRole::instrument), Placement::newTrack);
  EXPECT_EQ(st.placementFor(std::nullopt), Placement::end);
  // Entries are judged singly: "After" fails on its capital letter and 3 on its type, leaving only
  // "a". A missing key or a value that is not an object gives no map at all, not an empty one.
  const auto items = PlacementMap::decode(*Json::parse(R"({"m":{"a":"after","b":"After","c":3}})"), "m");
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 1u);
  EXPECT_EQ(items->at("a"), Placement::after);
  EXPECT_FALSE(PlacementMap::decode(*Json::parse(R"({"m":[]})"), "m"));
  EXPECT_FALSE(PlacementMap::decode(*Json::parse(R"({})"), "m"));
}

TEST(WritePrivate, ModesAtomicityAndNoLeftovers) {
  testing_support::TempDir tmp;
  // This has to come before Paths::config(), which takes the home folder from it; otherwise the
  // path would lie outside the temporary folder.
  ZuvirPlatform::Folders::ScopedFolders home(tmp / "home");
  const fs::path target = Paths::config();
  EXPECT_EQ(target, tmp / "home/Library/Application Support/Quorvelle Zuvir/config.json");
  ASSERT_TRUE(ZuvirConfig::writePrivate("{\"a\" : 1}", target));
  EXPECT_EQ(mode(target.parent_path()), 0700);
  EXPECT_EQ(mode(target), 0600);
  EXPECT_EQ(slurp(target), "{\"a\" : 1}");

  // An existing folder with wider permissions is reset.
  fs::permissions(target.parent_path(), fs::perms::all);
  ASSERT_TRUE(ZuvirConfig::writePrivate("two", target));
  EXPECT_EQ(mode(target.parent_path()), 0700);

  ZuvirPlatform::FakeFileOps fake;
  ZuvirPlatform::ScopedFileOps scoped(fake);
  using Op = ZuvirPlatform::FakeFileOps::Op;
  // The error codes differ so that each round proves its own step failed: a write failure left
  // over from the first round would return ENOSPC where EIO is expected.
  const std::pair<Op, int> failures[] = {{Op::write, ENOSPC}, {Op::fsync, EIO}, {Op::rename, EXDEV}, {Op::open, EACCES},
                                         {Op::chmod, EPERM}};
  for (const auto& [op, error] : failures) {
    fake.fail(op, error);
    const auto result = ZuvirConfig::writePrivate("three", target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().value(), error);
    EXPECT_EQ(slurp(target), "two");  // the old contents stay whole
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary left behind
  }
  const auto created = fake.created();
  ASSERT_FALSE(created.empty());
  // rfind with position 0 tests for a prefix. The leading dot and the .tmp ending mark the
  // temporary name as distinct from config.json.
  EXPECT_EQ(fs::path(created[0]).filename().string().rfind(".config.json.", 0), 0u);
  EXPECT_TRUE(created[0].ends_with(".tmp"));
}
