// Scripts of the internal call channel. Pages of the internal origin get a call function in their own
// world; it hands each call, as text in a DOM event, to a relay that lives in an isolated world and
// alone can reach the native message handler. Pages of other origins, and every frame below the top
// one, get neither script, so they have no way to reach native code at all.
#pragma once

#include <string_view>

namespace kelto::gtk {

inline constexpr char kChannelWorld[] = "kelto";
inline constexpr char kChannelHandler[] = "kelto";
// The internal origin: its scheme is registered with the engine, and its pages alone get the channel.
inline constexpr char kInternalOrigin[] = "kelto://localhost";
constexpr std::string_view internal_scheme() {
    const std::string_view origin = kInternalOrigin;
    return origin.substr(0, origin.find(':'));
}

inline constexpr char kPageCallScript[] = R"JS((() => {
  if (window.__KELTO_INTERNALS__) return;
  let next = 1;
  const pending = new Map();
  document.addEventListener('kelto:reply', (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch (_) { return; }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value); else call.reject(message.error);
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('kelto:call', { detail: JSON.stringify({ id, cmd, args }) }));
  });
  Object.defineProperty(window, '__KELTO_INTERNALS__', { value: Object.freeze({ invoke }) });
})();)JS";

inline constexpr char kRelayScript[] = R"JS((() => {
  const reply = (id, ok, payload) => document.dispatchEvent(new CustomEvent('kelto:reply', {
    detail: JSON.stringify(ok ? { id, ok: true, value: payload } : { id, ok: false, error: payload }) }));
  document.addEventListener('kelto:call', (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch (_) { return; }
    if (!message || typeof message.cmd !== 'string') return;
    window.webkit.messageHandlers.kelto.postMessage({ cmd: message.cmd, args: message.args || {} }).then(
      (value) => reply(message.id, true, value === undefined ? null : value),
      (error) => reply(message.id, false, typeof error === 'string' ? error : String(error && error.message || error)));
  });
})();)JS";

}  // namespace kelto::gtk
