// The web view's settings, set once before the first load.
#pragma once

#include <string>

#include "host_state_win.hpp"

namespace kelto::win {

Result<void> apply_user_agent(abi::ICoreWebView2& web_view, const std::string& user_agent);
void apply_page_settings(abi::ICoreWebView2& web_view, bool own_error_page, bool own_keys);
void refuse_external_drop(abi::ICoreWebView2Controller& controller);

}  // namespace kelto::win
