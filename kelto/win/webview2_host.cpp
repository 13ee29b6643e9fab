#include "webview2_host.hpp"

#include <memory>
#include <utility>

#include "browser_keys_win.hpp"
#include "com_handler.hpp"
#include "context_menu_win.hpp"
#include "environment_win.hpp"
#include "host_state_win.hpp"
#include "navigation_win.hpp"
#include "page_settings_win.hpp"
#include "recovery_win.hpp"

namespace kelto::win {
namespace {

using ScriptDone = Handler<abi::ICoreWebView2ExecuteScriptCompletedHandler,
                           abi::kIidExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

}  // namespace

WebViewHost::WebViewHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebViewHost::~WebViewHost() {
    state_->cancel_retry();
    KillTimer(state_->parent, kKeyTimer);
    // The handlers go first, the newest first: no event reaches the hooks once the host is going.
    for (auto it = state_->registrations.rbegin(); it != state_->registrations.rend(); ++it) {
        if (it->remove != nullptr) {
            (state_->web_view.Get()->*(it->remove))(it->token);
        } else if (it->remove_from_controller != nullptr) {
            (state_->controller.Get()->*(it->remove_from_controller))(it->token);
        } else {
            ComPtr<abi::ICoreWebView2_11> newer;
            if (SUCCEEDED(state_->web_view->QueryInterface(abi::kIidWebView11,
                                                           reinterpret_cast<void**>(newer.GetAddressOf())))) {
                (newer.Get()->*(it->remove_from_web_view_11))(it->token);
            }
        }
    }
    if (state_->controller) {
        state_->controller->Close();
    }
}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(HWND parent, const FindRuntime& find_runtime,
                                                         Settings settings,
                                                         std::chrono::milliseconds patience) {
    auto created = wait_for_controller(parent, find_runtime, settings.user_data_folder,
                                       settings.active_in_background, patience);
    if (!created) {
        return std::unexpected(created.error());
    }
    if (!*created) {
        return std::unique_ptr<WebViewHost>();  // the window went first
    }
    auto state = std::make_unique<State>();
    state->parent = parent;
    state->controller = std::move((*created)->controller);
    state->hooks.environment = std::move((*created)->environment);
    // The game's colour under every page, set before anything is loaded (WebView2.idl: the runtime
    // shows it "before the initial navigation or between navigations"). Runtimes before Controller2
    // keep white; a failure keeps what the environment variable gave.
    if (settings.background_color) {
        ComPtr<abi::ICoreWebView2Controller2> newer;
        if (SUCCEEDED(state->controller->QueryInterface(abi::kIidController2,
                                                        reinterpret_cast<void**>(newer.GetAddressOf()))) &&
            newer) {
            static_cast<void>(newer->put_DefaultBackgroundColor(opaque_color(*settings.background_color)));
        }
    }
    // From here on the host owns the controller: a failure below closes it again.
    std::unique_ptr<WebViewHost> host(new WebViewHost(std::move(state)));
    if (auto prepared = host->prepare(std::move(settings)); !prepared) {
        return std::unexpected(prepared.error());
    }
    host->fit_to(parent);
    host->state_->controller->put_IsVisible(TRUE);
    return host;
}

Result<void> WebViewHost::prepare(Settings settings) {
    State& state = *state_;
    if (const HRESULT hr = state.controller->get_CoreWebView2(state.web_view.GetAddressOf());
        FAILED(hr) || !state.web_view) {
        return std::unexpected(from_hresult(hr, "the WebView2 controller has no web view"));
    }
    abi::ICoreWebView2& web_view = *state.web_view.Get();
    state.hooks.navigation_hook = std::move(settings.navigation_hook);
    state.hooks.controller = state.controller.Get();
    state.hooks.new_window_hook = std::move(settings.new_window_hook);
    state.hooks.assets = settings.assets;
    state.hooks.command_handler = std::move(settings.command_handler);
    state.offline_html = std::move(settings.offline_html);
    state.crashes = settings.crashes;
    state.on_browser_gone = std::move(settings.on_browser_gone);
    state.on_stalled = std::move(settings.on_stalled);
    state.window_key = std::move(settings.window_key);
    state.page_full_screen_changed = std::move(settings.page_full_screen);
    state.content_origin = std::move(settings.content_origin);

    // The user agent goes in before the first navigation, so that the first request carries it.
    if (settings.user_agent) {
        if (auto applied = apply_user_agent(web_view, *settings.user_agent); !applied) {
            return applied;
        }
    }
    apply_page_settings(web_view, !state.offline_html.empty(), static_cast<bool>(state.window_key));
    refuse_external_drop(*state.controller.Get());
    auto keep = [&state](Result<EventRegistration> added) -> Result<void> {
        if (!added) {
            return std::unexpected(added.error());
        }
        state.registrations.push_back(*added);
        return {};
    };
    if (auto kept = keep(add_navigation_hook(web_view, state.hooks)); !kept) {
        return kept;
    }
    if (auto kept = keep(add_new_window_hook(web_view, state.hooks)); !kept) {
        return kept;
    }
    if (auto kept = keep(add_load_watch(web_view, state)); !kept) {
        return kept;
    }
    if (auto kept = keep(add_process_watch(web_view, state)); !kept) {
        return kept;
    }
    if (auto kept = keep(add_content_watch(web_view, state)); !kept) {
        return kept;
    }
    if (state.page_full_screen_changed) {
        if (auto kept = keep(add_full_screen_watch(web_view, state)); !kept) {
            return kept;
        }
    }
    if (state.window_key) {
        if (auto kept = keep(add_browser_keys(*state.controller.Get(), state)); !kept) {
            return kept;
        }
        if (auto trimmed = add_context_menu(web_view)) {
            state.registrations.push_back(*trimmed);
        }
    }
    if (state.hooks.assets != nullptr) {
        if (auto kept = keep(add_internal_origin(web_view, state.hooks)); !kept) {
            return kept;
        }
    }
    return keep(add_channel(web_view, state.hooks, settings.page_scripts));
}

void WebViewHost::navigate(const std::string& url) {
    state_->web_view->Navigate(to_wide(url).c_str());
}

void WebViewHost::show_offline(std::string_view reason, const std::string& url, bool retry_by_itself) {
    show_offline_in(*state_, reason, url, retry_by_itself);
}

std::string WebViewHost::content_url() const {
    return state_->offline_shown ? state_->failing_url : state_->hooks.started_url;
}

void WebViewHost::keep_waiting() {
    win::keep_waiting(*state_);
}

bool WebViewHost::stalled() const {
    return state_->stall.active();
}

ComPtr<abi::ICoreWebView2Environment> WebViewHost::running_environment() const {
    return state_->browser_gone ? nullptr : state_->hooks.environment;
}

bool WebViewHost::on_timer(UINT_PTR timer) {
    if (timer == kKeyTimer) {
        KillTimer(state_->parent, kKeyTimer);
        run_browser_key(*state_);
        return true;
    }
    if (timer != kRetryTimer) {
        return false;
    }
    state_->retry_pending = true;  // so that retry() kills the one-shot
    state_->retry();
    return true;
}

void WebViewHost::fit_to(HWND parent) {
    RECT client{};
    GetClientRect(parent, &client);
    state_->controller->put_Bounds(client);
}

void WebViewHost::evaluate_script(const std::string& script) {
    ComPtr<abi::ICoreWebView2ExecuteScriptCompletedHandler> ignore;
    ignore.Attach(ScriptDone::create(nullptr));
    state_->web_view->ExecuteScript(to_wide(script).c_str(), ignore.Get());
}

void WebViewHost::focus() {
    state_->controller->MoveFocus(abi::move_focus_programmatic);
}

void WebViewHost::notify_moved() {
    state_->controller->NotifyParentWindowPositionChanged();
}

}  // namespace kelto::win
