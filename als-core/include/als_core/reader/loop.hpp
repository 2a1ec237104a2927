#pragma once
// The reading loop of a set: turns the tokenizer's events into calls of an
// element handler, applying the byte caps, the depth limit, skips and text
// captures. `parse_file` runs it with its ParseState; tests run it with their
// own handlers.
//
// A handler provides:
//   path::PathStack& path();                       the loop pushes, on_end pops
//   std::expected<Directive, error::AlsError> on_start(const xml::Element&);
//   void on_text(Directive kind, std::string_view raw);   or returning
//       std::expected<void, error::AlsError> when reading the text can fail
//   void on_end();
//   bool saw_root() const;

#include <algorithm>
#include <expected>
#include <string>
#include <type_traits>

#include "als_core/error.hpp"
#include "als_core/path.hpp"
#include "als_core/reader/capped.hpp"
#include "als_core/reader/options.hpp"
#include "als_core/xml.hpp"

namespace als_core::reader {

// The error of a failed tokenizer read: the breached cap when there is one,
// else the tokenizer's own description.
template <typename Inner>
error::AlsError read_error(const CappedSource<Inner>& capped, const xml::Error& e) {
  if (capped.breach) return error::TooLarge{capped.breach->what, capped.breach->limit};
  return error::Xml{e.text};
}

// Reads events to the end of the input. Succeeds at the end of the input
// when the handler saw the root element.
template <typename Inner, typename Handler>
std::expected<void, error::AlsError> read_events(xml::Reader& xml, CappedSource<Inner>& capped, Handler& handler) {
  using xml::EventKind;
  constexpr std::size_t kMaxDepth = error::kDepthLimit;
  for (;;) {
    capped.reset_element();
    auto ev = xml.next();
    if (!ev) return std::unexpected(read_error(capped, ev.error()));
    switch (ev->kind) {
      case EventKind::Start: {
        auto& path = handler.path();
        path.push(ev->name);
        if (path.depth() > kMaxDepth) return std::unexpected(error::TooDeep{error::kDepthLimit});
        auto directive = handler.on_start(ev->element());
        if (!directive) return std::unexpected(directive.error());
        if (*directive == kDescend) break;
        if (*directive == kSkip) {
          // Passed over by the tokenizer's scan, without events: nothing in
          // a skipped subtree is kept, so its depth and form cost nothing.
          capped.reset_element();
          capped.skipping = true;
          auto skipped = xml.skip_to_end();
          capped.skipping = false;
          if (!skipped) {
            if (!capped.breach && skipped.error().kind == xml::Error::Kind::UnexpectedEof)
              return std::unexpected(error::Xml{"unexpected end of input: the end tag of skipped <" +
                                                     std::string(path.name(path.depth() - 1)) + "> is missing"});
            return std::unexpected(read_error(capped, skipped.error()));
          }
          handler.on_end();
          break;
        }
        capped.reset_element();
        auto text = xml.read_raw_to_end();
        if (!text) return std::unexpected(read_error(capped, text.error()));
        if constexpr (std::is_void_v<decltype(handler.on_text(*directive, *text))>) {
          handler.on_text(*directive, *text);
        } else if (auto taken = handler.on_text(*directive, *text); !taken) {
          return std::unexpected(taken.error());
        }
        handler.on_end();
        break;
      }
      case EventKind::End:
        handler.on_end();
        break;
      case EventKind::Empty: {
        handler.path().push(ev->name);
        auto directive = handler.on_start(ev->element());
        if (!directive) return std::unexpected(directive.error());
        handler.on_end();
        break;
      }
      case EventKind::Eof:
        if (!handler.saw_root()) return std::unexpected(error::NotAbletonSet{});
        return {};
      default:
        break;  // text, comments, declarations, processing instructions
    }
  }
}

}  // namespace als_core::reader
