#include "app.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "dovrenna/service_origin.hpp"
#include "kelto/generated.hpp"
#include "kelto/notification.hpp"
#include "kelto/opener.hpp"
#include "kelto/shell.hpp"
#include "kelto/thread.hpp"
#include "main_window.hpp"
#include "navigation_bridge.hpp"
#include "register_toast_identity.hpp"

namespace dovrenna {
namespace {

[[noreturn]] void fail(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace

void run_desktop(StartupParts parts) {
    const std::string service_origin =
        parts.service_origin.empty() ? std::string(kServiceOrigin) : std::move(parts.service_origin);
    kelto::Builder builder;
    builder.facility(std::make_unique<kelto::OpenerFacility>(/*link_handling=*/true));
    builder.facility(std::make_unique<kelto::NotificationFacility>());
    builder.setup([service_origin](const kelto::ShellHandle& shell) -> std::expected<void, std::string> {
        auto window = create_main_window(shell, service_origin, make_navigation_hook(shell, service_origin));
        if (!window) {
            return std::unexpected(window.error());  // no toast identity without the window
        }
        // The window handle is dropped at the end of this hook; everything else finds the window by label.
        register_toast_identity();
        return {};
    });

    // The configuration is built on a thread of its own with a large stack; this thread waits.
    std::optional<std::expected<kelto::BuiltInConfig, std::string>> built;
    auto started = kelto::run_on_thread_with_stack(parts.config_thread_stack_bytes, [&] {
        built = parts.build_config ? parts.build_config()
                                   : kelto::generated::build_config(kelto::generated::built_in_assets());
    });
    if (!started) {
        fail("unable to create thread with 8MiB stack: " + started.error());
    }
    if (!built || !*built) {
        fail("failed to create the built-in configuration");
    }
    const std::string error = std::move(builder).run(std::move(**built));
    fail("error while running the Dovrenna application: " + error);
}

}  // namespace dovrenna
