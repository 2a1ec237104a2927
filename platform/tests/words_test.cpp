/*
 * Checks the wording chosen on Linux, the release name read from an os-release file, and the
 * string literals of the source tree. The last check works on text: it walks the component
 * folders, follows preprocessor conditions line by line and collects offending literals in one
 * list. It therefore needs the sources at QUORVELLE_SOURCE_ROOT when it runs.
 */
#include "platform/words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace words = platform::words;

TEST(PlatformWords, LinuxSaysLinuxTruths) {
  EXPECT_EQ(words::computer(), "computer");
  EXPECT_EQ(words::system_name(), "Linux");
  EXPECT_EQ(words::file_manager(), "the file manager");
  EXPECT_FALSE(words::guards_folders());
  // Without a release name the plain system name stands in; a given one is returned unchanged.
  EXPECT_EQ(words::system_with_version(std::nullopt), "Linux");
  EXPECT_EQ(words::system_with_version("Debian GNU/Linux 12 (bookworm)"), "Debian GNU/Linux 12 (bookworm)");
  // An x86_64 machine is as likely AMD as Intel: the architecture is named.
  EXPECT_EQ(words::architecture("x86_64"), "x86-64");
  EXPECT_EQ(words::architecture("aarch64"), "ARM64");
  // An architecture without a wording of its own is passed through as it came.
  EXPECT_EQ(words::architecture("riscv64"), "riscv64");
}

TEST(PlatformWords, ReleaseNameFromOsRelease) {
  testing_support::TempDir dir;
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // PRETTY_NAME wins although it comes last in the first file. Without it NAME is used, joined to
  // VERSION_ID if there is one, as in "Fedora 40". A file with neither name gives no value, just
  // like a missing file.
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"# nothing here\nID=x\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(words::os_release_name(dir.write("os-release", c.text)), c.name) << c.text;
  EXPECT_EQ(words::os_release_name(dir / "missing"), std::nullopt);
}

// Every string the core can put before a producer, read from the sources of
// the components that write messages: only the words module may name a Mac,
// its file manager or its settings, and there only in its Mac half. Code under
// a Mac-only condition is never built here and is skipped.
TEST(PlatformWords, NoMacWordsInTheCoresMessages) {
  const fs::path root = QUORVELLE_SOURCE_ROOT;
  // The word boundaries keep words such as "Machine" or "Macro" from matching.
  const std::regex mac_words(R"(\bMacs?\b|macOS|Finder|Apple [Ss]ilicon|System Settings|Full Disk Access|Privacy & Security)");
  // A backslash is taken together with the character after it, so an escaped quote does not end
  // the literal early.
  const std::regex literal(R"re("(?:[^"\\\n]|\\.)*")re");
  constexpr const char* kHints[] = {"Mac", "Finder", "Apple", "System Settings", "Full Disk", "Privacy"};
  std::vector<std::string> found;
  std::size_t files = 0;
  for (const char* component : {"app", "library", "als-core", "plugin-db", "sample-analysis", "catalogue", "platform", "common"}) {
    for (const char* part : {"src", "include"}) {
      const fs::path dir = root / component / part;
      if (!fs::exists(dir)) continue;
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        // All three parts of the path must match, so a words.cpp in another component is still
        // scanned.
        if (e.path().filename() == "words.cpp" && e.path().parent_path().filename() == "src" &&
            e.path().parent_path().parent_path().filename() == "platform")
          continue;
        ++files;
        std::ifstream in(e.path());
        std::string line;
        int number = 0;
        int mac_depth = 0;  // inside #if defined(__APPLE__) … #else / #endif
        // depth counts every open condition, and mac_at remembers the depths at which Mac branches
        // began. With a Mac branch at depth 1 and another #if inside it at depth 2, the inner
        // #endif compares 1 with 2 and leaves the Mac branch open; the outer #else or #endif then
        // closes it.
        int depth = 0;
        std::vector<int> mac_at;
        while (std::getline(in, line)) {
          ++number;
          const auto first = line.find_first_not_of(" \t");
          const std::string_view text = first == std::string::npos ? std::string_view() : std::string_view(line).substr(first);
          if (text.starts_with("#if")) {
            ++depth;
            if (text.find("__APPLE__") != std::string_view::npos && text.find('!') == std::string_view::npos) {
              mac_at.push_back(depth);
              ++mac_depth;
            }
            continue;
          }
          if (text.starts_with("#el") || text.starts_with("#endif")) {
            // Compared before depth is lowered, since mac_at stores the depth with this condition
            // already counted.
            if (!mac_at.empty() && mac_at.back() == depth) {
              mac_at.pop_back();
              --mac_depth;
            }
            if (text.starts_with("#endif")) --depth;
            continue;
          }
          // Only lines that begin with // are skipped as comments; a quoted text in a comment
          // after code is still checked.
          if (mac_depth > 0 || text.starts_with("//") || line.find('"') == std::string::npos) continue;
          // The expressions are slow; most lines hold none of the words at all.
          if (std::none_of(std::begin(kHints), std::end(kHints),
                           [&](const char* h) { return line.find(h) != std::string::npos; }))
            continue;
          for (auto it = std::sregex_iterator(line.begin(), line.end(), literal); it != std::sregex_iterator(); ++it) {
            if (std::regex_search(it->str(), mac_words))
              found.push_back(fs::relative(e.path(), root).string() + ":" + std::to_string(number) + ": " + it->str());
          }
        }
      }
    }
  }
  // Missing folders are skipped silently above, so a wrong root would leave the list empty and
  // pass. This minimum makes that fail.
  EXPECT_GT(files, 100u);
  // Comparing whole lists makes a failure print every hit with its file, line number and literal.
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
