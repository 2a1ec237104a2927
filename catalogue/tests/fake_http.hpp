#pragma once
// A fetch interface answering from memory, as an implementation must: a body
// longer than the cap is refused with the cap, 304 only to a request that
// carried the current tag. Every request is recorded.

#include <map>
#include <string>
#include <vector>

#include "catalogue/http.hpp"

namespace testing_catalogue {

struct Answer {
  std::string body;
  std::optional<std::string> etag;
  std::optional<catalogue::http::FetchError> error;  // answered instead of the body
};

class FakeHttp final : public catalogue::http::Http {
 public:
  std::map<std::string, Answer> answers;
  std::vector<std::string> requests;
  // Every request fails with this, as a machine without a network would.
  std::optional<catalogue::http::FetchError> offline;

  std::expected<catalogue::http::Fetched, catalogue::http::FetchError> get(std::string_view url,
                                                                           const std::optional<std::string>& etag,
                                                                           std::uint64_t cap) override {
    using catalogue::http::FetchError;
    using catalogue::http::Fetched;
    requests.emplace_back(url);
    if (offline) return std::unexpected(*offline);
    const auto it = answers.find(std::string(url));
    if (it == answers.end()) return std::unexpected(FetchError::status_code(404));
    const Answer& a = it->second;
    if (a.error) return std::unexpected(*a.error);
    if (etag && a.etag && *etag == *a.etag) return Fetched{Fetched::NotModified{}};
    if (a.body.size() > cap) return std::unexpected(FetchError::too_large(cap));
    return Fetched{Fetched::Body{a.body, a.etag}};
  }
};

}  // namespace testing_catalogue
