#include "gl_renderer.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kelto {

GlRenderer classify_gl_renderer(std::string_view renderer) {
    if (renderer.empty()) {
        return GlRenderer::unknown;
    }
    // The virtual GPUs of virtual machines (virgl of QEMU/KVM, SVGA3D of VMware and VirtualBox) count
    // with them: the engine's accelerated compositing is known to draw black or white pages there.
    static constexpr std::array<std::string_view, 8> kSoftware = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "basic render driver",
        "virgl",    "svga3d"};
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool software = std::any_of(kSoftware.begin(), kSoftware.end(), [&lower](std::string_view name) {
        return lower.find(name) != std::string::npos;
    });
    return software ? GlRenderer::software : GlRenderer::hardware;
}

}  // namespace kelto
