#pragma once

#include "kelto/shell.hpp"
#include "notify_request.hpp"

namespace dovrenna {

// Hands the request to the notification facility and ends; the toast is shown later by the facility.
void run_notification_worker(const kelto::ShellHandle& shell, NotifyRequest request);

}  // namespace dovrenna
