#pragma once
// The logged-in user's names, from the password database.

#include <string>

namespace ZuvirPlatform::UserAccount {

// The account's login name; empty when the account has no entry.
std::string shortName();
// The account's full name: the first comma-separated field of its comment
// (GECOS) field; empty when there is none.
std::string fullName();

}  // namespace ZuvirPlatform::UserAccount
