// The page's way out of the web view and into the program: the navigation and new-window hooks, the
// internal origin's files, the call channel and the facilities' scripts; and the player's zoom, which
// the runtime resets when the hook cancels a navigation.
#pragma once

#include <vector>

#include "host_state_win.hpp"

namespace kelto::win {

Result<EventRegistration> add_navigation_hook(abi::ICoreWebView2& web_view, PageHooks& hooks);
Result<EventRegistration> add_new_window_hook(abi::ICoreWebView2& web_view, const PageHooks& hooks);
Result<EventRegistration> add_internal_origin(abi::ICoreWebView2& web_view, const PageHooks& hooks);
Result<EventRegistration> add_channel(abi::ICoreWebView2& web_view, const PageHooks& hooks,
                                      const std::vector<PageScript>& page_scripts);
void restore_zoom(HostState& state, BOOL success, abi::ICoreWebView2NavigationCompletedEventArgs& args);

}  // namespace kelto::win
