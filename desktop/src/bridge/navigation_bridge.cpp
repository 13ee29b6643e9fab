#include "navigation_bridge.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "workers.hpp"

namespace dovrenna {

kelto::NavigationHook make_navigation_hook(kelto::ShellHandle shell, std::string service_origin) {
    // The hook is copied by std::function; its copies share one owner of the workers, which goes with
    // the last copy, that is with window `main`'s web view.
    auto workers = std::make_shared<Workers>();
    return [shell = std::move(shell), service_origin = std::move(service_origin),
            workers = std::move(workers)](const kelto::Navigation& nav) {
        BridgeDecision decision = decide_navigation(nav, service_origin);
        try {
            switch (decision.action) {
                case BridgeDecision::Action::proceed:
                    return true;
                case BridgeDecision::Action::cancel_only:
                    return false;
                case BridgeDecision::Action::notify:
                    workers->start_notification(shell, std::move(decision.request));
                    return false;
                case BridgeDecision::Action::sign_in:
                    workers->start_sign_in(shell, service_origin);
                    return false;
            }
        } catch (const std::system_error&) {
            // No thread could be started: the request is lost, the navigation is still cancelled.
        }
        return false;
    };
}

kelto::NewWindowHook make_new_window_hook(const kelto::ShellHandle& shell, std::string service_origin) {
    return [weak = shell.weak(),
            service_origin = std::move(service_origin)](const kelto::NewWindowRequest& request) {
        if (!opens_in_default_browser(request, service_origin)) {
            return;
        }
        if (auto alive = weak.lock()) {
            alive->open_link(std::string(request.url));
        }
    };
}

}  // namespace dovrenna
