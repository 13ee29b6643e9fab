// Windows toasts through WinRT. Exposed for the tests: the runtime thread calls show_toast() for each
// queued notification and drops its result.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kelto/error.hpp"
#include "notification_runtime.hpp"

namespace kelto::win {

namespace abi {
struct IToastNotification;
}

// The toasts on screen, each kept until it is dismissed or fails: Windows tells a toast's click only
// to a toast object that is still alive. At most kLimit are kept, the oldest let go first. Any thread.
class ShownToasts {
  public:
    static constexpr std::size_t kLimit = 64;
    ShownToasts() = default;
    ShownToasts(const ShownToasts&) = delete;
    ShownToasts& operator=(const ShownToasts&) = delete;
    ~ShownToasts();

    void keep(abi::IToastNotification* toast);
    void forget(abi::IToastNotification* toast);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::deque<abi::IToastNotification*> toasts_;  // one reference held on each
};

// Subscribes to `toast`'s events: Activated (the player's click) calls `on_click`; Dismissed and
// Failed let it go from `shown`. The handlers hold `shown` only weakly.
Result<void> watch_toast(abi::IToastNotification& toast, std::function<void()> on_click,
                         const std::shared_ptr<ShownToasts>& shown);

// Shows one toast under `app_id` at once, on the calling thread (which must have entered the
// Windows Runtime), clicks going to `on_click` while it is kept in `shown`. Fails with the first
// failing call, its HRESULT as the error's code.
Result<void> show_toast(const std::string& app_id, const std::string& xml,
                        std::function<void()> on_click = {},
                        const std::shared_ptr<ShownToasts>& shown = nullptr);

// The toast runtime; `observer`, when set, receives the outcome of each toast on the runtime thread.
std::unique_ptr<NotificationRuntime> make_toast_runtime(std::function<void(const Result<void>&)> observer);

}  // namespace kelto::win
