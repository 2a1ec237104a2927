// Picks a property list's form from its first bytes and reads it with the
// matching event reader.

#include "als_core/plist.hpp"

namespace als_core::plist {

Form detect_form(std::string_view document) {
  if (document.starts_with("bplist")) return Form::binary;
  std::string_view rest = document;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  const auto first = rest.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return Form::openstep;
  rest.remove_prefix(first);
  // "<" also opens data in the ASCII form; XML opens with a declaration, a
  // doctype, a comment or the plist element.
  for (const std::string_view opening : {"<?xml", "<!DOCTYPE", "<!--", "<plist"})
    if (rest.starts_with(opening)) return Form::xml;
  return Form::openstep;
}

namespace {

std::variant<XmlEvents, BinaryEvents, OpenStepEvents> reader_for(Form form, std::string_view document) {
  switch (form) {
    case Form::xml: return std::variant<XmlEvents, BinaryEvents, OpenStepEvents>(std::in_place_index<0>, document);
    case Form::binary: return std::variant<XmlEvents, BinaryEvents, OpenStepEvents>(std::in_place_index<1>, document);
    case Form::openstep: break;
  }
  return std::variant<XmlEvents, BinaryEvents, OpenStepEvents>(std::in_place_index<2>, document);
}

}  // namespace

Events::Events(std::string_view document) : form_(detect_form(document)), reader_(reader_for(form_, document)) {}

Next Events::next() {
  return std::visit([](auto& r) { return r.next(); }, reader_);
}

}  // namespace als_core::plist
