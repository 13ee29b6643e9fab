// A scripted stand-in for the WebView2 runtime, for the Wine tests. It exports the loader's
// environment-creation call and the installed runtime's, implements the interfaces that the shell
// declares, and writes what the shell asks of it to the log named by DOVRENNA_FAKE_WEBVIEW2_LOG, one
// line a call; a call to a slot that the shell declares as unused is logged as "unused-slot N". It
// loads no pages: a navigation raises NavigationStarting and, when not cancelled, becomes the current
// source. Lines that the test appends to DOVRENNA_FAKE_WEBVIEW2_COMMANDS are taken as what a page
// would start:
//   <url>                          a navigation
//   redirect <url>                 a navigation reached by a server redirect
//   new-window user|script <url>   a request for a new window, started by the player or by a script;
//                                  as the runtime does, a request left unhandled opens a pop-up
//                                  window (titled "WebView2 pop-up")
//   message <source> <JSON>        a web message from the document <source>
//   resource <url>                 a request to the internal origin
//   process-failed <kind>          the ProcessFailed event (0 browser exited, 1 renderer exited, 2 hung)
//   network down [<status>]        every later http(s) navigation completes with that web error status
//                                  (12, cannot connect, by default); "network up" ends it
//   key <virtual key> [ctrl] [alt] [repeat]
//                                  a key pressed in the page (AcceleratorKeyPressed), Ctrl or Alt held
//                                  if asked (with Alt, as WM_SYSKEYDOWN); "repeat": a held key's
//                                  repeated key-down (WasKeyDown set in PhysicalKeyStatus)
//   http-status <code> <count>     the next <count> http(s) navigations that go ahead are answered with
//                                  that HTTP status (NavigationCompletedEventArgs2), then 200 again
//   full-screen-element on|off     the page's own full screen begins or ends (requestFullscreen,
//                                  exitFullscreen): ContainsFullScreenElementChanged, logged as
//                                  "full-screen-element 1|0"; a script that calls
//                                  document.exitFullscreen() ends it as well
//   hang <seconds>                 the renderer does not respond for that long: ProcessFailed (2) at once
//                                  and every 5 s while it lasts
//   fail-creations <n>             the next <n> environments fail (E_FAIL) when they complete
//   context-menu <name:kind,...>   a right click: the runtime's menu entries (ContextMenuRequested),
//                                  and "context-menu kept <names>" logged with what is left of them
// Every navigation that goes ahead completes (NavigationCompleted), logged as "completed <url> ok|<status>"
// and " http <code>" for an answer other than 200; a cancelled one completes with 14 (operation
// cancelled), as the runtime's do. An HTTP answer of 400 and above reports IsSuccess FALSE with
// WebErrorStatus 0 (17 for 401, 18 for 407); a network failure or a page that is not http(s) reports
// HTTP status 0. A page that was answered raises ContentLoading (same navigation id, not an error
// page) before it completes; a network failure does not (the runtime's error page is off). With
// DOVRENNA_FAKE_WEBVIEW2_NO_HTTP_STATUS=1 the completion's arguments are those of a runtime before
// NavigationCompletedEventArgs2. Navigations that go ahead make a history: GoBack goes to the entry before,
// logged as "go-back <from> <to>" ("go-back <from> none" at its start). It also logs "navigate-to-string
// <reason> <retry address>" for NavigateToString, "reload <url>", "zoom <factor>" ("zoom-reset" when a
// cancelled navigation sets it back to 1, as the runtime does), "devtools 0|1", "error-page 0|1",
// "browser-accelerator-keys 0|1", "external-drop 0|1", "window-rect <left> <top> <right> <bottom>" and
// "work-area <l> <t> <r> <b>" for the parent window as the controller is made, "options [<arguments>]
// <version>" for the environment's options, "focus <reason>" for MoveFocus, "parent-moved" for
// NotifyParentWindowPositionChanged, and "close" for the controller's Close. DOVRENNA_FAKE_WEBVIEW2_SLOW_MS
// delays the environment's completion; each environment has a browser process (BrowserProcessExited,
// "browser-process-exited"), which holds the profile folder until it has ended (see BrowserProcess);
// "parent-text <text>" logs what the window shows beside the controller as one is made;
// DOVRENNA_FAKE_WEBVIEW2_FAIL_ONCE makes one step fail once (see fail_this_once);
// DOVRENNA_FAKE_WEBVIEW2_REFUSE=1 makes the creation call itself fail. The default background colour
// comes as the runtime takes it: "background-variable <value>" is logged when the environment is made
// with WEBVIEW2_DEFAULT_BACKGROUND_COLOR set, "default-background-color <AARRGGBB>" (" invalid" for a
// refused one) for put_DefaultBackgroundColor; the controller's child window is shown by put_IsVisible,
// placed by put_Bounds and painted in that colour (see paint_background).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webview2_abi.hpp"

namespace abi = kelto::win::abi;

namespace {

std::string narrow(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    out.resize(size > 0 ? size - 1 : 0);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()));
    out.resize(size > 0 ? size : 0);
    return out;
}

std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void log_line(const std::string& line) {
    const std::string path = environment("DOVRENNA_FAKE_WEBVIEW2_LOG");
    if (path.empty()) {
        return;
    }
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << line << "\n";
}

LPWSTR co_string(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) {
        std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    }
    return out;
}

// Work for the UI thread, run from one thread timer (the shell's message loop dispatches it): queued
// work in the order it was queued, delayed work once due, and the test's commands. One timer that is
// never killed: Wine may hand a killed timer's number to a new timer while a WM_TIMER of the old one
// still waits in the queue, which would run the new one's work early or kill it.
std::deque<std::function<void()>>& pending() {
    static std::deque<std::function<void()>> queue;
    return queue;
}
std::multimap<ULONGLONG, std::function<void()>>& delayed() {
    static std::multimap<ULONGLONG, std::function<void()>> timers;
    return timers;
}
void read_commands();
std::size_t& commands_done();
bool& commands_enabled() {
    static bool enabled = false;
    return enabled;
}
void CALLBACK on_tick(HWND, UINT, UINT_PTR, DWORD) {
    static bool busy = false;
    static unsigned ticks = 0;
    if (busy) {
        return;  // a nested message loop inside the work below
    }
    busy = true;
    const std::size_t queued = pending().size();
    for (std::size_t i = 0; i < queued && !pending().empty(); ++i) {
        auto work = std::move(pending().front());
        pending().pop_front();
        work();
    }
    const ULONGLONG now = GetTickCount64();
    while (!delayed().empty() && delayed().begin()->first <= now) {
        auto work = std::move(delayed().begin()->second);
        delayed().erase(delayed().begin());
        work();
    }
    if (commands_enabled() && ++ticks % 5 == 0) {
        read_commands();
    }
    busy = false;
}
void ensure_ticking() {
    static bool started = false;
    if (!started) {
        started = SetTimer(nullptr, 0, 10, &on_tick) != 0;
    }
}
void later(std::function<void()> work) {
    pending().push_back(std::move(work));
    ensure_ticking();
}
// Work for the UI thread after `milliseconds`.
void later_after(UINT milliseconds, std::function<void()> work) {
    delayed().emplace(GetTickCount64() + milliseconds, std::move(work));
    ensure_ticking();
}

// DOVRENNA_FAKE_WEBVIEW2_FAIL_ONCE=environment|controller: the first completion of that step in the
// process reports E_FAIL (the runtime could not start), as a browser process that dies at start-up
// would; later ones succeed.
bool fail_this_once(const char* step) {
    static std::map<std::string, bool> failed;
    if (environment("DOVRENNA_FAKE_WEBVIEW2_FAIL_ONCE") != step || failed[step]) {
        return false;
    }
    failed[step] = true;
    log_line(std::string(step) + " failed");
    return true;
}

// WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the runtime reads it (WebView2.idl,
// ICoreWebView2Controller2::put_DefaultBackgroundColor): "a hex value that can optionally prepend a 0x",
// its first two of eight digits the alpha, "any hex value fewer than 8 digits will assume a prepended
// 00 to the hex value and result in a transparent color". Nothing for a value that is not such a number.
std::optional<abi::Color> parse_background_variable(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.erase(0, 2);
    }
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long value = std::stoul(text, nullptr, 16);
    return abi::Color{.a = static_cast<BYTE>(value >> 24),
                      .r = static_cast<BYTE>(value >> 16),
                      .g = static_cast<BYTE>(value >> 8),
                      .b = static_cast<BYTE>(value)};
}

std::string color_text(abi::Color color) {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", color.a, color.r, color.g, color.b);
    return text;
}

// What the runtime's child window shows where no page has painted: the default background colour (its
// default "is white to resemble the native browser experience"; the IDL, as above), or, for a
// transparent one, "hosting app content": the parent window's own background.
void paint_background(HWND host, abi::Color color) {
    RECT area{};
    GetClientRect(host, &area);
    HDC context = GetDC(host);
    if (color.a == 0) {
        FillRect(context, &area,
                 reinterpret_cast<HBRUSH>(GetClassLongPtrW(GetParent(host), GCLP_HBRBACKGROUND)));
    } else {
        HBRUSH brush = CreateSolidBrush(RGB(color.r, color.g, color.b));
        FillRect(context, &area, brush);
        DeleteObject(brush);
    }
    ReleaseDC(host, context);
}

#define PLACEHOLDER(n)                                \
    HRESULT STDMETHODCALLTYPE unused_##n() override { \
        log_line("unused-slot " #n);                  \
        return E_NOTIMPL;                             \
    }

template <typename Interface>
class Object : public Interface {
  public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    virtual ~Object() = default;
    HRESULT answer(REFIID iid, const GUID& own, void** out) {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, own)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

  private:
    std::atomic<ULONG> references_{1};
};

class Settings final : public Object<abi::ICoreWebView2Settings3> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, abi::kIidSettings)) {
            return answer(iid, abi::kIidSettings, out);
        }
        if (IsEqualGUID(iid, abi::kIidSettings2)) {
            return answer(iid, abi::kIidSettings2, out);
        }
        return answer(iid, abi::kIidSettings3, out);
    }
    PLACEHOLDER(3);
    PLACEHOLDER(4);
    PLACEHOLDER(5);
    PLACEHOLDER(6);
    PLACEHOLDER(7);
    PLACEHOLDER(8);
    PLACEHOLDER(9);
    PLACEHOLDER(10);
    PLACEHOLDER(11);
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
        log_line("devtools " + std::to_string(enabled));
        return S_OK;
    }
    PLACEHOLDER(13);
    PLACEHOLDER(14);
    PLACEHOLDER(15);
    PLACEHOLDER(16);
    PLACEHOLDER(17);
    PLACEHOLDER(18);
    PLACEHOLDER(19);
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) override {
        log_line("error-page " + std::to_string(enabled));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
        *value = co_string(user_agent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        user_agent = value;
        log_line("user-agent " + narrow(value));
        return S_OK;
    }
    PLACEHOLDER(23);
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) override {
        log_line("browser-accelerator-keys " + std::to_string(enabled));
        return S_OK;
    }
    std::wstring user_agent = L"Mozilla/5.0 (fake WebView2)";
};

class Response final : public Object<abi::ICoreWebView2WebResourceResponse> {
  public:
    Response(IStream* content, int status, std::wstring reason, std::wstring headers)
        : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {
        if (content_ != nullptr) {
            content_->AddRef();
        }
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidWebResourceResponse, out);
    }
    // "<status> <reason> [<headers>] <size> <FNV-1a 64 of the body>"
    std::string describe() const {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        std::uint64_t size = 0;
        if (content_ != nullptr) {
            LARGE_INTEGER start{};
            content_->Seek(start, STREAM_SEEK_SET, nullptr);
            unsigned char buffer[4096];
            ULONG read = 0;
            while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &read)) && read > 0) {
                for (ULONG i = 0; i < read; ++i) {
                    hash = (hash ^ buffer[i]) * 0x100000001b3ULL;
                }
                size += read;
            }
        }
        char text[64];
        std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(hash));
        return std::to_string(status_) + " " + narrow(reason_.c_str()) + " [" + narrow(headers_.c_str()) +
               "] " + text;
    }

  private:
    ~Response() override {
        if (content_ != nullptr) {
            content_->Release();
        }
    }
    IStream* content_;
    int status_;
    std::wstring reason_;
    std::wstring headers_;
};

class Request final : public Object<abi::ICoreWebView2WebResourceRequest> {
  public:
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidWebResourceRequest, out);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }

  private:
    std::wstring uri_;
};

class ResourceArgs final : public Object<abi::ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    explicit ResourceArgs(std::wstring uri) : request_(new Request(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidWebResourceRequestedArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_Request(abi::ICoreWebView2WebResourceRequest** request) override {
        request_->AddRef();
        *request = request_;
        return S_OK;
    }
    PLACEHOLDER(4);
    HRESULT STDMETHODCALLTYPE put_Response(abi::ICoreWebView2WebResourceResponse* response) override {
        response->AddRef();
        if (response_ != nullptr) {
            response_->Release();
        }
        response_ = static_cast<Response*>(response);
        return S_OK;
    }
    std::string describe() const { return response_ != nullptr ? response_->describe() : "no-response"; }

  private:
    ~ResourceArgs() override {
        request_->Release();
        if (response_ != nullptr) {
            response_->Release();
        }
    }
    Request* request_;
    Response* response_ = nullptr;
};

class MessageArgs final : public Object<abi::ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    MessageArgs(std::wstring source, std::wstring json)
        : source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidWebMessageReceivedArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = co_string(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = co_string(json_);
        return S_OK;
    }

  private:
    std::wstring source_;
    std::wstring json_;
};

class NavigationArgs final : public Object<abi::ICoreWebView2NavigationStartingEventArgs> {
  public:
    NavigationArgs(std::wstring uri, bool redirected) : uri_(std::move(uri)), redirected_(redirected) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidNavigationStartingArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    PLACEHOLDER(4);
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        *redirected = redirected_ ? TRUE : FALSE;
        return S_OK;
    }
    PLACEHOLDER(6);
    PLACEHOLDER(7);
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    bool cancelled() const { return cancel_ != FALSE; }

  private:
    std::wstring uri_;
    bool redirected_;
    BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public Object<abi::ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    NewWindowArgs(std::wstring uri, bool user_initiated)
        : uri_(std::move(uri)), user_initiated_(user_initiated) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidNewWindowRequestedArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    PLACEHOLDER(4);
    PLACEHOLDER(5);
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    PLACEHOLDER(7);
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override {
        *user_initiated = user_initiated_ ? TRUE : FALSE;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }

  private:
    std::wstring uri_;
    bool user_initiated_;
    BOOL handled_ = FALSE;
};

// DOVRENNA_FAKE_WEBVIEW2_NO_HTTP_STATUS=1: a runtime from before NavigationCompletedEventArgs2, which
// cannot tell the HTTP status.
bool without_http_status() {
    return environment("DOVRENNA_FAKE_WEBVIEW2_NO_HTTP_STATUS") == "1";
}

class CompletedArgs final : public Object<abi::ICoreWebView2NavigationCompletedEventArgs2> {
  public:
    CompletedArgs(int status, int http_status, UINT64 id)
        : status_(status), http_status_(http_status), id_(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, abi::kIidNavigationCompletedArgs) || without_http_status()) {
            return answer(iid, abi::kIidNavigationCompletedArgs, out);
        }
        return answer(iid, abi::kIidNavigationCompletedArgs2, out);
    }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = status_ < 0 ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(abi::WebErrorStatus* status) override {
        *status = static_cast<abi::WebErrorStatus>(status_ < 0 ? 0 : status_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
        *status = http_status_;
        return S_OK;
    }

  private:
    int status_;       // -1: success
    int http_status_;  // 0: no HTTP answer
    UINT64 id_;
};

class ContentLoadingArgs final : public Object<abi::ICoreWebView2ContentLoadingEventArgs> {
  public:
    explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidContentLoadingArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override {
        *error_page = FALSE;  // the runtime's error page is off
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }

  private:
    UINT64 id_;
};

class ProcessFailedArgs final : public Object<abi::ICoreWebView2ProcessFailedEventArgs> {
  public:
    explicit ProcessFailedArgs(int kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidProcessFailedArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(abi::ProcessFailedKind* kind) override {
        *kind = static_cast<abi::ProcessFailedKind>(kind_);
        return S_OK;
    }

  private:
    int kind_;
};

class KeyArgs final : public Object<abi::ICoreWebView2AcceleratorKeyPressedEventArgs> {
  public:
    KeyArgs(UINT key, abi::KeyEventKind kind, bool repeated) : key_(key), kind_(kind), repeated_(repeated) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidAcceleratorKeyPressedArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(abi::KeyEventKind* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
        *lparam = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(abi::PhysicalKeyStatus* status) override {
        // A held key's repeated key-down has WasKeyDown set.
        *status = abi::PhysicalKeyStatus{1, 0, FALSE, FALSE, repeated_ ? TRUE : FALSE, FALSE};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }

  private:
    UINT key_;
    abi::KeyEventKind kind_;
    BOOL handled_ = FALSE;
    bool repeated_ = false;
};

// "network down [status]": from then on every http(s) navigation that goes ahead ends with that
// COREWEBVIEW2_WEB_ERROR_STATUS (12, CANNOT_CONNECT, by default); "network up" ends that.
int& network_failure() {
    static int status = -1;
    return status;
}

// "http-status <code> <count>": the answer of the next <count> http(s) navigations that go ahead.
struct HttpAnswers {
    int code = 200;
    int left = 0;
};
HttpAnswers& http_answers() {
    static HttpAnswers answers;
    return answers;
}

// The HTTP answer of a navigation that goes ahead.
int next_http_status() {
    HttpAnswers& answers = http_answers();
    if (answers.left > 0) {
        --answers.left;
        return answers.code;
    }
    return 200;
}

// What NavigationCompleted reports for an HTTP answer: IsSuccess FALSE for an error page (the 4xx
// answers, and the 5xx ones alike), with the web error statuses of 401 and 407, UNKNOWN otherwise.
int web_error_for_http(int http_status) {
    if (http_status < 400) {
        return -1;
    }
    return http_status == 401 ? 17 : http_status == 407 ? 18 : 0;
}

// Lines of the command file already acted on, by every web view of the process (a web view made
// after the browser process's end goes on from there).
std::size_t& commands_done() {
    static std::size_t done = 0;
    return done;
}

void run_command(const std::string& line);

class MenuItem final : public Object<abi::ICoreWebView2ContextMenuItem> {
  public:
    MenuItem(std::string name, int kind) : name_(std::move(name)), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidContextMenuItem, out);
    }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
        *name = co_string(widen(name_));
        return S_OK;
    }
    PLACEHOLDER(4);
    PLACEHOLDER(5);
    PLACEHOLDER(6);
    PLACEHOLDER(7);
    HRESULT STDMETHODCALLTYPE get_Kind(abi::ContextMenuItemKind* kind) override {
        *kind = static_cast<abi::ContextMenuItemKind>(kind_);
        return S_OK;
    }
    std::string describe() const { return kind_ == abi::context_menu_separator ? "-" : name_; }

  private:
    std::string name_;
    int kind_;
};

class MenuItems final : public Object<abi::ICoreWebView2ContextMenuItemCollection> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidContextMenuItemCollection, out);
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        *count = static_cast<UINT32>(items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                              abi::ICoreWebView2ContextMenuItem** item) override {
        if (index >= items.size()) {
            return E_INVALIDARG;
        }
        items[index]->AddRef();
        *item = items[index];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
        if (index >= items.size()) {
            return E_INVALIDARG;
        }
        items[index]->Release();
        items.erase(items.begin() + index);
        return S_OK;
    }
    std::vector<MenuItem*> items;  // one reference held on each

  private:
    ~MenuItems() override {
        for (MenuItem* item : items) {
            item->Release();
        }
    }
};

class MenuArgs final : public Object<abi::ICoreWebView2ContextMenuRequestedEventArgs> {
  public:
    explicit MenuArgs(MenuItems* items) : items_(items) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidContextMenuRequestedArgs, out);
    }
    HRESULT STDMETHODCALLTYPE get_MenuItems(abi::ICoreWebView2ContextMenuItemCollection** items) override {
        items_->AddRef();
        *items = items_;
        return S_OK;
    }

  private:
    ~MenuArgs() override { items_->Release(); }
    MenuItems* items_;
};

class WebView final : public Object<abi::ICoreWebView2_11> {
    bool parent_destroyed_ = false;
    ULONGLONG hung_until_ = 0;  // the renderer does not respond until then

  public:
    WebView() : settings_(new Settings) {}
    // The controller was closed by the runtime itself, when the parent window's children went.
    void parent_destroyed() { parent_destroyed_ = true; }
    // The controller's zoom factor: kept here, where a navigation can reset it.
    double& zoom() { return zoom_; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, abi::kIidWebView11)) {
            return answer(iid, abi::kIidWebView11, out);
        }
        return answer(iid, abi::kIidWebView, out);
    }
    HRESULT STDMETHODCALLTYPE get_Settings(abi::ICoreWebView2Settings** settings) override {
        settings_->AddRef();
        *settings = settings_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = co_string(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        log_line("navigate " + narrow(uri));
        start_navigation(uri);
        // From now on the test may start navigations, as the page would.
        commands_enabled() = true;
        ensure_ticking();
        current() = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        // "navigate-to-string <data-reason> <retry address as the page gives it>"
        const std::string text = narrow(html);
        log_line("navigate-to-string " + between(text, "<body data-reason=\"", "\"") + " " +
                 between(text, "location.replace(", ")"));
        start_navigation(L"about:blank");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        abi::ICoreWebView2NavigationStartingEventHandler* handler, abi::EventToken* token) override {
        return add_handler("navigation-starting", starting_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(abi::EventToken token) override {
        return remove_handler("navigation-starting", starting_, token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(abi::ICoreWebView2ContentLoadingEventHandler* handler,
                                                 abi::EventToken* token) override {
        return add_handler("content-loading", content_loading_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(abi::EventToken token) override {
        return remove_handler("content-loading", content_loading_, token);
    }
    PLACEHOLDER(11);
    PLACEHOLDER(12);
    PLACEHOLDER(13);
    PLACEHOLDER(14);
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        abi::ICoreWebView2NavigationCompletedEventHandler* handler, abi::EventToken* token) override {
        return add_handler("navigation-completed", completed_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(abi::EventToken token) override {
        return remove_handler("navigation-completed", completed_, token);
    }
    PLACEHOLDER(17);
    PLACEHOLDER(18);
    PLACEHOLDER(19);
    PLACEHOLDER(20);
    PLACEHOLDER(21);
    PLACEHOLDER(22);
    PLACEHOLDER(23);
    PLACEHOLDER(24);
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(abi::ICoreWebView2ProcessFailedEventHandler* handler,
                                                abi::EventToken* token) override {
        return add_handler("process-failed", process_failed_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(abi::EventToken token) override {
        return remove_handler("process-failed", process_failed_, token);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        std::string text = narrow(script);
        const std::string first_line = text.substr(0, text.find('\n'));
        log_line("document-script " + std::to_string(text.size()) + " " + first_line);
        if (done != nullptr) {
            done->AddRef();
            later([done] {
                done->Invoke(S_OK, L"1");
                done->Release();
            });
        }
        return S_OK;
    }
    PLACEHOLDER(28);
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            abi::ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        log_line("script " + narrow(script));
        // As in a page: document.exitFullscreen() ends the page's own full screen.
        if (std::wstring(script).find(L"document.exitFullscreen()") != std::wstring::npos &&
            page_full_screen_) {
            AddRef();
            later([this] {
                set_page_full_screen(false);
                Release();
            });
        }
        if (done != nullptr) {
            done->AddRef();
            later([done] {
                done->Invoke(S_OK, L"null");
                done->Release();
            });
        }
        return S_OK;
    }

    PLACEHOLDER(30);
    HRESULT STDMETHODCALLTYPE Reload() override {
        // Microsoft offers Reload as a way to recover from a renderer that has exited, and for one that
        // does not respond says only that the program may let the player wait or reload (WebView2.idl,
        // COREWEBVIEW2_PROCESS_FAILED_KIND); its own sample reloads an exited renderer but makes a new
        // web view for an unresponsive one (WebView2Samples, ProcessComponent.cpp: "Recreate the
        // webview for browser failure and render unresponsive"). The stand-in plays the case those
        // sources leave open, the worse one: the reload of a hung page never happens.
        if (GetTickCount64() < hung_until_) {
            log_line("reload " + narrow(source_.c_str()) + " ignored-while-hung");
            return S_OK;
        }
        log_line("reload " + narrow(source_.c_str()));
        start_navigation(source_, false, /*new_entry=*/false);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        log_line("reply " + narrow(json));
        return S_OK;
    }
    PLACEHOLDER(33);
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        abi::ICoreWebView2WebMessageReceivedEventHandler* handler, abi::EventToken* token) override {
        return add_handler("web-message-received", messages_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(abi::EventToken token) override {
        return remove_handler("web-message-received", messages_, token);
    }
    PLACEHOLDER(36);
    PLACEHOLDER(37);
    PLACEHOLDER(38);
    PLACEHOLDER(39);
    HRESULT STDMETHODCALLTYPE GoBack() override {
        if (history_.size() < 2) {
            log_line("go-back " + narrow(source_.c_str()) + " none");
            return S_OK;
        }
        history_.pop_back();
        log_line("go-back " + narrow(source_.c_str()) + " " + narrow(history_.back().c_str()));
        start_navigation(history_.back(), false, /*new_entry=*/false);
        return S_OK;
    }
    PLACEHOLDER(41);
    PLACEHOLDER(42);
    PLACEHOLDER(43);
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        abi::ICoreWebView2NewWindowRequestedEventHandler* handler, abi::EventToken* token) override {
        return add_handler("new-window-requested", new_windows_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(abi::EventToken token) override {
        return remove_handler("new-window-requested", new_windows_, token);
    }
    PLACEHOLDER(46);
    PLACEHOLDER(47);
    PLACEHOLDER(48);
    PLACEHOLDER(49);
    PLACEHOLDER(50);
    PLACEHOLDER(51);
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        abi::ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
        abi::EventToken* token) override {
        return add_handler("full-screen-element-changed", full_screen_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(abi::EventToken token) override {
        return remove_handler("full-screen-element-changed", full_screen_, token);
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
        *contains = page_full_screen_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        abi::ICoreWebView2WebResourceRequestedEventHandler* handler, abi::EventToken* token) override {
        return add_handler("web-resource-requested", resources_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(abi::EventToken token) override {
        return remove_handler("web-resource-requested", resources_, token);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            abi::WebResourceContext context) override {
        log_line("filter " + narrow(uri) + " " + std::to_string(static_cast<int>(context)));
        return S_OK;
    }
    PLACEHOLDER(58);
    PLACEHOLDER(59);
    PLACEHOLDER(60);
    PLACEHOLDER(61);
    PLACEHOLDER(62);
    PLACEHOLDER(63);
    PLACEHOLDER(64);
    PLACEHOLDER(65);
    PLACEHOLDER(66);
    PLACEHOLDER(67);
    PLACEHOLDER(68);
    PLACEHOLDER(69);
    PLACEHOLDER(70);
    PLACEHOLDER(71);
    PLACEHOLDER(72);
    PLACEHOLDER(73);
    PLACEHOLDER(74);
    PLACEHOLDER(75);
    PLACEHOLDER(76);
    PLACEHOLDER(77);
    PLACEHOLDER(78);
    PLACEHOLDER(79);
    PLACEHOLDER(80);
    PLACEHOLDER(81);
    PLACEHOLDER(82);
    PLACEHOLDER(83);
    PLACEHOLDER(84);
    PLACEHOLDER(85);
    PLACEHOLDER(86);
    PLACEHOLDER(87);
    PLACEHOLDER(88);
    PLACEHOLDER(89);
    PLACEHOLDER(90);
    PLACEHOLDER(91);
    PLACEHOLDER(92);
    PLACEHOLDER(93);
    PLACEHOLDER(94);
    PLACEHOLDER(95);
    PLACEHOLDER(96);
    PLACEHOLDER(97);
    PLACEHOLDER(98);
    PLACEHOLDER(99);
    HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
        abi::ICoreWebView2ContextMenuRequestedEventHandler* handler, abi::EventToken* token) override {
        return add_handler("context-menu-requested", menus_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(abi::EventToken token) override {
        return remove_handler("context-menu-requested", menus_, token);
    }

    // "context-menu name:kind,...": the runtime's menu for a right click; logs what is left of it.
    void request_menu(const std::string& list) {
        auto* items = new MenuItems;
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find(',', start);
            end = end == std::string::npos ? list.size() : end;
            const std::string entry = list.substr(start, end - start);
            const std::size_t colon = entry.find(':');
            items->items.push_back(new MenuItem(entry.substr(0, colon), std::stoi(entry.substr(colon + 1))));
            start = end + 1;
        }
        items->AddRef();
        auto* args = new MenuArgs(items);
        if (auto* handler = handler_of<abi::ICoreWebView2ContextMenuRequestedEventHandler>(menus_)) {
            handler->Invoke(this, args);
        }
        std::string left;
        for (MenuItem* item : items->items) {
            left += (left.empty() ? "" : ",") + item->describe();
        }
        log_line("context-menu kept " + left);
        args->Release();
        items->Release();
    }

    static WebView*& current() {
        static WebView* view = nullptr;
        return view;
    }

  private:
    ~WebView() override {
        settings_->Release();
        for (Registration* registration :
             {&starting_, &resources_, &messages_, &new_windows_, &completed_, &process_failed_, &menus_}) {
            if (registration->handler != nullptr) {
                registration->handler->Release();
            }
        }
    }

    // One handler per event (the shell adds one of each). Tokens are unique in the process, so a
    // removal with another event's token, or with a made-up one, is told apart from a right one.
    struct Registration {
        IUnknown* handler = nullptr;
        __int64 token = 0;
    };

    template <typename Handler>
    static HRESULT add_handler(const char* event, Registration& registration, Handler* handler,
                               abi::EventToken* token) {
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        handler->AddRef();
        if (registration.handler != nullptr) {
            registration.handler->Release();
        }
        registration.handler = handler;
        registration.token = ++last_token();
        token->value = registration.token;
        log_line(std::string("add-") + event + " " + std::to_string(registration.token));
        return S_OK;
    }

    // One counter for every event of the process (not one per handler type).
    static __int64& last_token() {
        static __int64 last = 1000;
        return last;
    }

    // As the runtime, an unknown token removes nothing; the call is logged either way. Once the
    // controller has been closed with the parent window, the call fails with ERROR_INVALID_STATE.
    HRESULT remove_handler(const char* event, Registration& registration, abi::EventToken token) {
        if (parent_destroyed_) {
            log_line(std::string("remove-") + event + " " + std::to_string(token.value) + " invalid-state");
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        const bool known = registration.handler != nullptr && registration.token == token.value;
        log_line(std::string("remove-") + event + " " + std::to_string(token.value) +
                 (known ? "" : " unknown"));
        if (known) {
            registration.handler->Release();
            registration.handler = nullptr;
        }
        return S_OK;
    }

    template <typename Handler>
    static Handler* handler_of(const Registration& registration) {
        return static_cast<Handler*>(registration.handler);
    }

    // `new_entry`: the navigation adds to the history when it goes ahead (a redirect replaces the
    // entry it came from; a reload and a step back add nothing).
    void start_navigation(const std::wstring& uri, bool redirected = false, bool new_entry = true) {
        AddRef();
        later([this, uri, redirected, new_entry] {
            auto* args = new NavigationArgs(uri, redirected);
            if (auto* handler = handler_of<abi::ICoreWebView2NavigationStartingEventHandler>(starting_)) {
                handler->Invoke(this, args);
            }
            log_line("starting " + narrow(uri.c_str()) + (args->cancelled() ? " cancelled" : " proceeds"));
            if (args->cancelled()) {
                // As the runtime: a cancelled navigation sets the zoom factor back to 100 %
                // (WebView2Feedback #2349), here before the navigation completes.
                zoom_ = 1.0;
                log_line("zoom-reset");
            }
            const bool web = uri.rfind(L"http://", 0) == 0 || uri.rfind(L"https://", 0) == 0;
            // As the runtime: a cancelled navigation completes with OPERATION_CANCELED.
            int status = args->cancelled() ? 14 : (web ? network_failure() : -1);
            const int http_status = !args->cancelled() && web && status < 0 ? next_http_status() : 0;
            if (http_status != 0) {
                status = web_error_for_http(http_status);
            }
            const bool args_cancelled = args->cancelled();
            if (!args->cancelled()) {
                source_ = uri;
                if (redirected && !history_.empty()) {
                    history_.back() = uri;
                } else if (new_entry) {
                    history_.push_back(uri);
                }
            }
            args->Release();
            const UINT64 id = ++last_navigation_;
            // As the runtime: the content of a page that was answered begins to load before the
            // navigation completes; a navigation without an answer, with the error page off, has none.
            if (!args_cancelled && (status < 0 || http_status != 0)) {
                content_loading(id);
            }
            complete_navigation(uri, status, http_status, id);
        });
    }

    void content_loading(UINT64 id) {
        auto* args = new ContentLoadingArgs(id);
        if (auto* handler = handler_of<abi::ICoreWebView2ContentLoadingEventHandler>(content_loading_)) {
            handler->Invoke(this, args);
        }
        args->Release();
    }

    void complete_navigation(const std::wstring& uri, int status, int http_status, UINT64 id) {
        later([this, uri, status, http_status, id] {
            auto* args = new CompletedArgs(status, http_status, id);
            log_line("completed " + narrow(uri.c_str()) + " " + (status < 0 ? "ok" : std::to_string(status)) +
                     (http_status != 0 && http_status != 200 ? " http " + std::to_string(http_status) : ""));
            if (auto* handler = handler_of<abi::ICoreWebView2NavigationCompletedEventHandler>(completed_)) {
                handler->Invoke(this, args);
            }
            args->Release();
            Release();
        });
    }

  public:
    // The page's own full screen changes (requestFullscreen, exitFullscreen): as the runtime, the
    // property changes and ContainsFullScreenElementChanged is raised, its arguments null.
    void set_page_full_screen(bool on) {
        if (page_full_screen_ == on) {
            return;
        }
        page_full_screen_ = on;
        log_line(std::string("full-screen-element ") + (on ? "1" : "0"));
        if (auto* handler =
                handler_of<abi::ICoreWebView2ContainsFullScreenElementChangedEventHandler>(full_screen_)) {
            handler->Invoke(this, nullptr);
        }
    }

    void fail_process(int kind) {
        AddRef();
        later([this, kind] {
            auto* args = new ProcessFailedArgs(kind);
            log_line("process-failed " + std::to_string(kind));
            if (auto* handler = handler_of<abi::ICoreWebView2ProcessFailedEventHandler>(process_failed_)) {
                handler->Invoke(this, args);
            }
            args->Release();
            Release();
        });
    }

    // "hang <seconds>": the renderer stops responding for that long. As the runtime, ProcessFailed with
    // RENDER_PROCESS_UNRESPONSIVE comes at once and again every few seconds (here 5) while it lasts.
    void hang(int seconds) {
        hung_until_ = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
        for (int at = 0; at <= seconds; at += 5) {
            AddRef();
            later_after(static_cast<UINT>(at) * 1000, [this] {
                fail_process(2);
                Release();
            });
        }
    }

  private:
    static std::string between(const std::string& text, const std::string& open, const std::string& close) {
        const std::size_t start = text.find(open);
        if (start == std::string::npos) {
            return "-";
        }
        const std::size_t end = text.find(close, start + open.size());
        return text.substr(start + open.size(),
                           end == std::string::npos ? std::string::npos : end - start - open.size());
    }

    void request_new_window(const std::wstring& uri, bool user_initiated) {
        AddRef();
        later([this, uri, user_initiated] {
            auto* args = new NewWindowArgs(uri, user_initiated);
            if (auto* handler = handler_of<abi::ICoreWebView2NewWindowRequestedEventHandler>(new_windows_)) {
                handler->Invoke(this, args);
            }
            log_line("new-window " + narrow(uri.c_str()) + (args->handled() ? " handled" : " pop-up"));
            if (!args->handled()) {
                // What the runtime does with a request that nobody handled: a window of its own.
                CreateWindowExW(0, L"STATIC", L"WebView2 pop-up", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
            }
            args->Release();
            Release();
        });
    }

    void post_message(const std::wstring& source, const std::wstring& json) {
        AddRef();
        later([this, source, json] {
            auto* args = new MessageArgs(source, json);
            log_line("message from " + narrow(source.c_str()));
            if (auto* handler = handler_of<abi::ICoreWebView2WebMessageReceivedEventHandler>(messages_)) {
                handler->Invoke(this, args);
            }
            args->Release();
            Release();
        });
    }

    void request_resource(const std::wstring& uri) {
        AddRef();
        later([this, uri] {
            auto* args = new ResourceArgs(uri);
            if (auto* handler = handler_of<abi::ICoreWebView2WebResourceRequestedEventHandler>(resources_)) {
                handler->Invoke(this, args);
            }
            log_line("resource " + narrow(uri.c_str()) + " " + args->describe());
            args->Release();
            Release();
        });
    }

  public:
    void run(const std::string& line) {
        if (line.rfind("message ", 0) == 0) {
            // "message <source document> <JSON>"
            const std::string rest = line.substr(8);
            const std::size_t space = rest.find(' ');
            post_message(widen(rest.substr(0, space)), widen(rest.substr(space + 1)));
        } else if (line.rfind("resource ", 0) == 0) {
            request_resource(widen(line.substr(9)));
        } else if (line.rfind("redirect ", 0) == 0) {
            start_navigation(widen(line.substr(9)), /*redirected=*/true);
        } else if (line.rfind("new-window user ", 0) == 0) {
            request_new_window(widen(line.substr(16)), /*user_initiated=*/true);
        } else if (line.rfind("new-window script ", 0) == 0) {
            request_new_window(widen(line.substr(18)), /*user_initiated=*/false);
        } else if (line.rfind("context-menu ", 0) == 0) {
            request_menu(line.substr(13));
        } else if (line.rfind("process-failed ", 0) == 0) {
            fail_process(std::stoi(line.substr(15)));
        } else if (line.rfind("hang ", 0) == 0) {
            hang(std::stoi(line.substr(5)));
        } else if (line == "full-screen-element on" || line == "full-screen-element off") {
            set_page_full_screen(line == "full-screen-element on");
        } else {
            start_navigation(widen(line));
        }
    }

  private:
    Settings* settings_;
    Registration starting_;
    Registration resources_;
    Registration messages_;
    Registration new_windows_;
    Registration full_screen_;
    bool page_full_screen_ = false;
    Registration completed_;
    Registration content_loading_;
    UINT64 last_navigation_ = 0;
    Registration process_failed_;
    Registration menus_;
    std::wstring source_ = L"about:blank";
    double zoom_ = 1.0;
    std::vector<std::wstring> history_;
};

// "fail-creations <n>": the next <n> environments report E_FAIL when they complete, as a browser
// process that cannot start (a runtime being updated) would.
int& failing_creations() {
    static int left = 0;
    return left;
}

// Now, in the FILETIME unit (100 ns), the same in every process of the machine.
ULONGLONG file_time_now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// The browser process of one profile, as the runtime runs it: it runs while a controller made in its
// environment is open, and ends DOVRENNA_FAKE_WEBVIEW2_BROWSER_EXIT_MS (200 by default) after the last
// one has closed, raising BrowserProcessExited ("browser-process-exited"). Until then it holds the
// profile folder, also after the program that started it has ended: a lock file in the folder carries
// the time at which it will have ended, and an environment made on that folder before then, by any
// process, fails with ERROR_INVALID_STATE ("environment profile-in-use"), as the runtime's does while
// another browser process (still ending, or of another version) has the folder.
class BrowserProcess {
  public:
    explicit BrowserProcess(std::wstring user_data_folder)
        : lock_(std::move(user_data_folder) + L"\\fake-browser-process.lock") {}

    static bool profile_held(const std::wstring& user_data_folder) {
        std::ifstream in(std::filesystem::path(user_data_folder + L"\\fake-browser-process.lock"));
        ULONGLONG until = 0;
        return in >> until && until > file_time_now();
    }

    void controller_opened() { ++open_; }
    // `on_exit` raises the event; it runs once the process has ended.
    void controller_closed(std::function<void()> on_exit) {
        if (--open_ > 0) {
            return;
        }
        const std::string configured = environment("DOVRENNA_FAKE_WEBVIEW2_BROWSER_EXIT_MS");
        const UINT exit_ms = configured.empty() ? 200 : static_cast<UINT>(std::stoul(configured));
        {
            std::ofstream out(std::filesystem::path(lock_), std::ios::trunc);
            out << file_time_now() + ULONGLONG{exit_ms} * 10000;
        }
        std::wstring lock = lock_;
        later_after(exit_ms, [lock, on_exit = std::move(on_exit)] {
            DeleteFileW(lock.c_str());
            log_line("browser-process-exited");
            on_exit();
        });
    }

  private:
    std::wstring lock_;
    int open_ = 0;
};

class BrowserExitedArgs final : public Object<abi::ICoreWebView2BrowserProcessExitedEventArgs> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer(iid, abi::kIidBrowserProcessExitedArgs, out);
    }
    PLACEHOLDER(3);
    PLACEHOLDER(4);
};

class Environment;
void controller_closed(Environment* environment);

class Controller final : public Object<abi::ICoreWebView2Controller4> {
  public:
    Controller(Environment* environment, HWND parent, abi::Color background);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, abi::kIidController)) {
            return answer(iid, abi::kIidController, out);
        }
        if (IsEqualGUID(iid, abi::kIidController2)) {
            return answer(iid, abi::kIidController2, out);
        }
        return answer(iid, abi::kIidController4, out);
    }
    PLACEHOLDER(3);
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        log_line(visible ? "visible" : "hidden");
        if (host_ != nullptr) {
            ShowWindow(host_, visible ? SW_SHOWNA : SW_HIDE);
        }
        return S_OK;
    }
    PLACEHOLDER(5);
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        log_line("bounds " + std::to_string(bounds.right - bounds.left) + "x" +
                 std::to_string(bounds.bottom - bounds.top));
        if (host_ != nullptr) {
            MoveWindow(host_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                       TRUE);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
        *factor = view_->zoom();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
        view_->zoom() = factor;
        char text[32];
        std::snprintf(text, sizeof text, "zoom %.2f", factor);
        log_line(text);
        return S_OK;
    }
    PLACEHOLDER(9);
    PLACEHOLDER(10);
    PLACEHOLDER(11);
    HRESULT STDMETHODCALLTYPE MoveFocus(abi::MoveFocusReason reason) override {
        log_line("focus " + std::to_string(static_cast<int>(reason)));
        return S_OK;
    }
    PLACEHOLDER(13);
    PLACEHOLDER(14);
    PLACEHOLDER(15);
    PLACEHOLDER(16);
    PLACEHOLDER(17);
    PLACEHOLDER(18);
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        abi::ICoreWebView2AcceleratorKeyPressedEventHandler* handler, abi::EventToken* token) override {
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        handler->AddRef();
        if (keys_ != nullptr) {
            keys_->Release();
        }
        keys_ = handler;
        token->value = 77;
        log_line("add-accelerator-key-pressed");
        current() = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(abi::EventToken token) override {
        if (closed_with_parent_) {
            log_line("remove-accelerator-key-pressed " + std::to_string(token.value) + " invalid-state");
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        log_line("remove-accelerator-key-pressed " + std::to_string(token.value));
        if (keys_ != nullptr && token.value == 77) {
            keys_->Release();
            keys_ = nullptr;
        }
        return S_OK;
    }
    PLACEHOLDER(21);
    PLACEHOLDER(22);
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        log_line("parent-moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        if (closed_with_parent_) {
            log_line("close invalid-state");
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        log_line("close");
        end_host();
        return S_OK;
    }

    // The runtime's own child window in the parent. When the parent destroys its children before the
    // controller has been closed, the runtime closes the controller itself (WebView2Feedback #4206,
    // "WebView2 controller will be auto closed if the parent hwnd is destroyed"), and later calls on
    // it fail with ERROR_INVALID_STATE (#640, #5156).
    static LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_ERASEBKGND || message == WM_PAINT) {
            PAINTSTRUCT paint;
            if (message == WM_PAINT) {
                BeginPaint(hwnd, &paint);
                EndPaint(hwnd, &paint);
            }
            if (auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
                paint_background(hwnd, self->background_);
            }
            return message == WM_ERASEBKGND ? 1 : 0;
        }
        if (message == WM_DESTROY) {
            if (auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
                self->host_ = nullptr;
                self->closed_with_parent_ = true;
                self->view_->parent_destroyed();
                log_line("parent-destroyed");
                self->release_environment();
            }
        }
        return DefWindowProcW(hwnd, message, w, l);
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(abi::ICoreWebView2** view) override {
        view_->AddRef();
        *view = view_;
        return S_OK;
    }
    PLACEHOLDER(26);
    // The IDL: "The only supported alpha values are 0 and 255, all other values will result in
    // E_INVALIDARG".
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(abi::Color color) override {
        if (color.a != 0 && color.a != 255) {
            log_line("default-background-color " + color_text(color) + " invalid");
            return E_INVALIDARG;
        }
        log_line("default-background-color " + color_text(color));
        background_ = color;
        if (host_ != nullptr) {
            InvalidateRect(host_, nullptr, TRUE);
        }
        return S_OK;
    }
    PLACEHOLDER(28);
    PLACEHOLDER(29);
    PLACEHOLDER(30);
    PLACEHOLDER(31);
    PLACEHOLDER(32);
    PLACEHOLDER(33);
    PLACEHOLDER(34);
    PLACEHOLDER(35);
    PLACEHOLDER(36);
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        log_line("external-drop " + std::to_string(allow));
        return S_OK;
    }

    // "key <virtual key> [ctrl] [alt]": a key pressed in the page, with Ctrl or Alt held when asked.
    // With Alt the window gets WM_SYSKEYDOWN, which the runtime reports as SYSTEM_KEY_DOWN.
    void press(UINT key, bool control, bool alt, bool repeated) {
        if (keys_ == nullptr) {
            log_line("key " + std::to_string(key) + " unwatched");
            return;
        }
        BYTE state[256];
        GetKeyboardState(state);
        const BYTE control_before = state[VK_CONTROL];
        const BYTE alt_before = state[VK_MENU];
        state[VK_CONTROL] = control ? 0x80 : 0;
        state[VK_MENU] = alt ? 0x80 : 0;
        SetKeyboardState(state);
        auto* args = new KeyArgs(key, alt ? abi::system_key_down : abi::key_down, repeated);
        keys_->Invoke(this, args);
        log_line("key " + std::to_string(key) + (control ? " ctrl" : "") + (alt ? " alt" : "") +
                 (repeated ? " repeat" : "") + (args->handled() ? " handled" : " passed"));
        args->Release();
        state[VK_CONTROL] = control_before;
        state[VK_MENU] = alt_before;
        SetKeyboardState(state);
    }

    static Controller*& current() {
        static Controller* controller = nullptr;
        return controller;
    }

  private:
    void end_host() {
        if (host_ != nullptr) {
            SetWindowLongPtrW(host_, GWLP_USERDATA, 0);
            DestroyWindow(host_);
            host_ = nullptr;
        }
        release_environment();
    }
    void release_environment() {
        if (environment_ != nullptr) {
            controller_closed(environment_);
            environment_ = nullptr;
        }
    }

    Environment* environment_;  // the environment made it, and outlives it
    HWND host_ = nullptr;
    abi::Color background_;
    bool closed_with_parent_ = false;
    ~Controller() override {
        if (current() == this) {
            current() = nullptr;
        }
        if (host_ != nullptr) {
            SetWindowLongPtrW(host_, GWLP_USERDATA, 0);
            DestroyWindow(host_);
        }
        if (keys_ != nullptr) {
            keys_->Release();
        }
        view_->Release();
    }
    WebView* view_;
    abi::ICoreWebView2AcceleratorKeyPressedEventHandler* keys_ = nullptr;
};

// The command file, read with ReadFile to its end (not by a size known in advance: the test appends
// to it while the program runs).
std::string read_whole(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string text;
    if (file == INVALID_HANDLE_VALUE) {
        return text;
    }
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE && read > 0) {
        text.append(buffer, read);
    }
    CloseHandle(file);
    return text;
}

void read_commands() {
    const std::string path = environment("DOVRENNA_FAKE_WEBVIEW2_COMMANDS");
    if (WebView::current() == nullptr || path.empty()) {
        return;
    }
    const std::string text = read_whole(path);
    std::size_t index = 0;
    std::size_t start = 0;
    // Whole lines only: a line still being written waits for the next look.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        if (index++ < commands_done() || line.empty()) {
            continue;
        }
        commands_done() = index;
        run_command(line);
    }
}

void run_command(const std::string& line) {
    if (line.rfind("network down", 0) == 0) {
        network_failure() = line.size() > 13 ? std::stoi(line.substr(13)) : 12;
        log_line("network down " + std::to_string(network_failure()));
    } else if (line == "network up") {
        network_failure() = -1;
        log_line("network up");
    } else if (line.rfind("key ", 0) == 0) {
        const std::string rest = line.substr(4);
        const bool control = rest.find(" ctrl") != std::string::npos;
        const bool alt = rest.find(" alt") != std::string::npos;
        const bool repeated = rest.find(" repeat") != std::string::npos;
        if (Controller::current() != nullptr) {
            Controller::current()->press(static_cast<UINT>(std::stoul(rest)), control, alt, repeated);
        }
    } else if (line.rfind("fail-creations ", 0) == 0) {
        failing_creations() = std::stoi(line.substr(15));
        log_line("fail-creations " + std::to_string(failing_creations()));
    } else if (line.rfind("http-status ", 0) == 0) {
        const std::string rest = line.substr(12);
        http_answers().code = std::stoi(rest);
        http_answers().left = std::stoi(rest.substr(rest.find(' ') + 1));
        log_line("http-status " + std::to_string(http_answers().code) + " " +
                 std::to_string(http_answers().left));
    } else if (WebView::current() != nullptr) {
        WebView::current()->run(line);
    }
}

class Environment final : public Object<abi::ICoreWebView2Environment5> {
  public:
    Environment(std::wstring user_data_folder, abi::Color background)
        : browser_(std::move(user_data_folder)), background_(background) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, abi::kIidEnvironment)) {
            return answer(iid, abi::kIidEnvironment, out);
        }
        return answer(iid, abi::kIidEnvironment5, out);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        log_line(std::string("controller ") + (IsWindow(parent) ? "for-window" : "no-window"));
        // What the window shows while it has no web view: the texts of its visible child windows.
        EnumChildWindows(
            parent,
            [](HWND child, LPARAM) -> BOOL {
                wchar_t text[512];
                if (IsWindowVisible(child) != FALSE && GetWindowTextW(child, text, 512) > 0) {
                    log_line("parent-text " + narrow(text));
                }
                return TRUE;
            },
            0);
        RECT frame{};
        RECT work{};
        if (GetWindowRect(parent, &frame) != FALSE &&
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) != FALSE) {
            log_line("window-rect " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " " +
                     std::to_string(frame.right) + " " + std::to_string(frame.bottom));
            log_line("work-area " + std::to_string(work.left) + " " + std::to_string(work.top) + " " +
                     std::to_string(work.right) + " " + std::to_string(work.bottom));
        }
        done->AddRef();
        AddRef();
        later([this, done, parent] {
            if (fail_this_once("controller")) {
                done->Invoke(E_FAIL, nullptr);
            } else {
                auto* controller = new Controller(this, parent, background_);
                done->Invoke(S_OK, controller);
                controller->Release();
            }
            done->Release();
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              abi::ICoreWebView2WebResourceResponse** response) override {
        *response = new Response(content, status, reason != nullptr ? reason : L"",
                                 headers != nullptr ? headers : L"");
        return S_OK;
    }
    PLACEHOLDER(5);
    PLACEHOLDER(6);
    PLACEHOLDER(7);
    PLACEHOLDER(8);
    PLACEHOLDER(9);
    PLACEHOLDER(10);
    PLACEHOLDER(11);
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
        abi::ICoreWebView2BrowserProcessExitedEventHandler* handler, abi::EventToken* token) override {
        handler->AddRef();
        if (exited_ != nullptr) {
            exited_->Release();
        }
        exited_ = handler;
        token->value = ++last_token_;
        log_line("add-browser-process-exited " + std::to_string(token->value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(abi::EventToken token) override {
        const bool known = exited_ != nullptr && token.value == last_token_;
        log_line("remove-browser-process-exited " + std::to_string(token.value) + (known ? "" : " unknown"));
        if (known) {
            exited_->Release();
            exited_ = nullptr;
        }
        return S_OK;
    }

    void controller_opened() { browser_.controller_opened(); }
    void controller_closed() {
        AddRef();  // the browser process keeps its environment until it has ended
        browser_.controller_closed([this] {
            if (exited_ != nullptr) {
                auto* args = new BrowserExitedArgs;
                exited_->Invoke(this, args);
                args->Release();
            }
            Release();
        });
    }

  private:
    ~Environment() override {
        if (exited_ != nullptr) {
            exited_->Release();
        }
    }
    BrowserProcess browser_;
    // Every controller's default background colour until put_DefaultBackgroundColor changes it.
    abi::Color background_;
    abi::ICoreWebView2BrowserProcessExitedEventHandler* exited_ = nullptr;
    __int64 last_token_ = 5000;
};

Controller::Controller(Environment* environment, HWND parent, abi::Color background)
    : environment_(environment), background_(background), view_(new WebView) {
    environment_->controller_opened();
    static const ATOM host_class = [] {
        WNDCLASSW type{};
        type.lpfnWndProc = &Controller::host_procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"FakeWebView2Host";
        return RegisterClassW(&type);
    }();
    if (host_class != 0 && IsWindow(parent) != FALSE) {
        host_ = CreateWindowExW(0, L"FakeWebView2Host", L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

void controller_closed(Environment* environment) {
    environment->controller_closed();
}

// The file this copy of the stand-in was loaded from.
std::wstring own_path() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_path), &self);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    return std::wstring(path, length);
}

// The environment options as the runtime reads them, through their getters; nothing when the object
// does not answer the options interface.
struct OptionValues {
    std::string arguments;
    std::string language;
    std::string version;
    BOOL single_sign_on = FALSE;
};

std::optional<OptionValues> read_options(IUnknown* options) {
    abi::ICoreWebView2EnvironmentOptions* read = nullptr;
    if (FAILED(options->QueryInterface(abi::kIidEnvironmentOptions, reinterpret_cast<void**>(&read)))) {
        return std::nullopt;
    }
    LPWSTR arguments = nullptr;
    LPWSTR language = nullptr;
    LPWSTR version = nullptr;
    OptionValues values;
    read->get_AdditionalBrowserArguments(&arguments);
    read->get_Language(&language);
    read->get_TargetCompatibleBrowserVersion(&version);
    read->get_AllowSingleSignOnUsingOSPrimaryAccount(&values.single_sign_on);
    values.arguments = narrow(arguments);
    values.language = narrow(language);
    values.version = narrow(version);
    CoTaskMemFree(arguments);
    CoTaskMemFree(language);
    CoTaskMemFree(version);
    read->Release();
    return values;
}

HRESULT create_environment(const char* route, PCWSTR user_data_folder, IUnknown* options,
                           abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // DOVRENNA_FAKE_WEBVIEW2_REPORT_MODULE=1: which of several copies the program loaded.
    if (environment("DOVRENNA_FAKE_WEBVIEW2_REPORT_MODULE") == "1") {
        log_line("module " + narrow(own_path().c_str()));
    }
    log_line(std::string("environment ") + route + " " + narrow(user_data_folder));
    if (options != nullptr) {
        const auto values = read_options(options);
        log_line(values ? "options [" + values->arguments + "] " + values->version : "options unreadable");
    }
    if (environment("DOVRENNA_FAKE_WEBVIEW2_REFUSE") == "1") {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // The variable as it is while the environment is made: the IDL says that it "can only set the
    // DefaultBackgroundColor once", as the initial colour of the environment's controllers.
    abi::Color background{.a = 255, .r = 255, .g = 255, .b = 255};
    const std::string variable = environment("WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
    if (!variable.empty()) {
        log_line("background-variable " + variable);
        if (const auto parsed = parse_background_variable(variable)) {
            background = *parsed;
        }
    }
    done->AddRef();
    // DOVRENNA_FAKE_WEBVIEW2_SLOW_MS: the environment takes that long to be ready, as a runtime that
    // starts its browser process on a busy machine.
    const std::string slow = environment("DOVRENNA_FAKE_WEBVIEW2_SLOW_MS");
    std::wstring folder = user_data_folder != nullptr ? user_data_folder : L"";
    later_after(slow.empty() ? 10 : static_cast<UINT>(std::stoul(slow)), [done, folder, background] {
        if (BrowserProcess::profile_held(folder)) {
            log_line("environment profile-in-use");
            done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
        } else if (failing_creations() > 0) {
            --failing_creations();
            log_line("environment failed");
            done->Invoke(E_FAIL, nullptr);
        } else if (fail_this_once("environment")) {
            done->Invoke(E_FAIL, nullptr);
        } else {
            auto* created = new Environment(folder, background);
            done->Invoke(S_OK, created);
            created->Release();
        }
        done->Release();
    });
    return S_OK;
}

// DOVRENNA_FAKE_WEBVIEW2_ENTRY_LOG: one line for each call of an entry point, with every argument as
// this stand-in received it (the options as the values their getters answer), so that a test can set
// the calls that Microsoft's loader makes beside the program's own direct calls.
std::string options_values(IUnknown* options) {
    if (options == nullptr) {
        return "none";
    }
    const auto values = read_options(options);
    if (!values) {
        return "unreadable";
    }
    return "[" + values->arguments + "] language=[" + values->language +
           "] target-version=" + values->version +
           " single-sign-on=" + std::to_string(values->single_sign_on);
}

void log_entry(const std::string& line) {
    const std::string path = environment("DOVRENNA_FAKE_WEBVIEW2_ENTRY_LOG");
    if (!path.empty()) {
        std::ofstream(path, std::ios::app | std::ios::binary) << line << "\n";
    }
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
    abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    log_entry("CreateCoreWebView2EnvironmentWithOptions browser-folder=" +
              (browser_folder != nullptr ? narrow(browser_folder) : std::string("(null)")) +
              " user-data-folder=" + narrow(user_data_folder) + " options=" + options_values(options) +
              " handler=" + (done != nullptr ? "present" : "none"));
    return create_environment("loader", user_data_folder, options, done);
}

// Its first parameter is a one-byte bool: Microsoft's loader leaves the rest of the register undefined.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    log_entry("CreateWebViewEnvironmentWithOptionsInternal check-running-instance=" +
              std::to_string(static_cast<int>(check_running_instance)) +
              " runtime-type=" + std::to_string(runtime_type) +
              " user-data-folder=" + (user_data_folder != nullptr ? narrow(user_data_folder) : "(null)") +
              " options=" + options_values(options) + " handler=" + (done != nullptr ? "present" : "none"));
    // As Microsoft's loader passes it: 0 for a registered runtime, 1 for a folder named explicitly.
    const char* route = runtime_type == 0   ? "installed"
                        : runtime_type == 1 ? "fixed-folder"
                                            : "unknown-runtime-type";
    return create_environment(route, user_data_folder, options, done);
}
