// The notification facility: native desktop notifications under the application identifier of the
// built-in configuration. show() hands the notification to the facility's own runtime thread and
// returns at once; what happens on screen afterwards is not reported.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelto/error.hpp"
#include "kelto/shell.hpp"

namespace kelto {

class NotificationFacility;
class NotificationRuntime;

// A notification being prepared; every field starts unset.
class Notification {
  public:
    Notification& title(std::string title);
    Notification& body(std::string body);
    // Queues the notification for display. Fails only when the facility cannot take it at all.
    Result<void> show() &&;

  private:
    friend class NotificationFacility;
    explicit Notification(NotificationFacility& facility) : facility_(&facility) {}
    NotificationFacility* facility_;
    std::optional<std::string> title_;
    std::optional<std::string> body_;
};

class NotificationFacility final : public Facility {
  public:
    // `icon_file`: the program's notification icon, a file beside the executable, shown where the
    // platform takes an icon with each notification; none when empty or when the file is missing.
    explicit NotificationFacility(std::string icon_file = {});
    // With a runtime of the caller's (tests).
    NotificationFacility(std::string icon_file, std::unique_ptr<NotificationRuntime> runtime);
    ~NotificationFacility() override;

    std::string_view name() const override { return "notification"; }
    // Called when the player clicks a notification (not when it is dismissed), on the facility's own
    // thread, with the activation token that came with the click (empty when the platform gives
    // none), which lets the window come forward; it must not block. Set it before the first
    // notification is shown.
    void on_click(std::function<void(std::string activation_token)> callback) {
        on_click_ = std::move(callback);
    }
    void attach(const ShellHandle& shell) override;
    Notification create() { return Notification(*this); }

  private:
    friend class Notification;
    Result<void> show(Notification notification);

    std::string icon_file_;
    std::string icon_path_;  // resolved beside the executable at attach()
    std::function<void(std::string activation_token)> on_click_;
    std::unique_ptr<NotificationRuntime> runtime_;
    const BuiltInConfig* config_ = nullptr;  // owned by the shell, which also owns this facility
};

}  // namespace kelto
