#pragma once
// Builds Live documents (sets, presets, configuration files) in tests: a small
// XML writer that indents like Live does, and gzip compression. Tests that use
// it link zlib.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// Compresses `data` as one gzip member.
inline std::string gzip(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  return out;
}

// Streams gzip output into a file piece by piece, for documents too large to hold.
class GzipFileWriter {
 public:
  explicit GzipFileWriter(const std::filesystem::path& path, int level = 1) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot create " + path.string());
    if (deflateInit2(&zs_, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2 failed");
  }
  ~GzipFileWriter() {
    if (!finished_) finish();
    deflateEnd(&zs_);
  }
  GzipFileWriter(const GzipFileWriter&) = delete;
  GzipFileWriter& operator=(const GzipFileWriter&) = delete;

  void write(std::string_view data) {
    written_ += data.size();
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(data.size());
    pump(Z_NO_FLUSH);
  }
  void finish() {
    if (finished_) return;
    finished_ = true;
    zs_.avail_in = 0;
    pump(Z_FINISH);
    out_.flush();
  }
  std::uint64_t uncompressed_bytes() const { return written_; }

 private:
  void pump(int flush) {
    char buf[65536];
    for (;;) {
      zs_.next_out = reinterpret_cast<Bytef*>(buf);
      zs_.avail_out = sizeof buf;
      const int rc = deflate(&zs_, flush);
      out_.write(buf, static_cast<std::streamsize>(sizeof buf - zs_.avail_out));
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) return;
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    }
  }
  std::ofstream out_;
  z_stream zs_{};
  bool finished_ = false;
  std::uint64_t written_ = 0;
};

// Escapes text for an attribute value or element content.
inline std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

using XmlAttrs = std::vector<std::pair<std::string, std::string>>;

// Writes XML the way Live lays it out: tab indentation, one element per line,
// self-closing leaves with a blank before "/>".
class XmlWriter {
 public:
  explicit XmlWriter(bool declaration = true) {
    if (declaration) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  }

  XmlWriter& open(std::string_view name, const XmlAttrs& attrs = {}) {
    indent();
    out_ += '<';
    out_ += name;
    put_attrs(attrs);
    out_ += ">\n";
    open_.emplace_back(name);
    return *this;
  }
  XmlWriter& close() {
    if (open_.empty()) throw std::logic_error("XmlWriter::close with nothing open");
    const std::string name = std::move(open_.back());
    open_.pop_back();
    indent();
    out_ += "</" + name + ">\n";
    return *this;
  }
  // Closes every open element.
  XmlWriter& close_all() {
    while (!open_.empty()) close();
    return *this;
  }
  XmlWriter& leaf(std::string_view name, const XmlAttrs& attrs = {}) {
    indent();
    out_ += '<';
    out_ += name;
    put_attrs(attrs);
    out_ += " />\n";
    return *this;
  }
  // <name Value="v" />, the form of almost every value in a Live document.
  XmlWriter& value(std::string_view name, std::string_view v) { return leaf(name, {{"Value", std::string(v)}}); }
  XmlWriter& value(std::string_view name, const char* v) { return value(name, std::string_view(v)); }
  XmlWriter& value(std::string_view name, double v) { return value(name, number(v)); }
  XmlWriter& value(std::string_view name, long long v) { return value(name, std::to_string(v)); }
  XmlWriter& value(std::string_view name, int v) { return value(name, std::to_string(v)); }
  XmlWriter& value(std::string_view name, bool v) { return value(name, v ? "true" : "false"); }
  // <name><Manual Value="v" /></name>, the form of mixer parameters.
  template <typename T>
  XmlWriter& manual(std::string_view name, T v) {
    open(name);
    value("Manual", v);
    return close();
  }
  // An element holding text, written on one line.
  XmlWriter& text_element(std::string_view name, std::string_view text, const XmlAttrs& attrs = {}) {
    indent();
    out_ += '<';
    out_ += name;
    put_attrs(attrs);
    out_ += '>';
    out_ += xml_escape(text);
    out_ += "</";
    out_ += name;
    out_ += ">\n";
    return *this;
  }
  XmlWriter& raw(std::string_view text) {
    out_ += text;
    return *this;
  }

  std::size_t depth() const { return open_.size(); }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  // Takes what was written so far, for streaming large documents.
  std::string drain() {
    std::string s = std::move(out_);
    out_.clear();
    return s;
  }

  static std::string number(double v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  void indent() { out_.append(open_.size(), '\t'); }
  void put_attrs(const XmlAttrs& attrs) {
    for (const auto& [k, v] : attrs) {
      out_ += ' ';
      out_ += k;
      out_ += "=\"";
      out_ += xml_escape(v);
      out_ += '"';
    }
  }
  std::string out_;
  std::vector<std::string> open_;
};

// Writes `content` gzip-compressed to `path` (creating its folders) and returns the path.
inline std::filesystem::path write_gzip(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  const std::string z = gzip(content);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(z.data(), static_cast<std::streamsize>(z.size()));
  return path;
}

}  // namespace testing_support
