/*
 * Looks up HTTP headers by name without regard to letter case, cuts a path out of a URI, and
 * withholds header values that hold unusual bytes.
 */
#include "quorvelle_app_lib/http.hpp"

namespace quorvelle_app_lib::http {
namespace {
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because tolower is undefined for a negative char.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
template <class H>
std::optional<std::string> find(const H& headers, std::string_view name) {
  // The first match wins when a header is repeated.
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> Request::header(std::string_view name) const { return find(headers, name); }
std::optional<std::string> Response::header(std::string_view name) const { return find(headers, name); }

std::string path_of(std::string_view uri) {
  const auto end = uri.find_first_of("?#");
  std::string p(uri.substr(0, end));
  // "/a?b#c" gives "/a", and "?b" gives "/".
  return p.empty() ? "/" : p;
}

std::optional<std::string> usable_header(const Request& r, std::string_view name) { return usable_value(r.header(name)); }

std::optional<std::string> usable_value(std::optional<std::string> v) {
  if (!v) return std::nullopt;
  for (const char c : *v) {
    const auto u = static_cast<unsigned char>(c);
    // One bad byte rejects the whole value; an empty value passes.
    if (!((u >= 0x20 && u <= 0x7E) || u == '\t')) return std::nullopt;
  }
  return v;
}

}  // namespace quorvelle_app_lib::http
