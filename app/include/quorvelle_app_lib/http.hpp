#pragma once
// A request to one of the local URL schemes, and the complete answer.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvelle_app_lib::http {

struct Request {
  std::string method;
  std::string uri;  // path and query, as received
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

// The path of a URI without its query (and fragment); "/" when empty.
std::string path_of(std::string_view uri);
// The value of a header when every byte is visible ASCII or a tab; none otherwise.
std::optional<std::string> usable_header(const Request& r, std::string_view name);

}  // namespace quorvelle_app_lib::http
