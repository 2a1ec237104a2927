#pragma once
// The application updater: fetches the update manifest "latest.json", picks
// this system's entry, decides whether its version is newer than the running
// one, downloads the package and checks its minisign signature against the
// build's public key before handing the bytes on. Nothing downloaded is ever
// run or kept unless its signature verified and names the offered version.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/update_bounds.hpp"

namespace quorvelle_app_lib::updater {

// Every failure of the updater, one case per way it can go wrong.
struct UpdateError {
  enum class Kind {
    Connect,    // the connection could not be opened
    Client,     // any other HTTP client error; `timed_out` says whether the request timed out
    Status,     // a request answered with a non-success status
    Signature,  // the signature is missing, unreadable, from another key, wrong, or for another version
    Manifest,   // no endpoint, a non-https endpoint, a bad manifest or version, no entry for this system
    Install,    // the package cannot be put in place
    Other,      // anything else
  };
  Kind kind = Kind::Other;
  std::string text;
  bool timed_out = false;
  const std::string& message() const { return text; }
};

// The limits of every HTTP client the updater makes.
struct ClientOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
  std::chrono::milliseconds read_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // Plain http to this machine's loopback address, for tests only.
  bool admit_loopback_http = false;
};

// One piece of a body as it arrives, with the length the server announced;
// answers false to stop the transfer there.
using PieceFn = std::function<bool(std::string_view piece, std::optional<std::uint64_t> length)>;

// The way to the network: one GET, the body handed over piece by piece.
class Transport {
 public:
  virtual ~Transport() = default;
  // The final status (after https redirects), or the client's error; a
  // transfer the piece function stopped may end either way.
  virtual std::expected<long, UpdateError> get(const std::string& url, const ClientOptions& options,
                                               const PieceFn& on_piece) = 0;
};
// libcurl: https only, redirects only to https.
std::shared_ptr<Transport> curl_transport();

// Puts a verified package in place.
using Installer = std::function<std::expected<void, UpdateError>(std::string_view package)>;

// What a check offers.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::string target;
  std::shared_ptr<const dto::Json> manifest;
  std::string url;
  std::string signature;

  // Downloads the package, reporting each piece's size and the announced
  // length, then `on_finish`; answers the bytes only when the signature is
  // good and names this version. A package larger than the bounds allow is
  // refused as soon as that shows (an announced length, or the bytes so
  // far), before it is held whole in memory.
  std::expected<std::string, UpdateError> download(
      const std::function<void(std::size_t piece, std::optional<std::uint64_t> length)>& on_chunk,
      const std::function<void()>& on_finish) const;
  std::expected<void, UpdateError> install(std::string_view package) const;

 private:
  friend class Updater;
  std::shared_ptr<Transport> transport_;
  ClientOptions options_;
  std::string pubkey_;
  Installer installer_;
  update_bounds::Bounds bounds_ = update_bounds::kBounds;
};

class Updater {
 public:
  // Nothing when the manifest's version is not above the running one.
  std::expected<std::optional<Update>, UpdateError> check() const;

 private:
  friend class Builder;
  std::vector<std::string> endpoints_;
  std::string pubkey_;
  app_context::SemVer current_;
  ClientOptions options_;
  std::shared_ptr<Transport> transport_;
  Installer installer_;
  std::optional<std::filesystem::path> executable_;
  update_bounds::Bounds bounds_ = update_bounds::kBounds;
};

class Builder {
 public:
  Builder(const app_context::UpdaterSettings& settings, app_context::SemVer current);
  Builder& endpoints(std::vector<std::string> endpoints);
  Builder& timeout(std::chrono::milliseconds request_timeout);
  // Applied to the limits of every client the updater makes.
  Builder& adjust_client(std::function<void(ClientOptions&)> adjust);
  Builder& executable_path(std::filesystem::path path);
  Builder& transport(std::shared_ptr<Transport> transport);
  Builder& installer(Installer installer);
  // Tests only: lets a loopback http address through.
  Builder& admit_loopback_http();
  // Tests only: bounds smaller than update_bounds::kBounds, so they can be
  // crossed without a package of that size.
  Builder& bounds(update_bounds::Bounds bounds);
  std::expected<Updater, UpdateError> build() const;

 private:
  app_context::UpdaterSettings settings_;
  app_context::SemVer current_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
  std::vector<std::function<void(ClientOptions&)>> adjust_;
  std::optional<std::filesystem::path> executable_;
  std::shared_ptr<Transport> transport_;
  Installer installer_;
  bool loopback_ = false;
  update_bounds::Bounds bounds_ = update_bounds::kBounds;
};

// The target name of this system and the manifest keys of its entry, in the
// order they are tried.
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
std::vector<std::string> platform_keys(std::string_view target);

// Puts a package, a gzip-compressed tar archive of an install folder, in
// place of `folder` (see install_folder), and records the swap for restart().
Installer installer_at(std::filesystem::path folder);
// The same for the running program's own folder: refused at the install
// stage, before anything is touched, when that is no install folder or one
// this user cannot change.
std::expected<void, UpdateError> install_here(std::string_view package);

// Removes the old version an install swapped out, runs the shut-down, then
// replaces this process by its own executable (after an update, the new one
// in the same folder) with its own arguments; returns only when that could
// not be done.
void restart(const std::function<void()>& shut_down);

}  // namespace quorvelle_app_lib::updater
