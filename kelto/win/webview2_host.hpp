// One WebView2 view filling a window's client area.
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kelto/assets.hpp"
#include "kelto/shell.hpp"
#include "webview2_runtime.hpp"

namespace kelto::win {

class WebViewHost {
  public:
    struct Settings {
        std::optional<std::string> user_agent;
        std::filesystem::path user_data_folder;
        NavigationHook navigation_hook;
        const BuiltInAssets* assets = nullptr;  // served under the internal origin when set
    };

    // The internal origin: a host of the reserved .localhost domain, answered by the shell itself.
    static constexpr std::string_view kInternalOrigin = "http://kelto.localhost";

    // Creates the environment and the controller for `parent` and waits for both (the message loop
    // keeps running meanwhile), then navigates to `url`. Fails when the runtime cannot be loaded or
    // refuses either step.
    static std::expected<std::unique_ptr<WebViewHost>, std::string> create(HWND parent, const WebView2Runtime& runtime,
                                                                            Settings settings, const std::string& url);
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    void fit_to(HWND parent);
    void evaluate_script(const std::string& script);
    void focus();

  private:
    struct State;
    explicit WebViewHost(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kelto::win
