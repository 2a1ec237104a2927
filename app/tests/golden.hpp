#pragma once
// Golden JSON files of the transfer objects: one file per object (or per tag of
// a tagged union), written from one fixture value each. The interface's typed
// client is checked against the same files. Run the tests with
// QUORVELLE_WRITE_GOLDEN=1 to write the files after a deliberate change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/json.hpp"

namespace golden {

inline std::filesystem::path dir() { return std::filesystem::path(QUORVELLE_TEST_DATA) / "golden"; }

// A golden text kept in `file_name`, compared byte for byte (final line breaks
// aside).
inline void expect_text(const std::string& file_name, const std::string& text) {
  const auto file = dir() / file_name;
  const char* write = std::getenv("QUORVELLE_WRITE_GOLDEN");
  if (write && std::string(write) == "1") {
    std::filesystem::create_directories(dir());
    std::ofstream(file, std::ios::binary) << text << "\n";
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "no golden file " << file << " (run with QUORVELLE_WRITE_GOLDEN=1 to write it)";
  std::stringstream ss;
  ss << in.rdbuf();
  std::string stored = ss.str();
  while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r')) stored.pop_back();
  EXPECT_EQ(text, stored) << "golden file " << file;
}

// `name` is the type's name, with ".tag" for one form of a tagged union.
inline void expect_matches(const std::string& name, const common::json::Value& value) {
  const auto text = common::json::write(value);
  ASSERT_TRUE(text.has_value()) << text.error();
  expect_text(name + ".json", *text);
}

template <class T>
common::json::Value json_of(const T& v) {
  common::json::Value j;
  to_json(j, v);
  return j;
}

}  // namespace golden
