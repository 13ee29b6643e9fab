#include "webview2_host.hpp"

#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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
using FullScreenElementChanged =
    Handler<abi::ICoreWebView2ContainsFullScreenElementChangedEventHandler,
            abi::kIidContainsFullScreenElementChangedHandler, abi::ICoreWebView2*, IUnknown*>;
using NavigationCompleted =
    Handler<abi::ICoreWebView2NavigationCompletedEventHandler, abi::kIidNavigationCompletedHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailed = Handler<abi::ICoreWebView2ProcessFailedEventHandler, abi::kIidProcessFailedHandler,
                              abi::ICoreWebView2*, abi::ICoreWebView2ProcessFailedEventArgs*>;
using ContextMenuRequested =
    Handler<abi::ICoreWebView2ContextMenuRequestedEventHandler, abi::kIidContextMenuRequestedHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2ContextMenuRequestedEventArgs*>;
using AcceleratorKeyPressed =
    Handler<abi::ICoreWebView2AcceleratorKeyPressedEventHandler, abi::kIidAcceleratorKeyPressedHandler,
            abi::ICoreWebView2Controller*, abi::ICoreWebView2AcceleratorKeyPressedEventArgs*>;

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

// The options handed to the environment's creation: only the extra browser arguments are set. The
// runtime reads them through the getters, and frees the strings they return.
class EnvironmentOptions final : public ComObject<EnvironmentOptions, abi::ICoreWebView2EnvironmentOptions> {
  public:
    static abi::ICoreWebView2EnvironmentOptions* create(std::wstring arguments) {
        return new EnvironmentOptions(std::move(arguments));  // NOLINT: COM owns it
    }
    bool answers(REFIID iid) const { return IsEqualGUID(iid, abi::kIidEnvironmentOptions) != FALSE; }
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(L"", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
    // The oldest runtime the shell works with (see the runtime discovery).
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(L"91.0.864.35", value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) {
            return E_POINTER;
        }
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  private:
    friend class ComObject<EnvironmentOptions, abi::ICoreWebView2EnvironmentOptions>;
    explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
    ~EnvironmentOptions() = default;
    static HRESULT copy_out(std::wstring_view text, LPWSTR* out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (*out == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::copy(text.begin(), text.end(), *out);
        (*out)[text.size()] = L'\0';
        return S_OK;
    }
    std::wstring arguments_;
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
    const WebView2Runtime& runtime, const std::wstring& user_data_folder, IUnknown* options,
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
            return std::unexpected(
                Failure{Error{Error::Kind::unavailable, 0,
                              "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"}});
        }
        started = create(nullptr, user_data_folder.c_str(), options, done);
    } else {
        auto create = reinterpret_cast<RuntimeCreateEnvironment>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
        if (create == nullptr) {
            return std::unexpected(Failure{
                Error{Error::Kind::unavailable, 0, "the WebView2 runtime has no environment entry point"}});
        }
        started = create(TRUE, 0, user_data_folder.c_str(), options, done);
    }
    if (FAILED(started)) {
        return std::unexpected(Failure{from_hresult(started, "the WebView2 runtime could not start"),
                                       is_transient_failure(started)});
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
    const Waited waited = pump_messages(
        window, [] { return false; }, timer);
    KillTimer(nullptr, timer);
    return waited == Waited::done;
}

// What one attempt ended with: the controller, the window's end (nothing), or a failure.
using Attempt = std::expected<std::optional<Creation>, Failure>;

// Creates the environment, then the controller for `parent`. Both steps complete through callbacks on
// this thread; the message loop runs until they have, or until the window has gone.
Attempt attempt_controller(HWND parent, const WebView2Runtime& runtime,
                           const std::filesystem::path& user_data_folder, IUnknown* options) {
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
            if (const HRESULT started =
                    environment->CreateCoreWebView2Controller(parent, controller_done.Get());
                FAILED(started)) {
                creation->outcome = started;
                creation->finished = true;
            }
            return S_OK;
        }));

    if (auto started = start_environment(runtime, user_data_folder.native(), options, environment_done.Get());
        !started) {
        return std::unexpected(started.error());
    }
    if (pump_messages(parent, [&creation] { return creation->finished; }) != Waited::done) {
        creation->abandoned = true;
        return std::optional<Creation>();
    }
    if (FAILED(creation->outcome)) {
        return std::unexpected(
            Failure{from_hresult(creation->outcome, "the WebView2 runtime could not create the web view"),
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
                                                    const std::filesystem::path& user_data_folder,
                                                    bool active_in_background) {
    std::error_code folder_error;
    std::filesystem::create_directories(user_data_folder, folder_error);
    if (folder_error) {
        return std::unexpected(Error{Error::Kind::os, folder_error.value(),
                                     "cannot create the web view's profile folder " +
                                         from_wide(user_data_folder.native()) + ": " +
                                         folder_error.message()});
    }
    const std::wstring arguments = background_arguments(active_in_background);
    ComPtr<abi::ICoreWebView2EnvironmentOptions> options;
    if (!arguments.empty()) {
        options.Attach(EnvironmentOptions::create(arguments));
    }
    Attempt attempt = attempt_controller(parent, runtime, user_data_folder, options.Get());
    if (!attempt && attempt.error().transient) {
        if (!pause(parent, kRetryPauseMilliseconds)) {
            return std::optional<Creation>();
        }
        attempt = attempt_controller(parent, runtime, user_data_folder, options.Get());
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

namespace {

using State = WebViewHost::State;

void show_offline_in(State& state, std::string_view reason, const std::string& url, bool retry_by_itself) {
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
void retry_server_answer(State& state, const std::string& url) {
    ++state.failures;
    state.server_retrying = true;
    state.offline_shown = false;
    state.failing_url = url;
    state.cancel_retry();
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(retry_delay(state.failures));
    state.retry_pending = SetTimer(state.parent, kRetryTimer, static_cast<UINT>(delay.count()), nullptr) != 0;
}

// After a cancelled navigation has completed: the zoom factor kept when it was cancelled, applied again
// when the runtime's reset has changed it.
void restore_zoom(State& state, BOOL success, abi::ICoreWebView2NavigationCompletedEventArgs& args) {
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

HRESULT on_navigation_completed(State& state, abi::ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    if (args == nullptr || FAILED(args->get_IsSuccess(&success))) {
        return S_OK;
    }
    restore_zoom(state, success, *args);
    if (state.hooks.offline_loading) {
        state.hooks.offline_loading = false;  // the offline page itself
        return S_OK;
    }
    // The server answered: a 5xx that is retried keeps its page and is loaded again later; any other
    // answer (a 4xx among them) is shown as it is and ends the retries.
    if (const int answer = http_status_of(*args); answer != 0 && !state.hooks.started_url.empty()) {
        if (retries_server_answer(answer, state.server_retrying)) {
            retry_server_answer(state, state.hooks.started_url);
            return S_OK;
        }
        state.failures = 0;
        state.offline_shown = false;
        state.server_retrying = false;
        state.cancel_retry();
        return S_OK;
    }
    if (success != FALSE) {
        // Content has arrived: the network is back.
        state.failures = 0;
        state.offline_shown = false;
        state.server_retrying = false;
        state.cancel_retry();
        return S_OK;
    }
    abi::WebErrorStatus status = abi::web_error_unknown;
    if (FAILED(args->get_WebErrorStatus(&status))) {
        return S_OK;
    }
    const auto reason = offline_reason(status);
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

// A web process that died or hung is replaced by reloading its page; the third time within a few
// minutes the offline page asks the player instead. The browser process's end takes every web view
// with it: the window makes a new one.
HRESULT on_process_failed(State& state, abi::ICoreWebView2ProcessFailedEventArgs* args) {
    abi::ProcessFailedKind kind = abi::process_failed_browser_exited;
    if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) {
        return S_OK;
    }
    if (kind == abi::process_failed_browser_exited) {
        if (state.on_browser_gone) {
            state.on_browser_gone();
        }
        return S_OK;
    }
    if (kind != abi::process_failed_render_exited && kind != abi::process_failed_render_unresponsive) {
        return S_OK;  // a frame's or a helper's process: the runtime starts it again by itself
    }
    const std::string url = state.offline_shown ? state.failing_url : state.hooks.started_url;
    if (state.crashes != nullptr && state.crashes->record(std::chrono::steady_clock::now()) &&
        !state.offline_html.empty() && !url.empty()) {
        show_offline_in(state, "crash", url, false);
        return S_OK;
    }
    state.reload();
    return S_OK;
}

// The keys of a browser window, taken from the page when pressed: F5 and Ctrl+R, Ctrl with plus,
// minus or 0 (the main keys or the numpad's), F11, Esc in full screen, and Alt+Left on another site's
// page. Each is acted on once the handler has returned (run_browser_key).
HRESULT on_accelerator_key(State& state, abi::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    abi::KeyEventKind kind = abi::key_up;
    UINT key = 0;
    if (args == nullptr || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
        (kind != abi::key_down && kind != abi::system_key_down)) {
        return S_OK;
    }
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    // The page's address is asked for only when it decides.
    const bool foreign = key == VK_LEFT && alt && !control &&
                         back_is_the_players(current_page(state.web_view.Get()), state.content_origin);
    // A key held down repeats its key-down events, each with WasKeyDown set.
    abi::PhysicalKeyStatus status{};
    const bool repeated = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.was_key_down != FALSE;
    const UINT action = browser_key_action(key, control, alt, state.page_full_screen, foreign, repeated);
    if (action == 0 || SetTimer(state.parent, kKeyTimer, USER_TIMER_MINIMUM, nullptr) == 0) {
        return S_OK;
    }
    state.pending_key = action;
    args->put_Handled(TRUE);
    return S_OK;
}

void run_browser_key(State& state) {
    const UINT key = state.pending_key;
    state.pending_key = 0;
    switch (key) {
        case VK_F5:
            state.reload();
            break;
        case VK_ADD:
            state.zoom(1);
            break;
        case VK_SUBTRACT:
            state.zoom(-1);
            break;
        case VK_NUMPAD0:
            state.zoom(0);
            break;
        case VK_BROWSER_BACK:
            state.web_view->GoBack();
            break;
        case VK_ESCAPE:
            state.leave_page_full_screen();
            break;
        case VK_F11:
            if (state.page_full_screen) {
                state.leave_page_full_screen();
            } else if (state.window_key) {
                state.window_key(key);
            }
            break;
        default:
            break;
    }
}

Result<EventRegistration> add_load_watch(abi::ICoreWebView2& web_view, State& state) {
    State* raw = &state;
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

// The page's own full screen (element.requestFullscreen): the runtime fills only the web view, and
// tells of each change; the window follows.
Result<EventRegistration> add_full_screen_watch(abi::ICoreWebView2& web_view, State& state) {
    State* raw = &state;
    ComPtr<abi::ICoreWebView2ContainsFullScreenElementChangedEventHandler> changed;
    changed.Attach(FullScreenElementChanged::create([raw](abi::ICoreWebView2* sender, IUnknown*) {
        BOOL contains = FALSE;
        if (sender == nullptr || FAILED(sender->get_ContainsFullScreenElement(&contains))) {
            return S_OK;
        }
        raw->page_full_screen = contains != FALSE;
        if (raw->page_full_screen_changed) {
            raw->page_full_screen_changed(raw->page_full_screen);
        }
        return S_OK;
    }));
    abi::EventToken token{};
    if (const HRESULT hr = web_view.add_ContainsFullScreenElementChanged(changed.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch the page's full screen"));
    }
    return EventRegistration{.token = token,
                             .remove = &abi::ICoreWebView2::remove_ContainsFullScreenElementChanged};
}

Result<EventRegistration> add_process_watch(abi::ICoreWebView2& web_view, State& state) {
    State* raw = &state;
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

#ifdef NDEBUG
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

// The context menu keeps its editing and link entries; the runtime shows what is left of it.
HRESULT trim_context_menu(abi::ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComPtr<abi::ICoreWebView2ContextMenuItemCollection> items;
    UINT32 count = 0;
    if (args == nullptr || FAILED(args->get_MenuItems(items.GetAddressOf())) || !items ||
        FAILED(items->get_Count(&count))) {
        return S_OK;
    }
    std::vector<MenuEntry> entries(count);
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<abi::ICoreWebView2ContextMenuItem> item;
        if (FAILED(items->GetValueAtIndex(i, item.GetAddressOf())) || !item) {
            continue;  // an entry that cannot be read goes
        }
        LPWSTR name = nullptr;
        const HRESULT got_name = item->get_Name(&name);
        entries[i].name = take_string(name);
        abi::ContextMenuItemKind kind = abi::context_menu_command;
        if (FAILED(got_name) || FAILED(item->get_Kind(&kind))) {
            entries[i].name.clear();
        }
        entries[i].kind = kind;
    }
    const std::vector<bool> kept = kept_menu_entries(entries, kDeveloperTools);
    // From the end, so that the indexes still to visit stay where they were.
    for (UINT32 i = count; i-- > 0;) {
        if (!kept[i]) {
            items->RemoveValueAtIndex(i);
        }
    }
    return S_OK;
}

// Runtimes before 101 have no ContextMenuRequested: their menu stays as it is (without "Inspect" in
// release builds, see apply_page_settings).
std::optional<EventRegistration> add_context_menu(abi::ICoreWebView2& web_view) {
    ComPtr<abi::ICoreWebView2_11> newer;
    if (FAILED(web_view.QueryInterface(abi::kIidWebView11, reinterpret_cast<void**>(newer.GetAddressOf()))) ||
        !newer) {
        return std::nullopt;
    }
    ComPtr<abi::ICoreWebView2ContextMenuRequestedEventHandler> handler;
    handler.Attach(ContextMenuRequested::create(
        [](abi::ICoreWebView2*, abi::ICoreWebView2ContextMenuRequestedEventArgs* args) {
            return trim_context_menu(args);
        }));
    abi::EventToken token{};
    if (FAILED(newer->add_ContextMenuRequested(handler.Get(), &token))) {
        return std::nullopt;
    }
    return EventRegistration{.token = token,
                             .remove_from_web_view_11 = &abi::ICoreWebView2_11::remove_ContextMenuRequested};
}

Result<EventRegistration> add_browser_keys(abi::ICoreWebView2Controller& controller, State& state) {
    State* raw = &state;
    ComPtr<abi::ICoreWebView2AcceleratorKeyPressedEventHandler> handler;
    handler.Attach(AcceleratorKeyPressed::create(
        [raw](abi::ICoreWebView2Controller*, abi::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator_key(*raw, args);
        }));
    abi::EventToken token{};
    if (const HRESULT hr = controller.add_AcceleratorKeyPressed(handler.Get(), &token); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch the web view's keys"));
    }
    return EventRegistration{
        .token = token,
        .remove_from_controller = &abi::ICoreWebView2Controller::remove_AcceleratorKeyPressed};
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

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(HWND parent, const WebView2Runtime& runtime,
                                                         Settings settings) {
    auto created =
        wait_for_controller(parent, runtime, settings.user_data_folder, settings.active_in_background);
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

UINT browser_key_action(UINT key, bool control, bool alt, bool page_full_screen, bool foreign_page,
                        bool repeated) {
    const bool control_only = control && !alt;
    if (key == VK_LEFT && alt && !control && foreign_page) {
        return VK_BROWSER_BACK;
    }
    if (key == VK_F5 || (control_only && key == 'R')) {
        return repeated ? 0 : VK_F5;
    }
    if (control_only && (key == VK_OEM_PLUS || key == VK_ADD)) {
        return VK_ADD;
    }
    if (control_only && (key == VK_OEM_MINUS || key == VK_SUBTRACT)) {
        return VK_SUBTRACT;
    }
    if (control_only && (key == '0' || key == VK_NUMPAD0)) {
        return VK_NUMPAD0;
    }
    if (key == VK_F11 && !control && !alt) {
        return repeated ? 0 : VK_F11;
    }
    if (key == VK_ESCAPE && page_full_screen) {
        return VK_ESCAPE;
    }
    return 0;
}

std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& entries, bool developer_tools) {
    // Names the runtime gives its entries: editing (and spelling suggestions), and links.
    static constexpr std::array<std::string_view, 12> kKept = {"undo",
                                                               "redo",
                                                               "cut",
                                                               "copy",
                                                               "paste",
                                                               "pasteAndMatchStyle",
                                                               "pasteAsPlainText",
                                                               "selectAll",
                                                               "spellCheck",
                                                               "emoji",
                                                               "copyLinkLocation",
                                                               "openLinkInNewWindow"};
    std::vector<bool> kept(entries.size(), false);
    std::optional<std::size_t> separator;  // waiting for a kept entry after it
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        if (entry.kind == abi::context_menu_separator) {
            if (any && !separator) {
                separator = i;
            }
            continue;
        }
        const bool wanted = entry.kind != abi::context_menu_submenu &&
                            (std::find(kKept.begin(), kKept.end(), entry.name) != kKept.end() ||
                             (developer_tools && entry.name == "inspectElement"));
        if (!wanted) {
            continue;
        }
        if (separator) {
            kept[*separator] = true;
            separator.reset();
        }
        kept[i] = true;
        any = true;
    }
    return kept;
}

std::optional<std::string_view> offline_reason(int status) {
    switch (status) {
        case abi::web_error_certificate_common_name_is_incorrect:
        case abi::web_error_certificate_expired:
        case abi::web_error_client_certificate_contains_errors:
        case abi::web_error_certificate_revoked:
        case abi::web_error_certificate_is_invalid:
            return "tls";
        case abi::web_error_timeout:
            return "timeout";
        // Not CONNECTION_ABORTED: the page's own window.stop() ends a load with it.
        case abi::web_error_server_unreachable:
        case abi::web_error_connection_reset:
        case abi::web_error_disconnected:
        case abi::web_error_cannot_connect:
        case abi::web_error_host_name_not_resolved:
            return "network";
        default:
            return std::nullopt;
    }
}

std::wstring background_arguments(bool active_in_background) {
    // Chromium's switches for timers of hidden pages, for renderers of windows in the background, and
    // for windows that other windows cover.
    return active_in_background ? L"--disable-background-timer-throttling --disable-renderer-backgrounding "
                                  L"--disable-backgrounding-occluded-windows"
                                : L"";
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
