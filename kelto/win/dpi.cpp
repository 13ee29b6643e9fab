#include "dpi.hpp"

#include <cmath>

#include "gdi_handle.hpp"

namespace kelto::win {
namespace {

template <typename Function>
Function lookup(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) {
        handle = LoadLibraryW(module);  // stays loaded for the life of the process
    }
    if (handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

using SetContextFn = BOOL(WINAPI*)(HANDLE);
using SetAwarenessFn = HRESULT(WINAPI*)(int);
using SetAwareFn = BOOL(WINAPI*)();
using MonitorDpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using WindowDpiFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// DPI_AWARENESS_CONTEXT handles are small negative pseudo-handles.
HANDLE awareness_context(LONG_PTR value) {
    return reinterpret_cast<HANDLE>(value);
}

constexpr int kPerMonitorAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr int kEffectiveDpi = 0;     // MDT_EFFECTIVE_DPI

UINT screen_dpi() {
    const ScreenContext screen(GetDC(nullptr));
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 96;
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

void declare_dpi_awareness() {
    if (auto set_context = lookup<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (set_context(awareness_context(-4)) == FALSE) {  // per monitor, version 2
            set_context(awareness_context(-3));             // per monitor
        }
        return;
    }
    if (auto set_awareness = lookup<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        set_awareness(kPerMonitorAware);
        return;
    }
    if (auto set_aware = lookup<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) {
        set_aware();
    }
}

UINT dpi_of_monitor(HMONITOR monitor) {
    if (auto monitor_dpi = lookup<MonitorDpiFn>(L"shcore.dll", "GetDpiForMonitor")) {
        UINT x = 0;
        UINT y = 0;
        if (SUCCEEDED(monitor_dpi(monitor, kEffectiveDpi, &x, &y)) && x != 0) {
            return x;
        }
    }
    return screen_dpi();
}

UINT dpi_of_window(HWND window) {
    if (auto window_dpi = lookup<WindowDpiFn>(L"user32.dll", "GetDpiForWindow")) {
        if (UINT dpi = window_dpi(window); dpi != 0) {
            return dpi;
        }
    }
    return dpi_of_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

SIZE framed_size(LONG client_width, LONG client_height, DWORD style, DWORD ex_style, UINT dpi) {
    RECT rect{0, 0, client_width, client_height};
    auto adjust = lookup<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (adjust == nullptr || adjust(&rect, style, FALSE, ex_style, dpi) == FALSE) {
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    }
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

LONG to_device(double logical, UINT dpi) {
    return static_cast<LONG>(std::lround(logical * dpi / 96.0));
}

}  // namespace kelto::win
