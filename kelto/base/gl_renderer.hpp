// What a GL_RENDERER string says about the machine's renderer: a pure rule, apart from the probe that
// asks the driver.
#pragma once

#include <string_view>
#include <vector>

namespace kelto {

enum class GlRenderer { unknown, software, hardware };

// Software for Mesa's CPU rasterisers (llvmpipe, softpipe, swrast, and zink or d3d12 on top of them),
// Google's SwiftShader, Windows' basic render driver, and the virtual GPUs virgl and SVGA3D, on which
// the engine's accelerated compositing draws blank pages; unknown for an empty name; hardware otherwise.
GlRenderer classify_gl_renderer(std::string_view renderer);

// The windowing system the toolkit opened, as far as EGL tells them apart.
enum class DisplayKind { x11, wayland, other };

// Where the probe asks EGL for a renderer: the EGL platform of the display the page will be drawn on,
// or Mesa's software device (the renderer the engine falls back to when that display has no GL).
enum class EglRoute { x11_display, wayland_display, software_device };

// The routes to try, in order, on a display of `kind` with EGL's client extensions `client_extensions`
// (the space-separated list of eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS)): the display's own
// platform where EGL has it, then the software device where EGL can list devices. Never another
// device: asking a GPU that will not draw the page wakes it for nothing (the discrete GPU of a hybrid
// laptop), and a device that fails says nothing about the display.
std::vector<EglRoute> egl_routes(DisplayKind kind, std::string_view client_extensions);

// Whether the space-separated `extensions` name `name` as a whole word.
bool has_egl_extension(std::string_view extensions, std::string_view name);

}  // namespace kelto
