/*
 * Decides whether a catalogue's bytes may be used, returning either the read manifest or the first
 * reason for refusal. Size limits come first, then the signature over the raw bytes, and only then
 * is the JSON read. The signature's trusted comment ties the file to a channel and a sequence
 * number, which are compared with the endpoint and with the manifest. If the strict reading fails,
 * a second one leaves out items of unknown kinds before the manifest's own rules are checked.
 */
#include "catalogue/verify.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

#include "catalogue/minisign.hpp"
#include "common/text.hpp"

namespace catalogue::verify {

// The wording for people. number, have and text are read only for the kinds whose sentence
// includes them. The return after the switch covers a value that matches no enumerator.
std::string Rejected::message() const {
  switch (kind) {
    case Kind::TooLarge: return "the catalogue is larger than Quorvelle accepts";
    case Kind::BadSignature: return "the catalogue's signature does not check out";
    case Kind::WrongKey: return "the catalogue is signed with a key this build does not trust";
    case Kind::BadTrustedComment: return "the signature does not say which catalogue it signs";
    case Kind::WrongChannel: return "the catalogue was signed for another channel";
    case Kind::SequenceMismatch: return "the signature and the catalogue disagree about its sequence";
    case Kind::UnknownSchema: return fmt::format("the catalogue is schema {}, newer than this build reads", number);
    case Kind::Invalid: return fmt::format("the catalogue breaks a rule: {}", text);
    case Kind::Rollback: return fmt::format("the catalogue is older than the one already here ({} < {})", number, have);
    case Kind::SameSequence: return fmt::format("the catalogue reuses sequence {} for different contents", number);
  }
  return text;
}

std::string Rejected::debug() const {
  switch (kind) {
    case Kind::TooLarge: return "TooLarge";
    case Kind::BadSignature: return "BadSignature";
    case Kind::WrongKey: return "WrongKey";
    case Kind::BadTrustedComment: return "BadTrustedComment";
    case Kind::WrongChannel: return "WrongChannel";
    case Kind::SequenceMismatch: return "SequenceMismatch";
    case Kind::UnknownSchema: return fmt::format("UnknownSchema({})", number);
    case Kind::Invalid: return fmt::format("Invalid({})", common::text::quoted(text));
    // Doubled braces are fmt's escape for literal ones: 3 offered against 5 prints as Rollback {
    // offered: 3, have: 5 }.
    case Kind::Rollback: return fmt::format("Rollback {{ offered: {}, have: {} }}", number, have);
    case Kind::SameSequence: return fmt::format("SameSequence({})", number);
  }
  return "Rejected";
}

namespace {

struct TrustedComment {
  std::string channel;
  std::uint64_t sequence = 0;
};

// Tokens split at Unicode white space; other tokens than the three are
// ignored wherever they stand (minisign's own timestamp and file name).
std::optional<TrustedComment> read_trusted_comment(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::size_t start = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    if (common::text::is_white_space(common::text::next_code_point(text, pos))) {
      // at is where the white space begins and pos is already past it. In a run of spaces at
      // equals start, so no empty token is stored.
      if (at > start) tokens.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) tokens.push_back(text.substr(start));

  bool marker = false;
  std::optional<std::string> channel;
  std::optional<std::uint64_t> sequence;
  for (const std::string_view token : tokens) {
    if (token == kMarker) {
      marker = true;
    } else if (token.starts_with("channel=")) {
      // A repeated field refuses the whole comment, even with an equal value, so there is never a
      // choice between two answers.
      if (channel) return std::nullopt;
      channel = std::string(token.substr(8));
    } else if (token.starts_with("sequence=")) {
      if (sequence) return std::nullopt;
      std::string_view digits = token.substr(9);
      // One leading plus is allowed: "+7" reads as 7, while "++7" fails the digit check below.
      if (digits.starts_with('+')) digits.remove_prefix(1);
      std::uint64_t value = 0;
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // Since the text is known to be all digits, this catches numbers too large for 64 bits, such
      // as 18446744073709551616.
      if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      sequence = value;
    }
  }
  // All three parts are required, in any order. An empty channel value gets through here and is
  // left to the caller's comparison.
  if (!marker || !channel || !sequence) return std::nullopt;
  return TrustedComment{std::move(*channel), *sequence};
}

}  // namespace

// Removes items whose kind is a string this build does not know, then reads the rest as strictly
// as before. Items broken in other ways stay in, so they still make the reading fail. The result
// is empty when the document, its items list or the final reading is unusable.
std::optional<manifest::Manifest> without_unknown_kinds(std::string_view bytes) {
  auto parsed = manifest::parse_document(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto items = parsed->find("items");
  if (items == parsed->end() || !items->is_array()) return std::nullopt;
  std::set<std::string> dropped_ids;
  bool dropped = false;
  auto& list = *items;
  for (auto it = list.begin(); it != list.end();) {
    const auto kind = it->is_object() ? it->find("kind") : it->end();
    if (it->is_object() && kind != it->end() && kind->is_string() && !manifest::item_kind(kind->get_ref<const std::string&>())) {
      const auto id = it->find("id");
      // Remembered so that the featured list does not go on naming an item that is gone.
      if (id != it->end() && id->is_string()) dropped_ids.insert(id->get<std::string>());
      dropped = true;
      // erase returns the next element, so the loop advances only when it keeps one.
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  auto featured = parsed->find("featured");
  if (dropped && featured != parsed->end() && featured->is_object()) {
    auto shown = featured->find("items");
    if (shown != featured->end() && shown->is_array()) {
      auto& ids = *shown;
      for (auto it = ids.begin(); it != ids.end();)
        it = it->is_string() && dropped_ids.contains(it->get<std::string>()) ? ids.erase(it) : std::next(it);
      // A featured block left with nothing to show is removed whole. If a was dropped, a list of a
      // and b keeps b, while a list of a alone takes the block with it.
      if (ids.empty()) parsed->erase("featured");
    }
  }
  auto m = manifest::read_parsed<manifest::Manifest>(*parsed);
  if (!m) return std::nullopt;
  return std::move(*m);
}

std::expected<manifest::Manifest, Rejected> verify(std::string_view bytes, std::string_view signature,
                                                   const config::Endpoint& endpoint) {
  using Kind = Rejected::Kind;
  // Checked before anything reads the input, which bounds the work done on data not yet verified.
  if (bytes.size() > kMaxManifestBytes || signature.size() > kMaxSignatureBytes) return std::unexpected(Rejected::of(Kind::TooLarge));

  if (!common::text::is_valid_utf8(signature)) return std::unexpected(Rejected::of(Kind::BadSignature));
  const auto file = minisign::parse(signature);
  if (!file) return std::unexpected(Rejected::of(Kind::BadSignature));
  bool verified = false;
  for (const config::TrustedKey& key : endpoint.keys) {
    const auto c = minisign::check(*file, bytes, key);
    // A bad result ends the search at once. Any result other than bad or verified moves on to the
    // next key, and running out of keys, or having none, is reported as WrongKey.
    if (c == minisign::Check::bad) return std::unexpected(Rejected::of(Kind::BadSignature));
    if (c == minisign::Check::verified) {
      verified = true;
      break;
    }
  }
  if (!verified) return std::unexpected(Rejected::of(Kind::WrongKey));

  const auto comment = read_trusted_comment(file->trusted_comment);
  if (!comment) return std::unexpected(Rejected::of(Kind::BadTrustedComment));
  if (comment->channel != endpoint.channel()) return std::unexpected(Rejected::of(Kind::WrongChannel));

  // Reads the schema number ahead of the full manifest, so a newer schema is reported as such and
  // not as whatever the full reading would stumble over.
  const auto peek = manifest::read_document<Peek>(bytes);
  if (!peek) return std::unexpected(Rejected::invalid(peek.error().message()));
  if (peek->schema != 1) return std::unexpected(Rejected::unknown_schema(peek->schema));

  auto read = manifest::read_document<manifest::Manifest>(bytes);
  if (!read) {
    auto tolerant = without_unknown_kinds(bytes);
    // Reports the strict reading's error, not that of the second attempt, which returns none.
    if (!tolerant) return std::unexpected(Rejected::invalid(read.error().message()));
    read = std::move(*tolerant);
  }
  // Has to wait until the manifest is read, since its sequence is compared with the signed one.
  if (comment->sequence != read->sequence) return std::unexpected(Rejected::of(Kind::SequenceMismatch));
  // validate_with returns the broken rule, or nothing when all is well. It also covers a manifest
  // from which items were dropped.
  if (auto f = read->validate_with(false)) return std::unexpected(Rejected::invalid(std::move(*f)));
  return std::move(*read);
}

}  // namespace catalogue::verify

namespace catalogue::manifest::reading {
const Shape& ShapeOf<verify::Peek>::get() { return record<verify::Peek>("Peek", {required<&verify::Peek::schema>("schema")}); }
}  // namespace catalogue::manifest::reading
