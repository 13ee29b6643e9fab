// Scripts of the internal call channel on WebView2. The engine's message channel
// (window.chrome.webview) exists in every page, so the scripts install nothing outside the top frame
// of the internal origin, and the native side answers messages from that origin only.
#pragma once

#include <string>
#include <string_view>

namespace kelto::win {

inline constexpr char kInternalOriginText[] = "http://kelto.localhost";

inline constexpr char kPageCallScript[] = R"JS((() => {
  if (location.origin !== 'http://kelto.localhost' || window !== window.top || window.__KELTO_INTERNALS__) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  let next = 1;
  const pending = new Map();
  webview.addEventListener('message', (event) => {
    const message = event.data;
    if (!message || typeof message.id !== 'number') return;
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value); else call.reject(message.error);
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    webview.postMessage({ id, cmd, args });
  });
  Object.defineProperty(window, '__KELTO_INTERNALS__', { value: Object.freeze({ invoke }) });
})();)JS";

// A facility's page script, limited to the top frame of the internal origin.
inline std::string local_only(std::string_view script) {
    return "if (location.origin === 'http://kelto.localhost' && window === window.top) {\n" + std::string(script) +
           "\n}";
}

}  // namespace kelto::win
