#include "kelto/notification.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "kelto/process.hpp"
#include "notification_runtime.hpp"

namespace kelto {

Notification& Notification::title(std::string title) {
    title_ = std::move(title);
    return *this;
}

Notification& Notification::body(std::string body) {
    body_ = std::move(body);
    return *this;
}

Result<void> Notification::show() && {
    return facility_->show(std::move(*this));
}

NotificationFacility::NotificationFacility(std::string icon_file)
    : NotificationFacility(std::move(icon_file), make_notification_runtime()) {}

NotificationFacility::NotificationFacility(std::string icon_file,
                                           std::unique_ptr<NotificationRuntime> runtime)
    : icon_file_(std::move(icon_file)), runtime_(std::move(runtime)) {}

NotificationFacility::~NotificationFacility() = default;

void NotificationFacility::attach(const ShellHandle& shell) {
    config_ = &shell.config();
    if (auto exe = executable_path(); exe && !icon_file_.empty()) {
        std::error_code error;
        const auto icon = exe->parent_path() / path_from_utf8(icon_file_);
        if (std::filesystem::exists(icon, error)) {
            icon_path_ = path_to_utf8(icon);
        }
    }
}

Result<void> NotificationFacility::show(Notification notification) {
    if (runtime_ == nullptr || config_ == nullptr) {
        return fail(Error::Kind::unavailable, "the notification facility is not attached to a shell");
    }
    std::string product = config_->identity.product_name.value_or(config_->package.name);
    NotificationContent content{
        .app_id = config_->identity.identifier,
        .app_name = product,
        .title = notification.title_ ? std::move(*notification.title_) : product,
        .body = notification.body_ ? std::move(*notification.body_) : std::string(),
        .icon_path = icon_path_,
        .on_click = on_click_,
    };
    return runtime_->enqueue(std::move(content));
}

}  // namespace kelto
