#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gl_renderer.hpp"

namespace {

using kelto::GlRenderer;

TEST(GlRenderer, SoftwareRenderersAreToldFromGpus) {
    // GL_RENDERER strings as drivers report them.
    const std::vector<std::pair<std::string_view, GlRenderer>> cases = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", GlRenderer::software},
        {"softpipe", GlRenderer::software},
        {"Software Rasterizer", GlRenderer::software},
        {"Mesa DRI swrast", GlRenderer::software},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", GlRenderer::software},
        {"D3D12 (Microsoft Basic Render Driver)", GlRenderer::software},
        {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)",
         GlRenderer::software},
        {"LLVMPIPE", GlRenderer::software},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", GlRenderer::hardware},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", GlRenderer::hardware},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", GlRenderer::hardware},
        // Virtual GPUs of virtual machines, on which the engine's compositing draws blank pages.
        {"virgl (Intel(R) Iris(R) Xe Graphics)", GlRenderer::software},
        {"virgl", GlRenderer::software},
        {"SVGA3D; build: RELEASE;  LLVM;", GlRenderer::software},
        {"Mesa Intel(R) Arc(tm) A770 Graphics (DG2)", GlRenderer::hardware},
        {"", GlRenderer::unknown},
    };
    for (const auto& [renderer, expected] : cases) {
        EXPECT_EQ(kelto::classify_gl_renderer(renderer), expected) << renderer;
    }
}

// The probe asks the platform of the display the page is drawn on, and falls through to the software
// device only; no other device is ever asked.
TEST(GlRenderer, RoutesFollowTheDisplay) {
    using kelto::DisplayKind;
    using kelto::EglRoute;
    // Mesa 22.3's client extensions, as libglvnd's libEGL lists them.
    const std::string_view mesa =
        "EGL_EXT_device_base EGL_EXT_device_enumeration EGL_EXT_device_query EGL_EXT_platform_base "
        "EGL_KHR_client_get_all_proc_addresses EGL_EXT_client_extensions EGL_KHR_debug "
        "EGL_EXT_platform_device "
        "EGL_EXT_platform_wayland EGL_KHR_platform_wayland EGL_EXT_platform_x11 EGL_KHR_platform_x11 "
        "EGL_EXT_platform_xcb EGL_MESA_platform_gbm EGL_KHR_platform_gbm EGL_MESA_platform_surfaceless";
    const struct {
        const char* what;
        DisplayKind kind;
        std::string_view extensions;
        std::vector<EglRoute> routes;
    } cases[] = {
        {"X11 on Mesa", DisplayKind::x11, mesa, {EglRoute::x11_display, EglRoute::software_device}},
        {"Wayland on Mesa",
         DisplayKind::wayland,
         mesa,
         {EglRoute::wayland_display, EglRoute::software_device}},
        {"another toolkit backend", DisplayKind::other, mesa, {EglRoute::software_device}},
        {"X11 only, no devices",
         DisplayKind::x11,
         "EGL_EXT_platform_base EGL_EXT_platform_x11",
         {EglRoute::x11_display}},
        {"Wayland display, EGL without Wayland",
         DisplayKind::wayland,
         "EGL_EXT_platform_base EGL_EXT_platform_x11 EGL_EXT_platform_device EGL_EXT_device_base",
         {EglRoute::software_device}},
        {"no platform extension at all",
         DisplayKind::x11,
         "EGL_KHR_platform_x11 EGL_EXT_platform_device",
         {}},
        {"an extension name inside another",
         DisplayKind::x11,
         "EGL_EXT_platform_base EGL_EXT_platform_x11_foo EGL_EXT_platform_devices",
         {}},
        {"no client extensions (EGL 1.4)", DisplayKind::x11, "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::egl_routes(c.kind, c.extensions), c.routes) << c.what;
    }
}

}  // namespace
