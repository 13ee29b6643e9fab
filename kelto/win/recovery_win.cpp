#include "recovery_win.hpp"

#include <chrono>

#include "com_handler.hpp"
#include "navigation_win.hpp"

namespace kelto::win {
namespace {

using NavigationCompleted =
    Handler<abi::ICoreWebView2NavigationCompletedEventHandler, abi::kIidNavigationCompletedHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoading = Handler<abi::ICoreWebView2ContentLoadingEventHandler, abi::kIidContentLoadingHandler,
                               abi::ICoreWebView2*, abi::ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailed = Handler<abi::ICoreWebView2ProcessFailedEventHandler, abi::kIidProcessFailedHandler,
                              abi::ICoreWebView2*, abi::ICoreWebView2ProcessFailedEventArgs*>;

// The top document's HTTP status, 0 when there was no answer or the runtime cannot say (before
// NavigationCompletedEventArgs2).
int http_status_of(abi::ICoreWebView2NavigationCompletedEventArgs& args) {
    ComPtr<abi::ICoreWebView2NavigationCompletedEventArgs2> newer;
    int status = 0;
    if (FAILED(args.QueryInterface(abi::kIidNavigationCompletedArgs2,
                                   reinterpret_cast<void**>(newer.GetAddressOf()))) ||
        !newer || FAILED(newer->get_HttpStatusCode(&status))) {
        return 0;
    }
    return status;
}

// A gateway or maintenance answer stays shown, and the same address is loaded again after the
// offline page's back-off.
void retry_server_answer(HostState& state, const std::string& url) {
    ++state.failures;
    state.server_retrying = true;
    state.offline_shown = false;
    state.failing_url = url;
    state.cancel_retry();
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(retry_delay(state.failures));
    state.retry_pending = SetTimer(state.parent, kRetryTimer, static_cast<UINT>(delay.count()), nullptr) != 0;
}

// The top document got an HTTP answer: its status (NavigationCompletedEventArgs2) is not 0, or, on
// runtimes without the status, its content began to load (ContentLoading of the same navigation, not
// the runtime's error page). Network failures, refused and aborted connections, redirects that went
// nowhere and captive portals' broken answers have neither.
bool answered(const HostState& state, abi::ICoreWebView2NavigationCompletedEventArgs& args, int http_status) {
    if (http_status != 0) {
        return true;
    }
    UINT64 id = 0;
    return state.content_loaded && SUCCEEDED(args.get_NavigationId(&id)) && id == *state.content_loaded;
}

void content_arrived(HostState& state) {
    state.failures = 0;
    state.offline_shown = false;
    state.server_retrying = false;
    state.cancel_retry();
    state.stall.end();
}

HRESULT on_navigation_completed(HostState& state, abi::ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    if (args == nullptr || FAILED(args->get_IsSuccess(&success))) {
        return S_OK;
    }
    restore_zoom(state, success, *args);
    if (state.hooks.offline_loading) {
        state.hooks.offline_loading = false;  // the offline page itself
        return S_OK;
    }
    const int http_status = http_status_of(*args);
    // The server answered: a 5xx that is retried keeps its page and is loaded again later; any other
    // answer (a 4xx among them) is shown as it is and ends the retries.
    if (http_status != 0 && !state.hooks.started_url.empty()) {
        if (retries_server_answer(http_status, state.server_retrying)) {
            retry_server_answer(state, state.hooks.started_url);
            return S_OK;
        }
        content_arrived(state);
        return S_OK;
    }
    if (success != FALSE) {
        content_arrived(state);  // the network is back
        return S_OK;
    }
    abi::WebErrorStatus status = abi::web_error_unknown;
    if (FAILED(args->get_WebErrorStatus(&status))) {
        status = abi::web_error_unknown;
    }
    const auto reason = offline_reason(status, answered(state, *args, http_status));
    if (!reason || state.hooks.started_url.empty()) {
        return S_OK;
    }
    ++state.failures;
    // A TLS failure is never bypassed: the page stays unshown, and a later try may meet a mended
    // certificate.
    const std::string url = state.hooks.started_url;
    show_offline_in(state, *reason, url, true);
    return S_OK;
}

// Reloads the page after its process ended, or, the third time within a few minutes, shows the
// offline page, whose button is the player's.
void reload_after_crash(HostState& state) {
    state.stall.end();
    const std::string url = state.offline_shown ? state.failing_url : state.hooks.started_url;
    if (state.crashes != nullptr && state.crashes->record(std::chrono::steady_clock::now()) &&
        !state.offline_html.empty() && !url.empty()) {
        show_offline_in(state, "crash", url, false);
        return;
    }
    state.reload();
}

// The browser process's end takes every web view with it: the window makes a new one. A renderer that
// exited is replaced by reloading its page. A renderer that does not respond is reported again every
// few seconds while it lasts (ICoreWebView2ProcessFailedEventHandler in WebView2.idl: "the application
// might show UI for the user to decide to keep waiting or reload the page"): one stall, and after a
// while the player decides.
HRESULT on_process_failed(HostState& state, abi::ICoreWebView2ProcessFailedEventArgs* args) {
    abi::ProcessFailedKind kind = abi::process_failed_browser_exited;
    if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) {
        return S_OK;
    }
    switch (kind) {
        case abi::process_failed_browser_exited:
            state.browser_gone = true;
            if (state.on_browser_gone) {
                state.on_browser_gone();
            }
            break;
        case abi::process_failed_render_exited:
            reload_after_crash(state);
            break;
        case abi::process_failed_render_unresponsive:
            if (state.stall.report(std::chrono::steady_clock::now()) && state.on_stalled) {
                state.on_stalled();
            }
            break;
        default:
            break;  // a frame's or a helper's process: the runtime starts it again by itself
    }
    return S_OK;
}

}  // namespace

void show_offline_in(HostState& state, std::string_view reason, const std::string& url,
                     bool retry_by_itself) {
    state.failing_url = url;
    state.offline_shown = true;
    state.retry_by_itself = retry_by_itself;
    state.cancel_retry();
    state.hooks.offline_loading = true;
    const std::string html = offline_page(state.offline_html, reason, url);
    state.web_view->NavigateToString(to_wide(html).c_str());
    if (retry_by_itself) {
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(retry_delay(state.failures));
        state.retry_pending =
            SetTimer(state.parent, kRetryTimer, static_cast<UINT>(delay.count()), nullptr) != 0;
    }
}

Result<EventRegistration> add_load_watch(abi::ICoreWebView2& web_view, HostState& state) {
    HostState* raw = &state;
    ComPtr<abi::ICoreWebView2NavigationCompletedEventHandler> completed;
    completed.Attach(NavigationCompleted::create(
        [raw](abi::ICoreWebView2*, abi::ICoreWebView2NavigationCompletedEventArgs* args) {
            return on_navigation_completed(*raw, args);
        }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_NavigationCompleted(completed.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch the web view's loads"));
    }
    return EventRegistration{.token = token, .remove = &abi::ICoreWebView2::remove_NavigationCompleted};
}

Result<EventRegistration> add_process_watch(abi::ICoreWebView2& web_view, HostState& state) {
    HostState* raw = &state;
    ComPtr<abi::ICoreWebView2ProcessFailedEventHandler> failed;
    failed.Attach(
        ProcessFailed::create([raw](abi::ICoreWebView2*, abi::ICoreWebView2ProcessFailedEventArgs* args) {
            return on_process_failed(*raw, args);
        }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_ProcessFailed(failed.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch the web view's processes"));
    }
    return EventRegistration{.token = token, .remove = &abi::ICoreWebView2::remove_ProcessFailed};
}

Result<EventRegistration> add_content_watch(abi::ICoreWebView2& web_view, HostState& state) {
    HostState* raw = &state;
    ComPtr<abi::ICoreWebView2ContentLoadingEventHandler> loading;
    loading.Attach(
        ContentLoading::create([raw](abi::ICoreWebView2*, abi::ICoreWebView2ContentLoadingEventArgs* args) {
            BOOL error_page = TRUE;
            UINT64 id = 0;
            if (args != nullptr && SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page == FALSE &&
                SUCCEEDED(args->get_NavigationId(&id))) {
                raw->content_loaded = id;
                raw->stall.end();  // the page's process works again
            }
            return S_OK;
        }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_ContentLoading(loading.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch the web view's content"));
    }
    return EventRegistration{.token = token, .remove = &abi::ICoreWebView2::remove_ContentLoading};
}

void keep_waiting(HostState& state) {
    if (state.stall.active()) {  // the page may have come back meanwhile
        state.stall.waited(std::chrono::steady_clock::now());
    }
}

std::optional<std::string_view> offline_reason(int status, bool answered) {
    // The service's own answer (an error page among them) is shown as it is, and a navigation that was
    // cancelled (by the bridge, or by a newer one) is no failure at all.
    if (answered || status == abi::web_error_operation_canceled) {
        return std::nullopt;
    }
    switch (status) {
        case abi::web_error_certificate_common_name_is_incorrect:
        case abi::web_error_certificate_expired:
        case abi::web_error_client_certificate_contains_errors:
        case abi::web_error_certificate_revoked:
        case abi::web_error_certificate_is_invalid:
            return "tls";
        case abi::web_error_timeout:
            return "timeout";
        default:
            return "network";
    }
}

}  // namespace kelto::win
