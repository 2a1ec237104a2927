// Vital states: the preset as JSON inside a JUCE-form state. The JSON is read
// as a stream: only four members of the top object are kept, everything else
// (wavetables, samples, modulations) is passed over without being built.

#include "als_core/plugin_preset/vital.hpp"

#include <nlohmann/json.hpp>

#include "als_core/plugin_preset/juce.hpp"
#include "bytes.hpp"

namespace als_core::plugin_preset::vital {

namespace {

// The greatest nesting of arrays and objects outside string literals.
std::size_t nesting(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        deepest = std::max(deepest, ++depth);
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

// Keeps the four members of the top object. A member's value is a text when
// it is a string (`text`); any other value gives nothing. A member read twice
// fails the parse, as does a top value that is not an object.
class Fields : public nlohmann::json_sax<nlohmann::json> {
 public:
  VitalFields fields;
  bool name_seen = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && target_) *target_ = s;
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && started_) return false;
    if (depth_ == 0) top_object_ = true;
    started_ = true;
    ++depth_;
    target_ = nullptr;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    target_ = nullptr;
    int which = -1;
    if (k == "preset_name") which = 0;
    else if (k == "author") which = 1;
    else if (k == "comments") which = 2;
    else if (k == "preset_style") which = 3;
    if (which < 0) return true;
    if (seen_[which]) return false;
    seen_[which] = true;
    if (which == 0) name_seen = true;
    std::optional<std::string>* targets[] = {&fields.preset_name, &fields.author, &fields.comments, &fields.preset_style};
    target_ = targets[which];
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the top value must be an object
    ++depth_;
    target_ = nullptr;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool ok() const { return top_object_; }

 private:
  // A scalar value at depth 1 ends the member it belongs to.
  bool value() {
    if (depth_ == 0) return false;  // a scalar top value
    if (depth_ == 1) target_ = nullptr;
    return true;
  }

  std::size_t depth_ = 0;
  bool started_ = false;
  bool top_object_ = false;
  bool seen_[4] = {false, false, false, false};
  std::optional<std::string>* target_ = nullptr;
};


}  // namespace

Outcome read(std::span<const std::uint8_t> state) {
  const auto block = juce::payload(state);
  if (!block || block->empty()) return Failed{};
  std::string_view json(reinterpret_cast<const char*>(block->data()), block->size());
  if (const auto nul = json.find('\0'); nul != std::string_view::npos) json = json.substr(0, nul);
  if (json.empty()) return Failed{};
  const auto first = json.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || json[first] != '{') return Failed{};
  if (nesting(json) > max_depth) return Failed{};

  Fields sax;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    parsed = false;
  }
  if (!parsed || !sax.ok() || !sax.name_seen) return Failed{};

  Kept k;
  k.name = bytes::cleaned(sax.fields.preset_name);
  k.author = bytes::cleaned(sax.fields.author);
  k.description = bytes::cleaned(sax.fields.comments);
  k.category = bytes::cleaned(sax.fields.preset_style);
  return k;
}

}  // namespace als_core::plugin_preset::vital
