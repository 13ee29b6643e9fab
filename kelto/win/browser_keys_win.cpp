#include "browser_keys_win.hpp"

#include "com_handler.hpp"

namespace kelto::win {
namespace {

using FullScreenElementChanged =
    Handler<abi::ICoreWebView2ContainsFullScreenElementChangedEventHandler,
            abi::kIidContainsFullScreenElementChangedHandler, abi::ICoreWebView2*, IUnknown*>;
using AcceleratorKeyPressed =
    Handler<abi::ICoreWebView2AcceleratorKeyPressedEventHandler, abi::kIidAcceleratorKeyPressedHandler,
            abi::ICoreWebView2Controller*, abi::ICoreWebView2AcceleratorKeyPressedEventArgs*>;

// The keys of a browser window, taken from the page when pressed: F5 and Ctrl+R, Ctrl with plus,
// minus or 0 (the main keys or the numpad's), F11, Esc in full screen, and Alt+Left on another site's
// page. Each is acted on once the handler has returned (run_browser_key).
HRESULT on_accelerator_key(HostState& state, abi::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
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

}  // namespace

void run_browser_key(HostState& state) {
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

// The page's own full screen (element.requestFullscreen): the runtime fills only the web view, and
// tells of each change; the window follows.
Result<EventRegistration> add_full_screen_watch(abi::ICoreWebView2& web_view, HostState& state) {
    HostState* raw = &state;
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

Result<EventRegistration> add_browser_keys(abi::ICoreWebView2Controller& controller, HostState& state) {
    HostState* raw = &state;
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

}  // namespace kelto::win
