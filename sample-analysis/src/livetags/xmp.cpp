// Reading one tag file. Live writes these as RDF/XML; we need a handful of
// elements from them, so a small pull reader walks the bytes once through an
// 8 KiB buffer, keeps no tree and expands no DTD or entity. A general XML
// library does not fit: an undeclared reference such as "&foo;" is a fatal
// error there, while we keep it as literal text, as Live's own browser shows it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "platform/regular_file.hpp"
#include "sample_analysis/livetags.hpp"

namespace sample_analysis::livetags {
namespace {

constexpr std::size_t kChunk = 8192;
// An element name with its attributes, a comment or a declaration.
constexpr std::size_t kMaxMarkupBytes = 64u << 10;
constexpr int kEnd = -1;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Everything after the first ":" (the namespace prefix is dropped).
std::string_view local_name(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Bytes of the file, one at a time, read in chunks.
class Source {
 public:
  explicit Source(const platform::fs::RegularFile& file) : file_(file) {}

  int get() {
    if (pos_ < chunk_.size()) return static_cast<unsigned char>(chunk_[pos_++]);
    return refill();
  }
  const std::error_code& error() const { return error_; }
  bool too_large() const { return too_large_; }

 private:
  int refill() {
    if (done_) return kEnd;
    auto read = file_.read_at(offset_, kChunk);
    if (!read) {
      error_ = read.error();
      done_ = true;
      return kEnd;
    }
    chunk_ = std::move(*read);
    pos_ = 0;
    offset_ += chunk_.size();
    // The file may have grown since its size was checked.
    if (offset_ > kMaxTagFileBytes) too_large_ = true;
    if (chunk_.empty() || too_large_) {
      done_ = true;
      chunk_.clear();
      return kEnd;
    }
    return static_cast<unsigned char>(chunk_[pos_++]);
  }

  const platform::fs::RegularFile& file_;
  std::string chunk_;
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;
  bool done_ = false;
  bool too_large_ = false;
  std::error_code error_;
};

struct Malformed {
  std::string detail;
};

class Parser {
 public:
  explicit Parser(Source& source) : in_(source) {}

  // Fills `items`; returns the reason when the document is malformed.
  std::optional<Malformed> run() {
    for (int c = in_.get(); c != kEnd; c = in_.get()) {
      std::optional<Malformed> bad;
      if (c == '<')
        bad = markup();
      else if (c == '&')
        bad = reference();
      else if (target_)
        bad = append_char(static_cast<char>(c));
      if (bad) return bad;
    }
    if (in_.too_large()) return Malformed{"the file is larger than 16 MiB"};
    // A document that stops inside open elements still gives its finished
    // items; the unfinished one is dropped.
    return std::nullopt;
  }

  FolderTags take() { return std::move(result_); }

 private:
  std::optional<Malformed> append_char(char c) {
    if (buffer_.size() >= kMaxTextBytes) return Malformed{"a text is longer than 64 KiB"};
    buffer_.push_back(c);
    have_text_ = true;
    return std::nullopt;
  }

  std::optional<Malformed> append_text(std::string_view text) {
    if (buffer_.size() + text.size() > kMaxTextBytes) return Malformed{"a text is longer than 64 KiB"};
    buffer_.append(text);
    have_text_ = true;
    return std::nullopt;
  }

  std::optional<Malformed> markup() {
    const int c = in_.get();
    if (c == kEnd) return Malformed{"the file ends inside markup"};
    if (c == '/') return end_tag();
    if (c == '?') return skip_until("?>", "a processing instruction");
    if (c == '!') return bang();
    return start_tag(static_cast<char>(c));
  }

  // Reads an element name whose first byte is `first`; stops at the byte
  // after it, which is returned in `next`.
  std::optional<Malformed> name(int first, std::string& out, int& next) {
    out.clear();
    int c = first;
    while (c != kEnd && !is_space(c) && c != '/' && c != '>') {
      if (c == '<' || c == '&' || c == '"' || c == '\'' || c == '=') return Malformed{"an element name holds an invalid character"};
      if (out.size() >= kMaxMarkupBytes) return Malformed{"an element name is longer than 64 KiB"};
      out.push_back(static_cast<char>(c));
      c = in_.get();
    }
    if (c == kEnd) return Malformed{"the file ends inside a tag"};
    if (out.empty()) return Malformed{"an element has no name"};
    next = c;
    return std::nullopt;
  }

  std::optional<Malformed> start_tag(char first) {
    std::string qname;
    int c = 0;
    if (auto bad = name(static_cast<unsigned char>(first), qname, c)) return bad;
    // Attributes are not needed: skip them, minding quoted values.
    bool self_closing = false;
    char quote = 0;
    std::size_t length = qname.size();
    for (;; c = in_.get()) {
      if (c == kEnd) return Malformed{"the file ends inside a tag"};
      if (++length > kMaxMarkupBytes) return Malformed{"a tag is longer than 64 KiB"};
      if (quote) {
        if (c == quote) quote = 0;
        else if (c == '<') return Malformed{"an attribute value holds \"<\""};
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = static_cast<char>(c);
        self_closing = false;
      } else if (c == '>') {
        break;
      } else if (c == '/') {
        self_closing = true;
      } else if (c == '<') {
        return Malformed{"a tag holds \"<\""};
      } else if (!is_space(c)) {
        self_closing = false;
      }
    }
    if (self_closing) return std::nullopt;  // an empty element carries nothing we read
    if (open_.size() >= kMaxDepth) return Malformed{"elements are nested more than 64 deep"};
    open_.push_back(qname);
    on_start(local_name(qname));
    return std::nullopt;
  }

  std::optional<Malformed> end_tag() {
    std::string qname;
    int c = 0;
    if (auto bad = name(in_.get(), qname, c)) return bad;
    while (is_space(c)) c = in_.get();
    if (c != '>') return Malformed{"an end tag is not closed"};
    if (open_.empty()) return Malformed{"end tag </" + qname + "> without a start tag"};
    if (open_.back() != qname) return Malformed{"end tag </" + qname + "> does not match <" + open_.back() + ">"};
    open_.pop_back();
    on_end(local_name(qname));
    return std::nullopt;
  }

  // "<!": a comment, a CDATA section, or a declaration such as a document type.
  std::optional<Malformed> bang() {
    int c = in_.get();
    if (c == '-') {
      if (in_.get() != '-') return Malformed{"a comment does not start with \"<!--\""};
      return skip_until("-->", "a comment");
    }
    if (c == '[') {
      for (char expected : std::string_view("CDATA["))
        if (in_.get() != expected) return Malformed{"a section does not start with \"<![CDATA[\""};
      return skip_until("]]>", "a CDATA section");
    }
    // A declaration ends at the first ">" outside quotes and outside an
    // internal subset in brackets. Nothing in it is expanded.
    int depth = 0;
    char quote = 0;
    std::size_t length = 0;
    for (; c != kEnd; c = in_.get()) {
      if (++length > kMaxMarkupBytes) return Malformed{"a declaration is longer than 64 KiB"};
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = static_cast<char>(c);
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        depth = std::max(0, depth - 1);
      } else if (c == '>' && depth == 0) {
        return std::nullopt;
      }
    }
    return Malformed{"the file ends inside a declaration"};
  }

  std::optional<Malformed> skip_until(std::string_view terminator, const char* what) {
    // Comments and CDATA sections may be long; only the last bytes matter.
    std::size_t matched = 0;
    for (int c = in_.get(); c != kEnd; c = in_.get()) {
      if (static_cast<char>(c) == terminator[matched]) {
        if (++matched == terminator.size()) return std::nullopt;
      } else {
        // The terminators repeat their first byte at most at the start ("--", "]]", "?").
        matched = static_cast<char>(c) == terminator[0] ? (matched > 0 && terminator[1] == terminator[0] ? matched : 1) : 0;
      }
    }
    return Malformed{std::string("the file ends inside ") + what};
  }

  // "&...;" in text.
  std::optional<Malformed> reference() {
    std::string name;
    for (int c = in_.get();; c = in_.get()) {
      if (c == ';') break;
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                           c == '_' || c == '-' || c == '.' || c == ':';
      if (c == kEnd || !allowed || name.size() >= 32) return Malformed{"a \"&\" starts no valid reference"};
      name.push_back(static_cast<char>(c));
    }
    if (name.empty()) return Malformed{"an empty reference \"&;\""};
    std::string replacement;
    if (name[0] == '#') {
      char32_t value = 0;
      const bool hex = name.size() > 1 && name[1] == 'x';
      const std::string_view digits = std::string_view(name).substr(hex ? 2 : 1);
      if (digits.empty()) return Malformed{"a character reference has no digits"};
      for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) return Malformed{"a character reference holds an invalid digit"};
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(v);
        if (value > 0x10FFFF) return Malformed{"a character reference is out of range"};
      }
      if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return Malformed{"a character reference names no character"};
      common::text::append_utf8(replacement, value);
    } else if (name == "lt") {
      replacement = "<";
    } else if (name == "gt") {
      replacement = ">";
    } else if (name == "amp") {
      replacement = "&";
    } else if (name == "apos") {
      replacement = "'";
    } else if (name == "quot") {
      replacement = "\"";
    } else {
      // Not declared anywhere we read: kept as written.
      replacement = "&" + name + ";";
    }
    if (!target_) return std::nullopt;
    return append_text(replacement);
  }

  void set_target(Target t) {
    target_ = t;
    buffer_.clear();
    have_text_ = false;
  }

  Ctx* innermost() { return contexts_.empty() ? nullptr : &contexts_.back(); }

  void on_start(std::string_view name) {
    if (name == "items") {
      contexts_.push_back(Ctx::items);
    } else if (name == "keywords") {
      contexts_.push_back(Ctx::keywords);
    } else if (name == "colors") {
      contexts_.push_back(Ctx::colors);
    } else if (name == "li") {
      const Ctx* ctx = innermost();
      if (!ctx) return;
      switch (*ctx) {
        case Ctx::items:
          contexts_.push_back(Ctx::item);
          current_.emplace();  // an unfinished item before it is dropped
          break;
        case Ctx::keywords: set_target(Target::keyword); break;
        case Ctx::colors: set_target(Target::colour); break;
        case Ctx::item: break;
      }
    } else if (name == "filePath") {
      set_target(Target::file_path);
    } else if (name == "assetId") {
      set_target(Target::asset_id);
    } else if (name == "contentHash") {
      set_target(Target::content_hash);
    }
  }

  void on_end(std::string_view name) {
    if (name == "li" && innermost() && *innermost() == Ctx::item) {
      contexts_.pop_back();
      if (current_ && !current_->file_path.empty()) {
        std::string key = current_->file_path;
        result_.items.insert_or_assign(std::move(key), std::move(*current_));
      }
      current_.reset();
      buffer_.clear();
      have_text_ = false;
      return;
    }
    if (name == "items" || name == "keywords" || name == "colors") {
      if (!contexts_.empty()) contexts_.pop_back();
      return;
    }
    if (target_ && have_text_) apply_target(*target_, common::text::trim(buffer_), current_);
    target_.reset();
    buffer_.clear();
    have_text_ = false;
  }

  Source& in_;
  std::vector<std::string> open_;  // names of the open elements, for matching end tags
  std::vector<Ctx> contexts_;
  std::optional<ItemTags> current_;
  std::optional<Target> target_;
  std::string buffer_;
  bool have_text_ = false;
  FolderTags result_;
};

// A colour index: an unsigned decimal number up to 255, optionally led by "+".
std::optional<std::uint8_t> colour_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

void apply_target(Target target, std::string_view text, std::optional<ItemTags>& current) {
  if (!current) return;
  switch (target) {
    case Target::file_path: current->file_path = std::string(text); break;
    case Target::asset_id: current->asset_id = std::string(text); break;
    case Target::content_hash: current->content_hash = std::string(text); break;
    case Target::keyword: current->keywords.push_back(Keyword{std::string(text)}); break;
    case Target::colour:
      if (const auto index = colour_index(text)) current->colors.push_back(*index);
      break;
  }
}

std::expected<FolderTags, TagError> read_folder_xmp(const std::filesystem::path& path) {
  auto file = platform::fs::RegularFile::open(path);
  if (!file) return std::unexpected(TagError::cannot_open(path, file.error()));
  if (file->metadata().size > kMaxTagFileBytes) return std::unexpected(TagError::malformed(path, "the file is larger than 16 MiB"));
  Source source(*file);
  Parser parser(source);
  const auto bad = parser.run();
  if (source.error()) return std::unexpected(TagError::cannot_open(path, source.error()));
  if (bad) return std::unexpected(TagError::malformed(path, bad->detail));
  return parser.take();
}

}  // namespace sample_analysis::livetags
