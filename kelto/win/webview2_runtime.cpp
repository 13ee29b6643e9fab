#include "webview2_runtime.hpp"

#include <windows.h>

#include <charconv>
#include <cwctype>
#include <optional>
#include <system_error>

#include "kelto/process.hpp"
#include "wide.hpp"
#include "win_handle.hpp"

namespace kelto::win {
namespace {

// The Evergreen runtime's client key; its "pv" value holds the installed version. The runtime's
// updater is a 32-bit program: a per-machine install on 64-bit Windows lands in the 32-bit view
// (WOW6432Node); a per-user install writes only under HKEY_CURRENT_USER.
constexpr wchar_t kClientKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Its client state: the value "EBWebView" names the folder of the installed version.
constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The administrator's choice of runtime folder, one value per program (ABI_NOTES.md).
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
constexpr wchar_t kFolderVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

struct RegCloseKeyCall {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = unique_handle<HKEY, RegCloseKeyCall>;

// A string value of `root\key`, read through the registry view `view` (0, or KEY_WOW64_32KEY: a flag
// of RegOpenKeyExW, which every Windows version honours, unlike RegGetValueW's RRF_SUBKEY_WOW6432KEY,
// which Windows ignores before Windows 10). Nothing when the key or the value is missing: the usual
// case, not an error.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* value, REGSAM view) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const RegistryKey owned(opened);
    // REG_SZ, and REG_EXPAND_SZ expanded (RegGetValueW reports those as REG_SZ; asking for
    // RRF_RT_REG_EXPAND_SZ without RRF_NOEXPAND would be refused).
    constexpr DWORD kTypes = RRF_RT_REG_SZ;
    DWORD bytes = 0;
    if (RegGetValueW(opened, nullptr, value, kTypes, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(opened, nullptr, value, kTypes, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

std::optional<std::wstring> environment_folder() {
    const DWORD size = GetEnvironmentVariableW(kFolderVariable, nullptr, 0);
    if (size <= 1) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(kFolderVariable, value.data(), size);
    if (length == 0 || length >= size) {
        return std::nullopt;
    }
    value.resize(length);
    return value;
}

// The file version in a DLL's version resource, as "a.b.c.d"; nothing when it carries none. Read
// through version.dll, loaded from the system folder when first needed.
std::optional<std::string> file_version(const std::filesystem::path& file) {
    using SizeCall = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoCall = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryCall = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    static const HMODULE library = LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        return std::nullopt;
    }
    auto size_of = reinterpret_cast<SizeCall>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetFileVersionInfoSizeW")));
    auto info_of =
        reinterpret_cast<InfoCall>(reinterpret_cast<void*>(GetProcAddress(library, "GetFileVersionInfoW")));
    auto query =
        reinterpret_cast<QueryCall>(reinterpret_cast<void*>(GetProcAddress(library, "VerQueryValueW")));
    if (size_of == nullptr || info_of == nullptr || query == nullptr) {
        return std::nullopt;
    }
    DWORD ignored = 0;
    const DWORD size = size_of(file.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::string block(size, '\0');
    if (info_of(file.c_str(), 0, size, block.data()) == FALSE) {
        return std::nullopt;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) == FALSE || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A loader DLL that loads in this process and has the documented entry point. It stays loaded: the
// environment is created through it right after.
bool is_usable_loader(const std::filesystem::path& loader) {
    if (!is_file(loader)) {
        return false;
    }
    HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module != nullptr && GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions") != nullptr;
}

std::string too_old(const std::string& version) {
    return "The Microsoft Edge WebView2 runtime is too old (version " + version + "; " +
           std::string(kMinimumRuntimeVersion) + " or newer is needed)";
}

// A folder that an override names (`source` says which). It is taken as it is: when it cannot be
// used, start-up fails rather than quietly picking another runtime than the one asked for.
Result<WebView2Runtime> runtime_in_override(const std::filesystem::path& folder, const std::string& source,
                                            const std::filesystem::path& exe_folder) {
    const std::filesystem::path resolved = resolve_override_folder(folder, exe_folder);
    const std::string shown = from_wide(resolved.native());
    if (is_edge_browser_folder(resolved)) {
        return fail(
            Error::Kind::runtime_missing,
            source + " names a folder of Microsoft Edge, which cannot serve as a WebView2 runtime: " + shown);
    }
    const std::filesystem::path dll = runtime_dll_in(resolved);
    if (!is_file(dll)) {
        return fail(Error::Kind::runtime_missing,
                    source + " names a folder without a WebView2 runtime: " + shown);
    }
    // A fixed-version runtime's DLL carries its version; without one there is nothing to check.
    const std::optional<std::string> version = file_version(dll);
    if (version && !is_supported_version(*version)) {
        return fail(Error::Kind::runtime_missing, too_old(*version));
    }
    return WebView2Runtime{.kind = WebView2Runtime::Kind::installed,
                           .loader = {},
                           .version = version.value_or(std::string()),
                           .runtime_dll = dll,
                           .explicit_folder = true};
}

// The folder that an override names for this program, and which override named it.
struct Override {
    std::wstring folder;
    std::string source;
};

std::optional<Override> find_override(std::string_view identifier, const std::filesystem::path& exe) {
    if (auto folder = environment_folder()) {
        return Override{*folder, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"};
    }
    const struct {
        HKEY root;
        const char* name;
    } roots[] = {{HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"}};
    const std::vector<std::wstring> names = policy_value_names(to_wide(identifier), exe.filename().native());
    for (const auto& root : roots) {
        for (const std::wstring& name : names) {
            if (auto folder = registry_text(root.root, kPolicyKey, name.c_str(), 0);
                folder && !folder->empty()) {
                return Override{*folder, std::string("the BrowserExecutableFolder policy (") + root.name +
                                             ", " + from_wide(name) + ")"};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::string_view version) {
    RuntimeVersion parts{};
    std::size_t index = 0;
    const char* at = version.data();
    const char* const end = version.data() + version.size();
    while (index < parts.size()) {
        const auto [next, error] = std::from_chars(at, end, parts[index]);
        if (error != std::errc() || next == at) {
            return std::nullopt;
        }
        at = next;
        ++index;
        if (index < parts.size()) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
    }
    if (at != end) {
        return std::nullopt;
    }
    return parts;
}

bool is_registered_version(std::string_view version) {
    return !version.empty() && version != "0.0.0.0";
}

bool is_supported_version(std::string_view version) {
    static const RuntimeVersion minimum = *parse_runtime_version(kMinimumRuntimeVersion);
    const auto parsed = parse_runtime_version(version);
    return parsed && *parsed >= minimum;
}

std::filesystem::path runtime_dll_in(const std::filesystem::path& runtime_folder) {
    return runtime_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::vector<std::wstring> policy_value_names(std::wstring_view identifier, std::wstring_view exe_name) {
    std::vector<std::wstring> names;
    if (!identifier.empty()) {
        names.emplace_back(identifier);
    }
    if (!exe_name.empty()) {
        names.emplace_back(exe_name);
    }
    names.emplace_back(L"*");
    return names;
}

std::filesystem::path resolve_override_folder(const std::filesystem::path& folder,
                                              const std::filesystem::path& exe_folder) {
    return folder.is_absolute() ? folder : exe_folder / folder;
}

bool is_edge_browser_folder(const std::filesystem::path& folder) {
    std::wstring text = folder.native();
    for (wchar_t& c : text) {
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(towlower(c));
    }
    return (text + L"\\").find(L"\\edge\\application\\") != std::wstring::npos;
}

int runtime_type_argument(const WebView2Runtime& runtime) {
    constexpr int kInstalledRuntime = 0;
    constexpr int kFixedVersionRuntime = 1;
    return runtime.explicit_folder ? kFixedVersionRuntime : kInstalledRuntime;
}

Result<WebView2Runtime> find_webview2_runtime(std::string_view identifier) {
    const std::optional<std::filesystem::path> exe = executable_path();
    const std::filesystem::path exe_folder = exe ? exe->parent_path() : std::filesystem::path();
    // Microsoft's loader beside the program applies the overrides and the registrations itself. One
    // that cannot be loaded (damaged, another architecture's) leaves the finding to us.
    if (exe && is_usable_loader(exe_folder / L"WebView2Loader.dll")) {
        return WebView2Runtime{.kind = WebView2Runtime::Kind::loader_beside_executable,
                               .loader = exe_folder / L"WebView2Loader.dll",
                               .version = {},
                               .runtime_dll = {}};
    }
    if (auto named = find_override(identifier, exe.value_or(std::filesystem::path()))) {
        return runtime_in_override(named->folder, named->source, exe_folder);
    }
    // The machine's registration first, then the user's; a registration whose folder lacks the
    // runtime's DLL (an update half done, a leftover) or whose version is too old gives way to the
    // next. Only the machine's registration lives in the 32-bit view; HKEY_CURRENT_USER\Software is
    // the same in both views.
    const struct {
        HKEY root;
        REGSAM view;
    } registrations[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
    std::optional<std::string> refused_version;
    for (const auto& place : registrations) {
        const auto registered = registry_text(place.root, kClientKey, L"pv", place.view);
        const std::string version = registered ? from_wide(*registered) : std::string();
        if (!is_registered_version(version)) {
            continue;
        }
        // The folder is a path already: it goes to the file system as the registry holds it.
        const auto folder = registry_text(place.root, kClientStateKey, L"EBWebView", place.view);
        if (!folder || folder->empty() || !is_file(runtime_dll_in(*folder))) {
            continue;
        }
        if (!is_supported_version(version)) {
            refused_version = version;
            continue;
        }
        return WebView2Runtime{.kind = WebView2Runtime::Kind::installed,
                               .loader = {},
                               .version = version,
                               .runtime_dll = runtime_dll_in(*folder)};
    }
    if (refused_version) {
        return fail(Error::Kind::runtime_missing, too_old(*refused_version));
    }
    return fail(Error::Kind::runtime_missing, std::string(kRuntimeMissing));
}

}  // namespace kelto::win
