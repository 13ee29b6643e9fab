// Making a window's web view: the runtime's environment for the profile folder, then the controller
// for the window. Both complete through callbacks on the UI thread, while its message loop runs.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelto/config.hpp"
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

// The controller for `parent`; nothing when the window has gone (or the program is quitting) before it
// was ready. A failure that may pass (is_transient_failure: a profile that a browser process still
// ending holds, a runtime being updated) is tried again on creation_pause()'s growing pauses for up to
// `patience` (none: one attempt), and the runtime is found again before each attempt: an update may
// have removed the folder of the version that the last attempt used.
Result<std::optional<Creation>> wait_for_controller(HWND parent, const FindRuntime& find_runtime,
                                                    const std::filesystem::path& user_data_folder,
                                                    bool active_in_background,
                                                    std::chrono::milliseconds patience);

// The pause after `failed_attempts` failed attempts (1, 2, ...) of a creation that began `elapsed`
// ago: 0.25, 0.5, 1, 2, then 4 s, never past `patience`; nothing once `patience` has passed.
std::optional<std::chrono::milliseconds> creation_pause(int failed_attempts,
                                                        std::chrono::milliseconds elapsed,
                                                        std::chrono::milliseconds patience);

// The browser processes of web views that have closed, waited for when the program ends: until one
// has ended it holds the profile folder, and the program started again at once could not make its
// environment (Microsoft: wait for BrowserProcessExited before making an environment on the same
// folder again). Runtimes before ICoreWebView2Environment5 cannot tell, and are not waited for.
class BrowserExits {
  public:
    BrowserExits() = default;
    BrowserExits(const BrowserExits&) = delete;
    BrowserExits& operator=(const BrowserExits&) = delete;
    ~BrowserExits();

    // Watches the browser process of `environment` from now on (before its last controller closes).
    void watch(Microsoft::WRL::ComPtr<abi::ICoreWebView2Environment> environment);
    // Runs the thread's messages until every watched process has ended, for at most `limit`.
    void wait(std::chrono::milliseconds limit);

  private:
    struct Watched {
        Microsoft::WRL::ComPtr<abi::ICoreWebView2Environment5> environment;
        abi::EventToken token;
        std::shared_ptr<bool> exited;  // shared with the handler, which the runtime may hold on to
    };
    std::vector<Watched> watched_;
};

// The environment's extra browser arguments for a web view whose timers keep their rate in the
// background; empty when the web view may be throttled as the runtime likes.
std::wstring background_arguments(bool active_in_background);

// The name of the variable through which the runtime takes the web view's default background colour
// before its first frame (WebView2.idl, ICoreWebView2Controller2::put_DefaultBackgroundColor: setting it
// by the property alone can still leave a white flicker first, which the variable avoids).
inline constexpr wchar_t kBackgroundVariable[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

// The variable's value for the opaque `colour`: eight hex digits, alpha first (AARRGGBB), as the IDL
// asks: with fewer than eight the runtime takes an alpha of 00, a transparent background.
std::wstring background_variable_value(Rgb colour);

// `colour` as the runtime's COREWEBVIEW2_COLOR, opaque: the property accepts only the alphas 0 and 255.
abi::Color opaque_color(Rgb colour);

// Gives the runtime `colour` through the variable, before any environment is made; a value that the
// player has set is left as it is, and then false: the player's colour is the web view's.
bool offer_background_variable(Rgb colour);

// Whether a failed creation step (its HRESULT) may succeed when tried again: false for the failures
// that say the runtime is missing or the call can never work here, true for the rest (a browser
// process that failed to start or is still ending, a busy profile).
bool is_transient_failure(long hr);

}  // namespace kelto::win
