#include "page_settings_win.hpp"

namespace kelto::win {

Result<void> apply_user_agent(abi::ICoreWebView2& web_view, const std::string& user_agent) {
    ComPtr<abi::ICoreWebView2Settings> base;
    ComPtr<abi::ICoreWebView2Settings2> with_user_agent;
    if (FAILED(web_view.get_Settings(base.GetAddressOf())) || !base ||
        FAILED(base->QueryInterface(abi::kIidSettings2,
                                    reinterpret_cast<void**>(with_user_agent.GetAddressOf())))) {
        return fail(Error::Kind::unavailable, "this WebView2 runtime cannot set the user agent");
    }
    with_user_agent->put_UserAgent(to_wide(user_agent).c_str());
    return {};
}

// Developer tools (and the menu's "Inspect") only in debug builds; no runtime error page where the
// window has a page of its own for it; none of the browser's own keys where the host handles the keys
// (their AcceleratorKeyPressed events still come, runtimes before Settings3 keep them).
void apply_page_settings(abi::ICoreWebView2& web_view, bool own_error_page, bool own_keys) {
    ComPtr<abi::ICoreWebView2Settings> settings;
    if (FAILED(web_view.get_Settings(settings.GetAddressOf())) || !settings) {
        return;
    }
#ifdef NDEBUG
    settings->put_AreDevToolsEnabled(FALSE);
#endif
    if (own_error_page) {
        settings->put_IsBuiltInErrorPageEnabled(FALSE);
    }
    ComPtr<abi::ICoreWebView2Settings3> with_keys;
    if (own_keys &&
        SUCCEEDED(settings->QueryInterface(abi::kIidSettings3,
                                           reinterpret_cast<void**>(with_keys.GetAddressOf()))) &&
        with_keys) {
        with_keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
}

// Files and other things dragged from outside are never dropped into the page: the runtime would
// navigate the window to a dropped file. Runtimes before Controller4 drop as they like.
void refuse_external_drop(abi::ICoreWebView2Controller& controller) {
    ComPtr<abi::ICoreWebView2Controller4> newer;
    if (SUCCEEDED(controller.QueryInterface(abi::kIidController4,
                                            reinterpret_cast<void**>(newer.GetAddressOf()))) &&
        newer) {
        newer->put_AllowExternalDrop(FALSE);
    }
}

}  // namespace kelto::win
