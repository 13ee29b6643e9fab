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
// ContentLoading: which navigation's content has begun to arrive.
Result<EventRegistration> add_content_watch(abi::ICoreWebView2& web_view, HostState& state);
// The player chose to wait out a stall: asked again a while later. (A reload replaces the whole web
// view, which the window does.)
void keep_waiting(HostState& state);

// What the offline page says for a failed load of the top document that ended with `status`
// (COREWEBVIEW2_WEB_ERROR_STATUS): "tls" for the certificates' failures, "timeout", and "network" for
// every other failure without an HTTP answer (UNKNOWN, where many network errors land, captive
// portals' broken answers, aborted connections and failed redirects among them); nothing when the
// server `answered` (its own page is shown as it is) or the navigation was cancelled.
std::optional<std::string_view> offline_reason(int status, bool answered);

}  // namespace kelto::win
