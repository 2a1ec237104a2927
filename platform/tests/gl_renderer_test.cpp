// The software renderers told from the GPUs' by their GL_RENDERER text.

#include "platform/gl_renderer.hpp"

#include <gtest/gtest.h>

namespace {

TEST(GlRenderer, SoftwareRenderersAreToldFromGpus) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // "LLVM" appears in a software row and in a GPU row, so that word alone cannot decide. A
  // renderer reached through a virtual GPU and an empty text both count as not software.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI swrast", true},
      {"Software Rasterizer", true},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (ANGLE)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::gl_renderer::is_software(c.renderer), c.software) << c.renderer;
}

}  // namespace
