// Keeps a window's web view from standing empty: the program's offline page when the content cannot
// be reached (tried again by itself on a back-off), a maintenance answer of the service asked for
// again until it is gone, and a reload when the page's process dies or stops responding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host_state_win.hpp"

namespace kelto::win {

// The offline page with `reason` in place of the content `url`; with `retry_by_itself` the address
// is tried again after the back-off.
void show_offline_in(HostState& state, std::string_view reason, const std::string& url, bool retry_by_itself);
Result<EventRegistration> add_load_watch(abi::ICoreWebView2& web_view, HostState& state);
Result<EventRegistration> add_process_watch(abi::ICoreWebView2& web_view, HostState& state);

// What the offline page says for a navigation that ended with `status` (COREWEBVIEW2_WEB_ERROR_STATUS):
// "network", "timeout" or "tls" for failures of the transport; nothing for the rest (a cancelled
// navigation, an error page that the server sent, an unknown failure), which keeps what the runtime
// shows.
std::optional<std::string_view> offline_reason(int status);

}  // namespace kelto::win
