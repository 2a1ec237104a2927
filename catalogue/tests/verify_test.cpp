// Verifying a fetched or stored catalogue: sizes, signature, trusted comment,
// schema, tolerant reading, sequence agreement and the manifest's rules.
#include "catalogue/verify.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "catalogue/minisign.hpp"
#include "signed_catalogue.hpp"
#include "testing/temp_dir.hpp"

namespace catalogue::verify {
namespace {

using testing_catalogue::comment;
using testing_catalogue::manifest_text;
using Kind = Rejected::Kind;

// Made once and shared, because the endpoint has to trust the same keys that the tests sign with.
const testing_catalogue::Keys& keys() {
  static const testing_catalogue::Keys k;
  return k;
}

// Gives nullopt for an accepted catalogue and otherwise the reason for refusal, so one table can
// hold both outcomes. Unless staging is asked for, the endpoint is the production one.
std::optional<Rejected> verdict(std::string_view manifest, std::string_view signature, bool staging = false) {
  const auto r = verify(manifest, signature, keys().endpoint(staging));
  if (r) return std::nullopt;
  return r.error();
}

TEST(Verify, SignatureKeysAndTrustedComment) {
  const auto& k = keys();
  const std::string m = manifest_text(7);
  std::string altered = m;
  // The replacement is as long as the original and leaves the JSON readable, so the signature is
  // the only thing that no longer fits. Were the text missing, replace would throw on npos.
  altered.replace(altered.find("Warm Bass"), 9, "Warm Bath");
  std::string changed_comment = k.first.sign(m, comment(7));
  // The trusted comment has a signature of its own in the minisign format, so changing one digit
  // in it must be caught although the manifest is untouched.
  changed_comment.replace(changed_comment.find("sequence=7"), 10, "sequence=8");

  struct Case {
    const char* what;
    std::string manifest;
    std::string signature;
    std::optional<Rejected> rejected;
  };
  // The order of the checks shows in these rows: the last breaks a manifest rule too but is
  // reported as a sequence mismatch. A leading plus is read as 7, a minus is refused, and
  // 18446744073709551616 is one more than 64 unsigned bits hold. Blanks include the tab and the
  // three-byte ideographic space, and an unknown token such as x=1 is passed over. "Production" is
  // a well-formed channel with another name, so it is the wrong channel and not a bad comment.
  const std::vector<Case> cases = {
      {"first key", m, k.first.sign(m, comment(7)), {}},
      {"second key", m, k.second.sign(m, comment(7)), {}},
      {"untrusted key", m, k.stranger.sign(m, comment(7)), Rejected::of(Kind::WrongKey)},
      {"altered manifest", altered, k.first.sign(m, comment(7)), Rejected::of(Kind::BadSignature)},
      {"altered trusted comment", m, changed_comment, Rejected::of(Kind::BadSignature)},
      {"legacy signature", m, k.first.sign(m, comment(7), true), Rejected::of(Kind::BadSignature)},
      {"not a signature file", m, "untrusted comment: x\nnot base64\n", Rejected::of(Kind::BadSignature)},
      {"sequence with a plus", m, k.first.sign(m, "quorvelle-catalogue channel=production sequence=+7"), {}},
      {"tokens in any order, other blanks", m, k.first.sign(m, "sequence=7\xE3\x80\x80x=1  channel=production\tquorvelle-catalogue"), {}},
      {"two channels", m, k.first.sign(m, comment(7) + " channel=production"), Rejected::of(Kind::BadTrustedComment)},
      {"two sequences", m, k.first.sign(m, comment(7) + " sequence=7"), Rejected::of(Kind::BadTrustedComment)},
      {"empty sequence", m, k.first.sign(m, "quorvelle-catalogue channel=production sequence="), Rejected::of(Kind::BadTrustedComment)},
      {"signed sequence", m, k.first.sign(m, "quorvelle-catalogue channel=production sequence=-7"), Rejected::of(Kind::BadTrustedComment)},
      {"sequence too big", m, k.first.sign(m, "quorvelle-catalogue channel=production sequence=18446744073709551616"),
       Rejected::of(Kind::BadTrustedComment)},
      {"no marker", m, k.first.sign(m, "channel=production sequence=7"), Rejected::of(Kind::BadTrustedComment)},
      {"Production", m, k.first.sign(m, comment(7, "Production")), Rejected::of(Kind::WrongChannel)},
      {"staging offered to production", m, k.first.sign(m, comment(7, "staging")), Rejected::of(Kind::WrongChannel)},
      {"sequence 8 against 7, with a rule broken too", R"({"schema":1,"sequence":7,"generatedAt":"","categories":[],"items":[]})",
       k.first.sign(R"({"schema":1,"sequence":7,"generatedAt":"","categories":[],"items":[]})", comment(8)),
       Rejected::of(Kind::SequenceMismatch)},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.manifest, c.signature), c.rejected) << c.what;
  // The channel is compared with the endpoint's own: the staging comment refused above passes
  // here.
  EXPECT_EQ(verdict(m, k.first.sign(m, comment(7, "staging")), true), std::nullopt);
}

TEST(Verify, SizesAtTheirLimits) {
  const auto& k = keys();
  std::string m = manifest_text(7);
  // Padding comes before signing, since the signature covers these blanks too.
  m.resize(kMaxManifestBytes, ' ');  // blanks after the document are allowed
  std::string sig = k.first.sign(m, comment(7));
  // The untrusted comment is the first line and is not signed, so it can grow without spoiling the
  // signature. The text goes in before the line break, and the signature must start out shorter
  // than the limit for the subtraction to hold.
  sig.insert(sig.find('\n'), kMaxSignatureBytes - sig.size(), 'x');  // a longer untrusted comment
  ASSERT_EQ(sig.size(), kMaxSignatureBytes);
  EXPECT_EQ(verdict(m, sig), std::nullopt);
  // The extra blank also breaks the signature, so getting TooLarge shows that sizes are checked
  // first.
  EXPECT_EQ(verdict(m + " ", sig), Rejected::of(Kind::TooLarge));
  EXPECT_EQ(verdict(m, sig + "\n"), Rejected::of(Kind::TooLarge));
}

TEST(Verify, SchemaReadingAndRules) {
  const auto& k = keys();
  // The added item has a kind this build does not know, and the featured list names nothing else.
  // Reading has to drop the item and then cope with a list that has become empty.
  auto unknown_kind = testing_manifest::manifest();
  auto odd = testing_manifest::item("odd-one");
  odd["kind"] = "granular-rack";
  unknown_kind["items"].push_back(odd);
  unknown_kind["featured"] = {{"title", "New"}, {"items", {"odd-one"}}};
  auto wav = testing_manifest::manifest();
  wav["items"][0]["previews"] = {{{"label", "Dry"}, {"sha256", testing_manifest::kDigest}, {"size", 10}, {"type", "audio/wav"}, {"seconds", 5}}};

  struct Case {
    const char* what;
    std::string manifest;
    std::optional<Rejected> rejected;  // none: accepted
  };
  // The schema number is judged before the other fields are required, so a bare schema 2 is
  // reported as unknown and not as broken. The whole text has to parse first, though: with junk
  // after it, the same document is invalid. A schema given as text is not converted, and fields
  // given by position in an array are not accepted.
  const std::vector<Case> cases = {
      {"schema 2 and nothing else", R"({"schema":2})", Rejected::unknown_schema(2)},
      {"schema 0", R"({"schema":0,"sequence":7})", Rejected::unknown_schema(0)},
      {"schema 2 then junk", R"({"schema":2} x)", Rejected::invalid("")},
      {"schema as text", R"({"schema":"1","sequence":7})", Rejected::invalid("")},
      {"array form", R"([1,7,"x",null,[],[]])", Rejected::invalid("")},
      {"unreadable", R"({"schema":1,"sequence":7})", Rejected::invalid("")},
      {"wav preview", wav.dump(), Rejected::invalid("warm-bass: a preview of type audio/wav")},
      {"unknown kind, only featured", unknown_kind.dump(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = verify(c.manifest, k.first.sign(c.manifest, comment(7)), k.endpoint());
    // Accepted cases end here, because the checks below read an error that does not exist for
    // them.
    if (!c.rejected) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.rejected->kind);
    // An empty text in the table means that any wording will do, so only the WAV row pins its
    // message.
    if (c.rejected->kind == Kind::Invalid && !c.rejected->text.empty()) {
      EXPECT_EQ(r.error().text, c.rejected->text);
    }
    if (c.rejected->kind == Kind::UnknownSchema) {
      EXPECT_EQ(r.error().number, c.rejected->number);
    }
  }
  const auto tolerant = verify(unknown_kind.dump(), k.first.sign(unknown_kind.dump(), comment(7)), k.endpoint());
  ASSERT_TRUE(tolerant.has_value());
  EXPECT_EQ(tolerant->items.size(), 1u);
  EXPECT_EQ(tolerant->item("odd-one"), nullptr);
  // A featured list left with no items is removed altogether, not kept empty.
  EXPECT_FALSE(tolerant->featured.has_value());
  EXPECT_EQ(Rejected::unknown_schema(2).message(), "the catalogue is schema 2, newer than this build reads");
  // The offered sequence comes first and the stored one second.
  EXPECT_EQ(Rejected::rollback(6, 7).message(), "the catalogue is older than the one already here (6 < 7)");
}

// Signatures of the reference minisign program check out here, and ours
// there; its legacy form is refused.
TEST(Verify, AgreesWithTheMinisignProgram) {
  // The exit status is 0 only when the shell finds the program, so machines without it skip the
  // test and do not fail it.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "the minisign program is not installed";
  testing_support::TempDir tmp;
  const std::string dir = tmp.path().string();
  const std::string m = manifest_text(7);
  std::ofstream(tmp / "catalogue.json", std::ios::binary) << m;
  // -W makes a key without a password, as a prompt would leave the test waiting. The folder is put
  // in single quotes for the shell, so its path must not contain one.
  const std::string keygen = "cd '" + dir + "' && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1";
  ASSERT_EQ(std::system(keygen.c_str()), 0);
  const std::string sign = "cd '" + dir + "' && minisign -S -s key.sec -m catalogue.json -t '" + comment(7) + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(sign.c_str()), 0);
  // -x sends the legacy signature to its own file. By default it would replace
  // catalogue.json.minisig, which is read below.
  const std::string legacy = "cd '" + dir + "' && minisign -S -l -s key.sec -m catalogue.json -x legacy.minisig -t '" + comment(7) +
                             "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(legacy.c_str()), 0);
  const auto read = [&](const char* name) {
    std::ifstream in(tmp / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string pub = read("key.pub");
  // The key is on the second line, after a comment. It is 42 bytes, a 2-byte algorithm, an 8-byte
  // id and the 32-byte key, which makes 56 base64 characters.
  const std::string key_text = pub.substr(pub.find('\n') + 1, 56);
  // Trusts the key just generated beside one of ours, so the legacy signature below comes from a
  // trusted key and is refused for its form alone.
  const auto endpoint = config::Endpoint::make("https://catalogue.test/", "staging/", false, {key_text, keys().first.public_key_text()});
  ASSERT_TRUE(endpoint.has_value());
  EXPECT_TRUE(verify(m, read("catalogue.json.minisig"), *endpoint).has_value());
  EXPECT_EQ(verify(m, read("legacy.minisig"), *endpoint), std::unexpected(Rejected::of(Kind::BadSignature)));

  // Both files are closed at the end of their statements, so minisign reads them complete.
  std::ofstream(tmp / "ours.minisig", std::ios::binary) << keys().first.sign(m, comment(7));
  // minisign expects a comment line before the key, so one is written first.
  std::ofstream(tmp / "ours.pub") << "untrusted comment: test key\n" << keys().first.public_key_text() << "\n";
  // -H makes minisign accept only the prehashed form, so this also shows that our signatures are
  // not the legacy kind.
  const std::string check = "cd '" + dir + "' && minisign -V -H -q -p ours.pub -m catalogue.json -x ours.minisig";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace catalogue::verify
