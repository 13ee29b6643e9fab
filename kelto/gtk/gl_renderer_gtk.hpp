// Which GL renderer the machine offers, asked once at start-up: the engine's hardware acceleration is
// worth having on a GPU and costly on a software renderer. Under Xvfb with Mesa's llvmpipe, the
// engine's default (accelerated compositing on software GL) showed the first frame of a page about
// half a second after its load, and drew its animations at half the rate of the engine's
// non-accelerated mode.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "gl_renderer.hpp"
#include "kelto/handle.hpp"

namespace kelto::gtk {

using kelto::DisplayKind;
using kelto::EglRoute;
using kelto::GlRenderer;
using kelto::has_egl_extension;

namespace detail {

struct LibraryClose {
    void operator()(void* library) const { dlclose(library); }
};

// The EGL entry points the probe uses. libEGL is looked up at run time: WebKitGTK has loaded it
// already, and a system without it simply keeps the engine's default.
struct Egl {
    unique_handle<void*, LibraryClose> library{dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL)};
    template <class F>
    F get(const char* name) const {
        return library ? reinterpret_cast<F>(dlsym(library.get(), name)) : nullptr;
    }
    PFNEGLGETPROCADDRESSPROC get_proc_address = get<PFNEGLGETPROCADDRESSPROC>("eglGetProcAddress");
    PFNEGLQUERYSTRINGPROC query_string = get<PFNEGLQUERYSTRINGPROC>("eglQueryString");
    PFNEGLINITIALIZEPROC initialize = get<PFNEGLINITIALIZEPROC>("eglInitialize");
    PFNEGLTERMINATEPROC terminate = get<PFNEGLTERMINATEPROC>("eglTerminate");
    PFNEGLBINDAPIPROC bind_api = get<PFNEGLBINDAPIPROC>("eglBindAPI");
    PFNEGLCREATECONTEXTPROC create_context = get<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
    PFNEGLDESTROYCONTEXTPROC destroy_context = get<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
    PFNEGLMAKECURRENTPROC make_current = get<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
    PFNEGLRELEASETHREADPROC release_thread = get<PFNEGLRELEASETHREADPROC>("eglReleaseThread");

    bool complete() const {
        return get_proc_address != nullptr && query_string != nullptr && initialize != nullptr &&
               terminate != nullptr && bind_api != nullptr && create_context != nullptr &&
               destroy_context != nullptr && make_current != nullptr && release_thread != nullptr;
    }
};

// An initialised EGL display with, once made, a current context on this thread; all undone when it goes.
class EglSession {
  public:
    EglSession(const Egl& egl, EGLDisplay display) : egl_(egl), display_(display) {
        if (display_ != EGL_NO_DISPLAY && egl_.initialize(display_, nullptr, nullptr) == EGL_FALSE) {
            display_ = EGL_NO_DISPLAY;
        }
    }
    EglSession(const EglSession&) = delete;
    EglSession& operator=(const EglSession&) = delete;
    ~EglSession() {
        if (context_ != EGL_NO_CONTEXT) {
            egl_.make_current(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            egl_.destroy_context(display_, context_);
        }
        if (display_ != EGL_NO_DISPLAY) {
            egl_.terminate(display_);
        }
        egl_.release_thread();
    }

    // A GLES 2 context without a surface or a configuration, current on this thread.
    bool make_context_current() {
        if (display_ == EGL_NO_DISPLAY || egl_.bind_api(EGL_OPENGL_ES_API) == EGL_FALSE) {
            return false;
        }
        const char* extensions = egl_.query_string(display_, EGL_EXTENSIONS);
        const std::string_view list = extensions != nullptr ? extensions : "";
        if (!has_egl_extension(list, "EGL_KHR_surfaceless_context") ||
            !has_egl_extension(list, "EGL_KHR_no_config_context")) {
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context_ = egl_.create_context(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        return context_ != EGL_NO_CONTEXT &&
               egl_.make_current(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_FALSE;
    }

  private:
    const Egl& egl_;
    EGLDisplay display_;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// Mesa's software device, or none.
inline EGLDeviceEXT software_device(const Egl& egl) {
    auto query_devices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(egl.get_proc_address("eglQueryDevicesEXT"));
    auto query_device_string =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(egl.get_proc_address("eglQueryDeviceStringEXT"));
    std::array<EGLDeviceEXT, 8> devices{};
    EGLint count = 0;
    if (query_devices == nullptr || query_device_string == nullptr ||
        query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count) == EGL_FALSE) {
        return EGL_NO_DEVICE_EXT;
    }
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = query_device_string(devices[i], EGL_EXTENSIONS);
        if (extensions != nullptr && has_egl_extension(extensions, "EGL_MESA_device_software")) {
            return devices[i];
        }
    }
    return EGL_NO_DEVICE_EXT;
}

// GL_RENDERER of a context on `display`, or "".
inline std::string renderer_of(const Egl& egl, EGLDisplay display) {
    EglSession session(egl, display);
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(egl.get_proc_address("glGetString"));
    if (!session.make_context_current() || get_string == nullptr) {
        return {};
    }
    const unsigned char* renderer = get_string(kGlRenderer);
    return renderer != nullptr ? std::string(reinterpret_cast<const char*>(renderer)) : std::string();
}

struct GlProbeAnswer {
    std::string renderer;  // "" when no route answered
    std::optional<EglRoute> route;
};

// Asks EGL along egl_routes(): the display's own platform, then the software device. A platform
// display made from EGL_DEFAULT_DISPLAY is EGL's own connection to the display that the environment
// names (DISPLAY, WAYLAND_DISPLAY), the one the toolkit opened too; being its own, it may be used on
// any thread, unlike the toolkit's.
inline GlProbeAnswer ask_egl_for_renderer(DisplayKind kind) {
    const Egl egl;
    if (!egl.complete()) {
        return {};
    }
    const char* client_extensions = egl.query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.get_proc_address("eglGetPlatformDisplayEXT"));
    if (client_extensions == nullptr || get_platform_display == nullptr) {
        return {};
    }
    for (const EglRoute route : egl_routes(kind, client_extensions)) {
        EGLDisplay display = EGL_NO_DISPLAY;
        switch (route) {
            case EglRoute::x11_display:
                display = get_platform_display(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
                break;
            case EglRoute::wayland_display:
                display = get_platform_display(EGL_PLATFORM_WAYLAND_KHR, EGL_DEFAULT_DISPLAY, nullptr);
                break;
            case EglRoute::software_device:
                if (const EGLDeviceEXT device = software_device(egl); device != EGL_NO_DEVICE_EXT) {
                    display = get_platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
                }
                break;
        }
        if (std::string renderer = renderer_of(egl, display); !renderer.empty()) {
            return {std::move(renderer), route};
        }
    }
    return {};
}

}  // namespace detail

// Asks for the renderer on a thread of its own, started with the object once the toolkit has opened
// its display; `on_answer` runs on that thread when the answer is there. Loading the GL driver there
// also takes that work off the engine's own start, which loads the same driver.
class GlRendererProbe {
  public:
    GlRendererProbe(DisplayKind kind, std::function<void()> on_answer) {
        try {
            // GL probe thread: owned by this object; touches only its own EGL display and
            // `answer_`; ends after one question and `on_answer`, joined by answer() or the destructor.
            thread_ = std::thread([this, kind, on_answer = std::move(on_answer)] {
                answer_ = detail::ask_egl_for_renderer(kind);
                on_answer();
            });
        } catch (const std::system_error&) {
            on_answer();  // no thread: the renderer stays unknown and the engine keeps its default
        }
    }
    GlRendererProbe(const GlRendererProbe&) = delete;
    GlRendererProbe& operator=(const GlRendererProbe&) = delete;
    ~GlRendererProbe() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The answer; waits for the probe the first time.
    const detail::GlProbeAnswer& answer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return answer_;
    }
    GlRenderer kind() { return classify_gl_renderer(answer().renderer); }

  private:
    detail::GlProbeAnswer answer_;
    std::thread thread_;
};

}  // namespace kelto::gtk
