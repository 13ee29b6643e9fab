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

namespace kelto {

bool has_egl_extension(std::string_view extensions, std::string_view name) {
    while (!extensions.empty()) {
        const std::size_t end = std::min(extensions.find(' '), extensions.size());
        if (extensions.substr(0, end) == name) {
            return true;
        }
        extensions.remove_prefix(std::min(end + 1, extensions.size()));
    }
    return false;
}

std::vector<EglRoute> egl_routes(DisplayKind kind, std::string_view client_extensions) {
    std::vector<EglRoute> routes;
    const bool platforms = has_egl_extension(client_extensions, "EGL_EXT_platform_base") ||
                           has_egl_extension(client_extensions, "EGL_KHR_platform_base");
    if (platforms && kind == DisplayKind::x11 &&
        (has_egl_extension(client_extensions, "EGL_KHR_platform_x11") ||
         has_egl_extension(client_extensions, "EGL_EXT_platform_x11"))) {
        routes.push_back(EglRoute::x11_display);
    }
    if (platforms && kind == DisplayKind::wayland &&
        (has_egl_extension(client_extensions, "EGL_KHR_platform_wayland") ||
         has_egl_extension(client_extensions, "EGL_EXT_platform_wayland"))) {
        routes.push_back(EglRoute::wayland_display);
    }
    if (platforms && has_egl_extension(client_extensions, "EGL_EXT_platform_device") &&
        (has_egl_extension(client_extensions, "EGL_EXT_device_enumeration") ||
         has_egl_extension(client_extensions, "EGL_EXT_device_base"))) {
        routes.push_back(EglRoute::software_device);
    }
    return routes;
}

}  // namespace kelto
