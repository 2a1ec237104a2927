#pragma once
// Tag files in the shape Live writes them, for the tag reader's tests and
// fuzz seeds.

#include <string>
#include <vector>

namespace sample_analysis_test {

// A tag file in the shape Live writes: an RDF description whose items bag
// holds one resource per tagged file.
inline std::string doc(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:ablFR=\"https://ns.ableton.com/xmp/fs-resources/1.0/\">\n"
         "   <ablFR:items>\n    <rdf:Bag>\n" +
         items + "    </rdf:Bag>\n   </ablFR:items>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
}

inline std::string item(const std::string& file_path, const std::vector<std::string>& keywords, const std::string& extra = "") {
  std::string s = "     <rdf:li rdf:parseType=\"Resource\">\n      <ablFR:filePath>" + file_path + "</ablFR:filePath>\n";
  if (!keywords.empty()) {
    s += "      <ablFR:keywords>\n       <rdf:Bag>\n";
    for (const auto& k : keywords) s += "        <rdf:li>" + k + "</rdf:li>\n";
    s += "       </rdf:Bag>\n      </ablFR:keywords>\n";
  }
  return s + extra + "     </rdf:li>\n";
}

inline std::string colors(const std::vector<std::string>& values) {
  std::string s = "      <ablFR:colors><rdf:Seq>";
  for (const auto& v : values) s += "<rdf:li>" + v + "</rdf:li>";
  return s + "</rdf:Seq></ablFR:colors>\n";
}

}  // namespace sample_analysis_test
