#include <gtest/gtest.h>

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

}  // namespace
