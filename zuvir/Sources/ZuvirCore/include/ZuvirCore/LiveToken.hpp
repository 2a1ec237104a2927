#pragma once
// The key the wheel program shares with its script in Live: 64 lower-case
// hexadecimal digits (32 random bytes) in "live-token" in the support folder.
// The digits themselves, as text, key the HMACs of the Live link. The key is
// made on first use, never built in, never logged or shown.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ZuvirCore::LiveToken {

// A fresh key from the secure random source.
std::string generate();
// Exactly 64 characters, each 0-9 or a-f (upper case is not a key).
bool isValid(std::string_view text);
// The key in the file when, trimmed of white space, it is valid (the file is
// then only set to 0600, never rewritten); otherwise a new key written
// privately in one step. A failed write is returned and leaves the old file
// as it was.
std::expected<std::string, std::error_code> loadOrCreate(const std::filesystem::path& file);

}  // namespace ZuvirCore::LiveToken
