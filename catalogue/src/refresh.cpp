/*
 * Brings the stored catalogue up to date from an endpoint and reports what came of it.
 * refresh_above() loads the stored copy, fetches the manifest and then its signature, verifies the
 * two together, and only then compares sequence numbers and saves. A failure on the way returns
 * the stored copy, if there is one, with the reason wrapped in a Kept. The remaining functions
 * turn those reasons into text.
 */
#include "catalogue/refresh.hpp"

#include <fmt/format.h>

#include "common/text.hpp"

namespace catalogue::refresh {

std::string debug(const http::FetchError& e) {
  using K = http::FetchError::Kind;
  switch (e.kind) {
    case K::Offline: return fmt::format("Offline({})", common::text::quoted(e.text));
    case K::Status: return fmt::format("Status({})", e.status);
    case K::TooLarge: return fmt::format("TooLarge({})", e.limit);
    case K::NotHttps: return fmt::format("NotHttps({})", common::text::quoted(e.text));
  }
  return "FetchError";
}

// kind says which one field holds the reason; the others are left empty by whoever builds the
// Kept, so reading them would give nothing useful.
std::string Kept::message() const {
  switch (kind) {
    case Kind::Fetch: return fetch.message();
    case Kind::Rejected: return rejected.message();
    case Kind::Disk: return disk;
  }
  return disk;
}

std::string Kept::debug() const {
  switch (kind) {
    case Kind::Fetch: return fmt::format("Fetch({})", refresh::debug(fetch));
    case Kind::Rejected: return fmt::format("Rejected({})", rejected.debug());
    case Kind::Disk: return fmt::format("Disk({})", common::text::quoted(disk));
  }
  return "Kept";
}

namespace {

Kept fetch_failed(http::FetchError e) { return Kept{Kept::Kind::Fetch, std::move(e), {}, {}}; }
Kept rejected(verify::Rejected r) { return Kept{Kept::Kind::Rejected, {}, std::move(r), {}}; }

}  // namespace

// floor is the lowest sequence accepted, and it applies even when nothing is stored. With a floor
// of 7, a manifest numbered 6 is rejected and one numbered 7 goes on to the comparison with the
// stored copy.
Refreshed refresh_above(http::Http& http, const config::Endpoint& endpoint, const store::Store& store, std::int64_t now,
                        std::optional<std::uint64_t> floor) {
  std::optional<store::Cached> stored = store.load(endpoint);
  const auto keep = [&](Kept why) { return Refreshed{stored, Outcome{std::move(why)}}; };
  // The stored copy, checked again now; renewing its time or tag is best effort.
  const auto unchanged = [&](std::optional<std::string> etag) {
    // Needs a stored copy; both callers have checked for one before they get here.
    stored->etag = std::move(etag);
    stored->checked_at = now;
    (void)store.save(endpoint, *stored);
    return Refreshed{stored, Outcome{Outcome::Unchanged{}}};
  };

  // The tag is sent only when there is a stored copy to fall back on, since a "not modified"
  // answer carries no body.
  const std::optional<std::string> tag = stored ? stored->etag : std::nullopt;
  auto manifest = http.get(endpoint.manifest_url(), tag, kManifestCap);
  if (!manifest) return keep(fetch_failed(std::move(manifest.error())));
  if (std::holds_alternative<http::Fetched::NotModified>(manifest->value)) {
    if (!stored) return keep(fetch_failed(http::FetchError::status_code(304)));  // never answered to an untagged request
    return unchanged(stored->etag);
  }
  auto body = std::get<http::Fetched::Body>(std::move(manifest->value));

  // Asked for without a tag, because the signature is needed in full to check the body just
  // fetched. An answer without a body is therefore a failure.
  auto signature = http.get(endpoint.signature_url(), std::nullopt, kSignatureCap);
  if (!signature) return keep(fetch_failed(std::move(signature.error())));
  auto* signature_body = std::get_if<http::Fetched::Body>(&signature->value);
  if (!signature_body) return keep(fetch_failed(http::FetchError::status_code(304)));

  // Verification comes before the sequence is read, so the checks below work on a number from a
  // verified manifest.
  auto verified = verify::verify(body.body, signature_body->body, endpoint);
  if (!verified) return keep(rejected(std::move(verified.error())));
  // Copied out now because verified is moved into the fresh record before the outcome is built.
  const std::uint64_t sequence = verified->sequence;
  if (floor && sequence < *floor) return keep(rejected(verify::Rejected::rollback(sequence, *floor)));
  if (stored) {
    // With 5 stored, 4 is a rollback, 5 with identical bytes is unchanged, 5 with different bytes
    // is rejected, and 6 is saved.
    const std::uint64_t have = stored->manifest.sequence;
    if (sequence < have) return keep(rejected(verify::Rejected::rollback(sequence, have)));
    if (sequence == have) {
      // The stored signature stays: the bytes it signs are the same.
      if (body.body == stored->raw) return unchanged(std::move(body.etag));
      return keep(rejected(verify::Rejected::same_sequence(sequence)));
    }
  }

  store::Cached fresh{std::move(*verified), std::move(body.body), std::move(signature_body->body), std::move(body.etag), now};
  // If the save fails, the new manifest is dropped and the old one returned, so Updated is
  // reported only for a copy that was saved.
  if (auto saved = store.save(endpoint, fresh); !saved)
    return keep(Kept{Kept::Kind::Disk, {}, {}, saved.error().message()});
  // Empty on a first download, when there is no earlier sequence to report.
  const std::optional<std::uint64_t> from = stored ? std::optional(stored->manifest.sequence) : std::nullopt;
  return Refreshed{std::move(fresh), Outcome{Outcome::Updated{from, sequence}}};
}

}  // namespace catalogue::refresh
