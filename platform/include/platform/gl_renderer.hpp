#pragma once
// Which GL renderer the display draws through. A Mac always has its GPU's;
// here a virtual machine, a remote desktop or a machine without its GPU's
// driver draws through Mesa's software renderer, on which WebKit's GPU
// drawing threads crash now and then. The window asks this before it makes
// its page, and draws the page another way on a software renderer.

#include <optional>
#include <string>
#include <string_view>

namespace platform::gl_renderer {

struct Renderer {
  std::string vendor;    // GL_VENDOR, e.g. "Mesa"
  std::string renderer;  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
};

// The default EGL display's renderer, through a context made and dropped at
// once (libEGL is loaded at run time; a machine without it answers none).
// Answers none when no GL context can be made there at all.
std::optional<Renderer> probe();

// Whether a GL_RENDERER text names a renderer that draws on the processor:
// Mesa's llvmpipe, softpipe and swrast, and its "Software Rasterizer".
bool is_software(std::string_view renderer);

}  // namespace platform::gl_renderer
