// Windows toasts through WinRT. Exposed for the tests: the runtime thread calls show_toast() for each
// queued notification and drops its result.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kelto/error.hpp"
#include "notification_runtime.hpp"

namespace kelto::win {

// Shows one toast under `app_id` at once, on the calling thread (which must have entered the
// Windows Runtime). Fails with the first failing call, its HRESULT as the error's code.
Result<void> show_toast(const std::string& app_id, const std::string& xml);

// The toast runtime; `observer`, when set, receives the outcome of each toast on the runtime thread.
std::unique_ptr<NotificationRuntime> make_toast_runtime(std::function<void(const Result<void>&)> observer);

}  // namespace kelto::win
