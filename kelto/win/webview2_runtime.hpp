// Finding a Microsoft Edge WebView2 runtime: Microsoft's loader DLL beside the executable, or, without
// it, the runtime as Microsoft's loader would pick it: a folder named by an override (the
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment variable or the BrowserExecutableFolder policy), else
// the Evergreen runtime as it registers itself for the machine, then for the current user. A
// registration counts only when its folder holds the runtime's DLL and its version is new enough for
// the interfaces the shell calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelto/error.hpp"

namespace kelto::win {

struct WebView2Runtime {
    enum class Kind { loader_beside_executable, installed };
    Kind kind = Kind::installed;
    std::filesystem::path loader;       // WebView2Loader.dll, for loader_beside_executable
    std::string version;                // the runtime's version when known, for installed
    std::filesystem::path runtime_dll;  // the runtime's EmbeddedBrowserWebView.dll, for installed
    // For installed: its folder was named by an override (the variable or the policy), as a browser
    // folder given to Microsoft's loader is; otherwise a registration of the Evergreen runtime named it.
    bool explicit_folder = false;
};

// The runtime-type argument of the runtime DLL's own entry point, as Microsoft's loader passes it:
// 1 for a runtime in a browser folder named explicitly (a fixed-version runtime), 0 for the Evergreen
// runtime found through its registration. Undocumented (ABI_NOTES.md, A.3).
int runtime_type_argument(const WebView2Runtime& runtime);

// The oldest runtime that has every interface member the shell calls: ICoreWebView2Settings2 (the
// user agent) came with SDK 1.0.864.35, whose runtime is 91.0.864.35 (ABI_NOTES.md, "Runtime
// discovery").
inline constexpr std::string_view kMinimumRuntimeVersion = "91.0.864.35";

// What start-up says when no runtime can be found, by our search or by Microsoft's loader.
inline constexpr std::string_view kRuntimeMissing = "The Microsoft Edge WebView2 runtime is not installed";

using RuntimeVersion = std::array<std::uint32_t, 4>;

// "131.0.2903.146" as four numbers; nothing unless it is exactly four dot-separated decimal numbers.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view version);

// The registry's version value says the runtime is installed when it is neither empty nor 0.0.0.0.
bool is_registered_version(std::string_view version);

// True for versions at or above kMinimumRuntimeVersion; false for older ones and for text that is
// not a version.
bool is_supported_version(std::string_view version);

// The runtime's DLL inside a runtime folder: the versioned folder that a registration names, or a
// fixed-version folder that an override names.
std::filesystem::path runtime_dll_in(const std::filesystem::path& runtime_folder);

// The names under which the BrowserExecutableFolder policy may hold a folder for this program, the
// most specific first: the application identifier (its AppUserModelID), the executable's file name,
// and "*" for every program.
std::vector<std::wstring> policy_value_names(std::wstring_view identifier, std::wstring_view exe_name);

// An override's folder as the runtime takes it: a relative one is relative to the executable's folder.
std::filesystem::path resolve_override_folder(const std::filesystem::path& folder,
                                              const std::filesystem::path& exe_folder);

// Microsoft refuses a folder of the Edge browser itself (a path containing \Edge\Application\) as a
// WebView2 runtime.
bool is_edge_browser_folder(const std::filesystem::path& folder);

// The runtime to start web views with, for the program whose application identifier is
// `identifier`; an error of kind runtime_missing when there is none that can be used.
Result<WebView2Runtime> find_webview2_runtime(std::string_view identifier);

// A way to find the runtime, asked again before each attempt at making a web view.
using FindRuntime = std::function<Result<WebView2Runtime>()>;

}  // namespace kelto::win
