// One WebView2 view filling a window's client area. UI thread only.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelto/assets.hpp"
#include "kelto/config.hpp"
#include "kelto/error.hpp"
#include "kelto/shell.hpp"
#include "recovery_policy.hpp"
#include "webview2_abi.hpp"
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
        // Shown instead of the runtime's error page when the content cannot be reached (see
        // offline_page()); empty: the runtime's own page.
        std::string offline_html;
        // The window's record of web view failures, kept across the hosts of one window.
        CrashHistory* crashes = nullptr;
        // The browser process has gone with every web view in it: the window makes a new host. Called
        // from an event handler of this host, which must not be destroyed before it returns.
        std::function<void()> on_browser_gone;
        // The page's process has not responded for a while: the window asks the player, later, and
        // either replaces the host or calls keep_waiting(). Called from an event handler of this host, as
        // above.
        std::function<void()> on_stalled;
        // Reload and zoom keys are handled by the host; F11 goes to this callback (the window's full
        // screen on or off) unless the page has an element in full screen, which F11 and Esc end.
        // Empty: no browser keys.
        std::function<bool(UINT virtual_key)> window_key;
        // An element of the page has gone full screen (true; requestFullscreen) or has left it: the
        // window follows.
        std::function<void(bool)> page_full_screen;
        // Page timers at full rate while the window is minimised or covered.
        bool active_in_background = false;
        // The origin of the window's content (the service): Alt+Left goes back only from pages of
        // other origins.
        std::string content_origin;
        // What the web view shows before and between pages; nothing: what the runtime takes (white, or
        // the colour in the player's own WEBVIEW2_DEFAULT_BACKGROUND_COLOR).
        std::optional<Rgb> background_color;
    };

    // Creates the environment and the controller for `parent` and waits for both (the message loop
    // keeps running meanwhile); the host shows nothing until navigate(). A failure that may pass
    // (is_transient_failure) is tried again for up to `patience`, the runtime found anew each time.
    // Fails when the runtime cannot be loaded or refuses either step; gives no host (nullptr) when
    // `parent` is destroyed, or the thread's loop is told to quit, before the web view is ready.
    static Result<std::unique_ptr<WebViewHost>> create(HWND parent, const FindRuntime& find_runtime,
                                                       Settings settings, std::chrono::milliseconds patience);
    // Removes every event handler that the host added, then closes the controller.
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    void navigate(const std::string& url);
    // The offline page with `reason`, whose button tries `url` again; with `retry_by_itself` also
    // tried again after a while.
    void show_offline(std::string_view reason, const std::string& url, bool retry_by_itself);
    // The content that the window is showing or trying to reach (not the offline page itself).
    std::string content_url() const;

    void fit_to(HWND parent);
    void evaluate_script(const std::string& script);
    // Moves the keyboard focus into the page.
    void focus();
    // Tells the web view that its window has moved: its pop-ups (select lists, dialogs) and the
    // accessibility tree place themselves from it.
    void notify_moved();
    // The player's answer to on_stalled was to wait: the stall goes on, asked about again later.
    // Nothing when the page has come back meanwhile.
    void keep_waiting();
    // Whether the page's renderer is in a stall that the player has not ended.
    bool stalled() const;
    // The environment that this host's browser process serves, while that process may still run;
    // nothing once it has ended.
    Microsoft::WRL::ComPtr<abi::ICoreWebView2Environment> running_environment() const;
    // A WM_TIMER of the parent window; true when it was the host's.
    bool on_timer(UINT_PTR timer);

    struct State;

  private:
    explicit WebViewHost(std::unique_ptr<State> state);
    // The user agent, the navigation and new-window hooks, the internal origin, the channel, the
    // facilities' scripts and the recovery and key handlers, before the first load.
    Result<void> prepare(Settings settings);

    std::unique_ptr<State> state_;
};

}  // namespace kelto::win
