// Finding a Microsoft Edge WebView2 runtime: Microsoft's loader DLL beside the executable, or the
// Evergreen runtime as it registers itself for the machine or the current user.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kelto/error.hpp"

namespace kelto::win {

struct WebView2Runtime {
    enum class Kind { loader_beside_executable, installed };
    Kind kind = Kind::installed;
    std::filesystem::path loader;       // WebView2Loader.dll, for loader_beside_executable
    std::string version;                // the registered version, for installed
    std::filesystem::path runtime_dll;  // the runtime's EmbeddedBrowserWebView.dll, for installed
};

// The runtime's DLL inside the versioned folder that the runtime's client state names.
std::filesystem::path runtime_dll_in(const std::filesystem::path& versioned_folder);

// The registry's version value says the runtime is installed when it is neither empty nor 0.0.0.0.
bool is_registered_version(std::string_view version);

// The runtime to start web views with; an error of kind runtime_missing when there is none.
Result<WebView2Runtime> find_webview2_runtime();

}  // namespace kelto::win
