// sample_verdicts FOLDER_OR_FILE...
//
// Prints one JSON line per file, in path order, for every file found under
// the given folders (or given itself): the 32 descriptor bytes as the library
// stores them and what the form and family models make of those bytes, every
// class's probability included. A file that does not decode gets a line with
// its error instead. This is the training script's only view of a sound, so
// a table is fitted on exactly what the classifier sees, and it lets anyone
// judge the table on their own sounds.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "sample_analysis/classify/reading.hpp"
#include "sample_analysis/taxonomy.hpp"

namespace fs = std::filesystem;
namespace classify = sample_analysis::classify;
namespace taxonomy = sample_analysis::taxonomy;

namespace {

std::string_view name_of(taxonomy::Form form) { return taxonomy::text(form); }
std::string_view name_of(taxonomy::Family family) { return taxonomy::slug(family); }

template <class T>
nlohmann::ordered_json verdict_json(const std::optional<taxonomy::Verdict<T>> &verdict) {
  if (!verdict) return nullptr;
  return {{"value", std::string(name_of(verdict->value))}, {"confidence", verdict->confidence}};
}

template <class T>
nlohmann::ordered_json model_json(const std::vector<float> &probabilities,
                                  const std::optional<taxonomy::Verdict<T>> &verdict) {
  nlohmann::ordered_json classes = nlohmann::ordered_json::object();
  for (std::size_t k = 0; k < probabilities.size(); ++k)
    classes[std::string(name_of(static_cast<T>(k)))] = probabilities[k];
  return {{"verdict", verdict_json(verdict)}, {"probabilities", classes}};
}

nlohmann::ordered_json line_for(const fs::path &file) {
  nlohmann::ordered_json line{{"path", file.string()}};
  auto reading = classify::read_file(file);
  if (!reading) {
    line["error"] = reading.error().message();
    return line;
  }
  line["stored"] = std::vector<int>(reading->stored.begin(), reading->stored.end());
  line["form"] = model_json(reading->form_probabilities, reading->form);
  line["family"] = model_json(reading->family_probabilities, reading->family);
  return line;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: sample_verdicts FOLDER_OR_FILE...\n";
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path given = argv[i];
    std::error_code ec;
    if (fs::is_regular_file(given, ec)) {
      files.push_back(given);
      continue;
    }
    fs::recursive_directory_iterator it(given, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      std::cerr << "sample_verdicts: cannot read " << given.string() << ": " << ec.message() << "\n";
      return 1;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec)) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto &file : files)
    std::cout << line_for(file).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  return 0;
}
