// The Win32 backend: top-level windows with a message loop on the main thread. Work from other threads
// reaches the UI thread through a message-only window. The web view inside each window is the
// WebView2 runtime's; a window is only created when a runtime is present.
#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "backend.hpp"
#include "colour.hpp"
#include "dialog.hpp"
#include "dpi.hpp"
#include "environment_win.hpp"
#include "gdi_handle.hpp"
#include "geometry.hpp"
#include "kelto/process.hpp"
#include "webview2_host.hpp"
#include "webview2_runtime.hpp"
#include "wide.hpp"
#include "win_handle.hpp"

namespace kelto::detail {

// The single-instance place: the named mutex that this process owns while it is the instance.
struct InstancePlace {
    win::Handle mutex;
};

namespace {

void destroy_place(InstancePlace* place) {
    const std::unique_ptr<InstancePlace> owned(place);
}

using win::BitmapHandle;
using win::IconHandle;

constexpr wchar_t kWindowClass[] = L"KeltoWindow";
constexpr wchar_t kMessageClass[] = L"KeltoMessages";
constexpr UINT kRunTasks = WM_APP + 1;
// Sent by a later start of the same program to the running one's message window: bring your windows
// forward.
constexpr UINT kBringForward = WM_APP + 2;

// How long a later start waits for the running instance's message window (which that instance makes
// just after claiming its place) before it gives up and ends.
constexpr DWORD kFindRunningInstanceMilliseconds = 10000;
// How long a later start waits for the running instance to answer that its window comes forward.
constexpr UINT kBringForwardAnswerMilliseconds = 2000;

// What the player reads when no usable runtime is there (the title stays "Error").
constexpr char kRuntimeMissingInstruction[] = "Brak aktualnego środowiska Microsoft Edge WebView2";
constexpr char kRuntimeMissingContent[] =
    " wyświetla swoje strony za pomocą środowiska Microsoft Edge WebView2, którego na tym komputerze nie ma "
    "albo jest zbyt stare. Zainstaluj lub zaktualizuj środowisko Evergreen ze "
    "<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">strony WebView2 firmy "
    "Microsoft</a> "
    "i uruchom program ponownie.";
constexpr char kStartFailedInstruction[] = "Nie udało się uruchomić programu";
// What the window says while its web view is being made again after the browser process ended.
constexpr wchar_t kRestartingText[] = L"Trwa ponowne uruchamianie gry\u2026";

// The text of the game's own pages, on its dark background.
constexpr COLORREF kLightText = RGB(0xdc, 0xe6, 0xf2);

// DwmSetWindowAttribute's switch for a dark title bar: 20 from Windows 10 20H1 on (documented for
// Windows 11, build 22000, and later); the Windows 10 builds before 20H1 took it as 19, and refuse 20
// (ABI_NOTES.md, J).
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

// How long a start tries again to make the web view while the profile is held by a browser process
// that is still ending (the program closed and started again at once), and how long the program's
// end waits for its own browser process to let go of the profile.
constexpr std::chrono::milliseconds kStartPatience{15000};
constexpr std::chrono::milliseconds kBrowserExitWait{5000};
// The window's timer that makes its web view again after a failed attempt.
constexpr UINT_PTR kRebuildTimer = 0x4b42;

// An icon from straight-alpha RGBA rows, through a top-down 32-bit DIB (BGRA) and an empty mask.
IconHandle icon_from_rgba(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() < std::size_t{image.width} * image.height * 4) {
        return {};
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    BitmapHandle color;
    {
        const win::ScreenContext screen(GetDC(nullptr));
        color.reset(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0));
    }
    if (!color || bits == nullptr) {
        return {};
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
        out[i * 4 + 0] = image.pixels[i * 4 + 2];
        out[i * 4 + 1] = image.pixels[i * 4 + 1];
        out[i * 4 + 2] = image.pixels[i * 4 + 0];
        out[i * 4 + 3] = image.pixels[i * 4 + 3];
    }
    const BitmapHandle mask(
        CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color.get();
    info.hbmMask = mask.get();
    // The icon holds copies of both bitmaps; ours go when this returns.
    return IconHandle(CreateIconIndirect(&info));
}

COLORREF colorref(Rgb colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

// A dark title bar and frame for `window`, asked for before it is first shown so that its first frame
// already has them. dwmapi is looked up when it is first needed (it is there from Vista on; a system
// without it keeps the light title bar).
void use_dark_title_bar(HWND window) {
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static const SetAttribute set_attribute = []() -> SetAttribute {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");  // stays loaded for the life of the process
        return dwm != nullptr ? reinterpret_cast<SetAttribute>(
                                    reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
                              : nullptr;
    }();
    if (set_attribute == nullptr) {
        return;
    }
    const BOOL dark = TRUE;
    if (FAILED(set_attribute(window, kImmersiveDarkMode, &dark, sizeof dark))) {
        static_cast<void>(set_attribute(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark));
    }
}

// Where a new window goes: its style, and its outer rectangle in device pixels. The size is given for
// the content area in logical pixels, at the primary display's scale.
struct Placement {
    DWORD style = WS_OVERLAPPEDWINDOW;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    SIZE size{};
};

Placement place_window(const WindowDescription& description) {
    Placement placement;
    if (!description.resizable) {
        placement.style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    }
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = win::dpi_of_monitor(primary);
    placement.size = win::framed_size(win::to_device(description.inner.width, dpi),
                                      win::to_device(description.inner.height, dpi), placement.style, 0, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (description.centered && GetMonitorInfoW(primary, &monitor) != FALSE) {
        // On a screen too small for the window (a 1366 x 768 laptop) the frame is shrunk to the work
        // area, never below the minimum, so that its title bar and the bottom of the game stay in reach.
        const Rect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right - monitor.rcWork.left,
                        monitor.rcWork.bottom - monitor.rcWork.top};
        SIZE minimum{};
        if (description.min_inner) {
            minimum =
                win::framed_size(win::to_device(description.min_inner->width, dpi),
                                 win::to_device(description.min_inner->height, dpi), placement.style, 0, dpi);
        }
        const Frame frame =
            fitted_frame(work, Size{placement.size.cx, placement.size.cy}, Size{minimum.cx, minimum.cy});
        placement.x = static_cast<int>(frame.origin.x);
        placement.y = static_cast<int>(frame.origin.y);
        placement.size = SIZE{static_cast<LONG>(frame.size.width), static_cast<LONG>(frame.size.height)};
    }
    return placement;
}

class WinBackend;

struct WinWindow {
    WinBackend* owner = nullptr;
    WindowId id = 0;
    HWND hwnd = nullptr;  // ended by the user (or by the system), which tells the backend; null once gone
    std::optional<LogicalSize> min_inner;
    std::function<void()> on_destroyed;
    IconHandle icon;
    std::unique_ptr<win::WebViewHost> web_view;
    // What a new web view of this window is made with, when the browser process has gone.
    win::WebViewHost::Settings settings;
    std::string url;
    CrashHistory crashes;
    // While the web view is being made again: the window's message, the failed attempts so far, and
    // whether the new web view shows the offline page (the browser process kept ending).
    win::WindowHandle restarting;
    int rebuild_failures = 0;
    bool give_up_after_rebuild = false;
    // Full screen: the style and placement to return to.
    bool full_screen = false;
    // The window went full screen for the page's own full screen (not by F11), and leaves it with it.
    bool full_screen_for_page = false;
    LONG_PTR windowed_style = 0;
    WINDOWPLACEMENT windowed_placement{};
};

// Full screen without a frame over the window's monitor, and back to the frame and place it had.
void set_full_screen(WinWindow& window, bool on) {
    HWND hwnd = window.hwnd;
    if (hwnd == nullptr || window.full_screen == on) {
        return;
    }
    if (on) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        window.windowed_placement.length = sizeof window.windowed_placement;
        if (GetWindowPlacement(hwnd, &window.windowed_placement) == FALSE ||
            GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor) == FALSE) {
            return;
        }
        window.windowed_style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        SetWindowLongPtrW(hwnd, GWL_STYLE,
                          window.windowed_style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
        SetWindowPos(hwnd, HWND_TOP, monitor.rcMonitor.left, monitor.rcMonitor.top,
                     monitor.rcMonitor.right - monitor.rcMonitor.left,
                     monitor.rcMonitor.bottom - monitor.rcMonitor.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        SetWindowLongPtrW(hwnd, GWL_STYLE, window.windowed_style);
        SetWindowPlacement(hwnd, &window.windowed_placement);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    window.full_screen = on;
}

// One instance per session: a named mutex, owned by the running instance's main thread until its
// last window has gone, marks the place. A later start finds the running instance's message window
// (by its class and the identifier as its name), lets that process take the foreground
// (AllowSetForegroundWindow: only the process the user just started may grant it), asks it to bring
// its windows forward, and ends once it has answered that they come forward. An instance that is
// ending answers that it has none, and gives the place up before it waits for its browser process:
// the later start then takes the place itself. The mutex when this process takes the place; nothing
// when it has handed over.
Result<std::optional<win::Handle>> claim_place(std::string_view identifier_text) {
    const std::wstring identifier = to_wide(identifier_text);
    const std::wstring name = L"Local\\" + identifier + L".single-instance";
    win::Handle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
    if (!mutex) {
        return std::unexpected(last_win32_error("cannot claim the program's single instance"));
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return std::optional<win::Handle>(std::move(mutex));
    }
    const ULONGLONG deadline = GetTickCount64() + kFindRunningInstanceMilliseconds;
    for (;;) {
        const DWORD waited = WaitForSingleObject(mutex.get(), 0);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            return std::optional<win::Handle>(std::move(mutex));  // the other instance has ended
        }
        if (HWND running = FindWindowExW(HWND_MESSAGE, nullptr, kMessageClass, identifier.c_str())) {
            DWORD process = 0;
            GetWindowThreadProcessId(running, &process);
            AllowSetForegroundWindow(process);
            DWORD_PTR brought = 0;
            if (SendMessageTimeoutW(running, kBringForward, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                                    kBringForwardAnswerMilliseconds, &brought) != 0 &&
                brought != 0) {
                return std::optional<win::Handle>();
            }
        }
        if (GetTickCount64() >= deadline) {
            return std::optional<win::Handle>();  // an instance holds the place but does not answer
        }
        Sleep(50);
    }
}

class WinBackend final : public Backend {
  public:
    Result<bool> claim_single_instance(const BuiltInConfig& config) override {
        auto place = claim_place(config.identity.identifier);
        if (!place) {
            return std::unexpected(place.error());
        }
        if (!*place) {
            return false;
        }
        instance_mutex_ = std::move(**place);
        return true;
    }

    void adopt_instance_place(InstancePlacePtr place) override {
        if (place) {
            instance_mutex_ = std::move(place->mutex);
        }
    }

    Result<void> init(const BuiltInConfig& config) override {
        config_ = &config;
        instance_ = GetModuleHandleW(nullptr);
        if (config.app.background_color) {
            // Before any environment exists: the runtime reads the variable as its browser process
            // starts. The controller's property then sets the same colour, unless the player's own
            // variable chose another.
            if (win::offer_background_variable(*config.app.background_color)) {
                web_view_background_ = config.app.background_color;
            }
        }
        // WebView2 wants a single-threaded apartment on the UI thread; ShellExecuteEx, which opens the
        // game's links from it, asks for OLE1 DDE off
        // (https://learn.microsoft.com/windows/win32/api/shellapi/nf-shellapi-shellexecuteexw#remarks).
        if (const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            FAILED(hr)) {
            return std::unexpected(from_hresult(hr, "cannot enter a single-threaded COM apartment"));
        }
        // One taskbar identity for the process, its windows and its shortcuts (which carry the same
        // AppUserModelID): set before the program shows anything, as Windows asks
        // (https://learn.microsoft.com/windows/win32/api/shobjidl_core/nf-shobjidl_core-setcurrentprocessexplicitappusermodelid).
        // A failure leaves the identity that Windows derives from the executable.
        const std::wstring identifier = to_wide(config.identity.identifier);
        static_cast<void>(SetCurrentProcessExplicitAppUserModelID(identifier.c_str()));
        // Before any window exists, as the DPI calls require.
        win::declare_dpi_awareness();
        if (auto registered = register_classes(); !registered) {
            return registered;
        }
        // Named after the identifier, so that a later start of the program finds it.
        message_window_.reset(CreateWindowExW(0, kMessageClass, identifier.c_str(), 0, 0, 0, 0, 0,
                                              HWND_MESSAGE, nullptr, instance_, this));
        if (!message_window_) {
            return std::unexpected(last_win32_error("cannot create the message window"));
        }
        return {};
    }

    void run(std::function<void()> on_started) override {
        post(std::move(on_started));
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The game has gone: a start from now on is a new game, which takes the place itself and waits
        // for the profile as long as this process's browser process still holds it.
        give_up_single_instance();
        // A start of the program right after this one would find the profile still held.
        browser_exits_.wait(kBrowserExitWait);
    }

    void quit() override { PostQuitMessage(0); }

    void show_error(const Error& error) override {
        if (error.kind == Error::Kind::runtime_missing) {
            const std::string product = config_ != nullptr && config_->identity.product_name
                                            ? *config_->identity.product_name
                                            : "Ten program";
            win::show_error_dialog(kRuntimeMissingInstruction, product + kRuntimeMissingContent,
                                   error.message);
        } else {
            win::show_error_dialog(kStartFailedInstruction, error.message);
        }
    }

    Result<WindowId> create_window(WindowDescription description,
                                   std::function<void()> on_destroyed) override {
        assert_ui_thread();
        const auto runtime = win::find_webview2_runtime(config_->identity.identifier);
        if (!runtime) {
            return std::unexpected(runtime.error());
        }
        auto state = std::make_unique<WinWindow>();
        state->owner = this;
        state->id = ++last_id_;
        state->min_inner = description.min_inner;
        state->on_destroyed = std::move(on_destroyed);
        auto hwnd = open_window(*state, description);
        if (!hwnd) {
            return std::unexpected(hwnd.error());
        }
        // Ours to end until the web view is in it; not yet registered, so its end notifies nobody.
        win::WindowHandle unfinished(*hwnd);
        state->url = description.content.text();
        state->settings = web_view_settings(std::move(description), *state);
        // Tasks posted while the web view is being made wait until the window is registered: they
        // may be meant for it (a focus request from a later start of the program).
        ++creating_;
        auto web_view = win::WebViewHost::create(*hwnd, find_runtime(), state->settings, kStartPatience);
        --creating_;
        wake_for_waiting_tasks();
        if (!web_view) {
            if (state->hwnd == nullptr) {
                static_cast<void>(unfinished.release());  // the player closed it meanwhile
            }
            return std::unexpected(web_view.error());
        }
        // From here on the user ends the window, and the backend hears of it.
        static_cast<void>(unfinished.release());
        state->web_view = std::move(*web_view);
        if (state->web_view) {
            state->web_view->navigate(state->url);
        }
        const WindowId id = state->id;
        const bool gone = state->hwnd == nullptr;
        if (!gone && state->web_view && GetActiveWindow() == state->hwnd && IsIconic(state->hwnd) == FALSE) {
            // The window was activated before its web view existed: typing should reach the page now.
            state->web_view->focus();
        }
        windows_.emplace(id, std::move(state));
        if (gone) {
            // Closed by the player before the web view was ready: the window ends as a window that was
            // closed, once the caller has taken it in, which ends the program when it was the last.
            post([this, id] { end_window(id); });
        }
        return id;
    }

    void post(std::function<void()> task) override {
        {
            std::lock_guard lock(tasks_mutex_);
            tasks_.push_back(std::move(task));
        }
        // One wake-up per task; a lost message only delays the task to the next one.
        PostMessageW(message_window_.get(), kRunTasks, 0, 0);
    }

    void evaluate_script(WindowId window, const std::string& script) override {
        assert_ui_thread();
        if (auto it = windows_.find(window); it != windows_.end() && it->second->web_view) {
            it->second->web_view->evaluate_script(script);
        }
    }

    // The calling thread (a sign-in worker) runs cmd itself: nothing of it needs the UI thread.
    void open_in_default_browser(std::string url) override { kelto::open_in_default_browser(url); }

    // Queued rather than run at once: the request comes from inside a WebView2 event handler, and the
    // shell may run a modal loop, which the runtime does not allow there
    // (https://learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model#reentrancy).
    void open_link(std::string url) override {
        post([url = std::move(url)] { kelto::open_link_in_browser(url); });
    }

    void focus(WindowId window, std::string_view /*activation_token*/) override {
        assert_ui_thread();
        auto it = windows_.find(window);
        if (it == windows_.end() || it->second->hwnd == nullptr) {
            return;
        }
        HWND hwnd = it->second->hwnd;
        if (IsIconic(hwnd) != FALSE) {
            ShowWindow(hwnd, SW_RESTORE);
        }
        BringWindowToTop(hwnd);
        SetForegroundWindow(hwnd);
        if (it->second->web_view) {
            it->second->web_view->focus();
        } else {
            SetFocus(hwnd);
        }
    }

    std::optional<WindowState> window_state(WindowId window) override {
        assert_ui_thread();
        auto it = windows_.find(window);
        if (it == windows_.end() || it->second->hwnd == nullptr) {
            return std::nullopt;
        }
        HWND hwnd = it->second->hwnd;
        WindowState state;
        std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
        title.resize(
            static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()))));
        state.title = from_wide(title);
        RECT client{};
        GetClientRect(hwnd, &client);
        POINT client_origin{0, 0};
        ClientToScreen(hwnd, &client_origin);
        RECT outer{};
        GetWindowRect(hwnd, &outer);
        state.inner_x = client_origin.x;
        state.inner_y = client_origin.y;
        state.inner_width = client.right;
        state.inner_height = client.bottom;
        state.outer_x = outer.left;
        state.outer_y = outer.top;
        state.outer_width = outer.right - outer.left;
        state.outer_height = outer.bottom - outer.top;
        state.scale_factor = win::dpi_of_window(hwnd) / 96.0;
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
        const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
        state.focused = GetForegroundWindow() == hwnd;
        state.maximized = IsZoomed(hwnd) != FALSE;
        state.minimized = IsIconic(hwnd) != FALSE;
        state.visible = IsWindowVisible(hwnd) != FALSE;
        state.decorated = (style & WS_CAPTION) != 0;
        state.resizable = (style & WS_THICKFRAME) != 0;
        state.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
        state.fullscreen = it->second->full_screen;
        return state;
    }

  private:
    Result<void> register_classes() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &WinBackend::window_procedure;
        window_class.hInstance = instance_;
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // The game's colour from the window's first frame, before the web view exists.
        win::BrushHandle brush;
        if (config_->app.background_color) {
            brush.reset(CreateSolidBrush(colorref(*config_->app.background_color)));
        }
        window_class.hbrBackground = brush ? brush.get() : reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = kWindowClass;
        if (RegisterClassExW(&window_class) == 0) {
            return std::unexpected(last_win32_error("cannot register the window class"));
        }
        // The class's from now on: Windows deletes a class's background brush with the class, and the
        // program must not (WNDCLASSEXW, hbrBackground).
        background_brush_ = brush.release();
        WNDCLASSEXW message_class{};
        message_class.cbSize = sizeof message_class;
        message_class.lpfnWndProc = &WinBackend::message_procedure;
        message_class.hInstance = instance_;
        message_class.lpszClassName = kMessageClass;
        if (RegisterClassExW(&message_class) == 0) {
            return std::unexpected(last_win32_error("cannot register the message window class"));
        }
        return {};
    }

    // The top-level window for `state`, shown, with the record's icon; the web view comes after.
    Result<HWND> open_window(WinWindow& state, const WindowDescription& description) {
        const Placement placement = place_window(description);
        const std::wstring title = to_wide(description.title);
        HWND hwnd =
            CreateWindowExW(0, kWindowClass, title.c_str(), placement.style, placement.x, placement.y,
                            placement.size.cx, placement.size.cy, nullptr, nullptr, instance_, &state);
        if (hwnd == nullptr) {
            return std::unexpected(last_win32_error("cannot create the window"));
        }
        state.hwnd = hwnd;
        state.icon = icon_from_rgba(config_->default_window_icon);
        if (state.icon) {
            SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state.icon.get()));
            SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state.icon.get()));
        }
        if (config_->app.background_color && is_dark(*config_->app.background_color)) {
            use_dark_title_bar(hwnd);
        }
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        return hwnd;
    }

    win::WebViewHost::Settings web_view_settings(WindowDescription description, WinWindow& window) {
        std::string offline_html;
        if (description.offline_page) {
            if (auto page = config_->assets.get(*description.offline_page)) {
                offline_html.assign(reinterpret_cast<const char*>(page->data()), page->size());
            }
        }
        const WindowId id = window.id;
        WinWindow* raw = &window;
        std::function<bool(UINT)> window_key;
        std::function<void(bool)> page_full_screen;
        if (description.browser_keys) {
            // The window outlives its web view, which holds these. Esc is never the window's: in F11's
            // full screen it belongs to the page, as in browsers.
            window_key = [raw](UINT key) {
                if (key == VK_F11) {
                    set_full_screen(*raw, !raw->full_screen);
                    raw->full_screen_for_page = false;
                }
                return raw->full_screen;
            };
            // The page's element fills the screen, not only the web view; a window already in F11's
            // full screen stays there when the element leaves.
            page_full_screen = [raw](bool on) {
                if (on && !raw->full_screen) {
                    set_full_screen(*raw, true);
                    raw->full_screen_for_page = raw->full_screen;
                } else if (!on && raw->full_screen_for_page) {
                    set_full_screen(*raw, false);
                    raw->full_screen_for_page = false;
                }
            };
        }
        return {.user_agent = std::move(description.user_agent),
                .user_data_folder = user_data_folder(),
                .navigation_hook = std::move(description.navigation_hook),
                .new_window_hook = std::move(description.new_window_hook),
                .assets = &config_->assets,
                .page_scripts = std::move(description.page_scripts),
                .command_handler = std::move(description.command_handler),
                .offline_html = std::move(offline_html),
                .crashes = &window.crashes,
                .on_browser_gone = [this, id] { post([this, id] { replace_web_view(id); }); },
                .on_stalled = [this, id] { post([this, id] { ask_about_stall(id); }); },
                .window_key = std::move(window_key),
                .page_full_screen = std::move(page_full_screen),
                .active_in_background = description.active_in_background,
                .content_origin = description.content.origin(),
                .background_color = web_view_background_};
    }

    // The browser process has ended, and every web view in it: the window gets a new environment and
    // web view, which loads what the old one showed; the third time within a few minutes it shows
    // the offline page instead, and the player decides.
    void replace_web_view(WindowId id) {
        auto it = windows_.find(id);
        if (it == windows_.end() || it->second->hwnd == nullptr || !it->second->web_view) {
            return;
        }
        WinWindow& window = *it->second;
        window.url = window.web_view->content_url().empty() ? window.url : window.web_view->content_url();
        window.web_view.reset();
        window.rebuild_failures = 0;
        show_restarting(window);
        rebuild_web_view(id, window.crashes.record(std::chrono::steady_clock::now()));
    }

    // One attempt at a new web view for the window; after a failure (a runtime being updated, a
    // browser process that cannot start) the next comes on the offline page's back-off, the runtime
    // found anew each time, while the window says what is going on.
    void rebuild_web_view(WindowId id, bool give_up) {
        auto node = windows_.extract(id);
        if (node.empty() || node.mapped()->hwnd == nullptr || node.mapped()->web_view) {
            if (!node.empty()) {
                windows_.insert(std::move(node));
            }
            return;
        }
        WinWindow& window = *node.mapped();
        // Out of the register while the new one is made: the window may end meanwhile (see below).
        ++creating_;
        auto web_view = win::WebViewHost::create(window.hwnd, find_runtime(), window.settings,
                                                 std::chrono::milliseconds{0});
        --creating_;
        wake_for_waiting_tasks();
        windows_.insert(std::move(node));
        if (window.hwnd == nullptr) {
            post([this, id] { end_window(id); });
            return;
        }
        if (!web_view || !*web_view) {
            ++window.rebuild_failures;
            window.give_up_after_rebuild = give_up;
            const auto delay =
                std::chrono::duration_cast<std::chrono::milliseconds>(retry_delay(window.rebuild_failures));
            SetTimer(window.hwnd, kRebuildTimer, static_cast<UINT>(delay.count()), nullptr);
            return;
        }
        window.restarting.reset();
        window.rebuild_failures = 0;
        window.web_view = std::move(*web_view);
        if (give_up && !window.settings.offline_html.empty()) {
            window.web_view->show_offline("crash", window.url, false);
        } else {
            window.web_view->navigate(window.url);
        }
        if (GetActiveWindow() == window.hwnd) {
            window.web_view->focus();
        }
    }

    // A short message over the whole client area, until the web view is back.
    void show_restarting(WinWindow& window) {
        if (window.restarting) {
            return;
        }
        RECT client{};
        GetClientRect(window.hwnd, &client);
        window.restarting.reset(
            CreateWindowExW(0, L"STATIC", kRestartingText, WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE,
                            0, 0, client.right, client.bottom, window.hwnd, nullptr, instance_, nullptr));
        if (window.restarting) {
            SendMessageW(window.restarting.get(), WM_SETFONT,
                         reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
        }
    }

    // The page has not responded for a while: the player chooses between waiting and reloading. As a
    // task of its own, outside the runtime's event handlers, which may not run a modal loop; the
    // window's web view is looked up again afterwards, since it may have been replaced meanwhile.
    void ask_about_stall(WindowId id) {
        auto it = windows_.find(id);
        if (it == windows_.end() || it->second->hwnd == nullptr || !it->second->web_view) {
            return;
        }
        const std::string title = config_ != nullptr && config_->identity.product_name
                                      ? *config_->identity.product_name
                                      : std::string();
        const bool reload = win::ask_wait_or_reload(it->second->hwnd, title, kStalledInstruction,
                                                    kStalledContent, kStalledWait, kStalledReload);
        it = windows_.find(id);
        if (it == windows_.end() || !it->second->web_view || !it->second->web_view->stalled()) {
            return;  // the page came back, or the web view went, meanwhile
        }
        if (reload) {
            // A new web view, as Microsoft's own sample does for an unresponsive renderer (it reloads
            // only one that has exited: WebView2Samples, ProcessComponent.cpp); a reload of the hung
            // page may never happen. It counts as one crash, as a browser process's end does.
            replace_web_view(id);
        } else {
            it->second->web_view->keep_waiting();
        }
    }

    win::FindRuntime find_runtime() const {
        return [identifier = config_->identity.identifier] { return win::find_webview2_runtime(identifier); };
    }

    // The web view's profile: the user's local application data, under the application identifier.
    std::filesystem::path user_data_folder() const {
        std::filesystem::path base;
        PWSTR local = nullptr;
        const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
        const win::CoTaskText owned(local);
        if (SUCCEEDED(found) && local != nullptr) {
            base = local;
        }
        if (base.empty()) {
            std::error_code ignored;  // an empty base leaves the folder relative to the working directory
            base = std::filesystem::temp_directory_path(ignored);
        }
        return base / to_wide(config_->identity.identifier);
    }

    void run_tasks() {
        if (creating_ > 0) {
            return;  // they run once the window being made is registered (wake_for_waiting_tasks)
        }
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(tasks_mutex_);
            ready.swap(tasks_);
        }
        for (auto& task : ready) {
            task();
        }
    }

    // The wake-ups of tasks that arrived while a web view was being made went unanswered.
    void wake_for_waiting_tasks() {
        bool waiting = false;
        {
            std::lock_guard lock(tasks_mutex_);
            waiting = !tasks_.empty();
        }
        if (waiting) {
            PostMessageW(message_window_.get(), kRunTasks, 0, 0);
        }
    }

    // The place goes to whichever start comes next: the mutex is released and closed, and the
    // message window through which a later start would find this process is gone.
    void give_up_single_instance() {
        message_window_.reset();
        if (instance_mutex_) {
            ReleaseMutex(instance_mutex_.get());
            instance_mutex_.reset();
        }
    }

    // A later start of the program asked for this one: every window comes forward, the web view
    // focused. As a task, so that a window still being made gets it once it is registered. False once
    // the last window has gone: nothing comes forward, and the later start takes the place itself.
    bool bring_forward() {
        if (ending_) {
            return false;
        }
        post([this] {
            std::vector<WindowId> ids;
            for (const auto& [id, window] : windows_) {
                ids.push_back(id);
            }
            for (WindowId id : ids) {
                focus(id, {});
            }
        });
        return true;
    }

    // Watches the browser process that the window's web view ran in (it ends once the controller has
    // closed, and a start of the program right after this one waits for that), then closes the web
    // view: its handlers go, then the controller.
    void close_web_view(WinWindow& window) {
        if (window.web_view) {
            browser_exits_.watch(window.web_view->running_environment());
            window.web_view.reset();
        }
    }

    void on_window_destroyed(WinWindow& window) {
        window.hwnd = nullptr;
        end_window(window.id);
    }

    // Takes a window whose HWND has gone out of the register, tells its owner, and ends the loop
    // when it was the last.
    void end_window(WindowId id) {
        auto node = windows_.extract(id);
        if (node.empty()) {
            return;
        }
        // A window destroyed without WM_CLOSE (by the system, at the end of the session) still has it.
        close_web_view(*node.mapped());
        if (node.mapped()->on_destroyed) {
            node.mapped()->on_destroyed();
        }
        if (windows_.empty()) {
            ending_ = true;
            PostQuitMessage(0);  // the last window has closed
        }
    }

    static LRESULT CALLBACK message_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (message == kRunTasks) {
            if (auto* self = reinterpret_cast<WinBackend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
                self->run_tasks();
            }
            return 0;
        } else if (message == kBringForward) {
            auto* self = reinterpret_cast<WinBackend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            return self != nullptr && self->bring_forward() ? 1 : 0;
        }
        return DefWindowProcW(hwnd, message, w, l);
    }

    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return DefWindowProcW(hwnd, message, w, l);
        }
        auto* window = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (window == nullptr) {
            return DefWindowProcW(hwnd, message, w, l);
        }
        switch (message) {
            case WM_GETMINMAXINFO:
                if (window->min_inner) {
                    const UINT dpi = win::dpi_of_window(hwnd);
                    const SIZE framed =
                        win::framed_size(win::to_device(window->min_inner->width, dpi),
                                         win::to_device(window->min_inner->height, dpi),
                                         static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                         static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
                    auto* info = reinterpret_cast<MINMAXINFO*>(l);
                    info->ptMinTrackSize = POINT{framed.cx, framed.cy};
                }
                return 0;
            case WM_SIZE:
                if (window->web_view) {
                    window->web_view->fit_to(hwnd);
                }
                if (window->restarting) {
                    MoveWindow(window->restarting.get(), 0, 0, LOWORD(l), HIWORD(l), TRUE);
                }
                return 0;
            case WM_TIMER:
                if (w == kRebuildTimer) {
                    KillTimer(hwnd, kRebuildTimer);
                    window->owner->post(
                        [owner = window->owner, id = window->id, give_up = window->give_up_after_rebuild] {
                            owner->rebuild_web_view(id, give_up);
                        });
                    return 0;
                }
                if (window->web_view && window->web_view->on_timer(w)) {
                    return 0;
                }
                return DefWindowProcW(hwnd, message, w, l);
            case WM_ACTIVATE: {
                // The default handling gives the keyboard focus to the frame; it goes on into the page,
                // so that the player types into the game after Alt+Tab or a click on the taskbar.
                const LRESULT result = DefWindowProcW(hwnd, message, w, l);
                const bool activated = LOWORD(w) != WA_INACTIVE && HIWORD(w) == 0;  // not while minimised
                if (activated && window->web_view) {
                    window->web_view->focus();
                }
                return result;
            }
            case WM_MOVE:
            case WM_MOVING:
                // Microsoft asks for this on every move of the parent: the page's pop-ups (select lists,
                // dialogs) and accessibility place themselves from it.
                // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#notifyparentwindowpositionchanged
                if (window->web_view) {
                    window->web_view->notify_moved();
                }
                return DefWindowProcW(hwnd, message, w, l);
            case WM_CTLCOLORSTATIC:
                // The message shown while the web view is made again: on the game's colour, in the
                // text colour of its pages, so that the window never turns grey or white meanwhile.
                if (reinterpret_cast<HWND>(l) == window->restarting.get() &&
                    window->owner->background_brush_ != nullptr) {
                    const Rgb colour = *window->owner->config_->app.background_color;
                    auto* context = reinterpret_cast<HDC>(w);
                    SetBkColor(context, colorref(colour));
                    SetTextColor(context, is_dark(colour) ? kLightText : GetSysColor(COLOR_WINDOWTEXT));
                    return reinterpret_cast<LRESULT>(window->owner->background_brush_);
                }
                return DefWindowProcW(hwnd, message, w, l);
            case WM_DPICHANGED: {
                // Windows suggests the rectangle that keeps the window's logical size on the new display.
                const auto* suggested = reinterpret_cast<const RECT*>(l);
                SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                             suggested->right - suggested->left, suggested->bottom - suggested->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_CLOSE:
                // The web view closes while its window and the runtime's child windows in it are
                // still there, as Microsoft's own sample closes it before destroying the window
                // (WebView2Samples, AppWindow.cpp, CloseAppWindow): once the parent's children are
                // gone, the runtime has closed the controller itself and every call on it fails with
                // ERROR_INVALID_STATE (ABI_NOTES.md, I).
                window->owner->close_web_view(*window);
                DestroyWindow(hwnd);
                return 0;
            case WM_NCDESTROY: {
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                // Frees `window` when it is registered; one still being made stays with create_window,
                // which sees it gone.
                window->owner->on_window_destroyed(*window);
                return DefWindowProcW(hwnd, message, w, l);
            }
            default:
                return DefWindowProcW(hwnd, message, w, l);
        }
    }

    const BuiltInConfig* config_ = nullptr;
    // The window class's background in the configured colour (the class owns it); null: the system's.
    HBRUSH background_brush_ = nullptr;
    // The web view's default background: the configured colour, unless the player's variable names one.
    std::optional<Rgb> web_view_background_;
    win::Handle instance_mutex_;  // owned from claim_single_instance until the last window has gone
    HINSTANCE instance_ = nullptr;
    int creating_ = 0;     // web views being made in a nested message loop
    bool ending_ = false;  // the last window has gone
    win::WindowHandle message_window_;
    WindowId last_id_ = 0;
    std::map<WindowId, std::unique_ptr<WinWindow>> windows_;
    win::BrowserExits browser_exits_;
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() {
    return std::make_unique<WinBackend>();
}

Result<EarlyClaim> claim_instance_place(std::string_view identifier) {
    auto place = claim_place(identifier);
    if (!place) {
        return std::unexpected(place.error());
    }
    if (!*place) {
        return EarlyClaim{.outcome = EarlyClaim::Outcome::handed_over, .place = {nullptr, nullptr}};
    }
    return EarlyClaim{
        .outcome = EarlyClaim::Outcome::claimed,
        .place = InstancePlacePtr(
            std::make_unique<InstancePlace>(InstancePlace{std::move(**place)}).release(), &destroy_place)};
}

}  // namespace kelto::detail

namespace kelto {

// WebView2 chooses its renderer itself: nothing to set.
void prepare_engine_environment() {}

}  // namespace kelto
