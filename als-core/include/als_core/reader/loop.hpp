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
// and may provide
//   ChildrenToRead children_to_read();
//       when its names are not empty: the innermost element's other
//       children (or, with `empty_only`, its other empty children) are
//       passed over without events, as if on_start had skipped each of them
//       (or had read them and kept nothing).

#include <algorithm>
#include <expected>
#include <span>
#include <string>
#include <string_view>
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
  if (capped.breach && capped.breach->ratio)
    return error::Message{error::kInflateRefusal + std::to_string(capped.breach->ratio) +
                          " times its compressed size (" + std::to_string(capped.breach->limit) + " bytes from " +
                          std::to_string(capped.breach->compressed) + ")"};
  if (capped.breach) return error::TooLarge{capped.breach->what, capped.breach->limit};
  return error::Xml{e.text};
}

// The error of a failed skip inside <name>: a missing end tag names the
// skipped element.
template <typename Inner>
error::AlsError skip_error(const CappedSource<Inner>& capped, const xml::Error& e, std::string_view name) {
  if (!capped.breach && e.kind == xml::Error::Kind::UnexpectedEof)
    return error::Xml{"unexpected end of input: the end tag of skipped <" + std::string(name) + "> is missing"};
  return read_error(capped, e);
}

// Runs a skip of the tokenizer: each stretch it holds at once counts
// against the element cap, and all of it against the total.
template <typename Inner, typename Skip>
std::expected<void, xml::Error> skipping(CappedSource<Inner>& capped, Skip&& skip) {
  capped.reset_element();
  capped.counts.skipping = true;
  auto done = skip();
  capped.counts.skipping = false;
  return done;
}

// Reads events to the end of the input. Succeeds at the end of the input
// when the handler saw the root element.
template <typename Inner, typename Handler>
std::expected<void, error::AlsError> read_events(xml::Reader& xml, CappedSource<Inner>& capped, Handler& handler) {
  using xml::EventKind;
  constexpr std::size_t kMaxDepth = error::kDepthLimit;
  for (;;) {
    if constexpr (requires { handler.children_to_read(); }) {
      // Not where the children would be too deep: their start tags fail the read.
      if (handler.path().depth() < kMaxDepth) {
        if (const ChildrenToRead read = handler.children_to_read(); !read.names.empty()) {
          // A child whose end tag is missing is still open: innermost names it.
          if (auto passed = skipping(capped, [&] { return xml.pass_over_children(read.names, read.empty_only); }); !passed)
            return std::unexpected(skip_error(capped, passed.error(), xml.innermost()));
        }
      }
    }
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
          if (auto skipped = skipping(capped, [&] { return xml.skip_to_end(); }); !skipped)
            return std::unexpected(skip_error(capped, skipped.error(), path.name(path.depth() - 1)));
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
