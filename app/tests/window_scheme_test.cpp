// What the window hands WebKit for a local scheme's answer: the bytes of a
// file too large to hold are read from the file as they are taken, every one
// of them, and an answer held in memory is given as it is.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/window.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;

std::string read_all(GInputStream* stream) {
  std::string out;
  char buf[256 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(WindowScheme, LargeSoundsAreHandedOverWhole) {
  testing_support::TempDir dir;
  const std::uint64_t size = (std::uint64_t{32} << 20) + 4'096 + 7;
  const auto wav = dir.write("long.wav", std::string("RIFF\0\0\0\0WAVE", 12));
  std::filesystem::resize_file(wav, size - 4);
  { std::ofstream(wav, std::ios::binary | std::ios::app) << "\x01\x02\x03\x04"; }
  const auto r = audio::build_response(wav, std::nullopt, "GET", "quorvelle://localhost");
  ASSERT_EQ(r.status, 200);
  std::int64_t length = 0;
  GInputStream* stream = window::body_stream(r, length);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(length, static_cast<std::int64_t>(size));
  const std::string bytes = read_all(stream);
  g_object_unref(stream);
  ASSERT_EQ(bytes.size(), size);
  EXPECT_TRUE(bytes.starts_with(std::string("RIFF\0\0\0\0WAVE", 12)));
  EXPECT_TRUE(bytes.ends_with("\x01\x02\x03\x04"));

  // A range of it, and a small answer, as they are held.
  const auto part = audio::build_response(wav, std::string("bytes=-4"), "GET", "quorvelle://localhost");
  stream = window::body_stream(part, length);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(read_all(stream), "\x01\x02\x03\x04");
  g_object_unref(stream);
}

// What the window's schemes are handed of an address: the path kept
// percent-encoded, and the query (the WAV copy's "as=wav"), without the fragment.
TEST(WindowScheme, TargetKeepsThePathAndQuery) {
  struct Case {
    const char* uri;
    const char* target;
  };
  for (const auto& c : {Case{"quorvelle-audio://localhost/7?as=wav", "/7?as=wav"},
                        Case{"quorvelle-audio://localhost/b%2F3?token=t&as=wav#at", "/b%2F3?token=t&as=wav"},
                        Case{"quorvelle-audio://localhost/7", "/7"},
                        Case{"quorvelle-audio://localhost?as=wav", "/?as=wav"},
                        Case{"quorvelle://localhost", "/"},
                        Case{"quorvelle://localhost/#x", "/"},
                        Case{"", "/"}}) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(window::scheme_target(c.uri), c.target);
  }
}

}  // namespace
