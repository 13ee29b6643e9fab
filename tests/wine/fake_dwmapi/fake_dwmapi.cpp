// A stand-in for dwmapi.dll, for the Wine tests: Wine's own DwmSetWindowAttribute keeps nothing that a
// test could read back. Loaded in place of Wine's (WINEDLLOVERRIDES="dwmapi=n,b", the DLL beside the
// program), it writes each DwmSetWindowAttribute call to the log named by DOVRENNA_FAKE_DWMAPI_LOG, one
// line a call: "<attribute> <value> <size> visible|hidden [refused]", the value read as a DWORD when
// four bytes are given, and whether the window was visible when the call came.
// DOVRENNA_FAKE_DWMAPI_REFUSE=<attribute> fails that attribute with E_INVALIDARG, as a Windows that does
// not know it does (the Windows 10 builds before 20H1 with the dark-mode switch 20).
#include <windows.h>

#include <fstream>
#include <string>

namespace {

std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    const bool refused = environment("DOVRENNA_FAKE_DWMAPI_REFUSE") == std::to_string(attribute);
    const std::string path = environment("DOVRENNA_FAKE_DWMAPI_LOG");
    if (!path.empty()) {
        std::string shown = "-";
        if (value != nullptr && size == sizeof(DWORD)) {
            shown = std::to_string(*static_cast<const DWORD*>(value));
        }
        std::ofstream(path, std::ios::app | std::ios::binary)
            << attribute << " " << shown << " " << size << " "
            << (IsWindowVisible(window) != FALSE ? "visible" : "hidden") << (refused ? " refused" : "")
            << "\n";
    }
    if (IsWindow(window) == FALSE) {
        return E_HANDLE;
    }
    return refused ? E_INVALIDARG : S_OK;
}
