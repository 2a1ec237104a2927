/*
 * Supplies the nouns that sentences about the computer and its settings need, fixed at build time
 * by __APPLE__, so "this Mac" elsewhere reads "this computer".
 */
#include "ZuvirCore/PlatformWords.hpp"

namespace ZuvirCore::PlatformWords {

std::string_view machine() {
#ifdef __APPLE__
  return "Mac";
#else
  return "computer";
#endif
}

std::string_view systemSettings() {
#ifdef __APPLE__
  return "System Settings";
#else
  return "your desktop's settings";
#endif
}

std::string thisMachine() { return "this " + std::string(machine()); }
std::string anotherMachine() { return "another " + std::string(machine()); }

}  // namespace ZuvirCore::PlatformWords
