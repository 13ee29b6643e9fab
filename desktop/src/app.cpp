#include "app.hpp"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/navigation_bridge.hpp"
#include "dovrenna/service_origin.hpp"
#include "kelto/activation_uri.hpp"
#include "kelto/generated.hpp"
#include "kelto/notification.hpp"
#include "kelto/opener.hpp"
#include "kelto/shell.hpp"
#include "kelto/thread.hpp"
#include "main_window.hpp"
#include "product.hpp"
#include "toast_identity/register_toast_identity.hpp"

namespace dovrenna {
namespace {

constexpr int kStartupFailed = 101;

int fail(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return kStartupFailed;
}

// The program takes no options. The one argument it expects is its activation URI, with which
// Windows starts it when a notification is clicked: that start does what every start does (the
// running instance comes forward, or the game starts), and nothing is read from the rest of the URI,
// which any web page can open. Anything else is ignored, as it always was, with a line on stderr.
void note_unknown_arguments(const std::vector<std::string>& arguments, std::string_view identifier) {
    for (const auto& argument : arguments) {
        if (!kelto::is_activation_uri(argument, identifier)) {
            std::fprintf(stderr, "dovrenna-desktop: ignoring the argument \"%s\"\n", argument.c_str());
            std::fflush(stderr);
        }
    }
}

}  // namespace

int run_desktop(StartupParts parts) {
    const std::string service_origin =
        parts.service_origin.empty() ? std::string(kServiceOrigin) : std::move(parts.service_origin);
    // The first thing after the arguments: a start that the desktop made (a shortcut, a notification's
    // click) may take the foreground only for a short time, and hands that right over to a running
    // game here, before anything else is built.
    const std::string_view identifier = kelto::generated::application_identifier();
    note_unknown_arguments(parts.arguments, identifier);
    kelto::Builder builder;
    auto primary = builder.claim_single_instance_now(identifier);
    if (!primary) {
        return fail("error while running the Dovrenna application: " + primary.error().message);
    }
    if (!*primary) {
        return 0;  // the running game has been asked to come forward
    }
    builder.facility(std::make_unique<kelto::OpenerFacility>(/*link_handling=*/true));
    auto notifications = std::make_unique<kelto::NotificationFacility>(std::string(kNotificationIconFile));
    kelto::NotificationFacility& facility = *notifications;
    builder.facility(std::move(notifications));
    builder.setup([service_origin, &facility](const kelto::ShellHandle& shell) -> kelto::Result<void> {
        auto window = create_main_window(shell, service_origin, make_navigation_hook(shell, service_origin),
                                         make_new_window_hook(shell, service_origin));
        if (!window) {
            return std::unexpected(window.error());  // no toast identity without the window
        }
        // A click on a notification brings the game forward.
        facility.on_click([weak = shell.weak()](std::string activation_token) {
            if (auto alive = weak.lock()) {
                if (auto main = alive->window(kWindowLabel)) {
                    main->request_focus(std::move(activation_token));
                }
            }
        });
        // The window handle is dropped at the end of this hook; everything else finds the window by label.
        register_toast_identity(shell.config().identity.identifier);
        register_activation_scheme(shell.config().identity.identifier);
        return {};
    });

    // The configuration is built on a thread of its own with a large stack; this thread waits.
    std::optional<kelto::Result<kelto::BuiltInConfig>> built;
    auto started = kelto::run_on_thread_with_stack(parts.config_thread_stack_bytes, [&] {
        built = parts.build_config ? parts.build_config()
                                   : kelto::generated::build_config(kelto::generated::built_in_assets());
    });
    if (!started) {
        return fail("unable to create thread with 8MiB stack: " + started.error().message);
    }
    if (!built || !*built) {
        return fail("failed to create the built-in configuration");
    }
    auto status = std::move(builder).run(std::move(**built));
    if (!status) {
        return fail("error while running the Dovrenna application: " + status.error().message);
    }
    return *status;
}

}  // namespace dovrenna
