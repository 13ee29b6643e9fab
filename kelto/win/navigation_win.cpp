#include "navigation_win.hpp"

#include <shlwapi.h>

#include "asset_server.hpp"
#include "channel_message.hpp"
#include "channel_scripts_win.hpp"
#include "com_handler.hpp"
#include "kelto/url.hpp"

namespace kelto::win {
namespace {

using NavigationStarting =
    Handler<abi::ICoreWebView2NavigationStartingEventHandler, abi::kIidNavigationStartingHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2NavigationStartingEventArgs*>;
using ResourceRequested =
    Handler<abi::ICoreWebView2WebResourceRequestedEventHandler, abi::kIidWebResourceRequestedHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived =
    Handler<abi::ICoreWebView2WebMessageReceivedEventHandler, abi::kIidWebMessageReceivedHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2WebMessageReceivedEventArgs*>;
using NewWindowRequested =
    Handler<abi::ICoreWebView2NewWindowRequestedEventHandler, abi::kIidNewWindowRequestedHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2NewWindowRequestedEventArgs*>;
using ScriptAdded = Handler<abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            abi::kIidAddScriptCompletedHandler, HRESULT, LPCWSTR>;

// Asks the program's hook about one navigation of the top frame and cancels it when the hook says no.
HRESULT on_navigation_starting(PageHooks& hooks, abi::ICoreWebView2* sender,
                               abi::ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr) {
        return S_OK;
    }
    LPWSTR uri = nullptr;
    const HRESULT got_uri = args->get_Uri(&uri);
    const std::string target = take_string(uri);
    if (FAILED(got_uri)) {
        return S_OK;
    }
    if (!hooks.navigation_hook) {
        if (!hooks.offline_loading) {
            hooks.started_url = target;
        }
        return S_OK;
    }
    // When the runtime cannot say, the navigation counts as redirected: the hook's rules for
    // redirects are the stricter ones.
    BOOL redirected = TRUE;
    if (FAILED(args->get_IsRedirected(&redirected))) {
        redirected = TRUE;
    }
    const std::string page = current_page(sender);
    // ICoreWebView2's NavigationStarting is raised for the top frame only (frames below it have
    // FrameNavigationStarting, which the host never subscribes to).
    const Navigation navigation{.url = target,
                                .query = query_of(target),
                                .page_url = page,
                                .top_frame = true,
                                .redirect = redirected != FALSE,
                                .referrer = {}};
    if (!hooks.navigation_hook(navigation)) {
        args->put_Cancel(TRUE);
        // The runtime sets the zoom back to 100 % when a navigation is cancelled (WebView2Feedback
        // #2349), and every notification and sign-in is one: the player's factor is kept until the
        // cancelled navigation has completed. A factor already kept is the player's, not the reset's.
        double factor = 1.0;
        if (hooks.controller != nullptr && !hooks.zoom_to_restore &&
            SUCCEEDED(hooks.controller->get_ZoomFactor(&factor))) {
            hooks.zoom_to_restore = factor;
        }
    } else if (!hooks.offline_loading) {
        hooks.started_url = target;
    }
    return S_OK;
}

// A request for a new window (a link with a target of its own, window.open): marked handled first, so
// that the runtime opens no pop-up whatever the hook does, then handed to the program's hook.
HRESULT on_new_window_requested(const PageHooks& hooks, abi::ICoreWebView2* sender,
                                abi::ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (args == nullptr) {
        return S_OK;
    }
    args->put_Handled(TRUE);
    if (!hooks.new_window_hook) {
        return S_OK;
    }
    LPWSTR uri = nullptr;
    const HRESULT got_uri = args->get_Uri(&uri);
    const std::string target = take_string(uri);
    if (FAILED(got_uri)) {
        return S_OK;
    }
    // When the runtime cannot say, the player did not start it.
    BOOL user_initiated = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user_initiated))) {
        user_initiated = FALSE;
    }
    const std::string page = current_page(sender);
    hooks.new_window_hook(
        NewWindowRequest{.url = target, .page_url = page, .user_gesture = user_initiated != FALSE});
    return S_OK;
}

// Answers one request to the internal origin from the built-in files.
void serve_internal(abi::ICoreWebView2Environment& environment, const BuiltInAssets& assets,
                    abi::ICoreWebView2WebResourceRequestedEventArgs& args) {
    ComPtr<abi::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args.get_Request(request.GetAddressOf())) || !request) {
        return;
    }
    LPWSTR uri = nullptr;
    const HRESULT got_uri = request->get_Uri(&uri);
    const std::string target = take_string(uri);
    if (FAILED(got_uri)) {
        return;
    }
    const std::string key = asset_key_for_path(request_path_of(target), assets);
    const auto bytes = assets.get(key);
    ComPtr<IStream> content;
    if (bytes) {
        content.Attach(SHCreateMemStream(bytes->data(), static_cast<UINT>(bytes->size())));
    }
    // No content-security-policy header is sent.
    const std::wstring headers = bytes ? L"Content-Type: " + to_wide(content_type_for(key)) : std::wstring();
    ComPtr<abi::ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment.CreateWebResourceResponse(content.Get(), bytes ? 200 : 404,
                                                        bytes ? L"OK" : L"Not Found", headers.c_str(),
                                                        response.GetAddressOf())) &&
        response) {
        args.put_Response(response.Get());
    }
}

// Answers one call of the channel. Every page has the engine's message channel, so the sender's
// document is checked here: only pages of the internal origin get an answer.
HRESULT answer_message(const PageHooks& hooks, abi::ICoreWebView2* sender,
                       abi::ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (sender == nullptr || args == nullptr) {
        return S_OK;
    }
    LPWSTR source_text = nullptr;
    const HRESULT got_source = args->get_Source(&source_text);
    const std::string source = take_string(source_text);
    if (FAILED(got_source) || !source.starts_with(std::string(kInternalOrigin) + "/") ||
        !hooks.command_handler) {
        return S_OK;
    }
    LPWSTR json_text = nullptr;
    const HRESULT got_json = args->get_WebMessageAsJson(&json_text);
    const std::string json = take_string(json_text);
    if (FAILED(got_json)) {
        return S_OK;
    }
    const auto message = parse_channel_message(json);
    if (!message) {
        return S_OK;
    }
    const CommandResult result = hooks.command_handler(source, message->call);
    sender->PostWebMessageAsJson(to_wide(channel_reply(message->id, result)).c_str());
    return S_OK;
}

}  // namespace

// NavigationStarting fires for the top frame's navigations only: the first load and redirects
// included.
Result<EventRegistration> add_navigation_hook(abi::ICoreWebView2& web_view, PageHooks& hooks) {
    PageHooks* raw = &hooks;
    ComPtr<abi::ICoreWebView2NavigationStartingEventHandler> handler;
    handler.Attach(NavigationStarting::create(
        [raw](abi::ICoreWebView2* sender, abi::ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(*raw, sender, args);
        }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_NavigationStarting(handler.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch the web view's navigations"));
    }
    return EventRegistration{token, &abi::ICoreWebView2::remove_NavigationStarting};
}

// Without a handler that marks each request handled, WebView2 opens the target in a pop-up window of
// its own; the handler is added whether or not the program has a hook.
Result<EventRegistration> add_new_window_hook(abi::ICoreWebView2& web_view, const PageHooks& hooks) {
    const PageHooks* raw = &hooks;
    ComPtr<abi::ICoreWebView2NewWindowRequestedEventHandler> handler;
    handler.Attach(NewWindowRequested::create(
        [raw](abi::ICoreWebView2* sender, abi::ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window_requested(*raw, sender, args);
        }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_NewWindowRequested(handler.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch the web view's requests for new windows"));
    }
    return EventRegistration{token, &abi::ICoreWebView2::remove_NewWindowRequested};
}

// Requests to the internal origin, and to no other, are answered from the built-in files.
Result<EventRegistration> add_internal_origin(abi::ICoreWebView2& web_view, const PageHooks& hooks) {
    const std::wstring filter = to_wide(std::string(kInternalOrigin) + "/*");
    if (const HRESULT hr =
            web_view.AddWebResourceRequestedFilter(filter.c_str(), abi::web_resource_context_all);
        FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot serve the internal origin"));
    }
    const PageHooks* raw = &hooks;
    ComPtr<abi::ICoreWebView2WebResourceRequestedEventHandler> handler;
    handler.Attach(ResourceRequested::create(
        [raw](abi::ICoreWebView2*, abi::ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            if (args != nullptr) {
                serve_internal(*raw->environment.Get(), *raw->assets, *args);
            }
            return S_OK;
        }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_WebResourceRequested(handler.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot serve the internal origin"));
    }
    return EventRegistration{token, &abi::ICoreWebView2::remove_WebResourceRequested};
}

// The internal call channel (its call script for local pages, and the answers to their messages),
// and the facilities' scripts, each limited as it asks.
Result<EventRegistration> add_channel(abi::ICoreWebView2& web_view, const PageHooks& hooks,
                                      const std::vector<PageScript>& page_scripts) {
    for (const std::string& script : document_scripts(page_scripts)) {
        ComPtr<abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> added;
        added.Attach(ScriptAdded::create(nullptr));
        if (const HRESULT hr =
                web_view.AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.Get());
            FAILED(hr)) {
            return std::unexpected(from_hresult(hr, "cannot add the channel's scripts"));
        }
    }
    const PageHooks* raw = &hooks;
    ComPtr<abi::ICoreWebView2WebMessageReceivedEventHandler> handler;
    handler.Attach(MessageReceived::create(
        [raw](abi::ICoreWebView2* sender, abi::ICoreWebView2WebMessageReceivedEventArgs* args) {
            return answer_message(*raw, sender, args);
        }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_WebMessageReceived(handler.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot receive the web view's messages"));
    }
    return EventRegistration{token, &abi::ICoreWebView2::remove_WebMessageReceived};
}

// After a cancelled navigation has completed: the zoom factor kept when it was cancelled, applied again
// when the runtime's reset has changed it.
void restore_zoom(HostState& state, BOOL success, abi::ICoreWebView2NavigationCompletedEventArgs& args) {
    abi::WebErrorStatus status = abi::web_error_unknown;
    if (!state.hooks.zoom_to_restore || success != FALSE || FAILED(args.get_WebErrorStatus(&status)) ||
        status != abi::web_error_operation_canceled) {
        return;
    }
    const double kept = *state.hooks.zoom_to_restore;
    state.hooks.zoom_to_restore.reset();
    double now = kept;
    if (SUCCEEDED(state.controller->get_ZoomFactor(&now)) && now != kept) {
        state.controller->put_ZoomFactor(kept);
    }
}

}  // namespace kelto::win
