#include "notification_worker.hpp"

#include "kelto/notification.hpp"

namespace dovrenna {

void run_notification_worker(const kelto::ShellHandle& shell, NotifyRequest request) {
    auto* facility = shell.facility<kelto::NotificationFacility>();
    if (facility == nullptr) {
        return;
    }
    kelto::Notification notification = facility->create();
    notification.title(std::move(request.title)).body(std::move(request.body));
    (void)std::move(notification).show();  // the outcome is not the page's business
}

}  // namespace dovrenna
