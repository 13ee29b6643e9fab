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
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "gl_renderer.hpp"
#include "kelto/handle.hpp"

namespace kelto::gtk {

using kelto::GlRenderer;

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
        if (list.find("EGL_KHR_surfaceless_context") == std::string_view::npos ||
            list.find("EGL_KHR_no_config_context") == std::string_view::npos) {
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

// The EGL device to ask: the first one that is not Mesa's software device (a GPU, or a driver that
// only looks like one), else the software device itself.
inline EGLDeviceEXT device_to_probe(const Egl& egl) {
    auto query_devices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(egl.get_proc_address("eglQueryDevicesEXT"));
    auto query_device_string =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(egl.get_proc_address("eglQueryDeviceStringEXT"));
    std::array<EGLDeviceEXT, 8> devices{};
    EGLint count = 0;
    if (query_devices == nullptr || query_device_string == nullptr ||
        query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count) == EGL_FALSE ||
        count <= 0) {
        return EGL_NO_DEVICE_EXT;
    }
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = query_device_string(devices[i], EGL_EXTENSIONS);
        if (extensions == nullptr ||
            std::string_view(extensions).find("EGL_MESA_device_software") == std::string_view::npos) {
            return devices[i];
        }
    }
    return devices[0];
}

// GL_RENDERER of a context on the machine's EGL device, or "" when there is none. A display of the
// device platform needs no connection to the windowing system, so this may run on any thread.
inline std::string ask_egl_for_renderer() {
    const Egl egl;
    if (!egl.complete()) {
        return {};
    }
    const char* client_extensions = egl.query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (client_extensions == nullptr ||
        std::string_view(client_extensions).find("EGL_EXT_platform_device") == std::string_view::npos) {
        return {};
    }
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.get_proc_address("eglGetPlatformDisplayEXT"));
    const EGLDeviceEXT device = device_to_probe(egl);
    if (get_platform_display == nullptr || device == EGL_NO_DEVICE_EXT) {
        return {};
    }
    EglSession session(egl, get_platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr));
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(egl.get_proc_address("glGetString"));
    if (!session.make_context_current() || get_string == nullptr) {
        return {};
    }
    const unsigned char* renderer = get_string(kGlRenderer);
    return renderer != nullptr ? std::string(reinterpret_cast<const char*>(renderer)) : std::string();
}

}  // namespace detail

// Asks for the renderer on a thread of its own, started with the object, so that the answer is ready
// when the first web view is made; loading the GL driver there also takes that work off the engine's
// own start, which loads the same driver.
class GlRendererProbe {
  public:
    GlRendererProbe() {
        try {
            // GL probe thread: owned by this object; touches only its own EGL display and
            // `renderer_`; ends after one question, joined by renderer() or the destructor.
            thread_ = std::thread([this] { renderer_ = detail::ask_egl_for_renderer(); });
        } catch (const std::system_error&) {
            // No thread: the renderer stays unknown and the engine keeps its default.
        }
    }
    GlRendererProbe(const GlRendererProbe&) = delete;
    GlRendererProbe& operator=(const GlRendererProbe&) = delete;
    ~GlRendererProbe() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The renderer's name ("" when none could be asked); waits for the probe the first time.
    const std::string& renderer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return renderer_;
    }
    GlRenderer kind() { return classify_gl_renderer(renderer()); }

  private:
    std::string renderer_;
    std::thread thread_;
};

}  // namespace kelto::gtk
