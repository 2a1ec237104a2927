#pragma once
// What the producer's machine is called in the program's sentences: "Mac"
// on a Mac, "computer" elsewhere. Every text that names the machine builds
// it here, the way key names come from KeyNames.

#include <string>
#include <string_view>

namespace ZuvirCore::PlatformWords {

// "computer" ("Mac" on a Mac).
std::string_view machine();
// "this computer", "another computer".
std::string thisMachine();
std::string anotherMachine();
// Where the producer turns things on at login: "System Settings" on a Mac,
// "your desktop's settings" elsewhere.
std::string_view systemSettings();

}  // namespace ZuvirCore::PlatformWords
