#pragma once
// The interface's files as the serve mode answers them: a browser that
// accepts Brotli gets each file's stored bytes as they are, any other client
// the plain bytes, decoded once and kept. The content-hashed files under
// "/assets/" may be kept by the browser for good; the page itself never is.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvelle_app_lib/app_context.hpp"

namespace quorvelle_app_lib::serve_assets {

// Whether an "Accept-Encoding" value admits Brotli: "br" with a weight above
// 0, or "*" so when "br" is not named.
bool accepts_brotli(std::string_view accept_encoding);

// "public, max-age=31536000, immutable" for a content-hashed file,
// "no-store" for everything else (the page above all).
std::string_view cache_control_for(std::string_view key);

struct Answer {
  std::string key;
  std::string content_type;
  // The bytes to send; they stay valid while `owner` (or the table) lives.
  std::string_view body;
  std::shared_ptr<const std::string> owner;
  bool brotli = false;             // `body` is Brotli-encoded ("Content-Encoding: br")
  std::optional<std::string> csp;  // HTML only
  std::string_view cache_control;
};

class AssetAnswers {
 public:
  // The table must outlive this.
  AssetAnswers(const app_context::AssetTable& table, std::string csp) : table_(table), csp_(std::move(csp)) {}
  // The answer for a path of the page's own origin (found as the window finds
  // it), encoded or plain; none only when the table has no page or an entry
  // does not decode.
  std::optional<Answer> answer(std::string_view path, bool brotli);

 private:
  std::shared_ptr<const std::string> decoded(const std::string& key);

  const app_context::AssetTable& table_;
  std::string csp_;
  std::mutex m_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> decoded_;
};

}  // namespace quorvelle_app_lib::serve_assets
