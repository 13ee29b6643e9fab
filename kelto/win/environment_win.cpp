#include "environment_win.hpp"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <expected>
#include <functional>
#include <memory>
#include <system_error>

#include "com_handler.hpp"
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

// The call that creates an environment, from Microsoft's loader DLL (its documented export) or from
// an installed runtime. The runtime's own export is not documented: its name and parameters here are
// those with which Microsoft's loader calls it (ABI_NOTES.md, A.3); the first is a one-byte bool (the
// loader defines only the low byte of its register).
using RuntimeCreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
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
        // The loader's answer when it finds no runtime (its documented failure, the same for an
        // installed runtime and for an override's folder): the player is told where to get one.
        if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            return std::unexpected(Failure{Error{Error::Kind::runtime_missing, static_cast<long>(started),
                                                 std::string(kRuntimeMissing)}});
        }
    } else {
        auto create = reinterpret_cast<RuntimeCreateEnvironment>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
        if (create == nullptr) {
            return std::unexpected(Failure{
                Error{Error::Kind::unavailable, 0, "the WebView2 runtime has no environment entry point"}});
        }
        started = create(true, runtime_type_argument(runtime), user_data_folder.c_str(), options, done);
    }
    if (FAILED(started)) {
        return std::unexpected(Failure{from_hresult(started, "the WebView2 runtime could not start"),
                                       is_transient_failure(started)});
    }
    return {};
}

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

using BrowserExited =
    Handler<abi::ICoreWebView2BrowserProcessExitedEventHandler, abi::kIidBrowserProcessExitedHandler,
            abi::ICoreWebView2Environment*, abi::ICoreWebView2BrowserProcessExitedEventArgs*>;

}  // namespace

Result<std::optional<Creation>> wait_for_controller(HWND parent, const FindRuntime& find_runtime,
                                                    const std::filesystem::path& user_data_folder,
                                                    bool active_in_background,
                                                    std::chrono::milliseconds patience) {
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
    const auto started = std::chrono::steady_clock::now();
    for (int failed = 0;;) {
        // Found again for each attempt: an update may have removed the version that the last one used.
        auto runtime = find_runtime();
        if (!runtime) {
            return std::unexpected(runtime.error());
        }
        Attempt attempt = attempt_controller(parent, *runtime, user_data_folder, options.Get());
        if (attempt || !attempt.error().transient) {
            if (!attempt) {
                return std::unexpected(attempt.error().error);
            }
            return std::move(*attempt);
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const auto wait = creation_pause(++failed, elapsed, patience);
        if (!wait) {
            return std::unexpected(attempt.error().error);
        }
        if (!pause(parent, static_cast<UINT>(wait->count()))) {
            return std::optional<Creation>();
        }
    }
}

std::optional<std::chrono::milliseconds> creation_pause(int failed_attempts,
                                                        std::chrono::milliseconds elapsed,
                                                        std::chrono::milliseconds patience) {
    if (elapsed >= patience || failed_attempts < 1) {
        return std::nullopt;
    }
    constexpr std::chrono::milliseconds kFirst{250};
    constexpr std::chrono::milliseconds kLongest{4000};
    const int doublings = std::min(failed_attempts - 1, 4);
    const std::chrono::milliseconds step = std::min(kFirst * (1 << doublings), kLongest);
    return std::min(step, patience - elapsed);
}

BrowserExits::~BrowserExits() {
    for (const Watched& watched : watched_) {
        watched.environment->remove_BrowserProcessExited(watched.token);
    }
}

void BrowserExits::watch(ComPtr<abi::ICoreWebView2Environment> environment) {
    ComPtr<abi::ICoreWebView2Environment5> newer;
    if (!environment ||
        FAILED(environment->QueryInterface(abi::kIidEnvironment5,
                                           reinterpret_cast<void**>(newer.GetAddressOf()))) ||
        !newer) {
        return;  // a runtime before Environment5 cannot tell
    }
    auto exited = std::make_shared<bool>(false);
    ComPtr<abi::ICoreWebView2BrowserProcessExitedEventHandler> handler;
    handler.Attach(BrowserExited::create(
        [exited](abi::ICoreWebView2Environment*, abi::ICoreWebView2BrowserProcessExitedEventArgs*) {
            *exited = true;
            return S_OK;
        }));
    abi::EventToken token{};
    if (SUCCEEDED(newer->add_BrowserProcessExited(handler.Get(), &token))) {
        watched_.push_back(Watched{std::move(newer), token, std::move(exited)});
    }
}

void BrowserExits::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto all_ended = [this] {
        return std::all_of(watched_.begin(), watched_.end(),
                           [](const Watched& watched) { return *watched.exited; });
    };
    MSG message;
    while (!all_ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        // The runtime tells through the thread's messages; the program's own loop has ended.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (message.message == WM_QUIT) {
                continue;  // the program is ending already
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

std::wstring background_arguments(bool active_in_background) {
    // Chromium's switches for timers of hidden pages, for renderers of windows in the background, and
    // for windows that other windows cover.
    return active_in_background ? L"--disable-background-timer-throttling --disable-renderer-backgrounding "
                                  L"--disable-backgrounding-occluded-windows"
                                : L"";
}

std::wstring background_variable_value(Rgb colour) {
    wchar_t text[9];
    swprintf(text, 9, L"FF%02X%02X%02X", static_cast<unsigned>(colour.red),
             static_cast<unsigned>(colour.green), static_cast<unsigned>(colour.blue));
    return text;
}

abi::Color opaque_color(Rgb colour) {
    return abi::Color{.a = 255, .r = colour.red, .g = colour.green, .b = colour.blue};
}

bool offer_background_variable(Rgb colour) {
    if (GetEnvironmentVariableW(kBackgroundVariable, nullptr, 0) != 0 ||
        GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        return false;  // the player's own (an empty value counts as set)
    }
    // A failure leaves the colour to the controller's property alone.
    static_cast<void>(
        SetEnvironmentVariableW(kBackgroundVariable, background_variable_value(colour).c_str()));
    return true;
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
