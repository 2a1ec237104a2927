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

}  // namespace ZuvirCore::PlatformWords
