#include "quorvelle_app_lib/serve_assets.hpp"

#include <cstdlib>

#include "common/text.hpp"

namespace quorvelle_app_lib::serve_assets {

namespace {

// The weight of one "coding;q=x" item: 1 without a "q", 0 for one that does
// not read as a number.
double weight(std::string_view params) {
  while (!params.empty()) {
    const auto semi = params.find(';');
    const auto p = common::text::trim_view(params.substr(0, semi));
    if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      const std::string v(p.substr(2));
      char* end = nullptr;
      const double q = std::strtod(v.c_str(), &end);
      return end == v.c_str() + v.size() && !v.empty() ? q : 0.0;
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1.0;
}

}  // namespace

bool accepts_brotli(std::string_view header) {
  std::optional<bool> br, any;
  while (!header.empty()) {
    const auto comma = header.find(',');
    const auto item = common::text::trim_view(header.substr(0, comma));
    const auto semi = item.find(';');
    const std::string coding = common::text::to_lower(std::string(common::text::trim_view(item.substr(0, semi))));
    const bool taken = weight(semi == std::string_view::npos ? std::string_view() : item.substr(semi + 1)) > 0;
    if (coding == "br") br = taken;
    else if (coding == "*") any = taken;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return br.value_or(any.value_or(false));
}

std::string_view cache_control_for(std::string_view key) {
  // The interface's build names every file under "/assets/" by its content,
  // so a new build brings new names and a kept file is never stale.
  return key.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-store";
}

std::shared_ptr<const std::string> AssetAnswers::decoded(const std::string& key) {
  {
    std::lock_guard l(m_);
    if (const auto it = decoded_.find(key); it != decoded_.end()) return it->second;
  }
  // Decoded outside the lock, so a large file holds up no other request; two
  // first requests at once may both decode it, and the first kept wins.
  auto body = table_.get(key);
  if (!body) return nullptr;
  auto made = std::make_shared<const std::string>(std::move(*body));
  std::lock_guard l(m_);
  return decoded_.emplace(key, std::move(made)).first->second;
}

std::optional<Answer> AssetAnswers::answer(std::string_view path, bool brotli) {
  const auto key = app_context::served_key(table_, path);
  if (!key) return std::nullopt;
  const auto* entry = table_.find(*key);
  if (!entry) return std::nullopt;
  Answer a;
  a.key = *key;
  a.content_type = app_context::content_type_for(*key);
  a.cache_control = cache_control_for(*key);
  if (key->ends_with(".html")) a.csp = app_context::apply_policy(csp_, table_.csp_digests(*key));
  if (brotli) {
    a.body = std::string_view(reinterpret_cast<const char*>(entry->data.data()), entry->data.size());
    a.brotli = true;
    return a;
  }
  a.owner = decoded(*key);
  if (!a.owner) return std::nullopt;
  a.body = *a.owner;
  return a;
}

}  // namespace quorvelle_app_lib::serve_assets
