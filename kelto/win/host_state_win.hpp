// What the parts of a WebView2 host share: the web view and its controller, the program's hooks, the
// recovery and key state that the event handlers reach, and the registrations that the host removes
// again. Each part (navigation, recovery, browser keys, context menu, page settings, environment) has
// its own file. UI thread only.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelto/assets.hpp"
#include "kelto/shell.hpp"
#include "recovery_policy.hpp"
#include "webview2_abi.hpp"
#include "webview2_host.hpp"
#include "wide.hpp"
#include "win_handle.hpp"

namespace kelto::win {

using Microsoft::WRL::ComPtr;

// The timers (of the parent window) that try unreachable content again, and that act on a browser key.
constexpr UINT_PTR kRetryTimer = 0x4b52;
constexpr UINT_PTR kKeyTimer = 0x4b4b;

// What the event handlers reach while the web view lives. The host owns it, and removes the handlers
// before it goes.
struct PageHooks {
    ComPtr<abi::ICoreWebView2Environment> environment;
    NavigationHook navigation_hook;
    NewWindowHook new_window_hook;
    const BuiltInAssets* assets = nullptr;
    detail::CommandHandler command_handler;
    // The last navigation of the top frame that went ahead, the offline page's own excepted.
    std::string started_url;
    bool offline_loading = false;  // the offline page is being shown (NavigateToString)
    // The zoom factor in use when the hook cancelled a navigation, given back once that navigation has
    // completed (see restore_zoom); the controller is the State's.
    abi::ICoreWebView2Controller* controller = nullptr;
    std::optional<double> zoom_to_restore;
};

// One event handler added to the web view (or to its controller), and the call that removes it again.
struct EventRegistration {
    abi::EventToken token;
    decltype(&abi::ICoreWebView2::remove_NavigationStarting) remove = nullptr;
    decltype(&abi::ICoreWebView2Controller::remove_AcceleratorKeyPressed) remove_from_controller = nullptr;
    decltype(&abi::ICoreWebView2_11::remove_ContextMenuRequested) remove_from_web_view_11 = nullptr;
};

struct WebViewHost::State {
    HWND parent = nullptr;
    ComPtr<abi::ICoreWebView2Controller> controller;
    ComPtr<abi::ICoreWebView2> web_view;
    PageHooks hooks;
    // Every handler added to `web_view` and `controller`, removed before the controller closes.
    std::vector<EventRegistration> registrations;

    // Recovery: the offline page, the address it stands for, and the failures that led to it.
    std::string offline_html;
    CrashHistory* crashes = nullptr;
    std::function<void()> on_browser_gone;
    std::string failing_url;
    int failures = 0;
    bool offline_shown = false;
    bool retry_by_itself = false;
    bool retry_pending = false;
    // The last answer of the server was one that is loaded again by itself (a gateway or maintenance
    // page, see retries_server_answer); `failing_url` is its address.
    bool server_retrying = false;
    // The navigation whose content began to load last (ContentLoading): on runtimes that cannot tell
    // the HTTP status, what says that the server answered.
    std::optional<UINT64> content_loaded;
    // The page's process does not respond; on_stalled asks the player once it has lasted long enough.
    Stall stall;
    std::function<void()> on_stalled;
    // The browser process has ended: nothing of this host's environment is left to wait for.
    bool browser_gone = false;

    std::function<bool(UINT)> window_key;
    std::function<void(bool)> page_full_screen_changed;
    // An element of the page is full screen (ContainsFullScreenElement).
    bool page_full_screen = false;
    std::string content_origin;
    // A browser key waits for the handler to return: calls out of the key's handler are refused
    // while the runtime waits for its answer.
    UINT pending_key = 0;

    void retry() {
        cancel_retry();
        if (!failing_url.empty()) {
            web_view->Navigate(to_wide(failing_url).c_str());
        }
    }
    void cancel_retry() {
        if (retry_pending) {
            KillTimer(parent, kRetryTimer);
            retry_pending = false;
        }
    }
    // F5 and Ctrl+R: the offline page stands for the address it failed to reach.
    void reload() {
        if (offline_shown) {
            retry();
        } else {
            web_view->Reload();
        }
    }
    // Ends the page's own full screen as the page itself would; the runtime then tells of the change
    // (ContainsFullScreenElementChanged), and the window follows.
    void leave_page_full_screen() {
        web_view->ExecuteScript(L"if (document.fullscreenElement) { document.exitFullscreen(); } void 0;",
                                nullptr);
    }
    void zoom(int direction) {
        double current = 1.0;
        if (FAILED(controller->get_ZoomFactor(&current))) {
            current = 1.0;
        }
        controller->put_ZoomFactor(direction == 0 ? 1.0 : next_zoom_level(current, direction));
    }
};

using HostState = WebViewHost::State;

// A text that the runtime allocated for its caller, as UTF-8; the allocation is freed here.
inline std::string take_string(LPWSTR text) {
    const CoTaskText owned(text);
    return text != nullptr ? from_wide(text) : std::string();
}

// The page the web view shows now, empty when the runtime cannot say.
inline std::string current_page(abi::ICoreWebView2* web_view) {
    LPWSTR source = nullptr;
    const HRESULT got_source = web_view != nullptr ? web_view->get_Source(&source) : E_POINTER;
    std::string page = take_string(source);
    if (FAILED(got_source)) {
        page.clear();
    }
    return page;
}

}  // namespace kelto::win
