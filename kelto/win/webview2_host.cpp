#include "webview2_host.hpp"

#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include "com_handler.hpp"
#include "channel_scripts_win.hpp"
#include "kelto/asset_server.hpp"
#include "kelto/channel_message.hpp"
#include "kelto/wide.hpp"
#include "kelto/url.hpp"
#include "webview2_abi.hpp"
#include "win_error.hpp"

namespace kelto::win {
namespace {

using Microsoft::WRL::ComPtr;

using EnvironmentDone = Handler<abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                abi::kIidEnvironmentCompletedHandler, HRESULT, abi::ICoreWebView2Environment*>;
using ControllerDone = Handler<abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               abi::kIidControllerCompletedHandler, HRESULT, abi::ICoreWebView2Controller*>;
using NavigationStarting = Handler<abi::ICoreWebView2NavigationStartingEventHandler,
                                   abi::kIidNavigationStartingHandler, abi::ICoreWebView2*,
                                   abi::ICoreWebView2NavigationStartingEventArgs*>;
using ResourceRequested = Handler<abi::ICoreWebView2WebResourceRequestedEventHandler,
                                  abi::kIidWebResourceRequestedHandler, abi::ICoreWebView2*,
                                  abi::ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived = Handler<abi::ICoreWebView2WebMessageReceivedEventHandler, abi::kIidWebMessageReceivedHandler,
                                abi::ICoreWebView2*, abi::ICoreWebView2WebMessageReceivedEventArgs*>;
using ScriptAdded = Handler<abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            abi::kIidAddScriptCompletedHandler, HRESULT, LPCWSTR>;
using ScriptDone = Handler<abi::ICoreWebView2ExecuteScriptCompletedHandler, abi::kIidExecuteScriptCompletedHandler,
                           HRESULT, LPCWSTR>;

// A string that the runtime allocated and the caller frees.
std::string take_string(LPWSTR text) {
    if (text == nullptr) {
        return {};
    }
    std::string out = from_wide(text);
    CoTaskMemFree(text);
    return out;
}

std::string hresult_text(HRESULT hr) {
    return detail::error_text(static_cast<DWORD>(hr));
}

// The call that creates an environment, from Microsoft's loader DLL (its documented export) or from
// an installed runtime. The runtime's own export is not documented: its name and parameters here are
// what the runtime is known to export, and only a Windows machine with the runtime can confirm them.
using RuntimeCreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    BOOL check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

HRESULT start_environment(const WebView2Runtime& runtime, const std::wstring& user_data_folder,
                          abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done, std::string& error) {
    const std::filesystem::path& library =
        runtime.kind == WebView2Runtime::Kind::loader_beside_executable ? runtime.loader : runtime.runtime_dll;
    // The DLL stays loaded for the life of the process: the runtime's objects live in it.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot load " + from_wide(library.native()) + ": " +
                detail::last_error_text();
        return E_FAIL;
    }
    if (runtime.kind == WebView2Runtime::Kind::loader_beside_executable) {
        auto create = reinterpret_cast<abi::CreateEnvironmentWithOptions>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
        if (create == nullptr) {
            error = "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions";
            return E_FAIL;
        }
        return create(nullptr, user_data_folder.c_str(), nullptr, done);
    }
    auto create = reinterpret_cast<RuntimeCreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (create == nullptr) {
        error = "the WebView2 runtime has no environment entry point";
        return E_FAIL;
    }
    return create(TRUE, 0, user_data_folder.c_str(), nullptr, done);
}

// Answers one request to the internal origin from the built-in files.
void serve_internal(abi::ICoreWebView2Environment& environment, const BuiltInAssets& assets,
                    abi::ICoreWebView2WebResourceRequestedEventArgs& args) {
    ComPtr<abi::ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args.get_Request(request.GetAddressOf())) || !request || FAILED(request->get_Uri(&uri))) {
        return;
    }
    const std::string target = take_string(uri);
    const std::string key = asset_key_for_path(request_path_of(target), assets);
    const auto bytes = assets.get(key);
    ComPtr<IStream> content;
    if (bytes) {
        content.Attach(SHCreateMemStream(bytes->data(), static_cast<UINT>(bytes->size())));
    }
    // No content-security-policy header is sent.
    const std::wstring headers = bytes ? L"Content-Type: " + to_wide(content_type_for(key)) : std::wstring();
    ComPtr<abi::ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment.CreateWebResourceResponse(content.Get(), bytes ? 200 : 404, bytes ? L"OK" : L"Not Found",
                                                        headers.c_str(), response.GetAddressOf())) &&
        response) {
        args.put_Response(response.Get());
    }
}

}  // namespace

struct WebViewHost::State {
    ComPtr<abi::ICoreWebView2Environment> environment;
    ComPtr<abi::ICoreWebView2Controller> controller;
    ComPtr<abi::ICoreWebView2> web_view;
    NavigationHook navigation_hook;
    const BuiltInAssets* assets = nullptr;
    std::function<CommandResult(std::string_view, const CommandCall&)> command_handler;
};

WebViewHost::WebViewHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebViewHost::~WebViewHost() {
    if (state_ && state_->controller) {
        state_->controller->Close();
    }
}

std::expected<std::unique_ptr<WebViewHost>, std::string> WebViewHost::create(HWND parent,
                                                                             const WebView2Runtime& runtime,
                                                                             Settings settings,
                                                                             const std::string& url) {
    auto state = std::make_unique<State>();
    state->navigation_hook = std::move(settings.navigation_hook);
    state->assets = settings.assets;
    state->command_handler = std::move(settings.command_handler);

    // Both steps complete through callbacks on this thread; the message loop runs until they have.
    bool finished = false;
    HRESULT outcome = S_OK;
    std::string error;
    ComPtr<abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_done;
    controller_done.Attach(ControllerDone::create([&](HRESULT hr, abi::ICoreWebView2Controller* controller) {
        outcome = hr;
        if (SUCCEEDED(hr) && controller != nullptr) {
            state->controller = controller;
        } else if (SUCCEEDED(hr)) {
            outcome = E_POINTER;
        }
        finished = true;
        return S_OK;
    }));
    ComPtr<abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_done;
    environment_done.Attach(EnvironmentDone::create([&](HRESULT hr, abi::ICoreWebView2Environment* environment) {
        if (FAILED(hr) || environment == nullptr) {
            outcome = FAILED(hr) ? hr : E_POINTER;
            finished = true;
            return S_OK;
        }
        state->environment = environment;
        if (HRESULT started = environment->CreateCoreWebView2Controller(parent, controller_done.Get()); FAILED(started)) {
            outcome = started;
            finished = true;
        }
        return S_OK;
    }));

    std::filesystem::create_directories(settings.user_data_folder);
    const HRESULT started = start_environment(runtime, settings.user_data_folder.native(), environment_done.Get(), error);
    if (FAILED(started)) {
        return std::unexpected(error.empty() ? "the WebView2 runtime could not start: " + hresult_text(started) : error);
    }
    MSG message;
    while (!finished && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!finished || FAILED(outcome)) {
        return std::unexpected("the WebView2 runtime could not create the web view: " + hresult_text(outcome));
    }
    if (HRESULT hr = state->controller->get_CoreWebView2(state->web_view.GetAddressOf()); FAILED(hr) || !state->web_view) {
        return std::unexpected("the WebView2 controller has no web view: " + hresult_text(hr));
    }

    // The user agent goes in before the first navigation, so that the first request carries it.
    if (settings.user_agent) {
        ComPtr<abi::ICoreWebView2Settings> base;
        ComPtr<abi::ICoreWebView2Settings2> with_user_agent;
        if (SUCCEEDED(state->web_view->get_Settings(base.GetAddressOf())) && base &&
            SUCCEEDED(base->QueryInterface(abi::kIidSettings2, reinterpret_cast<void**>(with_user_agent.GetAddressOf())))) {
            with_user_agent->put_UserAgent(to_wide(*settings.user_agent).c_str());
        } else {
            return std::unexpected(std::string("this WebView2 runtime cannot set the user agent"));
        }
    }

    // NavigationStarting fires for top-level navigations only: the first load and redirects included.
    State* raw = state.get();
    ComPtr<abi::ICoreWebView2NavigationStartingEventHandler> starting;
    starting.Attach(NavigationStarting::create(
        [raw](abi::ICoreWebView2* sender, abi::ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            if (!raw->navigation_hook || args == nullptr) {
                return S_OK;
            }
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri))) {
                return S_OK;
            }
            const std::string target = take_string(uri);
            LPWSTR source = nullptr;
            const std::string page = sender != nullptr && SUCCEEDED(sender->get_Source(&source)) ? take_string(source)
                                                                                               : std::string();
            const Navigation navigation{.url = target, .query = query_of(target), .page_url = page};
            if (!raw->navigation_hook(navigation)) {
                args->put_Cancel(TRUE);
            }
            return S_OK;
        }));
    abi::EventToken token{};
    state->web_view->add_NavigationStarting(starting.Get(), &token);

    if (raw->assets != nullptr) {
        ComPtr<abi::ICoreWebView2WebResourceRequestedEventHandler> resources;
        resources.Attach(ResourceRequested::create(
            [raw](abi::ICoreWebView2*, abi::ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                if (args != nullptr) {
                    serve_internal(*raw->environment.Get(), *raw->assets, *args);
                }
                return S_OK;
            }));
        abi::EventToken resources_token{};
        state->web_view->add_WebResourceRequested(resources.Get(), &resources_token);
        state->web_view->AddWebResourceRequestedFilter(to_wide(std::string(kInternalOriginText) + "/*").c_str(),
                                                       abi::web_resource_context_all);
    }

    // The internal call channel: scripts for local pages, and answers to their messages only. Every
    // page has the engine's message channel, so the sender's document is checked here.
    std::vector<std::string> scripts{kPageCallScript};
    for (const PageScript& script : settings.page_scripts) {
        scripts.push_back(local_only(script.source));
    }
    for (const std::string& script : scripts) {
        ComPtr<abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> added;
        added.Attach(ScriptAdded::create(nullptr));
        state->web_view->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.Get());
    }
    ComPtr<abi::ICoreWebView2WebMessageReceivedEventHandler> messages;
    messages.Attach(MessageReceived::create(
        [raw](abi::ICoreWebView2* sender, abi::ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            LPWSTR source_text = nullptr;
            LPWSTR json_text = nullptr;
            if (sender == nullptr || args == nullptr || FAILED(args->get_Source(&source_text))) {
                return S_OK;
            }
            const std::string source = take_string(source_text);
            if (!source.starts_with(std::string(kInternalOriginText) + "/") || !raw->command_handler ||
                FAILED(args->get_WebMessageAsJson(&json_text))) {
                return S_OK;
            }
            const auto message = parse_channel_message(take_string(json_text));
            if (!message) {
                return S_OK;
            }
            const CommandResult result = raw->command_handler(source, message->call);
            sender->PostWebMessageAsJson(to_wide(channel_reply(message->id, result)).c_str());
            return S_OK;
        }));
    abi::EventToken messages_token{};
    state->web_view->add_WebMessageReceived(messages.Get(), &messages_token);

    auto host = std::unique_ptr<WebViewHost>(new WebViewHost(std::move(state)));
    host->fit_to(parent);
    host->state_->controller->put_IsVisible(TRUE);
    host->state_->web_view->Navigate(to_wide(url).c_str());
    return host;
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

}  // namespace kelto::win
