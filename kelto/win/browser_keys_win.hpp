// The keys of a browser window in a window that has none: reload, zoom, full screen (the window's F11
// and the page's own), and back from another site's page; the runtime's own browser keys stay off.
#pragma once

#include "host_state_win.hpp"

namespace kelto::win {

Result<EventRegistration> add_browser_keys(abi::ICoreWebView2Controller& controller, HostState& state);
// Acts on the key that the key handler left for the key timer.
void run_browser_key(HostState& state);
// The page's own full screen (element.requestFullscreen): the window follows each change.
Result<EventRegistration> add_full_screen_watch(abi::ICoreWebView2& web_view, HostState& state);

// What a key pressed in the page does, as the virtual key of its action: VK_F5 reload (F5, Ctrl+R),
// VK_ADD / VK_SUBTRACT / VK_NUMPAD0 zoom in, out and back to 100 % (Ctrl with plus, minus, 0 of the
// main keys or the numpad), VK_F11 full screen on or off (or, in the page's own full screen, out of
// it), VK_ESCAPE out of the page's own full screen (only while an element of the page is full
// screen: in F11's full screen Esc is the page's), VK_BROWSER_BACK back in the history (Alt+Left,
// only on a `foreign_page`); 0 for a key that stays the page's. A key held down (`repeated`, the
// runtime's WasKeyDown) reloads or toggles nothing again.
UINT browser_key_action(UINT key, bool control, bool alt, bool page_full_screen, bool foreign_page,
                        bool repeated);

}  // namespace kelto::win
