// A test driver around the shell with the program's own configuration and facilities: it opens one
// window on the URL given, reports each navigation on stdout ("NAV <url>"), and evaluates every line
// read from stdin as a script in that window. Tests use it to reach pages that have no control
// channel of their own, such as the built-in front-end.
//   page_driver <url> [label]
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "kelto/generated.hpp"
#include "kelto/notification.hpp"
#include "kelto/opener.hpp"
#include "kelto/shell.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: page_driver <url> [label]\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string label = argc > 2 ? argv[2] : "main";
    kelto::Builder builder;
    builder.facility(std::make_unique<kelto::OpenerFacility>(true));
    builder.facility(std::make_unique<kelto::NotificationFacility>());
    builder.setup([url, label](const kelto::ShellHandle& shell) -> kelto::Result<void> {
        auto content = kelto::Url::parse(url);
        if (!content) {
            return kelto::fail(kelto::Error::Kind::invalid, content.error());
        }
        auto window =
            kelto::WindowBuilder(shell, label, *content)
                .title("page driver")
                .inner_size({1024, 700})
                .on_navigation([](const kelto::Navigation& navigation) {
                    std::printf("NAV %.*s\n", static_cast<int>(navigation.url.size()), navigation.url.data());
                    std::fflush(stdout);
                    return true;
                })
                .build();
        if (!window) {
            return std::unexpected(window.error());
        }
        // Script reader: a detached thread that lives as long as stdin is open.
        std::thread([shell, label] {
            for (std::string line; std::getline(std::cin, line);) {
                if (auto target = shell.window(label)) {
                    target->evaluate_script(line);
                }
            }
        }).detach();
        return {};
    });
    auto status = std::move(builder).run(kelto::generated::build_config(kelto::generated::built_in_assets()));
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().message.c_str());
        return 101;
    }
    return *status;
}
