/*
 * Learns which GL driver serves the default display by making a throwaway OpenGL ES 2 context and
 * asking it for its renderer and vendor strings. The EGL functions are looked up at run time and
 * gathered in one table, and a missing library or function ends the probe with no result. The
 * strings are copied while the context is current; then surface, context, display and thread state
 * are given up in that order. A separate test on the renderer string recognises software
 * rasterizers by name.
 */
#include "platform/gl_renderer.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace platform::gl_renderer {

namespace {

// The few EGL and GL names used, declared here so that nothing links against
// libEGL: the program must start where it is missing.
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLContext = void*;
using EGLSurface = void*;
using EGLint = std::int32_t;
using EGLBoolean = unsigned;
using EGLenum = unsigned;

constexpr EGLint kNone = 0x3038, kSurfaceType = 0x3033, kPbufferBit = 0x0001, kRenderableType = 0x3040,
                 kOpenGlEs2Bit = 0x0004, kContextClientVersion = 0x3098, kWidth = 0x3057, kHeight = 0x3056;
constexpr EGLenum kOpenGlEsApi = 0x30A0;
constexpr EGLint kExtensions = 0x3055;
constexpr unsigned kGlVendor = 0x1F00, kGlRenderer = 0x1F01;

// Filled completely or not used at all: the probe gives up on the first entry that cannot be
// found, so later calls need no null checks.
struct Egl {
  EGLDisplay (*get_display)(void*);
  EGLBoolean (*initialize)(EGLDisplay, EGLint*, EGLint*);
  EGLBoolean (*terminate)(EGLDisplay);
  const char* (*query_string)(EGLDisplay, EGLint);
  EGLBoolean (*bind_api)(EGLenum);
  EGLBoolean (*choose_config)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*);
  EGLContext (*create_context)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
  EGLBoolean (*destroy_context)(EGLDisplay, EGLContext);
  EGLSurface (*create_pbuffer)(EGLDisplay, EGLConfig, const EGLint*);
  EGLBoolean (*destroy_surface)(EGLDisplay, EGLSurface);
  EGLBoolean (*make_current)(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
  EGLBoolean (*release_thread)();
  void* (*get_proc)(const char*);
};

// The type of the field decides the cast, and the cast accepts any signature, so each field must
// be declared just as the library defines the function.
template <typename F>
bool take(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// Matches whole space-separated words, so a longer extension name that merely starts with the
// wanted one does not count. A null list, which a failed query yields, holds no words.
bool has_word(const char* list, std::string_view word) {
  if (!list) return false;
  const std::string_view all(list);
  for (std::size_t at = 0; at < all.size();) {
    // For the last word find gives npos, which min turns into the list's length; the step past it
    // then ends the loop.
    const auto end = std::min(all.find(' ', at), all.size());
    if (all.substr(at, end - at) == word) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::optional<Renderer> probe() {
  // Never closed: Mesa's drivers do not take being unloaded well.
  void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  Egl e{};
  if (!take(lib, "eglGetDisplay", e.get_display) || !take(lib, "eglInitialize", e.initialize) ||
      !take(lib, "eglTerminate", e.terminate) || !take(lib, "eglQueryString", e.query_string) ||
      !take(lib, "eglBindAPI", e.bind_api) || !take(lib, "eglChooseConfig", e.choose_config) ||
      !take(lib, "eglCreateContext", e.create_context) || !take(lib, "eglDestroyContext", e.destroy_context) ||
      !take(lib, "eglCreatePbufferSurface", e.create_pbuffer) || !take(lib, "eglDestroySurface", e.destroy_surface) ||
      !take(lib, "eglMakeCurrent", e.make_current) || !take(lib, "eglReleaseThread", e.release_thread) ||
      !take(lib, "eglGetProcAddress", e.get_proc))
    return std::nullopt;
  // The default display: the one of $DISPLAY, through the vendor that owns
  // its screen, as a window drawn there gets it.
  EGLDisplay display = e.get_display(nullptr);
  // Nothing has been set up before this succeeds, so the early return has nothing to undo. From
  // here on there is no return until the display is terminated.
  if (!display || !e.initialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<Renderer> found;
  const bool surfaceless = has_word(e.query_string(display, kExtensions), "EGL_KHR_surfaceless_context");
  // A surface type of 0 asks for no kind of surface, so configs without pbuffer support qualify
  // too when the context can do without a surface.
  const EGLint want[] = {kSurfaceType, surfaceless ? 0 : kPbufferBit, kRenderableType, kOpenGlEs2Bit, kNone};
  const EGLint version[] = {kContextClientVersion, 2, kNone};
  const EGLint size[] = {kWidth, 1, kHeight, 1, kNone};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // Choosing a config can succeed with no match at all, hence the separate check of the count
  // before the config is used.
  if (e.bind_api(kOpenGlEsApi) && e.choose_config(display, want, &config, 1, &configs) && configs > 0) {
    if (EGLContext context = e.create_context(display, config, nullptr, version)) {
      EGLSurface surface = surfaceless ? nullptr : e.create_pbuffer(display, config, size);
      // Without the surfaceless extension a context needs some surface to become current, and the
      // 1 by 1 pbuffer serves for that. With it, null surfaces are passed.
      if ((surfaceless || surface) && e.make_current(display, surface, surface, context)) {
        using GetString = const unsigned char* (*)(unsigned);
        if (auto get = reinterpret_cast<GetString>(e.get_proc("glGetString"))) {
          const auto text = [&](unsigned name) {
            // GL may answer with null, which must not reach the string constructor; it becomes an
            // empty string.
            const auto* s = get(name);
            return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
          };
          // An empty renderer string counts as no result, while an empty vendor is let through.
          if (auto r = text(kGlRenderer); !r.empty()) found = Renderer{text(kGlVendor), std::move(r)};
        }
        // EGL puts off destroying a context or surface that is still current, so both are released
        // from the thread first.
        e.make_current(display, nullptr, nullptr, nullptr);
      }
      if (surface) e.destroy_surface(display, surface);
      e.destroy_context(display, context);
    }
  }
  e.terminate(display);
  e.release_thread();
  return found;
}

// Compares in lower case and anywhere in the string, so "Software Rasterizer" matches the last
// word, as does "llvmpipe" followed by version details. An empty string is not software.
bool is_software(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string_view word : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace platform::gl_renderer
