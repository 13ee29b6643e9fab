#include "webview2_host.hpp"

#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <expected>
#include <functional>
#include <optional>
#include <system_error>

#include "asset_server.hpp"
#include "channel_message.hpp"
#include "channel_scripts_win.hpp"
#include "com_handler.hpp"
#include "kelto/url.hpp"
#include "webview2_abi.hpp"
#include "wide.hpp"
#include "win_handle.hpp"

namespace kelto::win {
namespace {

using Microsoft::WRL::ComPtr;

using EnvironmentDone =
    Handler<abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            abi::kIidEnvironmentCompletedHandler, HRESULT, abi::ICoreWebView2Environment*>;
using ControllerDone = Handler<abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               abi::kIidControllerCompletedHandler, HRESULT, abi::ICoreWebView2Controller*>;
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
using ScriptDone = Handler<abi::ICoreWebView2ExecuteScriptCompletedHandler,
                           abi::kIidExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// What the event handlers reach while the web view lives. The host owns it, and removes the handlers
// before it goes.
struct PageHooks {
    ComPtr<abi::ICoreWebView2Environment> environment;
    NavigationHook navigation_hook;
    NewWindowHook new_window_hook;
    const BuiltInAssets* assets = nullptr;
    detail::CommandHandler command_handler;
};

// One event handler added to the web view, and the call that removes it again.
struct EventRegistration {
    abi::EventToken token;
    decltype(&abi::ICoreWebView2::remove_NavigationStarting) remove;
};

// A text that the runtime allocated for its caller, as UTF-8; the allocation is freed here.
std::string take_string(LPWSTR text) {
    const CoTaskText owned(text);
    return text != nullptr ? from_wide(text) : std::string();
}

// The call that creates an environment, from Microsoft's loader DLL (its documented export) or from
// an installed runtime. The runtime's own export is not documented: its name and parameters here are
// what the runtime is known to export, and only a Windows machine with the runtime can confirm them.
using RuntimeCreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    BOOL check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// One failed attempt at creating the web view: what to tell, and whether another attempt may do
// better.
struct Failure {
    Error error;
    bool transient = false;
};

std::expected<void, Failure> start_environment(
    const WebView2Runtime& runtime, const std::wstring& user_data_folder,
    abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    const bool from_loader = runtime.kind == WebView2Runtime::Kind::loader_beside_executable;
    const std::filesystem::path& library = from_loader ? runtime.loader : runtime.runtime_dll;
    // The DLL stays loaded for the life of the process: the runtime's objects live in it.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return std::unexpected(Failure{last_win32_error("cannot load " + from_wide(library.native()))});
    }
    HRESULT started = E_FAIL;
    if (from_loader) {
        auto create = reinterpret_cast<abi::CreateEnvironmentWithOptions>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
        if (create == nullptr) {
            return std::unexpected(Failure{Error{Error::Kind::unavailable, 0,
                                                 "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"}});
        }
        started = create(nullptr, user_data_folder.c_str(), nullptr, done);
    } else {
        auto create = reinterpret_cast<RuntimeCreateEnvironment>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
        if (create == nullptr) {
            return std::unexpected(
                Failure{Error{Error::Kind::unavailable, 0, "the WebView2 runtime has no environment entry point"}});
        }
        started = create(TRUE, 0, user_data_folder.c_str(), nullptr, done);
    }
    if (FAILED(started)) {
        return std::unexpected(
            Failure{from_hresult(started, "the WebView2 runtime could not start"), is_transient_failure(started)});
    }
    return {};
}

// The two asynchronous creation steps of one attempt as their completion handlers report them.
// Shared with the handlers, which the runtime may still hold, and call, after the wait has ended:
// they write here and nowhere else.
struct Creation {
    bool finished = false;
    // The wait has ended without this attempt (the window closed, the program is quitting): a
    // controller that still arrives is closed at once.
    bool abandoned = false;
    HRESULT outcome = S_OK;
    ComPtr<abi::ICoreWebView2Environment> environment;
    ComPtr<abi::ICoreWebView2Controller> controller;
};

enum class Waited { done, window_gone, quitting };

// Runs the thread's message loop until `done()` holds, `window` has been destroyed, or the thread
// timer `timer` (when not 0) fires. A quit message met here is posted again for the loop that owns
// it.
Waited pump_messages(HWND window, const std::function<bool()>& done, UINT_PTR timer = 0) {
    MSG message;
    while (!done()) {
        if (IsWindow(window) == FALSE) {
            return Waited::window_gone;
        }
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return Waited::quitting;
        }
        if (timer != 0 && message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) {
            return Waited::done;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return IsWindow(window) != FALSE ? Waited::done : Waited::window_gone;
}

// Lets the messages of the thread run for `milliseconds`; false when the window went meanwhile.
bool pause(HWND window, UINT milliseconds) {
    const UINT_PTR timer = SetTimer(nullptr, 0, milliseconds, nullptr);
    if (timer == 0) {
        return IsWindow(window) != FALSE;
    }
    const Waited waited = pump_messages(window, [] { return false; }, timer);
    KillTimer(nullptr, timer);
    return waited == Waited::done;
}

// What one attempt ended with: the controller, the window's end (nothing), or a failure.
using Attempt = std::expected<std::optional<Creation>, Failure>;

// Creates the environment, then the controller for `parent`. Both steps complete through callbacks on
// this thread; the message loop runs until they have, or until the window has gone.
Attempt attempt_controller(HWND parent, const WebView2Runtime& runtime, const std::filesystem::path& user_data_folder) {
    auto creation = std::make_shared<Creation>();
    ComPtr<abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_done;
    controller_done.Attach(
        ControllerDone::create([creation](HRESULT hr, abi::ICoreWebView2Controller* controller) {
            if (creation->abandoned) {
                // Nobody waits for it any more; closing it lets the runtime end its browser process.
                if (SUCCEEDED(hr) && controller != nullptr) {
                    controller->Close();
                }
                return S_OK;
            }
            creation->outcome = SUCCEEDED(hr) && controller == nullptr ? E_POINTER : hr;
            if (SUCCEEDED(creation->outcome)) {
                creation->controller = controller;
            }
            creation->finished = true;
            return S_OK;
        }));
    ComPtr<abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_done;
    environment_done.Attach(EnvironmentDone::create(
        [creation, controller_done, parent](HRESULT hr, abi::ICoreWebView2Environment* environment) {
            if (creation->abandoned) {
                return S_OK;
            }
            if (FAILED(hr) || environment == nullptr) {
                creation->outcome = FAILED(hr) ? hr : E_POINTER;
                creation->finished = true;
                return S_OK;
            }
            creation->environment = environment;
            if (const HRESULT started = environment->CreateCoreWebView2Controller(parent, controller_done.Get());
                FAILED(started)) {
                creation->outcome = started;
                creation->finished = true;
            }
            return S_OK;
        }));

    if (auto started = start_environment(runtime, user_data_folder.native(), environment_done.Get()); !started) {
        return std::unexpected(started.error());
    }
    if (pump_messages(parent, [&creation] { return creation->finished; }) != Waited::done) {
        creation->abandoned = true;
        return std::optional<Creation>();
    }
    if (FAILED(creation->outcome)) {
        return std::unexpected(Failure{from_hresult(creation->outcome, "the WebView2 runtime could not create the web view"),
                                       is_transient_failure(creation->outcome)});
    }
    return std::optional<Creation>(*creation);
}

// How long a failed attempt waits before the second: time for a browser process that is still
// ending (a program closed and started again at once) to let go of the profile.
constexpr UINT kRetryPauseMilliseconds = 500;

// The controller for `parent`, a second attempt after a transient failure included; nothing when the
// window has gone (or the program is quitting) before it was ready.
Result<std::optional<Creation>> wait_for_controller(HWND parent, const WebView2Runtime& runtime,
                                                    const std::filesystem::path& user_data_folder) {
    std::error_code folder_error;
    std::filesystem::create_directories(user_data_folder, folder_error);
    if (folder_error) {
        return std::unexpected(Error{Error::Kind::os, folder_error.value(),
                                     "cannot create the web view's profile folder " +
                                         from_wide(user_data_folder.native()) + ": " + folder_error.message()});
    }
    Attempt attempt = attempt_controller(parent, runtime, user_data_folder);
    if (!attempt && attempt.error().transient) {
        if (!pause(parent, kRetryPauseMilliseconds)) {
            return std::optional<Creation>();
        }
        attempt = attempt_controller(parent, runtime, user_data_folder);
    }
    if (!attempt) {
        return std::unexpected(attempt.error().error);
    }
    return std::move(*attempt);
}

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

// The page the web view shows now, empty when the runtime cannot say.
std::string current_page(abi::ICoreWebView2* web_view) {
    LPWSTR source = nullptr;
    const HRESULT got_source = web_view != nullptr ? web_view->get_Source(&source) : E_POINTER;
    std::string page = take_string(source);
    if (FAILED(got_source)) {
        page.clear();
    }
    return page;
}

// Asks the program's hook about one navigation of the top frame and cancels it when the hook says no.
HRESULT on_navigation_starting(const PageHooks& hooks, abi::ICoreWebView2* sender,
                               abi::ICoreWebView2NavigationStartingEventArgs* args) {
    if (!hooks.navigation_hook || args == nullptr) {
        return S_OK;
    }
    LPWSTR uri = nullptr;
    const HRESULT got_uri = args->get_Uri(&uri);
    const std::string target = take_string(uri);
    if (FAILED(got_uri)) {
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
                                .redirect = redirected != FALSE};
    if (!hooks.navigation_hook(navigation)) {
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

// NavigationStarting fires for the top frame's navigations only: the first load and redirects
// included.
Result<EventRegistration> add_navigation_hook(abi::ICoreWebView2& web_view, const PageHooks& hooks) {
    const PageHooks* raw = &hooks;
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

}  // namespace

struct WebViewHost::State {
    ComPtr<abi::ICoreWebView2Controller> controller;
    ComPtr<abi::ICoreWebView2> web_view;
    PageHooks hooks;
    // Every handler added to `web_view`, removed before the controller closes.
    std::vector<EventRegistration> registrations;
};

WebViewHost::WebViewHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebViewHost::~WebViewHost() {
    // The handlers go first, the newest first: no event reaches the hooks once the host is going.
    for (auto it = state_->registrations.rbegin(); it != state_->registrations.rend(); ++it) {
        (state_->web_view.Get()->*(it->remove))(it->token);
    }
    if (state_->controller) {
        state_->controller->Close();
    }
}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(HWND parent, const WebView2Runtime& runtime,
                                                         Settings settings, const std::string& url) {
    auto created = wait_for_controller(parent, runtime, settings.user_data_folder);
    if (!created) {
        return std::unexpected(created.error());
    }
    if (!*created) {
        return std::unique_ptr<WebViewHost>();  // the window went first
    }
    auto state = std::make_unique<State>();
    state->controller = std::move((*created)->controller);
    state->hooks.environment = std::move((*created)->environment);
    // From here on the host owns the controller: a failure below closes it again.
    std::unique_ptr<WebViewHost> host(new WebViewHost(std::move(state)));
    if (auto prepared = host->prepare(std::move(settings)); !prepared) {
        return std::unexpected(prepared.error());
    }
    host->fit_to(parent);
    host->state_->controller->put_IsVisible(TRUE);
    host->state_->web_view->Navigate(to_wide(url).c_str());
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
    state.hooks.new_window_hook = std::move(settings.new_window_hook);
    state.hooks.assets = settings.assets;
    state.hooks.command_handler = std::move(settings.command_handler);

    // The user agent goes in before the first navigation, so that the first request carries it.
    if (settings.user_agent) {
        if (auto applied = apply_user_agent(web_view, *settings.user_agent); !applied) {
            return applied;
        }
    }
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
    if (state.hooks.assets != nullptr) {
        if (auto kept = keep(add_internal_origin(web_view, state.hooks)); !kept) {
            return kept;
        }
    }
    return keep(add_channel(web_view, state.hooks, settings.page_scripts));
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

bool is_transient_failure(long hr) {
    switch (static_cast<HRESULT>(hr)) {
        // No runtime, or one being uninstalled: waiting will not bring it.
        case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
        case HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED):
        // A runtime folder that is a browser's own, and COM set up wrongly on this thread: both
        // stay as they are.
        case HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED):
        case CO_E_NOTINITIALIZED:
        case RPC_E_CHANGED_MODE:
            return false;
        default:
            return true;
    }
}

}  // namespace kelto::win
