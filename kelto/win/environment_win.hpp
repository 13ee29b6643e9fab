// Making a window's web view: the runtime's environment for the profile folder, then the controller
// for the window. Both complete through callbacks on the UI thread, while its message loop runs.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kelto/error.hpp"
#include "webview2_abi.hpp"
#include "webview2_runtime.hpp"

namespace kelto::win {

// The two asynchronous creation steps of one attempt as their completion handlers report them.
// Shared with the handlers, which the runtime may still hold, and call, after the wait has ended:
// they write here and nowhere else.
struct Creation {
    bool finished = false;
    // The wait has ended without this attempt (the window closed, the program is quitting): a
    // controller that still arrives is closed at once.
    bool abandoned = false;
    HRESULT outcome = S_OK;
    Microsoft::WRL::ComPtr<abi::ICoreWebView2Environment> environment;
    Microsoft::WRL::ComPtr<abi::ICoreWebView2Controller> controller;
};

// The controller for `parent`, a second attempt after a transient failure included; nothing when the
// window has gone (or the program is quitting) before it was ready.
Result<std::optional<Creation>> wait_for_controller(HWND parent, const WebView2Runtime& runtime,
                                                    const std::filesystem::path& user_data_folder,
                                                    bool active_in_background);

// The environment's extra browser arguments for a web view whose timers keep their rate in the
// background; empty when the web view may be throttled as the runtime likes.
std::wstring background_arguments(bool active_in_background);

// Whether a failed creation step (its HRESULT) may succeed when tried again: false for the failures
// that say the runtime is missing or the call can never work here, true for the rest (a browser
// process that failed to start or is still ending, a busy profile).
bool is_transient_failure(long hr);

}  // namespace kelto::win
