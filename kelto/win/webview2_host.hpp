// One WebView2 view filling a window's client area. UI thread only.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelto/assets.hpp"
#include "kelto/error.hpp"
#include "kelto/shell.hpp"
#include "webview2_runtime.hpp"
#include "window_description.hpp"

namespace kelto::win {

class WebViewHost {
  public:
    struct Settings {
        std::optional<std::string> user_agent;
        std::filesystem::path user_data_folder;
        NavigationHook navigation_hook;
        NewWindowHook new_window_hook;          // told of every request for a new window, none opens
        const BuiltInAssets* assets = nullptr;  // served under the internal origin when set
        std::vector<PageScript> page_scripts;   // the facilities' scripts, each for the pages it names
        detail::CommandHandler command_handler;
    };

    // Creates the environment and the controller for `parent` and waits for both (the message loop
    // keeps running meanwhile), then navigates to `url`. A failure that may pass (is_transient_failure)
    // gets a second attempt. Fails when the runtime cannot be loaded or refuses either step; gives no
    // host (nullptr) when `parent` is destroyed, or the thread's loop is told to quit, before the web
    // view is ready.
    static Result<std::unique_ptr<WebViewHost>> create(HWND parent, const WebView2Runtime& runtime,
                                                       Settings settings, const std::string& url);
    // Removes every event handler that the host added, then closes the controller.
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    void fit_to(HWND parent);
    void evaluate_script(const std::string& script);
    // Moves the keyboard focus into the page.
    void focus();
    // Tells the web view that its window has moved: its pop-ups (select lists, dialogs) and the
    // accessibility tree place themselves from it.
    void notify_moved();

  private:
    struct State;
    explicit WebViewHost(std::unique_ptr<State> state);
    // The user agent, the navigation and new-window hooks, the internal origin, the channel and the
    // facilities' scripts, before the first load.
    Result<void> prepare(Settings settings);

    std::unique_ptr<State> state_;
};

// Whether a failed creation step (its HRESULT) may succeed when tried again: false for the failures
// that say the runtime is missing or the call can never work here, true for the rest (a browser
// process that failed to start or is still ending, a busy profile).
bool is_transient_failure(long hr);

}  // namespace kelto::win
