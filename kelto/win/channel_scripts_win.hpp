// Scripts of the internal call channel on WebView2, and the limits put on the facilities' scripts.
// The engine's message channel (window.chrome.webview) exists in every page, so the channel's script
// installs nothing outside the top frame of the internal origin, and the native side answers messages
// from that origin only. WebView2 runs a document script in every frame of every page, so each script
// carries its own limit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelto/shell.hpp"

namespace kelto::win {

// The internal origin: requests to it are answered from the built-in files, and its pages alone get
// the channel. Every script and check below is built from this one constant.
inline constexpr std::string_view kInternalOrigin = "http://kelto.localhost";

// The origin goes into the scripts as the text of a single-quoted JavaScript string, unescaped.
static_assert(kInternalOrigin.find_first_of("'\\\n\r") == std::string_view::npos,
              "the internal origin must be safe inside a single-quoted script string");

// The origin as a single-quoted JavaScript string.
inline std::string internal_origin_literal() {
    return "'" + std::string(kInternalOrigin) + "'";
}

// Gives top-frame pages of the internal origin `window.__KELTO_INTERNALS__.invoke`, whose calls travel
// as web messages and whose promises the native replies settle.
inline std::string page_call_script() {
    return "(() => {\n"
           "  if (location.origin !== " +
           internal_origin_literal() + R"JS( || window !== window.top || window.__KELTO_INTERNALS__) return;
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
}

// A facility's page script, limited to the top frame of the internal origin.
inline std::string local_only(std::string_view script) {
    return "if (location.origin === " + internal_origin_literal() + " && window === window.top) {\n" +
           std::string(script) + "\n}";
}

// A facility's page script for every page, limited to the top frame as on the other engines.
inline std::string top_frame_only(std::string_view script) {
    return "if (window === window.top) {\n" + std::string(script) + "\n}";
}

// Every script the web view runs at document creation, in order: the channel's call script, then each
// facility's script limited as it asks (PageScript::local_only).
inline std::vector<std::string> document_scripts(const std::vector<PageScript>& page_scripts) {
    std::vector<std::string> scripts{page_call_script()};
    for (const PageScript& script : page_scripts) {
        scripts.push_back(script.local_only ? local_only(script.source) : top_frame_only(script.source));
    }
    return scripts;
}

}  // namespace kelto::win
