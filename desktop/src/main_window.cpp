#include "main_window.hpp"

#include "product.hpp"

namespace dovrenna {

kelto::Result<kelto::Window> create_main_window(const kelto::ShellHandle& shell,
                                                std::string_view service_origin, kelto::NavigationHook hook,
                                                kelto::NewWindowHook new_window_hook) {
    auto root = kelto::Url::parse(std::string(service_origin) + "/");
    if (!root) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           "the service origin is not a valid URL: " + root.error());
    }
    return kelto::WindowBuilder(shell, std::string(kWindowLabel), std::move(*root))
        .title(std::string(kWindowTitle))
        .inner_size({kInnerWidth, kInnerHeight})
        .min_inner_size({kMinInnerWidth, kMinInnerHeight})
        .resizable(true)
        .centered(true)
        .user_agent(std::string(kUserAgent))
        .on_navigation(std::move(hook))
        .on_new_window(std::move(new_window_hook))
        .offline_page(std::string(kOfflinePage))
        .browser_keys(true)
        .active_in_background(true)
        .build();
}

}  // namespace dovrenna
