#pragma once
// A request to one of the local URL schemes, and the complete answer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::fs {
class RegularFile;
}

namespace quorvelle_app_lib::http {

struct Request {
  std::string method;
  std::string uri;  // path and query, as received
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// Bytes of an open file that are read as they are sent, for a body too large
// to hold in memory; after `lead`, when an answer puts a header of its own
// before them.
struct FilePart {
  std::shared_ptr<const platform::fs::RegularFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string lead;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is these bytes instead of `body` (which stays empty).
  std::optional<FilePart> file_body;
  std::optional<std::string> header(std::string_view name) const;
};

// The path of a URI without its query (and fragment); "/" when empty.
std::string path_of(std::string_view uri);
// The value of a header when every byte is visible ASCII or a tab; none otherwise.
std::optional<std::string> usable_header(const Request& r, std::string_view name);
std::optional<std::string> usable_value(std::optional<std::string> value);

}  // namespace quorvelle_app_lib::http
