#include "webview2_runtime.hpp"

#include <windows.h>

#include <optional>
#include <system_error>

#include "kelto/process.hpp"
#include "wide.hpp"

namespace kelto::win {
namespace {

// The Evergreen runtime's client key; its "pv" value holds the installed version. A per-machine
// install on 64-bit Windows writes to the 32-bit view (WOW6432Node); a per-user install writes only
// under HKEY_CURRENT_USER.
constexpr wchar_t kClientKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Its client state: the value "EBWebView" names the folder of the installed version.
constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

constexpr char kRuntimeMissing[] = "The Microsoft Edge WebView2 runtime is not installed";

// A string value; nothing when the key or the value is missing (the usual case, not an error).
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* value, DWORD flags) {
    DWORD bytes = 0;
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ | flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ | flags, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

}  // namespace

std::filesystem::path runtime_dll_in(const std::filesystem::path& versioned_folder) {
    return versioned_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

bool is_registered_version(std::string_view version) {
    return !version.empty() && version != "0.0.0.0";
}

Result<WebView2Runtime> find_webview2_runtime() {
    if (auto exe = executable_path()) {
        std::error_code error;
        auto loader = exe->parent_path() / L"WebView2Loader.dll";
        if (std::filesystem::is_regular_file(loader, error)) {
            return WebView2Runtime{.kind = WebView2Runtime::Kind::loader_beside_executable,
                                   .loader = loader,
                                   .version = {},
                                   .runtime_dll = {}};
        }
    }
    const struct {
        HKEY root;
        DWORD view;
    } places[] = {
        {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY},
        {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6464KEY},
        {HKEY_CURRENT_USER, 0},
    };
    for (const auto& place : places) {
        const auto registered = registry_text(place.root, kClientKey, L"pv", place.view);
        const std::string version = registered ? from_wide(*registered) : std::string();
        if (!is_registered_version(version)) {
            continue;
        }
        // The folder is a path already: it goes to the file system as the registry holds it.
        const auto folder = registry_text(place.root, kClientStateKey, L"EBWebView", place.view);
        return WebView2Runtime{.kind = WebView2Runtime::Kind::installed,
                               .loader = {},
                               .version = version,
                               .runtime_dll = folder ? runtime_dll_in(*folder) : std::filesystem::path()};
    }
    return fail(Error::Kind::runtime_missing, kRuntimeMissing);
}

}  // namespace kelto::win
